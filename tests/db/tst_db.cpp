/*
 * Tests the database layer on real encrypted files: opening and its error texts, locking,
 * transactions, parameters, schema, accounts and settings. A test of the database usually takes a
 * TempDatabase, an encrypted file with the schema in place, and works through its connection;
 * where a second program is imitated, another Connection opens the same path with the same key.
 * Refusals are expected as db::Error, and where the user's wording matters its message is
 * compared. The working directory and the umask belong to the whole process, so the tests that
 * change them put them back.
 */
#include "TempDatabase.h"
#include "db/Connection.h"
#include "db/RowSetModel.h"
#include "db/Schema.h"
#include "db/Settings.h"
#include "db/Transaction.h"
#include "db/Users.h"
#include "platform/Os.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <thread>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::TempDatabase;

// QTest runs the slots in this order and feeds a slot from the one of the same name with _data.
// The tests do not build on one another: the databases they use are made inside them.
class TestDb : public QObject {
    Q_OBJECT
private slots:
    void fileIsEncryptedAndOpensOnlyWithItsKey();
    void stockShellOpensTheFileWithItsKey();
    void openFailuresCarryTheEngineText_data();
    void openFailuresCarryTheEngineText();
    void closedConnectionRetriesOnEveryUse();
    void emptyKeyIsNamed();
    void lockedFileWaitsOnceAndSaysAnotherCopyIsWriting();
    void fullAndReadOnlyAreSaidInWords();
    void newFileIsForItsOwnerOnly_data();
    void newFileIsForItsOwnerOnly();
    void schemaHasTheEightTablesInOrder();
    void insertGetsABracedGuidAndEmptyTextStays();
    void namesMatchWithoutRegardToCase();
    void boundValuesAreNeverSql();
    void parametersAreNumberedInOrder();
    void loneSurrogateKeepsItsNeighbour();
    void transactionRollsBackUnlessCommitted();
    void readTransactionSeesOneState();
    void cursorMarksAndModel();
    void passwordsAreHashedAndChecked();
    void rightsStringsAreValidated_data();
    void rightsStringsAreValidated();
    void everyCheckCostsOneVerification();
    void accountRules_data();
    void accountRules();
    void databaseOptionIsTakenOnce_data();
    void databaseOptionIsTakenOnce();
    void filePasswordIsNotAServersAndIsSaidSo();
};

void TestDb::fileIsEncryptedAndOpensOnlyWithItsKey()
{
    TempDatabase t;
    t.addUser(u"张三"_qs, u"秘密pw"_qs);
    // The last connection is closed first: SQLite then folds the write-ahead log into the main
    // file. Otherwise the account might still be in the -wal file, and its absence from these
    // bytes would prove nothing.
    t.connection().close();
    QFile f(t.path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(!bytes.startsWith("SQLite format 3"));
    QVERIFY(!bytes.contains(QStringLiteral("秘密pw").toUtf8()));
    QVERIFY(!bytes.contains(QStringLiteral("张三").toUtf8()));

    // The same name read back with the key shows that the account is in the file, and that it was
    // the encryption that hid it above.
    db::Connection c;
    c.open(t.path(), t.key());
    const db::RowSet users = c.query(u"select user_id, user_pwd from tdc_user"_qs);
    QCOMPARE(users.value(0, 0), u"张三"_qs);
    QVERIFY(users.value(0, 1).startsWith(u"$argon2id$"));
}

void TestDb::stockShellOpensTheFileWithItsKey()
{
    // Users can always get their data out with the standard tool and SQLCipher's default settings.
    TempDatabase t;
    t.addUser(u"导出者"_qs, u"pw"_qs);
    t.connection().close();
    QProcess shell;
    shell.start(u"sqlcipher"_qs, {t.path()});
    QVERIFY2(shell.waitForStarted(), "the sqlcipher shell is not installed");
    shell.write(QStringLiteral("PRAGMA key='%1';\nselect user_id from tdc_user;\n").arg(t.key()).toUtf8());
    // End of input makes the shell leave; without it waitForFinished would sit out its 30 s.
    shell.closeWriteChannel();
    QVERIFY(shell.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()).split(u'\n').filter(u"导出者"_qs).size(), 1);
}

