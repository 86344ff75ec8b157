#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The bookmarks (document outline) of a PDF.  Qt's PDF writer makes none, so they are added to its
// finished file as an incremental update: a new catalogue naming the outline, the outline's items,
// and an xref section that points back to the writer's own.  The writer's bytes stay as they were.
namespace report {

struct OutlineItem {
    QString title;
    int level = 0;  // 0 for the top; an item belongs to the nearest item before it of a lower level
    int page = 0;   // counted from 0
    double top = 0; // points from the top of the page
};

// Appends the outline to `pdf` (pages `pageHeight` points high).  False, with `pdf` as it was, where
// the file is not laid out as expected (no trailer, a page tree of more than one level, a page out of
// range).
bool addOutline(QByteArray &pdf, const QList<OutlineItem> &items, double pageHeight, QString *problem = nullptr);

} // namespace report
