/*
 * Writes converted rows to .sav, .dta or CSV, and variable lists to a codebook. Both table writers
 * are driven in the same order: begin() once with the variables, row() for each row with the cells
 * in that order, then finish(). Output gathers in a memory buffer and goes on to a QSaveFile,
 * which replaces the target only when it is committed, so an exception on the way leaves an
 * earlier file as it was. For .sav files with multiple-response sets the buffer is also held back
 * until the record of the sets has been inserted into the dictionary. Failures are thrown as
 * FileError.
 */
#include "analysis/Writers.h"

#include "core/Csv.h"
#include "platform/Os.h"

#include <QDate>
#include <QSaveFile>

#include <readstat.h>

#include <QHash>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace analysis {

namespace {

// 1582-10-14, where SPSS counts from, and 1960-01-01, where Stata does, in days after 1970-01-01.
const qint64 kSpssEpochDays = QDate(1582, 10, 14).daysTo(QDate(1970, 1, 1));
// This comes to 3653 days, and the SPSS offset above to 141428. Both are added to a cell's days,
// since the older epochs lie before 1970.
const qint64 kStataEpochDays = QDate(1960, 1, 1).daysTo(QDate(1970, 1, 1));
// Stata's own limits: a fixed-width string holds 2045 bytes, a variable label 80 characters.
constexpr int kStataStrMax = 2045;
constexpr int kStataLabelMax = 80;

// Asks for a known problem with the target first, so that its own message is shown and not the
// general one from open().
void openFile(QSaveFile &file)
{
    if (const QString problem = platform::writeTargetProblem(file.fileName()); !problem.isEmpty())
        throw FileError(problem);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(u"无法写入文件 %1：%2"_qs.arg(file.fileName(), file.errorString()));
}

// Takes the error number as an argument because the caller has to save errno right after the
// failed call; later calls may overwrite it.
[[noreturn]] void writeFailed(const QFileDevice &file, int error)
{
    throw FileError(u"无法写入文件 %1：%2"_qs.arg(file.fileName(),
                                                  platform::writeFailure(error, file.fileName(), file.errorString())));
}

void commitFile(QSaveFile &file)
{
    // Cleared first, so that a failure that sets no errno is not reported with the reason of some
    // earlier call.
    errno = 0;
    if (!file.commit())
        writeFailed(file, errno);
}

// Writes the bytes through to the disk, so that a full disk shows here, with its reason.
void writeOut(QSaveFile &file, const char *data, qint64 size)
{
    errno = 0;
    if (file.write(data, size) != size || !file.flush())
        writeFailed(file, errno);
}

// Writes .sav and .dta through ReadStat, which hands its output back in pieces to the static
// write(). The writer object owns the variables and label sets created from it, so the pointers in
// m_columns are of use only until finish() frees it.
class ReadStatWriter : public TableWriter {
public:
    ReadStatWriter(Format format, const QString &path) : m_format(format), m_file(path) {}
    ~ReadStatWriter() override
    {
        // Still set only when finish() did not get as far as freeing it, for example after an
        // exception. The uncommitted QSaveFile then discards what was written.
        if (m_writer)
            readstat_writer_free(m_writer);
    }