// The full message is the words, then the engine's own text in full-width brackets. The last three
// cases share one engine text, so their different words show that the program tells them apart
// itself.
void TestDb::openFailuresCarryTheEngineText_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("words"); // %1: the file's path, %2: its absolute path
    QTest::addColumn<QString>("engineText");
    QTest::newRow("missing file") << "missing"
                                  << "找不到数据库文件：%2。"
                                  << "unable to open database file";
    QTest::newRow("missing folder") << "nofolder"
                                    << "找不到数据库文件：%2（其所在的文件夹也不存在）。"
                                    << "unable to open database file";
    QTest::newRow("folder") << "folder"
                            << "“%1”是文件夹，不是数据库文件。"
                            << "unable to open database file";
    QTest::newRow("wrong key") << "wrongkey"
                               << "数据库密码不对，无法打开数据库文件 %1（也可能该文件已损坏）。"
                               << "file is encrypted or is not a database";
    QTest::newRow("not a database") << "garbage"
                                    << "文件 %1 不是本系统的数据库文件。"
                                    << "file is encrypted or is not a database";
    QTest::newRow("unencrypted") << "plain"
                                 << "文件 %1 不是本系统加密的数据库文件（是未加密的 SQLite 文件，或已损坏）。"
                                 << "file is encrypted or is not a database";
}

void TestDb::openFailuresCarryTheEngineText()
{
    QFETCH(QString, what);
    QFETCH(QString, words);
    QFETCH(QString, engineText);
    TempDatabase t;
    t.connection().close();
    QString path = t.path();
    if (what == u"missing")
        path = t.directory() + u"/none.db"_qs;
    if (what == u"nofolder")
        path = t.directory() + u"/absent/none.db"_qs;
    if (what == u"folder") {
        path = t.directory() + u"/folder.db"_qs;
        QVERIFY(QDir().mkdir(path));
    }
    if (what == u"garbage" || what == u"plain") {
        path = t.directory() + u"/garbage.db"_qs;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The unencrypted case needs SQLite's 16-byte header with its closing zero, hence the
        // explicit length; with 4080 bytes of filler it comes to 4096. The other file has 8192
        // bytes without that header.
        f.write(what == u"plain" ? QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\x7f')
                                 : QByteArray(8192, 'x'));
    }
    db::Connection c;
    try {
        c.open(path, what == u"wrongkey" ? u"wrong"_qs : t.key());
        // QFAIL returns from the test and throws nothing, so the catch below does not swallow it.
        QFAIL("open should fail");
    } catch (const db::Error &e) {
        QCOMPARE(e.message(), words.arg(path, QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())) + u'（'
                                  + engineText + u'）');
    }
    QVERIFY(!c.isOpen());
    QVERIFY(!QFile::exists(t.directory() + u"/none.db"_qs)); // the application never creates the file
}

// A failed open() leaves the connection closed but remembering the path and key: a query tries
// again, fails while the file is away, and succeeds once it is back, with no second open().
void TestDb::closedConnectionRetriesOnEveryUse()
{
    TempDatabase t;
    const QString path = t.path();
    t.connection().close();
    QVERIFY(QFile::rename(path, path + u".away"_qs));
    db::Connection c;
    QVERIFY_THROWS_EXCEPTION(db::Error, c.open(path, t.key()));
    QVERIFY_THROWS_EXCEPTION(db::Error, c.query(u"select 1"_qs));
    QVERIFY(QFile::rename(path + u".away"_qs, path));
    QCOMPARE(c.query(u"select count(*) from tdc_user"_qs).value(0, 0), u"0"_qs);
    QVERIFY(c.isOpen());
}

// Without a key SQLCipher works on plain files, so an empty key has to be refused before the
// engine is asked: create() could otherwise leave an unencrypted database.
void TestDb::emptyKeyIsNamed()
{
    TempDatabase t;
    t.connection().close();
    const QString absent = t.directory() + u"/new.db"_qs;
    for (bool create : {false, true}) {
        db::Connection c;
        try {
            if (create)
                c.create(absent, QString());
            else
                c.open(t.path(), QString());
            QFAIL("an empty key should be refused");
        } catch (const db::Error &e) {
            QVERIFY2(e.message().startsWith(u"数据库密码为空"_qs), qPrintable(e.message()));
        }
        QVERIFY(!c.isOpen());
    }
    QVERIFY(!QFile::exists(absent)); // a failed creation leaves no file
}

