// The database's version: today's files open and are numbered, steps run after a backup and each is
// all or nothing, a newer database is refused by the program and the admin tool, on both engines.
#include "DataModule.h"
#include "LayoutFixture.h"
#include "TempDatabase.h"
#include "TestServer.h"
#include "db/Connection.h"
#include "db/Migrations.h"
#include "db/Schema.h"
#include "db/Settings.h"
#include "db/Sql.h"
#include "db/Users.h"
#include "maintenance/DatabaseCopy.h"
#include "maintenance/Upgrade.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using testsupport::TempDatabase;
namespace migrations = db::migrations;

// Every row of the dump `expected` has the same values in `actual`; else the first that differ.
#define VERIFY_SAME_ROWS(expected, actual)                                                                             \
    do {                                                                                                               \
        const QStringList differing = layoutfixture::differences(expected, actual);                                    \
        QVERIFY2(differing.isEmpty(), qPrintable(differing.join(u'\n')));                                              \
    } while (false)

namespace {

const QString kKey = u"test-key"_qs;
const QStringList kSurveyTables{u"tdc_user"_qs, u"tdc_kyglz"_qs,      u"tdc_flyxgz"_qs,    u"tdc_xmfzr"_qs,
                                u"tdc_ktcc"_qs, u"tdc_kyglz_temp"_qs, u"tdc_ktcc_temp"_qs, u"tdc_xmfzr_temp"_qs};

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run admin(const QStringList &arguments, const QString &workingDirectory = {}, const QString &key = kKey)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QSD_DB_PASSWORD"_qs, key);
    p.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        p.setWorkingDirectory(workingDirectory);
    p.start(QStringLiteral(QSD_ADMIN), arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// A copy of the file today's `qsd-admin init` made, with an account and a few rows of each kind.
struct TodaysFile {
    TodaysFile()
    {
        path = dir.filePath(u"QSD.db"_qs);
        QVERIFY(testsupport::copyDatabaseFile(QStringLiteral(QSD_TODAYS_FILE), path));
    }
    db::Settings settings() const { return {path, kKey}; }
    QString digest()
    {
        db::Connection c;
        c.open(path, kKey);
        return testsupport::surveyDigest(c, kSurveyTables, true);
    }
    QStringList backups() const { return QDir(dir.filePath(u"backups"_qs)).entryList(QDir::Files); }
    QTemporaryDir dir;
    QString path;
};

int userVersion(db::Connection &c)
{
    return c.query(u"PRAGMA user_version"_qs).value(0, 0).toInt();
}

// The versions of the steps only this test knows, after the program's own.
constexpr int kNext = migrations::kCurrentVersion + 1;
constexpr int kLater = migrations::kCurrentVersion + 2;

// The program's steps, then two only this test knows: a new column with a value, then a new table.
std::vector<migrations::Step> testSteps(bool laterFails = false)
{
    std::vector<migrations::Step> steps = migrations::steps();
    steps.push_back({kNext, u"科研管理者表加一列"_qs, [](db::Connection &c) {
                         c.execScript(u"ALTER TABLE tdc_kyglz ADD COLUMN extra text DEFAULT ''"_qs);
                         c.exec(u"update tdc_kyglz set extra = $1"_qs, {u"新列"_qs});
                     }});
    steps.push_back({kLater, u"加一个表"_qs, [laterFails](db::Connection &c) {
                         c.execScript(u"CREATE TABLE tdc_extra (x text)"_qs);
                         c.exec(u"insert into tdc_extra values ('a')"_qs);
                         if (laterFails)
                             c.execScript(u"insert into no_such_table values (1)"_qs);
                     }});
    return steps;
}

QStringList numbered(const QString &prefix, int from, int to)
{
    QStringList names;
    for (int i = from; i <= to; ++i)
        names << prefix + QString::number(i);
    return names;
}

// The columns of version 1, frozen as they were before the tables were made from the questionnaires'
// model: a new database of version 1 must have exactly these, whatever the model says later.
QStringList version1Columns(const QString &table)
{
    const QStringList kyglz =
        QStringList{u"填写日期"_qs, u"技术职称"_qs, u"是否科研部门负责人"_qs, u"科研工作年限"_qs, u"单位名称"_qs,
                    u"单位性质"_qs, u"单位级别"_qs}
        + numbered(u"Q"_qs, 1, 18);
    const QStringList flyxgz =
        QStringList{u"填写日期"_qs, u"技术职称"_qs, u"工作年限"_qs, u"单位名称"_qs, u"单位性质"_qs, u"单位级别"_qs}
        + numbered(u"Q"_qs, 1, 25);
    QStringList xmfzr{u"填写日期"_qs,   u"单位名称1"_qs,  u"单位性质1"_qs,  u"单位性质其他1"_qs,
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
    xmfzr += numbered(u"qq"_qs, 1, 15);
    xmfzr << u"q42c"_qs << u"q42d"_qs;
    const QStringList ktcc{u"xmmc"_qs,  u"txsj"_qs,   u"name"_qs,   u"name1"_qs,  u"xh"_qs, u"l_date"_qs,
                           u"l_num"_qs, u"l_num1"_qs, u"l_num2"_qs, u"l_sfzr"_qs, u"dm"_qs};
    const QString key = u"GUID"_qs;
    if (table == u"tdc_user")
        return {u"user_id"_qs, u"user_pwd"_qs, u"priv_1"_qs, u"priv_2"_qs, u"priv_3"_qs, u"priv_4"_qs, u"priv_5"_qs};
    if (table == u"tdc_kyglz")
        return QStringList{key} + kyglz;
    if (table == u"tdc_flyxgz")
        return QStringList{key} + flyxgz;
    if (table == u"tdc_xmfzr")
        return QStringList{key} + xmfzr;
    if (table == u"tdc_kyglz_temp")
        return kyglz;
    if (table == u"tdc_xmfzr_temp")
        return xmfzr;
    return ktcc; // tdc_ktcc and its staging table
}

// The statements that made the survey tables and their indexes, as the engine keeps them.
QStringList definitions(db::Connection &c)
{
    const db::RowSet rows = c.query(u"select type, name, sql from sqlite_master where tbl_name in ("_qs
                                        + db::sql::parameters(1, int(kSurveyTables.size()))
                                        + u") and sql is not null order by type, name"_qs,
                                    QVariantList(kSurveyTables.begin(), kSurveyTables.end()));
    QStringList d;
    for (qsizetype i = 0; i < rows.rowCount(); ++i)
        d << rows.row(i).join(u'\t');
    return d;
}

QString newerMessage(const QString &where, int stored, int program = migrations::kCurrentVersion)
{
    return u"%1 是第 %2 版的数据库，本程序只认识第 %3 版及以前的数据库，不能使用它：请换用新版的程序。"_qs.arg(where)
        .arg(stored)
        .arg(program);
}

// A copy of the fixture of a layout, made by make_layout_fixture with the program of that version, and
// the dump of its rows kept beside it.
struct LayoutFile {
    explicit LayoutFile(int version)
    {
        const QString name = QStringLiteral(QSD_LAYOUT_FIXTURES) + u"/layout%1"_qs.arg(version);
        path = dir.filePath(u"QSD.db"_qs);
        QVERIFY(testsupport::copyDatabaseFile(name + u".db"_qs, path));
        QFile file(name + u".json"_qs);
        QVERIFY(file.open(QIODevice::ReadOnly));
        expected = QJsonDocument::fromJson(file.readAll()).object();
        QVERIFY(!expected.isEmpty());
    }
    db::Settings settings() const { return {path, layoutfixture::key()}; }
    QJsonObject dump(const QString &file = {}) const
    {
        db::Connection c;
        c.setOpenCheck([](db::Connection &) {}); // whatever its version
        c.open(file.isEmpty() ? path : file, layoutfixture::key());
        return layoutfixture::dump(c, expected);
    }
    QStringList backups() const { return QDir(dir.filePath(u"backups"_qs)).entryList(QDir::Files); }
    QTemporaryDir dir;
    QString path;
    QJsonObject expected;
};

// Both accounts of the fixture log in with their passwords, with their rights.
void accountsLogIn(db::Connection &c)
{
    const std::optional<db::StoredAccount> admin = db::users::find(c, u"admin"_qs);
    const std::optional<db::StoredAccount> clerk = db::users::find(c, u"录入员"_qs);
    QVERIFY(admin && clerk);
    QVERIFY(db::users::verifyPassword(admin->password, u"管理 口令'1"_qs));
    QVERIFY(db::users::verifyPassword(clerk->password, u"录入\"口令2"_qs));
    QVERIFY(!db::users::verifyPassword(clerk->password, u"管理 口令'1"_qs));
    QCOMPARE(clerk->rights, (QStringList{u"1"_qs, u"0"_qs, u"1"_qs, u"0"_qs, u"0"_qs}));
}

} // namespace

class TestMigrations : public QObject {
    Q_OBJECT
private slots:
    void programVersionIsTheLastStep();
    void newFilesCarryTheVersion();
    void newDatabaseHasTheFirstVersionsLayout();
    void todaysFileOpensNumberedWithNothingChanged();
    void layoutFixtureOpensAndUpgradesWithNothingLost();
    void layoutFixtureOnTheServerKeepsEveryRow();
    void unnumberedFileOpensWhileAnotherCopyWrites();
    void stepsRunAfterABackupWithEveryRowKept();
    void failingStepLeavesTheFileAsItWas();
    void newerFileIsRefusedByProgramAndAdmin();
    void serverIsNumberedUpgradedAndChecked();
};

void TestMigrations::programVersionIsTheLastStep()
{
    QCOMPARE(migrations::versionAfter(migrations::steps()), migrations::kCurrentVersion);
    int previous = 1;
    for (const migrations::Step &s : migrations::steps()) {
        QVERIFY(s.version > previous);
        previous = s.version;
    }
}

void TestMigrations::newFilesCarryTheVersion()
{
    TempDatabase d;
    QCOMPARE(migrations::storedVersion(d.connection()), migrations::kCurrentVersion);
    if (!d.connection().isServer())
        QCOMPARE(userVersion(d.connection()), migrations::kCurrentVersion);
    if (testsupport::onServer())
        return;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"QSD.db"_qs);
    QCOMPARE(admin({u"--database"_qs, file, u"init"_qs}).exitCode, 0);
    db::Connection c;
    c.open(file, kKey);
    QCOMPARE(userVersion(c), migrations::kCurrentVersion);
}

void TestMigrations::newDatabaseHasTheFirstVersionsLayout()
{
    TempDatabase d;
    db::Connection &c = d.connection();
    for (const QString &table : kSurveyTables) {
        if (c.isServer() && table == u"tdc_user")
            continue; // the accounts are read by their own functions only
        QStringList columns = c.query(u"select * from "_qs + table + u" limit 0"_qs).columns();
        if (c.isServer())
            QCOMPARE(columns.takeFirst(), u"rowid"_qs); // the server's stored order
        QCOMPARE(columns, version1Columns(table));
    }
    if (c.isServer())
        return;
    // Statement for statement what the file of today's layout was made with: types, defaults, indexes.
    db::Connection todays;
    TodaysFile f;
    todays.open(f.path, kKey);
    const QStringList expected = definitions(todays);
    QCOMPARE(expected.size(), 8 + 8); // the tables and their indexes
    QCOMPARE(definitions(c), expected);
}

void TestMigrations::todaysFileOpensNumberedWithNothingChanged()
{
    if (testsupport::onServer())
        QSKIP("a file of today's layout");
    TodaysFile f;
    const QString before = f.digest();
    {
        db::Connection raw;
        raw.open(f.path, kKey);
        QCOMPARE(raw.query(u"select \"单位性质\" from tdc_kyglz"_qs).value(0, 0), u"其它(民营)"_qs);
        QCOMPARE(raw.query(u"select count(*) from tdc_ktcc"_qs).value(0, 0), u"1"_qs);
        QCOMPARE(userVersion(raw), 0);
        QCOMPARE(migrations::storedVersion(raw), 1);
    }
    // As the program opens it at start.
    {
        DataModule module(f.settings());
        QCOMPARE(module.openError(), QString());
        QCOMPARE(userVersion(module.connection()), migrations::kCurrentVersion);
    }
    QCOMPARE(f.digest(), before);
    // Only a step that changes the layout is worth a backup, not the number.
    QCOMPARE(f.backups().size(), migrations::steps().empty() ? 0 : 1);

    // The admin tool reads it as it is.
    TodaysFile g;
    const Run listed = admin({u"--database"_qs, g.path, u"user"_qs, u"list"_qs});
    QCOMPARE(listed.exitCode, 0);
    QCOMPARE(listed.out, u"clerk\t11111\n"_qs);
    QCOMPARE(g.digest(), before);
    // Its upgrade says what it did (a file the listing above opened is upgraded already).
    TodaysFile h;
    const Run upgraded = admin({u"--database"_qs, h.path, u"upgrade"_qs});
    QCOMPARE(upgraded.exitCode, 0);
    if (migrations::steps().empty())
        QCOMPARE(upgraded.out, u"数据库 %1 已是第 1 版，无需升级\n"_qs.arg(h.path));
    else
        QVERIFY2(upgraded.out.startsWith(u"已把数据库 %1 从第 1 版升级到第 %2 版；升级前已备份到 "_qs.arg(h.path).arg(
                     migrations::kCurrentVersion)),
                 qPrintable(upgraded.out));
    QCOMPARE(h.digest(), before);
}

void TestMigrations::layoutFixtureOpensAndUpgradesWithNothingLost()
{
    if (testsupport::onServer())
        QSKIP("the file of a layout");
    // The fixture as its program left it: the file and its dump belong together.
    {
        LayoutFile f(1);
        QCOMPARE(f.expected[u"user_version"].toInt(), 1);
        VERIFY_SAME_ROWS(f.expected, f.dump());
        const QJsonObject kyglz = f.expected[u"tables"][u"tdc_kyglz"].toObject();
        QCOMPARE(kyglz[u"rows"].toArray().size(), 2);
        QCOMPARE(f.expected[u"tables"][u"tdc_log"][u"rows"].toArray().size(), 13);
    }
    // This program opens it as it is, every account still logging in.
    {
        LayoutFile f(1);
        DataModule module(f.settings());
        QCOMPARE(module.openError(), QString());
        accountsLogIn(module.connection());
        QCOMPARE(userVersion(module.connection()), migrations::kCurrentVersion);
        // Every row kept; the trail goes on with the backup before the steps.
        const QStringList differing = layoutfixture::differences(f.expected, f.dump(), {u"tdc_log"_qs});
        QVERIFY2(differing.isEmpty(), qPrintable(differing.join(u'\n')));
        QCOMPARE(f.backups().size(), migrations::steps().empty() ? 0 : 1);
        // Version 2's tables of the queries on answers, empty.
        for (const QString &t : {u"tdc_query"_qs, u"tdc_query_event"_qs})
            QCOMPARE(module.connection().query(u"select count(*) from "_qs + t).value(0, 0), u"0"_qs);
        const Run listed = admin({u"--database"_qs, f.path, u"user"_qs, u"list"_qs}, {}, layoutfixture::key());
        QCOMPARE(listed.exitCode, 0);
        QCOMPARE(listed.out, u"admin\t11111\n录入员\t10100\n"_qs);
    }
    // A program of a later layout upgrades it on opening, after a backup of it as it was.
    LayoutFile f(1);
    const std::vector<migrations::Step> steps = testSteps();
    db::Connection c;
    c.setOpenCheck([&](db::Connection &opened) { maintenance::upgradeOnOpen(opened, f.settings(), steps); });
    c.open(f.path, layoutfixture::key());
    QCOMPARE(userVersion(c), kLater);
    accountsLogIn(c);
    const db::RowSet added = c.query(u"select distinct extra from tdc_kyglz"_qs);
    QCOMPARE(added.rowCount(), 1);
    QCOMPARE(added.value(0, 0), u"新列"_qs);
    c.close();
    // The trail goes on with the backup.
    const QJsonObject upgraded = f.dump();
    const QStringList differing = layoutfixture::differences(f.expected, upgraded, {u"tdc_log"_qs});
    QVERIFY2(differing.isEmpty(), qPrintable(differing.join(u'\n')));
    const QJsonArray trail = upgraded[u"tables"][u"tdc_log"][u"rows"].toArray();
    QCOMPARE(trail.size(), 14);
    QCOMPARE(trail.last()[4].toString(), u"备份"_qs);
    const QStringList backups = f.backups();
    QCOMPARE(backups.size(), 1);
    VERIFY_SAME_ROWS(f.expected, f.dump(f.dir.filePath(u"backups/"_qs + backups[0])));

    // A copy of a newer layout is refused, by the program and the admin tool, and left as it is.
    LayoutFile newer(1);
    {
        db::Connection raw;
        raw.open(newer.path, layoutfixture::key());
        raw.execScript(u"PRAGMA user_version = "_qs + QString::number(kNext));
    }
    const QString expected = newerMessage(u"数据库文件 "_qs + newer.path, kNext);
    {
        DataModule module(newer.settings());
        QCOMPARE(module.openError(), expected);
    }
    const Run refused = admin({u"--database"_qs, newer.path, u"check"_qs}, {}, layoutfixture::key());
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(refused.err, u"qsd-admin: "_qs + expected + u'\n');
    QVERIFY(newer.backups().isEmpty());
    VERIFY_SAME_ROWS(newer.expected, newer.dump());
}

void TestMigrations::layoutFixtureOnTheServerKeepsEveryRow()
{
    if (!testsupport::onServer())
        QSKIP("the server engine");
    LayoutFile f(1);
    testsupport::TestServer &server = testsupport::TestServer::instance();
    const QString ownerString = server.connectionString(server.createDatabase());
    db::Connection owner;
    owner.openServer(ownerString, {});
    db::schema::create(owner);
    {
        db::Connection file;
        file.open(f.path, layoutfixture::key());
        maintenance::copyDatabase(file, owner, false);
    }
    // What the server holds of the fixture: the survey tables and the accounts (the trail there is the
    // server's own).
    QJsonObject expected = f.expected;
    QJsonObject tables;
    for (const QString &t : db::schema::storedTables())
        if (t.startsWith(u"tdc_") && !t.endsWith(u"_temp") && t != u"tdc_log" && !t.startsWith(u"tdc_verification"))
            tables.insert(t, expected[u"tables"][t]);
    expected[u"tables"] = tables;
    QCOMPARE(tables.size(), 5);
    const auto dump = [&] { return layoutfixture::dump(owner, expected); };
    VERIFY_SAME_ROWS(expected, dump());

    // Set up before versions: the admin's upgrade numbers it (with the server's rules applied again),
    // every row kept and every account a login role.
    owner.execScript(u"DROP TABLE tdc_schema_version"_qs);
    const Run numbered = admin({u"--server"_qs, ownerString, u"upgrade"_qs});
    QCOMPARE(numbered.exitCode, 0);
    QCOMPARE(migrations::storedVersion(owner), migrations::kCurrentVersion);
    QCOMPARE(owner.query(u"select count(*) from pg_roles where rolname in ('admin', '录入员')"_qs).value(0, 0),
             u"2"_qs);
    VERIFY_SAME_ROWS(expected, dump());

    // A later program: stations refuse the server until the admin's upgrade has run its steps.
    const db::Settings settings{{}, {}, u"backups"_qs, 10, ownerString};
    const std::vector<migrations::Step> steps = testSteps();
    QVERIFY_THROWS_EXCEPTION(migrations::VersionError, maintenance::upgradeOnOpen(owner, settings, steps));
    const maintenance::UpgradeResult done = maintenance::upgradeDatabase(owner, settings, steps);
    QCOMPARE(done.from, migrations::kCurrentVersion);
    QCOMPARE(done.to, kLater);
    maintenance::upgradeOnOpen(owner, settings, steps);
    VERIFY_SAME_ROWS(expected, dump());
    QCOMPARE(owner.query(u"select count(*) from tdc_kyglz where extra = $1"_qs, {u"新列"_qs}).value(0, 0), u"2"_qs);
}

void TestMigrations::unnumberedFileOpensWhileAnotherCopyWrites()
{
    if (testsupport::onServer())
        QSKIP("a file's number");
    TodaysFile f;
    db::Connection writer;
    writer.open(f.path, kKey);
    writer.execScript(u"BEGIN IMMEDIATE"_qs);
    if (migrations::steps().empty()) {
        // The number is only a number: the program neither waits for the other copy nor fails.
        DataModule module(f.settings());
        QCOMPARE(module.openError(), QString());
        QCOMPARE(module.connection().lockWaitsStarted(), 0);
        QCOMPARE(userVersion(module.connection()), 0);
        QCOMPARE(migrations::storedVersion(module.connection()), 1);
    } else {
        // A step changes the layout, which waits for the other copy's write: it still writes, so the
        // opening says so and leaves the file as it was, to be upgraded at the next.
        DataModule module(f.settings());
        QVERIFY2(module.openError().startsWith(u"另一个程序正在写入数据库文件，请稍后再试。"_qs),
                 qPrintable(module.openError()));
        db::Connection raw;
        raw.setOpenCheck([](db::Connection &) {});
        raw.open(f.path, kKey);
        QCOMPARE(userVersion(raw), 0);
        QVERIFY(!raw.hasTable(u"tdc_query"_qs));
    }
    writer.execScript(u"COMMIT"_qs);
    DataModule later(f.settings());
    QCOMPARE(userVersion(later.connection()), migrations::kCurrentVersion);
}

void TestMigrations::stepsRunAfterABackupWithEveryRowKept()
{
    if (testsupport::onServer())
        QSKIP("the file's backup");
    TodaysFile f;
    const QString before = f.digest();
    db::Connection c;
    const std::vector<migrations::Step> steps = testSteps();
    c.setOpenCheck([&](db::Connection &opened) { maintenance::upgradeOnOpen(opened, f.settings(), steps); });
    c.open(f.path, kKey);
    QCOMPARE(userVersion(c), kLater);
    QCOMPARE(c.query(u"select extra from tdc_kyglz"_qs).value(0, 0), u"新列"_qs);
    QCOMPARE(c.query(u"select x from tdc_extra"_qs).value(0, 0), u"a"_qs);
    // One backup, of the file as it was.
    const QStringList backups = f.backups();
    QCOMPARE(backups.size(), 1);
    {
        db::Connection b;
        b.open(f.dir.filePath(u"backups/"_qs + backups[0]), kKey);
        QCOMPARE(userVersion(b), 1);
        QVERIFY(!b.hasTable(u"tdc_extra"_qs));
        QCOMPARE(testsupport::surveyDigest(b, kSurveyTables, true), before);
    }
    // The rows themselves are all there.
    c.close();
    db::Connection check;
    check.setOpenCheck([&](db::Connection &opened) { maintenance::upgradeOnOpen(opened, f.settings(), steps); });
    check.open(f.path, kKey);
    QCOMPARE(testsupport::surveyDigest(check, kSurveyTables, true), before);
    QCOMPARE(f.backups().size(), 1); // nothing to do the second time, so no backup either
}

void TestMigrations::failingStepLeavesTheFileAsItWas()
{
    if (testsupport::onServer())
        QSKIP("the file's steps");
    TodaysFile f;
    const QString before = f.digest();
    db::Connection c;
    c.open(f.path, kKey);
    try {
        maintenance::upgradeDatabase(c, f.settings(), testSteps(true));
        QFAIL("the failing step went through");
    } catch (const db::Error &e) {
        QVERIFY2(e.message().startsWith(
                     u"数据库文件 %1 从第 %2 版升级到第 %3 版（加一个表）失败，数据库仍是第 %2 版："_qs.arg(f.path)
                         .arg(kNext)
                         .arg(kLater)),
                 qPrintable(e.message()));
        QVERIFY2(e.message().contains(u"no_such_table"_qs), qPrintable(e.message()));
    }
    // The step before stays done; nothing of the failing one is left.
    QCOMPARE(userVersion(c), kNext);
    QVERIFY(!c.hasTable(u"tdc_extra"_qs));
    QCOMPARE(testsupport::surveyDigest(c, kSurveyTables, true), before);
    QCOMPARE(f.backups().size(), 1);

    // A step that fails after the program's own: the file stays at the program's version, its new column
    // gone.
    TodaysFile g;
    std::vector<migrations::Step> failing = migrations::steps();
    failing.push_back({kNext, u"失败的一步"_qs, [](db::Connection &x) {
                           x.execScript(u"ALTER TABLE tdc_kyglz ADD COLUMN extra text"_qs);
                           throw db::Error(u"故意失败"_qs);
                       }});
    db::Connection d;
    d.setOpenCheck([&](db::Connection &opened) { maintenance::upgradeOnOpen(opened, g.settings(), failing); });
    QVERIFY_THROWS_EXCEPTION(db::Error, d.open(g.path, kKey));
    QVERIFY(!d.isOpen());
    db::Connection raw;
    raw.open(g.path, kKey);
    QCOMPARE(userVersion(raw), migrations::kCurrentVersion);
    QCOMPARE(raw.query(u"select * from tdc_kyglz"_qs).columns(), db::schema::columns(u"tdc_kyglz"_qs, true));
    QCOMPARE(testsupport::surveyDigest(raw, kSurveyTables, true), before);
}

void TestMigrations::newerFileIsRefusedByProgramAndAdmin()
{
    if (testsupport::onServer())
        QSKIP("a file's number");
    TodaysFile f;
    {
        db::Connection c;
        c.open(f.path, kKey);
        c.execScript(u"PRAGMA user_version = 7"_qs);
    }
    const QString expected = newerMessage(u"数据库文件 "_qs + f.path, 7);
    db::Connection c;
    try {
        c.open(f.path, kKey);
        QFAIL("a newer file opened");
    } catch (const migrations::VersionError &e) {
        QCOMPARE(e.message(), expected);
        QCOMPARE(e.stored(), 7);
        QCOMPARE(e.program(), migrations::kCurrentVersion);
    }
    QVERIFY(!c.isOpen());
    // Every later use tries again and is refused again.
    QVERIFY_THROWS_EXCEPTION(migrations::VersionError, c.query(u"select 1"_qs));

    // The program at start.
    {
        DataModule module(f.settings());
        QCOMPARE(module.openError(), expected);
        QVERIFY(!module.connection().isOpen());
    }
    // The admin tool, whatever the command.
    for (const QStringList &command : {QStringList{u"user"_qs, u"list"_qs}, QStringList{u"upgrade"_qs}}) {
        const Run r = admin(QStringList{u"--database"_qs, f.path} + command);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, u"qsd-admin: "_qs + expected + u'\n');
    }
    QVERIFY(f.backups().isEmpty());
}

