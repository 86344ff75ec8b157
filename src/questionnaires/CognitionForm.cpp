/*
 * Builds a questionnaire entry window from a description of fields, checks and texts, and moves
 * answers between its controls and a store. Factory functions take labels and options from the
 * catalogue; build() makes the controls and keeps them in m_bound, which layout, checking, saving
 * and loading all walk. cur_guid is the key of the opened record and is empty when none is open.
 * m_asStored keeps the answers as last loaded, saved or reset, and closing asks about saving only
 * when the controls differ from it. Whatever replaces the answers must therefore end in
 * markStored().
 */
#include "CognitionForm.h"

#include "dataqueries/FieldMarks.h"

#include "doubleentry/gui/Commands.h"

#include "AnswerEncodings.h"

#include "db/Connection.h"
#include "db/RowSet.h"
#include "stores/CognitionStore.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Inputs.h"
#include "ui/KeyboardEntry.h"
#include "ui/RecordTree.h"
#include "ui/ServerWait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace cognition {

namespace {

// The column must be one the catalogue has for this kind; in a debug build the assertion stops at
// a misspelt name in a form's description.
const catalogue::Question &question(catalogue::Kind kind, const QString &column)
{
    const catalogue::Question *q = catalogue::find(kind, column);
    Q_ASSERT_X(q, "cognition::Field", "a column the questionnaire's model does not have");
    return *q;
}

// Fills in what all kinds of field share. An empty label has a meaning later: build() then makes
// no QLabel, and the layout methods leave its place out.
Field field(Field::Kind fieldKind, const catalogue::Question &q, Section section)
{
    Field f;
    f.kind = fieldKind;
    f.control = q.controlName();
    // A question kept but not asked shows no label.
    if (!q.hidden)
        f.label = q.text;
    f.column = q.column;
    f.section = section;
    f.hidden = q.hidden;
    return f;
}

} // namespace

Field choice(catalogue::Kind kind, const QString &column, Section section, int width)
{
    const catalogue::Question &q = question(kind, column);
    Field f = field(Field::Choice, q, section);
    f.items = q.options;
    // A negative textOption means no option asks for a text, and the trigger stays empty; a value
    // of 2 would make the third option the trigger.
    if (q.textOption >= 0)
        f.trigger = q.options.at(q.textOption);
    // Without a width the size stays unset, and build() works out a minimum from the items for the
    // left and right sections.
    if (width > 0)
        f.size = QSize(width, 0);
    return f;
}

// Meant for a choice whose question has a text option, since the trigger set by choice() is what
// reveals this box.
Field withText(Field f, const char *textBox)
{
    f.textBox = textBox;
    return f;
}

Field unitName(catalogue::Kind kind)
{
    return field(Field::Edit, question(kind, u"单位名称"_qs), Section::Unit);
}

Field memo(catalogue::Kind kind, const QString &column, QSize size, Section section)
{
    Field f = field(Field::Memo, question(kind, column), section);
    f.size = size;
    return f;
}

Field boxes(catalogue::Kind kind, const QString &column, const char *otherText, int perRow, Section section)
{
    Field f = field(Field::Boxes, question(kind, column), section);
    f.textBox = otherText;
    f.boxesPerRow = perRow;
    return f;
}

// The note gets a line of its own under the label, so it is cut from the label's end to avoid
// showing twice: label "AB(n)" with note "(n)" leaves "AB".
Field withNote(Field f, const QString &note)
{
    f.note = note;
    if (f.label.endsWith(note))
        f.label.chop(note.size());
    return f;
}

namespace {

constexpr int kRowHeight = 22;
constexpr int kTextBoxWidth = 100;

// Which role colours the text depends on the widget: line edits use Text, buttons ButtonText and
// labels WindowText. Setting all three lets one helper serve every control.
void paintBlue(QWidget *w)
{
    QPalette p = w->palette();
    for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        p.setColor(role, Qt::blue);
    w->setPalette(p);
}

QLabel *blueBold(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    paintBlue(label);
    return label;
}

} // namespace