// A locked file costs one wait per user action and not one per statement. lockWaitsStarted()
// counts the waits, and going back to the event loop marks the end of an action: the count rises
// by 1 over the first group of failures, to 2 with the next write, and to 3 with the one that gets
// through.
void TestDb::lockedFileWaitsOnceAndSaysAnotherCopyIsWriting()
{
    const QString locked = u"另一个程序正在写入数据库文件，请稍后再试。（database is locked）"_qs;
    TempDatabase t;
    db::Connection &c = t.connection();
    c.setBusyTimeoutMs(100);
    db::Connection other;
    other.open(t.path(), t.key());
    other.execScript(u"BEGIN IMMEDIATE"_qs); // another copy is writing

    // One action of several writes: the first waits its time, the rest fail at once.
    const int waitsBefore = c.lockWaitsStarted();
    auto write = [&c] { c.exec(u"insert into tdc_kyglz (单位名称) values ('x')"_qs); };
    for (int i = 0; i < 3; ++i) {
        try {
            write();
            QFAIL("the write should fail");
        } catch (const db::Error &e) {
            QCOMPARE(e.message(), locked);
            // The low byte of an extended SQLite result code is its primary code, here 5,
            // SQLITE_BUSY.
            QCOMPARE(e.code() & 0xff, 5); // the engine's "busy"
        }
    }
    try {
        // The constructor itself asks for the write lock, so it is the one that throws; the wait
        // already spent covers this attempt too.
        db::Transaction tx(c);
        QFAIL("the transaction should not begin");
    } catch (const db::Error &e) {
        QCOMPARE(e.message(), locked);
    }
    QCOMPARE(c.lockWaitsStarted(), waitsBefore + 1);

    // Back in the event loop, the next action waits again.
    QCoreApplication::processEvents();
    QVERIFY_THROWS_EXCEPTION(db::Error, write());
    QCOMPARE(c.lockWaitsStarted(), waitsBefore + 2);

    // A lock let go during the wait: the write goes through.
    QCoreApplication::processEvents();
    // Far longer than the 150 ms the lock is still held, so a slow machine does not turn the wait
    // into a failure.
    c.setBusyTimeoutMs(10000);
    // From here to join() other belongs to this thread alone, while the main thread is busy with
    // write().
    std::thread release([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        other.execScript(u"ROLLBACK"_qs);
    });
    write();
    release.join();
    QCOMPARE(c.lockWaitsStarted(), waitsBefore + 3);
    QCOMPARE(t.count(u"tdc_kyglz"_qs), 1);
}

void TestDb::fullAndReadOnlyAreSaidInWords()
{
    TempDatabase t;
    db::Connection &c = t.connection();
    // Gives the message of a refused insert, or an empty string when the insert went through.
    auto failure = [&c](const QString &text) {
        try {
            c.exec(u"insert into tdc_kyglz (单位名称) values ($1)"_qs, {text});
        } catch (const db::Error &e) {
            return e.message();
        }
        return QString();
    };
    // A full disk, as the engine sees it when the file may not grow.
    const QString pages = c.query(u"PRAGMA page_count"_qs).value(0, 0);
    // Limits the file to the pages it has. The text of 20000 characters takes 60000 bytes in
    // UTF-8, so the insert needs new pages and fails.
    c.query(u"PRAGMA max_page_count = "_qs + pages);
    const QString full = failure(QString(20000, u'满'));
    QVERIFY2(full.startsWith(u"磁盘已满"_qs) && full.endsWith(u"（database or disk is full）"_qs), qPrintable(full));
    c.query(u"PRAGMA max_page_count = 1073741823"_qs);
    QCOMPARE(failure(u"fits"_qs), QString());

    // A connection that may not write.
    c.execScript(u"PRAGMA query_only = ON"_qs);
    const QString readOnly = failure(u"x"_qs);
    QVERIFY2(readOnly.startsWith(u"数据库文件是只读的"_qs), qPrintable(readOnly));
    c.execScript(u"PRAGMA query_only = OFF"_qs);

    // A file without write permission (not for root, whom no mode stops).
    if (platform::fileMode(t.path()) >= 0 && ::geteuid() != 0) {
        // The connection is closed and opened anew around the change, as a file already open for
        // writing keeps that access whatever its permissions become.
        c.close();
        QVERIFY(QFile::setPermissions(t.path(), QFile::ReadOwner));
        c.open(t.path(), t.key());
        const QString denied = failure(u"x"_qs);
        QVERIFY2(denied.startsWith(u"数据库文件是只读的"_qs), qPrintable(denied));
    }
}

// The masks are octal. 000 would let others read and 277 would take the owner's own write bit, so
// the mode has to be set and not just left to the mask.
void TestDb::newFileIsForItsOwnerOnly_data()
{
    QTest::addColumn<int>("umask");
    QTest::newRow("umask 000") << 0;
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 077") << 077;
    QTest::newRow("umask 277") << 0277; // would take the owner's write
}

void TestDb::newFileIsForItsOwnerOnly()
{
    QFETCH(int, umask);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"QSD.db"_qs);
    // The umask belongs to the whole process, so both the failing and the normal path restore it
    // before a check can leave the function. The local variable hides the function's name, hence
    // ::umask.
    const mode_t saved = ::umask(mode_t(umask));
    db::Connection c;
    try {
        c.create(path, TempDatabase::defaultKey());
        db::schema::create(c); // switches to the write-ahead log: -wal and -shm appear
    } catch (const db::Error &e) {
        ::umask(saved);
        QFAIL(qPrintable(e.message()));
    }
    ::umask(saved);
    // The empty suffix is the database file itself. The engine makes the other two beside it while
    // c is open, and they must have the same 600.
    for (const QString &suffix : {u""_qs, u"-wal"_qs, u"-shm"_qs}) {
        QVERIFY2(QFile::exists(path + suffix), qPrintable(suffix));
        QCOMPARE(QString::number(platform::fileMode(path + suffix), 8), u"600"_qs);
    }
    QCOMPARE(c.query(u"select count(*) from tdc_user"_qs).value(0, 0), u"0"_qs);
}

