#pragma once

#include "core/Error.h"

#include "catalogue/Catalogue.h"
#include "doubleentry/Verification.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

namespace db {
class Connection;
}

// Blind re-entry: a stored questionnaire typed a second time without seeing the first typing, compared
// field by field, and stored with the values the clerk chose, together with its verification.
namespace doubleentry {

// The questions typed again: every question the form asks, but the one that names the questionnaire
// (unit or project, shown to find the paper) and a cognition form's moment of saving.  In the order the
// paper form asks them, which is not always the order of the stored columns.
std::vector<int> retypedQuestions(catalogue::Kind kind);

// The kind of control the form takes a question on, so that the second typing is made on the same.
enum class Control {
    List,        // a drop-down list of the items
    Boxes,       // one check box per item
    Line,        // one line of text, a number or a date
    Lines,       // free text in several lines
    YesNoBoxes,  // the two check boxes 是 and 否
    YesNoRadios, // the two radio buttons 是 and 否
    Total,       // computed from its addends, never typed
};
Control controlOf(catalogue::Kind kind, const catalogue::Question &question);

// The totals the performance form computes, each with its addends.
struct ComputedTotal {
    QString total;
    QStringList addends;
};
const std::vector<ComputedTotal> &computedTotals(catalogue::Kind kind);
// A total as the form writes it: the sum of the addends typed, empty while none is; none when an
// addend is not a number.
std::optional<QString> totalOf(const QStringList &addends);

// What names the questionnaire for the clerk to find the paper, and is not typed again: the project
// name, or a cognition questionnaire's unit name and moment of saving.  None when it is not stored.
std::optional<QString> identification(db::Connection &connection, catalogue::Kind kind, const QString &guid);

// The stored row aligned with form(kind).questions; none when the key is no longer stored.
std::optional<QStringList> readStored(db::Connection &connection, catalogue::Kind kind, const QString &guid);

struct Disagreement {
    int question = -1; // index in form(kind).questions
    QString first;     // stored
    QString second;    // typed again
};
// The retyped questions on which the two typings say different things (sameAnswer).
std::vector<Disagreement> disagreements(catalogue::Kind kind, const QStringList &stored, const QStringList &second);

// A retyped or chosen value the form could have written for this question; else what is wrong with it.
QString valueProblem(const catalogue::Question &question, const QString &value);

// A value typed as the clerk reads it on the paper, in the form the questionnaire stores it: an item
// as the form shows it (blanks around it need not be typed), the text written beside "其它" or "有"
// alone, or with its item ("有(…)", "有（…）"); a multi-choice as its items joined by "|" in any order;
// a date as yyyy-mm-dd (also with "/" or one-digit parts).  Anything else is kept as typed, for
// valueProblem to name.
QString storedForm(const catalogue::Question &question, const QString &typed);

// The questionnaire changed or went away between the compare and the store.
class ReentryConflict : public core::Error {
public:
    using core::Error::Error;
};

// In one transaction: checks that the row is still `stored`, writes the chosen values of the fields
// that differed, records the verification and puts every changed answer in the trail (old → new).
// Throws ReentryConflict or db::Error; nothing is kept then.
void storeVerified(db::Connection &connection, catalogue::Kind kind, const QString &guid, const QStringList &stored,
                   const std::vector<FieldChoice> &choices, const QString &user, const QDateTime &at);

} // namespace doubleentry
