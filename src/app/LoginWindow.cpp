/*
 * Shows the login form, checks the name and password, then runs the introduction and the main
 * window in turn. An attempt takes one of two paths: the password is verified against a stored
 * account, or the database server itself accepts or refuses the login. Both paths share the
 * failure count, and both publish the user's name and rights in the global login values before
 * loggedIn() opens further windows. The window stays alive but hidden meanwhile, because its
 * closing is what announces the end of the application.
 */
#include "LoginWindow.h"

#include "InformationPages.h"
#include "LoginValues.h"
#include "MainWindow.h"
#include "Pictures.h"
#include "db/Connection.h"
#include "db/Users.h"
#include "maintenance/AuditTrail.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Inputs.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 480;
constexpr int kBannerHeight = 90;
constexpr int kMaxFailures = 3;
} // namespace

LoginWindow::LoginWindow(db::Connection &connection, QWidget *parent) : QWidget(parent), m_connection(connection)
{
    setObjectName(u"Frm_login"_qs);
    setWindowTitle(u"系统登录"_qs);
    setFont(ui::songti(13));
    setFixedSize(kWidth, 330);

    // The two picture labels are created first, so the text and inputs created later are stacked
    // above them. With a height of 330 and a banner of 90, the background covers the lower 240
    // pixels.
    m_background = new QLabel(this);
    m_background->setGeometry(0, kBannerHeight, kWidth, height() - kBannerHeight);
    m_banner = new QLabel(this);
    m_banner->setObjectName(u"Image1"_qs);
    m_banner->setGeometry(0, 0, kWidth, kBannerHeight);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(90, 14, 24, 16);
    auto *title = new DecoratedLabel(u"澄岳医学基金相关信息调查表"_qs, 22, QColor(0xff, 0xf4, 0xd6), this);
    title->setObjectName(u"fcLabel1"_qs);
    auto *version = new DecoratedLabel(u"VER 2011.07"_qs, 12, QColor(0xff, 0xf4, 0xd6), this);
    version->setObjectName(u"fcLabel2"_qs);
    layout->addWidget(title);
    layout->addWidget(version, 0, Qt::AlignRight);
    layout->addSpacing(22);

    auto *form = new QGridLayout;
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(12);
    auto *userLabel = new QLabel(u"用户名："_qs, this);
    auto *pwdLabel = new QLabel(u"密    码："_qs, this);
    userNameEdit = new QLineEdit(this);
    userNameEdit->setObjectName(u"Edit1"_qs);
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(u"Edit2"_qs);
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setStyleSheet(u"lineedit-password-character: 42;"_qs); // "*" for every character
    form->addWidget(userLabel, 0, 0);
    form->addWidget(userNameEdit, 0, 1);
    form->addWidget(pwdLabel, 1, 0);
    form->addWidget(passwordEdit, 1, 1);
    layout->addLayout(form);
    layout->addSpacing(12);

    auto *buttons = new QHBoxLayout;
    loginButton = new QPushButton(u"登   录(&L)"_qs, this);
    loginButton->setObjectName(u"Button1"_qs);
    exitButton = new QPushButton(u"退   出(&X)"_qs, this);
    exitButton->setObjectName(u"Button2"_qs);
    buttons->addStretch();
    buttons->addWidget(loginButton);
    buttons->addWidget(exitButton);
    layout->addLayout(buttons);
    layout->addStretch();

    auto *study = new DecoratedLabel(u"澄岳基金总体分析与评价"_qs, 13, QColor(0x0b, 0x3d, 0x91), this);
    study->setObjectName(u"fcLabel3"_qs);
    auto *group = new DecoratedLabel(u"课题组"_qs, 13, QColor(0x0b, 0x3d, 0x91), this);
    group->setObjectName(u"fcLabel4"_qs);
    layout->addWidget(study, 0, Qt::AlignRight);
    layout->addWidget(group, 0, Qt::AlignRight);

    connect(loginButton, &QPushButton::clicked, this, &LoginWindow::logInClicked);
    connect(exitButton, &QPushButton::clicked, this, &LoginWindow::exitClicked);
    // An empty name keeps the focus here. The Tab focus reason makes the line edit select any
    // password already present, so typing replaces it.
    ui::onEnter(userNameEdit, [this] {
        if (!userNameEdit->text().isEmpty())
            passwordEdit->setFocus(Qt::TabFocusReason);
    });
    ui::onEnter(passwordEdit, [this] { logInClicked(); });
    ui::onFocusOut(userNameEdit, [this] { userNameLeft(); });

    // Centred in the area left free by task bars: if that is 1920 x 1040 at the origin, the
    // window's corner lands at (720, 355).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The pictures are drawn to the labels' current sizes. Even this fixed-size window gets a resize
// event before it is first shown, so they need no drawing in the constructor.
void LoginWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_banner->setPixmap(loginBanner(m_banner->size()));
    m_background->setGeometry(0, kBannerHeight, width(), height() - kBannerHeight);
    m_background->setPixmap(loginBackground(m_background->size()));
}

void LoginWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_failed = 0;
    userNameEdit->clear();
    passwordEdit->clear();
    userNameEdit->setFocus(Qt::OtherFocusReason);
}

void LoginWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // The exit button, the failure limit and the end of loggedIn() all arrive here through
    // close(); the flag keeps the signal to a single emission.
    if (!m_ended) {
        m_ended = true;
        emit applicationEnds();
    }
}

void LoginWindow::userNameLeft()
{
    // The application's own date format; the system's regional settings stay as the user has them.
    ui::setShortDateFormat(u"yyyy-MM-dd"_qs);
}

void LoginWindow::exitClicked()
{
    close();
}

void LoginWindow::logInClicked()
{
    // Three wrong logins each show the ordinary warning; the fourth press ends here, before the
    // fields or the database are looked at.
    if (m_failed >= kMaxFailures) {
        ui::error(this, u"错误提示"_qs, u"用户名或密码输入错误超过3次，程序退出"_qs);
        close();
        return;
    }
    if (userNameEdit->text().isEmpty())
        return;
    if (m_connection.accountsAreLoginRoles()) {
        logInToServer();
        return;
    }

    // Stays empty for an unknown name, which counts as a wrong login, whereas an engine error is
    // thrown.
    std::optional<db::StoredAccount> account;
    try {
        account = db::users::find(m_connection, userNameEdit->text().trimmed());
    } catch (const db::Error &e) {
        ui::engineError(this, e.message()); // no attempt is counted when the engine failed
        return;
    }
    // Outer blanks are dropped here and in logInToServer(), so a password cannot depend on them.
    const QString password = passwordEdit->text().trimmed();
    // An unknown name costs the same hash work as a wrong password: the time must not tell them apart.
    const bool verified =
        account ? db::users::verifyPassword(account->password, password) : db::users::verifyUnknownAccount(password);
    if (!ui::guarded(this,
                     [&] { maintenance::audit::loginAttempt(m_connection, userNameEdit->text().trimmed(), verified); }))
        return; // a login the trail cannot record does not happen
    if (!verified) {
        ui::warning(this, u"登录提示"_qs, u"用户名或密码不正确，请重试"_qs);
        ++m_failed;
        // The name is usually right: the password is typed again, from empty.
        passwordEdit->clear();
        passwordEdit->setFocus(Qt::OtherFocusReason);
        return;
    }

    // Dereferencing relies on verifyUnknownAccount() returning false. A right absent from the list
    // becomes an empty string, which granted() refuses.
    cur_user_id = account->name;
    mayEnterCognition = account->rights.value(0);
    mayQuery = account->rights.value(1);
    mayEnterPerformance = account->rights.value(2);
    mayExport = account->rights.value(3);
    mayImport = account->rights.value(4);
    loggedIn();
}

// Serves both a login the server refuses and a role without an account, so the user sees the same
// message for either.
void LoginWindow::wrongLogin()
{
    ui::warning(this, u"登录提示"_qs, u"用户名或密码不正确，请重试"_qs);
    ++m_failed;
    userNameEdit->setFocus(Qt::OtherFocusReason);
}

void LoginWindow::logInToServer()
{
    const QString name = userNameEdit->text().trimmed();
    std::optional<db::StoredAccount> account;
    try {
        // The login must come first: the account is then looked up over the connection it opened.
        m_connection.logIn(name, db::users::serverPassword(passwordEdit->text().trimmed()));
        // A role of the server that is no account here logs in as no one.
        account = db::users::find(m_connection, name);
    } catch (const db::Error &e) {
        if (db::Connection::isWrongLogin(e)) {
            wrongLogin(); // the server's own log keeps the refused login
            return;
        }
        ui::engineError(this, e.message()); // no attempt is counted when the server failed
        return;
    }
    // The server accepted this role, so the connection is closed again before the attempt is
    // counted as wrong.
    if (!account) {
        m_connection.close();
        wrongLogin();
        return;
    }
    if (!ui::guarded(this, [&] { maintenance::audit::loginAttempt(m_connection, account->name, true); }))
        return;
    // Only a warning: the login continues once it is dismissed.
    if (m_connection.isInsecure())
        ui::warning(this, u"登录提示"_qs,
                    u"与数据库服务器的连接没有验证服务器的证书（qsd.ini 的 [database] insecure=yes），"
                    "数据和密码可能被他人截取。"_qs);
    cur_user_id = account->name;
    mayEnterCognition = account->rights.value(0);
    mayQuery = account->rights.value(1);
    mayEnterPerformance = account->rights.value(2);
    mayExport = account->rights.value(3);
    mayImport = account->rights.value(4);
    loggedIn();
}

void LoginWindow::loggedIn()
{
    // Hidden rather than closed, since closing would emit applicationEnds() before the main window
    // exists.
    hide();
    {
        // The block destroys the introduction before the main window is built. Its result is
        // ignored, so leaving it in any way leads on.
        IntroductionWindow intro;
        intro.exec();
    }
    auto *main = new MainWindow(m_connection);
    // Must return only when the user has finished with the main window, because closing and
    // deletion follow at once.
    main->showModal();
    close();
    delete main;
}
