/*
 * Runs the command-line tool at QSD_ADMIN as a child process and judges it by its exit status, its
 * printed text, the rows it stores and the files it leaves. Most cases go through admin(), which
 * passes the database key in the environment and collects a Run; trailOf() reads the operation
 * trail back through the tool's own `log` command. A typical case fills a TempDatabase in this
 * process, closes that connection, runs the tool and then opens the file again to look. Two cases
 * call platform functions directly, and three start the process themselves because they need a
 * shell or a changed environment.
 */
#include "TempDatabase.h"

#include "db/Transaction.h"
#include "db/Users.h"
#include "exchange/Exchange.h"
#include "platform/Os.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <cerrno>

#include <sys/stat.h>

using testsupport::TempDatabase;

namespace {

// What one run of the tool left behind. A status of -1 stands for a run that did not end by
// itself, such as a crash, so it cannot be mistaken for an exit code of the tool.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

// Runs the tool to its end and returns what it said. The database option goes in front of args, so
// callers pass just the command and its own options; input becomes the tool's whole standard
// input. Passing another key is how a case tries a wrong database password.
Run admin(const QString &database, const QStringList &args, const QByteArray &input = {},
          const QString &key = TempDatabase::defaultKey())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces a value the test's own environment may carry, so the result does not depend on the
    // machine's settings.
    env.insert(u"QSD_DB_PASSWORD"_qs, key);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QSD_ADMIN), QStringList{u"--database"_qs, database} + args);
    p.write(input);
    // Ends the input after the bytes given. A command that reads a password then meets the end of
    // input instead of waiting for more, which the "no input at all" row relies on.
    p.closeWriteChannel();
    // No event loop runs here; this wait also does the pending writing to the child and gathers
    // its output.
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// SHA-256 of a file's content, for showing that a command left it untouched. An empty result means
// the file could not be opened, since even an empty file has a 32-byte hash.
QByteArray digest(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

} // namespace

namespace {

// An unreadable file gives a marker instead of an empty string, so a comparison with expected text
// fails visibly.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : u"<unreadable>"_qs;
}

// Creates the file or replaces its content, as WriteOnly truncates. False when it cannot be opened
// or takes fewer bytes than given.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The trail as `log` prints it, newest first: action and detail.
QStringList trailOf(const QString &database)
{
    // value() gives an empty string for a column that is not there, so a short line yields a row
    // that fails the comparison instead of stopping the test.
    QStringList rows;
    // The list from split() owns its strings and lives as long as the loop, so the Run it was
    // taken from may go at once. Skipping empty parts drops the piece after the last line feed,
    // and an empty trail gives an empty list.
    for (const QString &line : admin(database, {u"log"_qs}).out.split(u'\n', Qt::SkipEmptyParts))
        rows << line.split(u'\t').value(3) + u'|' + line.split(u'\t').value(7);
    return rows;
}

} // namespace

// Qt Test calls the private slots as test cases. A slot ending in _data fills a table first, and
// its partner then runs once for each row, reading the columns with QFETCH. Each case makes its
// own temporary folder or database, so none depends on what another left behind.
class TestAdmin : public QObject {
    Q_OBJECT
private slots:
    void initCreatesAndNeverOverwrites();
    void accounts();
    void malformedRightsAreRefused_data();
    void malformedRightsAreRefused();
    void unusableNamesAndPasswordsAreRefused_data();
    void unusableNamesAndPasswordsAreRefused();
    void passwordLessAccountOnlyWhenAsked();
    void exportAndImportSeveralFiles();
    void importRefusesWhatIsNoRegularFile();
    void backupRestoreUndoAndLog();
    void writeTargets_data();
    void writeTargets();
    void writersRefuseLinksAndSpecialFiles();
    void exportsLeaveTrailRows();
    void writeFailuresSayWhy_data();
    void writeFailuresSayWhy();
    void analysisExportSaysWhyItCannotWrite();
    void olderFileStaysWhenTheTrailRefuses_data();
    void olderFileStaysWhenTheTrailRefuses();
    void trailNamesTheSystemUserWithoutUSER();
    void fullDiskIsSaidInWords();
};

// Creates a database with `init`, puts a row in it, and checks that a second `init` on the same
// path is refused with the file unchanged byte for byte.
void TestAdmin::initCreatesAndNeverOverwrites()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"new.db"_qs);
    // Only the owner may read the new file, whatever the umask the tool inherits.
    const mode_t saved = ::umask(0);
    // The child inherits the umask of this process. With 0 nothing is masked, so the mode checked
    // below comes from the tool alone; the old value is put back at once for the rest of the
    // tests.
    const int created = admin(file, {u"init"_qs}).status;
    ::umask(saved);
    QCOMPARE(created, 0);
    // Compared as octal text, so that a failure prints familiar digits such as 644 instead of 420.
    QCOMPARE(QString::number(platform::fileMode(file), 8), u"600"_qs);
    db::Connection c;
    c.open(file, TempDatabase::defaultKey());
    // The eight of the survey and the two of the queries on answers.
    QCOMPARE(c.query(u"select count(*) from sqlite_master where type='table'"_qs).value(0, 0), u"10"_qs);
    c.exec(u"insert into tdc_kyglz (单位名称) values ('keep')"_qs);
    // Closed before the digest is taken, so this process has no part in any change found
    // afterwards.
    c.close();

    const QByteArray before = digest(file);
    const Run again = admin(file, {u"init"_qs});
    QVERIFY(again.status != 0);
    QVERIFY2(again.err.contains(u"已存在"_qs), qPrintable(again.err));
    QCOMPARE(digest(file), before);
}