void TestDb::schemaHasTheEightTablesInOrder()
{
    TempDatabase t;
    const QStringList expected{u"tdc_user"_qs, u"tdc_kyglz"_qs,     u"tdc_flyxgz"_qs,     u"tdc_xmfzr"_qs,
                               u"tdc_ktcc"_qs, u"tdc_ktcc_temp"_qs, u"tdc_kyglz_temp"_qs, u"tdc_xmfzr_temp"_qs};
    const db::RowSet tables = t.connection().query(u"select name from sqlite_master where type='table'"_qs);
    // And the two of the queries on answers.
    QCOMPARE(tables.rowCount(), 8 + 2);
    for (const QString &name : expected) {
        const db::RowSet cols = t.connection().query(u"select * from "_qs + name + u" limit 0"_qs);
        QCOMPARE(cols.columns(), db::schema::columns(name, true));
    }
    // The comparison above holds the tables against the schema's own list, so a column dropped
    // from both would pass it; these fixed counts catch that.
    QCOMPARE(db::schema::columns(u"tdc_kyglz"_qs).size(), 25);
    QCOMPARE(db::schema::columns(u"tdc_flyxgz"_qs).size(), 31);
    QCOMPARE(db::schema::columns(u"tdc_xmfzr"_qs).size(), 81);
    QCOMPARE(db::schema::columns(u"tdc_ktcc_temp"_qs), db::schema::columns(u"tdc_ktcc"_qs));
    QCOMPARE(db::schema::columns(u"tdc_kyglz_temp"_qs), db::schema::columns(u"tdc_kyglz"_qs));
    QCOMPARE(db::schema::columns(u"tdc_xmfzr_temp"_qs), db::schema::columns(u"tdc_xmfzr"_qs));
    QCOMPARE(db::schema::columns(u"tdc_xmfzr"_qs).first(), u"填写日期"_qs);
    QCOMPARE(db::schema::columns(u"tdc_xmfzr"_qs).last(), u"q42d"_qs);
}

void TestDb::insertGetsABracedGuidAndEmptyTextStays()
{
    TempDatabase t;
    auto &c = t.connection();
    QSet<QString> keys;
    for (int i = 0; i < 200; ++i)
        c.exec(u"insert into tdc_kyglz (单位名称, \"Q1\") values ($1, $2)"_qs, {u"单位"_qs, QString()});
    const db::RowSet rows = c.query(u"select \"GUID\", \"Q1\", \"Q2\", typeof(\"Q1\") as t from tdc_kyglz"_qs);
    // The form is a random GUID of version 4 in braces: a 4 opens the third group and 8, 9, A or B
    // the fourth, with capital letters throughout.
    static const QRegularExpression form(
        u"^\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}$"_qs);
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        QVERIFY2(form.match(rows.value(r, 0)).hasMatch(), qPrintable(rows.value(r, 0)));
        keys.insert(rows.value(r, 0));
        QCOMPARE(rows.value(r, u"t"), u"text"_qs); // an empty answer is empty text, not null
        QCOMPARE(rows.value(r, 1), QString());
    }
    QCOMPARE(keys.size(), 200);
    // xh is bound as the text “12” and comes back as an integer because of the column's type;
    // max(xh)+1 is then 13. l_num was given no value and reads as empty text.
    c.exec(u"insert into tdc_ktcc (xmmc, xh) values ($1, $2)"_qs, {u"p"_qs, u"12"_qs});
    const db::RowSet k = c.query(u"select typeof(xh), xh, max(xh)+1 as xh2, l_num from tdc_ktcc"_qs);
    QCOMPARE(k.value(0, 0), u"integer"_qs);
    QCOMPARE(k.value(0, u"xh2"), u"13"_qs);
    QCOMPARE(k.value(0, u"l_num"), QString());
}

// Table and column names are matched by the engine without regard to case, and the row set must do
// the same for the names asked of it: the select says Q1, and both Q1 and q1 find it.
void TestDb::namesMatchWithoutRegardToCase()
{
    TempDatabase t;
    auto &c = t.connection();
    c.exec(u"insert into TDC_KYGLZ (q1, 单位名称) values ($1, $2)"_qs, {u"x"_qs, u"u"_qs});
    const db::RowSet rows = c.query(u"select guid, Q1 from tdc_kyglz"_qs);
    QCOMPARE(rows.value(0, u"Q1"), u"x"_qs);
    QCOMPARE(rows.value(0, u"q1"), u"x"_qs);
    QVERIFY(!rows.value(0, u"GUID").isEmpty());
    // Asking for the position of an unknown column gives -1, while reading its value throws, so a
    // misspelt name is not taken for an empty answer.
    QCOMPARE(rows.columnIndex(u"单位名称"), -1);
    QVERIFY_THROWS_EXCEPTION(db::Error, rows.value(0, u"nothere"));
}

