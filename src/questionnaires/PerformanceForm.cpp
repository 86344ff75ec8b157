/*
 * Runs the performance questionnaire window, which is generated from tables: pages give the
 * controls, columns tie them to stored values, and further tables give the copies, totals, Enter
 * order and save checks. buildWindow() registers the controls by name, and wireRules() then looks
 * them up to attach behaviour, so it must run second. Answers leave through rowFields() and
 * SaveRecord() and return through openKey() and loadRow(), while the detailed output rows travel
 * beside them in a working copy. cur_guid tells whether a stored questionnaire is open, and the
 * snapshot taken by markStored() decides whether closing asks about unsaved input.
 */
#include "questionnaires/PerformanceForm.h"

#include "dataqueries/FieldMarks.h"
#include "doubleentry/gui/Commands.h"

#include "db/Connection.h"
#include "outputs/OutputListWindow.h"
#include "outputs/OutputLists.h"
#include "questionnaires/AnswerEncodings.h"
#include "questionnaires/XmfzrTables.h"
#include "ui/Dialogs.h"
#include "ui/Inputs.h"
#include "ui/KeyboardEntry.h"
#include "ui/RecordTree.h"
#include "ui/ServerWait.h"
#include "ui/StatusHint.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace xmfzr;

namespace {

// The output category behind the new-techniques question; its rows must agree with the 是/否 radio
// buttons.
const QString kNewTechDm = QStringLiteral("13");
const QString kCountHint = QStringLiteral("请鼠标点击图标√修改明细");

// The earliest date a date field takes; shown blank, it stands for a date not typed yet.
const QDate kNoDate(1752, 9, 14);

// Stored dates are text; older copies and imports may carry the date without its time of day.
QDate storedDate(const QString &text)
{
    // Keeps what stands before the first space: "2020-03-05 00:00:00" becomes "2020-03-05". The
    // second format below takes dates without leading zeros, such as "2020-3-5".
    const QString day = text.trimmed().section(u' ', 0, 0);
    QDate d = QDate::fromString(day, u"yyyy-MM-dd"_qs);
    if (!d.isValid())
        d = QDate::fromString(day, u"yyyy-M-d"_qs);
    // Invalid when neither format fits, which includes empty text; loadRow() then picks the
    // replacement.
    return d;
}

// Sets three roles because widgets draw their text with different ones: line edits use Text, combo
// boxes ButtonText and labels WindowText.
void setTextColour(QWidget *w, const QColor &colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Text, colour);
    p.setColor(QPalette::ButtonText, colour);
    p.setColor(QPalette::WindowText, colour);
    w->setPalette(p);
}

// Focus handlers run inside the focus change; moving the focus back waits until it has finished.
void refocusLater(QWidget *w)
{
    // The widget is also the timer's context, so the call is dropped if the widget is deleted
    // before the event loop gets to it.
    QTimer::singleShot(0, w, [w]() { w->setFocus(Qt::OtherFocusReason); });
}

} // namespace

// The order matters: wireRules() finds controls by the names that buildWindow() registers. The
// callbacks given to the markers and the lists read cur_guid and cur_dm when they are called, so
// they follow whatever questionnaire and category are current then.
PerformanceForm::PerformanceForm(db::Connection &connection, QWidget *parent)
    : QDialog(parent), m_connection(connection), m_store(connection), m_workingCopy(connection)
{
    buildWindow();
    ui::scrollWheelPastAnswers(this);
    m_marks = new dataqueries::FieldMarks(this, m_connection, u"tdc_xmfzr"_qs, [this] { return cur_guid; });
    // Created after the window's own controls, so that a search by name finds those first.
    m_lists = std::make_unique<OutputLists>(
        m_connection, [this]() { return cur_dm; }, this);
    wireRules();
    // Blind re-entry of the questionnaire chosen in the tree; its dialog lives in src/doubleentry.
    doubleentry::addReentryCommand(
        this, recordTree, u"tdc_xmfzr"_qs, m_connection,
        {[this](const QString &guid) { return cur_guid == guid; }, [this] { RefreshTree(); }});
}

