#pragma once

#include "catalogue/Answer.h"
#include "core/Error.h"

#include <QString>
#include <QStringList>

#include <atomic>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace db {
class Connection;
}

// The stored questionnaires and outputs as files for SPSS, Stata, R and spreadsheets: one file per
// questionnaire kind and one for the outputs, in a folder.
namespace analysis {

enum class Format { Csv, Sav, Dta };

std::optional<Format> formatNamed(QStringView name); // "csv", "sav", "dta"
QString extension(Format format);

// A file could not be written.  The text is for the user.
class FileError : public core::Error {
public:
    using core::Error::Error;
};

struct FileWritten {
    QString path;
    qint64 rows = 0;
};

// A stored value that is no answer to its question (not among the items, invalid); kept in the
// column's "_raw" variable.
struct Unexpected {
    QString table;
    QString column;
    QString variable;
    QString value;
    qint64 count = 0;
    catalogue::Status status = catalogue::Status::NotAmongItems;
    QString why; // for an invalid value: what is wrong, in words
};

struct Summary {
    std::vector<FileWritten> files;
    std::vector<Unexpected> unexpected; // by table, column, then value
    // What was written and which values were kept aside, as lines for the user.
    QStringList lines(int maxUnexpected = -1) const;
};

// done, total in rows.
using Progress = std::function<void(qint64 done, qint64 total)>;

// The rows an export would write, in all tables.  Throws db::Error.
qint64 storedRows(db::Connection &connection);

// The files an export into `folder` writes, data and codebooks.
QStringList targetFiles(const QString &folder, Format format);

// How a caller stops an export: the flag every statement of the tables' connections stops at, and the
// question asked before a table's files replace the old ones.
struct Stop {
    const std::atomic<bool> *flag = nullptr;
    std::function<bool()> asked;
    bool operator()() const { return asked ? asked() : flag && flag->load(); }
};

// Writes every file, each replaced whole or not at all.  Throws db::Error or FileError; files already
// written stay.  Once stopped, no more file is replaced.
Summary exportAll(db::Connection &connection, const QString &folder, Format format, const Progress &progress = {},
                  const Stop &stop = {});

} // namespace analysis