    // Declares everything before any row: ReadStat needs the variables, labels and formats
    // complete when writing begins, because they go into the file ahead of the data.
    void begin(const std::vector<Variable> &variables, const std::vector<ResponseSet> &sets, qint64 rowCount) override
    {
        openFile(m_file);
        m_sets.clear();
        for (const ResponseSet &set : sets) {
            // The names are copied, since the sets refer to variables by index and the vector
            // passed in is not kept.
            std::vector<QString> names;
            for (int v : set.variables)
                names.push_back(variables[size_t(v)].name);
            m_sets.push_back({set, names});
        }
        // Has to be settled before ReadStat starts writing, because write() looks at it on each
        // call. Only a .sav file with at least one set needs its dictionary held back.
        m_dictionaryDone = m_format != Format::Sav || m_sets.empty();
        m_writer = readstat_writer_init();
        check(readstat_set_data_writer(m_writer, &ReadStatWriter::write));
        const bool dta = m_format == Format::Dta;
        if (dta)
            check(readstat_writer_set_file_format_version(m_writer, 118)); // the first with UTF-8
        else
            check(readstat_writer_set_compression(m_writer, READSTAT_COMPRESS_ROWS));
        // Created on first use and then shared: one set for all flags, whose two labels are the
        // same, and one for numbers, dates and times, which holds nothing but the missing values.
        // Each code variable gets a set of its own.
        readstat_label_set_t *ticked = nullptr, *statuses = nullptr;
        for (const Variable &v : variables) {
            Column c;
            c.kind = v.kind;
            readstat_type_t type = READSTAT_TYPE_DOUBLE;
            size_t width = 0;
            // The width must already be the longest value in bytes, at least 1 here. A width of
            // 3000 becomes a string reference in .dta, beyond the 2045 of a fixed string, but
            // stays an ordinary string in .sav.
            if (v.kind == Variable::Kind::String) {
                type = dta && v.width > kStataStrMax ? READSTAT_TYPE_STRING_REF : READSTAT_TYPE_STRING;
                width = size_t(std::max(1, v.width));
                c.reference = type == READSTAT_TYPE_STRING_REF;
            } else if (dta && (v.kind == Variable::Kind::Code || v.kind == Variable::Kind::Flag)) {
                // One byte per value; row() must then insert these as int8 and not as double.
                type = READSTAT_TYPE_INT8;
            }
            const QByteArray name = v.name.toUtf8();
            c.variable = readstat_add_variable(m_writer, name.constData(), type, width);
            QString label = v.label;
            if (dta && label.size() > kStataLabelMax)
                label.truncate(kStataLabelMax);
            readstat_variable_set_label(c.variable, label.toUtf8().constData());
            readstat_variable_set_format(c.variable, format(v.kind));
            readstat_variable_set_measure(c.variable, measure(v));
            // Every number carries its question's status as a labelled missing value.
            if (v.kind == Variable::Kind::Flag) {
                if (!ticked)
                    ticked = labelSet(u"ticked"_qs, v.values);
                readstat_variable_set_label_set(c.variable, ticked);
            } else if (v.kind == Variable::Kind::Code) {
                readstat_variable_set_label_set(c.variable, labelSet(v.name, v.values));
            } else if (v.kind != Variable::Kind::String) {
                if (!statuses)
                    statuses = labelSet(u"status"_qs, {});
                readstat_variable_set_label_set(c.variable, statuses);
            }
            // In .sav a missing value is an ordinary number, so the range -4 to -1 has to be
            // declared for each numeric variable. In .dta the tagged values are missing by
            // themselves.
            if (v.kind != Variable::Kind::String && !dta)
                check(readstat_variable_add_missing_double_range(c.variable, kLowestMissingCode, kHighestMissingCode));
            // Kept in the order of the variables, which is how row() pairs columns with cells.
            m_columns.push_back(c);
        }
        // The row count is stored ahead of the data, so row() has to be called exactly that many
        // times. `this` comes back to write() as its context.
        if (dta)
            check(readstat_begin_writing_dta(m_writer, this, long(rowCount)));
        else
            check(readstat_begin_writing_sav(m_writer, this, long(rowCount)));
    }

