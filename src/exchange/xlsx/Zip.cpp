/*
 * Builds a zip archive through stdio and zlib, holding in memory just the list of parts and one
 * output buffer. begin writes a local header with blank checksum and sizes, write deflates data
 * behind it, and end seeks back to fill the blanks in; finish then lists the parts in the central
 * directory. The running position m_at supplies the offsets. The first failure stays in m_error
 * and makes later calls return false.
 */
#include "Zip.h"

#include <cerrno>
#include <cstring>

namespace xlsx {

namespace {

// Compared with >=, because 0xFFFFFFFF in a 32-bit field is itself the marker for a value kept in
// the ZIP64 field: a part of exactly 4,294,967,295 bytes already needs one.
uint64_t g_zip64From = 0xFFFFFFFFu;

constexpr uint16_t kZip64Field = 0x0001;
// Room kept in a streamed part's local header for its ZIP64 field; readers skip fields they do not
// know, and this one is unused until a part reaches 4 GiB.
constexpr uint16_t kPaddingField = 0xD935;
constexpr uint16_t kReservedBytes = 4 + 16; // field header, two 8-byte sizes
// 1980-01-01 00:00, so that two exports of the same rows give the same bytes.
constexpr uint16_t kDosTime = 0, kDosDate = (0 << 9) | (1 << 5) | 1;

// Little-endian whatever the host. Values are cut to the field's width without a check, so callers
// put in the 0xFFFF or 0xFFFFFFFF marker themselves.
struct Bytes {
    std::string b;
    void u16(uint32_t v)
    {
        b.push_back(char(v & 0xFF));
        b.push_back(char((v >> 8) & 0xFF));
    }
    void u32(uint64_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(char((v >> (8 * i)) & 0xFF));
    }
    void u64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            b.push_back(char((v >> (8 * i)) & 0xFF));
    }
};

} // namespace

// Shared by all writers and read in both end and finish, so it must not change while an archive is
// being written, or local headers and directory could disagree.
void ZipWriter::setZip64Threshold(uint64_t bytes)
{
    g_zip64From = bytes;
}

// The file must stand at its start: m_at counts from 0 and end seeks to absolute positions.
// Closing it is left to the caller.
ZipWriter::ZipWriter(std::FILE *file, int level) : m_file(file), m_level(level), m_out(256 * 1024) {}

ZipWriter::~ZipWriter()
{
    if (m_open)
        deflateEnd(&m_z);
}

// Keeps the first cause, as later failures usually follow from it; the constant false lets callers
// return the call directly.
bool ZipWriter::fail(const QString &why)
{
    if (m_error.isEmpty())
        m_error = why;
    return false;
}