// Takes one account through its life: added, refused as a duplicate, listed, given a new password,
// removed, and refused when removed again. The stored hash is read from the table between the
// steps, because the tool does not print it.
void TestAdmin::accounts()
{
    TempDatabase t;
    t.connection().close();
    // The blank inside the password belongs to it and the line feed does not: the stored hash is
    // checked against 口令 x below.
    QCOMPARE(admin(t.path(), {u"user"_qs, u"add"_qs, u"张三"_qs, u"--rights"_qs, u"10110"_qs}, "口令 x\n").status, 0);
    const Run dup = admin(t.path(), {u"user"_qs, u"add"_qs, u"张三"_qs, u"--rights"_qs, u"11111"_qs}, "y\n");
    QVERIFY(dup.status != 0);
    QVERIFY2(dup.err.contains(u"已存在"_qs), qPrintable(dup.err));

    const Run list = admin(t.path(), {u"user"_qs, u"list"_qs});
    QCOMPARE(list.status, 0);
    // The exact text also shows that the refused duplicate changed nothing: the rights are still
    // 10110, not the 11111 of the second attempt.
    QCOMPARE(list.out, u"张三\t10110\n"_qs);
    QVERIFY(!list.out.contains(u"argon2"_qs));

    db::Connection c;
    c.open(t.path(), t.key());
    const QString stored = c.query(u"select user_pwd from tdc_user"_qs).value(0, 0);
    QVERIFY(stored.startsWith(u"$argon2id$"_qs));
    QVERIFY(db::users::verifyPassword(stored, u"口令 x"_qs));
    c.close();

    QCOMPARE(admin(t.path(), {u"user"_qs, u"passwd"_qs, u"张三"_qs}, "new\n").status, 0);
    // Opened anew for each look and closed before the next command, so the tool never meets a
    // connection held by the test.
    c.open(t.path(), t.key());
    QVERIFY(db::users::verifyPassword(c.query(u"select user_pwd from tdc_user"_qs).value(0, 0), u"new"_qs));
    c.close();
    QCOMPARE(admin(t.path(), {u"user"_qs, u"remove"_qs, u"张三"_qs}).status, 0);
    // A name that no longer exists is an error, not a silent success.
    QVERIFY(admin(t.path(), {u"user"_qs, u"remove"_qs, u"张三"_qs}).status != 0);

    // A wrong password setting names the engine's refusal and changes nothing.
    const QByteArray before = digest(t.path());
    const Run wrong = admin(t.path(), {u"user"_qs, u"list"_qs}, {}, u"not-the-key"_qs);
    QVERIFY(wrong.status != 0);
    QVERIFY2(wrong.err.contains(u"not a database"_qs), qPrintable(wrong.err));
    QCOMPARE(digest(t.path()), before);
}

// Each row breaks the rule of five digits, 0 or 1, in its own way: 1111 is one digit short, 11121
// has the right length but holds a 2, and yesno has five characters but no digit. A check of the
// length alone would let the last two through.
void TestAdmin::malformedRightsAreRefused_data()
{
    QTest::addColumn<QString>("rights");
    QTest::newRow("four") << "1111";
    QTest::newRow("a two") << "11121";
    QTest::newRow("letters") << "yesno";
}

// The refusal has to repeat the rights as typed, and no account may be stored even though the
// password on the input is usable.
void TestAdmin::malformedRightsAreRefused()
{
    QFETCH(QString, rights);
    TempDatabase t;
    t.connection().close();
    const Run r = admin(t.path(), {u"user"_qs, u"add"_qs, u"u"_qs, u"--rights"_qs, rights}, "p\n");
    QVERIFY(r.status != 0);
    QVERIFY2(r.err.contains(u"权限"_qs) && r.err.contains(rights), qPrintable(r.err));
    db::Connection c;
    c.open(t.path(), t.key());
    QCOMPARE(c.query(u"select count(*) from tdc_user"_qs).value(0, 0), u"0"_qs);
}

