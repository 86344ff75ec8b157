/*
 * Builds the audit trail dialog and runs its two commands. A query turns the filter widgets into a
 * Filter, lists the matching rows through the connection and hands them to the model under the
 * grid. The export writes the rows that model holds, so it follows the last successful query and
 * not filters edited since. The constructor ends by running the first query itself.
 */
#include "AuditLogWindow.h"

#include "db/Connection.h"
#include "db/RowSetModel.h"
#include "maintenance/AuditTrail.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"

#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>

AuditLogWindow::AuditLogWindow(db::Connection &connection, QWidget *parent) : QDialog(parent), m_connection(connection)
{
    setObjectName(u"Frm_czrz"_qs);
    setWindowTitle(u"操作日志"_qs);
    setFont(ui::songti(13));
    resize(900, 560);

    auto *layout = new QVBoxLayout(this);
    auto *filters = new QHBoxLayout;
    accountBox = new QComboBox(this);
    accountBox->setObjectName(u"ComboBox1"_qs);
    accountBox->setEditable(true);
    actionBox = new QComboBox(this);
    actionBox->setObjectName(u"ComboBox2"_qs);
    actionBox->addItem(u"全部"_qs);
    actionBox->addItems(maintenance::audit::actionNames());
    fromEdit = new QLineEdit(this);
    fromEdit->setObjectName(u"Edit1"_qs);
    fromEdit->setPlaceholderText(u"yyyy-MM-dd"_qs);
    toEdit = new QLineEdit(this);
    toEdit->setObjectName(u"Edit2"_qs);
    toEdit->setPlaceholderText(u"yyyy-MM-dd"_qs);
    queryButton = new QPushButton(u"查  询(&Q)"_qs, this);
    queryButton->setObjectName(u"Button1"_qs);
    exportButton = new QPushButton(u"导出CSV(&E)"_qs, this);
    exportButton->setObjectName(u"Button2"_qs);
    filters->addWidget(new QLabel(u"用户："_qs, this));
    filters->addWidget(accountBox, 1);
    filters->addWidget(new QLabel(u"操作："_qs, this));
    filters->addWidget(actionBox);
    filters->addWidget(new QLabel(u"日期从："_qs, this));
    filters->addWidget(fromEdit);
    filters->addWidget(new QLabel(u"到："_qs, this));
    filters->addWidget(toEdit);
    filters->addWidget(queryButton);
    filters->addWidget(exportButton);
    layout->addLayout(filters);
    grid = new QTableView(this);
    grid->setObjectName(u"DBGrid1"_qs);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_model = new db::RowSetModel(this);
    grid->setModel(m_model);
    layout->addWidget(grid, 1);

    // The blank first entry becomes the current one, so the first query runs without an account.
    accountBox->addItem(QString());
    // Called without a filter; column 1 supplies the names, each kept once, so rows for b, a, b
    // add a and b. If this fails only the blank entry remains, but a name can still be typed.
    try {
        const db::RowSet accounts = maintenance::audit::list(m_connection);
        QStringList names;
        for (qsizetype r = 0; r < accounts.rowCount(); ++r)
            if (!names.contains(accounts.value(r, 1)))
                names << accounts.value(r, 1);
        names.sort();
        accountBox->addItems(names);
    } catch (const db::Error &) {
        // The list shows the engine's error at the first query.
    }
    connect(queryButton, &QPushButton::clicked, this, &AuditLogWindow::query);
    connect(exportButton, &QPushButton::clicked, this, &AuditLogWindow::exportCsv);
    queryButton->setDefault(true);
    // Has to come last: it reads the filter widgets and fills the model made above.
    query();
}

// An empty field gives a null date and passes. Text that is no real date, such as 2024-02-30, is
// reported, gets the focus and ends the check with false, so the caller must not use the dates
// then.
bool AuditLogWindow::readFilterDates(QDate &from, QDate &to)
{
    for (auto [edit, date] : {std::pair{fromEdit, &from}, std::pair{toEdit, &to}}) {
        const QString text = edit->text().trimmed();
        *date = text.isEmpty() ? QDate() : QDate::fromString(text, u"yyyy-MM-dd"_qs);
        if (!text.isEmpty() && !date->isValid()) {
            ui::info(this, u"日期请按 yyyy-MM-dd 填写"_qs);
            edit->setFocus();
            return false;
        }
    }
    return true;
}

void AuditLogWindow::query()
{
    maintenance::audit::Filter filter;
    if (!readFilterDates(filter.from, filter.to))
        return;
    filter.account = accountBox->currentText().trimmed();
    // Index 0 is 全部, which leaves the action unset.
    if (actionBox->currentIndex() > 0)
        filter.action = actionBox->currentText();
    try {
        // When list throws, setRows is not reached and the grid keeps its earlier rows.
        m_model->setRows(maintenance::audit::list(m_connection, filter));
    } catch (const db::Error &e) {
        ui::engineError(this, e.message());
        return;
    }
    grid->resizeColumnsToContents();
}

void AuditLogWindow::exportCsv()
{
    const QString file = ui::csvTarget(this, u"导出操作日志"_qs, u"操作日志-"_qs);
    if (file.isEmpty())
        return;
    QSaveFile out(file);
    // QSaveFile replaces the target only in commit, so a failed open or write leaves an existing
    // file as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(maintenance::audit::toCsv(m_model->rows())) < 0 || !out.commit()) {
        ui::plain(this, u"写入文件失败：%1"_qs.arg(file));
        return;
    }
    ui::info(this, u"已导出 %1 条记录到 %2"_qs.arg(m_model->rows().rowCount()).arg(file));
}
