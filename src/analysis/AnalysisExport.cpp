#include "analysis/AnalysisExport.h"

#include "analysis/Variables.h"
#include "analysis/Writers.h"
#include "catalogue/Catalogue.h"
#include "db/Connection.h"
#include "db/RowStream.h"
#include "db/Transaction.h"

#include <QDir>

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

constexpr qsizetype kChunkRows = 2000;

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

Summary exportAll(db::Connection &connection, const QString &folder, Format format, const Progress &progress)
{
    if (!QDir(folder).exists())
        throw FileError(u"文件夹不存在：%1"_qs.arg(QDir::toNativeSeparators(folder)));
    // All files from one state of the database, even while another copy writes to it.
    db::Transaction read(connection, db::Transaction::Mode::Read);
    std::vector<qint64> counts;
    qint64 total = 0;
    for (catalogue::Kind kind : kKinds) {
        const db::RowSet n = connection.query(u"select count(*) from "_qs + catalogue::form(kind).table);
        counts.push_back(n.value(0, 0).toLongLong());
        total += counts.back();
    }

    Summary summary;
    std::map<std::tuple<int, int, QString>, qint64> odd;
    std::vector<Mapping> mappings;
    qint64 done = 0;
    for (size_t k = 0; k < std::size(kKinds); ++k) {
        const catalogue::Form &form = catalogue::form(kKinds[k]);
        std::vector<int> widths;
        if (format != Format::Csv) {
            // Fixed-width strings need their width before the first row.
            const Mapping probe(form);
            const db::RowSet w = connection.query(probe.widthSelect());
            for (int c = 0; c < w.columnCount(); ++c)
                widths.push_back(w.value(0, c).toInt());
        }
        mappings.emplace_back(form, widths);
        const Mapping &mapping = mappings.back();
        const QString path = dataFile(folder, form.table, format);
        std::unique_ptr<TableWriter> writer = makeWriter(format, path);
        writer->begin(mapping.variables(), counts[k]);
        db::RowStream stream(connection, mapping.select());
        std::vector<Cell> cells;
        std::vector<Oddity> oddities;
        qint64 rows = 0;
        while (!stream.atEnd()) {
            db::RowSet chunk(stream.columns());
            stream.read(chunk, kChunkRows);
            for (qsizetype r = 0; r < chunk.rowCount(); ++r) {
                oddities.clear();
                mapping.convert(chunk.row(r), cells, oddities);
                writer->row(cells);
                for (const Oddity &o : oddities)
                    ++odd[{int(k), o.question, o.stored}];
            }
            rows += chunk.rowCount();
            if (progress)
                progress(done + rows, total);
        }
        if (rows != counts[k])
            throw FileError(u"读取 %1 时行数有变"_qs.arg(form.table));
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
