#pragma once

#include "catalogue/Catalogue.h"
#include "queries/QueryGrid.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <utility>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableView;

namespace db {
class Connection;
} // namespace db

namespace queries {

class ResultModel;

// The columns a grid of a questionnaire shows: its listed questions of `sections` (all when empty), in
// the order of their numbers on the paper form; the unnumbered ones first, all else in table order.
QList<Column> listedColumns(catalogue::Kind kind, const QStringList &sections = {});

// What both query windows share: the box of criteria with 查询/重置/退出 under them, one result read
// in batches for the grids below, abandoned when the window closes.  A window adds its criteria and
// its grids, and says how its controls become criteria and how they are cleared.
class QueryWindow : public QDialog {
    Q_OBJECT
public:
    void searchClicked(); // 查询
    void resetClicked();  // 重置
    void exitClicked();   // 退出

protected:
    // `kind`: whose questions the coded columns (Q1, qq1 …) are, so that the grids title them by their text.
    QueryWindow(db::Connection &connection, const QString &table, const QList<Column> &columns, catalogue::Kind kind,
                QWidget *parent);

    // The box the criteria controls are made in.
    QGroupBox *criteriaBox() const { return m_criteria; }
    // Lays the criteria out as label and control pairs, `perLine` pairs a line, and makes the buttons
    // under them.  Called once, after the criteria controls are made.
    void layOutCriteria(const std::vector<std::pair<QString, QWidget *>> &pairs, int perLine);
    ResultModel *result() const { return m_result; }
    // Whether typed names are looked for anywhere in the stored name ("包含匹配") rather than whole.
    bool containsMatch() const;
    // The grid that stands on the first row of a new result (the others follow it when they share it).
    void setFirstGrid(QTableView *grid) { m_firstGrid = grid; }

    virtual QList<Criterion> criteria() const = 0;
    virtual void clearCriteria() = 0;

private:
    db::Connection &m_connection;
    QString m_table;
    QList<Column> m_columns;
    QGroupBox *m_criteria;
    QPushButton *searchButton = nullptr;
    QPushButton *resetButton = nullptr;
    QPushButton *exitButton = nullptr;
    QCheckBox *m_contains = nullptr;
    QLabel *m_count = nullptr; // "共 N 条", "无记录"
    ResultModel *m_result;
    QTableView *m_firstGrid = nullptr;
};

} // namespace queries
