/*
 * Drives a dialog that edits numbered entries of one category, with entry fields above and a grid
 * of the stored rows below, all built from a WindowDescriptor. Each field becomes a Control that
 * pairs its descriptor with its widget, and valueOf and loadField translate between widget state
 * and stored text. Commands write through the working copy, then openList fetches the rows again,
 * the cursor m_list is repositioned, and showCurrent and loadCurrent bring grid and fields into
 * line with it. m_entered holds the entry as last loaded, saved or started, and done compares the
 * fields with it before closing. prepareOpening has to run to open the list; the constructor only
 * builds the controls.
 */
#include "outputs/OutputListWindow.h"

#include "db/Connection.h"
#include "db/RowSetModel.h"
#include "stores/OutputWorkingCopy.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Inputs.h"
#include "ui/KeyboardEntry.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include <map>
#include <optional>

namespace outputs {

namespace {

// Blanks and control characters at either end go, as the forms have always trimmed.
QString trimmedText(const QString &text)
{
    // Wider than a plain blank test: an ideographic space (U+3000) counts through isSpace, and
    // control characters above 0x20 count through their category.
    auto junk = [](QChar c) { return c.unicode() <= 0x20 || c.isSpace() || c.category() == QChar::Other_Control; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && junk(text[begin]))
        ++begin;
    while (end > begin && junk(text[end - 1]))
        --end;
    // Text made up of junk alone leaves begin equal to end and gives an empty string, so save
    // treats such a field as not filled in. Junk between other characters stays.
    return text.mid(begin, end - begin);
}

// The grid shows the list statement's aliases as headings, except where a window names a column
// differently on screen.
class GridModel : public db::RowSetModel {
public:
    // The columns are copied, so the model does not depend on the descriptor's lifetime.
    GridModel(const QList<ListColumn> &columns, QObject *parent) : db::RowSetModel(parent), m_columns(columns) {}

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Only a horizontal display heading with its own title is replaced. Other roles, row
        // headings and sections outside the list fall through to the base model.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size()
            && !m_columns[section].title.isEmpty())
            return m_columns[section].title;
        return db::RowSetModel::headerData(section, orientation, role);
    }

private:
    QList<ListColumn> m_columns;
};

} // namespace

// The descriptor is kept by reference, and each Control points into its field list, so it must
// outlive the window and its fields must not be changed meanwhile. currentCategory may be empty
// when the descriptor serves one category, because code() then never calls it.
OutputListWindow::OutputListWindow(const WindowDescriptor &descriptor, db::Connection &connection,
                                   std::function<QString()> currentCategory, QWidget *parent)
    : QDialog(parent), m_window(descriptor), m_workingCopy(std::make_unique<stores::OutputWorkingCopy>(connection)),
      m_currentCategory(std::move(currentCategory))
{
    setObjectName(descriptor.objectName);
    setWindowTitle(descriptor.categories.first().caption);
    setFont(ui::songti(13));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    buildControls();
    ui::scrollWheelPastAnswers(this);
    resize(664, 321);
    // Gives done() a baseline. Without it m_entered would be an empty list, which never equals
    // entryValues(), and closing an untouched window would ask about saving.
    markEntered();
}

// Defined here, where OutputWorkingCopy is a complete type; the header only forward-declares it,
// and the unique_ptr needs the full type to delete it.
OutputListWindow::~OutputListWindow() = default;

// The order of the build steps matters. wireFieldKeys looks up targets among m_controls and
// m_save, and it installs the event filter that reads m_grid, so fields, buttons and grid must all
// exist before it runs.
void OutputListWindow::buildControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->setSpacing(4);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAutoFillBackground(true);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(6, 4, 6, 4);
    panelLayout->setSpacing(4);
    outer->addWidget(panel);

    buildFields(panel, panelLayout);
    outer->addLayout(buildButtons());
    outer->addWidget(buildGrid(), 1);
    wireFieldKeys();
}

