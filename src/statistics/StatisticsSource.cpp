#include "StatisticsSource.h"

#include "db/Connection.h"
#include "db/Sql.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace stats {

namespace {

const QStringList &surveyTables()
{
    static const QStringList tables{u"tdc_kyglz"_qs, u"tdc_flyxgz"_qs, u"tdc_xmfzr"_qs};
    return tables;
}

} // namespace

db::RowSet Source::read(const QString &table, const QStringList &columns, const Filter &filter) const
{
    const Condition where = condition(filter, table);
    return m_connection.query(u"select %1 from %2%3 order by rowid"_qs.arg(db::sql::columnList(columns),
                                                                           db::sql::quoted(table), where.sql),
                              where.params);
}

QStringList Source::column(const QString &table, const QString &column, const Filter &filter) const
{
    const db::RowSet rows = read(table, {column}, filter);
    QStringList values;
    values.reserve(rows.rowCount());
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        values << rows.value(r, 0);
    return values;
}

qint64 Source::count(const QString &table, const Filter &filter) const
{
    const Condition where = condition(filter, table);
    const db::RowSet rows =
        m_connection.query(u"select count(*) from %1%2"_qs.arg(db::sql::quoted(table), where.sql), where.params);
    return rows.value(0, 0).toLongLong();
}

Counted Source::tallies(const QString &table, const QStringList &columns,
                        const QList<QPair<QString, QString>> &pairs, const Filter &filter) const
{
    QStringList read;
    for (const QString &c : columns)
        read << c;
    for (const auto &[a, b] : pairs)
        read << a << b;
    read.removeDuplicates();
    Counted counted;
    if (read.isEmpty()) {
        counted.questionnaires = count(table, filter);
        return counted;
    }
    const db::RowSet rows = this->read(table, read, filter);
    counted.questionnaires = rows.rowCount();
    // Counted on the cells' bytes, so that a text is made once per distinct value, not per row.
    for (const QString &column : columns) {
        const int c = int(read.indexOf(column));
        QHash<QByteArrayView, int> index;
        Tallies tallies;
        for (qsizetype r = 0; r < rows.rowCount(); ++r) {
            const QByteArrayView cell = rows.bytes(r, c);
            auto it = index.constFind(cell);
            if (it == index.constEnd()) {
                it = index.insert(cell, int(tallies.size()));
                tallies.push_back({QString::fromUtf8(cell), QString(), 0});
            }
            ++tallies[*it].count;
        }
        counted.columns.insert(column, tallies);
    }
    for (const auto &pair : pairs) {
        const int a = int(read.indexOf(pair.first)), b = int(read.indexOf(pair.second));
        QHash<std::pair<QByteArrayView, QByteArrayView>, int> index;
        Tallies tallies;
        for (qsizetype r = 0; r < rows.rowCount(); ++r) {
            const std::pair<QByteArrayView, QByteArrayView> key{rows.bytes(r, a), rows.bytes(r, b)};
            auto it = index.constFind(key);
            if (it == index.constEnd()) {
                it = index.insert(key, int(tallies.size()));
                tallies.push_back({QString::fromUtf8(key.first), QString::fromUtf8(key.second), 0});
            }
            ++tallies[*it].count;
        }
        counted.pairs.insert(pair, tallies);
    }
    return counted;
}

Outputs Source::outputs(const Filter &filter, const QList<QPair<QString, QString>> &categories) const
{
    // The filtered projects by name (trimmed, as the outputs carry it), then every output row counted
    // against them: one read of each table, no lookup per project.
    const Condition where = condition(filter, u"tdc_xmfzr"_qs);
    const db::RowSet names = m_connection.query(
        u"select trim(%1) from tdc_xmfzr%2"_qs.arg(db::sql::quoted(u"项目名称"_qs), where.sql), where.params);
    QHash<QByteArrayView, int> project;
    project.reserve(names.rowCount());
    for (qsizetype r = 0; r < names.rowCount(); ++r) {
        const QByteArrayView name = names.bytes(r, 0);
        if (!project.contains(name))
            project.insert(name, int(project.size()));
    }
    // The codes by their bytes, looked up without making a byte array per output row.
    QList<QByteArray> codes;
    codes.reserve(categories.size());
    for (const auto &category : categories)
        codes << category.first.toUtf8();
    QHash<QByteArrayView, int> category;
    Outputs result;
    result.projects = project.size();
    for (const auto &[code, name] : categories) {
        category.insert(codes.at(result.categories.size()), int(result.categories.size()));
        OutputCategory c;
        c.code = code;
        c.name = name;
        c.projectsWith.assign(kOutputBuckets, 0);
        result.categories.push_back(c);
    }
    const std::size_t width = std::size_t(result.categories.size());
    std::vector<qint64> perProject(std::size_t(project.size()) * width, 0);
    const db::RowSet outputs = m_connection.query(u"select xmmc, dm from tdc_ktcc"_qs);
    // A project's outputs are stored one after the other: the previous row's project is looked up once.
    QByteArrayView previous;
    int previousProject = -1;
    for (qsizetype r = 0; r < outputs.rowCount(); ++r) {
        const QByteArrayView name = outputs.bytes(r, 0);
        if (r == 0 || name != previous) {
            const auto p = project.constFind(name);
            previous = name;
            previousProject = p == project.constEnd() ? -1 : *p;
        }
        if (previousProject < 0)
            continue; // a project not stored, or filtered out
        const auto c = category.constFind(outputs.bytes(r, 1));
        if (c == category.constEnd())
            continue; // a code no category has
        ++perProject[std::size_t(previousProject) * width + std::size_t(*c)];
    }
    for (std::size_t p = 0; p < std::size_t(project.size()); ++p) {
        for (std::size_t c = 0; c < width; ++c) {
            const qint64 n = perProject[p * width + c];
            OutputCategory &category = result.categories[qsizetype(c)];
            category.outputs += n;
            category.projects += n > 0;
            ++category.projectsWith[std::size_t(std::min<qint64>(n, kOutputBuckets - 1))];
        }
    }
    return result;
}

QStringList Source::years() const
{
    QSet<QString> years;
    for (const QString &table : surveyTables()) {
        const db::RowSet rows = m_connection.query(
            u"select distinct substr(%1, 1, 4) from %2"_qs.arg(db::sql::quoted(u"填写日期"_qs), table));
        for (qsizetype r = 0; r < rows.rowCount(); ++r)
            if (!rows.value(r, 0).trimmed().isEmpty())
                years.insert(rows.value(r, 0));
    }
    QStringList sorted(years.begin(), years.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QStringList Source::units() const
{
    QSet<QString> units;
    for (const QString &table : surveyTables()) {
        const db::RowSet rows =
            m_connection.query(u"select distinct %1 from %2"_qs.arg(db::sql::quoted(u"单位名称"_qs), table));
        for (qsizetype r = 0; r < rows.rowCount(); ++r)
            if (!rows.value(r, 0).isEmpty())
                units.insert(rows.value(r, 0));
    }
    QStringList sorted(units.begin(), units.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace stats