PerformanceForm::~PerformanceForm()
{
    // A focused control being deleted moves the focus; no handler may then reach a deleted sibling.
    m_alive = false;
    // Deletes the child widgets while this class's members still exist. Left to the QWidget
    // destructor, they would go after m_alive and m_controls, which the focus handlers read.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

// ---------------------------------------------------------------------------------------------------------
// Building

void PerformanceForm::buildWindow()
{
    setObjectName(u"Frm_xmfzr"_qs);
    setWindowTitle(u"澄岳医学科研基金项目绩效调查表-项目承担人"_qs);
    // CustomizeWindowHint switches off the default title bar hints, so each wanted button is
    // named; the maximise button is left out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    resize(952, 725);
    // The window colour of the other entry windows.
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, Qt::white);
    setPalette(windowPalette);
    setAutoFillBackground(true);

    auto *outer = new QVBoxLayout(this);
    auto *middle = new QHBoxLayout;
    outer->addLayout(middle, 1);

    auto *treeBox = new QGroupBox(u"调查情况列表"_qs, this);
    auto *treeLayout = new QVBoxLayout(treeBox);
    recordTree = new QTreeWidget(treeBox);
    recordTree->setObjectName(u"TreeView1"_qs);
    recordTree->setHeaderHidden(true);
    recordTree->setColumnCount(1);
    treeLayout->addWidget(recordTree);
    treeBox->setFixedWidth(170);
    middle->addWidget(treeBox);
    // Tree, tabs and buttons are registered by name like the answers. Loops over m_controls, as in
    // Reset(), therefore test the type of each widget before touching it.
    m_controls.insert(recordTree->objectName(), recordTree);

    auto *right = new QVBoxLayout;
    middle->addLayout(right, 1);
    const QColor headerBlue(Qt::blue);
    const QString headerTexts[] = {
        u"为评价澄岳医学科研基金项目的绩效，进行此次调查，请您实事求是填写该表，非常感谢您对澄岳基金的支持。"_qs,
        u"澄岳基金管理办公室    课题研究组"_qs,
        u"如对填写有疑问，请与本单位科研管理部门联系。"_qs,
    };
    for (int i = 0; i < 3; ++i) {
        auto *label = new QLabel(headerTexts[i], this);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        setTextColour(label, headerBlue);
        label->setWordWrap(true);
        if (i == 2)
            label->setObjectName(u"Label106"_qs);
        right->addWidget(label);
    }

    pageTabs = new QTabWidget(this);
    pageTabs->setObjectName(u"TabControl1"_qs);
    pageTabs->setDocumentMode(true);
    // Tabs drawn as flat buttons.
    pageTabs->tabBar()->setStyleSheet(
        u"QTabBar::tab { border: 1px solid palette(mid); padding: 4px 14px; margin: 2px; background: palette(window); }"
        "QTabBar::tab:selected { background: palette(midlight); border: 1px solid palette(dark); }"_qs);
    // Tabs are added in the order of pages(), so a tab index and a page index are the same number;
    // showPage(), focusFirstField() and SaveRecord() rely on this.
    for (int i = 0; i < int(pages().size()); ++i)
        pageTabs->addTab(buildPage(i), QString::fromUtf8(pages()[size_t(i)].tab));
    right->addWidget(pageTabs, 1);
    m_controls.insert(pageTabs->objectName(), pageTabs);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    // Each entry pairs the member to fill with its object name; captions below runs in the same
    // order, so a change to one list needs the same change in the other.
    const std::pair<QPushButton **, const char *> defs[] = {
        {&saveButton, "Button1"}, {&deleteButton, "Button3"}, {&resetButton, "Button2"}};
    const QString captions[] = {u"保  存(&S)"_qs, u"删  除(&D)"_qs, u"重  置(&C)"_qs};
    for (int i = 0; i < 3; ++i) {
        auto *b = new QPushButton(captions[i], this);
        b->setObjectName(QString::fromLatin1(defs[i].second));
        // In a QDialog, Enter would otherwise press an auto-default button, and here Enter belongs
        // to the fields.
        b->setAutoDefault(false);
        *defs[i].first = b;
        m_controls.insert(b->objectName(), b);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    outer->addLayout(buttons);

    // The page tables name these controls; from here on the code reaches them through the members.
    projectNameEdit = edit(u"Edit1"_qs);
    projectNumberEdit = edit(u"Edit2"_qs);
    approvalYearEdit = edit(u"Edit6"_qs);
    entryDate = date(u"DateTimePicker1"_qs);
    birthDate = date(u"DateTimePicker2"_qs);
    reviewDate = date(u"qq15"_qs);
    // A missing name or a control of another type gives null, which the assertion below reports in
    // debug builds.
    newTechniquesYes = qobject_cast<QRadioButton *>(control(u"RadioButton1"_qs));
    newTechniquesNo = qobject_cast<QRadioButton *>(control(u"RadioButton2"_qs));
    question9OtherBox = box(u"CheckBox9"_qs);
    question9OtherText = edit(u"txtqq8"_qs);
    Q_ASSERT(projectNameEdit && projectNumberEdit && approvalYearEdit && entryDate && birthDate && reviewDate
             && newTechniquesYes && newTechniquesNo && question9OtherBox && question9OtherText);
}

namespace {

// One control of a page, as its table describes it.
QWidget *makeControl(const Field &field, const QString &label, QWidget *panel)
{
    const QColor blue(Qt::blue);
    switch (field.kind) {
    case Kind::Edit:
    case Kind::Number:
    case Kind::Copy:
    case Kind::Total:
    case Kind::Count: {
        auto *e = new QLineEdit(panel);
        // A maxLength of 0 in the table means no limit.
        if (field.maxLength > 0)
            e->setMaxLength(field.maxLength);
        if (field.kind == Kind::Number)
            ui::installNumericKeyFilter(e);
        if (field.kind == Kind::Copy || field.kind == Kind::Total || field.kind == Kind::Count) {
            e->setReadOnly(true);
            // Shown, never typed: Tab passes over it to the next question.  A click may enter it (for
            // copying), where typed keys go nowhere; the focus is never sent elsewhere from it, which would
            // put the next keys into an answer.
            e->setFocusPolicy(Qt::ClickFocus);
        }
        // Widths follow the expected digits: a number or count with maxLength 4 gets 36 pixels,
        // one with 5 gets 70, and a total gets 70 whatever its length. A Copy field matches
        // neither branch and keeps its default width.
        if (field.kind == Kind::Number || field.kind == Kind::Total || field.kind == Kind::Count)
            e->setFixedWidth(field.maxLength > 4 || field.kind == Kind::Total ? 70 : 36);
        else if (field.kind == Kind::Edit)
            e->setMinimumWidth(field.maxLength == 4 ? 50 : 120);
        setTextColour(e, blue);
        return e;
    }
    case Kind::Combo: {
        auto *c = new QComboBox(panel);
        // A Combo entry in the page tables must bring its list of items, since the pointer is
        // followed here.
        c->addItems(*field.items);
        // Adding items to an empty combo box selects the first one; -1 takes that back, so an
        // unanswered question does not look answered.
        c->setCurrentIndex(-1);
        c->setMinimumWidth(110);
        setTextColour(c, blue);
        return c;
    }
    case Kind::Date: {
        auto *d = new QDateEdit(panel);
        d->setCalendarPopup(true);
        d->setDisplayFormat(ui::shortDateFormat());
        // QDateEdit shows its special value text when the date equals the minimum. The blank
        // display below therefore works only as long as the minimum is kNoDate.
        d->setMinimumDate(kNoDate);
        // Blank until a date is typed or chosen.
        d->setSpecialValueText(u" "_qs);
        setTextColour(d, blue);
        return d;
    }
    case Kind::Memo: {
        auto *m = new QPlainTextEdit(panel);
        // Tab goes on to the next control instead of being typed into the answer.
        m->setTabChangesFocus(true);
        m->setFixedHeight(48);
        setTextColour(m, blue);
        return m;
    }
    case Kind::CheckBox:
        // These two kinds carry the label as their own caption, so buildRow() adds no separate
        // one. For question 9 the captions are also what is stored and read back, so rewording one
        // affects saved answers.
        return new QCheckBox(label, panel);
    case Kind::Radio:
        return new QRadioButton(label, panel);
    case Kind::Button: {
        auto *b = new QToolButton(panel);
        b->setText(u"√"_qs);
        b->setAutoRaise(true);
        b->setToolTip(u"点击图标修改具体内容"_qs);
        b->setStatusTip(b->toolTip());
        return b;
    }
    }
    // Reached only by a kind without a case above. buildRow() uses the result straight away, so a
    // new kind needs its own case here.
    return nullptr;
}

} // namespace

// Lays out one table row from left to right: the row's title, then for each field its label,
// control and unit. The returned layout has no parent yet; buildPage() adds it to the page or
// group, which takes it over.
QLayout *PerformanceForm::buildRow(const Row &row, QWidget *panel)
{
    auto *line = new QHBoxLayout;
    // Close enough that the widest row fits the page without scrolling sideways.
    line->setSpacing(3);
    if (row.title)
        line->addWidget(new QLabel(QString::fromUtf8(row.title), panel));
    bool stretches = false;
    for (const Field &field : row.fields) {
        const QString name = QString::fromLatin1(field.name);
        const QString label = field.label ? QString::fromUtf8(field.label) : QString();
        QLabel *before = nullptr;
        if (field.label && field.kind != Kind::CheckBox && field.kind != Kind::Radio) {
            before = new QLabel(label, panel);
            line->addWidget(before);
        }
        QWidget *w = makeControl(field, label, panel);
        stretches = stretches || field.kind == Kind::Memo;
        w->setObjectName(name);
        line->addWidget(w, field.kind == Kind::Memo ? 1 : 0);
        // From here on the control is reached by this name alone, so names must be unique across
        // all pages and not only within one.
        m_controls.insert(name, w);
        QLabel *after = nullptr;
        if (field.unit) {
            after = new QLabel(QString::fromUtf8(field.unit), panel);
            line->addWidget(after);
        }
        // A hidden field is still created and registered, so code that goes by name can read and
        // write it; its label and unit are hidden along with it.
        if (field.hidden) {
            w->hide();
            if (before)
                before->hide();
            if (after)
                after->hide();
        }
    }
    // Without a memo, the spare width goes to the end of the row and keeps the controls at the
    // left. A memo takes that width itself.
    if (!stretches)
        line->addStretch();
    return line;
}

// Nests a panel with the rows inside a scroll area inside the tab. The object name from the table
// goes to the outer tab widget, not to the panel that holds the controls.
QWidget *PerformanceForm::buildPage(int index)
{
    const Page &page = pages()[size_t(index)];
    auto *tab = new QWidget;
    tab->setObjectName(QString::fromLatin1(page.panel));
    tab->setAutoFillBackground(true);
    tab->setBackgroundRole(QPalette::Window);
    auto *tabLayout = new QVBoxLayout(tab);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    // A page taller than a small screen scrolls inside the tab; the buttons below stay in view.
    auto *scroll = new QScrollArea(tab);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // no Tab stop of its own; a click beside the fields takes nothing
    scroll->setWidgetResizable(true);
    tabLayout->addWidget(scroll);
    auto *panel = new QWidget;
    auto *pageLayout = new QVBoxLayout(panel);
    pageLayout->setContentsMargins(6, 6, 6, 6);
    pageLayout->setSpacing(4);

    for (const Section &section : page.sections) {
        // A section without a group title puts its rows directly on the page; one with a title
        // gets a framed box of its own.
        QVBoxLayout *target = pageLayout;
        if (section.group) {
            auto *group = new QGroupBox(QString::fromUtf8(section.group), panel);
            target = new QVBoxLayout(group);
            target->setSpacing(4);
            pageLayout->addWidget(group);
        }
        for (const Row &row : section.rows)
            target->addLayout(buildRow(row, panel));
    }
    // Takes up the height left over, so that the rows of a short page stay together at the top.
    pageLayout->addStretch();
    scroll->setWidget(panel);
    return tab;
}

// Attaches the behaviour that the tables describe. Rules for leaving a field are first gathered
// per control, because one control may be a copy source, an addend and a checked field at once;
// each control then gets one handler that runs its actions in the order they were gathered. Copies
// come first, then the name and year checks, the status hint and the totals.
void PerformanceForm::wireRules()
{
    // Everything that runs when the focus leaves a control, in the order it runs.
    QHash<QWidget *, std::vector<std::function<void()>>> leaving;
    // The project name is left out because projectNameLeft() does its own copying before it checks
    // the name.
    for (const Copy &c : copies())
        if (QLineEdit *source = edit(c.source); source != projectNameEdit)
            leaving[source].push_back([this, source]() { copyHeader(source); });
    leaving[projectNameEdit].push_back([this]() { projectNameLeft(); });
    leaving[approvalYearEdit].push_back([this]() { yearFieldLeft(); });
    for (const QString &name : namesOfKind(Kind::Count))
        leaving[control(name)].push_back([]() { ui::setStatusHint(QString()); });
    // The total's name is copied into each action, as the loop variable is gone by the time the
    // focus leaves a field.
    for (const Total &t : totals())
        for (const QString &trigger : t.triggers)
            leaving[control(trigger)].push_back([this, total = t.total]() { computeTotal(total); });
    for (auto it = leaving.cbegin(); it != leaving.cend(); ++it) {
        // The actions are copied into the handler because the local table ends with this method.
        ui::onFocusOut(it.key(), [this, actions = it.value()]() {
            if (!m_alive)
                return;
            ui::guarded(this, [&actions]() {
                for (const auto &a : actions)
                    a();
            });
        });
    }

    for (const Link &l : enterChain())
        ui::onEnter(control(l.from), [this, to = l.to]() { focusControl(to); });

    for (const OtherText &o : otherTexts()) {
        ui::arrowsBackToList(edit(o.edit), combo(o.combo));
        // activated comes only from a choice made by the user. Code that sets the combo box has to
        // call applyOtherText() itself, as loadRow() does.
        connect(combo(o.combo), &QComboBox::activated, this,
                [this, name = o.combo]() { ui::guarded(this, [&]() { applyOtherText(name, true); }); });
    }

    for (const Pair &p : yesNoPairs()) {
        // toggled also fires when code changes a box, so loading a questionnaire and unticking a
        // partner both run through pairToggled().
        connect(box(p.yes), &QCheckBox::toggled, this, [this, p](bool on) { pairToggled(p.yes, p.no, on); });
        connect(box(p.no), &QCheckBox::toggled, this, [this, p](bool on) { pairToggled(p.no, p.yes, on); });
    }
    for (const Exclusion &e : question9Exclusions())
        connect(box(e.box), &QCheckBox::toggled, this, [this, name = e.box](bool on) { question9Toggled(name, on); });

    // Only the button being switched on counts. Exclusive buttons both report a change, and
    // without the test one click would start the rules twice.
    connect(newTechniquesYes, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ui::guarded(this, [this]() { newTechniquesYesChosen(); });
    });
    connect(newTechniquesNo, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ui::guarded(this, [this]() { newTechniquesNoChosen(); });
    });
    // Some output categories have a button but no count field, hence the test for an empty name.
    for (const OutputButton &b : outputButtons())
        if (!b.count.isEmpty())
            ui::onFocusIn(control(b.count), [this, field = b.count]() {
                if (m_alive)
                    ui::guarded(this, [&]() { countFieldEnter(field); });
            });
    // A blank date that the user enters starts from today, which is also what it stores untouched.
    for (const QString &name : namesOfKind(Kind::Date))
        ui::onFocusIn(control(name), [this, name]() {
            if (m_alive && date(name)->date() == kNoDate)
                date(name)->setDate(QDate::currentDate());
        });
    for (const OutputButton &b : outputButtons()) {
        auto *button = qobject_cast<QToolButton *>(control(b.button));
        connect(button, &QToolButton::clicked, this, [this, dm = b.dm]() {
            // The new-techniques list stays closed until 是 is chosen, so that no rows are entered
            // under an answer that excludes them.
            if (dm == u"13" && !newTechniquesYes->isChecked())
                return;
            ui::guarded(this, [&]() { openOutputList(dm); });
        });
    }

    connect(saveButton, &QPushButton::clicked, this, [this]() { ui::guarded(this, [this]() { saveClicked(); }); });
    connect(resetButton, &QPushButton::clicked, this, [this]() { ui::guarded(this, [this]() { resetClicked(); }); });
    connect(deleteButton, &QPushButton::clicked, this, [this]() { ui::guarded(this, [this]() { deleteClicked(); }); });
    connect(recordTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        // openSelectedRecord() reads the tree's current item, so a double-click counts only when
        // it hit that same item.
        if (item && item == recordTree->currentItem())
            ui::guarded(this, [this]() { openSelectedRecord(); });
    });
    wireKeys();
}

