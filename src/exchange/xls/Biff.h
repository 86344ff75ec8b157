/*
 * Gives record types their numbers and moves 16- and 32-bit little-endian values a byte at a time,
 * so alignment and host byte order don't matter. Callers must check bounds first.
 */
#pragma once

// BIFF8 record types and helpers shared by the writer and the reader.

#include <cstdint>
#include <cstring>

namespace xls::biff {

enum Record : uint16_t {
    FORMULA = 0x0006,
    // The underscore keeps the name clear of the EOF macro in <cstdio>.
    EOF_ = 0x000A,
    DATEMODE = 0x0022,
    FILEPASS = 0x002F,
    FONT = 0x0031,
    CONTINUE = 0x003C,
    WINDOW1 = 0x003D,
    CODEPAGE = 0x0042,
    BOUNDSHEET = 0x0085,
    MULRK = 0x00BD,
    MULBLANK = 0x00BE,
    RSTRING = 0x00D6,
    XF = 0x00E0,
    SST = 0x00FC,
    EXTSST = 0x00FF,
    LABELSST = 0x00FD,
    DIMENSIONS = 0x0200,
    BLANK = 0x0201,
    NUMBER = 0x0203,
    LABEL = 0x0204,
    BOOLERR = 0x0205,
    STRING = 0x0207,
    WINDOW2 = 0x023E,
    RK = 0x027E,
    STYLE = 0x0293,
    FORMAT = 0x041E,
    BOF = 0x0809,
};

constexpr uint16_t kBiff8 = 0x0600;
constexpr uint16_t kBiff5 = 0x0500;
constexpr uint16_t kGlobals = 0x0005;
constexpr uint16_t kWorksheet = 0x0010;
// Longer data must go on in CONTINUE records.
constexpr int kMaxRecordData = 8224;

inline uint16_t rd16(const unsigned char *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t rd32(const unsigned char *p)
{
    // Each byte is widened before shifting: as an int, a top byte of 0x80 shifted by 24 would
    // reach the sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void wr16(unsigned char *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void wr32(unsigned char *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace xls::biff
