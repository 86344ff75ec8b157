/*
 * Runs the application's windows under simulated keys and clicks against a temporary database,
 * then checks the texts, the enabled commands and what remains after closing. A modal window holds
 * up the call that opens it, so each reaction is queued first, as a whenModal handler for a window
 * or an expectOk text for a message box, and the click or action follows. Handlers nest to follow
 * one window into the next. Login hands its result to the main window through the globals
 * cur_user_id and the may... rights, which some tests set directly instead of logging in.
 */
#include "DialogScript.h"
#include "Gui.h"
#include "TempDatabase.h"

#include "InformationPages.h"
#include "LoginValues.h"
#include "LoginWindow.h"
#include "MainWindow.h"
#include "ManualWindow.h"
#include "Pictures.h"
#include "Startup.h"
#include "checks/window/DataCheckWindow.h"
#include "db/Users.h"
#include "ui/Dialogs.h"
#include "ui/Inputs.h"
#include "ui/StatusHint.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QTreeView>

using namespace testsupport;

namespace {

// One text serves an unknown name and a wrong password alike, so the box does not tell which of
// the two was wrong.
const QString kWrong = u"用户名或密码不正确，请重试"_qs;

// Both boxes are emptied first because the login window keeps the name after a refusal, and typing
// would add to it. An empty argument leaves its box empty.
void typeLogin(LoginWindow &login, const QString &name, const QString &password)
{
    login.userNameEdit->clear();
    login.passwordEdit->clear();
    typeText(login.userNameEdit, name);
    typeText(login.passwordEdit, password);
}

// Walks the route after a successful login: introduction, its button, instructions, their button, then
// hands the main window to `inspect` and closes it.
void walkToMainWindow(std::function<void(MainWindow *)> inspect, bool *reached)
{
    // Only queues the chain and returns, so it must be called before the login click. The handlers
    // copy `inspect` because they run after this function has ended; `reached` has to point to a
    // variable that outlives the click. A failed QVERIFY in a handler leaves that handler only,
    // which is why the callers check `reached` afterwards.
    whenModal([inspect, reached](QWidget *w) {
        auto *intro = qobject_cast<IntroductionWindow *>(w);
        QVERIFY(intro);
        // The next handler is queued before the button is pressed, since the click returns only
        // once the window it opened is closed. The second argument is the window already open,
        // over which the awaited one appears.
        whenModal(
            [inspect, reached](QWidget *w2) {
                auto *instructions = qobject_cast<InstructionWindow *>(w2);
                QVERIFY(instructions);
                whenModal(
                    [inspect, reached](QWidget *w3) {
                        auto *main = qobject_cast<MainWindow *>(w3);
                        QVERIFY(main);
                        *reached = true;
                        // `inspect` sees the main window while it is still open; closing it then
                        // lets the pending clicks return one after another, back to the login
                        // button.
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

// Whether `text` stands on one line of a page as the label lays it out.
bool onOneLine(QLabel *page, const QString &text)
{
    // QLabel does not tell where its lines break, so the same HTML is laid out again here with the
    // label's font and inner width. The margin is set to 0 because a QTextDocument has one by
    // default, which would narrow the lines and move the breaks.
    QTextDocument doc;
    doc.setDefaultFont(page->font());
    doc.setDocumentMargin(0);
    doc.setHtml(page->text());
    doc.setTextWidth(page->contentsRect().width());
    (void)doc.size(); // lays it out
    const QTextCursor found = doc.find(text);
    if (found.isNull())
        return false;
    const QTextBlock block = found.block();
    const QTextLayout *layout = block.layout();
    // Line lookups count from the start of the block, while the cursor counts from the start of
    // the document. With a block at 100 and a match from 112 to 140, positions 12 and 39 are asked
    // for: the selection's end lies one past its last character, hence the - 1.
    const QTextLine first = layout->lineForTextPosition(found.selectionStart() - block.position());
    const QTextLine last = layout->lineForTextPosition(found.selectionEnd() - 1 - block.position());
    return first.isValid() && first.lineNumber() == last.lineNumber();
}

} // namespace

// Qt Test runs these slots in the order declared, except those ending in _data, which fill the
// table for the test of the same name. All run in one process, so globals and ui settings changed
// by one test carry over to the next unless it puts them back.
class TestApp : public QObject {
    Q_OBJECT
private slots:
    void threeFailuresThenTheFourthPressEnds();
    void emptyNameLooksNothingUp();
    void unknownNameCostsTheSameHashWork();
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
    void instructionPageScrollsToItsLastLine();
    void pagesGiveTheOfficesContact();
    void highlightedCommandShowsItsHint();
    void statusPanelsAndIcon();
    void smallestMainWindowKeepsPanelsApart();
    void qtTextsAreChinese();
    void destructiveQuestionsKeepByDefault();
    void withdrawnQuestionCloses();
    void dataCheckOpensFormsByTheEntryRights();
    void manualOpensRendered_data();
    void manualOpensRendered();
    void commandsOpenTheirWindowModallyAndFreeIt_data();
    void commandsOpenTheirWindowModallyAndFreeIt();
};

void TestApp::threeFailuresThenTheFourthPressEnds()
{
    TempDatabase t;
    t.addUser(u"王五"_qs, u"right"_qs);
    DialogScript script;
    LoginWindow login(t.connection());
    QVERIFY(showActive(&login));
    // The spy is connected before the first press, so an end signalled too early would be counted
    // as well and spoil the final count of 1.
    QSignalSpy ends(&login, &LoginWindow::applicationEnds);
    // The second round types a name that is not in the table. The counter still goes 1, 2, 3, so
    // it belongs to the window and not to a single user name.
    for (int i = 1; i <= 3; ++i) {
        script.expectOk(kWrong);
        typeLogin(login, i == 2 ? u"nobody"_qs : u"王五"_qs, u"wrong"_qs);
        QTest::mouseClick(login.loginButton, Qt::LeftButton);
        QCOMPARE(login.failedAttempts(), i);
        QCOMPARE(script.last().caption, u"登录提示"_qs);
        QCOMPARE(script.last().icon, ui::Icon::Warning);
        // The name stays; the password is emptied and takes the focus, to be typed again.
        QCOMPARE(login.userNameEdit->text(), i == 2 ? u"nobody"_qs : u"王五"_qs);
        QCOMPARE(login.passwordEdit->text(), QString());
        QCOMPARE(QApplication::focusWidget(), login.passwordEdit);
    }
    script.expectOk(u"用户名或密码输入错误超过3次，程序退出"_qs);
    // The credentials are right this time, yet the fourth press ends the application without
    // looking at them. Were the limit checked after the login, this press would open the
    // introduction.
    typeLogin(login, u"王五"_qs, u"right"_qs);
    QTest::mouseClick(login.loginButton, Qt::LeftButton);
    QCOMPARE(script.last().caption, u"错误提示"_qs);
    QCOMPARE(script.last().icon, ui::Icon::Critical);
    QCOMPARE(ends.count(), 1);
    QVERIFY(!login.isVisible());
    // A login would have filled this global. It is still empty because this test is the first to
    // run and none of its presses succeeded.
    QVERIFY(cur_user_id.isEmpty());
}

void TestApp::emptyNameLooksNothingUp()
{
    TempDatabase t;
    DialogScript script; // any box would fail the test
    LoginWindow login(t.connection());
    QVERIFY(showActive(&login));
    typeText(login.passwordEdit, u"x"_qs);
    // With a password but no name, the press is ignored: no box, no failure counted.
    QTest::mouseClick(login.loginButton, Qt::LeftButton);
    QCOMPARE(login.failedAttempts(), 0);
    QVERIFY(script.shown().isEmpty());
    // A name of blanks only does go on and counts as a failure.
    script.expectOk(kWrong);
    // Two blanks are not an empty box, so this press is handled as a try. Emptiness is judged on
    // the text as typed, before blanks are trimmed.
    typeText(login.userNameEdit, u"  "_qs);
    QTest::mouseClick(login.loginButton, Qt::LeftButton);
    QCOMPARE(login.failedAttempts(), 1);
}

void TestApp::unknownNameCostsTheSameHashWork()
{
    TempDatabase t;
    t.addUser(u"王五"_qs, u"right"_qs);
    DialogScript script;
    LoginWindow login(t.connection());
    QVERIFY(showActive(&login));
    // Each refusal runs one hash verification: an unknown name as well as a wrong password.
    for (const QString &name : {u"王五"_qs, u"nobody"_qs}) {
        // The counter runs on through the whole process, so only the difference made by one press
        // is compared.
        const quint64 before = db::users::verificationsRun();
        script.expectOk(kWrong);
        typeLogin(login, name, u"wrong"_qs);
        QTest::mouseClick(login.loginButton, Qt::LeftButton);
        QCOMPARE(db::users::verificationsRun(), before + 1);
    }
    QCOMPARE(login.failedAttempts(), 2);
    // Whatever the admin tool accepts can be typed into the boxes.
    QVERIFY(login.userNameEdit->maxLength() >= db::users::kMaxNameLength);
    // A QLineEdit takes no more than maxLength() characters. A lower limit than that of the stored
    // values would keep a user with a long name or password from ever logging in.
    QVERIFY(login.passwordEdit->maxLength() >= db::users::kMaxPasswordLength);
}

void TestApp::blanksAroundNameAndPasswordAreTrimmed()
{
    TempDatabase t;
    // The digits are the rights in column order: the first gives cognition entry, the second the
    // query right, which are read back below as "1" and "0".
    t.addUser(u"赵六"_qs, u"口令"_qs, u"10100"_qs);
    DialogScript script;
    LoginWindow login(t.connection());
    QSignalSpy ends(&login, &LoginWindow::applicationEnds);
    QVERIFY(showActive(&login));
    // Blanks stand before and after both values. The stored name is the trimmed one, and
    // cur_user_id must take that form, not the typed one.
    typeLogin(login, u"  赵六 "_qs, u" 口令  "_qs);
    bool reached = false;
    // Nothing is inspected in the main window; the walk only opens and closes it. By the time the
    // click returns, the whole route has run and the login window has reacted to its end.
    walkToMainWindow([](MainWindow *) {}, &reached);
    QTest::mouseClick(login.loginButton, Qt::LeftButton);
    QVERIFY(reached);
    QCOMPARE(cur_user_id, u"赵六"_qs);
    QCOMPARE(mayEnterCognition, u"1"_qs);
    QCOMPARE(mayQuery, u"0"_qs);
    QCOMPARE(ends.count(), 1); // the main window closed: the login window closes and the application ends
    QVERIFY(!login.isVisible());
}

void TestApp::emptyStoredPasswordMeansNone()
{
    TempDatabase t;
    // These rows hold the password as given, unlike those of addUser: nothing at all for guest,
    // the bare word for clear.
    t.addRawUser(u"guest"_qs, QString(), {u"1"_qs, u"1"_qs, u"1"_qs, u"1"_qs, u"1"_qs});
    t.addRawUser(u"clear"_qs, u"plain"_qs, {u"1"_qs});
    DialogScript script;
    LoginWindow login(t.connection());
    QVERIFY(showActive(&login));
    // A password kept in the clear never matches: only hashes are compared.
    script.expectOk(kWrong);
    typeLogin(login, u"clear"_qs, u"plain"_qs);
    QTest::mouseClick(login.loginButton, Qt::LeftButton);
    script.expectOk(kWrong);
    // An account without a password is not open to just any input: "x" is refused and counted like
    // other wrong passwords.
    typeLogin(login, u"guest"_qs, u"x"_qs);
    QTest::mouseClick(login.loginButton, Qt::LeftButton);
    QCOMPARE(login.failedAttempts(), 2);
    bool reached = false;
    walkToMainWindow([](MainWindow *) {}, &reached);
    // The three blanks are trimmed to nothing, which matches the missing password. With two
    // failures so far the limit is not reached, so this press is still handled as a login.
    typeLogin(login, u"guest"_qs, u"   "_qs);
    QTest::mouseClick(login.loginButton, Qt::LeftButton);
    QVERIFY(reached);
}

void TestApp::enterKeysMoveAndLogIn()
{
    TempDatabase t;
    t.addUser(u"u1"_qs, u"p1"_qs);
    DialogScript script;
    LoginWindow login(t.connection());
    QVERIFY(showActive(&login));
    // Focus arrives through the event loop once the window is active, so it is waited for instead
    // of read at once.
    QTRY_COMPARE(QApplication::focusWidget(), login.userNameEdit);
    pressEnter(login.userNameEdit); // empty: stays
    QCOMPARE(QApplication::focusWidget(), login.userNameEdit);
    // A different format is set first; otherwise the check below would pass even if leaving the
    // name box changed nothing.
    ui::setShortDateFormat(u"dd/MM/yyyy"_qs);
    typeText(login.userNameEdit, u"u1"_qs);
    pressEnter(login.userNameEdit);
    QCOMPARE(QApplication::focusWidget(), login.passwordEdit);
    QCOMPARE(ui::shortDateFormat(), u"yyyy-MM-dd"_qs); // leaving the name box sets the date format
    typeText(login.passwordEdit, u"bad"_qs);
    script.expectOk(kWrong);
    // Enter in the password box acts as the login button, shown here by the box for a wrong
    // password and the failure counted.
    pressEnter(login.passwordEdit);
    QCOMPARE(login.failedAttempts(), 1);
    QCOMPARE(login.passwordEdit->echoMode(), QLineEdit::Password);
}

// The two lists are ordered differently. The flags are cognition entry, query, performance entry,
// export, import; the second flag governs both CX_RZ and CX_JX, so five flags give six expected
// states.
void TestApp::rightsEnableTheMenu_data()
{
    QTest::addColumn<QVariantList>("flags");
    QTest::addColumn<QList<bool>>("enabled"); // CF_DJ, WJ_DJ, CX_RZ, CX_JX, XT_DC, XT_DR
    // Wraps each value as a QVariant, so that a row can hold a database null, written QVariant(),
    // beside an empty string.
    const auto s = [](const char *v) { return QVariant(QString::fromUtf8(v)); };
    QTest::newRow("all") << QVariantList{s("1"), s("1"), s("1"), s("1"), s("1")}
                         << QList<bool>{true, true, true, true, true, true};
    QTest::newRow("none") << QVariantList{s("0"), s("0"), s("0"), s("0"), s("0")}
                          << QList<bool>{false, false, false, false, false, false};
    QTest::newRow("empty and null") << QVariantList{s(""), QVariant(), s(""), QVariant(), s("")}
                                    << QList<bool>{false, false, false, false, false, false};
    // Only the exact text "1" grants a right; nothing is trimmed or read as a number. "2" turns
    // CF_DJ off, " 1" both queries, "1 " the export, while the plain "1" in third and fifth place
    // leaves WJ_DJ and XT_DR on.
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
    LoginWindow login(t.connection());
    QVERIFY(showActive(&login));
    // The user was stored without a password, so an empty box logs in and the row's flags are all
    // that varies.
    typeLogin(login, u"用户"_qs, QString());
    QList<bool> seen;
    QList<bool> always;
    QList<bool> statistics; // CX_TJ, CX_BG, CX_HC: the query right
    bool reached = false;
    // The states are collected while the main window is open and compared after the click has
    // returned, where a failed check ends the test itself and not merely the handler.
    walkToMainWindow(
        [&](MainWindow *m) {
            for (QAction *a : {m->CF_DJ, m->WJ_DJ, m->CX_RZ, m->CX_JX, m->XT_DC, m->XT_DR})
                seen << a->isEnabled();
            for (QAction *a : {m->XT_YJSM, m->XT_DCSM, m->XT_TC})
                always << a->isEnabled();
            for (QAction *a : {m->CX_TJ, m->CX_BG, m->CX_HC})
                statistics << a->isEnabled();
        },
        &reached);
    QTest::mouseClick(login.loginButton, Qt::LeftButton);
    QVERIFY(reached);
    QCOMPARE(seen, enabled);
    QCOMPARE(always, (QList<bool>{true, true, true}));
    // The third expected state, CX_RZ, stands for the query right, and the three statistics
    // commands must follow it in each row.
    QCOMPARE(statistics, (QList<bool>{enabled[2], enabled[2], enabled[2]}));
}

void TestApp::missingDatabaseIsReportedOnceAndCountsNoFailure()
{
    TempDatabase t;
    DialogScript script;
    // Said in words, where the file was looked for, with the engine's text after it.
    const QString missing = u"找不到数据库文件：%1（其所在的文件夹也不存在）。（unable to open database file）"_qs.arg(
        QDir::toNativeSeparators(t.directory() + u"/absent/QSD.db"_qs));
    // The same text is expected twice, at the start of the session and again when the login button
    // is pressed, because the press tries the database once more.
    script.expectOk(missing);
    Session s = startSession({t.directory() + u"/absent/QSD.db"_qs, t.key()});
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.last().icon, ui::Icon::Critical);
    // A failed start still leaves the login window open, so that the user can try again once the
    // file is in place.
    QVERIFY(s.login->isVisible());
    QVERIFY(showActive(s.login.get()));
    typeLogin(*s.login, u"admin"_qs, u"pw"_qs);
    script.expectOk(missing);
    QTest::mouseClick(s.login->loginButton, Qt::LeftButton);
    QCOMPARE(script.shown().size(), 2);
    // The limit of three counts refused credentials only; a database that cannot be opened must
    // not use up the user's tries.
    QCOMPARE(s.login->failedAttempts(), 0);
    // SQLite can create a missing file when opening it. If one appeared here, a wrong path would
    // turn into a new empty database and the message would not come again.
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
    // The test's own connection is closed so that the session alone opens the file.
    t.connection().close();
    QString path = t.path();
    if (corruptFile) {
        // The damaged file is a separate one, which leaves the good database of the fixture
        // untouched.
        path = t.directory() + u"/corrupt.db"_qs;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The length 16 is given because the header text ends in a zero byte, at which a plain C
        // string would stop. 16 + 4080 bytes make a file of 4096 that begins like an unencrypted
        // SQLite database and goes on with bytes that mean nothing to it.
        f.write(QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\x7f'));
    }
    // The engine's own text is the same in both cases, so the words before it have to tell a wrong
    // password setting from a file that is not encrypted or is damaged.
    const QString shown = (corruptFile ? u"文件 %1 不是本系统加密的数据库文件（是未加密的 SQLite 文件，或已损坏）。"_qs
                                       : u"数据库密码不对，无法打开数据库文件 %1（也可能该文件已损坏）。"_qs)
                              .arg(path)
                          + u"（file is encrypted or is not a database）"_qs;
    DialogScript script;
    script.expectOk(shown);
    // Each row has one thing wrong: the damaged file is opened with the right key, the good file
    // with a wrong one.
    Session s = startSession({path, corruptFile ? t.key() : u"wexlorup"_qs});
    QVERIFY(s.login->isVisible());
    QVERIFY(showActive(s.login.get()));
    typeLogin(*s.login, u"u"_qs, u"p"_qs);
    script.expectOk(shown);
    QTest::mouseClick(s.login->loginButton, Qt::LeftButton);
    QCOMPARE(s.login->failedAttempts(), 0);
    // Both boxes have come, one at the start and one at the login press.
    QVERIFY(script.done());
    // The file is left as it was.
    db::Connection check;
    // Opened with the right key, the database must still hold its single user: two failed openings
    // have not altered it. The damaged file cannot be opened, so that row has nothing to count.
    if (!corruptFile) {
        check.open(t.path(), t.key());
        QCOMPARE(check.query(u"select count(*) from tdc_user"_qs).value(0, 0), u"1"_qs);
    }
}

void TestApp::menuLayoutAndHints()
{
    TempDatabase t;
    MainWindow m(t.connection());
    QCOMPARE(m.windowTitle(), u"调查表登记"_qs);
    // The whole menu bar is flattened into one list: titles as they are, commands with two blanks
    // in front, separators as "-". One comparison then covers order, grouping, texts and access
    // letters, and a new command must be entered at its place below.
    QStringList layout;
    for (QAction *menu : m.menuBar()->actions()) {
        layout << menu->text();
        for (QAction *a : menu->menu()->actions())
            layout << (a->isSeparator() ? u"-"_qs : u"  "_qs + a->text());
    }
    QCOMPARE(layout, (QStringList{u"调查表登记(&1)"_qs,
                                  u"  认知信息调查表-科研管理者(&C)"_qs,
                                  u"-"_qs,
                                  u"  项目绩效调查表-项目承担人(&F)"_qs,
                                  u"-"_qs,
                                  u"  回车跳到下一项(&E)"_qs,
                                  u"查询统计(&2)"_qs,
                                  u"  认知信息调查表查询"_qs,
                                  u"  项目绩效调查表查询"_qs,
                                  u"-"_qs,
                                  u"  统计分析(&T)"_qs,
                                  u"  生成统计报告(&B)"_qs,
                                  u"  数据核查(&H)"_qs,
                                  u"  质疑管理(&Z)"_qs,
                                  u"系统管理(&3)"_qs,
                                  u"  数据导出"_qs,
                                  u"  数据导入"_qs,
                                  u"  双录入比对(&D)"_qs,
                                  u"  核对情况(&H)"_qs,
                                  u"  研究说明"_qs,
                                  u"  调查表说明"_qs,
                                  u"-"_qs,
                                  u"  系统退出"_qs,
                                  u"数据维护(&4)"_qs,
                                  u"  备份数据库(&B)"_qs,
                                  u"  恢复数据库(&R)"_qs,
                                  u"  撤销上次导入(&U)"_qs,
                                  u"-"_qs,
                                  u"  操作日志(&L)"_qs,
                                  u"  用户管理(&M)"_qs,
                                  u"  修改密码(&P)"_qs,
                                  u"帮助(&H)"_qs,
                                  u"  用户手册(&U)"_qs}));
    // This command exists as a child of the main window although no menu shows it, so it is found
    // by object name and not through the menu bar.
    auto *sf = child<QAction>(&m, "SF_DJ");
    QCOMPARE(sf->text(), u"认知信息调查表-非利益相关(&S)"_qs);
    // Tooltip and status tip drop the "&" but keep the brackets: "(&S)" becomes "(S)". Without
    // this the mark would show up in the hint panel.
    QCOMPARE(sf->toolTip(), u"认知信息调查表-非利益相关(S)"_qs);
    QVERIFY(sf->associatedObjects().isEmpty()); // placed in no submenu
    QCOMPARE(child<QAction>(&m, "CF_DJ")->toolTip(), u"认知信息调查表-科研管理者(C)"_qs);
    QCOMPARE(child<QAction>(&m, "XT_CXDR")->statusTip(), u"撤销上次导入(U)"_qs);
    // Every command of a submenu has its own letter there.
    for (QAction *menu : m.menuBar()->actions()) {
        // The set starts anew for each submenu, because letters need to differ only within one. H,
        // for example, is used under both 查询统计 and 系统管理.
        QSet<QChar> letters;
        for (QAction *a : menu->menu()->actions()) {
            // The access letter is the character after "&". Commands without one, such as 数据导出,
            // take no part in the comparison.
            const qsizetype amp = a->text().indexOf(u'&');
            if (a->isSeparator() || amp < 0)
                continue;
            QVERIFY2(!letters.contains(a->text().at(amp + 1)), qPrintable(a->text()));
            letters << a->text().at(amp + 1);
        }
    }
}

void TestApp::clockAndHintPanel()
{
    TempDatabase t;
    DialogScript script;
    MainWindow m(t.connection());
    // The handler must be waiting before showModal() is called, since that call returns only when
    // the window closes. All checks therefore run inside it.
    whenModal([&](QWidget *w) {
        QCOMPARE(w, &m);
        QVERIFY(m.isMaximized());
        QCOMPARE(m.StatusPanel2->text(), QString()); // the first text comes a second after opening
        QTRY_VERIFY_WITH_TIMEOUT(m.StatusPanel2->text().startsWith(u"当前系统时间："), 3000);
        // The prefix 当前系统时间： is seven characters long, so the time stamp starts at index 7.
        // Parsing it with the full pattern also rejects a stamp with missing or extra parts.
        const QString stamp = m.StatusPanel2->text().mid(7);
        QVERIFY2(QDateTime::fromString(stamp, u"yyyy-MM-dd hh:mm:ss"_qs).isValid(), qPrintable(stamp));
        // The hint is set without naming a window; the open main window shows it in its first
        // panel, and an empty text clears it again.
        ui::setStatusHint(u"请鼠标点击图标√修改明细"_qs);
        QCOMPARE(m.StatusPanel1->text(), u"请鼠标点击图标√修改明细"_qs);
        ui::setStatusHint(QString());
        QCOMPARE(m.StatusPanel1->text(), QString());
        QCOMPARE(m.StatusPanel0->text(), QString());
        QCOMPARE(m.StatusPanel0->width(), 200);
        // 系统退出 closes the main window. This ends its modal loop, and showModal() below returns.
        m.XT_TC->trigger();
    });
    m.showModal();
    QVERIFY(!m.isVisible());
}

void TestApp::pagesFromTheMenuReturnToTheMainWindow()
{
    TempDatabase t;
    DialogScript script;
    MainWindow m(t.connection());
    int introsSeen = 0;
    whenModal([&](QWidget *w) {
        QCOMPARE(w, &m);
        // 研究说明 → 查看调查表说明 → 调查表录入: back in the main window, no page left.
        whenModal(
            [&](QWidget *intro) {
                ++introsSeen;
                QCOMPARE(intro->windowTitle(), u"澄岳医学科研基金"_qs);
                // The introduction has no close button in its title bar, so the user is led on
                // through its own button.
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
        // trigger() returns after the whole chain of pages has closed. The main window must then
        // be the active modal one again, with no page left over it.
        QCOMPARE(QApplication::activeModalWidget(), &m);
        // A page that was merely hidden would still be found among the children, so the empty
        // lists show that the pages have been freed.
        QVERIFY(m.findChildren<IntroductionWindow *>().isEmpty());
        QVERIFY(m.findChildren<InstructionWindow *>().isEmpty());
        // 调查表说明 directly.
        whenModal([&](QWidget *instr) { QTest::mouseClick(child<QPushButton>(instr, "Button1"), Qt::LeftButton); }, &m);
        m.XT_DCSM->trigger();
        QCOMPARE(QApplication::activeModalWidget(), &m);
        QVERIFY(m.findChildren<InstructionWindow *>().isEmpty());
        m.close();
    });
    m.showModal();
    // Exactly one introduction: the first command passed through it, while 调查表说明 opened the
    // instructions without it. A count of 0 would mean that the handler never ran.
    QCOMPARE(introsSeen, 1);
}

void TestApp::instructionPageScrollsToItsLastLine()
{
    InstructionWindow page;
    QVERIFY(showActive(&page));
    auto *text = child<QLabel>(&page, "Image1");
    auto *button = child<QPushButton>(&page, "Button1");
    auto *scroll = child<QScrollArea>(&page, "ScrollBox1");
    QCOMPARE(page.size(), QSize(652, 734));
    QVERIFY(text->text().contains(u"五、联系方式"));
    // The label holds all of its text: nothing is cut off at its bottom.
    QVERIFY2(text->height() >= text->heightForWidth(text->width()),
             qPrintable(u"%1 < %2"_qs.arg(text->height()).arg(text->heightForWidth(text->width()))));
    // The width is fixed because the height needed depends on it: a narrower label would wrap more
    // lines and need more room.
    QCOMPARE(text->width(), 625);
    // The button stands below the text, and scrolled to the end both are in view.
    QVERIFY(button->geometry().top() >= text->geometry().bottom());
    // The scroll bar goes to its end and the pending events are processed, so that the positions
    // below are read after the contents have moved.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QApplication::processEvents();
    const QRect viewport = scroll->viewport()->rect();
    // Mapped into the viewport, a point that is scrolled out of view lies outside the viewport's
    // rectangle. The label's bottom left corner stands for its last line.
    const QPoint textEnd = text->mapTo(scroll->viewport(), text->rect().bottomLeft());
    QVERIFY(viewport.contains(textEnd));
    QVERIFY(viewport.contains(QRect(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size())));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(page.result(), int(QDialog::Accepted));
}

void TestApp::pagesGiveTheOfficesContact()
{
    IntroductionWindow intro;
    InstructionWindow instructions;
    QVERIFY(showActive(&intro));
    QVERIFY(showActive(&instructions));
    // Matches full-width brackets around a 0 with two or three more digits, then two groups of
    // four digits with a blank between them.
    const QRegularExpression phone(u"（0\\d{2,3}）\\d{4} \\d{4}"_qs);
    // The casts give both pointers the same type, without which the braced list would not compile
    // in this loop.
    for (QWidget *page : {static_cast<QWidget *>(&intro), static_cast<QWidget *>(&instructions)}) {
        auto *label = child<QLabel>(page, "Image1");
        const QString text = label->text();
        // A row of x would be a gap in the contact details that was never filled in.
        QVERIFY(!text.contains(u"xxx"));
        QVERIFY2(phone.match(text).hasMatch(), qPrintable(page->objectName()));
        // The address must not be broken over two lines, where it would be hard to read or copy.
        // The check depends on the label's real width, so the pages are shown first.
        QVERIFY2(onOneLine(label, u"电子邮件：pingjia@chengyue-fund.cn"_qs), qPrintable(page->objectName()));
    }
    // The letter names all three questionnaires; the instructions back up through the menu, not by a
    // copy of a file in use.
    const QString letter = child<QLabel>(&intro, "Image1")->text();
    QVERIFY(letter.contains(u"三份问卷"));
    for (const char16_t *title :
         {u"《认知信息调查表-科研管理者》", u"《认知信息调查表-非利益相关者》", u"《项目绩效调查表-项目承担人》"})
        QVERIFY2(letter.contains(QStringView(title)), qPrintable(QString::fromUtf16(title)));
    const QString help = child<QLabel>(&instructions, "Image1")->text();
    QVERIFY(help.contains(u"“备份数据库”"));
    QVERIFY(!help.contains(u"复制该文件"));
    // The introduction's text fits its page.
    auto *text = child<QLabel>(&intro, "Image1");
    // At its present width the text must need no more height than the label has, or its last lines
    // would be cut off.
    QVERIFY2(text->heightForWidth(text->width()) <= text->height(),
             qPrintable(QString::number(text->heightForWidth(text->width()))));
}

void TestApp::highlightedCommandShowsItsHint()
{
    TempDatabase t;
    DialogScript script;
    // The rights are set before the main window is built, so that the commands visited below are
    // enabled. They keep the value "1" after this test.
    for (QString *right : {&mayEnterCognition, &mayQuery, &mayEnterPerformance, &mayExport, &mayImport})
        *right = u"1"_qs;
    MainWindow m(t.connection());
    QVERIFY(showActive(&m));
    // This hint must be covered while a command is highlighted and come back afterwards, so it is
    // set before the menu opens.
    ui::setStatusHint(u"另一个窗口的提示"_qs);
    QMenuBar *bar = m.menuBar();
    auto *entry = child<QMenu>(&m, "DJ_MENU");
    auto *system = child<QMenu>(&m, "XT_MENU");
    // Titles in a menu bar are not widgets of their own, so the point to click is taken from the
    // geometry of the menu's action.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(entry->menuAction()).center());
    QTRY_VERIFY(entry->isVisible());
    // The mouse only moves over the command and does not press it: highlighting alone has to show
    // the hint.
    QTest::mouseMove(entry, entry->actionGeometry(m.CF_DJ).center());
    QTRY_COMPARE(m.StatusPanel1->text(), u"认知信息调查表-科研管理者(C)"_qs);
    QVERIFY(m.statusBar()->currentMessage().isEmpty()); // no message over the panels
    QVERIFY(m.StatusPanel2->isVisible());
    // With the keyboard, in another submenu.
    QTest::keyClick(entry, Qt::Key_Escape);
    // Escape closes the submenu but leaves the bar in use at its first title. Two steps to the
    // right pass 查询统计 and arrive at 系统管理, and Down opens it. A menu inserted before it would
    // change the number of steps.
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(bar, Qt::Key_Down);
    QTRY_VERIFY(system->isVisible());
    // The number of steps is limited, so a command that cannot be reached fails the comparison
    // below instead of looping forever.
    for (int i = 0; i < 8 && system->activeAction() != m.XT_DR; ++i)
        QTest::keyClick(system, Qt::Key_Down);
    QCOMPARE(system->activeAction(), m.XT_DR);
    QCOMPARE(m.StatusPanel1->text(), u"数据导入"_qs);
    // When the menu closes, the panel shows the other window's hint again.
    QTest::keyClick(system, Qt::Key_Escape);
    // The first Escape closed the submenu, this one leaves the menu bar; only then is nothing
    // highlighted any more.
    QTest::keyClick(bar, Qt::Key_Escape);
    QTRY_VERIFY(!system->isVisible());
    QTRY_COMPARE(m.StatusPanel1->text(), u"另一个窗口的提示"_qs);
    // The hint belongs to the application and not to this window, so it is cleared for the tests
    // that follow.
    ui::setStatusHint(QString());
}

void TestApp::statusPanelsAndIcon()
{
    TempDatabase t;
    DialogScript script;
    Session s = startSession({t.path(), t.key()});
    QVERIFY(!QApplication::windowIcon().isNull());
    MainWindow m(t.connection());
    InstructionWindow page;
    for (QWidget *w :
         {static_cast<QWidget *>(s.login.get()), static_cast<QWidget *>(&m), static_cast<QWidget *>(&page)}) {
        const QImage icon = w->windowIcon().pixmap(32, 32).toImage();
        QVERIFY2(!icon.isNull(), w->metaObject()->className());
        // The pixel at 16, 16 lies in the middle of the 32 by 32 image, and an alpha of 255 means
        // fully opaque.
        QVERIFY(qAlpha(icon.pixel(16, 16)) == 255); // drawn, not blank
    }
    // No red at any size: the icon must not read as the red-cross emblem.
    for (const QSize &size : applicationIcon().availableSizes()) {
        const QImage icon = applicationIcon().pixmap(size).toImage();
        int red = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) {
                const QColor c = icon.pixelColor(x, y);
                // A pixel counts as red when it is more than half opaque, its red is above 120 and
                // more than twice both green and blue. (200, 60, 60) counts; (200, 110, 60) does
                // not, as 200 is below 220.
                if (c.alpha() > 128 && c.red() > 120 && c.red() > 2 * c.green() && c.red() > 2 * c.blue())
                    ++red;
            }
        QVERIFY2(red == 0, qPrintable(u"%1 red pixels at %2"_qs.arg(red).arg(size.width())));
    }
    for (QLabel *panel : {m.StatusPanel0, m.StatusPanel1, m.StatusPanel2}) {
        QCOMPARE(panel->frameShape(), QFrame::Panel);
        QCOMPARE(panel->frameShadow(), QFrame::Sunken);
        QVERIFY(panel->frameWidth() > 0);
        QCOMPARE(panel->frameRect(), panel->rect()); // drawn at the panel's edges, not shifted out of it
    }
}

// Without a window manager the window stays at its own size: no smaller than its panels side by side,
// the clock whole, the user named; and small enough for a 1024-pixel screen.
void TestApp::smallestMainWindowKeepsPanelsApart()
{
    TempDatabase t;
    const QString before = cur_user_id;
    // The user's name is taken from this global, so it is set before the window is built; the old
    // value is put back at the end.
    cur_user_id = u"录入员"_qs;
    MainWindow m(t.connection());
    // Far smaller than allowed on purpose: Qt raises the size to the minimum, which is the one to
    // be examined.
    m.resize(100, 100);
    m.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m));
    QCOMPARE(m.size(), m.minimumSize());
    QVERIFY(m.minimumWidth() <= 1000);
    // Called directly, so the clock panel has its full text without waiting a second for it.
    m.showTime();
    QCoreApplication::processEvents();
    auto *user = child<QLabel>(&m, "UserPanel");
    QCOMPARE(user->text(), u"当前用户：录入员"_qs);
    const QList<QLabel *> panels{m.StatusPanel0, m.StatusPanel1, m.StatusPanel2, user};
    for (int i = 0; i < panels.size(); ++i) {
        QLabel *p = panels[i];
        QVERIFY2(m.statusBar()->rect().contains(p->geometry()), qPrintable(p->objectName()));
        // A panel narrower than its size hint would cut its text. Empty panels are let off, since
        // they have nothing to lose.
        QVERIFY2(p->sizeHint().width() <= p->width() || p->text().isEmpty(), qPrintable(p->objectName()));
        // Starting at i + 1 compares each pair once, six pairs for the four panels.
        for (int j = i + 1; j < panels.size(); ++j)
            QVERIFY2(!p->geometry().intersects(panels[j]->geometry()),
                     qPrintable(p->objectName() + u" / "_qs + panels[j]->objectName()));
    }
    QVERIFY(m.StatusPanel2->text().startsWith(u"当前系统时间："_qs));
    cur_user_id = before;
}

void TestApp::qtTextsAreChinese()
{
    TempDatabase t;
    DialogScript script;
    // The session is started before the widgets are made, because the texts below are read from
    // the application as it has been set up.
    Session s = startSession({t.path(), t.key()});
    QLineEdit edit;
    // The caller owns the menu that createStandardContextMenu() returns, so it is held by a
    // unique_ptr.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    // filter() keeps the entries that contain the word, so the access letter or shortcut beside it
    // does not matter. Exactly one entry may match.
    QVERIFY2(texts.filter(u"复制"_qs).size() == 1, qPrintable(texts.join(u" / ")));
    QVERIFY2(texts.filter(u"全选"_qs).size() == 1, qPrintable(texts.join(u" / ")));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), u"查找范围："_qs);
    QCOMPARE(QCalendarWidget().locale().monthName(12), u"十二月"_qs);

    // The file dialog's list, whatever the environment's locale: kinds in Chinese, dates as the
    // application writes them.
    ui::setDialogProvider(nullptr);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"子文件夹"_qs));
    QString kind, date;
    whenModal([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        auto *list = dialog->findChild<QTreeView *>(u"treeView"_qs);
        QVERIFY(list);
        QAbstractItemModel *model = list->model();
        // The file dialog reads the folder in the background, so its single row is waited for
        // before the cells are read.
        QTRY_VERIFY(model->rowCount(list->rootIndex()) == 1);
        const QModelIndex entry = model->index(0, 0, list->rootIndex());
        // Columns 2 and 3 of the file model hold the kind and the date of change. The entry is a
        // folder, so the kind is the Chinese word for one.
        kind = model->index(0, 2, entry.parent()).data().toString();
        date = model->index(0, 3, entry.parent()).data().toString();
        // Cancelling the dialog makes saveFileName() return an empty text, which the caller
        // checks.
        dialog->reject();
    });
    QCOMPARE(ui::saveFileName(nullptr, u"保存表格"_qs, u"CSV 文件 (*.csv)"_qs, dir.path() + u"/统计表.csv"_qs),
             QString());
    // The real dialog was needed for one call only; from here on the script answers again.
    ui::setDialogProvider(&script);
    QCOMPARE(kind, u"文件夹"_qs);
    QVERIFY2(QRegularExpression(u"^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}$"_qs).match(date).hasMatch(), qPrintable(date));
}

// Enter on a question before deleting or overwriting answers 否; other questions keep 是 as default.
void TestApp::destructiveQuestionsKeepByDefault()
{
    // No DialogScript is set up here, so the real message box opens and its default button can be
    // examined.
    for (const bool destructive : {true, false}) {
        QString defaultText;
        whenModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            defaultText = box->defaultButton()->text();
            // Return presses the default button. For a destructive question this is 否 and gives
            // false, for an ordinary one 是 and gives true, hence the comparison with !destructive.
            QTest::keyClick(box, Qt::Key_Return);
        });
        const bool yes = destructive ? ui::askDestructive(nullptr, u"是否删除"_qs) : ui::ask(nullptr, u"是否继续"_qs);
        QCOMPARE(defaultText, destructive ? u"否(&N)"_qs : u"是(&Y)"_qs);
        QCOMPARE(yes, !destructive);
    }
}

