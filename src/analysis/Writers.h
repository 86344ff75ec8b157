#pragma once

#include "analysis/AnalysisExport.h"
#include "analysis/Variables.h"

#include <memory>

namespace analysis {

// Takes one table's variables, then its rows one by one.  Nothing is left at the path unless finish()
// returns.  Throws FileError.
class TableWriter {
public:
    virtual ~TableWriter() = default;
    virtual void begin(const std::vector<Variable> &variables, const std::vector<ResponseSet> &sets,
                       qint64 rowCount) = 0;
    virtual void row(const std::vector<Cell> &cells) = 0;
    virtual void finish() = 0;
};

std::unique_ptr<TableWriter> makeWriter(Format format, const QString &path);

// The codebook beside a CSV file: one line per variable with its name, label, kind and value labels,
// then one line per missing-value code (the code, its status, what it means).
// A whole file of `bytes`, replaced whole or not at all.
void writeFile(const QString &path, const QByteArray &bytes);

void writeCodebook(const std::vector<Variable> &variables, const QString &path);

} // namespace analysis
