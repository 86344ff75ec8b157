#include "DialogScript.h"
#include "Gui.h"
#include "TempDatabase.h"

#include "Startup.h"
#include "Unit_MainForm.h"
#include "Unit_login.h"
#include "Unit_public.h"
#include "Unit_yjsm.h"
#include "ui/Inputs.h"
#include "ui/StatusHint.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace testsupport;

namespace {

const QString kWrong = u"用户名或密码不正确，请重试"_qs;

void typeLogin(TFrm_login &login, const QString &name, const QString &password)
{
    login.Edit1->clear();
    login.Edit2->clear();
    typeText(login.Edit1, name);
    typeText(login.Edit2, password);
}

// Walks the route after a successful login: introduction, its button, instructions, their button, then
// hands the main window to `inspect` and closes it.
void walkToMainWindow(std::function<void(TMainForm *)> inspect, bool *reached)
{
    whenModal([inspect, reached](QWidget *w) {
        auto *intro = qobject_cast<Tfrm_yjsm *>(w);
        QVERIFY(intro);
        whenModal(
            [inspect, reached](QWidget *w2) {
                auto *instructions = qobject_cast<TFrm_yjsm1 *>(w2);
                QVERIFY(instructions);
                whenModal(
                    [inspect, reached](QWidget *w3) {
                        auto *main = qobject_cast<TMainForm *>(w3);
                        QVERIFY(main);
                        *reached = true;
                        inspect(main);
                        main->close();
                    },
                    instructions);
                QTest::mouseClick(child<QPushButton>(instructions, "Button1"), Qt::LeftButton);
            },
            intro);
        QTest::mouseClick(child<QPushButton>(intro, "Button1"), Qt::LeftButton);
    });
}

} // namespace

class TestApp : public QObject {
    Q_OBJECT
private slots:
    void threeFailuresThenTheFourthPressEnds();
    void emptyNameLooksNothingUp();
    void blanksAroundNameAndPasswordAreTrimmed();
    void emptyStoredPasswordMeansNone();
    void enterKeysMoveAndLogIn();
    void rightsEnableTheMenu_data();
    void rightsEnableTheMenu();
    void missingDatabaseIsReportedOnceAndCountsNoFailure();
    void badDatabaseSettings_data();
    void badDatabaseSettings();
    void menuLayoutAndHints();
    void clockAndHintPanel();
    void pagesFromTheMenuReturnToTheMainWindow();
    void commandsOpenTheirWindowModallyAndFreeIt_data();
    void commandsOpenTheirWindowModallyAndFreeIt();
};

void TestApp::threeFailuresThenTheFourthPressEnds()
{
    TempDatabase t;
    t.addUser(u"王五"_qs, u"right"_qs);
    DialogScript script;
    TFrm_login login(t.connection());
    QVERIFY(showActive(&login));
    QSignalSpy ends(&login, &TFrm_login::applicationEnds);
    for (int i = 1; i <= 3; ++i) {
        script.expectOk(kWrong);
        typeLogin(login, i == 2 ? u"nobody"_qs : u"王五"_qs, u"wrong"_qs);
        QTest::mouseClick(login.Button1, Qt::LeftButton);
        QCOMPARE(login.failedAttempts(), i);
        QCOMPARE(script.last().caption, u"登录提示"_qs);
        QCOMPARE(script.last().icon, ui::Icon::Warning);
        QCOMPARE(login.Edit2->text(), u"wrong"_qs); // both boxes keep their text
        QCOMPARE(QApplication::focusWidget(), login.Edit1);
    }
    script.expectOk(u"用户名或密码输入错误超过3次，程序退出"_qs);
    typeLogin(login, u"王五"_qs, u"right"_qs);
    QTest::mouseClick(login.Button1, Qt::LeftButton);
    QCOMPARE(script.last().caption, u"错误提示"_qs);
    QCOMPARE(script.last().icon, ui::Icon::Critical);
    QCOMPARE(ends.count(), 1);
    QVERIFY(!login.isVisible());
    QVERIFY(cur_user_id.isEmpty());
}

