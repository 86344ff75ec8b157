/*
 * Runs gsf_init under a once_flag, so concurrent callers wait for it, and copies an error's
 * message before freeing it.
 */
#include "Gsf.h"

#include <gsf/gsf-utils.h>

#include <mutex>

namespace xls::gsf {

void init()
{
    static std::once_flag ready;
    std::call_once(ready, [] { gsf_init(); });
}

QString takeMessage(GError *err)
{
    if (!err)
        return {};
    QString m = QString::fromUtf8(err->message);
    g_error_free(err);
    return m;
}

} // namespace xls::gsf