void TestMigrations::serverIsNumberedUpgradedAndChecked()
{
    if (!testsupport::onServer())
        QSKIP("the server engine");
    testsupport::TestServer &server = testsupport::TestServer::instance();
    const QString name = server.createDatabase();
    const QString ownerString = server.connectionString(name);
    db::Connection owner;
    owner.openServer(ownerString, {});
    db::schema::create(owner);
    const QString current = QString::number(migrations::kCurrentVersion);
    QCOMPARE(owner.query(u"select version from tdc_schema_version"_qs).value(0, 0), current);
    owner.exec(u"insert into tdc_kyglz (\"单位名称\", \"Q1\") values ('第一医院', '其它(义诊)')"_qs);

    // A server set up before versions is version 1, and the admin's upgrade numbers it and runs the
    // steps since (over the tables a set-up of today made already: nothing changes).
    owner.execScript(u"DROP TABLE tdc_schema_version"_qs);
    QCOMPARE(migrations::storedVersion(owner), 1);
    const Run numbered = admin({u"--server"_qs, ownerString, u"upgrade"_qs});
    QCOMPARE(numbered.exitCode, 0);
    QVERIFY2(numbered.out.contains(migrations::steps().empty() ? u"已是第 1 版，无需升级"_qs
                                                               : u"从第 1 版升级到第 %1 版"_qs.arg(current)),
             qPrintable(numbered.out));
    QCOMPARE(owner.query(u"select version from tdc_schema_version"_qs).value(0, 0), current);

    // A program of a later version refuses the older server until it is upgraded.
    const db::Settings settings{{}, {}, u"backups"_qs, 10, ownerString};
    const std::vector<migrations::Step> steps = testSteps();
    try {
        maintenance::upgradeOnOpen(owner, settings, steps);
        QFAIL("an older server was used");
    } catch (const migrations::VersionError &e) {
        QCOMPARE(
            e.message(),
            u"数据库服务器上的数据库 %1 是第 %2 版的数据库，本程序需要第 %3 版：请数据库管理员先运行 qsd-admin upgrade。"_qs
                .arg(owner.describe())
                .arg(migrations::kCurrentVersion)
                .arg(kLater));
    }
    // A failing step leaves the server at the step before it.
    QVERIFY_THROWS_EXCEPTION(db::Error, maintenance::upgradeDatabase(owner, settings, testSteps(true)));
    QCOMPARE(migrations::storedVersion(owner), kNext);
    QVERIFY(!owner.hasTable(u"tdc_extra"_qs));
    const maintenance::UpgradeResult done = maintenance::upgradeDatabase(owner, settings, steps);
    QCOMPARE(done.from, kNext);
    QCOMPARE(done.to, kLater);
    QVERIFY(done.backup.isEmpty());
    QCOMPARE(owner.query(u"select \"单位名称\", \"Q1\", extra from tdc_kyglz"_qs).row(0),
             (QStringList{u"第一医院"_qs, u"其它(义诊)"_qs, u"新列"_qs}));
    maintenance::upgradeOnOpen(owner, settings, steps); // now of the program's version

    // This program refuses the server that is newer now, as station and as admin.
    db::Connection again;
    try {
        again.openServer(ownerString, {});
        QFAIL("a newer server was used");
    } catch (const migrations::VersionError &e) {
        QCOMPARE(e.message(), newerMessage(u"数据库服务器上的数据库 "_qs + owner.describe(), kLater));
    }
    const Run refused = admin({u"--server"_qs, ownerString, u"user"_qs, u"list"_qs});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains(u"是第 %1 版的数据库，本程序只认识第 %2 版及以前的数据库"_qs.arg(kLater).arg(
                 migrations::kCurrentVersion)),
             qPrintable(refused.err));
}

QTEST_GUILESS_MAIN(TestMigrations)
#include "tst_migrations.moc"
