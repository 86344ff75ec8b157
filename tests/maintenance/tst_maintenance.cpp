/*
 * Exercises the upkeep of the study's database: backup and restore of the file, undo of an import,
 * the log of actions, accounts, rights and passwords, partly through the functions and partly
 * through the windows. A typical test fills a temporary database, dumps its tables, acts, and
 * compares a second dump with the first. Names starting with 甲 are stored and come again in the
 * workbook, 乙 are new in it, 丙 are not in it. Expected boxes are queued in a DialogScript before
 * the click that raises them. The log's current account is shared by the whole process, so tests
 * that log in set it back.
 */
#include "DialogScript.h"
#include "Gui.h"
#include "Synthetic.h"
#include "TempDatabase.h"

#include "InformationPages.h"
#include "LoginWindow.h"
#include "MainWindow.h"
#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Settings.h"
#include "db/Sql.h"
#include "db/Users.h"
#include "exchange/Exchange.h"
#include "exchange/ExportWindow.h"
#include "exchange/ImportWindow.h"
#include "maintenance/Accounts.h"
#include "maintenance/AuditTrail.h"
#include "maintenance/Backup.h"
#include "maintenance/ImportUndo.h"
#include "management/AccountsWindow.h"
#include "management/AuditLogWindow.h"
#include "management/ChangePasswordDialog.h"
#include "management/MaintenanceMenu.h"
#include "platform/Os.h"
#include "questionnaires/ResearchManagerForm.h"
#include "statistics/window/StatisticsWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>

#include <memory>

#include <sys/stat.h>

using namespace testsupport;

namespace {

// What the before and after dumps cover. The accounts and the log are left out, since an import, a
// restore or an undo adds to the log and would make equal questionnaires look different.
const QStringList kSurveyTables{u"tdc_kyglz"_qs, u"tdc_flyxgz"_qs, u"tdc_xmfzr"_qs, u"tdc_ktcc"_qs};

// Every row of the tables with its row number, in row order: equal dumps are equal tables.
QStringList allTablesBut(db::Connection &c, const QStringList &left)
{
    // Reads sqlite_master, so it serves the database file only, not a server. The order by name
    // gives the same list each time, which lets two dumps be compared as text.
    QStringList names;
    const db::RowSet rows = c.query(u"select name from sqlite_master where type = 'table' order by name"_qs);
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        if (!left.contains(rows.value(r, 0)))
            names << rows.value(r, 0);
    return names;
}

// The trail's rows as action|table|subject|account, newest first.
QStringList trail(db::Connection &c)
{
    // Columns are read by the headings the log list gives them. An empty field keeps its place:
    // 登录|tdc_user||admin has no subject. Callers take first() as the latest action.
    QStringList out;
    const db::RowSet rows = maintenance::audit::list(c);
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        out << QStringList{rows.value(r, u"操作"), rows.value(r, u"表"), rows.value(r, u"单位或项目"),
                           rows.value(r, u"账户")}
                   .join(u'|');
    return out;
}

// The import without its window, so with no backup before it and no questions. Staging is emptied
// first, or rows left there would be merged along with the book's. The duplicates found are handed
// to the merge, which replaces those questionnaires instead of storing them twice.
void importBook(db::Connection &c, const QString &book)
{
    QVERIFY(exchange::emptyStaging(c));
    exchange::stageWorkbook(c, book);
    exchange::merge(c, exchange::findDuplicates(c));
}

// A workbook that repeats the stored 甲 questionnaires and brings new 乙 ones.
QString makeBook(const QString &dir)
{
    // The counts are research managers first, projects third and outputs per project last. 甲 gives
    // 3, 4 and 4 × 3 = 12 outputs, 乙 gives 2, 2 and 2 × 2 = 4, so the book holds 5, 6 and 16. The
    // source database is gone on return; only the book stays.
    const QString book = dir + u"/book.xls"_qs;
    TempDatabase source;
    synthetic::fill(source.connection(), {3, 0, 4, 3}, u"甲"_qs);
    synthetic::fill(source.connection(), {2, 0, 2, 2}, u"乙"_qs);
    // writeWorkbook answers with an error text, empty on success. A failure becomes an empty path,
    // which callers can check before importing.
    if (!exchange::writeWorkbook(exchange::readForExport(source.connection()), book).isEmpty())
        return {};
    return book;
}

// The least window that can carry the maintenance menu, without a login or a main window. `window`
// is declared before `menu` because the menu is built from it and from its menu bar. The account
// comes through a function, as the menu asks for it.
struct Shell {
    QMainWindow window;
    MaintenanceMenu *menu;
    explicit Shell(db::Connection &c, const QString &user = u"admin"_qs)
        : menu(new MaintenanceMenu(&window, window.menuBar(), c, [user] { return user; }))
    {}
};

void fillResearchManager(ResearchManagerForm &w, const QString &unit, const QString &answer)
{
    testsupport::answerResearchManager(&w, unit, answer);
}

// Presses 登录 and walks through the two picture pages to the main window, which `inspect` sees before
// it is closed.  False when the main window never came.
bool logInThrough(LoginWindow &login, const std::function<void(MainWindow *)> &inspect = {})
{
    bool reached = false;
    // Each handler is registered before the click that opens its window, because the click returns
    // only after that window has closed. The handlers are therefore nested: the first page, the
    // instructions, then the main window, whose closing lets all the clicks return in turn.
    whenModal([&](QWidget *intro) {
        whenModal(
            [&](QWidget *instructions) {
                whenModal(
                    [&](QWidget *main) {
                        reached = true;
                        if (inspect)
                            inspect(qobject_cast<MainWindow *>(main));
                        main->close();
                    },
                    instructions);
                QTest::mouseClick(child<QPushButton>(instructions, "Button1"), Qt::LeftButton);
            },
            intro);
        QTest::mouseClick(child<QPushButton>(intro, "Button1"), Qt::LeftButton);
    });
    // Starts the chain. When the login is refused no first page comes, and `reached` is still
    // false.
    QTest::mouseClick(login.loginButton, Qt::LeftButton);
    return reached;
}

} // namespace

class TestMaintenance : public QObject {
    Q_OBJECT
private slots:
    // Gives the log an account for the tests that never log in. It runs once, not before each
    // test, so a test that logs in has to put the name back itself.
    void initTestCase() { maintenance::audit::setCurrentAccount(u"tester"_qs); }
    void backupFromTheMenuIsCheckedAndRoundTrips();
    void restoreRefusals_data();
    void restoreRefusals();
    void restoreIsRefusedWhileAnotherCopyHasTheFileOpen();
    void restoreAfterTheStatisticsWindow();
    void automaticBackupsKeepTheNewest();
    void automaticBackupsAtOneMomentGetTheirOwnNames();
    void automaticBackupsPruneOnlyTheirOwn_data();
    void automaticBackupsPruneOnlyTheirOwn();
    void automaticBackupKeepMustBeAPositiveNumber_data();
    void automaticBackupKeepMustBeAPositiveNumber();
    void importWindowBacksUpFirstAndSaysWhere();
    void undoRestoresTheTablesExactly();
    void undoRestoresRowsAmongOthers_data();
    void undoRestoresRowsAmongOthers();
    void undoRefusesAfterAnEditAndNamesIt();
    void undoKeepsStorageClassesAndReadsTheEarlierRecord();
    void auditRowPerAction_data();
    void auditRowPerAction();
    void failedChangeWritesNoRowAndFailedRowFailsTheChange();
    void olderFileGainsTheTrailAtLogin();
    void logWindowFiltersAndExports();
    void accountsWindow();
    void menuRights_data();
    void menuRights();
    void changedPasswordLogsIn();
};