CognitionForm::CognitionForm(db::Connection &connection, Description description,
                             std::unique_ptr<stores::CognitionStore> store, QWidget *parent)
    : QDialog(parent), m_connection(connection), m_description(std::move(description)), m_store(std::move(store))
{
    setObjectName(QString::fromLatin1(m_description.objectName));
    setWindowTitle(m_description.caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setFont(ui::songti(13));
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setAutoFillBackground(true);
    resize(m_description.size);
    // Has to come before the re-entry command below, which is handed the m_tree made here. m_marks
    // is still null during this call, which is why markStored() tests it.
    build();
    ui::scrollWheelPastAnswers(this);
    // Blind re-entry of the questionnaire chosen in the tree; its dialog lives in src/doubleentry.
    doubleentry::addReentryCommand(
        this, m_tree, m_description.table, m_connection,
        {[this](const QString &guid) { return cur_guid == guid; }, [this] { RefreshTree(); }});
    m_marks = new dataqueries::FieldMarks(this, m_connection, m_description.table, [this] { return cur_guid; });
}

CognitionForm::~CognitionForm() = default;

void CognitionForm::build()
{
    m_bound.reserve(m_description.fields.size());
    for (const Field &f : m_description.fields) {
        Bound b;
        // Points into m_description.fields, so that list must not grow, shrink or be reordered
        // once the controls exist.
        b.field = &f;
        if (!f.label.isEmpty())
            b.label = new QLabel(f.label, this);
        const QString &name = f.control;
        switch (f.kind) {
        case Field::Choice:
            b.combo = new QComboBox(this);
            b.combo->setObjectName(name);
            b.combo->setEditable(false);
            b.combo->addItems(f.items);
            // Adding items to an empty combo selects the first one; -1 puts it back to unanswered,
            // which the Chosen check relies on.
            b.combo->setCurrentIndex(-1);
            b.combo->setFixedHeight(kRowHeight);
            if (f.size.width() > 0)
                b.combo->setFixedWidth(f.size.width());
            else if (f.section == Section::Left || f.section == Section::Right)
                // Never narrower than its longest item, which would lose the end of the chosen text.
                b.combo->setMinimumWidth(std::max(120, b.combo->minimumSizeHint().width()));
            paintBlue(b.combo);
            break;
        case Field::Edit:
            b.edit = new QLineEdit(this);
            b.edit->setObjectName(name);
            b.edit->setFixedHeight(kRowHeight);
            paintBlue(b.edit);
            if (f.column == u"单位名称")
                m_unitNameEdit = b.edit;
            break;
        case Field::Memo:
            b.memo = new QPlainTextEdit(this);
            b.memo->setObjectName(name);
            b.memo->setTabChangesFocus(true);
            if (!f.size.isEmpty())
                b.memo->setFixedSize(f.size);
            paintBlue(b.memo);
            break;
        case Field::Boxes:
            // The boxes and their text box live in single members, not in the Bound entry, so a
            // description can hold only one Boxes field.
            for (int i = 0; i < answers::kBoxCount; ++i) {
                auto *box = new QCheckBox(answers::multiSelectCaptions()[size_t(i)], this);
                box->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
                paintBlue(box);
                connect(box, &QCheckBox::toggled, this, [this, i](bool checked) { boxToggled(i, checked); });
                m_boxes[size_t(i)] = box;
            }
            break;
        }
        if (f.textBox) {
            b.textBox = new QLineEdit(this);
            b.textBox->setObjectName(QString::fromLatin1(f.textBox));
            b.textBox->hide();
            b.textBox->setFixedHeight(kRowHeight);
            // Room for a typed name; the box takes the rest of its line.
            b.textBox->setMinimumWidth(kTextBoxWidth);
            b.textBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            paintBlue(b.textBox);
            if (f.kind == Field::Boxes)
                m_boxText = b.textBox;
        }
        // activated comes only from the user's own choice, so loading or resetting the combo in
        // code neither moves the focus nor clears the text. The index caught here is that of the
        // entry pushed at the end of this pass.
        if (b.combo && b.textBox) {
            ui::arrowsBackToList(b.textBox, b.combo);
            const size_t at = m_bound.size();
            connect(b.combo, &QComboBox::activated, this,
                    [this, at](int index) { choiceActivated(m_bound[at], index); });
        }
        // A hidden field keeps its controls and its place in m_bound, so its stored answer is
        // still loaded by fill() and written back by answerValues().
        if (f.hidden) {
            if (b.label)
                b.label->hide();
            if (b.combo)
                b.combo->hide();
        }
        m_bound.push_back(b);
    }

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("TreeView1"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setIndentation(19);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    if (!m_description.treeSize.isEmpty())
        m_tree->setFixedSize(m_description.treeSize);
    // Mouse events of an item view arrive at its viewport, so a filter on the tree itself would
    // miss the double-clicks.
    m_tree->viewport()->installEventFilter(this);

    m_saveButton = makeButton("Button1", u"保  存(&S)"_qs);
    m_resetButton = makeButton("Button2", u"重  置(&C)"_qs);
    connect(m_saveButton, &QPushButton::clicked, this, &CognitionForm::saveClicked);
    connect(m_resetButton, &QPushButton::clicked, this, &CognitionForm::resetClicked);
    ui::addShortcut(this, m_saveButton, QKeySequence::Save, u"保存"_qs, u"Alt+S"_qs);
    ui::addShortcut(this, m_resetButton, QKeySequence::New, u"重置，录入新的问卷"_qs, u"Alt+C"_qs);
    ui::recordTreeKeys(
        this, m_tree, [this] { openSelected(); }, [this] { focusFirstField(); });
}

QPushButton *CognitionForm::makeButton(const char *name, const QString &text)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    // Enter in an answer box must not press a button.
    button->setAutoDefault(false);
    return button;
}

QWidget *CognitionForm::headerBlock()
{
    auto *block = new QWidget(this);
    auto *v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    QLabel *header = blueBold(m_description.header, block);
    header->setWordWrap(true);
    v->addWidget(header);
    auto *line = new QHBoxLayout;
    if (!m_description.contact.isEmpty())
        line->addWidget(blueBold(m_description.contact, block));
    line->addStretch();
    line->addWidget(blueBold(m_description.sender, block));
    v->addLayout(line);
    auto *rule = new QFrame(block);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    v->addWidget(rule);
    return block;
}

// Puts one section's fields on a single line, in the description's order. Memos and tick boxes are
// not placed here, so a section shown this way should hold only choices and edits.
QGroupBox *CognitionForm::fieldGroup(Section section, const QString &title)
{
    auto *group = new QGroupBox(title, this);
    auto *row = new QHBoxLayout(group);
    row->setContentsMargins(6, 2, 6, 2);
    for (const Bound &b : m_bound) {
        if (b.field->section != section)
            continue;
        if (b.label)
            row->addWidget(b.label);
        if (b.combo)
            row->addWidget(b.combo);
        if (b.edit)
            row->addWidget(b.edit, 1);
        if (b.textBox)
            row->addWidget(b.textBox);
    }
    row->addStretch();
    return group;
}

QWidget *CognitionForm::boxesBlock(const Bound &b)
{
    auto *block = new QWidget(this);
    auto *rows = new QVBoxLayout(block);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // A count of zero or less becomes one box per row. With 4 per row the six boxes split into 4
    // and 2, and the box at index 4 opens the second row with its text box beside it.
    const int perRow = std::max(1, b.field->boxesPerRow);
    QHBoxLayout *row = nullptr;
    for (int i = 0; i < answers::kBoxCount; ++i) {
        if (i % perRow == 0) {
            // Each new row first closes the one before it with a stretch; the last row gets its
            // stretch after the loop.
            if (row)
                row->addStretch();
            row = new QHBoxLayout;
            rows->addLayout(row);
        }
        row->addWidget(m_boxes[size_t(i)]);
        if (i == answers::kOtherBox && m_boxText)
            row->addWidget(m_boxText, 1);
    }
    row->addStretch();
    return block;
}

QWidget *CognitionForm::questionBlock(Section section)
{
    auto *block = new QWidget(this);
    auto *grid = new QGridLayout(block);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(1);
    // Counts grid rows, not fields: a choice or edit takes one row, while a memo or box set with a
    // label takes two, label above control, both across the two columns.
    int row = 0;
    for (const Bound &b : m_bound) {
        if (b.field->section != section)
            continue;
        QWidget *labelCell = b.label;
        // With a note, the label cell becomes a small widget stacking label and note, so the rest
        // of the method can place either form the same way.
        if (!b.field->note.isEmpty()) {
            labelCell = new QWidget(block);
            auto *v = new QVBoxLayout(labelCell);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(0);
            if (b.label)
                v->addWidget(b.label);
            v->addWidget(new QLabel(b.field->note, labelCell));
        }
        switch (b.field->kind) {
        case Field::Choice:
        case Field::Edit: {
            auto *answer = new QHBoxLayout;
            // A row with a free-text box may start its answer right after its own label, leaving the box
            // the room that the column of the longest labels would take.
            const bool besideLabel = b.textBox && m_description.freeTextRowsInline && b.field->note.isEmpty();
            if (labelCell && besideLabel)
                answer->addWidget(labelCell);
            else if (labelCell)
                grid->addWidget(labelCell, row, 0);
            answer->addWidget(b.combo ? static_cast<QWidget *>(b.combo) : b.edit);
            if (b.textBox)
                answer->addWidget(b.textBox, 1);
            answer->addStretch();
            // The label already sits inside the answer's own layout here, so that layout spans
            // both columns instead of starting in the second.
            if (besideLabel)
                grid->addLayout(answer, row++, 0, 1, 2);
            else
                grid->addLayout(answer, row++, 1);
            break;
        }
        case Field::Memo:
            if (labelCell)
                grid->addWidget(labelCell, row++, 0, 1, 2);
            grid->addWidget(b.memo, row++, 0, 1, 2);
            break;
        case Field::Boxes:
            if (labelCell)
                grid->addWidget(labelCell, row++, 0, 1, 2);
            grid->addWidget(boxesBlock(b), row++, 0, 1, 2);
            break;
        }
    }
    grid->setColumnStretch(1, 1);
    // The empty row after the last question takes the spare height, which keeps the questions
    // together at the top.
    grid->setRowStretch(row, 1);
    return block;
}

QGroupBox *CognitionForm::treeGroup()
{
    auto *group = new QGroupBox(m_description.treeTitle, this);
    auto *v = new QVBoxLayout(group);
    v->setContentsMargins(6, 2, 6, 6);
    v->addWidget(m_tree);
    return group;
}

// Revealing free-text boxes.

void CognitionForm::hideText(QLineEdit *box)
{
    // Clearing goes with hiding, so a text typed for an abandoned choice does not come back when
    // the box is revealed again.
    box->hide();
    box->clear();
}

void CognitionForm::choiceActivated(const Bound &b, int index)
{
    if (index >= 0 && b.combo->itemText(index) == b.field->trigger) {
        b.textBox->show();
        b.textBox->setFocus();
    } else {
        hideText(b.textBox);
    }
}

// Keeps the no-effect box and the topics exclusive. The setChecked(false) calls below come back
// into this method through toggled, but an unticked box returns early, so the two sides cannot
// keep triggering each other.
void CognitionForm::boxToggled(int box, bool checked)
{
    if (box == answers::kOtherBox && m_boxText && !checked)
        hideText(m_boxText);
    if (!checked)
        return;
    if (box == answers::kNoEffectBox) {
        for (int i = 0; i < answers::kNoEffectBox; ++i)
            m_boxes[size_t(i)]->setChecked(false);
        return;
    }
    m_boxes[answers::kNoEffectBox]->setChecked(false);
    if (box == answers::kOtherBox && m_boxText) {
        m_boxText->show();
        m_boxText->setFocus();
    }
}

// Validation and saving.

const CognitionForm::Bound *CognitionForm::bound(const QString &column) const
{
    for (const Bound &b : m_bound)
        if (b.field->column == column)
            return &b;
    return nullptr;
}

bool CognitionForm::validate()
{
    // Steps run in the description's order and stop at the first failure, so the user gets one
    // message at a time. AnyTicked and OtherText look only at the boxes; the other kinds need a
    // column whose field has the matching control.
    for (const Step &step : m_description.steps) {
        const Bound *b = bound(step.column);
        QWidget *focus = nullptr;
        bool failed = false;
        switch (step.kind) {
        case Step::Chosen:
            failed = b->combo->currentIndex() < 0;
            focus = b->combo;
            break;
        case Step::Filled:
            failed = b->edit->text().isEmpty();
            focus = b->edit;
            break;
        case Step::TriggerText:
            // Trimmed, so a text of nothing but blanks counts as missing once the trigger is
            // chosen.
            failed = ui::comboText(b->combo) == b->field->trigger && b->textBox->text().trimmed().isEmpty();
            focus = b->textBox;
            break;
        case Step::AnyTicked:
            failed = std::none_of(m_boxes.begin(), m_boxes.end(), [](QCheckBox *c) { return c->isChecked(); });
            break;
        case Step::OtherText:
            failed = m_boxes[answers::kOtherBox]->isChecked() && m_boxText->text().isEmpty();
            focus = m_boxText;
            break;
        }
        if (failed) {
            ui::info(this, step.message);
            if (focus)
                focus->setFocus();
            return false;
        }
    }
    return true;
}

void CognitionForm::saveClicked()
{
    ui::guarded(this, [this] {
        if (!validate())
            return;
        // Applies only to forms that ask for it; the button comes back below whether SaveRecord()
        // returns true or false.
        if (m_description.disableSaveWhileSaving)
            m_saveButton->setEnabled(false);
        SaveRecord();
        m_saveButton->setEnabled(true);
    });
}

// Gives exactly one value per field, in the order of m_bound. answerFields() pairs values with
// columns by position and closeQuestion() compares whole lists, so a new kind of field must add
// its one value here too.
QStringList CognitionForm::answerValues() const
{
    QStringList values;
    for (const Bound &b : m_bound) {
        const Field &f = *b.field;
        switch (f.kind) {
        case Field::Choice:
            values << (b.textBox ? answers::encodeWithText(ui::comboText(b.combo), f.trigger, b.textBox->text())
                                 : ui::comboText(b.combo));
            break;
        case Field::Edit:
            values << b.edit->text();
            break;
        case Field::Memo:
            values << b.memo->toPlainText();
            break;
        case Field::Boxes: {
            answers::MultiSelect m;
            for (int i = 0; i < answers::kBoxCount; ++i)
                m.ticked[size_t(i)] = m_boxes[size_t(i)]->isChecked();
            m.otherText = m_boxText ? m_boxText->text() : QString();
            values << answers::encodeMultiSelect(m);
            break;
        }
        }
    }
    return values;
}

stores::Fields CognitionForm::answerFields() const
{
    // The date is that of this save, also for a record opened again. It stays out of
    // answerValues(), where the passing of time would make an untouched form look edited.
    stores::Fields fields{{u"填写日期"_qs, answers::fillDate(QDateTime::currentDateTime())}};
    const QStringList values = answerValues();
    for (size_t i = 0; i < m_bound.size(); ++i)
        fields.push_back({m_bound[i].field->column, values.value(qsizetype(i))});
    return fields;
}

bool CognitionForm::SaveRecord()
{
    try {
        const ui::ServerWait wait(this, m_connection);
        m_store->save(cur_guid, answerFields());
    } catch (const db::Error &e) {
        // A save the user cancelled gets a plain notice instead of the failure message; in both
        // cases the typed answers and cur_guid stay as they were.
        if (e.code() == db::kCancelledCode)
            ui::info(this, ui::ServerWait::saveCancelled());
        else
            ui::failure(this, u"保存问卷信息失败"_qs, e);
        return false;
    }
    ui::info(this, u"保存成功"_qs);
    if (m_description.resetAfterSave)
        Reset();
    // Also clears cur_guid, so no record is open after a save even when the answers stay on
    // screen. Its result is not looked at: a listing that fails does not undo the save.
    RefreshTree();
    markStored();
    focusFirstField();
    return true;
}

// The record tree and loading.

bool CognitionForm::RefreshTree()
{
    // Cleared before the query, so no record counts as open even when the listing fails.
    cur_guid.clear();
    db::RowSet rows;
    try {
        rows = m_store->listing();
    } catch (const db::Error &e) {
        ui::failure(this, u"返回信息失败"_qs, e);
        return false;
    }
    // The listing's columns are taken by position: 0 the unit, 1 the text of the child node, 2 the
    // record's key. A store's listing() has to keep that order.
    ui::RecordTreeColumns columns;
    columns.unit = 0;
    columns.key = 2;
    columns.childText = [](const db::RowSet &r, qsizetype row) { return r.value(row, 1); };
    ui::fillRecordTree(m_tree, rows, columns, true);
    return true;
}

// The part of a node that its text covers, since a cell reaches beyond the words. With a style
// margin of 2, margin is 3 and an 80 pixel text gives 86, cut to the cell's width if that is less.
QRect CognitionForm::textRect(const QTreeWidgetItem *item) const
{
    const QRect cell = m_tree->visualItemRect(item);
    const int margin = m_tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_tree) + 1;
    const int width = m_tree->fontMetrics().horizontalAdvance(item->text(0)) + 2 * margin;
    return QRect(cell.left(), cell.top(), std::min(width, cell.width()), cell.height());
}