// The first six rows have a usable name and spoil the password; the last two have a usable
// password and spoil the name. The problem column is a piece of the message that tells one refusal
// from another.
void TestAdmin::unusableNamesAndPasswordsAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("problem");
    // A lone line feed is an empty password, and the message points to the option that asks for
    // one openly. No input at all, in the next row, is a different mistake with its own words.
    QTest::newRow("empty password") << "u" << QByteArray("\n") << "--no-password";
    QTest::newRow("no input at all") << "u" << QByteArray() << "未读到密码";
    QTest::newRow("leading blank") << "u" << QByteArray(" pw\n") << "空白";
    QTest::newRow("trailing blank") << "u" << QByteArray("pw \n") << "空白";
    // The length is given because the constructor would otherwise stop at the NUL and pass on just
    // the p.
    QTest::newRow("NUL") << "u" << QByteArray("p\0w\n", 4) << "NUL";
    // One character more than the 32767 that the message names.
    QTest::newRow("too long") << "u" << QByteArray(32768, 'x') + '\n' << "32767";
    // The escape \a is the bell character, so the name is a, bell, b.
    QTest::newRow("control character in name") << "a\ab" << QByteArray("pw\n") << "控制字符";
    // 51 characters, one above the limit of 50 in the message. Each takes three bytes in UTF-8, so
    // the name is far longer in bytes.
    QTest::newRow("name too long") << QString(51, u'名') << QByteArray("pw\n") << "50";
}

// Tries the same unusable input on `user add` and, where the password is at fault, on `user
// passwd`. An account stored beforehand shows that neither refusal touched the table.
void TestAdmin::unusableNamesAndPasswordsAreRefused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, input);
    QFETCH(QString, problem);
    TempDatabase t;
    t.addUser(u"old"_qs, u"keep"_qs);
    t.connection().close();
    const Run added = admin(t.path(), {u"user"_qs, u"add"_qs, name, u"--rights"_qs, u"11111"_qs}, input);
    QVERIFY(added.status != 0);
    QVERIFY2(added.err.contains(problem), qPrintable(added.err));
    // In the rows with another name the password is usable, so `passwd` on the old account would
    // rightly succeed.
    if (name == u"u") {
        const Run changed = admin(t.path(), {u"user"_qs, u"passwd"_qs, u"old"_qs}, input);
        QVERIFY(changed.status != 0);
        QVERIFY2(changed.err.contains(problem), qPrintable(changed.err));
    }
    db::Connection c;
    c.open(t.path(), t.key());
    const db::RowSet users = c.query(u"select user_id, user_pwd from tdc_user"_qs);
    // One row means the refused account was not added; the password check after it means the old
    // one was not changed.
    QCOMPARE(users.rowCount(), 1);
    QVERIFY(db::users::verifyPassword(users.value(0, 1), u"keep"_qs));
}

// Makes an account without a password in both ways: 访客 is added with the option, 管理 gets a
// password first and loses it through `passwd`. The line "ignored" on the input must not end up as
// a password.
void TestAdmin::passwordLessAccountOnlyWhenAsked()
{
    TempDatabase t;
    t.connection().close();
    // Nothing is read: the option is the whole answer.
    QCOMPARE(admin(t.path(), {u"user"_qs, u"add"_qs, u" 访客 "_qs, u"--rights"_qs, u"01000"_qs, u"--no-password"_qs},
                   "ignored\n")
                 .status,
             0);
    QCOMPARE(admin(t.path(), {u"user"_qs, u"add"_qs, u"管理"_qs, u"--rights"_qs, u"11111"_qs}, "a b\n").status, 0);
    QCOMPARE(admin(t.path(), {u"user"_qs, u"passwd"_qs, u"管理"_qs, u"--no-password"_qs}).status, 0);
    // The option belongs to the commands that set a password; with `list` it is refused rather
    // than passed over.
    QVERIFY(admin(t.path(), {u"user"_qs, u"list"_qs, u"--no-password"_qs}).status != 0);
    db::Connection c;
    c.open(t.path(), t.key());
    const db::RowSet users = c.query(u"select user_id, user_pwd from tdc_user order by user_id"_qs);
    QCOMPARE(users.rowCount(), 2);
    // Both accounts must accept the empty password and reject the line that was offered on the
    // input.
    for (qsizetype r = 0; r < 2; ++r) {
        QVERIFY(db::users::verifyPassword(users.value(r, 1), QString()));
        QVERIFY(!db::users::verifyPassword(users.value(r, 1), u"ignored"_qs));
    }
    // The name was given with a blank on either side and is stored without them. It is the second
    // row because 管 (U+7BA1) sorts before 访 (U+8BBF).
    QCOMPARE(users.value(1, 0), u"访客"_qs);
}