void TestMaintenance::backupFromTheMenuIsCheckedAndRoundTrips()
{
    // The tests of the database file are skipped on a server, which has its own tools for backups.
    // A skipped test is reported as such, not as passed or failed.
    if (testsupport::onServer())
        QSKIP("the file's backups, restore and undo: the server's own tools there");
    TempDatabase t;
    synthetic::fill(t.connection(), {5, 3, 4, 2}, u"甲"_qs);
    t.addUser(u"admin"_qs, u"pw"_qs);
    const QString first = t.directory() + u"/first.db"_qs;
    Shell shell(t.connection());
    DialogScript script;
    script.expectFile(first).expectOk(u"数据库已备份到 %1，备份已校验"_qs.arg(first));
    shell.menu->backupAction->trigger();
    QVERIFY(script.done());
    // No partial file may stay beside the finished backup; the .part name is gone once the notice
    // has been shown.
    QVERIFY(!QFile::exists(first + u".part"_qs));
    maintenance::verifyCopy(first, t.key());
    // The log is left out because a backup writes a row of its own there, so the log of the copy
    // need not match that of the source.
    const QStringList tables = allTablesBut(t.connection(), {u"tdc_log"_qs});
    const QString before = dumpTables(t.connection(), tables);
    QCOMPARE(dumpFile(first, t.key(), tables), before);

    // Changed afterwards, then restored: the replaced file stays beside it, and a new backup dumps as
    // the first one did.
    t.connection().exec(u"delete from tdc_kyglz"_qs);
    const QString changed = dumpTables(t.connection(), tables);
    // Three boxes in order: the file to restore, the question answered Yes, and the closing
    // notice, whose text is checked below because it carries a generated file name.
    script.expectFile(first).expectYes().expectOk();
    shell.menu->restoreAction->trigger();
    QVERIFY(script.done());
    // The last box is the notice, so the one before it is the question. Its default must be No,
    // since a restore replaces the whole database.
    QCOMPARE(script.shown().at(script.shown().size() - 2).defaultAnswer, ui::Answer::No);
    QVERIFY2(script.texts().last().startsWith(u"数据库已从备份恢复，原数据库保留为 "_qs),
             qPrintable(script.texts().last()));
    // The path of the kept database is known only from the notice, so it is what remains after the
    // fixed words. The file must hold the state just before the restore, with tdc_kyglz emptied.
    const QString kept = script.texts().last().mid(QStringLiteral("数据库已从备份恢复，原数据库保留为 ").size());
    QVERIFY(QFileInfo(kept).fileName().startsWith(u"QSD-恢复前-"_qs));
    QCOMPARE(dumpFile(kept, t.key(), tables), changed);
    QCOMPARE(dumpTables(t.connection(), tables), before);
    QVERIFY(trail(t.connection()).first().startsWith(maintenance::audit::restored()));

    // Backing up the restored database must give the same tables again, so nothing was lost on the
    // way out and back.
    const QString second = t.directory() + u"/second.db"_qs;
    maintenance::backup(t.connection(), second);
    QCOMPARE(dumpFile(second, t.key(), tables), before);
    QCOMPARE(t.connection().query(u"PRAGMA integrity_check"_qs).value(0, 0), u"ok"_qs);

    // The database itself is no target.
    script.expectFile(t.path()).expectOk(u"备份文件不能是数据库文件本身"_qs);
    shell.menu->backupAction->trigger();
    QVERIFY(script.done());
}

void TestMaintenance::restoreRefusals_data()
{
    // `kind` selects how the backup file is prepared and `message` is compared with the beginning
    // of the error only. For the damaged file that is just the first words, so the rest of its
    // text may vary with where the damage shows.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong key") << u"key"_qs << u"备份文件不能用数据库密码打开"_qs;
    QTest::newRow("damaged") << u"damaged"_qs << u"备份文件"_qs;
    QTest::newRow("missing") << u"missing"_qs << u"备份文件不存在"_qs;
    QTest::newRow("pipe") << u"pipe"_qs << u"所选的不是普通文件（是管道、设备或套接字），不能作为备份文件"_qs;
    QTest::newRow("folder") << u"folder"_qs << u"所选的是文件夹，不是备份文件"_qs;
    // The restored file's trail refuses the rows carried over: the database stays as it was.
    QTest::newRow("trail refused") << u"trail"_qs << u"操作日志不收"_qs;
}

void TestMaintenance::restoreRefusals()
{
    if (testsupport::onServer())
        QSKIP("the file's backups, restore and undo: the server's own tools there");
    QFETCH(QString, kind);
    QFETCH(QString, message);
    TempDatabase t;
    synthetic::fill(t.connection(), {3, 0, 2, 1}, u"甲"_qs);
    const QString backupFile = t.directory() + u"/b.db"_qs;
    // Prepares the file to restore from. A kind without a branch, as "missing" is, leaves the path
    // without a file.
    if (kind == u"key") {
        // The copy is taken from a database with another key and so opens with that key only.
        TempDatabase other(u"another-key"_qs);
        maintenance::backup(other.connection(), backupFile);
    } else if (kind == u"damaged") {
        maintenance::backup(t.connection(), backupFile);
        QFile f(backupFile);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Overwrites 4096 bytes in the middle. The beginning of the file stays as it was, so the
        // damage does not show in the first bytes.
        f.seek(f.size() / 2);
        f.write(QByteArray(4096, 'x'));
    } else if (kind == u"pipe") {
        // Opening a pipe to read would wait for a writer that never comes, so the restore has to
        // recognise it by its type beforehand; otherwise this row hangs instead of failing.
        QVERIFY(::mkfifo(QFile::encodeName(backupFile).constData(), 0600) == 0);
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkdir(backupFile));
    } else if (kind == u"trail") {
        // Writes one log row before the backup, so the copy contains tdc_log and the trigger below
        // has a table to sit on.
        maintenance::audit::recordAlone(t.connection(), {maintenance::audit::exported(), {}, {}, {}, u"x.xls"_qs});
        maintenance::backup(t.connection(), backupFile);
        // The connection to the copy ends with this block, before the restore opens the file.
        db::Connection b;
        b.open(backupFile, t.key());
        // Makes each insert into the copy's log fail. The restore carries newer log rows over into
        // the copy, so it fails late, after the file itself has been accepted.
        b.execScript(
            u"create trigger refuse before insert on tdc_log begin select raise(abort, '操作日志不收'); end"_qs);
        t.connection().exec(u"delete from tdc_xmfzr"_qs); // changed since the backup
    }
    const QString before = dumpTables(t.connection(), kSurveyTables);
    const QStringList trailBefore = trail(t.connection());
    // Reaching the line after the call is the failure; the refusal must arrive as a db::Error
    // whose text can be shown.
    try {
        maintenance::restore(t.connection(), backupFile);
        QFAIL("restored");
    } catch (const db::Error &e) {
        QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
    }
    // A refused restore has to leave the questionnaires and the log unchanged, and neither a
    // set-aside original nor a half-made file in the folder. The last listing asks for hidden
    // files as well, because QDir leaves them out otherwise.
    QCOMPARE(dumpTables(t.connection(), kSurveyTables), before);
    QCOMPARE(trail(t.connection()), trailBefore);
    QCOMPARE(QDir(t.directory()).entryList({u"*恢复前*"_qs}), QStringList());
    QCOMPARE(QDir(t.directory()).entryList({u"*恢复中*"_qs}, QDir::Files | QDir::Hidden), QStringList());
}

void TestMaintenance::restoreIsRefusedWhileAnotherCopyHasTheFileOpen()
{
    if (testsupport::onServer())
        QSKIP("the file's backups, restore and undo: the server's own tools there");
    TempDatabase t;
    synthetic::fill(t.connection(), {3, 0, 2, 1}, u"甲"_qs);
    const QString backupFile = t.directory() + u"/b.db"_qs;
    maintenance::backup(t.connection(), backupFile);
    // Makes the database differ from its backup, so a restore that went through against
    // expectation would show in the dumps.
    t.connection().exec(u"delete from tdc_xmfzr"_qs);
    const QString changed = dumpTables(t.connection(), kSurveyTables);
    {
        // An idle connection is enough to block the restore: the file is merely open here, with no
        // query running. The block ends its life, after which the same restore must succeed.
        db::Connection other; // another copy, idle, with the file open
        other.open(t.path(), t.key());
        Shell shell(t.connection());
        DialogScript script;
        script.expectFile(backupFile)
            .expectYes()
            .expectOk(u"数据库文件正被其他程序使用，不能恢复。请先关闭其他程序后再试。"_qs);
        shell.menu->restoreAction->trigger();
        QVERIFY(script.done());
        QCOMPARE(dumpTables(other, kSurveyTables), changed);
    }
    QCOMPARE(dumpTables(t.connection(), kSurveyTables), changed);
    maintenance::restore(t.connection(), backupFile);
    // The fill stored two projects and the delete took both away, so a count of 2 can only come
    // from the backup.
    QCOMPARE(t.count(u"tdc_xmfzr"_qs), 2);
}