void TestDb::boundValuesAreNeverSql()
{
    TempDatabase t;
    auto &c = t.connection();
    // Pasted into the statement, this would end the insert and empty the table; bound, it is a
    // unit name like another, found again by = with the other row still there.
    const QString hostile = u"x'); delete from tdc_kyglz; --"_qs;
    c.exec(u"insert into tdc_kyglz (单位名称) values ($1)"_qs, {u"keep"_qs});
    c.exec(u"insert into tdc_kyglz (单位名称) values ($1)"_qs, {hostile});
    QCOMPARE(c.query(u"select count(*) from tdc_kyglz where 单位名称 = $1"_qs, {hostile}).value(0, 0), u"1"_qs);
    QCOMPARE(t.count(u"tdc_kyglz"_qs), 2);
    // A parameter without a value is refused, not bound as null.
    QVERIFY_THROWS_EXCEPTION(db::Error, c.exec(u"select $1"_qs, {}));
}

void TestDb::parametersAreNumberedInOrder()
{
    TempDatabase t;
    auto &c = t.connection();
    // $1 again is the same value, as on the server.
    QCOMPARE(c.query(u"select $1 || $2 || $1"_qs, {u"a"_qs, u"b"_qs}).value(0, 0), u"aba"_qs);
    // Out of order the two engines would bind differently.
    QVERIFY_THROWS_EXCEPTION(db::Error, c.query(u"select $2, $1"_qs, {u"a"_qs, u"b"_qs}));
    QVERIFY_THROWS_EXCEPTION(db::Error, c.query(u"select :name"_qs, {u"a"_qs}));
    // The older form fails here too, not only on a server.
    QVERIFY_THROWS_EXCEPTION(db::Error, c.query(u"select ?"_qs, {u"a"_qs}));
}

// Half of a surrogate pair has no UTF-8 form. It is stored as U+FFFD and the character beside it
// must survive: the lone 0xDC00 before lo becomes U+FFFD followed by lo. A complete pair passes
// unchanged.
void TestDb::loneSurrogateKeepsItsNeighbour()
{
    TempDatabase t;
    auto &c = t.connection();
    const QString pair = QString::fromUcs4(U"\U0002000B");
    const struct {
        QString typed, stored;
    } cases[] = {
        {QChar(0xDC00) + u"lo"_qs, QChar(QChar::ReplacementCharacter) + u"lo"_qs},
        {u"a"_qs + QChar(0xD800) + u"b"_qs, u"a"_qs + QChar(QChar::ReplacementCharacter) + u"b"_qs},
        {u"end"_qs + QChar(0xD800), u"end"_qs + QChar(QChar::ReplacementCharacter)},
        {pair + u"x"_qs, pair + u"x"_qs},
    };
    for (const auto &k : cases) {
        c.exec(u"delete from tdc_kyglz"_qs);
        c.exec(u"insert into tdc_kyglz (单位名称) values ($1)"_qs, {k.typed});
        QCOMPARE(c.query(u"select 单位名称 from tdc_kyglz"_qs).value(0, 0), k.stored);
    }
}

void TestDb::transactionRollsBackUnlessCommitted()
{
    TempDatabase t;
    auto &c = t.connection();
    c.exec(u"insert into tdc_kyglz (单位名称) values ('old')"_qs);
    // A temporary trigger makes the insert of bad fail at will and lives in this connection alone.
    c.execScript(u"create temp trigger refuse before insert on tdc_kyglz "
                 "when new.单位名称 = 'bad' begin select raise(abort, 'refused'); end"_qs);
    try {
        db::Transaction tx(c);
        // The delete succeeds before the insert fails; old is found again below only if the
        // transaction, destroyed without commit(), took the delete back.
        c.exec(u"delete from tdc_kyglz"_qs);
        c.exec(u"insert into tdc_kyglz (单位名称) values ('bad')"_qs);
        tx.commit();
        QFAIL("insert should fail");
    } catch (const db::Error &e) {
        QCOMPARE(e.message(), u"refused"_qs);
    }
    QCOMPARE(t.rows(u"tdc_kyglz"_qs, {u"单位名称"_qs}), QList<QStringList>{{u"old"_qs}});
    {
        db::Transaction tx(c);
        c.exec(u"insert into tdc_kyglz (单位名称) values ('new')"_qs);
        tx.commit();
    }
    QCOMPARE(t.count(u"tdc_kyglz"_qs), 2);
}

