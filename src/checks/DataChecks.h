#pragma once

#include "catalogue/Answer.h"
#include "db/RowSet.h"
#include "statistics/Filters.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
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

// A list of findings as compact as the rows it was found in: which cell of which row fails, the words
// made only for the lines asked for (a workbook typed elsewhere may break the rules in every cell).
class Findings {
public:
    struct Rows; // the rows read, kept for the words

    std::size_t size() const { return m_found.size(); }
    bool empty() const { return m_found.empty(); }
    Finding at(std::size_t i) const;
    std::vector<Finding> all() const;

    // Filled by the check.
    struct Found {
        std::uint32_t row = 0;
        std::uint16_t what = 0; // the question, or for an output row its category's column
        std::uint8_t table = 0;
        std::uint8_t code = 0;
    };
    Findings() = default;
    Findings(std::shared_ptr<const Rows> rows, std::vector<Found> found)
        : m_rows(std::move(rows)), m_found(std::move(found))
    {}

private:
    std::shared_ptr<const Rows> m_rows;
    std::vector<Found> m_found;
};

// The rows a check reads, taken on the connection's thread, so that the check itself can run on another
// (as an import merges the same rows meanwhile).
class CheckRows {
public:
    CheckRows() = default;
    explicit CheckRows(std::shared_ptr<const Findings::Rows> rows, std::function<std::array<db::RowSet, 3>()> make = {})
        : m_rows(std::move(rows)), m_make(std::move(make))
    {}
    // Runs on any thread.
    Findings check() const;

private:
    std::shared_ptr<const Findings::Rows> m_rows;
    std::function<std::array<db::RowSet, 3>()> m_make; // the staged rows, made by the checking thread
};

// The column titles of a listing, in the order of toLine().
QStringList headers();
QStringList toLine(const Finding &finding);
// RFC 4180 text with the header line, UTF-8 with a byte-order mark.
QByteArray toCsv(const std::vector<Finding> &findings);
// The same, the lines only (no header, no byte-order mark), each table name behind `tablePrefix`.
void appendCsvLines(QByteArray &out, const Findings &findings, const QString &tablePrefix = {});
QByteArray csvStart(); // the byte-order mark and the header line

// The stored questionnaires the filter selects (their outputs with them), in table and stored order.
// `currentYear` bounds the year fields; 0: this year.
std::vector<Finding> checkStored(db::Connection &connection, const stats::Filter &filter = {}, int currentYear = 0);

// Columns (survey table, column) that a workbook of an earlier layout lacks: staged empty, reported once
// by the import, not row by row.
using LeftOut = std::vector<std::pair<QString, QString>>;

// The same checks over the workbook an import has staged, before it is merged: what a form would have
// refused, with the sheet ("DBGrid1") in `table` and the row of the sheet in `key` ("第 3 行").  The
// import stores the rows as they stand; this is the list to correct them by.  Sheet order.
std::vector<Finding> checkStaged(db::Connection &connection, int currentYear = 0, const LeftOut &leftOut = {});
// Its rows, read for a check on another thread: readStaged(c).check() is checkStaged(c).
CheckRows readStaged(db::Connection &connection, int currentYear = 0, const LeftOut &leftOut = {});
// The same with the staged rows made elsewhere, on the checking thread, by `rows`: the staging tables'
// columns, rows in the sheets' order (research managers, outputs, projects), every cell the text staged.
// The stored projects' names (that output rows may belong to) are read here.
CheckRows readStaged(db::Connection &connection, std::function<std::array<db::RowSet, 3>()> rows, int currentYear = 0,
                     const LeftOut &leftOut = {});

} // namespace checks
