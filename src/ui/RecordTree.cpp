#include "ui/RecordTree.h"

#include "db/RowSet.h"

#include <QFontMetricsF>
#include <QHash>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtMath>

#include <algorithm>

namespace ui {

namespace {
constexpr int kKeyRole = Qt::UserRole + 1;

// Text widths summed from the advances of single characters, each measured once: measuring every node's
// whole text would cost more than the refill itself.
class TextWidths {
public:
    explicit TextWidths(const QFont &font) : m_metrics(font) {}

    int of(const QString &text)
    {
        qreal width = 0;
        for (const QChar c : text) {
            if (c.isSurrogate())
                return qCeil(m_metrics.horizontalAdvance(text));
            auto it = m_advances.constFind(c.unicode());
            if (it == m_advances.cend())
                it = m_advances.insert(c.unicode(), m_metrics.horizontalAdvance(c));
            width += *it;
        }
        return qCeil(width);
    }

private:
    QFontMetricsF m_metrics;
    QHash<char16_t, qreal> m_advances;
};
} // namespace

void fillRecordTree(QTreeWidget *tree, const db::RowSet &rows, const RecordTreeColumns &columns, bool expandAll)
{
    tree->setUpdatesEnabled(false);
    tree->clear();
    // The widest node, its indentation included, measured as the nodes are made: every node counts, not
    // just the ones a sample of the view would look at.
    TextWidths widths(tree->font());
    const int unitIndent = tree->rootIsDecorated() ? tree->indentation() : 0;
    int widest = 0;
    QString widestChild;
    QList<QTreeWidgetItem *> units;
    QTreeWidgetItem *unit = nullptr;
    QString unitText;
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        const QString name = rows.value(r, columns.unit);
        if (!unit || name != unitText) {
            unit = new QTreeWidgetItem(QStringList{name});
            unit->setToolTip(0, name);
            unitText = name;
            units << unit;
            widest = std::max(widest, unitIndent + widths.of(name));
        }
        const QString text = columns.childText(rows, r);
        auto *child = new QTreeWidgetItem(unit, QStringList{text});
        child->setData(0, kKeyRole, rows.value(r, columns.key));
        child->setToolTip(0, text);
        const int width = unitIndent + tree->indentation() + widths.of(text);
        if (width > widest) {
            widest = width;
            widestChild = text;
        }
    }
    // Kerning can make a whole text wider than its characters: the widest node is measured again whole.
    if (!widestChild.isEmpty())
        widest = std::max(widest, unitIndent + tree->indentation()
                                      + qCeil(QFontMetricsF(tree->font()).horizontalAdvance(widestChild)));
    tree->addTopLevelItems(units);
    if (expandAll && !units.isEmpty())
        tree->expandAll();
    // The column fills the tree and grows to its longest node, scrolling sideways when that is wider: a
    // node's text is never cut short (-1: the style's own minimum).
    const int textMargin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
    tree->header()->setStretchLastSection(true);
    // Never an ellipsis in place of the end of a name or number; the tooltip shows the whole text too.
    tree->setTextElideMode(Qt::ElideNone);
    tree->header()->setMinimumSectionSize(units.isEmpty() ? -1 : widest + 2 * textMargin + 2);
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

bool selectRecord(QTreeWidget *tree, const QString &key)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (recordKey(*it) == key) {
            tree->setCurrentItem(*it);
            tree->scrollToItem(*it);
            return true;
        }
    return false;
}

} // namespace ui