// The statistics window keeps its readers for the next window; they must not count as another copy
// holding the file open once the connection is closed for the restore.
void TestMaintenance::restoreAfterTheStatisticsWindow()
{
    if (testsupport::onServer())
        QSKIP("the file's backups, restore and undo: the server's own tools there");
    TempDatabase t;
    synthetic::fill(t.connection(), {3, 0, 2, 1}, u"甲"_qs);
    const QString backupFile = t.directory() + u"/b.db"_qs;
    maintenance::backup(t.connection(), backupFile);
    t.connection().exec(u"delete from tdc_xmfzr"_qs);
    {
        // The window lives for this block only. The short wait lets its event loop run so that its
        // readers get started; after the block they are kept without a window.
        StatisticsWindow w(t.connection());
        w.show();
        QTest::qWait(200);
    }
    maintenance::restore(t.connection(), backupFile);
    QCOMPARE(t.count(u"tdc_xmfzr"_qs), 2);
    // Several readers, as a large file has, kept while still warming their caches.
    t.connection().exec(u"delete from tdc_xmfzr"_qs);
    // Ownership of the four readers passes to keep(). There is no wait this time, so the restore
    // arrives while they may still be reading, and has to stop them before it can have the file to
    // itself.
    stats::Readers::keep(t.connection(),
                         std::make_unique<stats::Readers>(t.connection(), 4, QStringList{u"tdc_xmfzr"_qs}));
    maintenance::restore(t.connection(), backupFile);
    QCOMPARE(t.count(u"tdc_xmfzr"_qs), 2);
}

void TestMaintenance::automaticBackupsKeepTheNewest()
{
    if (testsupport::onServer())
        QSKIP("the file's backups, restore and undo: the server's own tools there");
    TempDatabase t;
    synthetic::fill(t.connection(), {2, 0, 1, 1}, u"甲"_qs);
    QStringList written;
    // Four backups with room for three: the first must go and numbers 1 to 3 stay. The folder name
    // is relative and is created beside the database file.
    for (int i = 0; i < 4; ++i) {
        written << maintenance::automaticBackup(t.connection(), u"backups"_qs, 3);
        QTest::qWait(2); // the names carry milliseconds
    }
    const QDir dir(t.directory() + u"/backups"_qs);
    QStringList expected;
    for (int i = 1; i < 4; ++i)
        expected << QFileInfo(written[i]).fileName();
    // The names carry the time, so sorting by name is sorting by age and the listing can be
    // compared with the order of writing.
    QCOMPARE(dir.entryList(QDir::Files, QDir::Name), expected);
    maintenance::verifyCopy(written.last(), t.key());
}

// Two copies importing at once back up in the same millisecond: each backup is whole under a name of its
// own, instead of both writing one file.
void TestMaintenance::automaticBackupsAtOneMomentGetTheirOwnNames()
{
    if (testsupport::onServer())
        QSKIP("the file's backups, restore and undo: the server's own tools there");
    TempDatabase t;
    synthetic::fill(t.connection(), {2, 0, 1, 1}, u"甲"_qs);
    // Both backups are given this same moment. The second takes the next free millisecond, and
    // from 999 that carries into the seconds: 09:30:00.999 becomes 09:30:01.000, which still sorts
    // after the first.
    const QDateTime moment(QDate(2011, 7, 15), QTime(9, 30, 0, 999));
    const QString a = maintenance::automaticBackup(t.connection(), u"backups"_qs, 10, {}, moment);
    const QString b = maintenance::automaticBackup(t.connection(), u"backups"_qs, 10, {}, moment);
    const QString mark = maintenance::automaticBackupMark(t.path());
    // The mark starts the name of each automatic backup of this database and is worked out from
    // the file's path. The fixed pattern of eight hex digits is what lets backups of several
    // databases share a folder.
    QVERIFY2(QRegularExpression(u"^QSD-[0-9a-f]{8}-$"_qs).match(mark).hasMatch(), qPrintable(mark));
    QCOMPARE(QFileInfo(a).fileName(), mark + u"20110715-093000-999.db"_qs);
    QCOMPARE(QFileInfo(b).fileName(), mark + u"20110715-093001-000.db"_qs);
    maintenance::verifyCopy(a, t.key());
    maintenance::verifyCopy(b, t.key());
    // Both count as automatic backups when the oldest go.
    maintenance::automaticBackup(t.connection(), u"backups"_qs, 2);
    // The third backup carries the present time and is the newest. With two allowed, the older of
    // the 2011 pair, `a`, is the one that goes.
    QCOMPARE(QDir(t.directory() + u"/backups"_qs).entryList(QDir::Files, QDir::Name).size(), 2);
    QVERIFY(!QFile::exists(a));
}

void TestMaintenance::automaticBackupsPruneOnlyTheirOwn_data()
{
    // The pairs are those that a loose match would mix up: the same file name in two folders, and
    // names that are wildcards for one another, as q[1].db and q?.db both match q1.db.
    QTest::addColumn<QStringList>("databases"); // files sharing one backup folder
    QTest::addColumn<QString>("planted");       // a file of the first one's, named for a later moment
    QTest::newRow("one name in two folders") << QStringList{u"a/q.db"_qs, u"b/q.db"_qs} << QString();
    QTest::newRow("a name with pattern characters")
        << QStringList{u"q[1].db"_qs, u"q1.db"_qs, u"q?.db"_qs} << QString();
    // The planted name sorts after anything made today. Going by name alone with one backup
    // allowed, the fresh backup would be deleted and the planted file kept; it must be the other
    // way round.
    QTest::newRow("a backup named for later (clock set back)")
        << QStringList{u"q.db"_qs} << u"20990101-000000-000.db"_qs;
}

// Each database keeps its newest backup (keep=1), whatever the others sharing the folder are called,
// and the one it just made is never the one that goes.
void TestMaintenance::automaticBackupsPruneOnlyTheirOwn()
{
    if (testsupport::onServer())
        QSKIP("the file's backups, restore and undo: the server's own tools there");
    QFETCH(QStringList, databases);
    QFETCH(QString, planted);
    TempDatabase t;
    synthetic::fill(t.connection(), {1, 0, 1, 1}, u"甲"_qs);
    // Closed before the file is copied, so that the copies are taken from a file no connection is
    // writing to.
    t.connection().close();
    const QString shared = t.directory() + u"/shared"_qs;
    std::vector<std::unique_ptr<db::Connection>> connections;
    for (const QString &name : databases) {
        const QString file = t.directory() + u'/' + name;
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QVERIFY(copyDatabaseFile(t.path(), file));
        connections.push_back(std::make_unique<db::Connection>());
        connections.back()->open(file, t.key());
    }
    if (!planted.isEmpty()) {
        QCOMPARE(platform::makeOwnerOnlyFolder(shared), QString());
        // Carries the first database's own mark, so it counts as one of that database's backups
        // although it is empty. It is written before the first round and must be gone after it.
        QFile f(shared + u'/' + maintenance::automaticBackupMark(connections[0]->fileName()) + planted);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QStringList newest;
    // In the second round each database has an earlier backup to remove, with the others' files
    // lying beside it. The list is emptied each time, so it ends with the second round's names.
    for (int round = 0; round < 2; ++round) {
        newest.clear();
        for (auto &c : connections) {
            newest << QFileInfo(maintenance::automaticBackup(*c, shared, 1)).fileName();
            QTest::qWait(2); // the names carry milliseconds
        }
    }
    // The names were collected in the order of the databases, while the folder is listed by name.
    newest.sort();
    QCOMPARE(QDir(shared).entryList(QDir::Files, QDir::Name), newest);
    for (const QString &file : newest)
        maintenance::verifyCopy(shared + u'/' + file, t.key());
    // Owner-only, like the database, whatever the umask.
    QCOMPARE(platform::fileMode(shared), 0700);
    QCOMPARE(platform::fileMode(shared + u'/' + newest.first()), 0600);
}

void TestMaintenance::automaticBackupKeepMustBeAPositiveNumber_data()
{
    // The text is written into the settings file as it stands. The last row has blanks around the
    // number, which must be ignored.
    QTest::addColumn<QString>("keep");
    QTest::addColumn<int>("kept"); // -1: refused
    QTest::newRow("a word") << u"ten"_qs << -1;
    QTest::newRow("zero") << u"0"_qs << -1;
    QTest::newRow("negative") << u"-3"_qs << -1;
    QTest::newRow("empty") << QString() << -1;
    QTest::newRow("a number") << u" 2 "_qs << 2;
}

void TestMaintenance::automaticBackupKeepMustBeAPositiveNumber()
{
    if (testsupport::onServer())
        QSKIP("the file's backups, restore and undo: the server's own tools there");
    QFETCH(QString, keep);
    QFETCH(int, kept);
    TempDatabase t;
    const QString ini = t.directory() + u"/qsd.ini"_qs;
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[backup]\nkeep=" + keep.toUtf8() + "\n");
    }
    const QString was = QDir::currentPath();
    // The settings are read from the current folder, so it is changed for the length of this one
    // call and put back at once.
    QVERIFY(QDir::setCurrent(t.directory()));
    const db::Settings settings = db::Settings::load({u"qsd"_qs});
    QDir::setCurrent(was);
    // A bad value does not stop the settings from loading. It is refused when a backup is due,
    // with a text that names the setting, and no file is written: an unreadable limit must not
    // lead to old backups being deleted.
    if (kept < 0) {
        try {
            maintenance::automaticBackup(t.connection(), settings.backupFolder, settings.backupKeep);
            QFAIL("backed up");
        } catch (const db::Error &e) {
            QCOMPARE(e.message(), maintenance::keepSettingText());
        }
        QVERIFY(maintenance::keepSettingText().contains(u"[backup] keep="_qs));
        QCOMPARE(QDir(t.directory() + u"/backups"_qs).entryList(QDir::Files), QStringList());
        return;
    }
    QCOMPARE(settings.backupKeep, kept);
    // One backup more than the limit of 2 allows, so the first has to be removed.
    for (int i = 0; i < 3; ++i) {
        maintenance::automaticBackup(t.connection(), settings.backupFolder, settings.backupKeep);
        QTest::qWait(2);
    }
    QCOMPARE(QDir(t.directory() + u"/backups"_qs).entryList(QDir::Files).size(), kept);
}

