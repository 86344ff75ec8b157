/*
 * Has a stored questionnaire typed again without showing its first typing, then has each
 * disagreement settled and stores the outcome. buildEntry creates one Input per retyped question,
 * and typedValues turns these into texts in the catalogue's question order. runCompare reads the
 * stored row and either saves at once, when nothing differs, or fills the second page, from which
 * store collects the choices for save. m_stored, read by runCompare, must be set before save runs.
 * The dialog is accepted only after a successful save; giving up or losing the questionnaire ends
 * it as rejected.
 */
#include "ReentryDialog.h"

#include "db/Connection.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/ServerWait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using catalogue::AnswerType;
using catalogue::Question;
using namespace doubleentry;

namespace {

// The values are the positions in each row's choice box, so their order must match the items added
// in showDisagreements: 0 is the blank entry and 3 is "重新输入".
enum Pick { Unpicked, First, Second, Retyped };

constexpr int kMemoHeight = 64; // three lines, as the forms' boxes show them

QPlainTextEdit *memoBox(QWidget *parent, const QString &name)
{
    auto *m = new QPlainTextEdit(parent);
    m->setObjectName(name);
    // Without this, Tab would put a tab character into the answer and not move to the next field.
    m->setTabChangesFocus(true);
    m->setFixedHeight(kMemoHeight);
    return m;
}

} // namespace