void TestApp::emptyNameLooksNothingUp()
{
    TempDatabase t;
    DialogScript script; // any box would fail the test
    TFrm_login login(t.connection());
    QVERIFY(showActive(&login));
    typeText(login.Edit2, u"x"_qs);
    QTest::mouseClick(login.Button1, Qt::LeftButton);
    QCOMPARE(login.failedAttempts(), 0);
    QVERIFY(script.shown().isEmpty());
    // A name of blanks only does go on and counts as a failure.
    script.expectOk(kWrong);
    typeText(login.Edit1, u"  "_qs);
    QTest::mouseClick(login.Button1, Qt::LeftButton);
    QCOMPARE(login.failedAttempts(), 1);
}

void TestApp::blanksAroundNameAndPasswordAreTrimmed()
{
    TempDatabase t;
    t.addUser(u"赵六"_qs, u"口令"_qs, u"10100"_qs);
    DialogScript script;
    TFrm_login login(t.connection());
    QSignalSpy ends(&login, &TFrm_login::applicationEnds);
    QVERIFY(showActive(&login));
    typeLogin(login, u"  赵六 "_qs, u" 口令  "_qs);
    bool reached = false;
    walkToMainWindow([](TMainForm *) {}, &reached);
    QTest::mouseClick(login.Button1, Qt::LeftButton);
    QVERIFY(reached);
    QCOMPARE(cur_user_id, u"赵六"_qs);
    QCOMPARE(cur_priv_1, u"1"_qs);
    QCOMPARE(cur_priv_2, u"0"_qs);
    QCOMPARE(ends.count(), 1); // the main window closed: the login window closes and the application ends
    QVERIFY(!login.isVisible());
}

void TestApp::emptyStoredPasswordMeansNone()
{
    TempDatabase t;
    t.addRawUser(u"guest"_qs, QString(), {u"1"_qs, u"1"_qs, u"1"_qs, u"1"_qs, u"1"_qs});
    t.addRawUser(u"clear"_qs, u"plain"_qs, {u"1"_qs});
    DialogScript script;
    TFrm_login login(t.connection());
    QVERIFY(showActive(&login));
    // A password kept in the clear never matches: only hashes are compared.
    script.expectOk(kWrong);
    typeLogin(login, u"clear"_qs, u"plain"_qs);
    QTest::mouseClick(login.Button1, Qt::LeftButton);
    script.expectOk(kWrong);
    typeLogin(login, u"guest"_qs, u"x"_qs);
    QTest::mouseClick(login.Button1, Qt::LeftButton);
    QCOMPARE(login.failedAttempts(), 2);
    bool reached = false;
    walkToMainWindow([](TMainForm *) {}, &reached);
    typeLogin(login, u"guest"_qs, u"   "_qs);
    QTest::mouseClick(login.Button1, Qt::LeftButton);
    QVERIFY(reached);
}

void TestApp::enterKeysMoveAndLogIn()
{
    TempDatabase t;
    t.addUser(u"u1"_qs, u"p1"_qs);
    DialogScript script;
    TFrm_login login(t.connection());
    QVERIFY(showActive(&login));
    QTRY_COMPARE(QApplication::focusWidget(), login.Edit1);
    pressEnter(login.Edit1); // empty: stays
    QCOMPARE(QApplication::focusWidget(), login.Edit1);
    ui::setShortDateFormat(u"dd/MM/yyyy"_qs);
    typeText(login.Edit1, u"u1"_qs);
    pressEnter(login.Edit1);
    QCOMPARE(QApplication::focusWidget(), login.Edit2);
    QCOMPARE(ui::shortDateFormat(), u"yyyy-MM-dd"_qs); // leaving the name box sets the date format
    typeText(login.Edit2, u"bad"_qs);
    script.expectOk(kWrong);
    pressEnter(login.Edit2);
    QCOMPARE(login.failedAttempts(), 1);
    QCOMPARE(login.Edit2->echoMode(), QLineEdit::Password);
}