    void row(const std::vector<Cell> &cells) override
    {
        const bool dta = m_format == Format::Dta;
        check(readstat_begin_row(m_writer));
        for (size_t i = 0; i < m_columns.size(); ++i) {
            const Column &c = m_columns[i];
            const Cell &cell = cells[i];
            if (c.kind == Variable::Kind::String) {
                const QByteArrayView text = cell.text();
                // The view has no terminator of its own, so the text is copied; reusing one string
                // keeps its memory from row to row.
                m_scratch.assign(text.data(), size_t(text.size())); // ReadStat takes C strings
                // A long string is stored apart from the rows: it is registered first, and the row
                // gets only the reference.
                if (c.reference)
                    check(readstat_insert_string_ref(m_writer, c.variable,
                                                     readstat_add_string_ref(m_writer, m_scratch.c_str())));
                else
                    check(readstat_insert_string_value(m_writer, c.variable, m_scratch.c_str()));
                continue;
            }
            // The same status takes two forms: 不在选项中 is the number -2 in .sav and the tagged
            // missing value .b in .dta.
            if (!cell.answered()) {
                if (dta)
                    check(readstat_insert_tagged_missing_value(m_writer, c.variable, missingTag(cell.status)));
                else
                    check(readstat_insert_double_value(m_writer, c.variable, missingCode(cell.status)));
                continue;
            }
            switch (c.kind) {
            case Variable::Kind::Code:
            case Variable::Kind::Flag:
                if (dta)
                    check(readstat_insert_int8_value(m_writer, c.variable, int8_t(cell.number)));
                else
                    check(readstat_insert_double_value(m_writer, c.variable, cell.number));
                break;
            case Variable::Kind::Date:
                // Stata counts days, SPSS seconds even for a plain date. For 1970-01-02 the cell
                // holds 1, which becomes 3654 in .dta and 141429 × 86400 = 12219465600 in .sav.
                check(readstat_insert_double_value(m_writer, c.variable,
                                                   dta ? cell.number + double(kStataEpochDays)
                                                       : (cell.number + double(kSpssEpochDays)) * 86400.0));
                break;
            case Variable::Kind::DateTime:
                // Stata counts milliseconds here, SPSS seconds. A cell of 90, one and a half
                // minutes into 1970, becomes 315619290000 in .dta and 12219379290 in .sav.
                check(readstat_insert_double_value(m_writer, c.variable,
                                                   dta ? (cell.number + double(kStataEpochDays) * 86400.0) * 1000.0
                                                       : cell.number + double(kSpssEpochDays) * 86400.0));
                break;
            default:
                check(readstat_insert_double_value(m_writer, c.variable, cell.number));
                break;
            }
        }
        check(readstat_end_row(m_writer));
    }

    void finish() override
    {
        // May still send bytes to write(), so the last flush has to come after it.
        check(readstat_end_writing(m_writer));
        readstat_writer_free(m_writer);
        // Keeps the destructor from freeing the writer a second time if one of the steps below
        // throws.
        m_writer = nullptr;
        // Still false when the scan never reached the dictionary's last record. Throwing before
        // the commit keeps a file without its sets from replacing the target.
        if (!m_dictionaryDone)
            throw FileError(u"写入 %1 失败：无法写入多选题集合"_qs.arg(m_file.fileName()));
        if (!flush())
            writeFailed(m_file, m_error);
        commitFile(m_file);
    }

private:
    // `reference` records the type chosen in begin(), because a string reference needs another
    // insert call than a plain string.
    struct Column {
        readstat_variable_t *variable = nullptr;
        Variable::Kind kind = Variable::Kind::String;
        bool reference = false;
    };

    // `names` runs parallel to the variable indexes in `set`.
    struct Set {
        ResponseSet set;
        std::vector<QString> names;
    };

    // ReadStat writes a few bytes at a time; they go to the file a megabyte at a time.  The dictionary
    // stays in the buffer until the multiple-response sets, which ReadStat does not write, are in it.
    static ssize_t write(const void *data, size_t length, void *context)
    {
        auto *self = static_cast<ReadStatWriter *>(context);
        self->m_buffer.append(static_cast<const char *>(data), length);
        if (!self->m_dictionaryDone)
            self->scanDictionary();
        // Nothing may leave the buffer while the dictionary is being scanned, since the scan and
        // the insertion work with offsets from the start of the file. A failed flush is reported
        // to ReadStat as -1.
        if (self->m_dictionaryDone && self->m_buffer.size() >= (1u << 20) && !self->flush())
            return -1;
        return ssize_t(length);
    }

    // Copied byte by byte because a record's offset need not be aligned for an integer. The bytes
    // are taken in the machine's own order, and the caller checks that four of them are there.
    qint32 int32At(size_t at) const
    {
        qint32 v = 0;
        std::memcpy(&v, m_buffer.data() + at, sizeof v);
        return v;
    }

