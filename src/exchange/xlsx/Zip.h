#pragma once

#include <QString>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace xlsx {

// A zip archive written front to back onto a seekable file: each part deflated as it comes, its
// sizes and checksum written back into its local header when it ends, so no data descriptors.  ZIP64
// records appear only where a size or an offset reaches 4 GiB (streamed parts reserve room for them
// in their local header), so an ordinary workbook is an ordinary zip.
class ZipWriter {
public:
    explicit ZipWriter(std::FILE *file, int level = 1);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // A part given whole.
    bool add(const std::string &name, std::string_view data);
    // A part given in pieces, between begin and end.
    bool begin(const std::string &name);
    bool write(std::string_view data);
    bool end();
    // The central directory; the file is complete once it returns true.
    bool finish();
    const QString &error() const { return m_error; }

    // Sizes and offsets from which ZIP64 records are written (4 GiB - 1); smaller in tests.
    static void setZip64Threshold(uint64_t bytes);

private:
    struct Entry {
        std::string name;
        uint64_t offset = 0, compressed = 0, size = 0;
        uint32_t crc = 0;
        bool reserved = false; // the local header has room for a ZIP64 field
    };
    bool put(const void *data, size_t n);
    bool deflateSome(int flush);
    bool fail(const QString &why);

    std::FILE *m_file;
    int m_level;
    z_stream m_z{};
    bool m_open = false;
    uint64_t m_at = 0;
    std::vector<Entry> m_entries;
    std::vector<unsigned char> m_out;
    QString m_error;
};

} // namespace xlsx
