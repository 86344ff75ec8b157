#pragma once

#include <QString>

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

namespace db {
class RowSet;
}

namespace ui {

// The record tree of an entry window: top-level nodes are units, child nodes are questionnaires that
// carry their key.  The rows must come ordered by the unit column; a new unit node starts whenever the
// unit text differs from the previous one (exact, case-sensitive).
struct RecordTreeColumns {
    int unit = 0;
    int key = 0;
    std::function<QString(const db::RowSet &rows, qsizetype row)> childText;
};
void fillRecordTree(QTreeWidget *tree, const db::RowSet &rows, const RecordTreeColumns &columns, bool expandAll);

// The key of a questionnaire node; empty for a unit node or none.
QString recordKey(const QTreeWidgetItem *item);
bool isRecordNode(const QTreeWidgetItem *item);
// Makes the node of the questionnaire `key` current and visible, as a click would; false when none is.
bool selectRecord(QTreeWidget *tree, const QString &key);

} // namespace ui