void CognitionForm::openSelected()
{
    const QString key = ui::recordKey(m_tree->currentItem());
    if (!key.isEmpty())
        openKey(key);
}

void CognitionForm::openSelectedRecord(const QPoint &pos)
{
    QTreeWidgetItem *hit = m_tree->itemAt(pos);
    // A double-click counts only on a node's text, not on the blank space beside it. The keyboard
    // path, openSelected(), needs no such test.
    if (!hit || !textRect(hit).contains(pos) || m_tree->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem *selected = m_tree->currentItem();
    if (!selected || !selected->isSelected())
        return;
    const QString key = ui::recordKey(selected);
    if (key.isEmpty())
        return;
    openKey(key);
}

// Reads the record before touching the form, so a failed query or an empty result leaves the
// earlier answers and cur_guid in place.
bool CognitionForm::openKey(const QString &key)
{
    db::RowSet rows;
    try {
        rows = m_store->open(key);
    } catch (const db::Error &e) {
        ui::failure(this, u"获取调查信息失败"_qs, e);
        return false;
    }
    if (rows.isEmpty())
        return false;
    cur_guid = rows.value(0, u"GUID");
    fill(rows);
    // Taken from the controls after filling, not from the stored text, so a stored value that the
    // controls show differently does not count as an edit.
    markStored();
    return true;
}

void CognitionForm::openStored(const QString &guid, const QString &column)
{
    // Before the first showing the request is only kept: FormShow() clears cur_guid, which would
    // undo a record opened now. showEvent() repeats the call afterwards.
    if (!m_shown) {
        m_pendingKey = guid;
        m_pendingColumn = column;
        return;
    }
    if (!openKey(guid))
        return;
    ui::selectRecord(m_tree, guid); // its node chosen, as if it had been double-clicked
    focusColumn(column);
}

void CognitionForm::focusColumn(const QString &column)
{
    for (const Bound &b : m_bound) {
        if (b.field->column != column)
            continue;
        // A field with no combo, edit or memo is the Boxes field, so the focus goes to its first
        // box.
        QWidget *w = b.combo  ? static_cast<QWidget *>(b.combo)
                     : b.edit ? static_cast<QWidget *>(b.edit)
                     : b.memo ? static_cast<QWidget *>(b.memo)
                              : static_cast<QWidget *>(m_boxes[0]);
        if (w)
            w->setFocus(Qt::OtherFocusReason);
        return;
    }
}

void CognitionForm::fill(const db::RowSet &rows)
{
    for (const Bound &b : m_bound) {
        const Field &f = *b.field;
        const QString stored = rows.value(0, f.column);
        switch (f.kind) {
        case Field::Choice:
            if (b.textBox) {
                const answers::WithText value = answers::decodeWithText(stored, f.trigger);
                ui::setComboText(b.combo, value.choice);
                // Set directly, because changing the combo in code does not reach
                // choiceActivated().
                b.textBox->setVisible(value.revealed);
                b.textBox->setText(value.text);
            } else {
                ui::setComboText(b.combo, stored);
            }
            break;
        case Field::Edit:
            b.edit->setText(stored);
            break;
        case Field::Memo:
            b.memo->setPlainText(stored);
            break;
        case Field::Boxes: {
            hideText(m_boxText);
            // Everything is unticked before the stored ticks are set, so nothing of the previous
            // record remains. Each change runs boxToggled(), which reveals the text box when its
            // box is ticked; the text comes last because unticking that box empties it.
            for (QCheckBox *box : m_boxes)
                box->setChecked(false);
            const answers::MultiSelect value = answers::decodeMultiSelect(stored);
            for (int i = 0; i < answers::kBoxCount; ++i)
                m_boxes[size_t(i)]->setChecked(value.ticked[size_t(i)]);
            if (value.ticked[answers::kOtherBox])
                m_boxText->setText(value.otherText);
            break;
        }
        }
    }
}

void CognitionForm::Reset()
{
    m_saveButton->setEnabled(true);
    cur_guid.clear();
    for (const Bound &b : m_bound) {
        if (b.combo)
            b.combo->setCurrentIndex(-1);
        if (b.edit)
            b.edit->clear();
        if (b.memo)
            b.memo->clear();
        // Resetting the combo in code raises no activated signal, so its text box has to be hidden
        // here.
        if (b.textBox)
            hideText(b.textBox);
    }
    // The entries are null in a form without a Boxes field.
    for (QCheckBox *box : m_boxes)
        if (box)
            box->setChecked(false);
    // The emptied form becomes the new reference, so closing right after a reset asks nothing.
    markStored();
}

void CognitionForm::resetClicked()
{
    Reset();
}

void CognitionForm::FormShow()
{
    RefreshTree();
    cur_guid.clear();
    markStored();
    if (ui::enterMovesOn())
        focusFirstField(); // typing starts at once, also where the window sits in a scrolling frame
}

void CognitionForm::markStored()
{
    // Call this after cur_guid has its new value, since the marks look up the current record
    // through it.
    m_asStored = answerValues();
    if (m_marks)
        m_marks->refresh();
}

void CognitionForm::focusFirstField()
{
    for (const Bound &b : m_bound) {
        QWidget *w = b.combo ? static_cast<QWidget *>(b.combo) : b.edit ? static_cast<QWidget *>(b.edit) : b.memo;
        // isHidden() is true only for a control hidden itself, so the test also works while the
        // window is not yet on screen. Fields kept but not asked are passed over this way.
        if (w && !w->isHidden() && w->isEnabled()) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// Tells whether the window may close. Unchanged answers close without a question, and cancelling
// keeps the window open.
bool CognitionForm::closeQuestion()
{
    if (answerValues() == m_asStored)
        return true;
    switch (ui::askOrCancel(this, u"录入信息还未保存，是否保存"_qs)) {
    case ui::Answer::Yes: {
        bool saved = false;
        ui::guarded(this, [&] { saved = validate() && SaveRecord(); });
        return saved; // a save that did not happen keeps the window and what was typed
    }
    case ui::Answer::No:
        return true;
    default:
        return false;
    }
}

void CognitionForm::done(int result)
{
    // Closing from the title bar, Escape and reject() all end here. The question runs its own
    // event loop; the flag lets a done() arriving meanwhile go straight through instead of asking
    // a second time.
    if (!m_closing) {
        m_closing = true;
        bool closes = true;
        ui::guarded(this, [&] { closes = closeQuestion(); });
        m_closing = false;
        if (!closes)
            return;
    }
    QDialog::done(result);
}

void CognitionForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; they must not run FormShow() again and lose the open record.
    if (!event->spontaneous() && !m_shown) {
        m_shown = true;
        ui::guarded(this, [this] { FormShow(); });
        // m_shown is already true, so openStored() now goes ahead; the exchange empties the kept
        // key, so the request is carried out once.
        if (!m_pendingKey.isEmpty())
            ui::guarded(this, [this] { openStored(std::exchange(m_pendingKey, {}), m_pendingColumn); });
    }
}

void CognitionForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // With 回车跳到下一项 Escape closes, asking first about what was typed; without it, Escape does
        // nothing here.
        event->accept();
        if (ui::enterMovesOn())
            reject();
        return;
    }
    // Accepted here so that QDialog does not also treat Enter as a press of its default button.
    if (ui::isEnterKey(event) && ui::enterMovesOnFrom(focusWidget())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CognitionForm::eventFilter(QObject *watched, QEvent *event)
{
    if (m_tree && watched == m_tree->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        ui::guarded(this, [this, pos] { openSelectedRecord(pos); });
    }
    // The event is passed on in either case, so the tree still handles the double-click in its own
    // way.
    return QDialog::eventFilter(watched, event);
}

} // namespace cognition