void TestApp::rightsEnableTheMenu_data()
{
    QTest::addColumn<QVariantList>("flags");
    QTest::addColumn<QList<bool>>("enabled"); // CF_DJ, WJ_DJ, CX_RZ, CX_JX, XT_DC, XT_DR
    const auto s = [](const char *v) { return QVariant(QString::fromUtf8(v)); };
    QTest::newRow("all") << QVariantList{s("1"), s("1"), s("1"), s("1"), s("1")}
                         << QList<bool>{true, true, true, true, true, true};
    QTest::newRow("none") << QVariantList{s("0"), s("0"), s("0"), s("0"), s("0")}
                          << QList<bool>{false, false, false, false, false, false};
    QTest::newRow("empty and null") << QVariantList{s(""), QVariant(), s(""), QVariant(), s("")}
                                    << QList<bool>{false, false, false, false, false, false};
    QTest::newRow("2 and blank-1") << QVariantList{s("2"), s(" 1"), s("1"), s("1 "), s("1")}
                                   << QList<bool>{false, true, false, false, false, true};
    QTest::newRow("queries only") << QVariantList{s("0"), s("1"), s("0"), s("0"), s("0")}
                                  << QList<bool>{false, false, true, true, false, false};
}

void TestApp::rightsEnableTheMenu()
{
    QFETCH(QVariantList, flags);
    QFETCH(QList<bool>, enabled);
    TempDatabase t;
    t.addRawUser(u"用户"_qs, QString(), flags);
    DialogScript script;
    TFrm_login login(t.connection());
    QVERIFY(showActive(&login));
    typeLogin(login, u"用户"_qs, QString());
    QList<bool> seen;
    QList<bool> always;
    bool reached = false;
    walkToMainWindow(
        [&](TMainForm *m) {
            for (QAction *a : {m->CF_DJ, m->WJ_DJ, m->CX_RZ, m->CX_JX, m->XT_DC, m->XT_DR})
                seen << a->isEnabled();
            for (QAction *a : {m->XT_YJSM, m->XT_DCSM, m->XT_TC})
                always << a->isEnabled();
        },
        &reached);
    QTest::mouseClick(login.Button1, Qt::LeftButton);
    QVERIFY(reached);
    QCOMPARE(seen, enabled);
    QCOMPARE(always, (QList<bool>{true, true, true}));
}

void TestApp::missingDatabaseIsReportedOnceAndCountsNoFailure()
{
    TempDatabase t;
    DialogScript script;
    script.expectOk(u"unable to open database file"_qs);
    Session s = startSession({t.directory() + u"/absent/QSD.db"_qs, t.key()});
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.last().icon, ui::Icon::Critical);
    QVERIFY(s.login->isVisible());
    QVERIFY(showActive(s.login.get()));
    typeLogin(*s.login, u"admin"_qs, u"pw"_qs);
    script.expectOk(u"unable to open database file"_qs);
    QTest::mouseClick(s.login->Button1, Qt::LeftButton);
    QCOMPARE(script.shown().size(), 2);
    QCOMPARE(s.login->failedAttempts(), 0);
    QVERIFY(!QFile::exists(t.directory() + u"/absent/QSD.db"_qs));
}

void TestApp::badDatabaseSettings_data()
{
    QTest::addColumn<bool>("corruptFile");
    QTest::newRow("wrong password setting") << false;
    QTest::newRow("corrupt file") << true;
}

