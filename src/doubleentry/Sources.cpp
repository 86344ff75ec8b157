/*
 * Reads an exchange workbook or a database file into the same Source of text tables, so that a
 * caller can treat both alike. load chooses the reader by the first bytes of the file;
 * loadWorkbook finds its tables by sheet name, and loadDatabase selects them inside one
 * transaction. Everything is copied into memory, so the file is not needed once a Source is
 * returned.
 */
#include "doubleentry/Sources.h"

#include "XlsReader.h"
#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "db/Transaction.h"

#include <QFile>
#include <QFileInfo>

namespace doubleentry {

namespace {

// The exchange workbook's sheets.
struct SheetOf {
    const char16_t *sheet;
    const char16_t *table;
    // The Table of a Source that this sheet fills, reached as s.*member.
    Table Source::*member;
};
// loadWorkbook requires every sheet listed here. None of them maps to flyxgz, so that table has
// neither columns nor rows after reading a workbook.
const SheetOf kSheets[] = {
    {u"DBGrid1", u"tdc_kyglz", &Source::kyglz},
    {u"DBGrid2", u"tdc_ktcc", &Source::ktcc},
    {u"DBGrid3", u"tdc_xmfzr", &Source::xmfzr},
};

Table fromRowSet(const db::RowSet &rows)
{
    Table t;
    t.columns = rows.columns();
    t.rows.reserve(size_t(rows.rowCount()));
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        t.rows.push_back(rows.row(r));
    return t;
}

} // namespace

int Table::column(QStringView name) const
{
    return int(columns.indexOf(name));
}

// A file that cannot be opened or is shorter than eight bytes gives false, so load passes it on to
// loadDatabase.
bool isWorkbook(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(8) == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
}

Source loadWorkbook(const QString &path)
{
    xls::ReadResult book = xls::readWorkbook(path);
    if (!book.ok)
        throw SourceError(u"无法读取工作簿 %1：%2"_qs.arg(path, book.error));
    Source s;
    s.name = path;
    for (const SheetOf &of : kSheets) {
        const QString name = QString::fromUtf16(of.sheet);
        auto sheet =
            std::find_if(book.sheets.begin(), book.sheets.end(), [&](const xls::Sheet &x) { return x.name == name; });
        if (sheet == book.sheets.end())
            throw SourceError(u"工作簿 %1 中没有工作表 %2"_qs.arg(path, name));
        Table &t = s.*of.member;
        // Header names are trimmed because Table::column matches exactly and would miss a padded
        // name. The cells below are kept as read.
        for (const QString &c : sheet->header)
            t.columns << c.trimmed();
        t.rows.reserve(sheet->rows.size());
        for (QStringList row : sheet->rows)
            t.rows.push_back(std::move(row));
    }
    return s;
}

Source loadDatabase(const QString &path, const QString &key)
{
    // isFile is also false for a directory, which therefore gets the same message.
    if (!QFileInfo(path).isFile())
        throw SourceError(u"文件不存在：%1"_qs.arg(path));
    Source s;
    s.name = path;
    s.database = true;
    try {
        db::Connection connection;
        connection.open(path, key);
        // The read transaction spans all four selects, so the tables belong to one state of the
        // file even if another program writes to it meanwhile.
        db::Transaction snapshot(connection, db::Transaction::Mode::Read);
        s.kyglz = fromRowSet(connection.query(u"select "_qs + db::schema::everyColumn(connection, u"tdc_kyglz")
                                              + u" from tdc_kyglz"_qs + db::schema::inStoredOrder(connection)));
        s.flyxgz = fromRowSet(connection.query(u"select "_qs + db::schema::everyColumn(connection, u"tdc_flyxgz")
                                               + u" from tdc_flyxgz"_qs + db::schema::inStoredOrder(connection)));
        s.xmfzr = fromRowSet(connection.query(u"select "_qs + db::schema::everyColumn(connection, u"tdc_xmfzr")
                                              + u" from tdc_xmfzr"_qs + db::schema::inStoredOrder(connection)));
        s.ktcc = fromRowSet(connection.query(u"select "_qs + db::schema::everyColumn(connection, u"tdc_ktcc")
                                             + u" from tdc_ktcc"_qs + db::schema::inStoredOrder(connection)));
        snapshot.commit();
    } catch (const db::Error &e) {
        // Database errors are rethrown as SourceError, so callers have one type to catch for both
        // kinds of file.
        throw SourceError(u"无法读取数据库文件 %1：%2"_qs.arg(path, e.message()));
    }
    return s;
}

Source load(const QString &path, const QString &key)
{
    // Checked before the signature, since isWorkbook answers false for a missing file just as it
    // does for a database.
    if (!QFileInfo(path).isFile())
        throw SourceError(u"文件不存在：%1"_qs.arg(path));
    return isWorkbook(path) ? loadWorkbook(path) : loadDatabase(path, key);
}

} // namespace doubleentry