// One field's control, with its captions (the label before it goes into `line` here).
OutputListWindow::Control OutputListWindow::makeControl(const FieldDescriptor &f, QWidget *panel, QHBoxLayout *line)
{
    // Only a drop-down gets its default choice here. Radio buttons start unticked until resetField
    // or loadField sets them.
    Control c;
    c.def = &f;
    if (f.kind == FieldKind::Radio) {
        auto *box = new QGroupBox(f.label, panel);
        auto *boxLayout = new QHBoxLayout(box);
        boxLayout->setContentsMargins(4, 0, 4, 0);
        c.group = new QButtonGroup(box);
        for (int i = 0; i < f.items.size(); ++i) {
            auto *radio = new QRadioButton(f.items[i], box);
            radio->setObjectName(f.name + u'_' + QString::number(i));
            // The button's id is its item index, so choice() and setChoice() can treat a radio
            // group and a drop-down alike, with -1 for nothing chosen in both.
            c.group->addButton(radio, i);
            boxLayout->addWidget(radio);
        }
        c.widget = box;
    } else {
        auto *label = new QLabel(f.label, panel);
        line->addWidget(label);
        c.captions.append(label);
        if (f.kind == FieldKind::Choice) {
            auto *combo = new QComboBox(panel);
            combo->addItems(f.items);
            combo->setCurrentIndex(f.defaultIndex);
            c.widget = combo;
        } else {
            auto *edit = new QLineEdit(panel);
            if (f.maxLength > 0)
                edit->setMaxLength(f.maxLength);
            if (f.numeric)
                ui::installNumericKeyFilter(edit);
            // Short limits get a box sized to fit: a limit of 4 gives 16 + 4 * 10 = 56 pixels.
            // Longer limits keep the layout's width.
            if (f.maxLength > 0 && f.maxLength <= 5)
                edit->setFixedWidth(16 + f.maxLength * 10);
            c.widget = edit;
        }
    }
    return c;
}

// The fields in their lines, the entry number heading the first.
void OutputListWindow::buildFields(QWidget *panel, QVBoxLayout *panelLayout)
{
    // Keyed by row number and sorted, so the lines reach the panel in ascending row order whatever
    // order the fields come in. A row number without fields adds no empty line.
    std::map<int, QHBoxLayout *> rows;
    auto rowLayout = [&](int row) {
        auto it = rows.find(row);
        if (it != rows.end())
            return it->second;
        auto *line = new QHBoxLayout;
        line->setSpacing(4);
        rows[row] = line;
        return line;
    };

    // The entry number heads the first line: "第" n and the unit word.
    QHBoxLayout *first = rowLayout(0);
    first->addWidget(new QLabel(QStringLiteral("第"), panel));
    m_number = new QLineEdit(QStringLiteral("1"), panel);
    m_number->setObjectName(QStringLiteral("Edit1"));
    // The user cannot type the number. It comes from the loaded row or from nextNumber(), and
    // save() uses it to decide between rewriting and inserting.
    m_number->setEnabled(false);
    m_number->setFixedWidth(40);
    first->addWidget(m_number);
    first->addWidget(new QLabel(m_window.unitWord, panel));
    first->addSpacing(12);

    for (const FieldDescriptor &f : m_window.fields) {
        QHBoxLayout *line = rowLayout(f.row);
        Control c = makeControl(f, panel, line);
        c.widget->setObjectName(f.name);
        // Only a text field without a length limit takes a share of the spare width.
        line->addWidget(c.widget, f.kind == FieldKind::Text && f.maxLength == 0 ? 1 : 0);
        if (!f.suffix.isEmpty()) {
            auto *suffix = new QLabel(f.suffix, panel);
            line->addWidget(suffix);
            c.captions.append(suffix);
        }
        line->addSpacing(12);
        m_controls.append(c);
    }
    // Done after all fields are placed, so that the stretch ends up at the right of each line.
    for (auto &[row, line] : rows) {
        line->addStretch(1);
        panelLayout->addLayout(line);
    }
}

