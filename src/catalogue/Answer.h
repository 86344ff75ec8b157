#pragma once

#include "catalogue/Catalogue.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>

// One reading of a stored answer against its question, for everything that interprets stored text:
// statistics, filters, analysis files, double entry, the data checks.  The rules are what the forms
// accept, so that a value counts as an answer exactly when a form could have written it:
//
// - Blanks around the stored text are dropped first, and around each item it is compared with ("正高 "
//   is 正高, "全部按计划完成" is the item "全部按计划完成  "); blank-only text is empty.
// - Single choice: one of the items.  The 其它/有 item also with its typed text, "其它(义诊)"; bare,
//   "其它" or "有", it is that item with empty text, as the forms read it back.  Anything else is not
//   among the items.
// - Multi-choice: items joined by "|", each trimmed, empty pieces passed over (as the forms pass them
//   over), a "|" inside the "其它(…)" text kept in the text; blanks or bars only are empty.  A piece that
//   is no item makes the answer not among the items (the known items still listed); an item that
//   stands alone ("没什么作用", "不了解") ticked together with others is invalid.
// - Number: what the number fields take, digits with at most one full stop ("12", "3.5", ".5", "3.");
//   a sign, a letter, an exponent, a lone full stop, Chinese numerals are not a number ("-3", "十年",
//   "1e3").  Longer than the form's field takes is out of range.  A year field holds four digits, not
//   after the current year and not before the form's lower bound; otherwise out of range.
// - Date: year-month-day joined by "-", month and day with or without their leading zero
//   ("1970-1-5"), optionally followed by a blank and a time of day (hh:mm or hh:mm:ss), which a date
//   question drops ("1968-05-06 00:00:00" is 1968-05-06).  A date-time question without a time is at
//   midnight, which is how a date-time at midnight reads as text.  No such day ("2010-02-30"), another
//   separator or no date at all is not a real date.  The text a form writes when nothing was picked
//   (the birth date's 1900-01-01) is empty.
// - Text: any text; the value is trimmed.
// - Empty becomes not applicable where the form skips the question: a question the form keeps hidden,
//   or one whose skip rule (Question::askedIfColumn) says the row was not asked it; this needs the
//   row's other answers.  A question the form says to skip on a condition not stored (the research
//   manager's Q16, "单位未承担过管理课题的不回答") stays empty.  An answer given where the rule skips
//   the question still counts: the forms do not refuse it.
namespace catalogue {

enum class Status {
    Answered,
    Empty,
    NotAmongItems,
    Invalid,
    NotApplicable,
};

enum class Problem {
    None,
    NotANumber,
    NotADate,
    OutOfRange,
    ExclusiveItem, // an item that stands alone ticked with others
};

struct Answer {
    Status status = Status::Empty;
    Problem problem = Problem::None;
    QString why;         // for a value not among the items or invalid: what is wrong, in words
    QList<int> items;    // the items chosen, in the form's order (one for a single choice)
    QString text;        // the typed text of the 其它/有 item; a text question's text, trimmed
    double number = 0;   // a number question's value
    QDate date;          // a date or date-time question's date
    QTime time;          // a date-time question's time of day (midnight where none is stored)
    QStringList unknown; // the pieces of the stored text that are none of the items

    // Whether the answer counts towards a question's valid base; every other status is kept apart.
    bool answered() const { return status == Status::Answered; }
};

// The stored text of another column of the same row, for skip rules.
using RowValue = std::function<QString(QStringView column)>;

// The reading of `stored` as an answer to `question`.  Without `row` a skip rule cannot be decided and
// an empty answer to such a question is empty.  `currentYear`: the upper bound of year fields.
Answer answer(const Question &question, QStringView stored, const RowValue &row = {}, int currentYear = 0);

// The form's checks that the reading alone does not make: a required answer empty (or a required total
// of 0), a chosen 其它/有 whose text is blank.  Empty when the answer passes; the rule in words otherwise.
QString formCheck(const Question &question, const Answer &answer);

// The status in words, for tables and files: 有效, 未填, 不在选项中, 无效, 不适用.
QString statusName(Status status);

} // namespace catalogue
