#pragma once

#include "core/Error.h"

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace doubleentry {

// One table of a source as texts, columns by name.
struct Table {
    QStringList columns;
    std::vector<QStringList> rows;      // each as long as `columns`
    int column(QStringView name) const; // exact name, -1 when absent
};

// What one typing holds: an exchange workbook or a database file.
struct Source {
    QString name;          // the file as given, for the report
    bool database = false; // only a database file holds non-stakeholder questionnaires
    Table kyglz, flyxgz, xmfzr, ktcc;
};

// The file cannot be read as either kind of source; the text is for the user.
class SourceError : public core::Error {
public:
    using core::Error::Error;
};

// A workbook is told by its compound-file signature; anything else is taken for a database file.
bool isWorkbook(const QString &path);
Source loadWorkbook(const QString &path);                     // throws SourceError
Source loadDatabase(const QString &path, const QString &key); // throws SourceError
// Either, by the file's content; `key` is used only for a database file.
Source load(const QString &path, const QString &key);

} // namespace doubleentry
