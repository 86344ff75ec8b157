/*
 * Fills four database tables with made-up rows that depend only on the row number, the column name
 * and a tag, so the same counts and tag give the same content on each run. Three tables are filled
 * column by column from the schema's own list; the fourth, tdc_ktcc, has a fixed insert whose
 * project names come from the same generator. One transaction spans the whole load.
 */
#include "Synthetic.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "db/Transaction.h"

#include <QStringList>

namespace synthetic {

namespace {

QString value(const QString &column, int row, const QString &tag)
{
    // Unit names repeat after 997 rows: row 997 gets the same name as row 0.
    const int unit = row % 997;
    // Days stop at 28 so that each month yields a valid date; row 61 gives 2011-02-06 10:01:01.
    if (column == u"填写日期")
        return QStringLiteral("2011-%1-%2 10:%3:%4")
            .arg(1 + row % 12, 2, 10, QLatin1Char('0'))
            .arg(1 + row % 28, 2, 10, QLatin1Char('0'))
            .arg(row / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(row % 60, 2, 10, QLatin1Char('0'));
    if (column.startsWith(u"单位名称"))
        return QStringLiteral("%1第%2人民医院").arg(tag).arg(unit);
    if (column == u"项目名称")
        return QStringLiteral("%1临床研究课题%2").arg(tag).arg(row);
    // Carries no tag, so loads with different tags produce the same numbers; row 42 gives
    // CY000042.
    if (column == u"项目编号")
        return QStringLiteral("CY%1").arg(row, 6, 10, QLatin1Char('0'));
    if (column == u"姓名")
        return QStringLiteral("张%1").arg(row % 313);
    // Any other column cycles through five answers, prefixed with the column name's first two
    // characters.
    return QStringLiteral("%1答%2").arg(column.left(2)).arg(row % 5);
}

void fillTable(db::Connection &connection, const QString &table, int count, const QString &tag)
{
    const QStringList columns = db::schema::columns(table);
    db::Statement insert = connection.prepare(db::sql::insertStatement(table, columns));
    for (int r = 0; r < count; ++r) {
        // Parameter positions start at 1, column indexes at 0.
        for (int c = 0; c < int(columns.size()); ++c)
            insert.bindText(c + 1, value(columns[c], r, tag));
        insert.execute();
        insert.reset();
    }
}

void fillOutputs(db::Connection &connection, int projects, int perProject, const QString &tag)
{
    db::Statement insert = connection.prepare(
        QStringLiteral("insert into tdc_ktcc (xmmc, txsj, name, name1, xh, l_date, l_num, l_num1, l_num2, l_sfzr, dm)"
                       " values ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)"));
    for (int p = 0; p < projects; ++p) {
        // Same name that value() gives row p under this tag, which ties outputs to projects by
        // text.
        const QString project = value(u"项目名称"_qs, p, tag);
        for (int i = 0; i < perProject; ++i) {
            // Order must match the column list in the insert above.
            const db::Params values{project,
                                    value(u"填写日期"_qs, p, tag),
                                    QStringLiteral("论文题目%1-%2：临床观察与分析").arg(p).arg(i),
                                    QStringLiteral("中华医学杂志"),
                                    i + 1,
                                    QStringLiteral("2010-%1").arg(1 + i % 12, 2, 10, QLatin1Char('0')),
                                    QString::number(i % 7),
                                    QString::number(i % 3),
                                    QString(),
                                    i % 2 ? QStringLiteral("是") : QStringLiteral("否"),
                                    QString::number(1 + i % 7)};
            insert.bindAll(values);
            insert.execute();
            insert.reset();
        }
    }
}

} // namespace

void fill(db::Connection &connection, const Counts &counts, const QString &tag)
{
    db::Transaction tx(connection);
    fillTable(connection, u"tdc_kyglz"_qs, counts.kyglz, tag);
    fillTable(connection, u"tdc_flyxgz"_qs, counts.flyxgz, tag);
    fillTable(connection, u"tdc_xmfzr"_qs, counts.xmfzr, tag);
    // Reuses counts.xmfzr so project indexes cover the same range as the tdc_xmfzr rows.
    fillOutputs(connection, counts.xmfzr, counts.ktccPerXmfzr, tag);
    tx.commit();
}

} // namespace synthetic
