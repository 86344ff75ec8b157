#include "DialogScript.h"
#include "Gui.h"
#include "TempDatabase.h"

#include "Application.h"
#include "Startup.h"
#include "db/Connection.h"
#include "db/Transaction.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

// An engine error that no handler catches reaches the standard error box, and the application goes on.
class TestAppErrors : public QObject {
    Q_OBJECT
private slots:
    void uncaughtEngineErrorIsShownNotFatal()
    {
        DialogScript script;
        QPushButton button;
        int clicks = 0;
        QObject::connect(&button, &QPushButton::clicked, [&] {
            ++clicks;
            throw db::Error(u"database is locked"_qs);
        });
        script.expectOk(u"database is locked"_qs).expectOk(u"database is locked"_qs);
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 2);
        QCOMPARE(script.last().icon, ui::Icon::Critical);
        QVERIFY(script.done());
    }

    // On a server the login window's name and password are the server's: nothing is opened at start; a
    // wrong password is a wrong login (counted), an unreachable server the engine's error (not counted);
    // with the right one the person logs in as their own role.
    void serverLoginErrorsAreSaidAtStartAndOnEachAction()
    {
        if (!testsupport::onServer())
            QSKIP("a database server's errors");
        TempDatabase t;
        t.addUser(u"u"_qs, u"p"_qs);
        {
            DialogScript script;
            Session s = startSession(t.settings());
            QVERIFY(testsupport::showActive(s.login.get()));
            QVERIFY(script.shown().isEmpty()); // nothing to say before a login
            testsupport::typeText(s.login->userNameEdit, u"u"_qs);
            testsupport::typeText(s.login->passwordEdit, u"not u's"_qs);
            script.expectOk(u"用户名或密码不正确，请重试"_qs);
            QTest::mouseClick(s.login->loginButton, Qt::LeftButton);
            QCOMPARE(s.login->failedAttempts(), 1);
            QVERIFY(script.done());
        }
        QTemporaryDir nowhere;
        db::Settings unreachable = t.settings();
        unreachable.server = u"host="_qs + nowhere.path() + u" dbname=qsd"_qs;
        {
            DialogScript script;
            Session s = startSession(unreachable);
            QVERIFY(testsupport::showActive(s.login.get()));
            testsupport::typeText(s.login->userNameEdit, u"u"_qs);
            testsupport::typeText(s.login->passwordEdit, u"p"_qs);
            script.expectOk();
            QTest::mouseClick(s.login->loginButton, Qt::LeftButton);
            QVERIFY2(script.last().text.startsWith(u"无法连接数据库服务器（"_qs), qPrintable(script.last().text));
            QCOMPARE(script.last().icon, ui::Icon::Critical);
            QCOMPARE(s.login->failedAttempts(), 0);
            QVERIFY(script.done());
        }
        DialogScript script;
        Session s = startSession(t.settings());
        QVERIFY(testsupport::showActive(s.login.get()));
        testsupport::typeText(s.login->userNameEdit, u"u"_qs);
        testsupport::typeText(s.login->passwordEdit, u"p"_qs);
        // The windows after a login, each left by its button as it comes: the introduction, the
        // instructions, then the main window, closed.
        QStringList shown;
        std::function<void(QWidget *)> closeEach = [&](QWidget *w) {
            shown << w->objectName();
            if (shown.size() < 3) {
                testsupport::whenModal(closeEach, w);
                testsupport::child<QPushButton>(w, "Button1")->click();
            } else {
                w->close();
            }
        };
        testsupport::whenModal(closeEach, s.login.get());
        QTest::mouseClick(s.login->loginButton, Qt::LeftButton);
        QTRY_COMPARE(shown.size(), 3);
        QCOMPARE(shown.first(), u"frm_yjsm"_qs);
        QCOMPARE(shown.last(), u"MainForm"_qs);
        QVERIFY(script.shown().isEmpty());
        db::Connection owner;
        t.openAnother(owner);
        QCOMPARE(owner.query(u"select action, user_id from tdc_log order by log_id desc limit 1"_qs).row(0),
                 (QStringList{u"登录"_qs, u"u"_qs}));
    }

    // While another copy holds the write lock, an action of several writes waits once and then says in
    // words what is going on; the next click waits again.
    void lockedFileIsSaidInWordsAfterOneWait()
    {
        if (testsupport::onServer())
            QSKIP("the file's lock and its one wait an action");
        const QString locked = u"另一个程序正在写入数据库文件，请稍后再试。（database is locked）"_qs;
        TempDatabase t;
        db::Connection &c = t.connection();
        c.setBusyTimeoutMs(100);
        db::Connection other;
        other.open(t.path(), t.key());
        other.execScript(u"BEGIN IMMEDIATE"_qs);

        QPushButton button;
        int passedOver = 0;
        QObject::connect(&button, &QPushButton::clicked, [&] {
            ui::guarded(&button, [&] {
                // Statements a handler passes over, then its transaction.
                for (const QString &table : {u"tdc_kyglz"_qs, u"tdc_flyxgz"_qs}) {
                    try {
                        c.exec(u"delete from "_qs + table);
                    } catch (const db::Error &e) {
                        QCOMPARE(e.message(), locked);
                        ++passedOver;
                    }
                }
                db::Transaction tx(c);
                c.exec(u"delete from tdc_xmfzr"_qs);
                tx.commit();
            });
        });
        DialogScript script;
        const int before = c.lockWaitsStarted();
        for (int click = 1; click <= 2; ++click) {
            script.expectOk(locked);
            QTest::mouseClick(&button, Qt::LeftButton);
            QCOMPARE(script.last().icon, ui::Icon::Critical);
            QCOMPARE(c.lockWaitsStarted(), before + click);
            QCoreApplication::processEvents(); // the click is over
        }
        QCOMPARE(passedOver, 4);
        QVERIFY(script.done());
    }

    // An empty database password is named as such, at start and on the next database action.
    void emptyDatabasePasswordIsNamed()
    {
        if (testsupport::onServer())
            QSKIP("the file's key");
        TempDatabase t;
        t.addUser(u"u"_qs, u"p"_qs);
        t.connection().close();
        DialogScript script;
        const QString text = u"数据库密码为空，无法打开加密的数据库文件：请设置数据库密码"
                             "（qsd.ini 的 [database] password=，或环境变量 QSD_DB_PASSWORD）。"_qs;
        script.expectOk(text);
        Session s = startSession({t.path(), QString()});
        QVERIFY(s.login->isVisible());
        QVERIFY(testsupport::showActive(s.login.get()));
        testsupport::typeText(s.login->userNameEdit, u"u"_qs);
        testsupport::typeText(s.login->passwordEdit, u"p"_qs);
        script.expectOk(text);
        QTest::mouseClick(s.login->loginButton, Qt::LeftButton);
        QCOMPARE(script.last().icon, ui::Icon::Critical);
        QCOMPARE(s.login->failedAttempts(), 0);
        QVERIFY(script.done());
    }
};

int main(int argc, char *argv[])
{
    QsdApplication app(argc, argv);
    TestAppErrors test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_errors.moc"