// Adds the keyboard side of the window: shortcuts, page turning, tree keys, and fields that move
// on or open lists. It looks up registered controls, so it runs after the window is built.
void PerformanceForm::wireKeys()
{
    ui::addShortcut(this, saveButton, QKeySequence::Save, u"保存"_qs, u"Alt+S"_qs);
    ui::addShortcut(this, resetButton, QKeySequence::New, u"重置，录入新的问卷"_qs, u"Alt+C"_qs);
    deleteButton->setToolTip(ui::withKeys(u"删除"_qs, u"Alt+D"_qs));
    // Turning stops at both ends: from page 0 a step of -1 gives -1 and is ignored, and so is a
    // step past the last tab.
    const auto turn = [this](int by) {
        const int page = pageTabs->currentIndex() + by;
        if (page < 0 || page >= pageTabs->count())
            return;
        showPage(page);
        focusFirstField(page);
    };
    ui::addShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_PageDown), [turn] { turn(1); });
    ui::addShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_PageUp), [turn] { turn(-1); });
    for (int i = 0; i < pageTabs->count(); ++i)
        pageTabs->setTabToolTip(i, ui::withKeys(pageTabs->tabText(i), u"Ctrl+PgDn 下一页，Ctrl+PgUp 上一页"_qs));
    ui::recordTreeKeys(
        this, recordTree, [this] { openSelectedRecord(); }, [this] { focusFirstField(pageTabs->currentIndex()); });

    // Fields of fixed length move on when full: the year of approval, and the dates typed as digits.
    ui::moveOnWhenFull(approvalYearEdit);
    for (const QString &name : namesOfKind(Kind::Date))
        ui::takeDatesAsDigits(date(name));
    // A count, or the button beside it, opens its list by F4 or Alt+↓ as the button's click does.
    for (const OutputButton &b : outputButtons()) {
        auto *button = qobject_cast<QToolButton *>(control(b.button));
        // Going through click() runs the same connection as the mouse, including the rule that the
        // new-techniques list needs 是.
        const auto open = [button] { button->click(); };
        ui::opensListByKeys(button, open);
        if (!b.count.isEmpty()) {
            ui::opensListByKeys(control(b.count), open);
            control(b.count)->setToolTip(ui::withKeys(u"打开明细列表"_qs, u"F4 或 Alt+↓"_qs));
        }
    }
}

