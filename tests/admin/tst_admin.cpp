#include "TempDatabase.h"

#include "db/Users.h"
#include "exchange/Exchange.h"
#include "platform/Os.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

using testsupport::TempDatabase;

namespace {

struct Run {
    int status = -1;
    QString out;
    QString err;
};

Run admin(const QString &database, const QStringList &args, const QByteArray &input = {},
          const QString &key = TempDatabase::defaultKey())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QSD_DB_PASSWORD"_qs, key);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QSD_ADMIN), QStringList{u"--database"_qs, database} + args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QByteArray digest(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

} // namespace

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
};

void TestAdmin::initCreatesAndNeverOverwrites()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"new.db"_qs);
    // Only the owner may read the new file, whatever the umask the tool inherits.
    const mode_t saved = ::umask(0);
    const int created = admin(file, {u"init"_qs}).status;
    ::umask(saved);
    QCOMPARE(created, 0);
    QCOMPARE(QString::number(platform::fileMode(file), 8), u"600"_qs);
    db::Connection c;
    c.open(file, TempDatabase::defaultKey());
    QCOMPARE(c.query(u"select count(*) from sqlite_master where type='table'"_qs).value(0, 0), u"8"_qs);
    c.exec(u"insert into tdc_kyglz (单位名称) values ('keep')"_qs);
    c.close();

    const QByteArray before = digest(file);
    const Run again = admin(file, {u"init"_qs});
    QVERIFY(again.status != 0);
    QVERIFY2(again.err.contains(u"已存在"_qs), qPrintable(again.err));
    QCOMPARE(digest(file), before);
}

void TestAdmin::accounts()
{
    TempDatabase t;
    t.connection().close();
    QCOMPARE(admin(t.path(), {u"user"_qs, u"add"_qs, u"张三"_qs, u"--rights"_qs, u"10110"_qs}, "口令 x\n").status, 0);
    const Run dup = admin(t.path(), {u"user"_qs, u"add"_qs, u"张三"_qs, u"--rights"_qs, u"11111"_qs}, "y\n");
    QVERIFY(dup.status != 0);
    QVERIFY2(dup.err.contains(u"已存在"_qs), qPrintable(dup.err));

    const Run list = admin(t.path(), {u"user"_qs, u"list"_qs});
    QCOMPARE(list.status, 0);
    QCOMPARE(list.out, u"张三\t10110\n"_qs);
    QVERIFY(!list.out.contains(u"argon2"_qs));

    db::Connection c;
    c.open(t.path(), t.key());
    const QString stored = c.query(u"select user_pwd from tdc_user"_qs).value(0, 0);
    QVERIFY(stored.startsWith(u"$argon2id$"_qs));
    QVERIFY(db::users::verifyPassword(stored, u"口令 x"_qs));
    c.close();

    QCOMPARE(admin(t.path(), {u"user"_qs, u"passwd"_qs, u"张三"_qs}, "new\n").status, 0);
    c.open(t.path(), t.key());
    QVERIFY(db::users::verifyPassword(c.query(u"select user_pwd from tdc_user"_qs).value(0, 0), u"new"_qs));
    c.close();
    QCOMPARE(admin(t.path(), {u"user"_qs, u"remove"_qs, u"张三"_qs}).status, 0);
    QVERIFY(admin(t.path(), {u"user"_qs, u"remove"_qs, u"张三"_qs}).status != 0);

    // A wrong password setting names the engine's refusal and changes nothing.
    const QByteArray before = digest(t.path());
    const Run wrong = admin(t.path(), {u"user"_qs, u"list"_qs}, {}, u"not-the-key"_qs);
    QVERIFY(wrong.status != 0);
    QVERIFY2(wrong.err.contains(u"not a database"_qs), qPrintable(wrong.err));
    QCOMPARE(digest(t.path()), before);
}

void TestAdmin::malformedRightsAreRefused_data()
{
    QTest::addColumn<QString>("rights");
    QTest::newRow("four") << "1111";
    QTest::newRow("a two") << "11121";
    QTest::newRow("letters") << "yesno";
}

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

