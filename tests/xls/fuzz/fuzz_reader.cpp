// Feeds the reader arbitrary input. A first byte with bit 0 set means "the rest
// is a bare workbook stream", so mutations reach the records without having to
// keep the compound file intact; otherwise the rest is a whole file.
#include "XlsReader.h"

#include <glib.h>

#include <cstdint>
#include <cstdlib>

namespace {
void quiet(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        g_log_set_default_handler(quiet, nullptr);
        return true;
    }();
    (void)ready;
    if (size == 0)
        return 0;
    const QByteArray rest = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const xls::ReadResult r = (data[0] & 1) ? xls::readWorkbookStream(rest) : xls::readWorkbookData(rest);
    if (r.ok == r.error.isEmpty())
        return 0;
    abort(); // every input is either read or refused with a message
}