void PerformanceForm::keyPressEvent(QKeyEvent *event)
{
    // QDialog would treat Enter as a press of its default button. Where Enter moves between fields
    // the key ends here; other keys, Escape among them, keep their dialog meaning.
    if (ui::isEnterKey(event) && ui::enterMovesOnFrom(focusWidget())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------------------
// Controls by name

QLineEdit *PerformanceForm::edit(const QString &name) const
{
    // Null when the control is not a line edit, as with the three lookups that follow. Callers
    // that take names from the tables count on the table naming the right kind.
    return qobject_cast<QLineEdit *>(control(name));
}

QComboBox *PerformanceForm::combo(const QString &name) const
{
    return qobject_cast<QComboBox *>(control(name));
}

QCheckBox *PerformanceForm::box(const QString &name) const
{
    return qobject_cast<QCheckBox *>(control(name));
}

QDateEdit *PerformanceForm::date(const QString &name) const
{
    return qobject_cast<QDateEdit *>(control(name));
}

QDate PerformanceForm::dateOf(const QDateEdit *field)
{
    const QDate d = field->date();
    // A date never typed is stored as the day it was saved.
    return d == kNoDate ? QDate::currentDate() : d;
}

// Gives the raw text of a line edit, combo box or memo, untrimmed; the save checks, the totals and
// rowFields() each decide for themselves whether blanks matter.
QString PerformanceForm::textOf(const QString &name) const
{
    QWidget *w = control(name);
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return ui::comboText(c);
    if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        return m->toPlainText();
    // Dates, check boxes and unknown names give a null string; rowFields() reads those kinds by
    // other means.
    return {};
}

// The counterpart of textOf() for loading; other kinds of control are left alone. Combo boxes set
// this way do not report activated, so their dependent text boxes need applyOtherText()
// afterwards.
void PerformanceForm::setTextOf(const QString &name, const QString &text)
{
    QWidget *w = control(name);
    if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(text);
    else if (auto *c = qobject_cast<QComboBox *>(w))
        ui::setComboText(c, text);
    else if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        m->setPlainText(text);
}

void PerformanceForm::showPage(int index)
{
    pageTabs->setCurrentIndex(index);
}

void PerformanceForm::focusControl(const QString &name)
{
    if (QWidget *w = control(name))
        w->setFocus(Qt::OtherFocusReason);
}

void PerformanceForm::openOutputList(const QString &dm)
{
    // An opener that has been set takes the place of the built-in list window, including the
    // recount that follows it.
    if (m_outputListOpener)
        m_outputListOpener(dm);
    else
        showOutputList(dm);
}

// ---------------------------------------------------------------------------------------------------------
// Output lists

bool PerformanceForm::hasOutputRows(const QString &dm)
{
    // A database error passes through to the caller. Each caller settles what an unreadable
    // working copy means for its own question.
    return m_workingCopy.holdsAny(dm);
}

// Opens the detail list of one category and brings its results back into the form. The focus
// leaves the current field first, the list runs modally, then the count and the total that depends
// on it are renewed.
void PerformanceForm::showOutputList(const QString &dm)
{
    auto *list = qobject_cast<outputs::OutputListWindow *>(m_lists->windowFor(dm));
    // m_listShown keeps a second list from opening while one is still running.
    if (!list || m_listShown)
        return;
    // A window shared by several categories learns through cur_dm which one is meant, so this has
    // to be set before prepare().
    if (list->descriptor().servesSeveral())
        cur_dm = dm;
    if (!m_lists->prepare(dm))
        return;
    // QPointer turns null if the widget is deleted while the list is open, which the test at the
    // end relies on.
    const QPointer<QWidget> opener = focusWidget();
    // Runs the leaving handler of the field that had the focus (status hint, totals).
    projectNumberEdit->setFocus(Qt::OtherFocusReason);
    m_listShown = true;
    // Marks the questionnaire as possibly changed until the next markStored(), even if no count
    // looks different afterwards.
    m_listsOpened = true;
    m_lists->exec(dm);
    m_listShown = false;
    if (!m_alive)
        return;
    recount(dm);
    // The keys come back to this window (a platform without a window manager would leave no window
    // active), and with 回车跳到下一项 typing goes on where the list was opened from, not on page 1.
    activateWindow();
    if (ui::enterMovesOn() && opener && opener->isVisible())
        opener->setFocus(Qt::OtherFocusReason);
}

// Writes the number of rows in the working copy into the category's count field, then renews the
// total that the field belongs to. Categories without a count field need nothing.
void PerformanceForm::recount(const QString &dm)
{
    const auto it = std::find_if(outputButtons().cbegin(), outputButtons().cend(),
                                 [&dm](const OutputButton &b) { return b.dm == dm; });
    if (it == outputButtons().cend() || it->count.isEmpty())
        return;
    try {
        const std::optional<qlonglong> cnt = m_workingCopy.count(dm);
        if (!cnt)
            return;
        // No rows show as a blank field rather than 0.
        edit(it->count)->setText(*cnt > 0 ? QString::number(*cnt) : QString());
    } catch (const db::Error &) {
        return; // the field keeps what it had
    }
    if (it->total == u"q44a") {
        // Patents count whole items; a field that holds anything else leaves the total as it was.
        qlonglong sum = 0;
        // A blank addend counts as nothing: "3" and "" give 3. With "3" and "2a" the method
        // returns before the total is written, so the old one stays.
        for (const char *addend : {"q44b", "q44c"}) {
            const QString text = edit(QString::fromLatin1(addend))->text().trimmed();
            bool ok = text.isEmpty();
            if (!ok)
                sum += text.toLongLong(&ok);
            if (!ok)
                return;
        }
        edit(it->total)->setText(QString::number(sum));
    } else if (it->total == u"q46a") {
        computeTotal(it->total);
        ui::setStatusHint(QString());
    }
}

void PerformanceForm::countFieldEnter(const QString &)
{
    // Only the hint: a list opened by the focus arriving would take the keys typed for this field into
    // its first entry field.  Its button opens it.
    ui::setStatusHint(kCountHint);
}

// Choosing 是 leads straight to the list, unless yes_opens_list is off. A new questionnaire gets
// the list in any case, a stored one only while it has no rows in this category.
void PerformanceForm::newTechniquesYesChosen()
{
    if (yes_opens_list) {
        bool open = cur_guid.isEmpty();
        if (!open) {
            try {
                open = !hasOutputRows(kNewTechDm);
            } catch (const db::Error &) {
                open = false; // a failing look opens nothing
            }
        }
        if (open)
            openOutputList(kNewTechDm);
    }
    // The flag holds back one opening only: openKey() switches it off so that loading a stored 是
    // does not bring up the list, and this line switches it on again for the user's next choice.
    yes_opens_list = true;
}

// Keeps 否 and existing output rows from standing together. Either the rows are removed and 否
// stays, or the answer goes back to 是. Loading a stored 否 also comes through here and ends at the
// first test when there are no rows.
void PerformanceForm::newTechniquesNoChosen()
{
    try {
        if (!hasOutputRows(kNewTechDm))
            return;
    } catch (const db::Error &) {
        return;
    }
    if (ui::askDestructive(this, u"已录入有项目产出信息，是否删除"_qs)) {
        try {
            m_workingCopy.removeCategory(kNewTechDm);
        } catch (const db::Error &e) {
            // The rows are still there, so 否 cannot stand.
            ui::engineError(this, e.message());
            // Setting the button from code fires toggled as well, so newTechniquesYesChosen() runs
            // as it does after a click.
            newTechniquesYes->setChecked(true);
        }
        return;
    }
    ui::info(this, u"因为有项目产出信息未删除，不能选择否"_qs);
    newTechniquesYes->setChecked(true);
}

// ---------------------------------------------------------------------------------------------------------
// Input rules

void PerformanceForm::copyHeader(const QLineEdit *source)
{
    // One source may feed several targets, and the project's heading fields are repeated this way
    // on other places of the form. Targets take the text as typed, without trimming.
    for (const Copy &c : copies())
        if (edit(c.source) == source)
            for (const QString &target : c.targets)
                edit(target)->setText(source->text());
}

// Copies the name first, so the repeated fields are right even if the check below fails or warns.
// cur_guid goes along with the check and also selects the wording for a new or an already stored
// questionnaire.
void PerformanceForm::projectNameLeft()
{
    copyHeader(projectNameEdit);
    if (projectNameEdit->text().isEmpty())
        return;
    const QString name = projectNameEdit->text().trimmed();
    try {
        if (!m_store.projectNameTaken(name, cur_guid))
            return;
    } catch (const db::Error &) {
        return; // the warning only advises
    }
    ui::info(this, cur_guid.isEmpty() ? u"新添加的项目名称已经登记过，请核对项目名称是否正确"_qs
                                      : u"修改项目名称已经登记过，请核对项目名称是否正确"_qs);
    refocusLater(projectNameEdit);
}

// An empty message means there is nothing to object to. Otherwise the focus returns to the year
// after the user has read it.
void PerformanceForm::yearFieldLeft()
{
    const QString message = ui::yearCheckMessage(approvalYearEdit->text(), u"1949"_qs);
    if (message.isEmpty())
        return;
    ui::info(this, message);
    refocusLater(approvalYearEdit);
}

// Adds up the fields that belong to one total. Blank addends are skipped, so "1.5", "" and "2" sum
// to 3.5, and all blanks give 0. An addend that is not a number shows the message of that total
// and leaves the old result standing.
void PerformanceForm::computeTotal(const QString &totalName)
{
    for (const Total &t : totals()) {
        if (t.total != totalName)
            continue;
        double sum = 0;
        for (const QString &addend : t.addends) {
            const QString text = textOf(addend).trimmed();
            if (text.isEmpty())
                continue;
            bool ok = false;
            const double value = text.toDouble(&ok);
            if (!ok || !std::isfinite(value)) {
                ui::plain(this, t.message);
                return;
            }
            sum += value;
        }
        edit(t.total)->setText(ui::formatNumber(sum));
        return;
    }
}

// Shows the text box of a combo box only while its "other" item is chosen. focusEdit is true for a
// choice by the user and false while loading, when the focus should stay where it is.
void PerformanceForm::applyOtherText(const QString &comboName, bool focusEdit)
{
    for (const OtherText &o : otherTexts()) {
        if (o.combo != comboName)
            continue;
        QLineEdit *e = edit(o.edit);
        if (combo(o.combo)->currentIndex() == o.otherIndex) {
            e->show();
            if (focusEdit)
                e->setFocus(Qt::OtherFocusReason);
        } else {
            // The text is cleared as well as hidden; otherwise rowFields() would go on storing
            // words that the user no longer sees.
            e->hide();
            e->clear();
        }
    }
}

void PerformanceForm::setCaptionColour(QCheckBox *b, bool ticked)
{
    QPalette p = b->palette();
    p.setColor(QPalette::WindowText, ticked ? QColor(Qt::blue) : QColor(Qt::black));
    b->setPalette(p);
}

// Keeps at most one box of a pair ticked, while both may be empty. Unticking the partner calls
// this method again with checked false, which only sets a colour, so the exchange ends there.
void PerformanceForm::pairToggled(const QString &name, const QString &partner, bool checked)
{
    setCaptionColour(box(name), checked);
    if (checked) {
        setCaptionColour(box(partner), false);
        box(partner)->setChecked(false);
    }
}

void PerformanceForm::question9Toggled(const QString &name, bool checked)
{
    // Ticking a box clears the ones its table entry excludes. Each of those reports its own
    // change, so if "其它" is among them its text box is hidden and emptied by the code below.
    if (checked)
        for (const Exclusion &e : question9Exclusions())
            if (e.box == name)
                for (const QString &other : e.unticks)
                    box(other)->setChecked(false);
    if (box(name) == question9OtherBox) {
        if (checked) {
            question9OtherText->show();
            question9OtherText->setFocus(Qt::OtherFocusReason);
        } else {
            question9OtherText->hide();
            question9OtherText->clear();
        }
    }
}

// An exclusive group does not let its checked button be unchecked, so exclusivity is lifted for a
// moment. This is the way back to "not answered"; the handlers react only to a button going on, so
// no rule runs.
void PerformanceForm::uncheckRadios()
{
    for (QRadioButton *r : {newTechniquesYes, newTechniquesNo}) {
        r->setAutoExclusive(false);
        r->setChecked(false);
        r->setAutoExclusive(true);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Lifecycle

void PerformanceForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; preparing the form again then would throw away typed answers.
    if (!event->spontaneous()) {
        m_closing = false;
        m_shown = true;
        // FormShow() comes before the waiting questionnaire is opened, because it empties the
        // working copy and cur_guid. m_shown is already true, so openStored() does the opening
        // instead of queuing the key again.
        ui::guarded(this, [this]() { FormShow(); });
        if (!m_pendingKey.isEmpty())
            ui::guarded(this, [this]() { openStored(std::exchange(m_pendingKey, {}), m_pendingColumn); });
    }
}

void PerformanceForm::FormShow()
{
    // Sets up the state of an unsaved questionnaire on every showing: today's dates, a blank birth
    // date, an empty working copy and a fresh tree. The snapshot is taken after the dates are set,
    // so these defaults do not count as unsaved input.
    showPage(0);
    entryDate->setDate(QDate::currentDate());
    reviewDate->setDate(QDate::currentDate());
    birthDate->setDate(kNoDate);
    // The working copy may still hold rows of an import or of a window that was not closed cleanly; a new
    // questionnaire must not take them over.
    clearWorkingCopy();
    RefreshTree(false);
    yes_opens_list = true;
    markStored();
    if (ui::enterMovesOn())
        focusFirstField(0); // typing starts at once, not in the tree
}

// Accepting, rejecting and closing the dialog all end in done(), so the question about unsaved
// input is asked here. m_closing stops a nested call from asking twice, and it is taken back when
// the window stays open so that the next attempt asks again.
void PerformanceForm::done(int result)
{
    if (!m_closing) {
        m_closing = true;
        bool closes = true;
        ui::guarded(this, [&]() { closes = FormClose(); });
        if (!closes) {
            m_closing = false;
            return;
        }
    }
    QDialog::done(result);
}

bool PerformanceForm::FormClose()
{
    if (differsFromStored()) {
        switch (ui::askOrCancel(this, u"录入信息还未保存，是否保存"_qs)) {
        case ui::Answer::Yes:
            // SaveRecord() chooses its ending by the page in front. On page 0 or 1 it would move
            // on to the next page; from page 2 it finishes the questionnaire.
            showPage(2);
            // The user asked to keep the input: a save that does not happen keeps the window open.
            if (!saveClicked())
                return false;
            break;
        case ui::Answer::No:
            break;
        default:
            return false; // 取消: back to the typing
        }
    }
    // Also reached when the user declines to save: the output rows held for this questionnaire are
    // dropped with the rest.
    clearWorkingCopy();
    return true;
}

void PerformanceForm::markStored()
{
    // The snapshot has the same form as a save, so differsFromStored() compares exactly the values
    // that would be written.
    m_asStored = rowFields();
    if (m_marks)
        m_marks->refresh();
    m_listsOpened = false;
}

bool PerformanceForm::differsFromStored() const
{
    // A list may have changed outputs that no count shows (new techniques): asking once too often is
    // better than losing them.
    return m_listsOpened || rowFields() != m_asStored;
}

// Scrolls the page to its start and focuses the first usable field in table order. The page should
// be in front already, as the callers arrange with showPage().
void PerformanceForm::focusFirstField(int page)
{
    QWidget *tab = pageTabs->widget(page);
    if (auto *scroll = tab ? tab->findChild<QScrollArea *>() : nullptr) {
        scroll->verticalScrollBar()->setValue(0);
        scroll->horizontalScrollBar()->setValue(0);
    }
    for (const Section &section : pages()[size_t(page)].sections)
        for (const Row &row : section.rows)
            for (const Field &field : row.fields) {
                QWidget *w = control(QString::fromLatin1(field.name));
                // isHidden() is true only for a widget hidden itself, not for one whose tab is in
                // the background. Read-only copies, totals and counts accept clicks but not Tab,
                // so they are passed over.
                if (w && !w->isHidden() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                    w->setFocus(Qt::OtherFocusReason);
                    return;
                }
            }
}

void PerformanceForm::clearWorkingCopy()
{
    try {
        m_workingCopy.clear();
        // Noted together with the emptied content; SaveRecord() hands this value to the store
        // along with the answers.
        m_workingOpening = m_connection.opening();
    } catch (const db::Error &) {
        // Left as it is; the next reset or reopen empties it again.
    }
}

void PerformanceForm::resetClicked()
{
    Reset();
}

// Returns the window to an empty, unsaved questionnaire. Dates are set explicitly because the
// loops handle only texts, lists and ticks. The working copy is emptied too, so old output rows
// cannot end up in the next questionnaire.
void PerformanceForm::Reset()
{
    cur_guid.clear();
    showPage(0);
    entryDate->setDate(QDate::currentDate());
    reviewDate->setDate(QDate::currentDate());
    birthDate->setDate(kNoDate);
    for (QWidget *w : std::as_const(m_controls)) {
        if (auto *e = qobject_cast<QLineEdit *>(w))
            e->clear();
        else if (auto *m = qobject_cast<QPlainTextEdit *>(w))
            m->clear();
        else if (auto *c = qobject_cast<QComboBox *>(w))
            c->setCurrentIndex(-1);
    }
    for (QWidget *w : std::as_const(m_controls))
        if (auto *b = qobject_cast<QCheckBox *>(w)) {
            b->setChecked(false);
            setCaptionColour(b, false);
        }
    uncheckRadios();
    clearWorkingCopy();
    // Changing a combo box from code does not report activated, so applyOtherText() has not run
    // and the boxes must be hidden here.
    for (const OtherText &o : otherTexts())
        edit(o.edit)->hide();
    question9OtherText->hide();
    for (const QString &b : question9Boxes() + question9Alone())
        box(b)->setChecked(false);
    // Comes last, when every control has its empty value; a snapshot taken earlier would make the
    // blank form look changed.
    markStored();
}

// ---------------------------------------------------------------------------------------------------------
// Saving

bool PerformanceForm::newTechRowsMissing()
{
    try {
        return !hasOutputRows(kNewTechDm);
    } catch (const db::Error &) {
        return false; // an unreadable working copy does not hold the save back
    }
}

// Goes through the checks in table order and stops at the first that fails, so the user deals with
// one message at a time. The order of the table is therefore the order of the messages.
bool PerformanceForm::runSaveChecks()
{
    for (const SaveCheck &check : saveChecks()) {
        // Empty for a check without subjects, such as the one for new-technique rows, which does
        // not use it.
        const QString subject = check.subjects.value(0);
        bool fails = false;
        switch (check.test) {
        case Test::Empty:
            // Blanks count as an answer here, unlike in the next test.
            fails = textOf(subject).isEmpty();
            break;
        case Test::Blank:
            fails = textOf(subject).trimmed().isEmpty();
            break;
        case Test::BlankOrZero: {
            const QString text = textOf(subject);
            fails = text.trimmed().isEmpty() || text == u"0";
            break;
        }
        case Test::NoneTicked:
            // Starts as failed and is cleared by any ticked button, so an empty list of subjects
            // fails too.
            fails = true;
            for (const QString &name : check.subjects)
                if (auto *b = qobject_cast<QAbstractButton *>(control(name)); b && b->isChecked())
                    fails = false;
            break;
        case Test::OtherBlank:
            // The first subject is the check box, the second its text box; an unticked box passes
            // whatever the text holds.
            fails = box(subject)->isChecked() && textOf(check.subjects.value(1)).trimmed().isEmpty();
            break;
        case Test::NoNewTechRows:
            fails = newTechniquesYes->isChecked() && newTechRowsMissing();
            break;
        }
        if (!fails)
            continue;
        ui::info(this, check.message);
        // A negative page means the message alone is enough. The page is brought forward before
        // the focus is set, since a field on a background tab cannot be typed into.
        if (check.page >= 0)
            showPage(check.page);
        if (!check.focus.isEmpty())
            focusControl(check.focus);
        return false;
    }
    return true;
}

// Returns true only when the questionnaire was really stored; FormClose() depends on this to
// decide whether the window may close.
bool PerformanceForm::saveClicked()
{
    if (!runSaveChecks())
        return false;
    // Disabled for the length of the save, so that a second click cannot start another one while
    // messages or waiting keep events running.
    saveButton->setEnabled(false);
    bool saved = false;
    ui::guarded(this, [&]() { saved = SaveRecord(); });
    saveButton->setEnabled(true);
    return saved;
}

QString PerformanceForm::question9Value() const
{
    // A box that stands alone is the whole answer, so its caption is returned without looking at
    // the others.
    for (const QString &alone : question9Alone())
        if (box(alone)->isChecked())
            return box(alone)->text();
    QStringList captions;
    QList<bool> ticked;
    int otherBox = -1;
    for (const QString &name : question9Boxes()) {
        const QCheckBox *b = box(name);
        // The position of "其它" among the captions tells joinTicked() which entry takes the typed
        // text; it stays -1 if the box is not in the list.
        if (b == question9OtherBox)
            otherBox = int(captions.size());
        captions << b->text();
        ticked << b->isChecked();
    }
    return answers::joinTicked(captions, ticked, otherBox, question9OtherText->text());
}

// Reads the controls into one value per column, in the order of columns(). It serves both the save
// and the comparison with the snapshot, so a column left out here would be neither stored nor
// noticed as changed.
stores::Fields PerformanceForm::rowFields() const
{
    stores::Fields fields;
    for (const Column &c : columns()) {
        QString v;
        switch (c.source) {
        case Source::Text:
            v = textOf(c.control);
            break;
        case Source::Trimmed:
            v = textOf(c.control).trimmed();
            break;
        case Source::DateTime:
            // Adds a fixed time of day, so 5 March 2021 becomes "2021-03-05 00:00:00";
            // storedDate() cuts it off again when loading.
            v = dateOf(date(c.control)).toString(u"yyyy-MM-dd"_qs) + u" 00:00:00"_qs;
            break;
        case Source::Date:
            v = dateOf(date(c.control)).toString(u"yyyy-MM-dd"_qs);
            break;
        case Source::NewTech:
            // Three outcomes: 是, 否, or empty text while neither button is chosen. The paired boxes
            // below work the same way.
            v = newTechniquesYes->isChecked() ? u"是"_qs : newTechniquesNo->isChecked() ? u"否"_qs : QString();
            break;
        case Source::YesNo:
            v = box(c.control)->isChecked() ? u"是"_qs : box(c.partner)->isChecked() ? u"否"_qs : QString();
            break;
        case Source::MultiSelect:
            v = question9Value();
            break;
        }
        // Replaces a null string by an empty one, so that no field carries a null value.
        fields.push_back({c.column, v.isNull() ? QString(u""_qs) : v});
    }
    return fields;
}

// Stores the whole questionnaire, whichever page is in front. An open one is either replaced or,
// if the user declines, stored as a further one after its name and number are checked. The page
// only decides what follows: from the first two the user moves on with the same questionnaire,
// from the last the form is emptied.
bool PerformanceForm::SaveRecord()
{
    // Read before anything is saved, because the message, the next page and the reset all depend
    // on where the user started.
    const int page = pageTabs->currentIndex();
    const QString projectName = projectNameEdit->text().trimmed();
    const bool wasStored = !cur_guid.isEmpty();
    bool replace = false;

    if (wasStored) {
        if (ui::askDestructive(this, u"您在原来数据基础上进行修改，是否覆盖"_qs)) {
            replace = true;
        } else {
            // A further questionnaire must not take a stored project's name or number.
            try {
                // Called without cur_guid, unlike in projectNameLeft(), since the result is to
                // stand beside the open questionnaire.
                if (m_store.projectNameTaken(projectName)) {
                    ui::info(this, u"新添加的项目名称已经登记过，请核对项目名称是否正确"_qs);
                    projectNameEdit->setFocus(Qt::OtherFocusReason);
                    return false;
                }
                if (m_store.projectNumberTaken(projectNumberEdit->text().trimmed())) {
                    ui::info(this, u"新添加的项目编号已经登记过，请核对项目编号是否正确"_qs);
                    projectNumberEdit->setFocus(Qt::OtherFocusReason);
                    return false;
                }
            } catch (const db::Error &) {
                // The checks end here; the save goes on.
            }
        }
    }

    stores::PerformanceSave save;
    // An empty key says that nothing is replaced. rewritesOutputs below depends only on whether a
    // stored questionnaire was open, so it is also set when the user declined to overwrite.
    save.replacedKey = replace ? cur_guid : QString();
    save.rewritesOutputs = wasStored;
    save.projectName = projectName;
    save.entryDay = dateOf(entryDate).toString(u"yyyy-MM-dd"_qs);
    save.fields = rowFields();
    save.workingCopyOpening = m_workingOpening;
    QString newKey;
    try {
        // Lives only inside the try block, so it has ended before a catch branch shows its
        // message.
        const ui::ServerWait wait(this, m_connection);
        newKey = m_store.save(save);
    } catch (const db::Error &e) {
        // A save cancelled by the user gets a plain notice instead of an error. Either way
        // cur_guid and the typed answers stay as they were, ready for another attempt.
        if (e.code() == db::kCancelledCode)
            ui::info(this, ui::ServerWait::saveCancelled());
        else
            ui::failure(this, u"保存问卷信息失败"_qs, e);
        return false;
    }

    switch (page) {
    case 0:
    case 1:
        ui::info(this, page == 0 ? u"项目及承担人信息保存成功"_qs : u"课题的绩效信息保存成功"_qs);
        showPage(page + 1);
        // Saving page 0 leads to page 1 with the questionnaire still open, so the next save has to
        // know its key. It is set before markStored(), whose markers read cur_guid.
        if (!newKey.isEmpty())
            cur_guid = newKey;
        RefreshTree(true);
        markStored();
        focusFirstField(page + 1);
        break;
    default:
        ui::info(this, u"保存成功"_qs);
        Reset();
        RefreshTree(false);
        focusFirstField(0);
        break;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// The record tree, reopening, deleting

void PerformanceForm::RefreshTree(bool keepGuid)
{
    // Clearing the key turns whatever is on screen into a new questionnaire for the next save.
    // This happens even if the listing below cannot be read.
    if (!keepGuid)
        cur_guid.clear();
    db::RowSet rows;
    try {
        rows = m_store.listing();
    } catch (const db::Error &e) {
        ui::failure(this, u"返回信息失败"_qs, e);
        // The tree keeps the nodes it had, since it is filled only after a successful read.
        return;
    }
    ui::RecordTreeColumns cols;
    cols.unit = 0;
    cols.key = 3;
    // Joins columns 1 and 2 of the listing, so "A" and "B" appear as "A(B)".
    cols.childText = [](const db::RowSet &r, qsizetype i) { return r.value(i, 1) + u'(' + r.value(i, 2) + u')'; };
    ui::fillRecordTree(recordTree, rows, cols, true);
}

void PerformanceForm::openSelectedRecord()
{
    if (recordTree->topLevelItemCount() == 0)
        return;
    const QString key = ui::recordKey(recordTree->currentItem());
    // A node without a key stands for no questionnaire, so there is nothing to open.
    if (key.isEmpty())
        return;
    openKey(key);
}

// Loads a stored questionnaire into the window and returns false if it cannot be read or is not
// there. The answers on screen are touched only after the read has succeeded.
bool PerformanceForm::openKey(const QString &key)
{
    db::RowSet rows;
    try {
        // The questionnaire's outputs come into the working copy with it.  Opened without them, its next
        // save would delete them: when they cannot be copied it stays closed, and the window keeps what it
        // holds.
        rows = m_store.reopen(key);
        m_workingOpening = m_connection.opening();
    } catch (const db::Error &e) {
        ui::failure(this, u"获取调查信息失败"_qs, e);
        return false;
    }
    if (rows.isEmpty())
        return false;

    // Must precede loadRow(), which may set 是 and would otherwise open the list in the middle of
    // loading.
    yes_opens_list = false;
    cur_guid = rows.value(0, u"GUID");
    loadRow(rows);
    // After all controls are filled, so that a questionnaire just opened counts as unchanged.
    markStored();
    return true;
}

void PerformanceForm::openStored(const QString &guid, const QString &column)
{
    // Before the first showing the request is only kept, because FormShow() would wipe a
    // questionnaire loaded now; showEvent() picks it up afterwards.
    if (!m_shown) {
        m_pendingKey = guid;
        m_pendingColumn = column;
        return;
    }
    if (!openKey(guid))
        return;
    ui::selectRecord(recordTree, guid); // its node chosen, as if it had been double-clicked
    focusColumn(column);
}

void PerformanceForm::focusColumn(const QString &column)
{
    QWidget *w = nullptr;
    // The multiple-choice column has no single control, so its first box stands for it. An unknown
    // or empty column leaves w null and the focus where it is.
    for (const Column &c : columns())
        if (c.column == column)
            w = c.source == Source::MultiSelect ? control(question9Boxes().first()) : control(c.control);
    if (!w)
        return;
    // The control lies several levels deep in the tab's scroll area, so its page is found by
    // ancestry; that page must be in front before the focus is set.
    for (int page = 0; page < pageTabs->count(); ++page)
        if (pageTabs->widget(page)->isAncestorOf(w))
            showPage(page);
    w->setFocus(Qt::OtherFocusReason);
}

void PerformanceForm::loadQuestion9(const QString &value)
{
    question9OtherText->hide();
    QList<QCheckBox *> boxes;
    // The same order is used for the boxes and their captions, so the positions returned by
    // readByCaptions() can index this list directly.
    for (const QString &b : question9Boxes() + question9Alone())
        boxes << box(b);
    for (QCheckBox *b : boxes)
        b->setChecked(false);
    // Read by the captions, so that a "|" typed into the text of "其它" comes back with it.
    QStringList captions;
    for (const QCheckBox *b : boxes)
        captions << b->text();
    const int otherBox = int(boxes.indexOf(question9OtherBox));
    const answers::CaptionRead read = answers::readByCaptions(value, captions, otherBox);
    for (int i : read.boxes) {
        // Ticking runs question9Toggled() and its exclusions. The text of "其它" is set only after
        // its tick, when the box has been shown.
        boxes.at(i)->setChecked(true);
        if (i == otherBox) {
            question9OtherText->show();
            question9OtherText->setText(read.otherText);
        }
    }
}

// Puts the stored columns back into the controls, undoing what rowFields() does. Setting ticks and
// radio buttons runs the same handlers as a click, so the working copy must already hold this
// questionnaire's outputs; openKey() sees to that.
void PerformanceForm::loadRow(const db::RowSet &rows)
{
    for (const Column &c : columns()) {
        if (!c.reopened)
            continue;
        const QString v = rows.value(0, c.column);
        switch (c.source) {
        case Source::Text:
        case Source::Trimmed:
            setTextOf(c.control, v);
            break;
        case Source::DateTime:
        case Source::Date: {
            const QDate d = storedDate(v);
            // Without a readable date, a DateTime column falls back to today, while a Date column
            // goes back to blank.
            if (d.isValid())
                date(c.control)->setDate(d);
            else
                date(c.control)->setDate(c.source == Source::DateTime ? QDate::currentDate() : kNoDate);
            break;
        }
        case Source::NewTech:
            if (v.isEmpty()) {
                uncheckRadios();
            } else if (v == u"否") {
                newTechniquesNo->setChecked(true);
                // Set after the button, so that it outlasts the handlers: the next change to 是
                // then opens no list but switches the flag on again.
                yes_opens_list = false;
            } else if (v == u"是") {
                newTechniquesYes->setChecked(true);
            }
            break;
        case Source::YesNo:
            if (v.isEmpty()) {
                box(c.control)->setChecked(false);
                box(c.partner)->setChecked(false);
            } else if (v == u"否") {
                // Ticking one box of the pair unticks the other through pairToggled(), so the
                // partner needs no line of its own. Any text other than 否 counts as 是.
                box(c.partner)->setChecked(true);
            } else {
                box(c.control)->setChecked(true);
            }
            break;
        case Source::MultiSelect:
            loadQuestion9(v);
            break;
        }
    }
    // The repeated heading fields normally follow when the focus leaves their source, which does
    // not happen while loading, so they are filled here.
    for (const Copy &c : copies())
        copyHeader(edit(c.source));
    // Runs after the loop because a text box may be filled before or after its combo box. Text
    // whose combo box does not show the "other" item is cleared.
    for (const OtherText &o : otherTexts())
        applyOtherText(o.combo, false);
    // Overrides any review date loaded above: a reopened questionnaire starts with today's.
    reviewDate->setDate(QDate::currentDate());
}

void PerformanceForm::deleteClicked()
{
    if (!cur_guid.isEmpty() && ui::askDestructive(this, u"是否删除选中的项目承担人信息"_qs)) {
        try {
            // Removes the record by the open key, not by the node selected in the tree. As in
            // saving, the wait ends before a message is shown.
            const ui::ServerWait wait(this, m_connection);
            m_store.remove(cur_guid);
        } catch (const db::Error &e) {
            if (e.code() == db::kCancelledCode)
                ui::info(this, ui::ServerWait::deleteCancelled());
            else
                ui::failure(this, u"保存问卷信息失败"_qs, e);
            // After a failed or cancelled removal the questionnaire stays open with its key, so
            // the user can try again.
            return;
        }
    }
    RefreshTree(false);
    Reset();
}
