#pragma once

#include "catalogue/Answer.h"
#include "statistics/Filters.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace db {
class Connection;
}

// Every stored answer that fails its question's rules, read through catalogue::answer(): values not
// among the items, invalid values (not a number, not a real date, out of range), and what the forms
// refuse to save (a required answer empty, a chosen 其它/有 without its text), with the fields that
// find the questionnaire again.  Output rows are checked by their category's columns, and against
// the questionnaire of their project, joined by the project name with the blanks around it dropped.
namespace checks {

struct Finding {
    QString table;   // tdc_kyglz, tdc_flyxgz, tdc_xmfzr, tdc_ktcc; a workbook's sheet
    QString key;     // the questionnaire's GUID; an output row's category and number ("类别 1 第 2 项");
                     // a workbook's row ("第 3 行")
    QString subject; // the unit's or the project's name, as stored
    QString column;  // the stored column
    QString number;  // the question's number on the paper form; empty for header fields
    QString value;   // the stored text
    QString rule;    // what it fails, in words
    catalogue::Status status = catalogue::Status::Answered; // the reading's status (answered or empty
                                                            // for a failed form check)
};

// The column titles of a listing, in the order of toLine().
QStringList headers();
QStringList toLine(const Finding &finding);
// RFC 4180 text with the header line, UTF-8 with a byte-order mark.
QByteArray toCsv(const std::vector<Finding> &findings);

// The stored questionnaires the filter selects (their outputs with them), in table and stored order.
// `currentYear` bounds the year fields; 0: this year.
std::vector<Finding> checkStored(db::Connection &connection, const stats::Filter &filter = {}, int currentYear = 0);

// The same checks over the workbook an import has staged, before it is merged: what a form would have
// refused, with the sheet ("DBGrid1") in `table` and the row of the sheet in `key` ("第 3 行").  The
// import stores the rows as they stand; this is the list to correct them by.  Sheet order.
std::vector<Finding> checkStaged(db::Connection &connection, int currentYear = 0);

} // namespace checks
