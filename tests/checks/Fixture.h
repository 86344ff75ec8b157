#pragma once

#include "TempDatabase.h"

#include <QMap>
#include <QStringList>

namespace catalogue {
struct Question;
}

// Complete questionnaires with awkward but valid texts, and values planted that a form would refuse.
namespace checksfixture {

// A value every check passes: the first item (with a text where it carries one), a number, a year, a
// date, `text` for a free text.
QString validValue(const catalogue::Question &q, const QString &text = QStringLiteral("甲"));

// Stores the fixture; returns the planted values, one line each as the checks list them
// (table|subject|column|value|rule), in the checks' order.
QStringList plant(testsupport::TempDatabase &d);

// Writes the exchange workbook of what `connection` stores, without the columns `dropped` names
// ("tdc_xmfzr.qq9"): a workbook as a copy of an earlier layout, which lacked them, wrote it.  False when
// it cannot be written.
bool exportWithout(db::Connection &connection, const QString &path, const QStringList &dropped);

// While it lives, the import takes the columns `versions` names ("tdc_xmfzr.qq9" → 2) for columns that
// a later layout brought.
class LaterColumns {
public:
    explicit LaterColumns(const QMap<QString, int> &versions);
    ~LaterColumns();
    LaterColumns(const LaterColumns &) = delete;
    LaterColumns &operator=(const LaterColumns &) = delete;
};

} // namespace checksfixture