    // Walks the system file's dictionary records as far as they are written; before its last record
    // (type 999) puts the sets' record (type 7, subtype 7), naming the variables by their short names.
    void scanDictionary()
    {
        // The records begin after a file header of 176 bytes; m_scanned is 0 until that much has
        // arrived.
        constexpr size_t kHeader = 176;
        const size_t have = m_buffer.size();
        if (m_scanned == 0) {
            if (have < kHeader)
                return;
            m_scanned = kHeader;
        }
        // Can stop anywhere: m_scanned moves on only past a complete record, so a return in the
        // middle makes the next write() read the same record again from its start.
        for (;;) {
            const size_t at = m_scanned;
            if (at + 8 > have)
                return;
            const qint32 type = int32At(at);
            size_t size = 0;
            switch (type) {
            case 2: { // a variable
                if (at + 32 > have)
                    return;
                // The count of missing values is negative when they form a range, hence abs: -2
                // stands for two bounds and adds 16 bytes.
                size = 32 + size_t(std::abs(int32At(at + 12))) * 8;
                if (int32At(at + 8)) {
                    if (at + 36 > have)
                        return;
                    // A label has a length field of 4 bytes and is padded to a multiple of 4: 10
                    // bytes of text take 4 + 12 = 16.
                    size += 4 + (size_t(int32At(at + 32)) + 3) / 4 * 4;
                }
                // Only once the whole record is here, or the repeated reading of an incomplete one
                // would add the name twice.
                if (at + size <= have && int32At(at + 4) != -1) // not a long string's continuation
                    m_shortNames.push_back(QString::fromLatin1(m_buffer.data() + at + 16, 8).trimmed());
                break;
            }
            case 3: { // value labels: 8 bytes of value, a length byte and the label, padded to 8
                size_t p = at + 8;
                for (qint32 k = 0; k < int32At(at + 4); ++k) {
                    if (p + 9 > have)
                        return;
                    // The length byte counts towards the padding: a label of 5 bytes takes 8 + 8 =
                    // 16 with its value, one of 8 bytes takes 8 + 16 = 24.
                    p += 8 + (size_t(quint8(m_buffer[p + 8])) + 1 + 7) / 8 * 8;
                }
                size = p - at;
                break;
            }
            case 4: // the variables of the labels before
                size = 8 + 4 * size_t(int32At(at + 4));
                break;
            case 6: // documents
                size = 8 + 80 * size_t(int32At(at + 4));
                break;
            case 7:
                if (at + 16 > have)
                    return;
                // An extension record gives its element size at offset 8 and the number of
                // elements at offset 12, after the subtype at offset 4.
                size = 16 + size_t(int32At(at + 8)) * size_t(int32At(at + 12));
                // Kept the other way round, long name to short name, which is the direction
                // shortName() looks up. Like the names above, it waits for the complete record.
                if (at + size <= have && int32At(at + 4) == 13) // long names: SHORT=long, tab-separated
                    for (const QString &pair : QString::fromUtf8(m_buffer.data() + at + 16, qsizetype(size - 16))
                                                   .split(u'\t', Qt::SkipEmptyParts))
                        m_longNames.insert(pair.section(u'=', 1), pair.section(u'=', 0, 0));
                break;
            case 999: {
                const std::string record = setsRecord();
                // Inserting at the start of the last record pushes that record, and whatever
                // follows it, behind the sets. From here on write() is free to flush.
                m_buffer.insert(at, record);
                m_dictionaryDone = true;
                return;
            }
            default:
                return; // not a dictionary as expected: finish() says so
            }
            if (at + size > have)
                return;
            m_scanned = at + size;
        }
    }

    // The long-name record decides first. A variable that is not in it is matched with the short
    // names regardless of case, and failing that the name is used unchanged.
    QString shortName(const QString &name) const
    {
        if (const auto found = m_longNames.constFind(name); found != m_longNames.cend())
            return found.value();
        for (const QString &s : m_shortNames)
            if (s.compare(name, Qt::CaseInsensitive) == 0)
                return s;
        return name;
    }

