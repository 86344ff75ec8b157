#pragma once

// What the writer and the reader both need of libgsf.

#include <QString>

typedef struct _GError GError;

namespace xls::gsf {

// libgsf's one-time set-up, safe from any thread.
void init();

// The error's text, freeing the error (empty for none).
QString takeMessage(GError *err);

} // namespace xls::gsf
