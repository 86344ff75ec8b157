#pragma once

#include <QString>

#include <cstdint>

// How a number cell is shown as text, the same for every workbook format read.
namespace xls {

QString numberText(double v);

// How a number format shows a number: as itself, a date, a date with its time of day, a time of day,
// or a duration in hours.
enum class Shown : uint8_t { Number, Date, DateTime, Time, Hours };

// Dates and times as the database keeps them: yyyy-mm-dd, yyyy-mm-dd hh:mm:ss, hh:mm:ss.
QString dateTimeText(double v, Shown shown, bool is1904);
// An error value as Excel shows it, by its BIFF code; empty for a code Excel does not write.
QString errorText(uint8_t code);
// What a built-in number format (by index) and a custom format code show.
Shown builtinShown(uint16_t ifmt);
Shown customShown(const QString &format);

} // namespace xls
