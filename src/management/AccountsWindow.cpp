/*
 * Dialog for adding and deleting accounts, changing their rights and resetting their passwords.
 * The list holds each name together with its rights flags, and choosing a row copies both into the
 * form. Adding takes the typed name, whereas the other actions work on the row chosen in the list.
 * Changes go through maintenance::accounts, whose errors are shown as warnings, and the list is
 * read again where names or rights may have changed.
 */
#include "AccountsWindow.h"

#include "db/Connection.h"
#include "maintenance/Accounts.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

AccountsWindow::AccountsWindow(db::Connection &connection, const QString &currentUser, QWidget *parent)
    : QDialog(parent), m_connection(connection), m_currentUser(currentUser)
{
    setObjectName(u"Frm_yhgl"_qs);
    setWindowTitle(u"用户管理"_qs);
    setFont(ui::songti(13));
    resize(560, 380);

    auto *layout = new QHBoxLayout(this);
    accountList = new QListWidget(this);
    accountList->setObjectName(u"ListBox1"_qs);
    layout->addWidget(accountList, 1);

    auto *side = new QVBoxLayout;
    auto *form = new QFormLayout;
    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName(u"Edit1"_qs);
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(u"Edit2"_qs);
    passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(u"用户名："_qs, nameEdit);
    form->addRow(u"密码："_qs, passwordEdit);
    side->addLayout(form);
    auto *rightsGroup = new QGroupBox(u"权限"_qs, this);
    auto *rightsLayout = new QVBoxLayout(rightsGroup);
    const QStringList titles = maintenance::accounts::rightTitles();
    // A box's index is its position in the rights string, so the titles must come in that order
    // and number at least five.
    for (int i = 0; i < 5; ++i) {
        rightBoxes[size_t(i)] = new QCheckBox(titles[i], rightsGroup);
        rightBoxes[size_t(i)]->setObjectName(u"CheckBox"_qs + QString::number(i + 1));
        rightsLayout->addWidget(rightBoxes[size_t(i)]);
    }
    side->addWidget(rightsGroup);
    // Buttons land in the side column in the order of these calls. Without setAutoDefault(false),
    // Enter in a text field could press one of them, since a dialog's push buttons are
    // auto-default.
    auto button = [this, side](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        side->addWidget(b);
        return b;
    };
    addButton = button("Button1", u"添加用户(&A)"_qs);
    rightsButton = button("Button2", u"修改权限(&R)"_qs);
    resetButton = button("Button3", u"重置密码(&P)"_qs);
    removeButton = button("Button4", u"删除用户(&D)"_qs);
    side->addStretch();
    closeButton = button("Button5", u"关  闭(&X)"_qs);
    layout->addLayout(side);

    connect(accountList, &QListWidget::currentRowChanged, this, &AccountsWindow::showSelected);
    connect(addButton, &QPushButton::clicked, this, &AccountsWindow::addAccount);
    connect(rightsButton, &QPushButton::clicked, this, &AccountsWindow::changeRights);
    connect(resetButton, &QPushButton::clicked, this, &AccountsWindow::resetPassword);
    connect(removeButton, &QPushButton::clicked, this, &AccountsWindow::removeAccount);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    refresh();
    // Typing a new account comes first; the list picks its first row only when it is entered.
    nameEdit->setFocus();
}

void AccountsWindow::refresh(const QString &select)
{
    // Clearing and refilling would otherwise fire currentRowChanged and let showSelected overwrite
    // the form. A caller that wants the form to follow the list must therefore call showSelected
    // itself.
    QSignalBlocker block(accountList);
    accountList->clear();
    try {
        // The list is already cleared here, so if reading fails it stays empty after the message
        // and the window remains open.
        for (const db::UserInfo &u : db::users::list(m_connection)) {
            auto *item = new QListWidgetItem(u.name, accountList);
            // The flags travel with the item, so choosing a row needs no query; they are as fresh
            // as the last refresh.
            item->setData(Qt::UserRole, u.rights);
            if (u.name == select)
                accountList->setCurrentItem(item);
        }
    } catch (const db::Error &e) {
        ui::engineError(this, e.message());
    }
    if (select.isEmpty())
        accountList->setCurrentRow(-1);
}