void TestDb::readTransactionSeesOneState()
{
    TempDatabase t;
    db::Connection other;
    other.open(t.path(), t.key());
    const QString count = u"select count(*) from tdc_kyglz"_qs;
    {
        db::Transaction snapshot(t.connection(), db::Transaction::Mode::Read);
        // The first read fixes the state the transaction sees, so it has to come before the other
        // copy's insert. The write-ahead log lets that insert go through while this reader is
        // still active.
        QCOMPARE(t.connection().query(count).value(0, 0), u"0"_qs);
        other.exec(u"insert into tdc_kyglz (单位名称) values ('x')"_qs); // a second copy saves meanwhile
        QCOMPARE(t.connection().query(count).value(0, 0), u"0"_qs);
        snapshot.commit();
    }
    QCOMPARE(t.connection().query(count).value(0, 0), u"1"_qs);
}

void TestDb::cursorMarksAndModel()
{
    TempDatabase t;
    auto &c = t.connection();
    for (int i = 1; i <= 3; ++i)
        c.exec(u"insert into tdc_ktcc_temp (xh, name) values ($1, $2)"_qs, {i, u"论文%1"_qs.arg(i)});
    db::RowCursor cur(c.query(u"select xh as 序号, name as 题目 from tdc_ktcc_temp order by xh"_qs));
    // bof and eof are marks, not positions beyond the rows. first() sets bof, and so does prior()
    // on row 1, which stays there; two steps of next() reach row 3 with eof still unset, and the
    // third sets eof while recNo() remains 3.
    cur.first();
    QVERIFY(cur.bof());
    QVERIFY(!cur.eof());
    QCOMPARE(cur.field(u"序号"), u"1"_qs);
    cur.prior();
    QVERIFY(cur.bof());
    QCOMPARE(cur.recNo(), 1);
    cur.next();
    cur.next();
    QCOMPARE(cur.field(u"题目"), u"论文3"_qs);
    QVERIFY(!cur.eof());
    cur.next();
    QVERIFY(cur.eof());
    QCOMPARE(cur.recNo(), 3);

    db::RowSetModel model;
    // The model takes the rows the cursor holds and shows them read-only, with the select's
    // aliases as headers.
    model.setRows(cur.shared());
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), u"题目"_qs);
    QCOMPARE(model.data(model.index(2, 1)).toString(), u"论文3"_qs);
    QCOMPARE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable, Qt::ItemFlags());

    // With no rows both marks are set at once and a field reads as empty text, so a loop until eof
    // does nothing.
    db::RowCursor empty(c.query(u"select * from tdc_ktcc where 1=0"_qs));
    empty.first();
    QVERIFY(empty.bof() && empty.eof());
    QCOMPARE(empty.field(u"xh"), QString());
}

void TestDb::passwordsAreHashedAndChecked()
{
    using namespace db::users;
    // HashCost::Minimal keeps the tests quick; a hash made with it is checked in the same way.
    const QString hash = hashPassword(u"口令 1"_qs, HashCost::Minimal);
    QVERIFY(hash.startsWith(u"$argon2id$"));
    QVERIFY(verifyPassword(hash, u"口令 1"_qs));
    QVERIFY(!verifyPassword(hash, u"口令1"_qs));
    QVERIFY(verifyPassword(QString(), QString()));
    QVERIFY(!verifyPassword(QString(), u"x"_qs));
    QVERIFY(!verifyPassword(u"plain"_qs, u"plain"_qs)); // a value in the clear never matches

    TempDatabase t;
    add(t.connection(), u" 李四 "_qs, u"a"_qs, u"10100"_qs, HashCost::Minimal);
    // The name was stored trimmed, so this is the same account and a second one is refused.
    QVERIFY_THROWS_EXCEPTION(db::Error, add(t.connection(), u"李四"_qs, u"b"_qs, u"11111"_qs, HashCost::Minimal));
    // Changes the password alone: the rights checked below are still 10100 from the first add().
    setPassword(t.connection(), u"李四"_qs, u"b"_qs, HashCost::Minimal);
    const auto all = list(t.connection());
    QCOMPARE(all.size(), std::size_t(1));
    QCOMPARE(all[0].name, u"李四"_qs);
    QCOMPARE(all[0].rights, u"10100"_qs);
    QVERIFY(verifyPassword(t.rows(u"tdc_user"_qs, {u"user_pwd"_qs})[0][0], u"b"_qs));
    remove(t.connection(), u"李四"_qs);
    // Removing an account that is not there is an error and does not pass in silence.
    QVERIFY_THROWS_EXCEPTION(db::Error, remove(t.connection(), u"李四"_qs));
}