    // Each set as "$name=D1 1 <bytes> <label> <short names>", counted value 1, one line each.
    std::string setsRecord() const
    {
        QByteArray text;
        for (const Set &s : m_sets) {
            // The length written is in UTF-8 bytes, not characters. A line break inside the label
            // would end the set's line early, so it becomes a blank, which leaves the length the
            // same. Label "Media" with two variables gives "$q15=D1 1 5 Media q15_1 q15_2".
            QByteArray label = s.set.label.toUtf8();
            label.replace('\n', ' ');
            text += s.set.name.toUtf8() + "=D1 1 " + QByteArray::number(label.size()) + ' ' + label;
            for (const QString &name : s.names)
                text += ' ' + shortName(name).toLower().toUtf8();
            text += '\n';
        }
        std::string record;
        auto put = [&](qint32 v) { record.append(reinterpret_cast<const char *>(&v), sizeof v); };
        // Record type, subtype, element size 1 and number of bytes: the same layout of 16 bytes
        // that scanDictionary() reads for type 7.
        put(7);
        put(7);
        put(1);
        put(qint32(text.size()));
        record.append(text.constData(), size_t(text.size()));
        return record;
    }

    // Only codes can be ordinal, when their list is ranked; flags and strings are nominal.
    static readstat_measure_t measure(const Variable &v)
    {
        switch (v.kind) {
        case Variable::Kind::Number:
        case Variable::Kind::Date:
        case Variable::Kind::DateTime:
            return READSTAT_MEASURE_SCALE;
        case Variable::Kind::Code:
            return v.ordered ? READSTAT_MEASURE_ORDINAL : READSTAT_MEASURE_NOMINAL;
        case Variable::Kind::Flag:
        case Variable::Kind::String:
            break;
        }
        return READSTAT_MEASURE_NOMINAL;
    }

    bool flush()
    {
        errno = 0;
        const bool ok =
            m_file.write(m_buffer.data(), qint64(m_buffer.size())) == qint64(m_buffer.size()) && m_file.flush();
        // The first error is kept, since later failures may only follow from it. The buffer is
        // emptied even then, so the bytes are not tried again.
        if (!ok && !m_error)
            m_error = errno;
        m_buffer.clear();
        return ok;
    }

    // These formats govern display only: F10.2 shows two decimals while the full number is stored.
    // Strings get nullptr, that is no format from here.
    const char *format(Variable::Kind kind) const
    {
        const bool dta = m_format == Format::Dta;
        switch (kind) {
        case Variable::Kind::Date:
            return dta ? "%td" : "DATE11";
        case Variable::Kind::DateTime:
            return dta ? "%tc" : "DATETIME20";
        case Variable::Kind::Code:
        case Variable::Kind::Flag:
            return dta ? "%8.0g" : "F8.0";
        case Variable::Kind::Number:
            return dta ? "%10.0g" : "F10.2";
        case Variable::Kind::String:
            break;
        }
        return nullptr;
    }

    // Adds the four statuses to whatever labels are passed in, so an empty list still gives a
    // usable set. A flag's set in .sav labels 0 and 1 and then -1 to -4; in .dta the last four are
    // the tags a to d.
    readstat_label_set_t *labelSet(const QString &name, const std::vector<std::pair<int, QString>> &values)
    {
        const bool dta = m_format == Format::Dta;
        readstat_label_set_t *set = readstat_add_label_set(m_writer, dta ? READSTAT_TYPE_INT32 : READSTAT_TYPE_DOUBLE,
                                                           name.toUtf8().constData());
        for (const auto &[value, label] : values) {
            if (dta)
                readstat_label_int32_value(set, value, label.toUtf8().constData());
            else
                readstat_label_double_value(set, value, label.toUtf8().constData());
        }
        for (catalogue::Status status : missingStatuses()) {
            const QByteArray label = catalogue::statusName(status).toUtf8();
            if (dta)
                readstat_label_tagged_value(set, missingTag(status), label.constData());
            else
                readstat_label_double_value(set, missingCode(status), label.constData());
        }
        return set;
    }