void TestApp::badDatabaseSettings()
{
    QFETCH(bool, corruptFile);
    TempDatabase t;
    t.addUser(u"u"_qs, u"p"_qs);
    t.connection().close();
    QString path = t.path();
    if (corruptFile) {
        path = t.directory() + u"/corrupt.db"_qs;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\x7f'));
    }
    DialogScript script;
    script.expectOk(u"file is encrypted or is not a database"_qs);
    Session s = startSession({path, corruptFile ? t.key() : u"wexlorup"_qs});
    QVERIFY(s.login->isVisible());
    QVERIFY(showActive(s.login.get()));
    typeLogin(*s.login, u"u"_qs, u"p"_qs);
    script.expectOk(u"file is encrypted or is not a database"_qs);
    QTest::mouseClick(s.login->Button1, Qt::LeftButton);
    QCOMPARE(s.login->failedAttempts(), 0);
    QVERIFY(script.done());
    // The file is left as it was.
    db::Connection check;
    if (!corruptFile) {
        check.open(t.path(), t.key());
        QCOMPARE(check.query(u"select count(*) from tdc_user"_qs).value(0, 0), u"1"_qs);
    }
}

void TestApp::menuLayoutAndHints()
{
    TempDatabase t;
    TMainForm m(t.connection());
    QCOMPARE(m.windowTitle(), u"调查表登记"_qs);
    QStringList layout;
    for (QAction *menu : m.menuBar()->actions()) {
        layout << menu->text();
        for (QAction *a : menu->menu()->actions())
            layout << (a->isSeparator() ? u"-"_qs : u"  "_qs + a->text());
    }
    QCOMPARE(layout, (QStringList{u"调查表登记(&1)"_qs, u"  认知信息调查表-科研管理者(&C)"_qs, u"-"_qs,
                                  u"  项目绩效调查表-项目承担人(&F)"_qs, u"查询统计(&2)"_qs,
                                  u"  认知信息调查表查询"_qs, u"  项目绩效调查表查询"_qs, u"系统管理(&3)"_qs,
                                  u"  数据导出"_qs, u"  数据导入"_qs, u"  研究说明"_qs, u"  调查表说明"_qs, u"-"_qs,
                                  u"  系统退出"_qs, u"数据维护(&4)"_qs, u"  备份数据库"_qs, u"  恢复数据库"_qs,
                                  u"  撤销上次导入"_qs, u"-"_qs, u"  操作日志"_qs, u"  用户管理"_qs, u"  修改密码"_qs}));
    auto *sf = child<QAction>(&m, "SF_DJ");
    QCOMPARE(sf->text(), u"认知信息调查表-非利益相关(&S)"_qs);
    QCOMPARE(sf->toolTip(), u"认知信息调查表-非利益相关(S)"_qs);
    QVERIFY(sf->associatedObjects().isEmpty()); // placed in no submenu
    QCOMPARE(child<QAction>(&m, "CF_DJ")->toolTip(), u"认知信息调查表-科研管理者(C)"_qs);
}

void TestApp::clockAndHintPanel()
{
    TempDatabase t;
    DialogScript script;
    TMainForm m(t.connection());
    whenModal([&](QWidget *w) {
        QCOMPARE(w, &m);
        QVERIFY(m.isMaximized());
        QCOMPARE(m.StatusPanel2->text(), QString()); // the first text comes a second after opening
        QTRY_VERIFY_WITH_TIMEOUT(m.StatusPanel2->text().startsWith(u"当前系统时间："), 3000);
        const QString stamp = m.StatusPanel2->text().mid(7);
        QVERIFY2(QDateTime::fromString(stamp, u"yyyy-MM-dd hh:mm:ss"_qs).isValid(), qPrintable(stamp));
        ui::setStatusHint(u"请鼠标点击图标√修改明细"_qs);
        QCOMPARE(m.StatusPanel1->text(), u"请鼠标点击图标√修改明细"_qs);
        ui::setStatusHint(QString());
        QCOMPARE(m.StatusPanel1->text(), QString());
        QCOMPARE(m.StatusPanel0->text(), QString());
        QCOMPARE(m.StatusPanel0->width(), 200);
        m.XT_TC->trigger();
    });
    m.showModal();
    QVERIFY(!m.isVisible());
}

