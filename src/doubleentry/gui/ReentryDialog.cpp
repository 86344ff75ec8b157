#include "ReentryDialog.h"

#include "db/Connection.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using catalogue::AnswerType;
using catalogue::Question;
using namespace doubleentry;

namespace {

enum Pick { Unpicked, First, Second, Retyped };

// A typed date in the form the questionnaire stores it; anything else stays as typed.
QString storedDate(const Question &q, const QString &typed)
{
    const QString t = typed.trimmed();
    static const QRegularExpression pattern(
        uR"(^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})(?:\s+(\d{1,2}):(\d{2}):(\d{2}))?$)"_qs);
    const QRegularExpressionMatch m = pattern.match(t);
    if (!m.hasMatch())
        return typed;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time = m.captured(4).isEmpty()
                           ? QTime(0, 0)
                           : QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!d.isValid() || !time.isValid())
        return typed;
    if (q.type == AnswerType::Date)
        return d.toString(u"yyyy-MM-dd"_qs);
    return QDateTime(d, time).toString(u"yyyy-MM-dd hh:mm:ss"_qs);
}

QString typedAnswer(const Question &q, const QString &typed)
{
    return q.type == AnswerType::Date || q.type == AnswerType::DateTime ? storedDate(q, typed) : typed;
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
    pages->addWidget(buildEntry());
    resolution = new QTableWidget(this);
    resolution->setObjectName(u"resolution"_qs);
    resolution->setColumnCount(5);
    resolution->setHorizontalHeaderLabels({u"题目"_qs, u"第一次录入"_qs, u"第二次录入"_qs, u"采用"_qs, u"重新输入"_qs});
    resolution->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resolution->verticalHeader()->hide();
    pages->addWidget(resolution);

    compareButton = new QPushButton(u"比  对(&C)"_qs, this);
    compareButton->setObjectName(u"compareButton"_qs);
    storeButton = new QPushButton(u"保  存(&S)"_qs, this);
    storeButton->setObjectName(u"storeButton"_qs);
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
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget *ReentryDialog::buildEntry()
{
    auto *area = new QScrollArea(this);
    area->setObjectName(u"entry"_qs);
    area->setWidgetResizable(true);
    auto *body = new QWidget(area);
    auto *form = new QFormLayout(body);
    const auto &qs = catalogue::form(m_kind).questions;
    QString section;
    for (int i : retypedQuestions(m_kind)) {
        const Question &q = qs[size_t(i)];
        if (q.section != section) {
            section = q.section;
            auto *title = new QLabel(u"<b>%1</b>"_qs.arg(section.toHtmlEscaped()), body);
            form->addRow(title);
        }
        Input in;
        in.question = i;
        auto *row = new QWidget(body);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        if (q.type == AnswerType::Choice) {
            in.combo = new QComboBox(row);
            in.combo->setObjectName(q.column);
            in.combo->addItem(QString());
            for (int o = 0; o < q.options.size(); ++o)
                in.combo->addItem(q.optionLabel(o));
            h->addWidget(in.combo);
        } else if (q.type == AnswerType::MultiChoice) {
            auto *boxes = new QVBoxLayout;
            for (int o = 0; o < q.options.size(); ++o) {
                auto *box = new QCheckBox(q.optionLabel(o), row);
                box->setObjectName(q.column + u'_' + QString::number(o));
                boxes->addWidget(box);
                in.boxes.push_back(box);
            }
            h->addLayout(boxes);
        } else {
            in.edit = new QLineEdit(row);
            in.edit->setObjectName(q.column);
            if (q.type == AnswerType::Date || q.type == AnswerType::DateTime)
                in.edit->setPlaceholderText(u"yyyy-mm-dd"_qs);
            h->addWidget(in.edit, 1);
        }
        if (q.textOption >= 0) {
            in.text = new QLineEdit(row);
            in.text->setObjectName(q.column + u"_text"_qs);
            in.text->setPlaceholderText(u"选“%1”时填写"_qs.arg(q.options.at(q.textOption)));
            h->addWidget(in.text, 1);
        }
        h->addStretch();
        auto *label = new QLabel(q.text, body);
        label->setWordWrap(true);
        label->setBuddy(in.combo  ? static_cast<QWidget *>(in.combo)
                        : in.edit ? static_cast<QWidget *>(in.edit)
                                  : static_cast<QWidget *>(in.boxes.front()));
        form->addRow(label, row);
        m_inputs.push_back(in);
    }
    area->setWidget(body);
    return area;
}

QStringList ReentryDialog::typedValues() const
{
    const auto &qs = catalogue::form(m_kind).questions;
    QStringList values(qsizetype(qs.size()));
    for (const Input &in : m_inputs) {
        const Question &q = qs[size_t(in.question)];
        const QString text = in.text ? in.text->text() : QString();
        if (in.combo) {
            const int option = in.combo->currentIndex() - 1;
            values[in.question] = option < 0 ? QString() : catalogue::encodeChoice(q, option, text);
        } else if (!in.boxes.empty()) {
            std::vector<bool> ticked;
            for (QCheckBox *b : in.boxes)
                ticked.push_back(b->isChecked());
            values[in.question] = catalogue::encodeMulti(q, ticked, text);
        } else {
            values[in.question] = typedAnswer(q, in.edit->text());
        }
    }
    return values;
}

void ReentryDialog::runCompare()
{
    ui::guarded(this, [this] {
        m_stored = readStored(m_connection, m_kind, m_guid);
        if (!m_stored) {
            ui::warning(this, u"警告"_qs, u"该问卷已不存在（可能已被删除或重新保存），无法二次录入"_qs);
            reject();
            return;
        }
        const std::vector<Disagreement> found = disagreements(m_kind, *m_stored, typedValues());
        if (found.empty()) {
            save({});
            return;
        }
        showDisagreements(found);
    });
}

void ReentryDialog::showDisagreements(const std::vector<Disagreement> &found)
{
    const auto &qs = catalogue::form(m_kind).questions;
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
        row.choice->addItems({QString(), u"第一次录入"_qs, u"第二次录入"_qs, u"重新输入"_qs});
        row.retype = new QLineEdit(resolution);
        row.retype->setObjectName(u"retype_"_qs + q.column);
        row.retype->setEnabled(false);
        QLineEdit *retype = row.retype;
        connect(row.choice, &QComboBox::currentIndexChanged, retype, [retype](int index) {
            retype->setEnabled(index == Retyped);
            if (index == Retyped)
                retype->setFocus();
        });
        resolution->setCellWidget(r, 3, row.choice);
        resolution->setCellWidget(r, 4, row.retype);
        m_rows.push_back(row);
    }
    resolution->resizeColumnsToContents();
    pages->setCurrentWidget(resolution);
    compareButton->hide();
    storeButton->show();
    storeButton->setDefault(true);
    if (!m_rows.empty())
        m_rows.front().choice->setFocus();
}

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
            c.chosen = typedAnswer(q, row.retype->text());
            if (const QString problem = valueProblem(q, c.chosen); !problem.isEmpty()) {
                ui::info(this, u"%1 重新输入的内容%2"_qs.arg(q.text, problem));
                row.retype->setFocus();
                return;
            }
            break;
        }
        default:
            ui::info(this, u"请为每个不同的字段选择采用的值"_qs);
            row.choice->setFocus();
            return;
        }
        choices.push_back(c);
    }
    save(choices);
}

void ReentryDialog::save(const std::vector<FieldChoice> &choices)
{
    try {
        storeVerified(m_connection, m_kind, m_guid, *m_stored, choices, m_user, QDateTime::currentDateTime());
    } catch (const ReentryConflict &) {
        ui::warning(this, u"警告"_qs, u"该问卷在二次录入期间已被修改或删除，未保存。请重新打开后再录入"_qs);
        reject();
        return;
    } catch (const db::Error &e) {
        ui::failure(this, u"保存问卷信息失败"_qs, e);
        return;
    }
    ui::info(this, choices.empty() ? u"两次录入一致，核对结果已保存"_qs : u"核对结果已保存"_qs);
    accept();
}