void AccountsWindow::showSelected()
{
    // No row is current after a refresh without a name; the form then keeps what was typed.
    const QListWidgetItem *item = accountList->currentItem();
    if (!item)
        return;
    nameEdit->setText(item->text());
    // A password typed for one account must not carry over to the next one chosen.
    passwordEdit->clear();
    const QString flags = item->data(Qt::UserRole).toString();
    // Flags "10100" tick the first and third boxes. A string shorter than five leaves the
    // remaining boxes unticked, because mid() gives an empty string past the end.
    for (int i = 0; i < 5; ++i)
        rightBoxes[size_t(i)]->setChecked(flags.mid(i, 1) == u"1");
}

QString AccountsWindow::rights() const
{
    QString flags;
    // The reverse of showSelected: one character a box in index order, so only the first and third
    // ticked gives "10100".
    for (const QCheckBox *box : rightBoxes)
        flags += box->isChecked() ? u'1' : u'0';
    return flags;
}

QString AccountsWindow::selected() const
{
    // Returns a copy of the name, which stays valid when refresh deletes the item; empty means
    // that no row is chosen.
    const QListWidgetItem *item = accountList->currentItem();
    return item ? item->text() : QString();
}

void AccountsWindow::addAccount()
{
    const QString name = nameEdit->text().trimmed(); // stored as the login will look it up
    try {
        maintenance::accounts::add(m_connection, name, passwordEdit->text(), rights(), m_cost);
    } catch (const db::Error &e) {
        // The typed name, password and rights stay in place, so the entry can be corrected and
        // sent again.
        ui::warning(this, u"提示"_qs, e.message());
        nameEdit->setFocus();
        return;
    }
    // Makes the new account the current row, so the other buttons act on it at once. The form is
    // not reloaded, which is why the password is cleared separately.
    refresh(name);
    passwordEdit->clear();
    ui::info(this, u"已添加用户“%1”"_qs.arg(name));
}

void AccountsWindow::changeRights()
{
    const QString name = selected();
    if (name.isEmpty()) {
        ui::info(this, u"请先在列表中选择用户"_qs);
        return;
    }
    try {
        maintenance::accounts::setRights(m_connection, name, rights());
    } catch (const db::Error &e) {
        ui::warning(this, u"提示"_qs, e.message());
        // The boxes still show the rejected choice. Reading the list again and calling
        // showSelected puts them back to the stored rights; refresh alone would not, as it blocks
        // the signal.
        refresh(name);
        showSelected();
        return;
    }
    // Renews the flags kept in the item; otherwise choosing this account again later would show
    // its old rights.
    refresh(name);
    ui::info(this, u"已修改用户“%1”的权限"_qs.arg(name));
}

void AccountsWindow::resetPassword()
{
    const QString name = selected();
    if (name.isEmpty()) {
        ui::info(this, u"请先在列表中选择用户"_qs);
        return;
    }
    try {
        maintenance::accounts::resetPassword(m_connection, name, passwordEdit->text(), m_cost);
    } catch (const db::Error &e) {
        ui::warning(this, u"提示"_qs, e.message());
        return;
    }
    // No refresh is needed, since the list holds only names and rights. After a failure the typed
    // password is kept for another try.
    passwordEdit->clear();
    ui::info(this, u"已重置用户“%1”的密码"_qs.arg(name));
}

void AccountsWindow::removeAccount()
{
    const QString name = selected();
    if (name.isEmpty()) {
        ui::info(this, u"请先在列表中选择用户"_qs);
        return;
    }
    // Checked before the question, so the user is not asked to confirm a deletion that would be
    // refused anyway.
    if (name == m_currentUser) {
        ui::info(this, u"不能删除当前登录的用户"_qs);
        return;
    }
    if (!ui::askDestructive(this, u"是否删除用户“%1”"_qs.arg(name)))
        return;
    try {
        maintenance::accounts::remove(m_connection, name);
    } catch (const db::Error &e) {
        ui::warning(this, u"提示"_qs, e.message());
        return;
    }
    // Leaves no row current, so the next action on an account needs a new choice. The deleted name
    // must be cleared by hand because showSelected does not run.
    refresh();
    nameEdit->clear();
}
