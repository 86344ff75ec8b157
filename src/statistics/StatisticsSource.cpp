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

Outputs Source::outputs(const Filter &filter, const QList<QPair<QString, QString>> &categories) const
{
    const Condition where = condition(filter, u"tdc_xmfzr"_qs);
    const QString projects =
        u"select trim(%1) from tdc_xmfzr%2"_qs.arg(db::sql::quoted(u"项目名称"_qs), where.sql);
    Outputs result;
    result.projects =
        m_connection.query(u"select count(distinct trim(%1)) from tdc_xmfzr%2"_qs.arg(db::sql::quoted(u"项目名称"_qs), where.sql),
                           where.params)
            .value(0, 0)
            .toLongLong();
    // Per category: how many projects have exactly c outputs of it (c > 0).
    const db::RowSet rows = m_connection.query(
        u"select dm, c, count(*) from (select dm, count(*) as c from tdc_ktcc where xmmc in (%1)"
        " group by xmmc, dm) group by dm, c"_qs.arg(projects),
        where.params);
    QHash<QString, int> index;
    for (const auto &[code, name] : categories) {
        index.insert(code, int(result.categories.size()));
        OutputCategory category;
        category.code = code;
        category.name = name;
        category.projectsWith.assign(kOutputBuckets, 0);
        result.categories.push_back(category);
    }
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        const auto it = index.constFind(rows.value(r, 0));
        if (it == index.constEnd())
            continue; // a code no category has
        OutputCategory &category = result.categories[*it];
        const qint64 outputs = rows.value(r, 1).toLongLong(), projectCount = rows.value(r, 2).toLongLong();
        category.outputs += outputs * projectCount;
        category.projects += projectCount;
        category.projectsWith[std::size_t(std::min<qint64>(outputs, kOutputBuckets - 1))] += projectCount;
    }
    for (OutputCategory &category : result.categories)
        category.projectsWith[0] = result.projects - category.projects;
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