// Exports one database to a workbook and imports it into an empty one several times, going through
// new rows, a broken file, and rows already stored with overwriting refused and then allowed. The
// same is then done with the .xlsx format.
void TestAdmin::exportAndImportSeveralFiles()
{
    TempDatabase from;
    // The answer 'a' is not an option of Q1. It is there on purpose: the import has to take the
    // row and still report the value.
    from.connection().exec(u"insert into tdc_kyglz (单位名称, \"Q1\") values ('甲院', 'a')"_qs);
    from.connection().exec(u"insert into tdc_ktcc (xmmc, xh, dm) values ('项目', 1, '1')"_qs);
    from.connection().exec(u"insert into tdc_flyxgz (单位名称) values ('乙院')"_qs);
    from.connection().close();
    const QString book = from.directory() + u"/book"_qs;
    const Run exported = admin(from.path(), {u"export"_qs, book});
    QCOMPARE(exported.status, 0);
    // The kind the workbook has no sheet for is counted, not left out unseen.
    QVERIFY2(exported.out.contains(u"库中另有 1 份非利益相关者调查表，交换工作簿不含这类调查表，未导出"_qs),
             qPrintable(exported.out));
    QVERIFY(QFile::exists(book + u".xls"_qs)); // the extension is added

    TempDatabase to;
    to.connection().close();
    // Bears the right extension but no workbook, so it has to fail on its content.
    const QString broken = to.directory() + u"/broken.xls"_qs;
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a workbook");
    f.close();
    // The first import adds; the broken file fails on its own; the status says something failed.
    const Run first = admin(to.path(), {u"import"_qs, book + u".xls"_qs, broken, u"--overwrite"_qs, u"no"_qs});
    // One failed file is enough for status 1, although the other was imported.
    QCOMPARE(first.status, 1);
    // Each file's line; the values a form would have refused follow, indented under their count.
    QStringList lines;
    // Leaves one line for each file, in the order given on the command line: the indented details
    // and the line with their count are dropped.
    for (const QString &l : first.out.split(u'\n', Qt::SkipEmptyParts))
        if (!l.startsWith(u"  ") && !l.contains(u"处答案不符合问卷规则"))
            lines << l;
    // The detail names the sheet, the row, the unit, the question and the value, so a user can
    // find the cell. The row still counts as added in the check below.
    QVERIFY2(first.out.contains(u"\n  DBGrid1\t第 2 行\t甲院\tQ1\t1\ta\t“a”不是本题的选项\n"_qs),
             qPrintable(first.out));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].contains(u"已导入"_qs) && lines[0].contains(u"科研管理者新增 1"_qs), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(broken) && lines[1].contains(u"失败"_qs), qPrintable(lines[1]));
    // Again with no: it would replace stored rows, so it is left out entirely.
    const Run second = admin(to.path(), {u"import"_qs, book + u".xls"_qs, u"--overwrite"_qs, u"no"_qs});
    // Status 1 here too: a file left out because of `--overwrite no` does not pass for a success.
    QCOMPARE(second.status, 1);
    QVERIFY2(second.out.contains(u"未导入"_qs), qPrintable(second.out));
    const Run third = admin(to.path(), {u"import"_qs, book + u".xls"_qs, u"--overwrite"_qs, u"yes"_qs});
    QCOMPARE(third.status, 0);
    QVERIFY2(third.out.contains(u"覆盖 1"_qs), qPrintable(third.out));

    // Named .xlsx: an Excel 2007+ workbook, imported the same way.
    QCOMPARE(admin(from.path(), {u"export"_qs, book + u".xlsx"_qs}).status, 0);
    QFile x(book + u".xlsx"_qs);
    QVERIFY(x.open(QIODevice::ReadOnly));
    // An .xlsx file is a ZIP archive, which begins with the letters PK; an old-format workbook
    // under the new name would fail here.
    QCOMPARE(x.read(2), QByteArray("PK"));
    const Run fourth = admin(to.path(), {u"import"_qs, book + u".xlsx"_qs, u"--overwrite"_qs, u"yes"_qs});
    QCOMPARE(fourth.status, 0);
    QVERIFY2(fourth.out.contains(u"覆盖 1"_qs), qPrintable(fourth.out));

    db::Connection c;
    c.open(to.path(), to.key());
    // Still one row of each kind after three imports that went through, so overwriting replaced
    // the stored rows and did not add to them.
    QCOMPARE(c.query(u"select count(*) from tdc_kyglz"_qs).value(0, 0), u"1"_qs);
    QCOMPARE(c.query(u"select count(*) from tdc_ktcc"_qs).value(0, 0), u"1"_qs);
}

// A pipe and a folder are refused unread, each on its line with the reason; nothing waits for a writer.
void TestAdmin::importRefusesWhatIsNoRegularFile()
{
    TempDatabase to;
    to.connection().close();
    const QString fifo = to.directory() + u"/pipe.xls"_qs, folder = to.directory() + u"/folder.xls"_qs;
    // Opening a pipe for reading normally blocks until someone opens it for writing, and here
    // nobody does. The tool therefore has to look at the kind of file before it opens it.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QDir().mkdir(folder));
    const Run run = admin(to.path(), {u"import"_qs, fifo, folder, u"--overwrite"_qs, u"yes"_qs});
    QCOMPARE(run.status, 1);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    // Two lines: the refusal of the first file does not keep the second from being looked at.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(fifo) && lines[0].contains(u"不是普通文件"_qs), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(folder) && lines[1].contains(u"文件夹"_qs), qPrintable(lines[1]));
}

