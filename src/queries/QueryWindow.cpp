#include "queries/QueryWindow.h"

#include "queries/ResultModel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>

#include <algorithm>

namespace queries {

namespace {

// A short title for a grid column: the number as printed and the start of the question's text; the
// whole question is its tool tip.
QString questionTitle(const catalogue::Question &q)
{
    static const QRegularExpression number(u"^[0-9.]+、"_qs), tail(u"[：:？?]+$"_qs);
    QString t = q.text;
    t.remove(number);
    t.remove(u"（可多选）"_qs);
    t.remove(tail);
    t.remove(u"您认为"_qs);
    if (t.size() > 12)
        t = t.left(11) + u'…';
    return q.number + u'、' + t;
}

// "4.2" as (4, 2); nothing for a question without a number.
QList<int> numberParts(const QString &number)
{
    QList<int> parts;
    for (const QString &part : number.split(u'.', Qt::SkipEmptyParts))
        parts << part.toInt();
    return parts;
}

} // namespace

QList<Column> listedColumns(catalogue::Kind kind, const QStringList &sections)
{
    std::vector<const catalogue::Question *> listed;
    for (const catalogue::Question &q : catalogue::form(kind).questions)
        if (q.listed && (sections.isEmpty() || sections.contains(q.section)))
            listed.push_back(&q);
    // Columns added to a table later stand at its end; the grid shows them where the form asks them.
    std::stable_sort(listed.begin(), listed.end(), [](const catalogue::Question *a, const catalogue::Question *b) {
        return numberParts(a->number) < numberParts(b->number);
    });
    QList<Column> columns;
    for (const catalogue::Question *q : listed)
        columns.append({q->column, q->listTitle});
    return columns;
}

QueryWindow::QueryWindow(db::Connection &connection, const QString &table, const QList<Column> &columns,
                         catalogue::Kind kind, QWidget *parent)
    : QDialog(parent), m_connection(connection), m_table(table), m_columns(columns)
{
    m_criteria = new QGroupBox(u"查询条件"_qs, this);
    m_criteria->setObjectName(u"GroupBox1"_qs);
    m_result = new ResultModel(titles(m_columns), this);
    // Coded titles ("Q3", "q7") tell a clerk nothing: the question's own words instead.
    static const QRegularExpression coded(u"^[Qq]{1,2}[0-9]+$"_qs);
    for (const Column &c : m_columns) {
        const catalogue::Question *q = catalogue::find(kind, c.column);
        if (q && !q->number.isEmpty() && coded.match(c.shownTitle()).hasMatch())
            m_result->setShownTitle(c.shownTitle(), questionTitle(*q), q->text);
    }
    // A closed window reads no further.
    connect(this, &QDialog::finished, m_result, &ResultModel::abandon);
    m_count = new QLabel(m_criteria);
    m_count->setObjectName(u"CountLabel"_qs);
    connect(m_result, &ResultModel::rowsKnown, m_count, [this](qsizetype rows, bool complete) {
        if (m_result->failed())
            m_count->clear(); // a failed search shows no message, only the empty grid
        else if (!complete)
            m_count->setText(u"已读出 %1 条，继续读取……"_qs.arg(rows));
        else
            m_count->setText(rows == 0 ? u"无记录"_qs : u"共 %1 条"_qs.arg(rows));
    });
}

bool QueryWindow::containsMatch() const
{
    return m_contains && m_contains->isChecked();
}

void QueryWindow::layOutCriteria(const std::vector<std::pair<QString, QWidget *>> &pairs, int perLine)
{
    // Made after the criteria, so that Tab goes through the criteria first.
    auto button = [this](const char *name, const QString &text, void (QueryWindow::*handler)()) {
        auto *b = new QPushButton(text, m_criteria);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    m_contains = new QCheckBox(u"名称包含匹配(&M)"_qs, m_criteria);
    m_contains->setObjectName(u"ContainsBox"_qs);
    m_contains->setToolTip(u"勾选后，名称框中的文字出现在名称任何位置即算找到；否则须与整个名称相同"_qs);
    searchButton = button("Button1", u"查  询"_qs, &QueryWindow::searchClicked);
    searchButton->setDefault(true);
    resetButton = button("Button2", u"重  置"_qs, &QueryWindow::resetClicked);
    exitButton = button("Button3", u"退  出"_qs, &QueryWindow::exitClicked);

    auto *form = new QGridLayout(m_criteria);
    int i = 0;
    for (const auto &[label, control] : pairs) {
        auto *l = new QLabel(label, m_criteria);
        l->setBuddy(control);
        const int line = i / perLine, column = (i % perLine) * 2;
        form->addWidget(l, line, column);
        form->addWidget(control, line, column + 1);
        form->setColumnStretch(column + 1, 1);
        ++i;
    }
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_contains);
    buttons->addSpacing(16);
    buttons->addWidget(m_count);
    buttons->addStretch();
    buttons->addWidget(searchButton);
    buttons->addWidget(resetButton);
    buttons->addWidget(exitButton);
    const int lines = (int(pairs.size()) + perLine - 1) / perLine;
    form->addLayout(buttons, lines, 0, 1, 2 * perLine);
}

void QueryWindow::searchClicked()
{
    m_result->start(m_connection, stores::search::build(m_table, m_columns, criteria(), m_connection));
    if (m_firstGrid)
        standOnFirstRow(m_firstGrid);
}

void QueryWindow::resetClicked()
{
    clearCriteria();
}

void QueryWindow::exitClicked()
{
    close();
}

} // namespace queries