// A question taken back while it is open closes by itself and says so.
void TestApp::withdrawnQuestionCloses()
{
    auto withdrawal = std::make_shared<ui::Withdrawal>();
    // The timer fires inside the question's own event loop, while askWhileRunning() is still
    // waiting. The lambda holds a share of the withdrawal, so the object is there whenever it
    // fires.
    QTimer::singleShot(200, [withdrawal] { withdrawal->withdraw(); });
    QCOMPARE(ui::askWhileRunning(nullptr, u"正在导入数据，是否取消导入？"_qs, withdrawal), ui::Answer::Withdrawn);
    QVERIFY(!QApplication::activeModalWidget());
    // Once taken back, it is not asked at all.
    QCOMPARE(ui::askWhileRunning(nullptr, u"正在导入数据，是否取消导入？"_qs, withdrawal), ui::Answer::Withdrawn);
}

// 数据核查 opens a finding's questionnaire only with the entry right of its kind.
void TestApp::dataCheckOpensFormsByTheEntryRights()
{
    TempDatabase t;
    // Each table gets one row with most of its fields left out, so that the check has a finding of
    // either kind.
    insertRow(t.connection(), u"tdc_kyglz"_qs, {{u"单位名称"_qs, u"第一医院"_qs}, {u"技术职称"_qs, u"教授"_qs}});
    insertRow(t.connection(), u"tdc_xmfzr"_qs, {{u"项目名称"_qs, u"课题甲"_qs}});
    const QStringList rights{u"0"_qs, u"1"_qs, u"1"_qs, u"0"_qs, u"0"_qs}; // queries and performance entry
    // Pointers to the five globals, in the same order as `rights`, allow them to be saved, set and
    // restored by index.
    QString *flags[] = {&mayEnterCognition, &mayQuery, &mayEnterPerformance, &mayExport, &mayImport};
    QStringList before;
    for (int i = 0; i < 5; ++i) {
        before << *flags[i];
        *flags[i] = rights[i];
    }
    // A failed check returns from the test early, so the old rights are put back by a guard and
    // not by lines at the end. It captures by reference and therefore stands after the arrays it
    // uses.
    const auto restore = qScopeGuard([&] {
        for (int i = 0; i < 5; ++i)
            *flags[i] = before[i];
    });
    DialogScript script;
    MainWindow m(t.connection());
    QVERIFY(showActive(&m));
    QVERIFY(m.CX_HC->isEnabled());
    QString opened;
    whenModal([&](QWidget *w) {
        auto *check = qobject_cast<DataCheckWindow *>(w);
        QTest::mouseClick(check->checkButton, Qt::LeftButton);
        // The check goes on after the click has returned, so its end is polled for, up to 60
        // seconds. The findings are read only then.
        QTRY_VERIFY_WITH_TIMEOUT(!check->isChecking(), 60000);
        // Gives the index of the first finding for a table, or -1 when there is none.
        const auto first = [check](const QString &table) {
            for (std::size_t i = 0; i < check->findings().size(); ++i)
                if (check->findings()[i].table == table)
                    return int(i);
            return -1;
        };
        // Cognition entry is off, so this finding must end in the message and open no form. The
        // text is expected before the call because the box appears during it.
        script.expectOk(u"您没有录入这类调查表的权限，不能打开它"_qs);
        check->openFinding(first(u"tdc_kyglz"_qs));
        whenModal(
            [&](QWidget *form) {
                // The class name is copied while the form is open and compared once everything is
                // closed.
                opened = QString::fromLatin1(form->metaObject()->className());
                form->close();
            },
            check);
        check->openFinding(first(u"tdc_xmfzr"_qs));
        // Checking may be under way again after the form has closed, so the window is closed only
        // when it is idle.
        QTRY_VERIFY_WITH_TIMEOUT(!check->isChecking(), 60000);
        check->close();
    });
    m.CX_HC->trigger();
    QVERIFY(script.done());
    QCOMPARE(opened, u"PerformanceForm"_qs);
    QVERIFY(m.findChildren<QDialog *>().isEmpty());
}