void TestDb::rightsStringsAreValidated_data()
{
    QTest::addColumn<QString>("rights");
    QTest::addColumn<bool>("valid");
    QTest::newRow("all") << "11111" << true;
    QTest::newRow("none") << "00000" << true;
    QTest::newRow("short") << "1111" << false;
    QTest::newRow("long") << "111111" << false;
    QTest::newRow("two") << "11211" << false;
    QTest::newRow("blank") << "1 111" << false;
    QTest::newRow("empty") << "" << false;
}

void TestDb::rightsStringsAreValidated()
{
    QFETCH(QString, rights);
    QFETCH(bool, valid);
    QCOMPARE(db::users::rightsProblem(rights).isEmpty(), valid);
}

void TestDb::everyCheckCostsOneVerification()
{
    // Whatever is stored, and for no account at all, the check runs one Argon2id verification, so
    // its time does not tell a known name from an unknown one.
    using namespace db::users;
    const QString hash = hashPassword(u"pw"_qs, HashCost::Minimal);
    const QList<std::pair<QString, bool>> cases{{hash, true}, {QString(), false}, {u"plain"_qs, false}};
    for (const auto &[stored, matches] : cases) {
        const quint64 before = verificationsRun();
        QCOMPARE(verifyPassword(stored, u"pw"_qs), matches);
        QCOMPARE(verificationsRun(), before + 1);
    }
    const quint64 before = verificationsRun();
    QVERIFY(!verifyUnknownAccount(QString()));
    QVERIFY(!verifyUnknownAccount(u"pw"_qs));
    QCOMPARE(verificationsRun(), before + 2);
}

// The rows stand on both sides of a limit: 50 characters of name pass and 51 do not. A plain blank
// inside is allowed; at the ends a name is trimmed while a password is refused, since trimming
// would change the password.
void TestDb::accountRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("allowEmpty");
    QTest::addColumn<QString>("problem"); // a word of the message; empty: accepted
    const QString longest(db::users::kMaxPasswordLength, u'x');
    QTest::newRow("plain") << "张三"
                           << "口令 1" << false << "";
    QTest::newRow("name trimmed") << "  张三\t"
                                  << "pw" << false << "";
    QTest::newRow("name of 50") << QString(50, u'名') << "pw" << false << "";
    QTest::newRow("name of 51") << QString(51, u'名') << "pw" << false << "50";
    QTest::newRow("empty name") << " "
                                << "pw" << false << "用户名不能为空";
    QTest::newRow("tab inside name") << "张\t三"
                                     << "pw" << false << "控制字符";
    QTest::newRow("escape in name") << "a\x1b[2Jb"
                                    << "pw" << false << "控制字符";
    QTest::newRow("zero-width space") << QString(u"ad\u200Bmin"_qs) << "pw" << false << "U+200B";
    QTest::newRow("right-to-left override") << QString(u"\u202Enimda"_qs) << "pw" << false << "U+202E";
    QTest::newRow("byte-order mark") << QString(u"ad\uFEFFmin"_qs) << "pw" << false << "格式字符";
    QTest::newRow("no-break space") << QString(u"ad\u00A0min"_qs) << "pw" << false << "U+00A0";
    QTest::newRow("ideographic space") << QString(u"张\u3000三"_qs) << "pw" << false << "U+3000";
    QTest::newRow("line separator") << QString(u"a\u2028b"_qs) << "pw" << false << "U+2028";
    QTest::newRow("plain blank inside") << "张 三"
                                        << "pw" << false << "";
    QTest::newRow("ideographic space trimmed") << QString(u"\u3000张三"_qs) << "pw" << false << "";
    QTest::newRow("empty password") << "u"
                                    << "" << false << "密码不能为空";
    QTest::newRow("empty password allowed") << "u"
                                            << "" << true << "";
    QTest::newRow("NUL in password") << "u" << QString(u"ab"_qs + QChar(0) + u"cd"_qs) << false << "NUL";
    QTest::newRow("leading blank") << "u"
                                   << " pw" << false << "空白";
    QTest::newRow("trailing tab") << "u"
                                  << "pw\t" << false << "空白";
    QTest::newRow("blank inside") << "u"
                                  << "p w" << false << "";
    QTest::newRow("longest password") << "u" << longest << false << "";
    QTest::newRow("password too long") << "u" << QString(longest + u'x') << false << "32767";
}