QLayout *OutputListWindow::buildButtons()
{
    auto *buttons = new QHBoxLayout;
    // Builds one button and connects it to a member function. The connection uses this window as
    // context, so it ends with the window.
    auto button = [&](const char *name, const QString &text, void (OutputListWindow::*handler)()) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // Enter is handled by the window: it presses the focused button and nothing else.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        buttons->addWidget(b);
        return b;
    };
    m_save = button("btn_save", QStringLiteral("保 存"), &OutputListWindow::saveClicked);
    QPushButton *pre = button("btn_pre", QStringLiteral("上一篇"), &OutputListWindow::previousClicked);
    QPushButton *next = button("btn_next", QStringLiteral("下一篇"), &OutputListWindow::nextClicked);
    m_add = button("btn_clear", QStringLiteral("添 加"), &OutputListWindow::addClicked);
    QPushButton *remove = button("btn_delete", QStringLiteral("删 除"), &OutputListWindow::deleteClicked);
    QPushButton *exit = button("btn_exit", QStringLiteral("退 出"), &OutputListWindow::exitClicked);
    ui::addShortcut(this, m_save, QKeySequence::Save, QStringLiteral("保存"));
    ui::addShortcut(this, pre, QKeySequence(Qt::CTRL | Qt::Key_PageUp), QStringLiteral("上一条"));
    ui::addShortcut(this, next, QKeySequence(Qt::CTRL | Qt::Key_PageDown), QStringLiteral("下一条"));
    ui::addShortcut(this, m_add, QKeySequence::New, QStringLiteral("保存并录入下一条"));
    remove->setToolTip(ui::withKeys(QStringLiteral("删除列表中的当前行"), QStringLiteral("Ctrl+Delete，先询问")));
    // Ctrl+Delete goes through the question, while the button calls deleteClicked directly and
    // deletes without asking.
    ui::addShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_Delete), [this] { deleteAfterQuestion(); });
    // Esc is announced only in the mode in which keyPressEvent lets it close the window.
    if (ui::enterMovesOn())
        exit->setToolTip(ui::withKeys(QStringLiteral("退出"), QStringLiteral("Esc")));
    return buttons;
}

QTableView *OutputListWindow::buildGrid()
{
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_model = new GridModel(m_window.list, m_grid);
    // Must come before the connection to selectionModel() below, because setModel gives the view a
    // new selection model and a connection to the earlier one would be lost.
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    connect(m_grid, &QTableView::clicked, this, [this](const QModelIndex &index) { listRowClicked(index.row()); });
    // Moving in the grid by keys moves the list's current row, as a data grid does.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // The position test stops a loop: showCurrent selects the row the cursor is
                // already on, which lands here again and must not move it. Only the cursor moves;
                // the entry fields are not loaded.
                if (current.isValid() && current.row() != m_list.position())
                    m_list.moveTo(current.row());
            });
    // The view emits clicked only for a valid index, so clicks on an empty grid have to be caught
    // in eventFilter.
    m_grid->viewport()->installEventFilter(this);

    return m_grid;
}

void OutputListWindow::wireFieldKeys()
{
    // Keys and leaving: numeric filters are already in place, so the Enter hooks run before them.
    for (const Control &c : m_controls) {
        // The lambdas below capture widgets, not names, so a target is looked up once. A name that
        // byName does not know gives no Enter hook.
        const FieldDescriptor &f = *c.def;
        // The table names the field Enter goes to; every control exists by now.
        if (QWidget *target = f.enterTo.isEmpty() ? nullptr : byName(f.enterTo)) {
            ui::onEnter(c.widget, [target] {
                // Focus for a radio field goes to the ticked button, or to the first one when none
                // is ticked, rather than to the box around them.
                if (auto *box = qobject_cast<QGroupBox *>(target)) {
                    const auto radios = box->findChildren<QRadioButton *>();
                    QRadioButton *to = radios.isEmpty() ? nullptr : radios.first();
                    for (QRadioButton *r : radios)
                        if (r->isChecked())
                            to = r;
                    if (to)
                        to->setFocus(Qt::TabFocusReason);
                } else {
                    target->setFocus(Qt::TabFocusReason);
                }
            });
        }
        if (!f.yearFrom.isEmpty()) {
            ui::onFocusOut(c.widget, [this] { yearFieldLeft(); });
            // The cast requires a field with yearFrom to be a text field.
            ui::moveOnWhenFull(static_cast<QLineEdit *>(c.widget));
        }
        // Ctrl+Delete removes a row of the list, also from a text box (which would delete a word).
        if (auto *edit = qobject_cast<QLineEdit *>(c.widget))
            edit->installEventFilter(this);
        if (f.name == m_window.changedGate) {
            // changedGate has to name a drop-down, since a radio field would give null here.
            // activated fires only for the user's own choice, so loading or resetting a row does
            // not run gateChoiceChanged.
            auto *combo = qobject_cast<QComboBox *>(c.widget);
            connect(combo, &QComboBox::activated, this, [this] { gateChoiceChanged(); });
        }
    }
}

