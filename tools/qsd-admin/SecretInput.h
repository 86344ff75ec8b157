#pragma once

#include <QString>

namespace admin {

// One line from standard input, without echo on a terminal (where `prompt` is shown first): a
// password or a database key.  All of the line is kept, a NUL included, so that the checks see what
// was typed.  False at the end of the input with nothing read.
bool readSecretLine(const char *prompt, QString &text);

} // namespace admin
