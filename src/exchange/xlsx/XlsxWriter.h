#pragma once

#include "XlsWriter.h"

#include <QString>

#include <functional>
#include <vector>

namespace xlsx {

// Limits of an Excel 2007+ sheet, checked as the rows come.
constexpr int kMaxDataRows = 1048575; // 1,048,576 rows with the header row
constexpr int kMaxColumns = 16384;
constexpr int kMaxTextLength = xls::kMaxTextLength;

// Writes an Office Open XML workbook (.xlsx) with the given sheets, each non-empty value a shared-string
// cell, as xls::writeWorkbook does for the .xls: into a temporary file beside `path`, renamed over it
// only when complete; on failure or once `cancelled` returns true nothing is left. Every source is read
// once and each row written as it comes: memory holds the distinct texts, not the cells. progress counts
// 2 for each row (the .xls writer's reading and writing), total 2 x rows (0 while unknown). `place`, when
// given, puts the finished temporary file in place of `path` instead of the plain rename, as for the .xls.
xls::WriteResult writeWorkbook(const QString &path, const std::vector<xls::SheetToWrite> &sheets,
                               const std::function<void(qint64 done, qint64 total)> &progress = {},
                               const std::function<bool()> &cancelled = {},
                               const std::function<QString(const QString &temp)> &place = {});

// Whether `path` names an .xlsx workbook (by its extension, as the export chooses).
bool isXlsxName(const QString &path);

} // namespace xlsx
