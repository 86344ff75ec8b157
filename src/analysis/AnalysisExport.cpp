#include "analysis/AnalysisExport.h"

#include "analysis/Variables.h"
#include "analysis/Writers.h"
#include "catalogue/Catalogue.h"
#include "db/Connection.h"
#include "db/Transaction.h"

#include <QDir>
#include <QHash>
#include <QTemporaryFile>

#include <cmath>
#include <cstring>
#include <string>
#include <limits>

#include <map>
#include <tuple>

namespace analysis {

namespace {

const catalogue::Kind kKinds[] = {catalogue::Kind::ResearchManager, catalogue::Kind::NonStakeholder,
                                  catalogue::Kind::Performance, catalogue::Kind::Outputs};

QString dataFile(const QString &folder, const QString &table, Format format)
{
    return QDir(folder).filePath(table + u'.' + extension(format));
}

QString codebookFile(const QString &folder, const QString &table)
{
    return QDir(folder).filePath(table + u"_codebook.csv"_qs);
}

constexpr qint64 kProgressRows = 2000;

} // namespace

std::optional<Format> formatNamed(QStringView name)
{
    if (name == u"csv")
        return Format::Csv;
    if (name == u"sav")
        return Format::Sav;
    if (name == u"dta")
        return Format::Dta;
    return std::nullopt;
}

QString extension(Format format)
{
    switch (format) {
    case Format::Csv:
        return u"csv"_qs;
    case Format::Sav:
        return u"sav"_qs;
    case Format::Dta:
        break;
    }
    return u"dta"_qs;
}

qint64 storedRows(db::Connection &connection)
{
    qint64 rows = 0;
    for (catalogue::Kind kind : kKinds)
        rows += connection.query(u"select count(*) from "_qs + catalogue::form(kind).table).value(0, 0).toLongLong();
    return rows;
}

QStringList targetFiles(const QString &folder, Format format)
{
    QStringList files;
    for (catalogue::Kind kind : kKinds) {
        const QString &table = catalogue::form(kind).table;
        files << dataFile(folder, table, format);
        if (format == Format::Csv)
            files << codebookFile(folder, table);
    }
    return files;
}

QStringList Summary::lines(int maxUnexpected) const
{
    QStringList out;
    for (const FileWritten &f : files)
        out << u"已导出 %1：%2 行"_qs.arg(QDir::toNativeSeparators(f.path)).arg(f.rows);
    if (unexpected.empty())
        return out;
    qint64 values = 0;
    for (const Unexpected &u : unexpected)
        values += u.count;
    out << u"有 %1 个答案不在题目的选项或格式之内，原文保存在各题的 _raw 变量中："_qs.arg(values);
    int shown = 0;
    for (const Unexpected &u : unexpected) {
        if (maxUnexpected >= 0 && shown == maxUnexpected) {
            out << u"……另有 %1 种未列出"_qs.arg(qsizetype(unexpected.size()) - shown);
            break;
        }
        out << u"  %1.%2（%3_raw）：“%4” %5 次"_qs.arg(u.table, u.column, u.variable, u.value).arg(u.count);
        ++shown;
    }
    return out;
}

namespace {

// The converted rows of one table kept on disk until the string widths are known: SPSS and Stata
// files give every string its width before the first row.  Numbers as 8 bytes (NaN when missing),
// strings as a 4-byte length and their bytes.  The file lies in the target folder, as the export does.
class Spill {
public:
    explicit Spill(const QString &folder, const std::vector<Variable> &variables)
        : m_file(QDir(folder).filePath(u".qsd-analysis-XXXXXX"_qs)), m_widths(variables.size(), 1)
    {
        for (const Variable &v : variables)
            m_strings.push_back(v.kind == Variable::Kind::String);
        if (!m_file.open())
            throw FileError(u"无法在 %1 中写入临时文件：%2"_qs.arg(QDir::toNativeSeparators(folder), m_file.errorString()));
    }

    void add(const std::vector<Cell> &cells)
    {
        for (size_t i = 0; i < cells.size(); ++i) {
            if (m_strings[i]) {
                const QByteArrayView text = cells[i].text();
                const quint32 size = quint32(text.size());
                m_buffer.append(reinterpret_cast<const char *>(&size), sizeof size);
                m_buffer.append(text.data(), size_t(size));
                m_widths[i] = std::max(m_widths[i], int(size));
            } else {
                const double value = cells[i].missing ? std::numeric_limits<double>::quiet_NaN() : cells[i].number;
                m_buffer.append(reinterpret_cast<const char *>(&value), sizeof value);
            }
        }
        ++m_rows;
        if (m_buffer.size() > (1u << 20))
            flush();
    }

    qint64 rows() const { return m_rows; }
    const std::vector<int> &widths() const { return m_widths; }

