#pragma once

#include "catalogue/Answer.h"
#include "catalogue/Catalogue.h"
#include <QByteArrayView>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

// How a table becomes variables: one per stored column, a choice as a labelled code, a multi-choice as
// one 0/1 variable per item, numbers and dates as such, and beside each a string that keeps the stored
// text where it is no answer.  Every stored answer is read by catalogue::answer(); a numeric variable
// holds the value of an answer, or else the answer's status as a missing value.
namespace analysis {

// The status of an answer that is not one, as a numeric code (.sav, CSV): -1 未填, -2 不在选项中,
// -3 无效, -4 不适用; 0 for an answer.
int missingCode(catalogue::Status status);
// The same as Stata's extended missing value: 'a' … 'd'; 0 for an answer.
char missingTag(catalogue::Status status);
// The four statuses other than an answer, in the order of their codes -1 … -4.
const std::vector<catalogue::Status> &missingStatuses();
constexpr int kLowestMissingCode = -4;
constexpr int kHighestMissingCode = -1;

struct Variable {
    enum class Kind {
        Code, // 1 … n, the item's position in the form's list; value labels
        Flag, // 0 not ticked, 1 ticked
        Number,
        Date,     // days since 1970-01-01
        DateTime, // seconds since 1970-01-01 00:00:00
        String,
    };
    QString name;
    QString label;
    // The stored column it comes from and its question's number on the paper form: names follow the
    // columns, labels the paper (variable q18 is column Q18, printed as question 17).
    QString column;
    QString number;
    Kind kind = Kind::String;
    std::vector<std::pair<int, QString>> values; // value labels
    int width = 1;                               // strings: the longest value in UTF-8 bytes, once known
    bool ordered = false;                        // codes of a ranked list: an ordinal measure
};

// A multi-choice question's 0/1 variables, as one multiple dichotomy set counting the value 1.
struct ResponseSet {
    QString name;  // "$q15"
    QString label; // the question's text
    std::vector<int> variables;
};

// One cell as written.  A number is `number` where its question was answered, else the status; strings
// are never missing, only empty.  A string is a view into the row it came from, or text of its own.
struct Cell {
    catalogue::Status status = catalogue::Status::Empty;
    double number = 0;
    QByteArrayView view;
    QByteArray owned;
    bool answered() const { return status == catalogue::Status::Answered; }
    QByteArrayView text() const { return owned.isNull() ? view : QByteArrayView(owned); }
};

// A stored value that is no answer (not among the items, invalid), met while converting.
struct Oddity {
    int question; // index into the mapping's questions
    QString stored;
    catalogue::Status status;
    QString why;
};

class Mapping {
public:
    // `currentYear`: the upper bound of year fields; 0 for this year.
    explicit Mapping(const catalogue::Form &form, int currentYear = 0);

    const QString &table() const { return m_table; }
    const std::vector<Variable> &variables() const { return m_variables; }
    const std::vector<ResponseSet> &responseSets() const { return m_sets; }
    // The select's columns, in order: the key where the table has one, then every catalogued column,
    // and for the outputs the project number taken from the performance questionnaire.
    const std::vector<catalogue::Question> &questions() const { return m_questions; }
    QString select() const;
    // The outputs' project number is filled in by the caller (the select leaves it empty): the variable
    // that holds it; -1 for the other tables.
    int projectNumberVariable() const { return m_projectNumberVariable; }

    // Converts one row of the select, one view per selected column; `cells` gets one cell per
    // variable, valid while the row's bytes are.  Keeps what it has read: one thread at a time.
    void convert(const QByteArrayView *row, std::vector<Cell> &cells, std::vector<Oddity> &oddities);

private:
    // One stored text of a question as answer() reads it, in the variables' terms.
    struct Reading {
        catalogue::Status status = catalogue::Status::Empty;
        double value = 0;   // code, number, days or seconds
        quint64 ticked = 0; // a multi-choice's items, one bit each
        QByteArray text;    // the typed text of the text item
        QString why;        // for a listed value
        // A value in the summary: not among the items, invalid.
        bool listed() const
        {
            return status == catalogue::Status::NotAmongItems || status == catalogue::Status::Invalid;
        }
    };
    struct Plan {
        int first = 0;    // its first variable
        int text = -1;    // the variable with the typed text of the text item
        int raw = -1;     // the variable that keeps the stored text where it is no answer
        int askedIf = -1; // the selected column its skip rule reads
        // A choice's items as the form writes them, read once: most stored texts are one of these.
        std::vector<std::pair<QByteArray, Reading>> items;
        // Each other distinct stored text read once (with the skip rule's column where there is one).
        QHash<QByteArray, Reading> readings;
    };
    void add(const catalogue::Question &q);
    // `row`: the selected row, for the skip rule; null where the stored text is no blank.
    Reading read(size_t question, QByteArrayView stored, const QByteArrayView *row) const;
    // The reading of the row's stored text, kept or else in `fresh`.
    const Reading *reading(size_t question, const QByteArrayView *row, Reading &fresh);

    QString m_table;
    bool m_outputs = false;
    int m_currentYear = 0;
    std::string m_key; // scratch for the readings' keys
    std::vector<catalogue::Question> m_questions;
    std::vector<Plan> m_plans;
    std::vector<Variable> m_variables;
    std::vector<ResponseSet> m_sets;
    int m_projectNumberVariable = -1;
};

QString dateText(double days);
QString dateTimeText(double seconds);
// The shortest decimal form that reads back as the same number ("12", "12.5").
QString numberText(double value);
void appendNumber(QByteArray &out, double value);

} // namespace analysis