void TestMaintenance::importWindowBacksUpFirstAndSaysWhere()
{
    if (testsupport::onServer())
        QSKIP("the file's backups, restore and undo: the server's own tools there");
    TempDatabase t;
    synthetic::fill(t.connection(), {3, 0, 4, 3}, u"甲"_qs);
    const QString book = makeBook(t.directory());
    const QString before = dumpTables(t.connection(), kSurveyTables);
    DialogScript script;
    ImportWindow w(t.connection());
    // The path is put straight into the field, so no file dialog has to be answered.
    w.pathEdit->setText(book);
    // The synthetic answers are no form's: the list of them is offered, and declined.
    script.expectYes()
        .expectYes()
        .expectYes()
        .expectOk(u"批量导入EXCEL成功!"_qs)
        .expectNo(u"工作簿中有 562 处答案不符合问卷规则（已照原样导入，请核对）。是否将完整清单保存为CSV文件？"_qs);
    w.importButton->click();
    // The boxes are raised while the event loop runs here. Checking the script straight after the
    // click would find expectations that nobody had met yet.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isWorking(), 60000); // the import runs on a worker thread
    QVERIFY(script.done());
    const QStringList saved = QDir(t.directory() + u"/backups"_qs).entryList(QDir::Files);
    QCOMPARE(saved.size(), 1);
    const QString file = t.directory() + u"/backups/"_qs + saved.first();
    QCOMPARE(w.BackupLabel->text(), u"导入前已备份到 "_qs + file);
    // The backup must hold the tables as they were before the merge. The check after it shows that
    // the import did change them; otherwise a backup taken too late would pass as well.
    QCOMPARE(dumpFile(file, t.key(), kSurveyTables), before);
    QVERIFY(dumpTables(t.connection(), kSurveyTables) != before);
}

void TestMaintenance::undoRestoresTheTablesExactly()
{
    if (testsupport::onServer())
        QSKIP("the file's backups, restore and undo: the server's own tools there");
    TempDatabase t;
    synthetic::fill(t.connection(), {3, 2, 4, 3}, u"甲"_qs);
    synthetic::fill(t.connection(), {1, 0, 1, 2}, u"丙"_qs); // left alone by the import
    const QString book = makeBook(t.directory());
    QVERIFY(!book.isEmpty());
    const QString before = dumpTables(t.connection(), kSurveyTables);
    importBook(t.connection(), book);
    // Makes sure the import had an effect, or the undo below would be compared with tables that
    // never changed.
    QVERIFY(dumpTables(t.connection(), kSurveyTables) != before);

    Shell shell(t.connection());
    DialogScript script;
    script.expectYes().expectOk(u"已撤销上次导入"_qs);
    shell.menu->undoAction->trigger();
    QVERIFY(script.done());
    QCOMPARE(script.shown().first().defaultAnswer, ui::Answer::No);
    // The first line names the book and goes on with details that differ from run to run, so only
    // its beginning is checked; the other lines are compared in full.
    const QStringList question = script.shown().first().text.split(u'\n');
    QVERIFY2(question.first().startsWith(u"上次导入：book.xls（"_qs), qPrintable(question.first()));
    // The figures follow from the book. Deleted are all of its rows, 3 + 2 managers, 12 + 4
    // outputs and 4 + 2 projects; restored are the 甲 rows that the import had replaced, 3, 12 and
    // 4.
    QCOMPARE(question.mid(1),
             (QStringList{u"科研管理者：删除导入的 5 行，恢复被覆盖的 3 行"_qs,
                          u"课题产出：删除导入的 16 行，恢复被覆盖的 12 行"_qs,
                          u"项目承担人：删除导入的 6 行，恢复被覆盖的 4 行"_qs, u"是否撤销上次导入？"_qs}));
    QCOMPARE(dumpTables(t.connection(), kSurveyTables), before);
    QVERIFY(trail(t.connection()).first().startsWith(maintenance::audit::undone() + u"||"_qs));
    // The record's rows were unpacked into temporary tables of names of their own, gone again: no
    // statement of the undo reached a stored table of the record.
    for (const QString &table :
         {u"tdc_undo_import"_qs, u"tdc_undo_added"_qs, u"tdc_undo_block"_qs, u"tdc_undo_added_block"_qs})
        QVERIFY2(t.connection().hasTable(table), qPrintable(table));
    QCOMPARE(t.connection().query(u"select count(*) from sqlite_temp_master where name like 'undo%'"_qs).value(0, 0),
             u"0"_qs);

    // Undo of the undo.
    script.expectOk(u"上次导入已经撤销，不能再次撤销"_qs);
    shell.menu->undoAction->trigger();
    QVERIFY(script.done());
    QCOMPARE(dumpTables(t.connection(), kSurveyTables), before);
}

void TestMaintenance::undoRestoresRowsAmongOthers_data()
{
    // How many foreign rows lie between the replaced ones decides how they are deleted, and the
    // cache decides which connection reads them, so the rows below pair the two.
    QTest::addColumn<int>("between");     // questionnaires of other units stored between the book's
    QTest::addColumn<bool>("smallCache"); // a file larger than the connection's cache
    // Few others: the tables are emptied and those others put back; none: only emptied.
    QTest::newRow("close together") << 1 << false;
    QTest::newRow("no others") << 0 << false;
    QTest::newRow("far apart") << 40 << false;
    QTest::newRow("close together, read aside") << 1 << true;
    QTest::newRow("far apart, read aside") << 40 << true;
}