    void replay(TableWriter &writer)
    {
        flush();
        const qint64 size = m_file.size();
        const uchar *data = size ? m_file.map(0, size) : nullptr;
        if (size && !data)
            throw FileError(u"无法读取临时文件：%1"_qs.arg(m_file.errorString()));
        std::vector<Cell> cells(m_strings.size());
        qint64 at = 0;
        for (qint64 r = 0; r < m_rows; ++r) {
            for (size_t i = 0; i < cells.size(); ++i) {
                Cell &c = cells[i];
                if (m_strings[i]) {
                    quint32 length = 0;
                    std::memcpy(&length, data + at, sizeof length);
                    at += sizeof length;
                    c.view = QByteArrayView(reinterpret_cast<const char *>(data + at), qsizetype(length));
                    at += length;
                    c.missing = false;
                } else {
                    std::memcpy(&c.number, data + at, sizeof c.number);
                    at += sizeof c.number;
                    c.missing = std::isnan(c.number);
                }
            }
            writer.row(cells);
        }
    }

private:
    void flush()
    {
        if (m_file.write(m_buffer.data(), qint64(m_buffer.size())) != qint64(m_buffer.size()))
            throw FileError(u"无法写入临时文件：%1"_qs.arg(m_file.errorString()));
        m_buffer.clear();
    }

    QTemporaryFile m_file;
    std::vector<bool> m_strings;
    std::vector<int> m_widths;
    std::string m_buffer;
    qint64 m_rows = 0;
};

// The outputs name their project; its number is the first performance questionnaire's of that name,
// gathered while that table is written (it goes first).
class ProjectNumbers {
public:
    void note(QByteArrayView name, QByteArrayView number)
    {
        if (!m_numbers.contains(name.toByteArray()))
            m_numbers.insert(name.toByteArray(), number.isNull() ? QByteArray("") : number.toByteArray());
    }
    QByteArray of(QByteArrayView name) const { return m_numbers.value(name.toByteArray(), QByteArray("")); }

private:
    QHash<QByteArray, QByteArray> m_numbers;
};

} // namespace

Summary exportAll(db::Connection &connection, const QString &folder, Format format, const Progress &progress)
{
    if (!QDir(folder).exists())
        throw FileError(u"文件夹不存在：%1"_qs.arg(QDir::toNativeSeparators(folder)));
    // All files from one state of the database, even while another copy writes to it.
    db::Transaction read(connection, db::Transaction::Mode::Read);
    const qint64 total = storedRows(connection);

    Summary summary;
    std::map<std::tuple<int, int, QString>, qint64> odd;
    std::vector<Mapping> mappings;
    ProjectNumbers numbers;
    qint64 done = 0;
    for (size_t k = 0; k < std::size(kKinds); ++k) {
        const catalogue::Form &form = catalogue::form(kKinds[k]);
        mappings.emplace_back(form);
        const Mapping &mapping = mappings.back();
        const QString path = dataFile(folder, form.table, format);
        std::unique_ptr<TableWriter> writer = makeWriter(format, path);
        std::unique_ptr<Spill> spill;
        if (format == Format::Csv)
            writer->begin(mapping.variables(), 0);
        else
            spill = std::make_unique<Spill>(folder, mapping.variables());
        int name = -1, number = -1; // where the performance questionnaire holds its project's name and number
        for (size_t i = 0; i < mapping.questions().size(); ++i) {
            if (kKinds[k] == catalogue::Kind::Performance && mapping.questions()[i].column == u"项目名称")
                name = int(i);
            if (kKinds[k] == catalogue::Kind::Performance && mapping.questions()[i].column == u"项目编号")
                number = int(i);
        }

        // Each row goes from the engine's own buffers into the cells: nothing is copied on the way.
        db::Statement select = connection.prepare(mapping.select());
        std::vector<QByteArrayView> row(size_t(select.columnCount()));
        std::vector<Cell> cells;
        std::vector<Oddity> oddities;
        qint64 rows = 0;
        while (select.step()) {
            for (size_t c = 0; c < row.size(); ++c)
                row[c] = select.text(int(c));
            oddities.clear();
            mapping.convert(row.data(), cells, oddities);
            if (name >= 0 && number >= 0)
                numbers.note(row[size_t(name)], row[size_t(number)]);
            if (mapping.projectNumberVariable() >= 0)
                cells[size_t(mapping.projectNumberVariable())].owned =
                    numbers.of(row[size_t(mapping.projectNameColumn())]);
            if (spill)
                spill->add(cells);
            else
                writer->row(cells);
            for (const Oddity &o : oddities)
                ++odd[{int(k), o.question, o.stored}];
            if (++rows % kProgressRows == 0 && progress)
                progress(done + rows, total);
        }
        select.reset();
        if (progress)
            progress(done + rows, total);
        if (spill) {
            std::vector<Variable> variables = mapping.variables();
            for (size_t i = 0; i < variables.size(); ++i)
                variables[i].width = spill->widths()[i];
            writer->begin(variables, spill->rows());
            spill->replay(*writer);
        }
        writer->finish();
        done += rows;
        summary.files.push_back({path, rows});
        if (format == Format::Csv) {
            writeCodebook(mapping.variables(), codebookFile(folder, form.table));
            summary.files.push_back({codebookFile(folder, form.table), qint64(mapping.variables().size())});
        }
    }
    for (const auto &[key, count] : odd) {
        const auto &[k, question, value] = key;
        const catalogue::Question &q = mappings[size_t(k)].questions()[size_t(question)];
        summary.unexpected.push_back({catalogue::form(kKinds[k]).table, q.column, q.variable, value, count});
    }
    return summary;
}

} // namespace analysis