ReentryDialog::ReentryDialog(db::Connection &connection, catalogue::Kind kind, const QString &guid,
                             const QString &headingText, const QString &user, QWidget *parent)
    : QDialog(parent), m_connection(connection), m_kind(kind), m_guid(guid), m_user(user)
{
    setObjectName(u"ReentryWindow"_qs);
    setWindowTitle(u"二次录入 - "_qs + catalogue::form(kind).title);
    setFont(ui::songti(13));
    resize(900, 700);

    heading = new QLabel(u"二次录入：%1"_qs.arg(headingText), this);
    heading->setObjectName(u"heading"_qs);
    auto *hint =
        new QLabel(u"请对照纸质问卷重新录入全部答案（第一次录入的内容不显示），录入完毕后点击“比对”。"_qs, this);
    hint->setWordWrap(true);

    pages = new QStackedWidget(this);
    pages->setObjectName(u"pages"_qs);
    // The first page added is the one a stacked widget shows, so the dialog opens on the entry
    // form.
    pages->addWidget(buildEntry());
    resolution = new QTableWidget(this);
    resolution->setObjectName(u"resolution"_qs);
    resolution->setColumnCount(5);
    resolution->setHorizontalHeaderLabels({u"题目"_qs, u"第一次录入"_qs, u"第二次录入"_qs, u"采用"_qs, u"重新输入"_qs});
    // This locks the question and both typings only; the choice and retype boxes are cell widgets
    // and still take input.
    resolution->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resolution->verticalHeader()->hide();
    pages->addWidget(resolution);

    compareButton = new QPushButton(u"比  对(&C)"_qs, this);
    compareButton->setObjectName(u"compareButton"_qs);
    storeButton = new QPushButton(u"保  存(&S)"_qs, this);
    storeButton->setObjectName(u"storeButton"_qs);
    // Storing needs the settled rows, so the button appears only once showDisagreements has filled
    // them.
    storeButton->hide();
    cancelButton = new QPushButton(u"取  消"_qs, this);
    cancelButton->setObjectName(u"cancelButton"_qs);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(compareButton);
    buttons->addWidget(storeButton);
    buttons->addWidget(cancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(hint);
    layout->addWidget(pages, 1);
    layout->addLayout(buttons);

    connect(compareButton, &QPushButton::clicked, this, &ReentryDialog::runCompare);
    connect(storeButton, &QPushButton::clicked, this, &ReentryDialog::store);
    connect(cancelButton, &QPushButton::clicked, this, &ReentryDialog::reject);
}

QWidget *ReentryDialog::buildEntry()
{
    auto *area = new QScrollArea(this);
    area->setObjectName(u"entry"_qs);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(area);
    // Labels wrap in their column; the grid's height follows, so no label is cut off.
    auto *grid = new QGridLayout(body);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 3);
    int line = 0;
    const auto &qs = catalogue::form(m_kind).questions;
    QString section;
    // Each number is an index into the form's whole question list, not a position among the
    // retyped ones; it is kept in Input so that typedValues and the totals find the question
    // again.
    for (int i : retypedQuestions(m_kind)) {
        const Question &q = qs[size_t(i)];
        // A heading is written when the section differs from that of the question before. The text
        // starts empty, so leading questions without a section get none.
        if (q.section != section) {
            section = q.section;
            auto *title = new QLabel(u"<b>%1</b>"_qs.arg(section.toHtmlEscaped()), body);
            title->setWordWrap(true);
            grid->addWidget(title, line++, 0, 1, 2);
        }
        Input in;
        in.question = i;
        // Every question has a parent widget of its own. Radio buttons exclude one another within
        // one parent, so sharing a parent would tie the answers of different questions together.
        auto *row = new QWidget(body);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        in.control = controlOf(m_kind, q);
        switch (in.control) {
        case Control::List:
            in.combo = new QComboBox(row);
            in.combo->setObjectName(q.column);
            // The blank first entry means "not answered" and moves the options down by one, which
            // typedValues takes back.
            in.combo->addItem(QString());
            for (int o = 0; o < q.options.size(); ++o)
                in.combo->addItem(q.optionLabel(o));
            h->addWidget(in.combo);
            break;
        case Control::Boxes: {
            auto *boxes = new QVBoxLayout;
            for (int o = 0; o < q.options.size(); ++o) {
                auto *box = new QCheckBox(q.optionLabel(o), row);
                box->setObjectName(q.column + u'_' + QString::number(o));
                boxes->addWidget(box);
                in.buttons.push_back(box);
            }
            // As on the form: an item that stands alone unticks the others, and they untick it.
            const std::vector<QAbstractButton *> all = in.buttons;
            const QList<int> alone = q.exclusive;
            // The lists are captured by copy, since the loop's own variables are gone when a box
            // is ticked. With item 0 standing alone, ticking 2 unticks 0 and leaves 1, while
            // ticking 0 unticks both 1 and 2.
            for (int o = 0; o < int(all.size()); ++o)
                connect(all[size_t(o)], &QAbstractButton::toggled, this, [all, alone, o](bool on) {
                    // Unticking ends here, so the setChecked(false) calls below do not set off
                    // further changes.
                    if (!on)
                        return;
                    for (int other = 0; other < int(all.size()); ++other)
                        if (other != o && (alone.contains(o) || alone.contains(other)))
                            all[size_t(other)]->setChecked(false);
                });
            h->addLayout(boxes);
            break;
        }
        case Control::YesNoBoxes:
        case Control::YesNoRadios: {
            for (int o = 0; o < q.options.size(); ++o) {
                QAbstractButton *b = in.control == Control::YesNoBoxes
                                         ? static_cast<QAbstractButton *>(new QCheckBox(q.optionLabel(o), row))
                                         : static_cast<QAbstractButton *>(new QRadioButton(q.optionLabel(o), row));
                b->setObjectName(q.column + u'_' + QString::number(o));
                h->addWidget(b);
                in.buttons.push_back(b);
            }
            // Check boxes have no exclusion of their own, so it is wired by hand; this needs the
            // question to have at least two options.
            if (in.control == Control::YesNoBoxes) {
                // Ticking one unticks the other; both may stay unticked.
                QAbstractButton *yes = in.buttons.at(0), *no = in.buttons.at(1);
                connect(yes, &QAbstractButton::toggled, no, [no](bool on) {
                    if (on)
                        no->setChecked(false);
                });
                connect(no, &QAbstractButton::toggled, yes, [yes](bool on) {
                    if (on)
                        yes->setChecked(false);
                });
            }
            break;
        }
        case Control::Lines:
            in.memo = memoBox(row, q.column);
            h->addWidget(in.memo, 1);
            break;
        case Control::Line:
        case Control::Total:
            in.edit = new QLineEdit(row);
            in.edit->setObjectName(q.column);
            if (q.type == AnswerType::Date || q.type == AnswerType::DateTime)
                in.edit->setPlaceholderText(u"yyyy-mm-dd"_qs);
            // A total is filled by the update function further down, which reacts to its addends.
            if (in.control == Control::Total) {
                // Computed as the form computes it; Tab passes over it.
                in.edit->setReadOnly(true);
                in.edit->setFocusPolicy(Qt::NoFocus);
            }
            h->addWidget(in.edit, 1);
            break;
        }
        // Some questions have one option that takes a free text as well. Its box is not tied to
        // that option; the text is handed to the encoder together with the choice.
        if (q.textOption >= 0) {
            in.text = new QLineEdit(row);
            in.text->setObjectName(q.column + u"_text"_qs);
            in.text->setPlaceholderText(u"选“%1”时填写"_qs.arg(q.options.at(q.textOption)));
            h->addWidget(in.text, 1);
        }
        if (!in.memo)
            h->addStretch();
        auto *label = new QLabel(q.text, body);
        label->setObjectName(u"label_"_qs + q.column);
        label->setWordWrap(true);
        // The buddy is the control itself or the first of its buttons, so a question shown as
        // buttons must have at least one option.
        label->setBuddy(in.combo  ? static_cast<QWidget *>(in.combo)
                        : in.edit ? static_cast<QWidget *>(in.edit)
                        : in.memo ? static_cast<QWidget *>(in.memo)
                                  : static_cast<QWidget *>(in.buttons.front()));
        grid->addWidget(label, line, 0, Qt::AlignTop);
        grid->addWidget(row, line++, 1);
        m_inputs.push_back(in);
    }
    // The empty last row takes the spare height, so short forms stay packed at the top.
    grid->setRowStretch(line, 1);
    area->setWidget(body);

    for (const ComputedTotal &t : computedTotals(m_kind)) {
        QLineEdit *total = nullptr;
        std::vector<QLineEdit *> addends;
        // Works on the finished inputs, so a total may stand before or after its addends on the
        // form. Addends that are not single-line boxes are left out.
        for (const Input &in : m_inputs) {
            const QString &column = qs[size_t(in.question)].column;
            if (column == t.total)
                total = in.edit;
            else if (t.addends.contains(column) && in.edit)
                addends.push_back(in.edit);
        }
        // The form has no box for this total, so there is nothing to fill.
        if (!total)
            continue;
        auto update = [total, addends] {
            QStringList values;
            for (QLineEdit *e : addends)
                values << e->text();
            // An addend that is no number leaves the total open; that addend shows as it was typed.
            total->setText(totalOf(values).value_or(QString()));
        };
        // The total is first computed when an addend changes and is blank until then. Passing it
        // as the context ends the connection when the box is destroyed.
        for (QLineEdit *e : addends)
            connect(e, &QLineEdit::textChanged, total, update);
    }
    return area;
}

