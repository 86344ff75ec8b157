/*
 * Builds the inputs for the spreadsheet tests and takes finished files apart. Small helpers
 * produce little-endian values and BIFF8 records, craftStream() joins them into a workbook stream,
 * and compoundFile() wraps that stream in an OLE container in memory; workbookStream() goes the
 * other way, from a file to its stream. GeneratedRows computes its cells from their position, so a
 * test can ask for the expected value again, and runPython() brings in independent programs.
 */
#include "XlsTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <cstring>

namespace xlstest {

QStringList GeneratedRows::columns() const
{
    QStringList c;
    for (int i = 0; i < m_columns; ++i)
        c << QStringLiteral("列%1").arg(i);
    return c;
}

QString GeneratedRows::value(qint64 row, int col) const
{
    // Row 2, column 3 gives 17 after the prefix. With more than seven columns texts recur: row 0,
    // column 7 equals row 1, column 0.
    return m_prefix + QString::number(row * 7 + col);
}

bool GeneratedRows::next(QStringList &row)
{
    if (m_pos >= m_rows)
        return false;
    row.resize(m_columns);
    for (int c = 0; c < m_columns; ++c)
        row[c] = value(m_pos, c);
    ++m_pos;
    return true;
}

QByteArray u16(quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
}

QByteArray u32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

QByteArray f64(double v)
{
    char b[8];
    std::memcpy(b, &v, 8);
    return QByteArray(b, 8);
}

// The length field has 16 bits and nothing is split into CONTINUE records here, so the caller
// keeps `data` within that range.
QByteArray record(quint16 type, const QByteArray &data)
{
    return u16(type) + u16(quint16(data.size())) + data;
}

// The count is in UTF-16 units, so an emoji counts as two. With `wide` false only the low byte of
// each unit is kept, which suits Latin-1 text; the short count holds up to 255.
QByteArray biffString(const QString &s, bool wide, bool shortCount)
{
    QByteArray out = shortCount ? QByteArray(1, char(s.size())) : u16(quint16(s.size()));
    out += char(wide ? 1 : 0);
    for (QChar c : s) {
        if (wide)
            out += u16(c.unicode());
        else
            out += char(c.unicode());
    }
    return out;
}

QByteArray bof(quint16 type)
{
    return record(0x0809, u16(0x0600) + u16(type) + u16(0x0DBB) + u16(0x07CC) + u32(0) + u32(6));
}

QByteArray craftStream(const QByteArray &globalsRecords, const std::vector<CraftedSheet> &sheets)
{
    QByteArray globals = bof(0x0005) + globalsRecords;
    std::vector<qsizetype> at;
    for (const CraftedSheet &s : sheets) {
        // Skips the 4-byte record header, so this is the place of the sheet offset, written as
        // zero for now and filled in below.
        at.push_back(globals.size() + 4);
        globals += record(0x0085, u32(0) + char(0) + char(s.type) + biffString(s.name, true, true));
    }
    globals += record(0x000A, {});
    QByteArray stream = globals;
    for (size_t i = 0; i < sheets.size(); ++i) {
        // Taken before the sheet is appended, so it is the position of the sheet's BOF counted
        // from the start of the stream.
        const QByteArray off = u32(quint32(stream.size()));
        std::memcpy(stream.data() + at[i], off.constData(), 4);
        stream += bof(sheets[i].type == 2 ? 0x0020 : 0x0010) + sheets[i].records + record(0x000A, {});
    }
    return stream;
}

QByteArray compoundFile(const QByteArray &stream, const char *streamName)
{
    gsf_init();
    GsfOutput *sink = gsf_output_memory_new();
    GsfOutfile *ole = gsf_outfile_msole_new(sink);
    GsfOutput *child = gsf_outfile_new_child(ole, streamName, FALSE);
    gsf_output_write(child, size_t(stream.size()), reinterpret_cast<const guint8 *>(stream.constData()));
    // The stream is closed before its container, whose own close completes the file; the bytes are
    // copied out before the sink is released.
    gsf_output_close(child);
    gsf_output_close(GSF_OUTPUT(ole));
    const QByteArray out(reinterpret_cast<const char *>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink))),
                         qsizetype(gsf_output_size(sink)));
    if (!gsf_output_is_closed(sink))
        gsf_output_close(sink);
    g_object_unref(child);
    g_object_unref(ole);
    g_object_unref(sink);
    return out;
}

QByteArray workbookStream(const QString &path)
{
    gsf_init();
    QByteArray out;
    GsfInput *input = gsf_input_stdio_new(QFile::encodeName(path).constData(), nullptr);
    if (!input)
        return out;
    if (GsfInfile *ole = gsf_infile_msole_new(input, nullptr)) {
        if (GsfInput *s = gsf_infile_child_by_name(ole, "Workbook")) {
            out.resize(qsizetype(gsf_input_size(s)));
            if (!gsf_input_read(s, size_t(out.size()), reinterpret_cast<guint8 *>(out.data())))
                out.clear();
            g_object_unref(s);
        }
        g_object_unref(ole);
    }
    g_object_unref(input);
    return out;
}

QByteArray runPython(const QString &script, const QStringList &args, QString *error)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(XLS_SCRIPTS "/") + script} + args);
    // A program that could not be started or runs past two minutes fails here too. Since a script
    // may print nothing, success is told by `error` staying empty, not by the returned bytes.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("python3 %1 failed: %2").arg(script, QString::fromUtf8(p.readAllStandardError()));
        return {};
    }
    return p.readAllStandardOutput();
}

} // namespace xlstest
