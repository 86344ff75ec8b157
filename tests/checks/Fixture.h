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

// The planted values as an import's check lists them: by the workbook's sheets in their order, the
// non-stakeholder questionnaires not among them.
QStringList bySheet(const QStringList &planted);
// The rows of a CSV the checks wrote (byte-order mark, RFC 4180 quoting), the header line included.
QList<QStringList> readCsv(const QString &file);
// A listed finding (the columns of checks::toLine()) as plant() gives it: table|subject|column|value|rule.
QString asPlanted(const QStringList &listed);
// The rows a sheet's findings are on, in the order bySheet() gives them.
QStringList plantedSheetRows();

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