// Finds a field by its descriptor name, or the save button, which is the one button Enter can be
// sent to. Dereferences m_save, so buildButtons must have run.
QWidget *OutputListWindow::byName(const QString &name) const
{
    if (name == m_save->objectName())
        return m_save;
    for (const Control &c : m_controls)
        if (c.def->name == name)
            return c.widget;
    return nullptr;
}

void OutputListWindow::focusFirstField()
{
    if (!m_controls.isEmpty())
        m_controls.first().widget->setFocus(Qt::OtherFocusReason);
}

// Asked again at each use, so with several categories the answer can change between calls. Without
// a callback it is empty, and captionFor then leaves the title alone.
QString OutputListWindow::code() const
{
    if (m_window.servesSeveral())
        return m_currentCategory ? m_currentCategory() : QString();
    return m_window.categories.first().code;
}

// --- fields ---------------------------------------------------------------------------------------------

int OutputListWindow::choice(const Control &c) const
{
    if (c.group)
        return c.group->checkedId();
    return static_cast<QComboBox *>(c.widget)->currentIndex();
}

// An index with no matching item, -1 included, clears the choice instead of being ignored.
// loadField relies on this for stored values that fit no item.
void OutputListWindow::setChoice(const Control &c, int index)
{
    if (c.group) {
        if (QAbstractButton *b = c.group->button(index)) {
            b->setChecked(true);
            return;
        }
        // An exclusive group cannot untick its last button.
        c.group->setExclusive(false);
        // With exclusivity off each button can be unticked by itself; it is switched back on so
        // that the user can again tick only one.
        for (QAbstractButton *b : c.group->buttons())
            b->setChecked(false);
        c.group->setExclusive(true);
        return;
    }
    auto *combo = static_cast<QComboBox *>(c.widget);
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

// Gives the text that is stored, compared with gates and checked for being empty. With the third
// item chosen (index 2), Position gives "2", PositionPlusOne gives "3" and ItemText gives the
// item's trimmed text. Nothing chosen gives an empty string under each encoding.
QString OutputListWindow::valueOf(const Control &c) const
{
    const FieldDescriptor &f = *c.def;
    if (f.kind == FieldKind::Text)
        return trimmedText(static_cast<QLineEdit *>(c.widget)->text());
    const int index = choice(c);
    if (index < 0)
        return {};
    switch (f.encoding) {
    case Encoding::Position:
        return QString::number(index);
    case Encoding::PositionPlusOne:
        return QString::number(index + 1);
    case Encoding::ItemText:
        break;
    }
    return trimmedText(f.items.value(index));
}

// Compares the gate field's encoded value, so for a gate field stored by position the gate's text
// must be the number, not the caption. A gate naming a field this window does not have counts as
// open.
bool OutputListWindow::gateOpen(const FieldDescriptor &f) const
{
    if (!f.gate.isSet())
        return true;
    for (const Control &c : m_controls)
        if (c.def->name == f.gate.field)
            return valueOf(c) == f.gate.text;
    return true;
}

// Decides from the category and the gate, not from whether the widget is visible or enabled, so
// save() can use it for its required checks.
bool OutputListWindow::applies(const FieldDescriptor &f) const
{
    return (f.onlyFor.isEmpty() || f.onlyFor.contains(code())) && gateOpen(f);
}

void OutputListWindow::resetField(const Control &c)
{
    if (c.def->kind == FieldKind::Text)
        static_cast<QLineEdit *>(c.widget)->clear();
    else
        setChoice(c, c.def->defaultIndex);
}

// Turns a stored value back into widget state. The "keep" rules return without touching the
// choice, so what the field showed before, perhaps from another row, stays.
void OutputListWindow::loadField(const Control &c, const QString &value)
{
    const FieldDescriptor &f = *c.def;
    if (f.kind == FieldKind::Text) {
        static_cast<QLineEdit *>(c.widget)->setText(value);
        return;
    }
    switch (f.load) {
    case LoadRule::ByText:
        setChoice(c, f.items.indexOf(value));
        break;
    case LoadRule::ByTextOrKeep:
        if (f.items.contains(value))
            setChoice(c, f.items.indexOf(value));
        break;
    case LoadRule::ByPositionOrKeep:
        // "1" selects the second item. Empty text keeps the choice, but text that is no number
        // clears it.
        if (!value.isEmpty()) {
            bool ok = false;
            const int index = value.toInt(&ok);
            setChoice(c, ok ? index : -1);
        }
        break;
    case LoadRule::ByNumberMinusOne: {
        bool ok = false;
        const int number = value.toInt(&ok);
        // "1" selects the first item. "0", empty text and text that is no number all end as -1 and
        // clear the choice.
        setChoice(c, ok ? number - 1 : -1);
        break;
    }
    }
}

// A gated field is usable only while its gate is open; a loaded row brings the two in line.
void OutputListWindow::syncGates()
{
    // Changes only the enabled state; the value of a field behind a closed gate stays.
    // gateChoiceChanged is the one that clears it.
    for (const Control &c : m_controls)
        if (c.def->gate.isSet())
            c.widget->setEnabled(gateOpen(*c.def));
}

void OutputListWindow::gateChoiceChanged()
{
    // Closing the gate also clears the dependent choice, so a value that no longer applies is not
    // saved. setChoice handles only drop-downs and radio groups, so a field gated by changedGate
    // must not be a text field.
    for (const Control &c : m_controls) {
        if (!c.def->gate.isSet() || c.def->gate.field != m_window.changedGate)
            continue;
        const bool open = gateOpen(*c.def);
        c.widget->setEnabled(open);
        if (!open)
            setChoice(c, -1);
    }
}

void OutputListWindow::applyCategory()
{
    // Read once, so title and fields follow the same category. A hidden field keeps its value;
    // save() writes it empty.
    const QString dm = code();
    const QString caption = m_window.captionFor(dm);
    if (!caption.isEmpty())
        setWindowTitle(caption);
    for (const Control &c : m_controls) {
        if (c.def->onlyFor.isEmpty())
            continue;
        const bool shown = c.def->onlyFor.contains(dm);
        c.widget->setVisible(shown);
        for (QWidget *w : c.captions)
            w->setVisible(shown);
    }
}

// --- the list -------------------------------------------------------------------------------------------

void OutputListWindow::openList()
{
    QList<stores::OutputWorkingCopy::ListColumn> columns;
    for (const ListColumn &c : m_window.list)
        columns.push_back({c.column, c.alias});
    // Replaces the cursor, so the old position is lost and callers must place the new one. The
    // model must then get the new rows, or the grid would go on showing the old set.
    m_list = db::RowCursor(m_workingCopy->list(code(), columns));
    m_model->setRows(m_list.shared());
    for (int i = 0; i < m_window.list.size(); ++i)
        if (m_window.list[i].width > 0)
            m_grid->setColumnWidth(i, m_window.list[i].width);
}

QString OutputListWindow::nextNumber()
{
    return m_workingCopy->nextNumber(code());
}

void OutputListWindow::moveForward(int rows)
{
    // A count of zero or less does nothing, which the callers rely on when they pass position - 1.
    for (int i = 0; i < rows; ++i)
        m_list.next();
}

void OutputListWindow::showCurrent()
{
    // An empty list has no row to select, so only the old selection is dropped.
    if (m_list.isEmpty()) {
        m_grid->clearSelection();
        return;
    }
    m_grid->selectRow(int(m_list.position()));
    m_grid->scrollTo(m_model->index(int(m_list.position()), 0));
}

// Fills the entry from the cursor's row, replacing whatever was typed, and makes it the new
// baseline. The question about unsaved input is asked only in done().
void OutputListWindow::loadCurrent()
{
    const QString number = m_list.field(m_window.list.first().alias);
    m_number->setText(number.isEmpty() ? QStringLiteral("1") : number);
    for (const Control &c : m_controls)
        loadField(c, m_list.field(m_window.aliasOf(c.def->column)));
    // Runs after all fields are loaded, because a gate field may stand after the field that
    // depends on it.
    syncGates();
    markEntered();
    focusFirstField();
}

QStringList OutputListWindow::entryValues() const
{
    // The number comes first, then the fields in panel order. Since valueOf trims text, adding
    // blanks at the end of a field does not count as a change.
    QStringList values{m_number->text()};
    for (const Control &c : m_controls)
        values << valueOf(c);
    return values;
}

void OutputListWindow::markEntered()
{
    m_entered = entryValues();
}

// --- commands -------------------------------------------------------------------------------------------

bool OutputListWindow::prepareOpening()
{
    // Errors are reported over the parent, as this window need not be visible yet. openList comes
    // first, so if it throws, the entry fields are left as they were.
    return ui::guarded(parentWidget(), [this] {
        openList();
        m_list.first();
        showCurrent();
        m_number->setText(QStringLiteral("1"));
        for (const Control &c : m_controls) {
            resetField(c);
            // A fresh window starts with gated fields enabled whatever the gate shows; later loads
            // and Add go through syncGates.
            if (c.def->gate.isSet())
                c.widget->setEnabled(true);
        }
        // An empty list keeps "1". Otherwise the store's next number is used, unless it is empty.
        if (!m_list.isEmpty()) {
            const QString next = nextNumber();
            if (!next.isEmpty())
                m_number->setText(next);
        }
        markEntered();
    });
}

// Checks, writes, reopens the list and sets the new baseline. Returns false when a required field
// is empty and throws when the write fails; in both cases m_entered stays unchanged, so the entry
// still counts as unsaved.
bool OutputListWindow::save()
{
    // The outer loop follows checkOrder, so that list and not the panel decides which message
    // comes first. A field with a required message that checkOrder does not name is not checked.
    for (const QString &name : m_window.checkOrder) {
        for (const Control &c : m_controls) {
            if (c.def->name != name || c.def->required.isEmpty() || !applies(*c.def))
                continue;
            if (valueOf(c).isEmpty()) {
                ui::info(this, c.def->required);
                return false;
            }
        }
    }

    const QString dm = code();
    const QString number = m_number->text();
    // Only the category blanks a value here. A field behind a closed gate is written with what it
    // still holds.
    stores::Fields fields;
    for (const Control &c : m_controls)
        // A field the category does not use is written empty, whatever it last showed.
        fields.push_back(
            {c.def->column, c.def->onlyFor.isEmpty() || c.def->onlyFor.contains(dm) ? valueOf(c) : QString()});

    // The number decides: one already stored for this category is rewritten, a new one is
    // inserted.
    if (m_workingCopy->holds(dm, number)) {
        std::optional<db::Error> failed;
        try {
            m_workingCopy->rewrite(dm, number, fields);
        } catch (const db::Error &e) {
            failed = e;
        }
        // recNo counts from 1, so a cursor on row 3 is restored by first() plus two steps. Must be
        // read before openList replaces the cursor.
        const int position = m_list.recNo();
        openList();
        m_list.first();
        moveForward(position - 1);
        showCurrent();
        // A write that did not happen is reported, and Add then keeps the typed entry.
        if (failed)
            throw *failed;
    } else {
        std::optional<db::Error> failed;
        try {
            m_workingCopy->insert(dm, number, fields);
        } catch (const db::Error &e) {
            failed = e;
        }
        // The error waits until the list is reopened, so grid and cursor match the store before it
        // is reported. The cursor goes to the last row.
        openList();
        m_list.last();
        showCurrent();
        if (failed)
            throw *failed;
    }
    markEntered();
    // Enter presses the focused button, so a second Enter goes on to the next entry. addClicked
    // moves the focus to the first field instead.
    m_add->setFocus(Qt::OtherFocusReason);
    return true;
}

void OutputListWindow::saveClicked()
{
    ui::guarded(this, [this] { save(); });
}

void OutputListWindow::addClicked()
{
    ui::guarded(this, [this] {
        // An empty required field ends the command here and a failed write leaves by exception, so
        // in both cases the typed entry survives.
        if (!save())
            return;
        const QString next = nextNumber();
        m_number->setText(next.isEmpty() ? QStringLiteral("1") : next);
        // Fields not cleared on Add carry their value into the next entry. syncGates follows
        // because resetting a gate field can open or close others.
        for (const Control &c : m_controls)
            if (c.def->clearedOnAdd)
                resetField(c);
        syncGates();
        markEntered();
        focusFirstField();
    });
}

void OutputListWindow::previousClicked()
{
    if (m_list.bof())
        return;
    // Selects the row before loading it, because loadCurrent ends by putting the focus in the
    // first field.
    m_list.prior();
    showCurrent();
    loadCurrent();
}

void OutputListWindow::nextClicked()
{
    if (m_list.eof())
        return;
    m_list.next();
    showCurrent();
    loadCurrent();
}

void OutputListWindow::deleteClicked()
{
    if (m_list.isEmpty())
        return;
    try {
        m_workingCopy->remove(code(), m_list.field(m_window.list.first().alias));
        // Still the rows from before the delete, so both counts include the removed one. Deleting
        // row 3 of 3 goes to row 2; deleting row 2 of 3 stays at 2, where the next row now stands.
        // The only row gives 0, and moveForward(-1) does nothing.
        int position = m_list.recNo();
        if (position == m_list.recordCount())
            --position;
        openList();
        m_list.first();
        moveForward(position - 1);
    } catch (const db::Error &) {
        return; // a failed delete ends quietly
    }
    showCurrent();
    loadCurrent();
}

void OutputListWindow::deleteAfterQuestion()
{
    // Tested before asking, so that an empty list raises no question.
    if (m_list.isEmpty())
        return;
    if (ui::askDestructive(this, QStringLiteral("确定删除这一行吗？")))
        deleteClicked();
}

bool OutputListWindow::inLastField(const QWidget *focus) const
{
    // Takes the last field in panel order that can be used now. Hidden or disabled fields are
    // passed over, and the ancestor test covers a radio button inside its group box.
    const Control *last = nullptr;
    for (const Control &c : m_controls)
        if (applies(*c.def) && c.widget->isVisible() && c.widget->isEnabled())
            last = &c;
    return last && focus && (focus == last->widget || last->widget->isAncestorOf(focus));
}

void OutputListWindow::exitClicked()
{
    // QDialog turns close() into reject() and so into done(), which means the button and the close
    // box ask the same question.
    close();
}

void OutputListWindow::done(int result)
{
    // m_closing keeps a further call, arriving while the question or the save is still running,
    // from asking again.
    if (!m_closing && entryValues() != m_entered) {
        m_closing = true;
        bool closes = true;
        ui::guarded(this, [&] {
            switch (ui::askOrCancel(this, QStringLiteral("录入信息还未保存，是否保存"))) {
            case ui::Answer::Yes:
                closes = save(); // a save that did not happen keeps the window and the entry
                break;
            case ui::Answer::No:
                break;
            default:
                closes = false;
            }
        });
        m_closing = false;
        // Returning without the base call leaves the dialog open, after Cancel or after save()
        // returned false.
        if (!closes)
            return;
    }
    QDialog::done(result);
}

void OutputListWindow::listRowClicked(int row)
{
    // A click on the row that is already current is no move: the marks stay.
    if (row >= 0 && row != m_list.position())
        m_list.moveTo(row);
    showCurrent();
    loadCurrent();
}

void OutputListWindow::yearFieldLeft()
{
    // Checks the first field that has a lower bound and stops there, so a window can have one
    // checked year field. A bad year sends the focus back to it.
    for (const Control &c : m_controls) {
        if (c.def->yearFrom.isEmpty())
            continue;
        auto *edit = static_cast<QLineEdit *>(c.widget);
        const QString message = ui::yearCheckMessage(edit->text(), c.def->yearFrom);
        if (!message.isEmpty()) {
            ui::info(this, message);
            edit->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
}

// --- events ---------------------------------------------------------------------------------------------

void OutputListWindow::showEvent(QShowEvent *event)
{
    // Before the base call, so that the fields of other categories are hidden and the title is set
    // by the time the window appears. Runs at each showing because the category may have changed.
    applyCategory();
    QDialog::showEvent(event);
}

void OutputListWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Accepted here so that the base dialog's own handling of Enter, which looks for a default
        // button, does not run.
        event->accept();
        if (auto *b = qobject_cast<QPushButton *>(focusWidget()))
            b->click();
        else if (ui::enterMovesOn() && ui::isEnterKey(event) && inLastField(focusWidget()))
            addClicked(); // the entry is saved and the next one starts
        else
            ui::enterMovesOnFrom(focusWidget());
        return;
    case Qt::Key_Escape:
        // Without 回车跳到下一项 only 退 出 and the close box close the window; with it Escape does too,
        // asking first about an entry that was not saved.
        event->accept();
        // reject() ends in done(), where the unsaved entry is asked about.
        if (ui::enterMovesOn() && event->modifiers() == Qt::NoModifier)
            reject();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool OutputListWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true without accepting the event keeps the text box from claiming the key, so Qt
    // goes on to match the shortcut. The keypad flag is masked out so that the keypad's Delete
    // works too.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier)
            return true; // not taken by the text box: the window's shortcut runs
    }
    // A click on an empty grid still reaches the grid's click command, as in a data grid.
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseButtonRelease && m_list.isEmpty()) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && !m_grid->indexAt(mouse->position().toPoint()).isValid())
            listRowClicked(-1);
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace outputs