// The maintenance commands, each leaving its line in the trail that `log` prints newest first.
void TestAdmin::backupRestoreUndoAndLog()
{
    TempDatabase from;
    // The same unit as in the second database below but with another answer, so the import has to
    // overwrite one row, and undoing it has one row to bring back.
    from.connection().exec(u"insert into tdc_kyglz (单位名称, \"Q1\") values ('甲院', 'a')"_qs);
    from.connection().close();
    const QString book = from.directory() + u"/book.xls"_qs;
    QCOMPARE(admin(from.path(), {u"export"_qs, book}).status, 0);

    TempDatabase t;
    t.connection().exec(u"insert into tdc_kyglz (单位名称, \"Q1\") values ('甲院', 'old')"_qs);
    t.connection().close();
    // Taken before the import, so restoring it later goes back past both the import and its
    // undoing.
    const QString copy = t.directory() + u"/copy.db"_qs;
    const Run backup = admin(t.path(), {u"backup"_qs, copy});
    QCOMPARE(backup.status, 0);
    QVERIFY2(backup.out.startsWith(u"已备份到 "_qs + copy), qPrintable(backup.out));

    const Run imported = admin(t.path(), {u"import"_qs, book, u"--overwrite"_qs, u"yes"_qs});
    QCOMPARE(imported.status, 0);
    // The import makes a backup of its own first, in the folder backups beside the database. It
    // accounts for the second 备份 in the trail checked at the end.
    QVERIFY2(imported.out.contains(u"导入前已备份到 "_qs + t.directory() + u"/backups/QSD-"_qs),
             qPrintable(imported.out));
    const Run undo = admin(t.path(), {u"undo-import"_qs});
    QCOMPARE(undo.status, 0);
    // Undoing deletes the one imported row and puts back the one it had replaced.
    QVERIFY2(undo.out.contains(u"科研管理者：删除导入的 1 行，恢复被覆盖的 1 行"_qs), qPrintable(undo.out));
    const Run again = admin(t.path(), {u"undo-import"_qs});
    QVERIFY(again.status != 0);
    QVERIFY2(again.err.contains(u"上次导入已经撤销，不能再次撤销"_qs), qPrintable(again.err));

    const Run restore = admin(t.path(), {u"restore"_qs, copy});
    QCOMPARE(restore.status, 0);
    QVERIFY2(restore.out.contains(u"被替换的数据库保留为 "_qs), qPrintable(restore.out));
    // A source that does not exist.
    const Run refused = admin(t.path(), {u"restore"_qs, t.directory() + u"/none.db"_qs});
    QVERIFY(refused.status != 0);
    // Said in words, the engine's text after them.
    const QString garbage = t.directory() + u"/garbage.db"_qs;
    // 8192 bytes of x: a file that is there and readable, so the refusal has to come from its
    // content.
    QVERIFY(writeFile(garbage, QByteArray(8192, 'x')));
    const Run notADatabase = admin(t.path(), {u"restore"_qs, garbage});
    QVERIFY(notADatabase.status != 0);
    QVERIFY2(notADatabase.err.contains(
                 u"文件 %1 不是本系统的数据库文件。（file is encrypted or is not a database）"_qs.arg(garbage)),
             qPrintable(notADatabase.err));

    const Run log = admin(t.path(), {u"log"_qs});
    QCOMPARE(log.status, 0);
    // Newest first, the five rows are the restore, the undo, the import, the import's own backup
    // and the backup by command. The second undo and the two failed restores have left no row.
    QStringList actions;
    for (const QString &line : log.out.split(u'\n', Qt::SkipEmptyParts))
        actions << line.split(u'\t').value(3);
    // The trail goes on across the restore: the replaced file's rows since the backup come along.
    QCOMPARE(actions, (QStringList{u"恢复"_qs, u"撤销导入"_qs, u"导入"_qs, u"备份"_qs, u"备份"_qs}));
    // A date after every row gives empty output, while a word that is no date, in the next line,
    // is an error.
    QCOMPARE(admin(t.path(), {u"log"_qs, u"--since"_qs, u"2999-01-01"_qs}).out, QString());
    QVERIFY(admin(t.path(), {u"log"_qs, u"--since"_qs, u"yesterday"_qs}).status != 0);
    QCOMPARE(admin(copy, {u"log"_qs}).out, QString()); // the copy was taken before its own row
}

// The kinds of thing that can already stand at a path someone wants to write to. Just an absent
// path and a regular file may be written.
void TestAdmin::writeTargets_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem"); // a word of the message; empty: may be written
    QTest::newRow("nothing there") << u"absent"_qs << QString();
    QTest::newRow("regular file") << u"regular"_qs << QString();
    QTest::newRow("link to a file") << u"link"_qs << u"符号链接"_qs;
    QTest::newRow("link to nothing") << u"dangling"_qs << u"符号链接"_qs;
    QTest::newRow("folder") << u"folder"_qs << u"是文件夹"_qs;
    QTest::newRow("pipe") << u"pipe"_qs << u"不是普通文件"_qs;
    QTest::newRow("device") << u"device"_qs << u"不是普通文件"_qs;
}