// The replaced rows are read on the merge's connection or on one of their own, and deleted along their
// runs of the table, looked up by number, or with the whole table and the others put back, depending on
// how many others lie between them: either way exactly they are kept and taken out, and the others stay
// as they were, row numbers included.
void TestMaintenance::undoRestoresRowsAmongOthers()
{
    if (testsupport::onServer())
        QSKIP("the file's backups, restore and undo: the server's own tools there");
    QFETCH(int, between);
    QFETCH(bool, smallCache);
    TempDatabase t;
    db::Connection &c = t.connection();
    // Filled in three parts so that the 丙 rows lie between two runs of 甲 rows in each table. With
    // `between` at 0 the 甲 rows follow one another directly.
    synthetic::fill(c, {2, 0, 2, 5}, u"甲"_qs);
    synthetic::fill(c, {between, 0, between, 2}, u"丙"_qs);
    synthetic::fill(c, {1, 0, 2, 5}, u"甲"_qs);
    const QString book = makeBook(t.directory());
    QVERIFY(!book.isEmpty());
    const QList<int> stored{t.count(u"tdc_kyglz where 单位名称 like '甲%'"_qs),
                            t.count(u"tdc_ktcc where xmmc like '甲%'"_qs),
                            t.count(u"tdc_xmfzr where 项目名称 like '甲%'"_qs)};
    const QString before = dumpTables(c, kSurveyTables);
    // Takes the row number along with the values, so a row that was deleted and put back under
    // another number would show. The fields are joined with a control character that does not
    // occur in names, which keeps their borders distinct.
    const auto others = [&c] {
        QStringList rows;
        for (const auto &[table, name] : {std::pair{u"tdc_kyglz"_qs, u"单位名称"_qs},
                                          {u"tdc_ktcc"_qs, u"xmmc"_qs},
                                          {u"tdc_xmfzr"_qs, u"项目名称"_qs}}) {
            const db::RowSet r = c.query(u"select rowid, * from "_qs + table + u" where "_qs + db::sql::quoted(name)
                                         + u" like '丙%' order by rowid"_qs);
            for (qsizetype i = 0; i < r.rowCount(); ++i)
                rows << table + u": "_qs + r.row(i).join(QChar(0x1f));
        }
        return rows;
    };
    const QStringList othersBefore = others();
    // One manager, one project and two outputs for each step of `between`: 40 gives 160 rows.
    QCOMPARE(othersBefore.size(), 4 * between);
    // A positive cache_size counts pages, so 16 is far less than these tables need, and the rows
    // to be replaced are read on a connection of their own.
    if (smallCache)
        c.exec(u"PRAGMA cache_size = 16"_qs);
    importBook(c, book);
    QCOMPARE(others(), othersBefore);
    QCOMPARE(t.count(u"tdc_kyglz where 单位名称 like '乙%'"_qs), 2);
    // The stored 甲 projects had 2 × 5 + 2 × 5 = 20 outputs and the book brings 4 × 3 = 12. A
    // project's outputs are replaced as a whole, so none of the old ones may remain beside the
    // new.
    QCOMPARE(t.count(u"tdc_ktcc where xmmc like '甲%'"_qs), 12);
    const maintenance::LastImport last = maintenance::lastImport(c);
    QCOMPARE(last.changes.size(), std::size_t(3));
    // The record lists the tables in the order managers, outputs, projects, the same order as in
    // `stored`.
    QCOMPARE((QList<int>{last.changes[0].replaced, last.changes[1].replaced, last.changes[2].replaced}), stored);
    maintenance::undoLastImport(c);
    QCOMPARE(dumpTables(c, kSurveyTables), before);
}

void TestMaintenance::undoRefusesAfterAnEditAndNamesIt()
{
    if (testsupport::onServer())
        QSKIP("the file's backups, restore and undo: the server's own tools there");
    TempDatabase t;
    synthetic::fill(t.connection(), {3, 0, 4, 3}, u"甲"_qs);
    const QString book = makeBook(t.directory());
    QVERIFY(!book.isEmpty());
    importBook(t.connection(), book);
    // One questionnaire of the import saved again in its window, one project's outputs deleted.
    {
        DialogScript script;
        ResearchManagerForm w(t.connection());
        const QString unit = u"乙第1人民医院"_qs;
        // With the stored key set, saving replaces the imported questionnaire. Without it the
        // window would take the entry for a new one.
        w.cur_guid =
            t.connection().query(uR"(select "GUID" from tdc_kyglz where 单位名称 = $1)"_qs, {unit}).value(0, 0);
        QVERIFY(!w.cur_guid.isEmpty());
        fillResearchManager(w, unit, u"改过"_qs);
        script.expectOk(u"保存成功"_qs);
        w.saveClicked();
        QVERIFY(script.done());
    }
    // The second kind of change: rows the import wrote are missing. This project is one of the
    // replaced 甲 ones, so putting its old outputs back would override the deletion.
    t.connection().exec(u"delete from tdc_ktcc where xmmc = $1"_qs, {u"甲临床研究课题2"_qs});
    const QString after = dumpTables(t.connection(), kSurveyTables);

    Shell shell(t.connection());
    DialogScript script;
    // The question is still asked and answered Yes; the check for later changes comes after it and
    // names both questionnaires under their tables.
    script.expectYes().expectOk(u"上次导入之后，以下问卷已被修改或删除，不能撤销：\n科研管理者：乙第1人民医院\n"
                                "课题产出：甲临床研究课题2"_qs);
    shell.menu->undoAction->trigger();
    QVERIFY(script.done());
    QCOMPARE(dumpTables(t.connection(), kSurveyTables), after);
    // A refusal must not use up the record: the import still counts as not undone.
    QCOMPARE(maintenance::lastImport(t.connection()).undone, false);
}

// The values' storage classes come back as they were; a file of the version that kept the replaced
// rows a row a table is undone from that record, and the next import clears it.
void TestMaintenance::undoKeepsStorageClassesAndReadsTheEarlierRecord()
{
    if (testsupport::onServer())
        QSKIP("the file's backups, restore and undo: the server's own tools there");
    TempDatabase t;
    db::Connection &c = t.connection();
    synthetic::fill(c, {3, 2, 4, 3}, u"甲"_qs);
    synthetic::fill(c, {1, 0, 1, 2}, u"丙"_qs);
    const QString book = makeBook(t.directory());
    QVERIFY(!book.isEmpty());
    // Rows holding a null, a blob and an empty text in text columns: the replaced ones, and the one the
    // import leaves (put back as it was when the table is emptied around it).
    c.exec(u"update tdc_kyglz set Q1 = null, Q2 = x'00ff', Q3 = ''"_qs);
    // typeof() tells a null, a blob and an empty text apart, which look alike or turn into text
    // once they have been read as strings. hex() shows the blob's bytes.
    const QString typed = u"select rowid, typeof(Q1), typeof(Q2), hex(Q2), typeof(Q3) from tdc_kyglz order by rowid"_qs;
    const auto typedRows = [&c, &typed] {
        QStringList out;
        const db::RowSet rows = c.query(typed);
        for (qsizetype r = 0; r < rows.rowCount(); ++r)
            out << rows.row(r).join(u'|');
        return out;
    };
    const QStringList typesBefore = typedRows();
    QVERIFY(typesBefore.contains(u"1|null|blob|00FF|text"_qs));
    const QString before = dumpTables(c, kSurveyTables);
    importBook(c, book);
    QVERIFY(typedRows().contains(typesBefore.at(3))); // 丙's row, after the three replaced
    maintenance::undoLastImport(c);
    QCOMPARE(typedRows(), typesBefore);
    QCOMPARE(dumpTables(c, kSurveyTables), before);

    // The same import recorded as the earlier version did: a main table a questionnaire of whole rows.
    const QStringList tracked{u"tdc_kyglz"_qs, u"tdc_ktcc"_qs, u"tdc_xmfzr"_qs};
    const QStringList subjects{u"单位名称"_qs, u"xmmc"_qs, u"项目名称"_qs};
    // Sets aside all rows with their row numbers before the import runs. The earlier kind of
    // record is built from these copies once the import has replaced the originals.
    for (const QString &table : tracked)
        c.exec(u"create temp table kept_"_qs + table + u" as select rowid as orig_rowid, * from "_qs + table);
    importBook(c, book);
    // Takes away the packed record the import has just written, leaving only what the earlier
    // version would have had.
    c.exec(u"drop table tdc_undo_block"_qs);
    // That version noted each added row in tdc_undo_added (qsd_row_hash is the import's own function).
    c.exec(u"drop table tdc_undo_added_block"_qs);
    // A row number that was not there before the import marks an added row. Its hash is taken over
    // the columns in the schema's order, the order in which the undo will compare it; another
    // order would make each row look edited.
    for (qsizetype i = 0; i < tracked.size(); ++i)
        c.exec(u"insert into tdc_undo_added select $1, rowid, qsd_row_hash("_qs
                   + db::sql::columnList(db::schema::table(tracked[i]).columns) + u"), "_qs
                   + db::sql::quoted(subjects[i]) + u" from "_qs + tracked[i]
                   + u" where rowid not in (select orig_rowid from kept_"_qs + tracked[i] + u")"_qs,
               {tracked[i]});
    // Builds one table of whole rows for each survey table: mid(4) turns tdc_kyglz into
    // tdc_undo_kyglz. Only xh is a number and the other columns are text, so the values keep the
    // types they were stored with.
    for (qsizetype i = 0; i < tracked.size(); ++i) {
        const QStringList columns = db::schema::table(tracked[i]).columns;
        QStringList defs{u"orig_rowid INTEGER NOT NULL"_qs};
        for (const QString &col : columns)
            defs << db::sql::quoted(col) + (col == u"xh" ? u" INTEGER"_qs : u" TEXT"_qs);
        const QString record = u"tdc_undo_"_qs + tracked[i].mid(4);
        c.exec(u"create table "_qs + record + u" ("_qs + defs.join(u", "_qs) + u')');
        // Of the rows set aside, only those of questionnaires the import also brought were
        // replaced. That leaves out 丙, which the undo must not touch.
        c.exec(u"insert into "_qs + record + u" select * from kept_"_qs + tracked[i] + u" where "_qs
                   + db::sql::quoted(subjects[i])
                   + u" in (select subject from tdc_undo_added where table_name = $1)"_qs,
               {tracked[i]});
    }
    const maintenance::LastImport last = maintenance::lastImport(c);
    QVERIFY(last.exists && !last.undone);
    QCOMPARE(last.changes.size(), std::size_t(3));
    // The same figures as from the packed record, now counted from the whole rows.
    QCOMPARE(last.changes[0].replaced, 3);
    QCOMPARE(last.changes[1].replaced, 12);
    QCOMPARE(last.changes[2].replaced, 4);
    maintenance::undoLastImport(c);
    QCOMPARE(dumpTables(c, kSurveyTables), before);

    importBook(c, book);
    // The next import writes the new kind of record and must drop the old tables: the pattern
    // takes in those of kyglz and ktcc, and the name given in full is that of the projects.
    QCOMPARE(t.count(u"sqlite_master where name like 'tdc_undo_k%' or name = 'tdc_undo_xmfzr'"_qs), 0);
    QCOMPARE(maintenance::lastImport(c).changes[1].replaced, 12);
    maintenance::undoLastImport(c);
    QCOMPARE(dumpTables(c, kSurveyTables), before);
}

