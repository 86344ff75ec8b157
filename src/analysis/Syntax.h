#pragma once

#include "analysis/Variables.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Scripts that read an exported CSV file with what the .sav and .dta carry: variable and value labels,
// the statuses as missing values, measure levels, the multiple-response sets.  Every text from the
// questionnaires is quoted for the script's language, so that no label can end a string or a command.
namespace analysis {

struct ScriptSource {
    QString table;                   // "tdc_kyglz": the dataset's name in R and the files' stem
    QString dataFile;                // "tdc_kyglz.csv", the file's name only: the scripts lie beside it
    std::vector<Variable> variables; // in the file's order, strings with their widths
    std::vector<ResponseSet> sets;
    QStringList lineBreaks; // string variables with a line break in some value
};

QByteArray spssSyntax(const ScriptSource &source); // SPSS and PSPP, "….sps"
QByteArray stataDo(const ScriptSource &source);    // Stata 14 or later, "….do"
QByteArray rScript(const ScriptSource &source);    // R, "….R"

// Literals as each language reads them back as `text` (control characters become blanks).
QString spssQuoted(const QString &text);
QString stataQuoted(const QString &text);
QString rQuoted(const QString &text);

} // namespace analysis