// `command` is the action's object name and `windowClass` the name its meta-object gives, so
// renaming either in the program calls for the same change here.
void TestApp::commandsOpenTheirWindowModallyAndFreeIt_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("windowClass");
    QTest::newRow("CF_DJ") << "CF_DJ"
                           << "ResearchManagerForm";
    QTest::newRow("SF_DJ") << "SF_DJ"
                           << "NonStakeholderForm";
    QTest::newRow("WJ_DJ") << "WJ_DJ"
                           << "PerformanceForm";
    QTest::newRow("CX_RZ") << "CX_RZ"
                           << "CognitionQueryWindow";
    QTest::newRow("CX_JX") << "CX_JX"
                           << "PerformanceQueryWindow";
    QTest::newRow("XT_DC") << "XT_DC"
                           << "ExportWindow";
    QTest::newRow("XT_DR") << "XT_DR"
                           << "ImportWindow";
    QTest::newRow("CX_TJ") << "CX_TJ"
                           << "StatisticsWindow";
    QTest::newRow("CX_BG") << "CX_BG"
                           << "ReportDialog";
    QTest::newRow("CX_HC") << "CX_HC"
                           << "DataCheckWindow";
    QTest::newRow("CX_ZY") << "CX_ZY"
                           << "QueryManagerWindow";
}

