/*
 * Keeps the entries being edited in one working table, where dm names the category and xh the
 * entry's number within it. Entries are addressed by that pair, and numbers arrive as text and go
 * through numberParam() before they are bound. The statements open no transaction here, so a
 * caller that needs several to hold together has to provide one.
 */
#include "stores/OutputWorkingCopy.h"

#include "db/Connection.h"
#include "db/Sql.h"

#include <QVariant>

namespace stores {

namespace {

const QString kTable = QStringLiteral("tdc_ktcc_temp");

// The entry number as typed: bound as a number when it is one, so that it matches the stored integer.
QVariant numberParam(const QString &number)
{
    // "12" is bound as the integer 12; "12a" fails the conversion and is bound as text.
    bool ok = false;
    const qlonglong n = number.toLongLong(&ok);
    return ok ? QVariant(n) : QVariant(number);
}

} // namespace

void OutputWorkingCopy::clear()
{
    m_connection.exec(QStringLiteral(" delete from tdc_ktcc_temp "));
}

bool OutputWorkingCopy::holdsAny(const QString &dm)
{
    return !m_connection.query(u"select xh from tdc_ktcc_temp where dm = $1"_qs, {dm}).isEmpty();
}

std::optional<qlonglong> OutputWorkingCopy::count(const QString &dm)
{
    const db::RowSet r = m_connection.query(u"select count(1) as cnt from tdc_ktcc_temp where dm = $1"_qs, {dm});
    bool ok = false;
    const qlonglong cnt = r.value(0, u"cnt").toLongLong(&ok);
    // No value means that the answer was not a number, which a caller can tell apart from a count
    // of 0.
    if (!ok)
        return std::nullopt;
    return cnt;
}

void OutputWorkingCopy::removeCategory(const QString &dm)
{
    m_connection.exec(u"delete from tdc_ktcc_temp where dm = $1"_qs, {dm});
}

db::RowSet OutputWorkingCopy::list(const QString &dm, const QList<ListColumn> &columns)
{
    QStringList shown;
    // The alias is quoted so that it may hold characters a bare name cannot; column a with alias B
    // gives a as "B".
    for (const auto &[column, alias] : columns)
        shown << column + QStringLiteral(" as \"") + alias + u'"';
    const QString sql = QStringLiteral("select %1 from %2 where dm=$1 order by xh").arg(shown.join(u','), kTable);
    return m_connection.query(sql, {dm});
}

QString OutputWorkingCopy::nextNumber(const QString &dm)
{
    // With entries 1, 2 and 5 this gives 6, so gaps are not filled. For a category without entries
    // max(xh) is NULL, and so is the sum: the query does not supply a first number.
    const db::RowSet r =
        m_connection.query(QStringLiteral("select max(xh)+1 as xh from %1 where dm=$1").arg(kTable), {dm});
    return r.isEmpty() ? QString() : r.value(0, u"xh");
}

bool OutputWorkingCopy::holds(const QString &dm, const QString &number)
{
    const db::RowSet found = m_connection.query(
        QStringLiteral("select count(1) as cnt from %1 where dm=$1 and xh=$2").arg(kTable), {dm, numberParam(number)});
    return found.value(0, u"cnt").toLongLong() != 0;
}

void OutputWorkingCopy::rewrite(const QString &dm, const QString &number, const Fields &fields)
{
    QStringList sets;
    // Placeholders are numbered as they are added, and the keys follow: two fields take $1 and $2,
    // dm takes $3 and xh $4. The values must be bound in that same order.
    for (const QString &column : columnsOf(fields))
        sets << column + u"=$"_qs + QString::number(sets.size() + 1);
    const int dmAt = int(sets.size()) + 1;
    m_connection.exec(QStringLiteral("update %1 set %2 where dm=$%3 and xh=$%4")
                          .arg(kTable, sets.join(u','), QString::number(dmAt), QString::number(dmAt + 1)),
                      valuesOf(fields) << dm << numberParam(number));
}

void OutputWorkingCopy::insert(const QString &dm, const QString &number, const Fields &fields)
{
    // Two more than the fields, for xh and dm, which come first in both the column list and the
    // values: three fields give five placeholders.
    const QString marks = db::sql::parameters(1, int(fields.size()) + 2);
    m_connection.exec(
        QStringLiteral("insert into %1 (xh,dm,%2) values (%3)").arg(kTable, columnsOf(fields).join(u','), marks),
        db::Params{numberParam(number), dm} << valuesOf(fields));
}

void OutputWorkingCopy::remove(const QString &dm, const QString &number)
{
    m_connection.exec(QStringLiteral("delete from %1 where dm=$1 and xh=$2").arg(kTable), {dm, numberParam(number)});
}

} // namespace stores