void TestDb::accountRules()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, allowEmpty);
    QFETCH(QString, problem);
    using namespace db::users;
    const EmptyPassword empty = allowEmpty ? EmptyPassword::Allowed : EmptyPassword::Refused;
    const QString found = accountProblem(name, password, empty);
    if (problem.isEmpty())
        QVERIFY2(found.isEmpty(), qPrintable(found));
    else
        QVERIFY2(found.contains(problem), qPrintable(found));

    // The account functions keep to the same rules, and store the name trimmed.
    TempDatabase t;
    if (problem.isEmpty()) {
        add(t.connection(), name, password, u"11111"_qs, HashCost::Minimal, empty);
        const QList<QStringList> stored = t.rows(u"tdc_user"_qs, {u"user_id"_qs, u"user_pwd"_qs});
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0][0], name.trimmed());
        QVERIFY(verifyPassword(stored[0][1], password));
    } else {
        QVERIFY_THROWS_EXCEPTION(db::Error, add(t.connection(), name, password, u"11111"_qs, HashCost::Minimal, empty));
        QCOMPARE(t.count(u"tdc_user"_qs), 0);
        // A refused name cannot be given an account, so setPassword() is tried only for the rows
        // whose password is at fault.
        if (!nameProblem(name).isEmpty())
            return;
        add(t.connection(), name, u"old"_qs, u"11111"_qs, HashCost::Minimal);
        QVERIFY_THROWS_EXCEPTION(db::Error, setPassword(t.connection(), name, password, HashCost::Minimal, empty));
        QVERIFY(verifyPassword(t.rows(u"tdc_user"_qs, {u"user_pwd"_qs})[0][0], u"old"_qs));
    }
}

// The option is cut out of the arguments wherever it stands, and the word after it is its value
// even when it is the name of a command. At the end without a value it is dropped and the default
// file holds.
void TestDb::databaseOptionIsTakenOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("rest");
    const QString dflt = db::Settings::defaultFile();
    QTest::newRow("none") << QStringList{u"prog"_qs, u"list"_qs} << dflt << QStringList{u"list"_qs};
    QTest::newRow("separate") << QStringList{u"prog"_qs, u"--database"_qs, u"a.db"_qs, u"report"_qs, u"x.pdf"_qs}
                              << u"a.db"_qs << QStringList{u"report"_qs, u"x.pdf"_qs};
    QTest::newRow("joined") << QStringList{u"prog"_qs, u"user"_qs, u"--database=b.db"_qs, u"list"_qs} << u"b.db"_qs
                            << QStringList{u"user"_qs, u"list"_qs};
    QTest::newRow("value looks like a command") << QStringList{u"prog"_qs, u"--database"_qs, u"report"_qs, u"init"_qs}
                                                << u"report"_qs << QStringList{u"init"_qs};
    QTest::newRow("last without value") << QStringList{u"prog"_qs, u"init"_qs, u"--database"_qs} << dflt
                                        << QStringList{u"init"_qs};
}

void TestDb::databaseOptionIsTakenOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QFETCH(QStringList, rest);
    QTemporaryDir dir; // no qsd.ini here
    const QString cwd = QDir::currentPath();
    // The settings file is looked for in the working directory. An empty folder keeps out a
    // qsd.ini that lies where the test was started, and the directory goes back before the
    // comparisons, which may leave the function.
    QDir::setCurrent(dir.path());
    const db::Settings s = db::Settings::load(arguments);
    QDir::setCurrent(cwd);
    QCOMPARE(s.databaseFile, file);
    QCOMPARE(db::Settings::otherArguments(arguments), rest);
}

// qsd.ini's password is the file's key: with a server set it is not used, and the settings say so;
// insecure=yes is read as it is written.
void TestDb::filePasswordIsNotAServersAndIsSaidSo()
{
    QTemporaryDir dir;
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // Three settings files: a server with a password gives one note, a server without one gives
    // none, and a database file takes the password without a note.
    for (const auto &[ini, notes, insecure] :
         {std::tuple{QByteArray("[database]\nserver=host=db dbname=qsd\npassword=secret\ninsecure=yes\n"), 1, true},
          std::tuple{QByteArray("[database]\nserver=host=db dbname=qsd\n"), 0, false},
          std::tuple{QByteArray("[database]\nfile=a.db\npassword=secret\ninsecure=no\n"), 0, false}}) {
        QFile f(dir.filePath(u"qsd.ini"_qs));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ini);
        f.close();
        const db::Settings s = db::Settings::load({u"prog"_qs});
        QCOMPARE(s.notes.size(), notes);
        QCOMPARE(s.insecure, insecure);
        // notes is 0 or 1 here and serves as the condition. The password is compared in the file
        // case alone, and not when QSD_DB_PASSWORD is set, because the environment can supply
        // another.
        if (notes)
            QVERIFY(s.password.isEmpty() && s.notes[0].contains(u"[database] password="_qs));
        else if (s.server.isEmpty() && !qEnvironmentVariableIsSet("QSD_DB_PASSWORD"))
            QCOMPARE(s.password, u"secret"_qs);
    }
    QDir::setCurrent(cwd);
}

// No window is needed, but processEvents() in the lock test needs the application object that this
// macro makes; the moc file is included for the class declared here.
QTEST_GUILESS_MAIN(TestDb)
#include "tst_db.moc"