void TestMaintenance::auditRowPerAction_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expected"); // action|table|subject|account of the newest row
    // The name the log is expected to show for tester, asked of the test database because it can
    // differ from the plain name. The two login rows carry the name typed into the login window
    // instead.
    const QString a = TempDatabase::trailAccount(u"tester"_qs);
    QTest::newRow("save") << u"save"_qs << u"保存|tdc_kyglz|新医院|"_qs + a;
    QTest::newRow("replace") << u"replace"_qs << u"替换|tdc_kyglz|新医院|"_qs + a;
    QTest::newRow("delete") << u"delete"_qs << u"删除|tdc_kyglz|新医院|"_qs + a;
    QTest::newRow("import") << u"import"_qs << u"导入|||"_qs + a;
    QTest::newRow("export") << u"export"_qs << u"导出|||"_qs + a;
    QTest::newRow("backup") << u"backup"_qs << u"备份|||"_qs + a;
    QTest::newRow("restore") << u"restore"_qs << u"恢复|||"_qs + a;
    QTest::newRow("undo") << u"undo"_qs << u"撤销导入|||"_qs + a;
    QTest::newRow("login") << u"login"_qs << u"登录|tdc_user||admin"_qs;
    QTest::newRow("login failed") << u"login failed"_qs << u"登录失败|tdc_user||admin"_qs;
    QTest::newRow("account") << u"account"_qs << u"账户|tdc_user||"_qs + a;
}

void TestMaintenance::auditRowPerAction()
{
    QFETCH(QString, action);
    QFETCH(QString, expected);
    if (testsupport::onServer() && (action == u"backup" || action == u"restore" || action == u"undo"))
        QSKIP("the server's own tools there");
    if (testsupport::onServer() && action == u"login failed")
        QSKIP("a refused login is in the server's own log: no one logged in to write it");
    maintenance::audit::setCurrentAccount(u"tester"_qs);
    TempDatabase t;
    t.addUser(u"admin"_qs, u"pw"_qs);
    db::Connection &c = t.connection();
    DialogScript script;
    QString detail;
    // Saves one questionnaire through its window. With `again` the stored key is set first, so the
    // second save replaces the row and is logged as 替换 rather than 保存.
    auto saveUnit = [&](bool again) {
        ResearchManagerForm w(c);
        if (again)
            w.cur_guid = c.query(uR"(select "GUID" from tdc_kyglz)"_qs).value(0, 0);
        fillResearchManager(w, u"新医院"_qs, u"v"_qs);
        script.expectOk(u"保存成功"_qs);
        w.saveClicked();
    };
    if (action == u"save") {
        saveUnit(false);
    } else if (action == u"replace") {
        saveUnit(false);
        saveUnit(true);
        detail = u"替换 "_qs;
    } else if (action == u"delete") {
        saveUnit(false);
        ResearchManagerForm w(c);
        w.cur_guid = c.query(uR"(select "GUID" from tdc_kyglz)"_qs).value(0, 0);
        script.expectYes(u"是否删除选中的科研管理者信息"_qs);
        child<QPushButton>(&w, "Button3")->click();
        QCOMPARE(t.count(u"tdc_kyglz"_qs), 0);
    } else if (action == u"import" || action == u"undo") {
        importBook(c, makeBook(t.directory()));
        // The database is empty before this import, so all 5, 16 and 6 rows of the book are new
        // and none is replaced.
        detail = u"book.xls：科研管理者新增 5、覆盖 0；课题产出新增 16、覆盖 0；项目承担人新增 6、覆盖 0"_qs;
        if (action == u"undo") {
            // The undo writes a row of its own above the import's. Its text starts with the book's
            // name too, so the expected beginning is cut down to that.
            maintenance::undoLastImport(c);
            detail = u"book.xls（"_qs;
        }
    } else if (action == u"export") {
        synthetic::fill(c, {1, 0, 0, 0}, u"甲"_qs);
        const QString file = t.directory() + u"/out.xls"_qs;
        ExportWindow w(c);
        script.expectFile(file).expectOk(u"系统完毕，请到"_qs + file + u"里查看！"_qs);
        w.exportButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isWorking(), 60000); // the export runs on a worker thread
        detail = file;
    } else if (action == u"backup" || action == u"restore") {
        const QString file = t.directory() + u"/b.db"_qs;
        maintenance::backup(c, file);
        // Restoring from the copy just made: the restore's row must end up on top of the log in
        // the restored file.
        if (action == u"restore")
            maintenance::restore(c, file);
        detail = file;
    } else if (action == u"login" || action == u"login failed") {
        LoginWindow login(c);
        QVERIFY(showActive(&login));
        typeText(login.userNameEdit, u"admin"_qs);
        typeText(login.passwordEdit, action == u"login" ? u"pw"_qs : u"wrong"_qs);
        if (action == u"login") {
            QVERIFY(logInThrough(login));
        } else {
            // A refused login opens no further window, so the button is clicked directly instead
            // of through logInThrough.
            script.expectOk(u"用户名或密码不正确，请重试"_qs);
            QTest::mouseClick(login.loginButton, Qt::LeftButton);
        }
    } else if (action == u"account") {
        maintenance::accounts::add(c, u"clerk"_qs, u"pw"_qs, u"10000"_qs, db::users::HashCost::Minimal);
        detail = u"添加用户，权限 10000"_qs;
    }
    QVERIFY(script.done());
    const QStringList rows = trail(c);
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.first(), expected);
    const db::RowSet newest = maintenance::audit::list(c);
    // Only the beginning is compared; an action that set no detail above accepts whatever the log
    // says there.
    QVERIFY2(newest.value(0, u"说明").startsWith(detail), qPrintable(newest.value(0, u"说明")));
    QVERIFY(!newest.value(0, u"计算机").isEmpty());
    if (action == u"save" || action == u"replace" || action == u"delete")
        QCOMPARE(newest.value(0, u"键").size(), 38); // the questionnaire's key
    maintenance::audit::setCurrentAccount(u"tester"_qs);
}

