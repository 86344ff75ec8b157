#pragma once

#include "statistics/Presentation.h"

#include <QString>

namespace statswindow {

// Saves a table as CSV (UTF-8 with a byte-order mark, which spreadsheets need to read Chinese) or as an
// Excel 97–2003 workbook, by the file's suffix.  Empty text on success, else the reason for the user.
QString saveTable(const stats::Table &table, const QString &path);

} // namespace statswindow
