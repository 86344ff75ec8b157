#pragma once

#include "catalogue/Catalogue.h"
#include <QByteArrayView>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// How a table becomes variables: one per stored column, a choice as a labelled code, a multi-choice as
// one 0/1 variable per item, numbers and dates as such, and beside each a string that keeps a value
// none of the items explains.
namespace analysis {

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
    Kind kind = Kind::String;
    std::vector<std::pair<int, QString>> values; // value labels
    int width = 1;                               // strings: the longest value in UTF-8 bytes, once known
};

// One cell as written.  Missing numbers are missing; strings are never missing, only empty.  A string
// is a view into the row it came from, or text of its own.
struct Cell {
    bool missing = true;
    double number = 0;
    QByteArrayView view;
    QByteArray owned;
    QByteArrayView text() const { return owned.isNull() ? view : QByteArrayView(owned); }
};

// A value a question's items do not explain, met while converting.
struct Oddity {
    int question; // index into the mapping's questions
    QString stored;
};

class Mapping {
public:
    explicit Mapping(const catalogue::Form &form);

    const QString &table() const { return m_table; }
    const std::vector<Variable> &variables() const { return m_variables; }
    // The select's columns, in order: the key where the table has one, then every catalogued column,
    // and for the outputs the project number taken from the performance questionnaire.
    const std::vector<catalogue::Question> &questions() const { return m_questions; }
    QString select() const;
    // The outputs' project number is filled in by the caller (the select leaves it empty): the variable
    // that holds it; -1 for the other tables.
    int projectNumberVariable() const { return m_projectNumberVariable; }

    // Converts one row of the select, one view per selected column; `cells` gets one cell per
    // variable, valid while the row's bytes are.
    void convert(const QByteArrayView *row, std::vector<Cell> &cells, std::vector<Oddity> &oddities) const;

private:
    struct Plan {
        int first = 0;                   // its first variable
        int text = -1;                   // the variable with the typed text of the text item
        int raw = -1;                    // the variable that keeps an unexplained value
        std::vector<QByteArray> options; // the items' UTF-8 bytes, to match the stored bytes
    };
    void add(const catalogue::Question &q);

    QString m_table;
    bool m_outputs = false;
    std::vector<catalogue::Question> m_questions;
    std::vector<Plan> m_plans;
    std::vector<Variable> m_variables;
    int m_projectNumberVariable = -1;
};

// The form's value for a date or a date and time; false when the text is not in the form's pattern.
bool parseDate(QByteArrayView text, double &days);
bool parseDateTime(QByteArrayView text, double &seconds);
QString dateText(double days);
QString dateTimeText(double seconds);
// The shortest decimal form that reads back as the same number ("12", "12.5").
QString numberText(double value);
void appendNumber(QByteArray &out, double value);

} // namespace analysis