    // Wraps the ReadStat calls that return an error code, so that a failure leaves the writer at
    // once as an exception.
    void check(readstat_error_t error) const
    {
        if (error != READSTAT_OK)
            throw FileError(
                u"写入 %1 失败：%2"_qs.arg(m_file.fileName(), QString::fromUtf8(readstat_error_message(error))));
    }

    Format m_format;
    QSaveFile m_file;
    readstat_writer_t *m_writer = nullptr;
    std::vector<Column> m_columns;
    std::string m_scratch;
    // Bytes not yet in the file. While the dictionary is incomplete it starts at the file's first
    // byte, so its offsets are those of the file.
    std::string m_buffer;
    int m_error = 0; // of the first failed write
    std::vector<Set> m_sets;
    bool m_dictionaryDone = true;
    size_t m_scanned = 0; // where the next dictionary record begins in the buffer
    std::vector<QString> m_shortNames;
    QHash<QString, QString> m_longNames; // long → short
};

// Every CSV writer neutralises formula-like texts the same way; numbers are written as numbers below.
template <typename Out>
void appendField(Out &out, QByteArrayView text)
{
    core::appendCsvField(out, text);
}

// Pads with zeros on the left and keeps only the last `width` digits: 7 in width 2 gives "07". The
// value must not be negative and the width at most 8, the size of the array.
void appendDigits(std::string &out, int value, int width)
{
    char text[8];
    for (int i = width - 1; i >= 0; --i, value /= 10)
        text[i] = char('0' + value % 10);
    out.append(text, size_t(width));
}

// A status's code, -1 … -4.
void appendCode(std::string &out, int code)
{
    out += '-';
    // Works for a single digit: for -3, '0' + 3 is '3'.
    out += char('0' - code);
}

// yyyy-mm-dd from days after 1970-01-01.
void appendDate(std::string &out, qint64 days)
{
    int y = 0, m = 0, d = 0;
    // 2440588 is the Julian day of 1970-01-01, so 1 gives 1970-01-02.
    QDate::fromJulianDay(days + 2440588).getDate(&y, &m, &d);
    appendDigits(out, y, 4);
    out += '-';
    appendDigits(out, m, 2);
    out += '-';
    appendDigits(out, d, 2);
}

// Writes the same cells as plain text, with codes instead of labels. The sets and the row count
// passed to begin() have no place in a CSV file and are ignored.
class CsvWriter : public TableWriter {
public:
    explicit CsvWriter(const QString &path) : m_file(path) {}

    void begin(const std::vector<Variable> &variables, const std::vector<ResponseSet> &, qint64) override
    {
        openFile(m_file);
        m_kinds.clear();
        m_buffer = "\xEF\xBB\xBF"; // so that a spreadsheet reads the file as UTF-8
        for (size_t i = 0; i < variables.size(); ++i) {
            if (i)
                m_buffer += ',';
            appendField(m_buffer, variables[i].name.toUtf8());
            // A cell does not know its kind, so row() takes it from here by position.
            m_kinds.push_back(variables[i].kind);
        }
        m_buffer += "\r\n";
    }