void TestMaintenance::failedChangeWritesNoRowAndFailedRowFailsTheChange()
{
    TempDatabase t;
    db::Connection &c = t.connection();
    DialogScript script;
    ResearchManagerForm w(c);
    // The change fails: no row in the trail.
    t.refuse(c, u"before insert"_qs, u"tdc_kyglz"_qs);
    fillResearchManager(w, u"新医院"_qs, u"v"_qs);
    script.expectOk(u"保存问卷信息失败"_qs);
    w.saveClicked();
    QVERIFY(script.done());
    QCOMPARE(trail(c), QStringList());
    // Lifts the refusal on the questionnaires, so that the next failures can come from the log
    // alone.
    t.allow(c);

    // The trail's row fails: no change either, for a save, an import and an account.
    maintenance::audit::record(c, {u"保存"_qs, {}, {}, {}, {}}); // the table exists
    // From here each insert into the log fails. A change and its log row have to stand or fall
    // together, so each action below must leave its own table as it was.
    t.refuse(c, u"before insert"_qs, u"tdc_log"_qs, false, u"refuse"_qs, u"no trail"_qs);
    fillResearchManager(w, u"新医院"_qs, u"v"_qs);
    script.expectOk(u"保存问卷信息失败"_qs);
    w.saveClicked();
    QVERIFY(script.done());
    QCOMPARE(t.count(u"tdc_kyglz"_qs), 0);
    // The import writes its log row along with the merge. When that row is refused the merged
    // questionnaires have to go again, which the count of projects shows.
    QVERIFY_THROWS_EXCEPTION(db::Error, importBook(c, makeBook(t.directory())));
    QCOMPARE(t.count(u"tdc_xmfzr"_qs), 0);
    if (!c.keepsItsOwnBackups()) // no record of the import there
        QCOMPARE(maintenance::lastImport(c).exists, false);
    QVERIFY_THROWS_EXCEPTION(
        db::Error, maintenance::accounts::add(c, u"clerk"_qs, u"pw"_qs, u"10000"_qs, db::users::HashCost::Minimal));
    QCOMPARE(t.count(u"tdc_user"_qs), 0);
    const QString file = t.directory() + u"/b.db"_qs;
    QVERIFY_THROWS_EXCEPTION(db::Error, maintenance::backup(c, file));
    // A backup that cannot be logged fails as a whole, so no file may be left that the log does
    // not know of.
    QVERIFY(!QFile::exists(file));
    // The one row written to create the table is still the only one.
    QCOMPARE(t.count(u"tdc_log"_qs), 1);
    if (c.keepsItsOwnBackups()) {
        // There the menu's backup, restore and undo say what to use instead, and change nothing.
        t.allow(c);
        Shell shell(c);
        for (QAction *action : {shell.menu->backupAction, shell.menu->restoreAction, shell.menu->undoAction}) {
            script.expectOk(maintenance::serverHistoryText());
            action->trigger();
            QVERIFY(script.done());
        }
        QCOMPARE(t.count(u"tdc_log"_qs), 1);
    }
}

void TestMaintenance::olderFileGainsTheTrailAtLogin()
{
    if (testsupport::onServer())
        QSKIP("a file of an earlier version");
    // A file of the version before the trail: the tables of its layout and nothing else.
    TempDatabase t;
    synthetic::fill(t.connection(), {2, 1, 2, 1}, u"甲"_qs);
    t.addUser(u"admin"_qs, u"pw"_qs);
    QCOMPARE(t.count(u"sqlite_master where type = 'table'"_qs), 8 + 2);
    const QString before = dumpTables(t.connection(), kSurveyTables + QStringList{u"tdc_user"_qs});
    // Reading the log must work before its table exists, and must not create it: an older file
    // opened only to look at stays as it is.
    QCOMPARE(maintenance::audit::list(t.connection()).rowCount(), 0); // reads as empty
    DialogScript script;
    LoginWindow login(t.connection());
    QVERIFY(showActive(&login));
    typeText(login.userNameEdit, u"admin"_qs);
    typeText(login.passwordEdit, u"pw"_qs);
    QVERIFY(logInThrough(login));
    // One table more than before, the log, created by the login itself, which at once writes the
    // first row into it.
    QCOMPARE(t.count(u"sqlite_master where type = 'table'"_qs), 8 + 2 + 1);
    QCOMPARE(trail(t.connection()), QStringList{u"登录|tdc_user||admin"_qs});
    QCOMPARE(dumpTables(t.connection(), kSurveyTables + QStringList{u"tdc_user"_qs}), before);
    maintenance::audit::setCurrentAccount(u"tester"_qs);
}

void TestMaintenance::logWindowFiltersAndExports()
{
    TempDatabase t;
    db::Connection &c = t.connection();
    // No login takes place here, so the log's table has to be made before rows can be put in
    // directly.
    db::schema::ensureTrailTable(c);
    // Fixed times make the filters and the export predictable. Two subjects are awkward for a CSV
    // file: one has a comma and quotes, the other begins like a formula.
    const QList<QStringList> rows{{u"2026-01-05 09:00:00.000"_qs, u"甲"_qs, u"登录"_qs, u""_qs},
                                  {u"2026-01-06 10:00:00.000"_qs, u"乙"_qs, u"保存"_qs, u"第一, \"医院\""_qs},
                                  {u"2026-01-07 11:00:00.000"_qs, u"甲"_qs, u"保存"_qs, u"=2+3"_qs}};
    for (const QStringList &r : rows)
        t.asOwner(
            u"insert into tdc_log (log_time, user_id, computer, action, subject) values ($1, $2, 'pc', $3, $4)"_qs,
            {r[0], r[1], r[2], r[3]});
    DialogScript script;
    AuditLogWindow w(c);
    // Reduces each shown row to its day and account, enough to tell the three rows apart and to
    // see their order.
    auto shown = [&] {
        QStringList out;
        auto *model = w.grid->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, 0).data().toString().left(10) + u' ' + model->index(r, 1).data().toString();
        return out;
    };
    QCOMPARE(shown(), (QStringList{u"2026-01-07 甲"_qs, u"2026-01-06 乙"_qs, u"2026-01-05 甲"_qs}));
    w.accountBox->setCurrentText(u"甲"_qs);
    w.queryButton->click();
    QCOMPARE(shown(), (QStringList{u"2026-01-07 甲"_qs, u"2026-01-05 甲"_qs}));
    w.accountBox->setCurrentText(QString());
    w.actionBox->setCurrentText(u"保存"_qs);
    // The same day in both fields must find the row of 10:00 on it, so the last day counts in full
    // and not just up to midnight at its start.
    w.fromEdit->setText(u"2026-01-06"_qs);
    w.toEdit->setText(u"2026-01-06"_qs);
    w.queryButton->click();
    QCOMPARE(shown(), QStringList{u"2026-01-06 乙"_qs});
    w.toEdit->setText(u"6 Jan"_qs);
    script.expectOk(u"日期请按 yyyy-MM-dd 填写"_qs);
    w.queryButton->click();
    QVERIFY(script.done());
    // Without the end date the filter is 保存 from 2026-01-06 on, which leaves two rows; the export
    // below writes what the grid shows, not the whole log.
    w.toEdit->clear();
    w.queryButton->click();
    // Given without an ending, so the export has to add .csv, which the notice then names.
    const QString csv = t.directory() + u"/log"_qs;
    script.expectFile(csv).expectOk(u"已导出 2 条记录到 %1.csv"_qs.arg(csv));
    w.exportButton->click();
    QVERIFY(script.done());
    QCOMPARE(script.fileRequests().last().directory,
             u"操作日志-"_qs + QDate::currentDate().toString(u"yyyyMMdd"_qs) + u".csv"_qs);
    QFile f(csv + u".csv"_qs);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The byte order mark tells spreadsheet programs that the Chinese text is UTF-8.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // Newest first, with CRLF line ends. The subject with a comma is put in quotes and its own
    // quotes are doubled; =2+3 gets an apostrophe in front so that a spreadsheet shows it as text
    // and does not calculate it.
    QCOMPARE(QString::fromUtf8(bytes.mid(3)), u"时间,账户,计算机,操作,表,键,单位或项目,说明\r\n"
                                              "2026-01-07 11:00:00.000,甲,pc,保存,,,'=2+3,\r\n"
                                              "2026-01-06 10:00:00.000,乙,pc,保存,,,\"第一, \"\"医院\"\"\",\r\n"_qs);
    f.close();
    // Never through a planted link.
    const QString link = t.directory() + u"/link.csv"_qs;
    // The link points to the file exported a moment ago. Writing through it would change that
    // file, so the export refuses and the link stays a link.
    QVERIFY(QFile::link(f.fileName(), link));
    script.expectFile(link).expectOk(u"“%1”是符号链接，为免改写它所指向的文件，不写入；请另选一个文件名"_qs.arg(link));
    w.exportButton->click();
    QVERIFY(script.done());
    QVERIFY(QFileInfo(link).isSymLink());
}