void TestAdmin::unusableNamesAndPasswordsAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("problem");
    QTest::newRow("empty password") << "u" << QByteArray("\n") << "--no-password";
    QTest::newRow("no input at all") << "u" << QByteArray() << "未读到密码";
    QTest::newRow("leading blank") << "u" << QByteArray(" pw\n") << "空白";
    QTest::newRow("trailing blank") << "u" << QByteArray("pw \n") << "空白";
    QTest::newRow("NUL") << "u" << QByteArray("p\0w\n", 4) << "NUL";
    QTest::newRow("too long") << "u" << QByteArray(32768, 'x') + '\n' << "32767";
    QTest::newRow("control character in name") << "a\ab" << QByteArray("pw\n") << "控制字符";
    QTest::newRow("name too long") << QString(51, u'名') << QByteArray("pw\n") << "50";
}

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
    if (name == u"u") {
        const Run changed = admin(t.path(), {u"user"_qs, u"passwd"_qs, u"old"_qs}, input);
        QVERIFY(changed.status != 0);
        QVERIFY2(changed.err.contains(problem), qPrintable(changed.err));
    }
    db::Connection c;
    c.open(t.path(), t.key());
    const db::RowSet users = c.query(u"select user_id, user_pwd from tdc_user"_qs);
    QCOMPARE(users.rowCount(), 1);
    QVERIFY(db::users::verifyPassword(users.value(0, 1), u"keep"_qs));
}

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
    QVERIFY(admin(t.path(), {u"user"_qs, u"list"_qs, u"--no-password"_qs}).status != 0);
    db::Connection c;
    c.open(t.path(), t.key());
    const db::RowSet users = c.query(u"select user_id, user_pwd from tdc_user order by user_id"_qs);
    QCOMPARE(users.rowCount(), 2);
    for (qsizetype r = 0; r < 2; ++r) {
        QVERIFY(db::users::verifyPassword(users.value(r, 1), QString()));
        QVERIFY(!db::users::verifyPassword(users.value(r, 1), u"ignored"_qs));
    }
    QCOMPARE(users.value(1, 0), u"访客"_qs);
}

void TestAdmin::exportAndImportSeveralFiles()
{
    TempDatabase from;
    from.connection().exec(u"insert into tdc_kyglz (单位名称, Q1) values ('甲院', 'a')"_qs);
    from.connection().exec(u"insert into tdc_ktcc (xmmc, xh, dm) values ('项目', 1, '1')"_qs);
    from.connection().close();
    const QString book = from.directory() + u"/book"_qs;
    const Run exported = admin(from.path(), {u"export"_qs, book});
    QCOMPARE(exported.status, 0);
    QVERIFY(QFile::exists(book + u".xls"_qs)); // the extension is added

    TempDatabase to;
    to.connection().close();
    const QString broken = to.directory() + u"/broken.xls"_qs;
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a workbook");
    f.close();
    // The first import adds; the broken file fails on its own; the status says something failed.
    const Run first = admin(to.path(), {u"import"_qs, book + u".xls"_qs, broken, u"--overwrite"_qs, u"no"_qs});
    QCOMPARE(first.status, 1);
    // Each file's line; the values a form would have refused follow, indented under their count.
    QStringList lines;
    for (const QString &l : first.out.split(u'\n', Qt::SkipEmptyParts))
        if (!l.startsWith(u"  ") && !l.contains(u"处答案不符合问卷规则"))
            lines << l;
    QVERIFY2(first.out.contains(u"\n  DBGrid1\t第 2 行\t甲院\tQ1\t1\ta\t“a”不是本题的选项\n"_qs),
             qPrintable(first.out));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].contains(u"已导入"_qs) && lines[0].contains(u"科研管理者新增 1"_qs), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(broken) && lines[1].contains(u"失败"_qs), qPrintable(lines[1]));
    // Again with no: it would replace stored rows, so it is left out entirely.
    const Run second = admin(to.path(), {u"import"_qs, book + u".xls"_qs, u"--overwrite"_qs, u"no"_qs});
    QCOMPARE(second.status, 1);
    QVERIFY2(second.out.contains(u"未导入"_qs), qPrintable(second.out));
    const Run third = admin(to.path(), {u"import"_qs, book + u".xls"_qs, u"--overwrite"_qs, u"yes"_qs});
    QCOMPARE(third.status, 0);
    QVERIFY2(third.out.contains(u"覆盖 1"_qs), qPrintable(third.out));

    db::Connection c;
    c.open(to.path(), to.key());
    QCOMPARE(c.query(u"select count(*) from tdc_kyglz"_qs).value(0, 0), u"1"_qs);
    QCOMPARE(c.query(u"select count(*) from tdc_ktcc"_qs).value(0, 0), u"1"_qs);
}

