#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;
namespace core {
class Error;
}

namespace ui {

enum class Icon { None, Information, Question, Warning, Critical };
enum class Buttons { Ok, YesNo, YesNoCancel };
enum class Answer { Ok, Yes, No, Cancel, Withdrawn };

// Takes back a question while it is open, when what it asks about has settled itself (the work it would
// stop has ended meanwhile): the box closes unanswered and its call returns Answer::Withdrawn.
class Withdrawal {
public:
    void withdraw();
    bool withdrawn() const { return m_withdrawn; }
    // For the provider, while the box is open.
    void setCloser(std::function<void()> close) { m_close = std::move(close); }

private:
    bool m_withdrawn = false;
    std::function<void()> m_close;
};

struct Message {
    Icon icon = Icon::None;
    QString caption;
    QString text;
    Buttons buttons = Buttons::Ok;
    QString detail = {};      // shown under the text in smaller type: why it happened, where one is known
    bool destructive = false; // 是 would delete or overwrite something: 否 is the default button
    std::shared_ptr<Withdrawal> withdrawal = {};
};

struct FileRequest {
    bool save = false;
    QString caption;
    QString directory;
    QString filter;      // Qt form: "Excel(*.xls);;Excel(*.xls)(*.xlsx)"
    bool folder = false; // choose a folder, not a file
};

// Every message box and file dialog of the application goes through one provider, so that tests can
// script the answers instead of facing a modal box.
class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    virtual Answer show(QWidget *parent, const Message &message) = 0;
    virtual QString fileName(QWidget *parent, const FileRequest &request) = 0; // empty when cancelled
};

// nullptr restores the real dialogs.  Returns the previous provider.
DialogProvider *setDialogProvider(DialogProvider *provider);

// The application's title: the caption of plain message boxes and of the standard error box.
QString applicationTitle();

// The recurring forms.
void info(QWidget *parent, const QString &text); // "提示", information icon
bool ask(QWidget *parent, const QString &text);  // "操作提示", 是/否; true for 是
// "操作提示", 是/否/取消: a question whose 取消 goes back to what the user was doing (Esc answers 取消).
Answer askOrCancel(QWidget *parent, const QString &text);
// ask() before deleting, overwriting or undoing something: 否 is the default, so Enter keeps it.
bool askDestructive(QWidget *parent, const QString &text);
// ask() about running work: Answer::Withdrawn when `withdrawal` takes the question back first.
Answer askWhileRunning(QWidget *parent, const QString &text, const std::shared_ptr<Withdrawal> &withdrawal);
void plain(QWidget *parent, const QString &text); // plain box, application title
void warning(QWidget *parent, const QString &caption, const QString &text, const QString &detail = {});
void error(QWidget *parent, const QString &caption, const QString &text);
void engineError(QWidget *parent, const QString &text); // the standard error box
// A plain box with the window's own words for what failed (`text`) and why, in the engine's or the
// file's words, as its detail.
void failure(QWidget *parent, const QString &text, const QString &reason);
Answer message(QWidget *parent, const Message &message);

QString saveFileName(QWidget *parent, const QString &caption, const QString &filter, const QString &directory = {});
QString openFileName(QWidget *parent, const QString &caption, const QString &filter, const QString &directory = {});
// Where to save a CSV file, proposed as `stem` and today's date: ".csv" added where the name lacks it.
// Empty when cancelled, or when the place may not be written (a link, a folder …), which is then said.
QString csvTarget(QWidget *parent, const QString &caption, const QString &stem);
// An existing folder; empty when cancelled.
QString folderName(QWidget *parent, const QString &caption, const QString &directory = {});

void failure(QWidget *parent, const QString &text, const core::Error &error);

} // namespace ui

#include <exception>
#include <functional>

namespace ui {

// Runs a handler; an engine error or any other exception it lets through is shown in the standard
// error box instead of crossing the event loop.  Returns false when something was caught.
bool guarded(QWidget *parent, const std::function<void()> &handler);

} // namespace ui
