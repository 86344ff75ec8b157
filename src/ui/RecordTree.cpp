#include "ui/RecordTree.h"

#include "db/RowSet.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace ui {

namespace {
constexpr int kKeyRole = Qt::UserRole + 1;
}

void fillRecordTree(QTreeWidget *tree, const db::RowSet &rows, const RecordTreeColumns &columns, bool expandAll)
{
    tree->setUpdatesEnabled(false);
    tree->clear();
    QList<QTreeWidgetItem *> units;
    QTreeWidgetItem *unit = nullptr;
    QString unitText;
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        const QString name = rows.value(r, columns.unit);
        if (!unit || name != unitText) {
            unit = new QTreeWidgetItem(QStringList{name});
            unitText = name;
            units << unit;
        }
        auto *child = new QTreeWidgetItem(unit, QStringList{columns.childText(rows, r)});
        child->setData(0, kKeyRole, rows.value(r, columns.key));
    }
    tree->addTopLevelItems(units);
    if (expandAll && !units.isEmpty())
        tree->expandAll();
    // The column fills the tree and grows to its longest node, scrolling sideways when that is wider: a
    // node's text is never cut short.
    QHeaderView *header = tree->header();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(-1);
    tree->resizeColumnToContents(0);
    header->setMinimumSectionSize(units.isEmpty() ? -1 : tree->columnWidth(0));
    header->setStretchLastSection(true);
    tree->setUpdatesEnabled(true);
}

QString recordKey(const QTreeWidgetItem *item)
{
    return item ? item->data(0, kKeyRole).toString() : QString();
}

bool isRecordNode(const QTreeWidgetItem *item)
{
    return item && item->parent() != nullptr;
}

} // namespace ui
