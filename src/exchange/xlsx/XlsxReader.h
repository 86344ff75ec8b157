#pragma once

#include "XlsReader.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace xlsx {

// Bounds of what is read, so that a small hostile file cannot take the memory or the time: the file
// itself as for the .xls; the bytes inflated from it, in all and for each part against its compressed
// size (zip bombs); the cells and shared strings kept.
constexpr qint64 kMaxFileSize = xls::kMaxFileSize;
constexpr qint64 kMaxInflated = qint64(2) << 30;
constexpr qint64 kMaxRatio = 100;                // inflated / compressed, beyond the first kRatioFloor
constexpr qint64 kRatioFloor = qint64(16) << 20; // any part may inflate this far
constexpr qint64 kMaxCells = 24'000'000;         // kept cells of all sheets
constexpr qint64 kMaxSharedStrings = 16'000'000;
constexpr int kMaxRows = 1048576; // of a sheet, the header row included
constexpr int kMaxReadColumns = 16384;

// Reads every worksheet of an Excel 2007+ workbook (.xlsx, .xlsm) as texts, each cell as Excel shows it
// and as xls::readWorkbook gives the same cell of an .xls: numbers by their number format (dates,
// times), booleans, errors, shared and inline strings, rich text as its plain text. A file that is no
// zip archive goes to the .xls reader, so one call reads either. The same refusals as the .xls reader
// (a regular file only, kMaxFileSize) and the bounds above; a document type declaration is refused, so
// no entity is ever expanded. Part names are only looked up inside the archive, never opened as files.
// progress(done, total) counts compressed bytes of the parts read.
xls::ReadResult readWorkbook(const QString &path, const std::function<void(qint64 done, qint64 total)> &progress = {});
// The same on a file image in memory (tests, fuzzing).
xls::ReadResult readWorkbookData(const QByteArray &fileImage);

} // namespace xlsx
