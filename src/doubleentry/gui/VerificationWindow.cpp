/*
 * Shows how far the second typing has come, in three read-only grids: totals by kind,
 * disagreements by field and the questionnaires still unverified. refresh() reads one status into
 * m_status and fills the grids from it. save() writes that same m_status to a file without asking
 * the database again, so the file matches what was last read.
 */
#include "VerificationWindow.h"

#include "doubleentry/Report.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QTableWidget *grid(QWidget *parent, const char *name, const QStringList &header)
{
    auto *t = new QTableWidget(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setColumnCount(int(header.size()));
    t->setHorizontalHeaderLabels(header);
    t->verticalHeader()->hide();
    return t;
}

void fillGrid(QTableWidget *t, const std::vector<QStringList> &rows)
{
    // Dropping to no rows first deletes the old items, so a row with fewer cells than before
    // leaves no stale text behind.
    t->setRowCount(0);
    t->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < int(rows[size_t(r)].size()); ++c)
            t->setItem(r, c, new QTableWidgetItem(rows[size_t(r)][c]));
    t->resizeColumnsToContents();
}

// One decimal place, as in 3 of 40 giving "7.5%". A whole of 0 gives an empty text instead of a
// division by zero.
QString percent(int part, int whole)
{
    return whole ? QString::number(100.0 * part / whole, 'f', 1) + u'%' : QString();
}

} // namespace

VerificationWindow::VerificationWindow(db::Connection &connection, QWidget *parent)
    : QDialog(parent), m_connection(connection)
{
    setObjectName(u"VerificationStatusWindow"_qs);
    setWindowTitle(u"核对情况"_qs);
    setFont(ui::songti(13));
    resize(900, 640);
    kinds = grid(this, "kinds", {u"问卷"_qs, u"已核对"_qs, u"未核对"_qs, u"核对记录"_qs});
    fields = grid(this, "fields",
                  {u"问卷"_qs, u"题号"_qs, u"字段"_qs, u"题目"_qs, u"两次录入不同（次）"_qs, u"占核对的比例"_qs});
    unverified = grid(this, "unverified", {u"问卷"_qs, u"单位或项目"_qs, u"填写日期"_qs});
    refreshButton = new QPushButton(u"刷  新(&R)"_qs, this);
    refreshButton->setObjectName(u"refreshButton"_qs);
    saveButton = new QPushButton(u"保存为文件(&S)"_qs, this);
    saveButton->setObjectName(u"saveButton"_qs);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(refreshButton);
    buttons->addWidget(saveButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(kinds);
    layout->addWidget(new QLabel(u"各字段两次录入不同的次数（最常出错的在前）："_qs, this));
    layout->addWidget(fields, 1);
    layout->addWidget(new QLabel(u"未核对的问卷："_qs, this));
    layout->addWidget(unverified, 1);
    layout->addLayout(buttons);

    // refresh() can throw db::Error, so the click goes through ui::guarded; the call below is
    // bare, and there the error reaches whoever constructs the window.
    connect(refreshButton, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { refresh(); }); });
    connect(saveButton, &QPushButton::clicked, this, &VerificationWindow::save);
    refresh();
}

void VerificationWindow::refresh()
{
    // If the read throws, the assignment does not happen: the old status and the grids stay as
    // they were and still agree.
    m_status = doubleentry::readVerificationStatus(m_connection);
    std::vector<QStringList> k, f, u;
    for (const doubleentry::KindStatus &s : m_status.kinds)
        k.push_back({catalogue::form(s.kind).title, QString::number(s.verified), QString::number(s.unverified),
                     QString::number(s.verifications)});
    // The share is taken of the verifications counted with that field's entry, not of all
    // questionnaires.
    for (const doubleentry::FieldErrors &e : m_status.fields)
        f.push_back({catalogue::form(e.kind).title, e.number, e.column, e.label, QString::number(e.count),
                     percent(e.count, e.verifications)});
    for (const doubleentry::UnverifiedQuestionnaire &q : m_status.unverified)
        u.push_back({catalogue::form(q.kind).title, q.key, q.filled});
    fillGrid(kinds, k);
    fillGrid(fields, f);
    fillGrid(unverified, u);
}

// Writes the status of the last refresh(). An empty file name ends it without a message, and a
// ReportError is shown as a warning.
void VerificationWindow::save()
{
    QString file = ui::saveFileName(this, u"保存核对情况"_qs, u"CSV 文件 (*.csv);;Excel(*.xls) (*.xls)"_qs);
    if (file.isEmpty())
        return;
    // A name without a suffix becomes CSV: "status" turns into "status.csv", while "status.xls" is
    // kept.
    if (QFileInfo(file).suffix().isEmpty())
        file += u".csv"_qs;
    try {
        doubleentry::saveTable(file, u"核对情况"_qs, doubleentry::statusHeader(), doubleentry::statusRows(m_status));
    } catch (const doubleentry::ReportError &e) {
        ui::warning(this, u"警告"_qs, e.message());
        return;
    }
    ui::info(this, u"核对情况已保存"_qs);
}