void TestApp::pagesFromTheMenuReturnToTheMainWindow()
{
    TempDatabase t;
    DialogScript script;
    TMainForm m(t.connection());
    int introsSeen = 0;
    whenModal([&](QWidget *w) {
        QCOMPARE(w, &m);
        // 研究说明 → 查看调查表说明 → 调查表录入: back in the main window, no page left.
        whenModal(
            [&](QWidget *intro) {
                ++introsSeen;
                QCOMPARE(intro->windowTitle(), u"澄岳医学科研基金"_qs);
                QVERIFY(!(intro->windowFlags() & Qt::WindowCloseButtonHint));
                whenModal(
                    [&](QWidget *instr) {
                        QCOMPARE(instr->windowTitle(), u"澄岳医学基金相关信息调查表填写说明"_qs);
                        QCOMPARE(instr->size(), QSize(652, 734));
                        QVERIFY(child<QLabel>(instr, "Image1")->text().contains(u"数据导入"));
                        QTest::mouseClick(child<QPushButton>(instr, "Button1"), Qt::LeftButton);
                    },
                    intro);
                QCOMPARE(child<QPushButton>(intro, "Button1")->size(), QSize(129, 33));
                QTest::mouseClick(child<QPushButton>(intro, "Button1"), Qt::LeftButton);
            },
            &m);
        m.XT_YJSM->trigger();
        QCOMPARE(QApplication::activeModalWidget(), &m);
        QVERIFY(m.findChildren<Tfrm_yjsm *>().isEmpty());
        QVERIFY(m.findChildren<TFrm_yjsm1 *>().isEmpty());
        // 调查表说明 directly.
        whenModal([&](QWidget *instr) { QTest::mouseClick(child<QPushButton>(instr, "Button1"), Qt::LeftButton); },
                  &m);
        m.XT_DCSM->trigger();
        QCOMPARE(QApplication::activeModalWidget(), &m);
        QVERIFY(m.findChildren<TFrm_yjsm1 *>().isEmpty());
        m.close();
    });
    m.showModal();
    QCOMPARE(introsSeen, 1);
}

void TestApp::commandsOpenTheirWindowModallyAndFreeIt_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("windowClass");
    QTest::newRow("CF_DJ") << "CF_DJ" << "TFrm_kyglz";
    QTest::newRow("SF_DJ") << "SF_DJ" << "TFrm_flyxgz";
    QTest::newRow("WJ_DJ") << "WJ_DJ" << "TFrm_xmfzr";
    QTest::newRow("CX_RZ") << "CX_RZ" << "TFrm_rzxxcx";
    QTest::newRow("CX_JX") << "CX_JX" << "Tfrm_jxcx";
    QTest::newRow("XT_DC") << "XT_DC" << "TFrm_export";
    QTest::newRow("XT_DR") << "XT_DR" << "TFrm_import";
}

void TestApp::commandsOpenTheirWindowModallyAndFreeIt()
{
    QFETCH(QString, command);
    QFETCH(QString, windowClass);
    TempDatabase t;
    DialogScript script;
    TMainForm m(t.connection());
    QString seen;
    bool modal = false;
    for (int round = 0; round < 2; ++round) {
        whenModal([&](QWidget *w) {
            seen = QString::fromLatin1(w->metaObject()->className());
            modal = w->isModal();
            w->close();
        });
        m.findChild<QAction *>(command)->trigger();
        QCOMPARE(seen, windowClass);
        QVERIFY(modal);
        // Nothing survives from one command to the next.
        QVERIFY(m.findChildren<QDialog *>().isEmpty());
    }
}

QTEST_MAIN(TestApp)
#include "tst_app.moc"