QStringList ReentryDialog::typedValues() const
{
    const auto &qs = catalogue::form(m_kind).questions;
    // One empty text per question of the form. Questions that are not retyped keep theirs, so
    // positions still match the catalogue's numbering.
    QStringList values(qsizetype(qs.size()));
    for (const Input &in : m_inputs) {
        const Question &q = qs[size_t(in.question)];
        const QString text = in.text ? in.text->text() : QString();
        if (in.combo) {
            // Undoes the shift made by the blank entry: index 0 gives -1 and an empty answer,
            // index 3 gives option 2.
            const int option = in.combo->currentIndex() - 1;
            values[in.question] = option < 0 ? QString() : catalogue::encodeChoice(q, option, text);
        } else if (in.control == Control::Boxes) {
            // One flag per option, in option order, so the encoder can match the flags to the
            // options by position.
            std::vector<bool> ticked;
            for (QAbstractButton *b : in.buttons)
                ticked.push_back(b->isChecked());
            values[in.question] = catalogue::encodeMulti(q, ticked, text);
        } else if (!in.buttons.empty()) {
            // With no button ticked the answer stays empty. At most one can be ticked here, by the
            // radio buttons' own exclusion or the wiring in buildEntry.
            for (size_t o = 0; o < in.buttons.size(); ++o)
                if (in.buttons[o]->isChecked())
                    values[in.question] = catalogue::encodeChoice(q, int(o));
        } else if (in.memo) {
            values[in.question] = in.memo->toPlainText();
        } else {
            // Dates are brought into their stored form before the comparison, so that another way
            // of writing the same day need not count as a difference. Other lines go in as typed.
            values[in.question] = q.type == AnswerType::Date || q.type == AnswerType::DateTime
                                      ? storedForm(q, in.edit->text())
                                      : in.edit->text();
        }
    }
    return values;
}

