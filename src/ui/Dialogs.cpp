/*
 * Shows the application's message boxes and file dialogs and hands back the answers. The free
 * functions fill a Message or a FileRequest and pass it to the current provider, the widget one
 * unless setDialogProvider has put another in place. A Withdrawal ties an open box to the work it
 * asks about: show registers a closer with it, and withdraw sets a flag and calls that closer.
 * guarded runs a handler and turns what it throws into the standard error box.
 */
#include "ui/Dialogs.h"

#include "core/Error.h"
#include "platform/Os.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QMessageBox>
#include <QPushButton>

namespace ui {

// The flag is set before the box is closed, so that show finds it once exec returns. Before a box
// has opened there is no closer, and the flag alone makes show return at once. The closer works on
// a widget, so the call belongs on the GUI thread.
void Withdrawal::withdraw()
{
    m_withdrawn = true;
    if (m_close)
        m_close();
}

namespace {

// The file list's dates in the application's own form: the file model writes them in the
// environment's locale, English under LANG=C.
class ApplicationDates : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Column 3 of QFileSystemModel is the modification time; other columns and roles pass
        // through unchanged. The file model knows only its own indexes, hence mapToSource.
        if (role == Qt::DisplayRole && index.column() == 3)
            if (auto *files = qobject_cast<QFileSystemModel *>(sourceModel()))
                return files->lastModified(mapToSource(index)).toString(u"yyyy-MM-dd hh:mm"_qs);
        return QIdentityProxyModel::data(index, role);
    }
};

class WidgetDialogs : public DialogProvider {
public:
    Answer show(QWidget *parent, const Message &m) override
    {
        QMessageBox box(parent);
        box.setWindowTitle(m.caption);
        box.setText(m.text);
        if (!m.detail.isEmpty())
            box.setInformativeText(m.detail);
        switch (m.icon) {
        case Icon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case Icon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case Icon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case Icon::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case Icon::None:
            break;
        }
        if (m.withdrawal) {
            // The work may have ended before the box was built; then nothing is shown.
            if (m.withdrawal->withdrawn())
                return Answer::Withdrawn;
            m.withdrawal->setCloser([&box] { box.done(QDialog::Rejected); });
        }
        // To be run after exec: the closer refers to the local box, so it has to be dropped before
        // the box goes out of scope.
        const auto closed = [&m] {
            if (!m.withdrawal)
                return false;
            m.withdrawal->setCloser({});
            return m.withdrawal->withdrawn();
        };
        if (m.buttons == Buttons::YesNo) {
            QPushButton *yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
            QPushButton *no = box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
            // Enter takes the default button; Esc and the title bar's close button answer 否.
            box.setDefaultButton(m.destructive ? no : yes);
            box.setEscapeButton(no);
            box.exec();
            // Asked before the clicked button is looked at: a withdrawn box has no click and would
            // otherwise read as 否.
            if (closed())
                return Answer::Withdrawn;
            return box.clickedButton() == yes ? Answer::Yes : Answer::No;
        }
        if (m.buttons == Buttons::YesNoCancel) {
            QPushButton *yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
            QPushButton *no = box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
            QPushButton *cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
            box.setDefaultButton(yes);
            box.setEscapeButton(cancel);
            box.exec();
            // Whatever is neither 是 nor 否 counts as 取消, including Esc through the escape button.
            return box.clickedButton() == yes ? Answer::Yes : box.clickedButton() == no ? Answer::No : Answer::Cancel;
        }
        box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
        box.exec();
        return closed() ? Answer::Withdrawn : Answer::Ok;
    }

    QString fileName(QWidget *parent, const FileRequest &r) override
    {
        // Qt's own dialog, whatever the desktop offers, so that it speaks Chinese with the application.
        QFileDialog dialog(parent, r.caption, r.directory, r.filter);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // Filters show by their names only ("Excel(*.xls)"), whatever patterns they carry.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        if (r.folder) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
        } else if (r.save) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
        } else {
            dialog.setFileMode(QFileDialog::ExistingFile);
        }
        // The dialog sets its file model as the proxy's source, which is what data() looks for. As
        // the proxy's parent it also deletes it.
        dialog.setProxyModel(new ApplicationDates(&dialog));
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.selectedFiles().value(0);
    }
};

WidgetDialogs g_widgets;
// Never null: setDialogProvider puts g_widgets in place of nullptr, so the functions below use it
// unchecked.
DialogProvider *g_provider = &g_widgets;

} // namespace