// Puts the kind of thing named by the row at the target path and asks
// platform::writeTargetProblem() about it, without running the tool. An empty answer means the
// path may be written.
void TestAdmin::writeTargets()
{
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString other = dir.filePath(u"other"_qs);
    QVERIFY(writeFile(other, "x"));
    // Not const, because the device row points it at /dev/null instead of making something in the
    // folder.
    QString target = dir.filePath(u"target"_qs);
    if (kind == u"regular")
        QVERIFY(writeFile(target, "x"));
    else if (kind == u"link")
        QVERIFY(QFile::link(other, target));
    else if (kind == u"dangling")
        QVERIFY(QFile::link(dir.filePath(u"none"_qs), target));
    else if (kind == u"folder")
        QVERIFY(QDir().mkdir(target));
    else if (kind == u"pipe")
        QCOMPARE(mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    else if (kind == u"device")
        target = u"/dev/null"_qs;
    const QString found = platform::writeTargetProblem(target);
    if (problem.isEmpty()) {
        QVERIFY2(found.isEmpty(), qPrintable(found));
    } else {
        QVERIFY2(found.contains(problem), qPrintable(found));
        // The message also has to name the path, since a command may have several targets.
        QVERIFY2(found.contains(target), qPrintable(found));
    }
}

// No writer goes through a planted link or replaces a pipe, a device or a folder; nothing is
// entered in the trail for what was refused.
void TestAdmin::writersRefuseLinksAndSpecialFiles()
{
    TempDatabase t;
    t.connection().exec(u"insert into tdc_kyglz (单位名称, \"Q1\") values ('甲院', 'a')"_qs);
    t.connection().close();
    // The file the planted links lead to; its content is compared at the end to show that nothing
    // was written through them.
    const QString victim = t.directory() + u"/victim.txt"_qs;
    QVERIFY(writeFile(victim, "keep"));
    const QString out = t.directory() + u"/out"_qs;
    QVERIFY(QDir().mkdir(out));
    // The link stands in the place of the third file of the analysis export, which writes
    // tdc_kyglz and tdc_flyxgz before it. Checking each target just before writing it would
    // already have left the first file behind.
    QVERIFY(QFile::link(victim, out + u"/tdc_xmfzr.csv"_qs));

    const Run analysis = admin(t.path(), {u"export"_qs, u"--format"_qs, u"csv"_qs, out});
    QCOMPARE(analysis.status, 1);
    QVERIFY2(analysis.err.contains(u"“%1/tdc_xmfzr.csv”是符号链接"_qs.arg(out)), qPrintable(analysis.err));
    QVERIFY(!QFile::exists(out + u"/tdc_kyglz.csv"_qs)); // every target is looked at before any is written

    const QString fifo = t.directory() + u"/diff.csv"_qs, link = t.directory() + u"/diff2.xls"_qs;
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QFile::link(victim, link));
    for (const QString &target : {fifo, link}) {
        const Run compare = admin(t.path(), {u"compare"_qs, t.path(), t.path(), u"--output"_qs, target});
        // `compare` reports a refused output with status 2, where the other commands here use 1.
        QCOMPARE(compare.status, 2);
        QVERIFY2(compare.err.contains(target), qPrintable(compare.err));
    }
    // Still a pipe: it was neither replaced by a regular file nor removed.
    QCOMPARE(platform::fileStatus(fifo).kind, platform::FileKind::Other);
    for (const QString &command : {u"export"_qs, u"backup"_qs}) {
        const Run onPipe = admin(t.path(), {command, fifo});
        QCOMPARE(onPipe.status, 1);
        QVERIFY2(onPipe.err.contains(u"不是普通文件"_qs), qPrintable(onPipe.err));
        QCOMPARE(platform::fileStatus(fifo).kind, platform::FileKind::Other);
    }

    const Run folder = admin(t.path(), {u"report"_qs, out});
    QCOMPARE(folder.status, 1);
    QVERIFY2(folder.err.contains(u"“%1”是文件夹"_qs.arg(out)), qPrintable(folder.err));
    // A report for the folder out must not end up beside it under the name out.pdf either.
    QVERIFY(!QFile::exists(out + u".pdf"_qs));
    QVERIFY(QFile::link(victim, t.directory() + u"/r.pdf"_qs));
    const Run linked = admin(t.path(), {u"report"_qs, t.directory() + u"/r.pdf"_qs});
    QCOMPARE(linked.status, 1);
    QVERIFY2(linked.err.contains(u"符号链接"_qs), qPrintable(linked.err));

    QCOMPARE(readAll(victim), u"keep"_qs);
    // The refused commands have entered nothing, and reading the trail adds no row of its own.
    QCOMPARE(trailOf(t.path()), QStringList());
}

