/*
 * Lets the user m_user replace their own password by entering the old one and the new one twice.
 * save() compares the two new entries, then leaves the change to changeOwnPassword, and closes the
 * dialog as accepted once that has returned without an error.
 */
#include "ChangePasswordDialog.h"

#include "db/Connection.h"
#include "maintenance/Accounts.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ChangePasswordDialog::ChangePasswordDialog(db::Connection &connection, const QString &user, QWidget *parent)
    : QDialog(parent), m_connection(connection), m_user(user)
{
    setObjectName(u"Frm_xgmm"_qs);
    setWindowTitle(u"修改密码"_qs);
    setFont(ui::songti(13));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    // The three fields differ just in object name; all hide what is typed.
    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setEchoMode(QLineEdit::Password);
        return e;
    };
    oldEdit = edit("Edit1");
    newEdit = edit("Edit2");
    repeatEdit = edit("Edit3");
    form->addRow(u"原密码："_qs, oldEdit);
    form->addRow(u"新密码："_qs, newEdit);
    form->addRow(u"再次输入新密码："_qs, repeatEdit);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    okButton = new QPushButton(u"确  定(&O)"_qs, this);
    okButton->setObjectName(u"Button1"_qs);
    // Enter in a field saves.
    okButton->setDefault(true);
    cancelButton = new QPushButton(u"取  消(&C)"_qs, this);
    cancelButton->setObjectName(u"Button2"_qs);
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, &ChangePasswordDialog::save);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void ChangePasswordDialog::save()
{
    // Compared here because changeOwnPassword receives a single new password and could not notice
    // a typing slip. The match is exact: case and spaces count.
    if (newEdit->text() != repeatEdit->text()) {
        ui::info(this, u"两次输入的新密码不一致"_qs);
        repeatEdit->setFocus();
        return;
    }
    try {
        maintenance::accounts::changeOwnPassword(m_connection, m_user, oldEdit->text(), newEdit->text(), m_cost);
    } catch (const db::Error &e) {
        ui::warning(this, u"提示"_qs, e.message());
        // The dialog stays open with all three entries kept, so the user can correct one and save
        // again.
        oldEdit->setFocus();
        return;
    }
    ui::info(this, u"密码已修改"_qs);
    // Reached after success alone, so a caller can tell a changed password from a cancelled dialog
    // by the result.
    accept();
}