bool ZipWriter::put(const void *data, size_t n)
{
    if (n && std::fwrite(data, 1, n, m_file) != n)
        return fail(QStringLiteral("写入文件失败：%1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    m_at += n;
    return true;
}

bool ZipWriter::begin(const std::string &name)
{
    if (!m_error.isEmpty())
        return false;
    Entry e;
    e.name = name;
    e.offset = m_at;
    e.reserved = true;
    Bytes h;
    h.u32(0x04034b50);
    h.u16(45); // ZIP64 may be needed
    h.u16(0);
    h.u16(8); // deflate
    h.u16(kDosTime);
    h.u16(kDosDate);
    h.u32(0);
    h.u32(0);
    h.u32(0);
    h.u16(uint32_t(name.size()));
    h.u16(kReservedBytes);
    h.b += name;
    h.u16(kPaddingField);
    h.u16(kReservedBytes - 4);
    h.b.append(kReservedBytes - 4, '\0');
    if (!put(h.b.data(), h.b.size()))
        return false;
    // deflateSome, write and end work on this last entry, so a part must be ended before the next
    // one begins.
    m_entries.push_back(std::move(e));
    std::memset(&m_z, 0, sizeof m_z);
    // Raw deflate: the zip entry carries no zlib header.
    if (deflateInit2(&m_z, m_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail(QStringLiteral("压缩初始化失败"));
    m_open = true;
    return true;
}

bool ZipWriter::deflateSome(int flush)
{
    Entry &e = m_entries.back();
    for (;;) {
        m_z.next_out = m_out.data();
        m_z.avail_out = uInt(m_out.size());
        const int rc = deflate(&m_z, flush);
        if (rc == Z_STREAM_ERROR)
            return fail(QStringLiteral("压缩失败"));
        const size_t produced = m_out.size() - m_z.avail_out;
        if (!put(m_out.data(), produced))
            return false;
        e.compressed += produced;
        // While feeding, a full buffer may mean that more output is waiting, so the loop ends only
        // with the input used up and room left over. When finishing, only Z_STREAM_END proves that
        // the last bytes are out.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (m_z.avail_in == 0 && m_z.avail_out != 0))
            return true;
    }
}

bool ZipWriter::write(std::string_view data)
{
    if (!m_error.isEmpty() || !m_open)
        return false;
    Entry &e = m_entries.back();
    // zlib counts in uInt: hand it at most 1 GiB at a time.
    while (!data.empty()) {
        // 2.5 GiB, for example, goes through as 1, 1 and 0.5 GiB, with checksum and size carried
        // on from piece to piece.
        const size_t n = std::min<size_t>(data.size(), size_t(1) << 30);
        e.crc = uint32_t(crc32_z(e.crc, reinterpret_cast<const Bytef *>(data.data()), n));
        e.size += n;
        m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
        m_z.avail_in = uInt(n);
        if (!deflateSome(Z_NO_FLUSH))
            return false;
        data.remove_prefix(n);
    }
    return true;
}

bool ZipWriter::end()
{
    if (!m_error.isEmpty() || !m_open)
        return false;
    m_z.next_in = nullptr;
    m_z.avail_in = 0;
    const bool ok = deflateSome(Z_FINISH);
    // Released even after a failed flush; clearing m_open then keeps the destructor from releasing
    // it again.
    deflateEnd(&m_z);
    m_open = false;
    if (!ok)
        return false;
    // Back into the local header: checksum and sizes, or the ZIP64 field in the room kept for it.
    const Entry &e = m_entries.back();
    const bool big = e.size >= g_zip64From || e.compressed >= g_zip64From;
    Bytes h;
    h.u32(e.crc);
    h.u32(big ? 0xFFFFFFFFu : e.compressed);
    h.u32(big ? 0xFFFFFFFFu : e.size);
    Bytes field;
    field.u16(big ? kZip64Field : kPaddingField);
    field.u16(kReservedBytes - 4);
    if (big) {
        // The uncompressed size comes first here, the reverse of the 32-bit fields above.
        field.u64(e.size);
        field.u64(e.compressed);
    } else {
        field.b.append(kReservedBytes - 4, '\0');
    }
    const uint64_t back = m_at;
    // The checksum lies 14 bytes into the header with the two sizes behind it, and the extra field
    // follows the 30 fixed bytes and the name: for "a.xml" at offset 100 the seeks go to 114 and
    // 135. These writes bypass put, so m_at still marks the archive's end.
    if (fseeko(m_file, off_t(e.offset + 14), SEEK_SET) != 0 || std::fwrite(h.b.data(), 1, 12, m_file) != 12
        || fseeko(m_file, off_t(e.offset + 30 + e.name.size()), SEEK_SET) != 0
        || std::fwrite(field.b.data(), 1, field.b.size(), m_file) != field.b.size()
        || fseeko(m_file, off_t(back), SEEK_SET) != 0)
        return fail(QStringLiteral("写入文件失败：%1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    return true;
}

bool ZipWriter::add(const std::string &name, std::string_view data)
{
    return begin(name) && write(data) && end();
}

bool ZipWriter::finish()
{
    if (!m_error.isEmpty() || m_open)
        return fail(QStringLiteral("写入文件失败"));
    const uint64_t start = m_at;
    Bytes cd;
    for (const Entry &e : m_entries) {
        const bool bigSize = e.size >= g_zip64From || e.compressed >= g_zip64From;
        const bool bigOffset = e.offset >= g_zip64From;
        Bytes extra;
        // Unlike the local header's field, this one carries only the values whose 32-bit slots
        // hold the marker: 8 bytes for a large offset alone, 24 with both sizes.
        if (bigSize || bigOffset) {
            extra.u16(kZip64Field);
            extra.u16((bigSize ? 16 : 0) + (bigOffset ? 8 : 0));
            if (bigSize) {
                extra.u64(e.size);
                extra.u64(e.compressed);
            }
            if (bigOffset)
                extra.u64(e.offset);
        }
        cd.u32(0x02014b50);
        cd.u16((3 << 8) | 45); // made by Unix, zip format version 4.5
        cd.u16(45);
        cd.u16(0);
        cd.u16(8);
        cd.u16(kDosTime);
        cd.u16(kDosDate);
        cd.u32(e.crc);
        cd.u32(bigSize ? 0xFFFFFFFFu : e.compressed);
        cd.u32(bigSize ? 0xFFFFFFFFu : e.size);
        cd.u16(uint32_t(e.name.size()));
        cd.u16(uint32_t(extra.b.size()));
        cd.u16(0);              // comment
        cd.u16(0);              // disk
        cd.u16(0);              // internal attributes
        cd.u32(0100644u << 16); // a regular file, rw-r--r--
        cd.u32(bigOffset ? 0xFFFFFFFFu : e.offset);
        cd.b += e.name;
        cd.b += extra.b;
    }
    const uint64_t size = cd.b.size();
    // 0xFFFF parts already count as too many, since that number is the marker in the 16-bit count.
    const bool big = start >= g_zip64From || size >= g_zip64From || m_entries.size() >= 0xFFFF;
    if (big) {
        const uint64_t record = start + size;
        cd.u32(0x06064b50); // ZIP64 end of central directory
        // Length of the rest of this record: 2 + 2 + 4 + 4 + 4 x 8 bytes.
        cd.u64(44);
        cd.u16((3 << 8) | 45);
        cd.u16(45);
        cd.u32(0);
        cd.u32(0);
        cd.u64(m_entries.size());
        cd.u64(m_entries.size());
        cd.u64(size);
        cd.u64(start);
        cd.u32(0x07064b50); // its locator
        cd.u32(0);
        cd.u64(record);
        cd.u32(1);
    }
    cd.u32(0x06054b50);
    cd.u16(0);
    cd.u16(0);
    cd.u16(big ? 0xFFFF : uint32_t(m_entries.size()));
    cd.u16(big ? 0xFFFF : uint32_t(m_entries.size()));
    cd.u32(big ? 0xFFFFFFFFu : size);
    cd.u32(big ? 0xFFFFFFFFu : start);
    cd.u16(0);
    if (!put(cd.b.data(), cd.b.size()))
        return false;
    if (std::fflush(m_file) != 0)
        return fail(QStringLiteral("写入文件失败：%1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    return true;
}

} // namespace xlsx