// The provider is not owned and must live until another one is set. Passing the returned pointer
// back restores the one before.
DialogProvider *setDialogProvider(DialogProvider *provider)
{
    DialogProvider *previous = g_provider;
    g_provider = provider ? provider : &g_widgets;
    return previous;
}

QString applicationTitle()
{
    return QStringLiteral("澄岳医学基金相关信息调查表");
}

Answer message(QWidget *parent, const Message &m)
{
    return g_provider->show(parent, m);
}

void info(QWidget *parent, const QString &text)
{
    // Filled by position: icon, caption, text, buttons, then detail. Changing the order of
    // Message's fields would change what the forms below show.
    message(parent, {Icon::Information, QStringLiteral("提示"), text, Buttons::Ok});
}

bool ask(QWidget *parent, const QString &text)
{
    return message(parent, {Icon::Question, QStringLiteral("操作提示"), text, Buttons::YesNo}) == Answer::Yes;
}

Answer askOrCancel(QWidget *parent, const QString &text)
{
    return message(parent, {Icon::Question, QStringLiteral("操作提示"), text, Buttons::YesNoCancel});
}

bool askDestructive(QWidget *parent, const QString &text)
{
    Message m{Icon::Question, QStringLiteral("操作提示"), text, Buttons::YesNo};
    m.destructive = true;
    return message(parent, m) == Answer::Yes;
}

// The Message shares ownership, so the Withdrawal lives at least as long as the box. The full
// Answer is returned because Withdrawn is neither yes nor no to the caller.
Answer askWhileRunning(QWidget *parent, const QString &text, const std::shared_ptr<Withdrawal> &withdrawal)
{
    Message m{Icon::Question, QStringLiteral("操作提示"), text, Buttons::YesNo};
    m.withdrawal = withdrawal;
    return message(parent, m);
}

void plain(QWidget *parent, const QString &text)
{
    message(parent, {Icon::None, applicationTitle(), text, Buttons::Ok});
}

void warning(QWidget *parent, const QString &caption, const QString &text, const QString &detail)
{
    message(parent, {Icon::Warning, caption, text, Buttons::Ok, detail});
}

void error(QWidget *parent, const QString &caption, const QString &text)
{
    message(parent, {Icon::Critical, caption, text, Buttons::Ok});
}

void engineError(QWidget *parent, const QString &text)
{
    message(parent, {Icon::Critical, applicationTitle(), text, Buttons::Ok});
}

void failure(QWidget *parent, const QString &text, const QString &reason)
{
    message(parent, {Icon::None, applicationTitle(), text, Buttons::Ok, reason});
}

void failure(QWidget *parent, const QString &text, const core::Error &error)
{
    failure(parent, text, error.message());
}

QString saveFileName(QWidget *parent, const QString &caption, const QString &filter, const QString &directory)
{
    // FileRequest has the directory before the filter, the reverse of the parameters here; both
    // are QString, so a swap would still compile.
    return g_provider->fileName(parent, {true, caption, directory, filter});
}

QString csvTarget(QWidget *parent, const QString &caption, const QString &stem)
{
    // The proposed name travels as the directory, from which QFileDialog preselects the file. The
    // stem "list" gives "list", today's eight digits and ".csv".
    QString file = saveFileName(parent, caption, u"CSV (*.csv)"_qs,
                                stem + QDate::currentDate().toString(u"yyyyMMdd"_qs) + u".csv"_qs);
    if (file.trimmed().isEmpty())
        return {};
    // Added before the check below, so that it sees the path the caller gets: a.txt becomes
    // a.txt.csv, while A.CSV stays as it is.
    if (!file.endsWith(u".csv", Qt::CaseInsensitive))
        file += u".csv"_qs;
    if (const QString problem = platform::writeTargetProblem(file); !problem.isEmpty()) {
        plain(parent, problem);
        return {};
    }
    return file;
}

QString openFileName(QWidget *parent, const QString &caption, const QString &filter, const QString &directory)
{
    return g_provider->fileName(parent, {false, caption, directory, filter});
}

QString folderName(QWidget *parent, const QString &caption, const QString &directory)
{
    return g_provider->fileName(parent, {false, caption, directory, QString(), true});
}

} // namespace ui

namespace ui {

// True only when the handler ran to its end; what it did before throwing is not undone here. An
// empty handler throws std::bad_function_call, which is shown like any other std::exception.
bool guarded(QWidget *parent, const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const core::Error &e) {
        engineError(parent, e.message());
    } catch (const std::exception &e) {
        engineError(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        engineError(parent, QStringLiteral("未知错误"));
    }
    return false;
}

} // namespace ui