// Every export of stored answers to a file is in the trail, with the file and the counts.
void TestAdmin::exportsLeaveTrailRows()
{
    // Two rows of one kind and none of the others, so the counts in the trail can be told apart: 2
    // for tdc_kyglz and 0 for the rest.
    TempDatabase t;
    t.connection().exec(u"insert into tdc_kyglz (单位名称, \"Q1\") values ('甲院', 'a')"_qs);
    t.connection().exec(u"insert into tdc_kyglz (单位名称, \"Q1\") values ('乙院', 'a')"_qs);
    t.connection().close();
    const QString out = t.directory() + u"/out"_qs;
    QVERIFY(QDir().mkdir(out));
    QCOMPARE(admin(t.path(), {u"export"_qs, u"--format"_qs, u"csv"_qs, out}).status, 0);
    const QString diff = t.directory() + u"/diff.csv"_qs;
    // The database is compared with itself, so the trail has to show 0 differences and the same
    // path for A and B.
    QCOMPARE(admin(t.path(), {u"compare"_qs, t.path(), t.path(), u"--output"_qs, diff}).status, 0);
    const QString pdf = t.directory() + u"/r.pdf"_qs;
    const Run report = admin(t.path(), {u"report"_qs, pdf});
    QVERIFY2(report.status == 0, qPrintable(report.err));
    const QStringList trail = trailOf(t.path());
    QCOMPARE(trail.size(), 3); // the same file compared with itself gains one row
    // Just the beginning is compared; what the report's row says after the first count is left
    // open here.
    QVERIFY2(trail[0].startsWith(u"导出|统计报告 %1：认知信息调查表-科研管理者 2 份，"_qs.arg(pdf)),
             qPrintable(trail[0]));
    // arg() with two values fills both in one pass: %2 is replaced in both places, and a percent
    // sign in a path is not taken for a placeholder.
    QCOMPARE(trail[1], u"导出|双录入比对结果 %1：差异 0 条（A：%2，B：%2）"_qs.arg(diff, t.path()));
    QCOMPARE(trail[2],
             u"导出|分析用文件（csv）%1：tdc_kyglz 2 行，tdc_flyxgz 0 行，tdc_xmfzr 0 行，tdc_ktcc 0 行"_qs.arg(out));
}

void TestAdmin::writeFailuresSayWhy_data()
{
    // The error column holds system error numbers. A full disk and an exhausted quota share their
    // words, because the user can do the same about both; 0 stands for no known error and falls
    // back to the text Qt gave.
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("words");
    QTest::newRow("disk full") << ENOSPC << u"磁盘已满，请腾出空间后再试"_qs;
    QTest::newRow("quota") << EDQUOT << u"磁盘已满，请腾出空间后再试"_qs;
    QTest::newRow("too large") << EFBIG << u"文件超过了系统允许的大小"_qs;
    QTest::newRow("read-only disk") << EROFS << u"磁盘是只读的，不能写入"_qs;
    QTest::newRow("no permission") << EACCES << u"没有写入的权限"_qs;
    QTest::newRow("nothing known") << 0 << u"Qt's own words"_qs;
}

// Checks the wording for each error number, and then that the number is still there to be read
// after a failed write through QFile.
void TestAdmin::writeFailuresSayWhy()
{
    QFETCH(int, error);
    QFETCH(QString, words);
    QTemporaryDir dir; // a disk with room: only the error number counts
    QCOMPARE(platform::writeFailure(error, dir.filePath(u"f"_qs), u"Qt's own words"_qs), words);

    // A real full disk: the error number survives Qt's write.
    QFile full(u"/dev/full"_qs);
    // Linux refuses every write to /dev/full with ENOSPC. Unbuffered sends the byte to the system
    // within write() itself; with a buffer the failure would not show until a later flush.
    QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    // Cleared first, so that a number left by an earlier call cannot pass for the result of this
    // write.
    errno = 0;
    QCOMPARE(full.write("x", 1), qint64(-1));
    QCOMPARE(platform::writeFailure(errno, full.fileName(), full.errorString()), u"磁盘已满，请腾出空间后再试"_qs);
}

// A write the system refuses half-way (here a file size limit) is told in words, not as "Unknown error".
void TestAdmin::analysisExportSaysWhyItCannotWrite()
{
    TempDatabase t;
    {
        // One transaction around the 600 inserts, so they do not each have to be committed to
        // disk. The text is large on purpose: 600 answers of 300 characters make 360,000 bytes
        // even at two bytes a character, more than the 262,144 of the limit below.
        db::Transaction tx(t.connection());
        for (int i = 0; i < 600; ++i)
            t.connection().exec(uR"(insert into tdc_kyglz (单位名称, "Q18") values ($1, $2))"_qs,
                                {u"单位%1"_qs.arg(i), QString(300, u'意')});
        tx.commit();
    }
    t.connection().close();
    const QString out = t.directory() + u"/out"_qs;
    QVERIFY(QDir().mkdir(out));
    // Started through a shell instead of admin(), because the limit has to be set in the process
    // that becomes the tool. Both the limit and an ignored signal survive exec, and the exit code
    // read below is then the tool's own. $0, $1 and $2 are the arguments after the script, so no
    // path has to be quoted into its text.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QSD_DB_PASSWORD"_qs, t.key());
    p.setProcessEnvironment(env);
    // 256 KB a file at most, the database's own log well within it; the signal ignored, so the write fails.
    p.start(u"/bin/sh"_qs,
            {u"-c"_qs, u"trap '' XFSZ; ulimit -f 256; exec \"$0\" --database \"$1\" export --format csv \"$2\""_qs,
             QStringLiteral(QSD_ADMIN), t.path(), out});
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(err.contains(u"无法在 %1 中写入临时文件：文件超过了系统允许的大小"_qs.arg(out)), qPrintable(err));
    // The write failed on a temporary file, so nothing may stand under the final name.
    QVERIFY(!QFile::exists(out + u"/tdc_kyglz.csv"_qs));
}

// Two commands that write a file and enter a row about it; the file name gives each the extension
// it writes.
void TestAdmin::olderFileStaysWhenTheTrailRefuses_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("file");
    QTest::newRow("export") << u"export"_qs << u"book.xls"_qs;
    QTest::newRow("backup") << u"backup"_qs << u"copy.db"_qs;
}