void TestApp::commandsOpenTheirWindowModallyAndFreeIt()
{
    QFETCH(QString, command);
    QFETCH(QString, windowClass);
    TempDatabase t;
    DialogScript script;
    MainWindow m(t.connection());
    QString seen;
    bool modal = false;
    // The second round repeats the command on the same main window: having been opened and closed
    // once must not keep it from opening again.
    for (int round = 0; round < 2; ++round) {
        whenModal([&](QWidget *w) {
            seen = QString::fromLatin1(w->metaObject()->className());
            modal = w->isModal();
            w->close();
        });
        // trigger() blocks until the handler has closed the window, so the noted class and
        // modality are ready on the next line.
        m.findChild<QAction *>(command)->trigger();
        QCOMPARE(seen, windowClass);
        QVERIFY(modal);
        // Nothing survives from one command to the next.
        QVERIFY(m.findChildren<QDialog *>().isEmpty());
    }
}

void TestApp::manualOpensRendered_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("帮助 → 用户手册") << false;
    QTest::newRow("F1") << true;
}

// The guide carried in the program opens from the main window, its Markdown rendered: its first line is
// the guide's title as a heading, not the "# " of its source.
void TestApp::manualOpensRendered()
{
    QFETCH(bool, byKey);
    const QString source = ManualWindow::markdown();
    QVERIFY(source.startsWith(u"# "));
    // Takes what stands between "# " and the end of the first line. For "# Guide" the line break
    // is at 7, so five characters are taken from index 2; trimmed() also removes a carriage
    // return.
    const QString title = source.mid(2, source.indexOf(u'\n') - 2).trimmed();
    QVERIFY(!title.isEmpty());
    // Without a second-level heading in the source, the count of sections below would compare 0
    // with 0 and prove nothing.
    QVERIFY(source.contains(u"\n## "));

    TempDatabase t;
    DialogScript script;
    MainWindow m(t.connection());
    QCOMPARE(child<QAction>(&m, "BZ_YHSC")->shortcut(), QKeySequence(Qt::Key_F1));
    bool opened = false;
    whenModal([&](QWidget *w) {
        QCOMPARE(w, &m);
        whenModal(
            [&](QWidget *window) {
                opened = true;
                QCOMPARE(window->objectName(), u"Frm_yhsc"_qs);
                QCOMPARE(window->windowTitle(), u"用户手册"_qs);
                QTextDocument *doc = child<QTextBrowser>(window, "ManualText")->document();
                // A Markdown text shown as it is would begin with the "# " and have no heading
                // level, so text and level are checked together.
                const QTextBlock first = doc->firstBlock();
                QCOMPARE(first.text(), title);
                QCOMPARE(first.blockFormat().headingLevel(), 1);
                QVERIFY(!doc->toPlainText().contains(u"|---")); // its tables are tables
                // The second-level headings are headings too, and no line shows a Markdown mark.
                int sections = 0;
                for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
                    // The comparison adds 1 for each second-level heading and 0 otherwise.
                    sections += b.blockFormat().headingLevel() == 2;
                    QVERIFY2(!b.text().startsWith(u'#'), qPrintable(b.text()));
                }
                // In the source, "\n## " matches second-level headings only: in a third-level one
                // the two marks are followed by another "#", not a blank.
                QCOMPARE(sections, int(source.count(u"\n## ")));
                QTest::mouseClick(child<QPushButton>(window, "CloseButton"), Qt::LeftButton);
            },
            &m);
        if (byKey) {
            // Shortcuts work only in the active window, so the key is not sent before the main
            // window has become active.
            QVERIFY(QTest::qWaitForWindowActive(&m));
            QTest::keyClick(&m, Qt::Key_F1);
        } else {
            // value(0) gives a null pointer when the menu is empty, so the comparison fails
            // cleanly where an index would read past the end.
            QAction *entry = child<QMenu>(&m, "BZ_MENU")->actions().value(0);
            QCOMPARE(entry, child<QAction>(&m, "BZ_YHSC"));
            entry->trigger();
        }
        QTRY_VERIFY(opened);
        QCOMPARE(QApplication::activeModalWidget(), &m);
        // The manual must be freed, not just hidden, and this is looked at before the main window
        // closes.
        QVERIFY(m.findChildren<ManualWindow *>().isEmpty());
        m.close();
    });
    m.showModal();
    // Checked again out here, because a failure inside the handlers would end only those and not
    // this function.
    QVERIFY(opened);
}

// Provides main() with a QApplication, which widgets need, and runs the slots of TestApp. The
// class has Q_OBJECT and stands in a .cpp, so its .moc file is included after it; without that the
// program would not link.
QTEST_MAIN(TestApp)
#include "tst_app.moc"
