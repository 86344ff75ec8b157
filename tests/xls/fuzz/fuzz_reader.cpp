// Feeds the reader arbitrary input. The first byte chooses how: bit 0 set means "the rest is a bare
// workbook stream", so mutations reach the records without having to keep the compound file intact;
// else bit 1 set means "the rest is a file, opened by its path"; else the rest is a file image in memory.
#include "XlsReader.h"

#include <QFile>

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdint>
#include <cstdlib>

#include <unistd.h>

namespace {
void quiet(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

// One temporary file, rewritten for every input and removed at exit.
struct TempFile {
    int fd = -1;
    gchar *name = nullptr;
    TempFile()
    {
        fd = g_file_open_tmp("fuzz_xls_XXXXXX.xls", &name, nullptr);
        if (fd < 0)
            abort();
    }
    ~TempFile()
    {
        close(fd);
        g_unlink(name);
        g_free(name);
    }
    void write(const char *data, size_t size)
    {
        if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
            abort();
    }
};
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
    xls::ReadResult r;
    if (data[0] & 1) {
        r = xls::readWorkbookStream(rest);
    } else if (data[0] & 2) {
        static TempFile file;
        file.write(rest.constData(), size_t(rest.size()));
        r = xls::readWorkbook(QFile::decodeName(file.name));
    } else {
        r = xls::readWorkbookData(rest);
    }
    if (r.ok == r.error.isEmpty())
        return 0;
    abort(); // every input is either read or refused with a message
}