void ReentryDialog::runCompare()
{
    ui::guarded(this, [this] {
        // The first typing is read only now, after the second is complete. The copy is kept
        // because save passes it to storeVerified along with the choices.
        m_stored = readStored(m_connection, m_kind, m_guid);
        if (!m_stored) {
            ui::warning(this, u"警告"_qs, u"该问卷已不存在（可能已被删除或重新保存），无法二次录入"_qs);
            // leave() and not reject(), which would ask whether to discard the input although
            // there is nothing left to store it against.
            leave();
            return;
        }
        const std::vector<Disagreement> found = disagreements(m_kind, *m_stored, typedValues());
        if (found.empty()) {
            // Nothing differs, so the verification is stored straight away with an empty list of
            // choices and the second page is never shown.
            save({});
            return;
        }
        showDisagreements(found);
    });
}

void ReentryDialog::showDisagreements(const std::vector<Disagreement> &found)
{
    const auto &qs = catalogue::form(m_kind).questions;
    // Rebuilt together with the table, so that m_rows[r] always describes table row r.
    m_rows.clear();
    resolution->setRowCount(int(found.size()));
    for (int r = 0; r < int(found.size()); ++r) {
        const Disagreement &d = found[size_t(r)];
        const Question &q = qs[size_t(d.question)];
        resolution->setItem(r, 0, new QTableWidgetItem(q.text));
        resolution->setItem(r, 1, new QTableWidgetItem(d.first));
        resolution->setItem(r, 2, new QTableWidgetItem(d.second));
        Row row;
        row.disagreement = d;
        row.choice = new QComboBox(resolution);
        row.choice->setObjectName(u"choice_"_qs + q.column);
        // The blank entry comes first and is thus selected, so neither typing is suggested and
        // store can tell an undecided row.
        row.choice->addItems({QString(), u"第一次录入"_qs, u"第二次录入"_qs, u"重新输入"_qs});
        // An answer of several lines is retyped in a box of several lines; a single-line box would
        // not keep its line breaks.
        if (controlOf(m_kind, q) == Control::Lines)
            row.retypeLines = memoBox(resolution, u"retype_"_qs + q.column);
        else
            row.retype = new QLineEdit(resolution);
        QWidget *retype = row.retypeBox();
        retype->setObjectName(u"retype_"_qs + q.column);
        // Open only while "重新输入" is chosen. Text typed before switching to another choice stays in
        // the box, but store ignores it.
        retype->setEnabled(false);
        connect(row.choice, &QComboBox::currentIndexChanged, retype, [retype](int index) {
            retype->setEnabled(index == Retyped);
            if (index == Retyped)
                retype->setFocus();
        });
        resolution->setCellWidget(r, 3, row.choice);
        resolution->setCellWidget(r, 4, retype);
        m_rows.push_back(row);
    }
    // The question and both typings wrap in columns of their own width, so that the row fits the
    // window and the list opens at its left, with the question in sight.
    resolution->setWordWrap(true);
    QHeaderView *header = resolution->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    header->resizeSection(0, 260);
    header->resizeSection(1, 160);
    header->resizeSection(2, 160);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(4, QHeaderView::Stretch);
    resolution->resizeRowsToContents();
    pages->setCurrentWidget(resolution);
    compareButton->hide();
    storeButton->show();
    // Enter now means store; the compare button, hidden above, has no further use in this dialog.
    storeButton->setDefault(true);
    if (!m_rows.empty())
        m_rows.front().choice->setFocus();
    resolution->horizontalScrollBar()->setValue(0);
}