void TestMaintenance::accountsWindow()
{
    TempDatabase t;
    t.addUser(u"admin"_qs, u"pw"_qs);
    db::Connection &c = t.connection();
    DialogScript script;
    AccountsWindow w(c, u"admin"_qs);
    // The lowest cost makes each password cheap to hash, which keeps the test short.
    w.setHashCost(db::users::HashCost::Minimal);
    QVERIFY(showActive(&w));
    QCOMPARE(w.accountList->count(), 1);
    QCOMPARE(w.rightBoxes[4]->text(), u"数据导入与备份恢复"_qs);

    // Add, with the name rule first.
    w.nameEdit->setText(u"录入\t员"_qs);
    typeText(w.passwordEdit, u"abc"_qs);
    // The boxes stand for the digits of the rights text from left to right, so box 0 alone gives
    // 10000, and boxes 0, 1 and 4 further down give 11001.
    w.rightBoxes[0]->setChecked(true);
    script.expectOk(u"用户名不能含有控制字符（制表符、换行符等）"_qs);
    w.addButton->click();
    // Only the name is corrected. The password and the ticked box must have survived the refusal,
    // or the second click could not add the account.
    w.nameEdit->setText(u"录入员"_qs);
    script.expectOk(u"已添加用户“录入员”"_qs);
    w.addButton->click();
    QVERIFY(script.done());
    QCOMPARE(w.accountList->count(), 2);
    QCOMPARE(w.accountList->currentItem()->text(), u"录入员"_qs);
    // Reads the rights from the stored accounts, not from the window's boxes, so it shows what was
    // really saved.
    auto rightsOf = [&](const QString &name) {
        for (const db::UserInfo &u : db::users::list(c))
            if (u.name == name)
                return u.rights;
        return QString();
    };
    QCOMPARE(rightsOf(u"录入员"_qs), u"10000"_qs);

    // Rights.
    w.rightBoxes[1]->setChecked(true);
    w.rightBoxes[4]->setChecked(true);
    script.expectOk(u"已修改用户“录入员”的权限"_qs);
    w.rightsButton->click();
    QCOMPARE(rightsOf(u"录入员"_qs), u"11001"_qs);

    // Reset its password.
    w.passwordEdit->setText(u"new-pw"_qs);
    script.expectOk(u"已重置用户“录入员”的密码"_qs);
    w.resetButton->click();
    QVERIFY(script.done());
    if (testsupport::onServer()) {
        // The server keeps the password (the role's), and no one may read the column.
        c.checkLogin(u"录入员"_qs, u"new-pw"_qs);
        QVERIFY_THROWS_EXCEPTION(db::Error, c.checkLogin(u"录入员"_qs, u"abc"_qs));
    } else {
        const QString stored =
            c.query(u"select user_pwd from tdc_user where user_id = $1"_qs, {u"录入员"_qs}).value(0, 0);
        QVERIFY(db::users::verifyPassword(stored, u"new-pw"_qs));
        QVERIFY(!db::users::verifyPassword(stored, u"abc"_qs));
    }

    // The last holder of all five rights keeps them and stays.
    w.accountList->setCurrentRow(0);
    QCOMPARE(w.nameEdit->text(), u"admin"_qs);
    QVERIFY(w.rightBoxes[3]->isChecked());
    // Taking away one right would leave nobody with all five and so nobody to manage accounts. The
    // change is refused, and the box must be ticked again to match what is stored.
    w.rightBoxes[3]->setChecked(false);
    script.expectOk(u"“admin”是最后一个拥有全部权限的用户，不能取消其权限"_qs);
    w.rightsButton->click();
    QCOMPARE(rightsOf(u"admin"_qs), u"11111"_qs);
    QVERIFY(w.rightBoxes[3]->isChecked());
    // Called directly, the rule of the last full holder throws. Through the window the refusal is
    // worded differently, because admin is also the account that is logged in.
    QVERIFY_THROWS_EXCEPTION(db::Error, maintenance::accounts::remove(c, u"admin"_qs));
    script.expectOk(u"不能删除当前登录的用户"_qs);
    w.removeButton->click();

    // Remove, after the question; a second holder of all rights lets the first go.
    w.accountList->setCurrentRow(1);
    script.expectNo(u"是否删除用户“录入员”"_qs);
    w.removeButton->click();
    QCOMPARE(w.accountList->count(), 2);
    QCOMPARE(script.last().defaultAnswer, ui::Answer::No);
    script.expectYes(u"是否删除用户“录入员”"_qs);
    w.removeButton->click();
    QVERIFY(script.done());
    QCOMPARE(w.accountList->count(), 1);
    // With a second full holder the first may go. The removal is called directly, so the window's
    // rule about the logged-in account does not come into it.
    maintenance::accounts::add(c, u"second"_qs, u"pw"_qs, u"11111"_qs, db::users::HashCost::Minimal);
    maintenance::accounts::remove(c, u"admin"_qs);
    QCOMPARE(rightsOf(u"second"_qs), u"11111"_qs);
    // One row for each change that went through: add, rights, reset, remove, add second, remove
    // admin. The refused and the declined ones wrote nothing.
    QCOMPARE(trail(c).size(), 6);
}

void TestMaintenance::menuRights_data()
{
    QTest::addColumn<QString>("rights");
    // The fifth digit opens backup, restore and undo. The log and the accounts are open only in
    // the row with all five digits, and the password is open in each row, even without rights.
    QTest::addColumn<QList<bool>>("enabled"); // backup, restore, undo, log, accounts, password
    QTest::newRow("all") << u"11111"_qs << QList<bool>{true, true, true, true, true, true};
    QTest::newRow("import only") << u"00001"_qs << QList<bool>{true, true, true, false, false, true};
    QTest::newRow("all but import") << u"11110"_qs << QList<bool>{false, false, false, false, false, true};
    QTest::newRow("none") << u"00000"_qs << QList<bool>{false, false, false, false, false, true};
}

void TestMaintenance::menuRights()
{
    QFETCH(QString, rights);
    QFETCH(QList<bool>, enabled);
    TempDatabase t;
    t.addUser(u"someone"_qs, u"pw"_qs, rights);
    DialogScript script;
    LoginWindow login(t.connection());
    QVERIFY(showActive(&login));
    typeText(login.userNameEdit, u"someone"_qs);
    typeText(login.passwordEdit, u"pw"_qs);
    QList<bool> seen;
    // The actions are read inside the main window that a real login opens, so the way from the
    // stored rights to the menu is covered too. They are collected in the order of the `enabled`
    // column.
    QVERIFY(logInThrough(login, [&](MainWindow *m) {
        const MaintenanceMenu *menu = m->maintenance;
        for (QAction *a : {menu->backupAction, menu->restoreAction, menu->undoAction, menu->logAction,
                           menu->accountsAction, menu->passwordAction})
            seen << a->isEnabled();
    }));
    QCOMPARE(seen, enabled);
    maintenance::audit::setCurrentAccount(u"tester"_qs);
}

void TestMaintenance::changedPasswordLogsIn()
{
    TempDatabase t;
    t.addUser(u"clerk"_qs, u"old-pw"_qs, u"10000"_qs);
    db::Connection &c = t.connection();
    Shell shell(c, u"clerk"_qs);
    shell.menu->applyRights(false, false);
    QVERIFY(shell.menu->passwordAction->isEnabled());
    QVERIFY(!shell.menu->accountsAction->isEnabled());
    DialogScript script;
    // Opens a new dialog for each attempt, so nothing typed earlier is carried over. The box comes
    // up during the click, which is why each expectation stands before its run.
    auto run = [&](const QString &old, const QString &fresh, const QString &repeat) {
        ChangePasswordDialog d(c, u"clerk"_qs);
        d.setHashCost(db::users::HashCost::Minimal);
        QVERIFY(showActive(&d));
        typeText(d.oldEdit, old);
        typeText(d.newEdit, fresh);
        typeText(d.repeatEdit, repeat);
        d.okButton->click();
    };
    script.expectOk(u"两次输入的新密码不一致"_qs);
    run(u"old-pw"_qs, u"new-pw"_qs, u"new-px"_qs);
    script.expectOk(u"原密码不正确"_qs);
    run(u"wrong"_qs, u"new-pw"_qs, u"new-pw"_qs);
    // That the old password still works here shows that the two refused attempts changed nothing.
    script.expectOk(u"密码已修改"_qs);
    run(u"old-pw"_qs, u"new-pw"_qs, u"new-pw"_qs);
    QVERIFY(script.done());

    // At the login window: the old password fails, the new one logs in.
    LoginWindow login(c);
    QVERIFY(showActive(&login));
    typeText(login.userNameEdit, u"clerk"_qs);
    typeText(login.passwordEdit, u"old-pw"_qs);
    script.expectOk(u"用户名或密码不正确，请重试"_qs);
    QTest::mouseClick(login.loginButton, Qt::LeftButton);
    QVERIFY(script.done());
    // Typing adds to what stands in the field, so the refused password is taken out first.
    login.passwordEdit->clear();
    typeText(login.passwordEdit, u"new-pw"_qs);
    QVERIFY(logInThrough(login));
    db::Connection reader; // the clerk may not read the trail
    t.openOwner(reader);
    QCOMPARE(trail(reader).first(), u"登录|tdc_user||clerk"_qs);
    maintenance::audit::setCurrentAccount(u"tester"_qs);
}

QTEST_MAIN(TestMaintenance)
#include "tst_maintenance.moc"