    void row(const std::vector<Cell> &cells) override
    {
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i)
                m_buffer += ',';
            const Cell &c = cells[i];
            if (m_kinds[i] == Variable::Kind::String) {
                // Strings are written whatever the cell's status; a code would be taken for text.
                appendField(m_buffer, c.text());
                continue;
            }
            if (!c.answered()) {
                appendCode(m_buffer, missingCode(c.status));
                continue;
            }
            if (m_kinds[i] == Variable::Kind::Date) {
                appendDate(m_buffer, qint64(c.number));
            } else if (m_kinds[i] == Variable::Kind::DateTime) {
                const qint64 s = qint64(c.number);
                // Rounds down before 1970 too, so that the time of day is never negative: -3600
                // gives day -1 and 82800 seconds, that is 1969-12-31 23:00:00.
                const qint64 day = s >= 0 ? s / 86400 : (s - 86399) / 86400;
                const int time = int(s - day * 86400);
                appendDate(m_buffer, day);
                m_buffer += ' ';
                appendDigits(m_buffer, time / 3600, 2);
                m_buffer += ':';
                appendDigits(m_buffer, time / 60 % 60, 2);
                m_buffer += ':';
                appendDigits(m_buffer, time % 60, 2);
            } else {
                char text[32];
                // Codes, flags and numbers, in the shortest form that reads back the same: 3 is
                // written as "3", without a decimal point.
                m_buffer.append(text, size_t(std::to_chars(text, text + sizeof text, c.number).ptr - text));
            }
        }
        m_buffer += "\r\n";
        // Checked after a complete row, so the buffer passes a megabyte by at most one row before
        // it is written out.
        if (m_buffer.size() > (1u << 20))
            flush();
    }

    void finish() override
    {
        // The rest of the buffer has to be in the file before the commit puts it in place of the
        // target.
        flush();
        commitFile(m_file);
    }

private:
    void flush()
    {
        // Throws on failure, so the buffer is emptied only after its bytes were written.
        writeOut(m_file, m_buffer.data(), qint64(m_buffer.size()));
        m_buffer.clear();
    }

    QSaveFile m_file;
    std::vector<Variable::Kind> m_kinds;
    std::string m_buffer;
};

QString kindName(Variable::Kind kind)
{
    switch (kind) {
    case Variable::Kind::Code:
        return u"代码"_qs;
    case Variable::Kind::Flag:
        return u"0/1"_qs;
    case Variable::Kind::Number:
        return u"数值"_qs;
    case Variable::Kind::Date:
        return u"日期"_qs;
    case Variable::Kind::DateTime:
        return u"日期时间"_qs;
    case Variable::Kind::String:
        break;
    }
    return u"文本"_qs;
}

} // namespace

// Nothing is opened yet; a path that cannot be written shows only when begin() is called.
std::unique_ptr<TableWriter> makeWriter(Format format, const QString &path)
{
    if (format == Format::Csv)
        return std::make_unique<CsvWriter>(path);
    return std::make_unique<ReadStatWriter>(format, path);
}

// Puts a finished text in place in one step: the target is either replaced as a whole or left
// alone.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    openFile(file);
    writeOut(file, bytes.constData(), bytes.size());
    commitFile(file);
}

// Writes one line per variable and, at the end, one per missing code, so that the CSV's numbers
// can be read without the scripts.
void writeCodebook(const std::vector<Variable> &variables, const QString &path)
{
    QSaveFile file(path);
    openFile(file);
    QByteArray out("\xEF\xBB\xBF");
    // 题号 and 存储列 beside the name: names follow the stored columns, labels the paper's numbering.
    out += QStringLiteral("变量名,题号,存储列,变量标签,类型,值标签\r\n").toUtf8();
    // Passes each field through the same quoting as the data, since labels may hold commas, quotes
    // or line breaks.
    auto line = [&](const QStringList &fields) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i)
                out += ',';
            appendField(out, fields[i].toUtf8());
        }
        out += "\r\n";
    };
    for (const Variable &v : variables) {
        QStringList values;
        for (const auto &[value, label] : v.values)
            values << QString::number(value) + u'=' + label;
        // The value labels share one field: a flag gives "0=未选; 1=选中", and a variable without
        // labels leaves it empty.
        line({v.name, v.number, v.column, v.label, kindName(v.kind), values.join(u"; "_qs)});
    }
    // The codes every numeric variable holds where its question has no answer.
    for (catalogue::Status status : missingStatuses()) {
        const QString label = catalogue::statusName(status);
        // The code stands in the name column; question number and stored column stay empty,
        // because the code belongs to no single question.
        line({QString::number(missingCode(status)),
              {},
              {},
              label,
              u"缺失值代码"_qs,
              u"各数值变量（代码、0/1、数值、日期）中：该题%1"_qs.arg(label)});
    }
    writeOut(file, out.constData(), out.size());
    commitFile(file);
}

} // namespace analysis