// Goes through the rows in order and stops at the first one that is undecided or holds an invalid
// value, with the focus on it. Nothing is saved until every row has passed.
void ReentryDialog::store()
{
    const auto &qs = catalogue::form(m_kind).questions;
    std::vector<FieldChoice> choices;
    for (const Row &row : m_rows) {
        const Question &q = qs[size_t(row.disagreement.question)];
        FieldChoice c{q.column, row.disagreement.first, row.disagreement.second, {}};
        switch (row.choice->currentIndex()) {
        case First:
            c.chosen = c.first;
            break;
        case Second:
            c.chosen = c.second;
            break;
        case Retyped: {
            // Converted first and checked second, so the check sees exactly the text that would be
            // stored.
            c.chosen = storedForm(q, row.retyped());
            if (const QString problem = valueProblem(q, c.chosen); !problem.isEmpty()) {
                ui::info(this, u"%1 重新输入的内容%2"_qs.arg(q.text, problem));
                row.retypeBox()->setFocus();
                return;
            }
            break;
        }
        // Catches the blank entry, the only one not handled above.
        default:
            ui::info(this, u"请为每个不同的字段选择采用的值"_qs);
            row.choice->setFocus();
            return;
        }
        choices.push_back(c);
    }
    save(choices);
}

// Called with an empty list when both typings agree. A conflict ends the dialog, because the row
// the typing was compared with is no longer the stored one; any other database error leaves it
// open with the input intact, so saving can be tried again.
void ReentryDialog::save(const std::vector<FieldChoice> &choices)
{
    try {
        const ui::ServerWait wait(this, m_connection);
        storeVerified(m_connection, m_kind, m_guid, *m_stored, choices, m_user, QDateTime::currentDateTime());
    } catch (const ReentryConflict &) {
        ui::warning(this, u"警告"_qs, u"该问卷在二次录入期间已被修改或删除，未保存。请重新打开后再录入"_qs);
        leave();
        return;
    } catch (const db::Error &e) {
        // A save the user stopped is reported as a plain notice, not as a failure.
        if (e.code() == db::kCancelledCode)
            ui::info(this, ui::ServerWait::saveCancelled());
        else
            ui::failure(this, u"保存问卷信息失败"_qs, e);
        return;
    }
    ui::info(this, choices.empty() ? u"两次录入一致，核对结果已保存"_qs : u"核对结果已保存"_qs);
    // Acceptance is what the calling command tests before it tells its window that a questionnaire
    // was stored.
    accept();
}

// Cancel, Esc and the window's close button all come through here, so none of them drops typed
// answers without asking.
void ReentryDialog::reject()
{
    if (anythingTyped() && !ui::ask(this, u"是否放弃已输入的内容"_qs))
        return;
    leave();
}

void ReentryDialog::leave()
{
    // The base version is named explicitly; calling reject() would come back to the question
    // above.
    QDialog::reject();
}

bool ReentryDialog::anythingTyped() const
{
    if (pages->currentWidget() == resolution)
        return true; // the second typing is there, with the choices made so far
    for (const Input &in : m_inputs) {
        // Index 0 is the blank entry, so only a higher one counts as typed. The computed totals
        // are looked at as well, but they fill only after an addend was typed.
        if ((in.combo && in.combo->currentIndex() > 0) || (in.edit && !in.edit->text().isEmpty())
            || (in.memo && !in.memo->toPlainText().isEmpty()) || (in.text && !in.text->text().isEmpty()))
            return true;
        for (const QAbstractButton *b : in.buttons)
            if (b->isChecked())
                return true;
    }
    return false;
}

QWidget *ReentryDialog::Row::retypeBox() const
{
    // Exactly one of the two boxes was created for a row, so the other pointer is the test for
    // which kind it is; this needs the unused one to be null.
    return retypeLines ? static_cast<QWidget *>(retypeLines) : static_cast<QWidget *>(retype);
}

QString ReentryDialog::Row::retyped() const
{
    return retypeLines ? retypeLines->toPlainText() : retype->text();
}