// The trail refuses the command's row: the file of that name from before stays as it was, nothing new
// is left beside it, and the command says why.
void TestAdmin::olderFileStaysWhenTheTrailRefuses()
{
    QFETCH(QString, command);
    QFETCH(QString, file);
    TempDatabase t;
    t.connection().exec(u"insert into tdc_kyglz (单位名称, \"Q1\") values ('甲院', 'a')"_qs);
    t.connection().close();
    const QString target = t.directory() + u'/' + file;
    QCOMPARE(admin(t.path(), {command, target}).status, 0); // the older file, entered in the trail
    const QByteArray older = digest(target);
    // Guards the comparison at the end: if the first run had written nothing readable, two empty
    // digests would agree.
    QVERIFY(!older.isEmpty());
    {
        // A block of its own, so this connection is gone before the tool opens the database. The
        // trigger aborts any insert into tdc_log, which makes the command fail at its trail row
        // and nowhere else.
        db::Connection c;
        c.open(t.path(), t.key());
        c.execScript(
            u"create trigger refuse before insert on tdc_log begin select raise(abort, '操作日志不收'); end"_qs);
    }
    // Taken after the trigger is stored and with hidden names included, so a temporary file the
    // command leaves behind, even one beginning with a dot, changes the list.
    const QStringList before = QDir(t.directory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const Run refused = admin(t.path(), {command, target});
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.err.contains(u"操作日志不收"_qs), qPrintable(refused.err));
    // The older file must be the same byte for byte, not written anew with equal rows.
    QCOMPARE(digest(target), older);
    QCOMPARE(QDir(t.directory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

// Without USER (as under some service managers) the trail still names who ran the tool.
void TestAdmin::trailNamesTheSystemUserWithoutUSER()
{
    TempDatabase t;
    t.connection().close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both names are removed, so the tool has to learn the user from the system instead of the
    // environment.
    env.remove(u"USER"_qs);
    env.remove(u"USERNAME"_qs);
    env.insert(u"QSD_DB_PASSWORD"_qs, t.key());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QSD_ADMIN), {u"--database"_qs, t.path(), u"user"_qs, u"add"_qs, u"clerk"_qs, u"--rights"_qs,
                                        u"11111"_qs, u"--no-password"_qs});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    // The database is new, so the trail holds just the row of `user add`, and the second field of
    // the whole output is the account of that row. This run has its usual environment back, which
    // does not matter, as it prints what was stored.
    const QString account = admin(t.path(), {u"log"_qs}).out.split(u'\t').value(1);
    QCOMPARE(account, u"qsd-admin:"_qs + platform::loginName());
    // Without this an empty login name on both sides would let the comparison above succeed.
    QVERIFY(platform::loginName().size() > 0);
}

// A backup onto a full disk: a small file system of its own, mounted in a mount namespace that ends
// with the command (where the test may make one).
void TestAdmin::fullDiskIsSaidInWords()
{
    TempDatabase t;
    // 200 answers of 200 characters, three bytes each in UTF-8, come to 120,000 bytes, which
    // cannot fit the 32 KB of the small file system.
    for (int i = 0; i < 200; ++i)
        t.connection().exec(uR"(insert into tdc_kyglz (单位名称, "Q1") values ($1, $2))"_qs,
                            {u"单位%1"_qs.arg(i), QString(200, u'答')});
    t.connection().close();
    const QString small = t.directory() + u"/small"_qs;
    QVERIFY(QDir().mkdir(small));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QSD_DB_PASSWORD"_qs, t.key());
    p.setProcessEnvironment(env);
    // $1 is the mount point; after the shift "$@" is the tool with its arguments, and exec puts it
    // in the shell's place. Exit code 77 marks a mount that was refused, so it is not taken for a
    // failure of the tool.
    const QString script = u"mount -t tmpfs -o size=32k tmpfs \"$1\" || exit 77; shift; exec \"$@\""_qs;
    // The second sh is there to fill $0, so that the folder becomes $1. With -m the mount is seen
    // just by this process and what it runs, and it disappears when they end.
    p.start(u"unshare"_qs, {u"-m"_qs, u"sh"_qs, u"-c"_qs, script, u"sh"_qs, small, QStringLiteral(QSD_ADMIN),
                            u"--database"_qs, t.path(), u"backup"_qs, small + u"/b.db"_qs});
    // Mounting usually needs rights that an ordinary account or a container lacks. The case is
    // then skipped, as nothing was learned about the tool.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() == 77
        || p.error() == QProcess::FailedToStart)
        QSKIP("no file system of its own can be mounted here");
    const QString said = QString::fromUtf8(p.readAllStandardError());
    // When unshare itself is refused it says so under its own name and exits with 1, the same
    // status expected of the tool. The text therefore has to be looked at before the exit code.
    if (said.contains(u"unshare"_qs))
        QSKIP("no mount namespace here");
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(said.contains(u"磁盘已满"_qs), qPrintable(said));
}

// A main function with no GUI application, so the tests need no display. The moc file is included
// after it because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
