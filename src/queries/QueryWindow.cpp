/*
 * Runs the search that its subclasses describe and shares one result model with their grids. A
 * subclass makes its controls in the criteria box, calls layOutCriteria and names its first grid.
 * Button1Click then builds a statement from the table, the columns and the current criteria, and
 * starts the model on it. The connection is held by reference and must outlive the window.
 */
#include "queries/QueryWindow.h"

#include "queries/ResultModel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

namespace queries {

QueryWindow::QueryWindow(db::Connection &connection, const QString &table, const QList<Column> &columns,
                         QWidget *parent)
    : QDialog(parent), m_connection(connection), m_table(table), m_columns(columns)
{
    m_criteria = new QGroupBox(u"查询条件"_qs, this);
    m_criteria->setObjectName(u"GroupBox1"_qs);
    m_result = new ResultModel(titles(m_columns), this);
    // A closed window reads no further.
    connect(this, &QDialog::finished, m_result, &ResultModel::abandon);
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
    searchButton = button("Button1", u"查  询"_qs, &QueryWindow::Button1Click);
    searchButton->setDefault(true);
    resetButton = button("Button2", u"重  置"_qs, &QueryWindow::Button2Click);
    exitButton = button("Button3", u"退  出"_qs, &QueryWindow::Button3Click);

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
    buttons->addStretch();
    buttons->addWidget(searchButton);
    buttons->addWidget(resetButton);
    buttons->addWidget(exitButton);
    const int lines = (int(pairs.size()) + perLine - 1) / perLine;
    form->addLayout(buttons, lines, 0, 1, 2 * perLine);
}

void QueryWindow::Button1Click()
{
    m_result->start(m_connection, stores::search::build(m_table, m_columns, criteria(), m_connection.isServer()));
    // start() has read the first batch by now, so a result with rows already has a first row to
    // stand on.
    if (m_firstGrid)
        standOnFirstRow(m_firstGrid);
}

void QueryWindow::Button2Click()
{
    clearCriteria();
}

void QueryWindow::Button3Click()
{
    close();
}

} // namespace queries