// A pipe and a folder are refused unread, each on its line with the reason; nothing waits for a writer.
void TestAdmin::importRefusesWhatIsNoRegularFile()
{
    TempDatabase to;
    to.connection().close();
    const QString fifo = to.directory() + u"/pipe.xls"_qs, folder = to.directory() + u"/folder.xls"_qs;
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QDir().mkdir(folder));
    const Run run = admin(to.path(), {u"import"_qs, fifo, folder, u"--overwrite"_qs, u"yes"_qs});
    QCOMPARE(run.status, 1);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(fifo) && lines[0].contains(u"不是普通文件"_qs), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(folder) && lines[1].contains(u"文件夹"_qs), qPrintable(lines[1]));
}

// The maintenance commands, each leaving its line in the trail that `log` prints newest first.
void TestAdmin::backupRestoreUndoAndLog()
{
    TempDatabase from;
    from.connection().exec(u"insert into tdc_kyglz (单位名称, Q1) values ('甲院', 'a')"_qs);
    from.connection().close();
    const QString book = from.directory() + u"/book.xls"_qs;
    QCOMPARE(admin(from.path(), {u"export"_qs, book}).status, 0);

    TempDatabase t;
    t.connection().exec(u"insert into tdc_kyglz (单位名称, Q1) values ('甲院', 'old')"_qs);
    t.connection().close();
    const QString copy = t.directory() + u"/copy.db"_qs;
    const Run backup = admin(t.path(), {u"backup"_qs, copy});
    QCOMPARE(backup.status, 0);
    QVERIFY2(backup.out.startsWith(u"已备份到 "_qs + copy), qPrintable(backup.out));

    const Run imported = admin(t.path(), {u"import"_qs, book, u"--overwrite"_qs, u"yes"_qs});
    QCOMPARE(imported.status, 0);
    QVERIFY2(imported.out.contains(u"导入前已备份到 "_qs + t.directory() + u"/backups/QSD-"_qs),
             qPrintable(imported.out));
    const Run undo = admin(t.path(), {u"undo-import"_qs});
    QCOMPARE(undo.status, 0);
    QVERIFY2(undo.out.contains(u"科研管理者：删除导入的 1 行，恢复被覆盖的 1 行"_qs), qPrintable(undo.out));
    const Run again = admin(t.path(), {u"undo-import"_qs});
    QVERIFY(again.status != 0);
    QVERIFY2(again.err.contains(u"上次导入已经撤销，不能再次撤销"_qs), qPrintable(again.err));

    const Run restore = admin(t.path(), {u"restore"_qs, copy});
    QCOMPARE(restore.status, 0);
    QVERIFY2(restore.out.contains(u"被替换的数据库保留为 "_qs), qPrintable(restore.out));
    const Run refused = admin(t.path(), {u"restore"_qs, t.directory() + u"/none.db"_qs});
    QVERIFY(refused.status != 0);

    const Run log = admin(t.path(), {u"log"_qs});
    QCOMPARE(log.status, 0);
    QStringList actions;
    for (const QString &line : log.out.split(u'\n', Qt::SkipEmptyParts))
        actions << line.split(u'\t').value(3);
    // The trail goes on across the restore: the replaced file's rows since the backup come along.
    QCOMPARE(actions, (QStringList{u"恢复"_qs, u"撤销导入"_qs, u"导入"_qs, u"备份"_qs, u"备份"_qs}));
    QCOMPARE(admin(t.path(), {u"log"_qs, u"--since"_qs, u"2999-01-01"_qs}).out, QString());
    QVERIFY(admin(t.path(), {u"log"_qs, u"--since"_qs, u"yesterday"_qs}).status != 0);
    QCOMPARE(admin(copy, {u"log"_qs}).out, QString()); // the copy was taken before its own row
}

QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
