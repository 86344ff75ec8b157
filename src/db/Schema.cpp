/*
 * Defines the tables as lists of column names and builds the SQL that creates them from those
 * lists. The stored tables and each connection's temporary working tables come from the same
 * definitions, so their columns cannot drift apart. Other code looks tables up by name here.
 * create() sets up a database file once, while createWorkingTables() serves a single connection; a
 * bulk fill then brackets its inserts with dropWorkingIndexes() and createWorkingIndexes().
 */
#include "db/Schema.h"

#include "db/Connection.h"
#include "db/Sql.h"
#include "db/Transaction.h"

namespace db::schema {

namespace {

// Both ends are included: prefix Q with 1 and 18 gives Q1 to Q18. A range whose end lies below its
// start gives an empty list.
QStringList numbered(const QString &prefix, int from, int to)
{
    QStringList names;
    for (int i = from; i <= to; ++i)
        names << prefix + QString::number(i);
    return names;
}

QStringList kyglzColumns()
{
    return QStringList{u"填写日期"_qs, u"技术职称"_qs, u"是否科研部门负责人"_qs, u"科研工作年限"_qs, u"单位名称"_qs,
                       u"单位性质"_qs, u"单位级别"_qs}
           + numbered(u"Q"_qs, 1, 18);
}

QStringList flyxgzColumns()
{
    return QStringList{u"填写日期"_qs, u"技术职称"_qs, u"工作年限"_qs, u"单位名称"_qs, u"单位性质"_qs, u"单位级别"_qs}
           + numbered(u"Q"_qs, 1, 25);
}

// The order in which the performance questionnaire writes its row.
QStringList xmfzrColumns()
{
    QStringList c{u"填写日期"_qs,   u"单位名称1"_qs,  u"单位性质1"_qs,  u"单位性质其他1"_qs,
                  u"单位级别1"_qs,  u"立项时间"_qs,   u"职业性质"_qs,   u"项目名称"_qs,
                  u"项目编号"_qs,   u"项目类别"_qs,   u"项目分类"_qs,   u"项目分类其他"_qs,
                  u"姓名"_qs,       u"性别"_qs,       u"出生日期"_qs,   u"学位"_qs,
                  u"研究生导师"_qs, u"技术职称"_qs,   u"业务职务"_qs,   u"行政职务"_qs,
                  u"工作年限"_qs,   u"单位名称"_qs,   u"单位性质"_qs,   u"单位性质其他"_qs,
                  u"单位级别"_qs,   u"现技术职称"_qs, u"现学位"_qs,     u"现研究生导师"_qs,
                  u"现业务职务"_qs, u"现行政职务"_qs, u"现工作年限"_qs, u"q1"_qs,
                  u"q2a"_qs,        u"q2b"_qs,        u"q2c"_qs,        u"q2d"_qs,
                  u"q3a"_qs,        u"q3b"_qs,        u"q3c"_qs,        u"q3d"_qs,
                  u"q3e"_qs,        u"q41a"_qs,       u"q41b"_qs,       u"q41c"_qs,
                  u"q41d"_qs,       u"q42a"_qs,       u"q42b"_qs,       u"q43a"_qs,
                  u"q43b"_qs,       u"q44a"_qs,       u"q44b"_qs,       u"q44c"_qs,
                  u"q44d"_qs,       u"q45a"_qs,       u"q45b"_qs,       u"q45c"_qs,
                  u"q45d"_qs,       u"q46a"_qs,       u"q46b"_qs,       u"q46c"_qs,
                  u"q46d"_qs,       u"q47a"_qs,       u"q47b"_qs,       u"q48"_qs};
    c += numbered(u"qq"_qs, 1, 15);
    // These two stand at the very end, not beside q42b. The list is also the column order of the
    // created table, so moving them would change the layout that position-based inserts rely on.
    c << u"q42c"_qs << u"q42d"_qs;
    return c;
}

QStringList ktccColumns()
{
    return {u"xmmc"_qs,  u"txsj"_qs,   u"name"_qs,   u"name1"_qs,  u"xh"_qs, u"l_date"_qs,
            u"l_num"_qs, u"l_num1"_qs, u"l_num2"_qs, u"l_sfzr"_qs, u"dm"_qs};
}

// The last member of each entry says whether GUID leads the column list. The two must agree,
// because columns() drops the first name on the strength of that flag alone. The staging tables
// reuse the survey lists without the key.
std::vector<Table> makeTables()
{
    const QString key = u"GUID"_qs;
    std::vector<Table> t;
    t.push_back({u"tdc_user"_qs,
                 {u"user_id"_qs, u"user_pwd"_qs, u"priv_1"_qs, u"priv_2"_qs, u"priv_3"_qs, u"priv_4"_qs, u"priv_5"_qs},
                 false});
    t.push_back({u"tdc_kyglz"_qs, QStringList{key} + kyglzColumns(), true});
    t.push_back({u"tdc_flyxgz"_qs, QStringList{key} + flyxgzColumns(), true});
    t.push_back({u"tdc_xmfzr"_qs, QStringList{key} + xmfzrColumns(), true});
    t.push_back({u"tdc_ktcc"_qs, ktccColumns(), false});
    t.push_back({u"tdc_ktcc_temp"_qs, ktccColumns(), false});
    t.push_back({u"tdc_kyglz_temp"_qs, kyglzColumns(), false});
    t.push_back({u"tdc_xmfzr_temp"_qs, xmfzrColumns(), false});
    return t;
}

// A random GUID in the braced form {XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}, made by the engine itself.
const char *const kGuidDefault =
    "('{' || hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2)"
    " || '-' || substr('89AB', 1 + (abs(random()) % 4), 1) || substr(hex(randomblob(2)), 2)"
    " || '-' || hex(randomblob(6)) || '}')";

QString columnDefinitions(const Table &t)
{
    QStringList defs;
    for (const QString &c : t.columns) {
        // GUID fills itself in when an insert leaves it out. xh is an INTEGER so that it sorts by
        // value, 9 before 10, where text would put 10 first; having no default, it is null when
        // left out. The remaining columns default to empty text instead of null.
        if (c == u"GUID")
            defs << sql::quoted(c) + u" TEXT NOT NULL UNIQUE DEFAULT "_qs + QString::fromLatin1(kGuidDefault);
        else if (c == u"xh")
            defs << sql::quoted(c) + u" INTEGER"_qs;
        else
            defs << sql::quoted(c) + u" TEXT DEFAULT ''"_qs;
    }
    return defs.join(u", "_qs);
}

} // namespace

const std::vector<Table> &tables()
{
    // Built on the first call and kept until the program ends, so references handed out by
    // tables() and table() stay valid.
    static const std::vector<Table> t = makeTables();
    return t;
}

const Table &table(QStringView name)
{
    for (const Table &t : tables())
        if (name.compare(t.name, Qt::CaseInsensitive) == 0)
            return t;
    // Reached only when no name matches, ignoring case; callers never receive a placeholder table.
    throw Error(QStringLiteral("no such table: %1").arg(name));
}

QStringList columns(QStringView name, bool withKey)
{
    const Table &t = table(name);
    if (withKey || !t.hasKey)
        return t.columns;
    // Skips the leading GUID, which suits inserts that leave the key to its default.
    return t.columns.mid(1);
}

void create(Connection &connection)
{
    // Has to come before the transaction opens, because SQLite cannot switch to WAL mode inside
    // one.
    connection.execScript(QStringLiteral("PRAGMA journal_mode=WAL"));
    Transaction tx(connection);
    // The main. prefix puts the table in the database file even if the connection already has a
    // temporary table of that name. There is no IF NOT EXISTS, so a table that is already there
    // makes the statement fail.
    for (const Table &t : tables())
        connection.execScript(u"CREATE TABLE main."_qs + t.name + u" ("_qs + columnDefinitions(t) + u")"_qs);
    // Lookups the windows and the import make by unit, project and category.
    connection.execScript(
        QStringLiteral("CREATE INDEX ix_user_id ON tdc_user(user_id);"
                       "CREATE INDEX ix_kyglz_unit ON tdc_kyglz(\"单位名称\", \"填写日期\");"
                       "CREATE INDEX ix_flyxgz_unit ON tdc_flyxgz(\"单位名称\", \"填写日期\");"
                       "CREATE INDEX ix_xmfzr_tree ON tdc_xmfzr(\"单位名称\", \"姓名\", \"填写日期\");"
                       "CREATE INDEX ix_xmfzr_name ON tdc_xmfzr(\"项目名称\");"
                       "CREATE INDEX ix_xmfzr_number ON tdc_xmfzr(\"项目编号\");"
                       "CREATE INDEX ix_ktcc_project ON tdc_ktcc(xmmc);"
                       "CREATE INDEX main.ix_ktcc_temp_item ON tdc_ktcc_temp(dm, xh);"));
    tx.commit();
}

void createWorkingTables(Connection &connection)
{
    QString script;
    // Unlike the index statements, these carry no IF NOT EXISTS: a second call on a connection
    // that still has its working tables fails.
    for (const QString &name : {u"tdc_ktcc_temp"_qs, u"tdc_kyglz_temp"_qs, u"tdc_xmfzr_temp"_qs})
        script += u"CREATE TEMP TABLE "_qs + name + u" ("_qs + columnDefinitions(table(name)) + u");"_qs;
    connection.execScript(script);
    createWorkingIndexes(connection);
}

void dropWorkingIndexes(Connection &connection)
{
    // The stored tdc_ktcc_temp has an index of the same name. Without the temp. prefix, a call
    // made when the temporary index is already gone would find and drop the stored one.
    connection.execScript(u"DROP INDEX IF EXISTS temp.ix_ktcc_temp_item"_qs);
}

// Serves both the first set-up and the end of a bulk fill; IF NOT EXISTS makes a repeated call
// harmless. With dm first and xh second, the rows of one dm value can be read in xh order without
// a sort.
void createWorkingIndexes(Connection &connection)
{
    // The output lists find their rows by category and number.
    connection.execScript(u"CREATE INDEX IF NOT EXISTS temp.ix_ktcc_temp_item ON tdc_ktcc_temp(dm, xh)"_qs);
}

} // namespace db::schema
