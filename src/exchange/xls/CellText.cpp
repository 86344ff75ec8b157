#include "CellText.h"

#include <QDate>
#include <QTime>

#include <charconv>
#include <cmath>

namespace xls {

namespace {

bool startsWithIgnoringCase(const QString &f, qsizetype at, QLatin1StringView what)
{
    return f.mid(at, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

} // namespace

QString numberText(double v)
{
    if (!std::isfinite(v))
        return {};
    if (v == 0)
        return QStringLiteral("0");
    const double a = std::fabs(v);
    if (a < 1e15 && v == std::floor(v))
        return QString::number(qint64(v));
    char buf[64];
    const auto fmt = (a >= 1e-5 && a < 1e16) ? std::chars_format::fixed : std::chars_format::general;
    const auto r = std::to_chars(buf, buf + sizeof buf, v, fmt);
    return QString::fromLatin1(buf, r.ptr - buf);
}

// Dates and times as the database keeps them: yyyy-mm-dd, yyyy-mm-dd hh:mm:ss, hh:mm:ss.  A date whose
// format shows no time keeps a time of day it has rather than losing it.
QString dateTimeText(double v, Shown shown, bool is1904)
{
    if (!(v >= 0 && v < 2958466.0))
        return numberText(v);
    const qint64 seconds = std::llround(v * 86400.0);
    qint64 days = seconds / 86400;
    const int ofDay = int(seconds % 86400);
    const QString time = QTime(0, 0).addSecs(ofDay).toString(QStringLiteral("hh:mm:ss"));
    if (shown == Shown::Time)
        return time;
    if (shown == Shown::Hours)
        return QStringLiteral("%1:%2").arg(seconds / 3600, 2, 10, QLatin1Char('0')).arg(time.mid(3));
    QString date;
    if (is1904) {
        date = QDate(1904, 1, 1).addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    } else if (days == 60) {
        date = QStringLiteral("1900-02-29"); // Excel counts a 29 February 1900 that never was
    } else {
        if (days < 60) // before it the days are one off
            ++days;
        date = QDate(1899, 12, 30).addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    }
    if (shown == Shown::DateTime || ofDay != 0)
        return date + QLatin1Char(' ') + time;
    return date;
}

// An error value as Excel shows it; empty for a code Excel does not write.
QString errorText(uint8_t code)
{
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    case 0x2A:
        return QStringLiteral("#N/A");
    default:
        return {};
    }
}

Shown builtinShown(uint16_t ifmt)
{
    if ((ifmt >= 14 && ifmt <= 17))
        return Shown::Date;
    if ((ifmt >= 18 && ifmt <= 21) || ifmt == 45 || ifmt == 47)
        return Shown::Time;
    if (ifmt == 22)
        return Shown::DateTime;
    if (ifmt == 46)
        return Shown::Hours;
    // The East Asian built-in formats, which Chinese Excel and WPS use without a FORMAT record.
    if ((ifmt >= 27 && ifmt <= 31) || ifmt == 36 || (ifmt >= 50 && ifmt <= 54) || ifmt == 57 || ifmt == 58)
        return Shown::Date;
    if ((ifmt >= 32 && ifmt <= 35) || ifmt == 55 || ifmt == 56)
        return Shown::Time;
    return Shown::Number;
}

// What a custom format shows, judged by its first section as Excel does: its date and time codes outside
// quoted text, escaped characters and [colour], [$-804] or [>0] brackets.  "m" after an hour code or
// before a seconds code is minutes, else months; "AM/PM" and "A/P" mark a time; [h], [m] and [s] a duration.
Shown customShown(const QString &f)
{
    QByteArray codes; // y, d, m, h, s, one per run of the letter
    bool ampm = false, elapsed = false;
    for (qsizetype i = 0; i < f.size(); ++i) {
        const char16_t c = f[i].toLower().unicode();
        if (c == u'"') {
            const qsizetype close = f.indexOf(QLatin1Char('"'), i + 1);
            if (close < 0)
                break;
            i = close;
        } else if (c == u'[') {
            const qsizetype close = f.indexOf(QLatin1Char(']'), i + 1);
            if (close < 0)
                break;
            const QString inner = f.mid(i + 1, close - i - 1).toLower();
            if (!inner.isEmpty() && inner.count(inner[0]) == inner.size()
                && (inner[0] == u'h' || inner[0] == u'm' || inner[0] == u's')) {
                elapsed = true;
                codes += char(inner[0].unicode());
            }
            i = close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u';') {
            break;
        } else if (startsWithIgnoringCase(f, i, QLatin1StringView("am/pm"))) {
            ampm = true;
            i += 4;
        } else if (startsWithIgnoringCase(f, i, QLatin1StringView("a/p"))) {
            ampm = true;
            i += 2;
        } else if (c == u'y' || c == u'd' || c == u'm' || c == u'h' || c == u's') {
            while (i + 1 < f.size() && f[i + 1].toLower() == QChar(c))
                ++i;
            codes += char(c);
        }
    }
    bool date = false, time = ampm;
    for (qsizetype k = 0; k < codes.size(); ++k) {
        const char code = codes[k];
        if (code == 'm') {
            const bool minutes = (k > 0 && codes[k - 1] == 'h') || (k + 1 < codes.size() && codes[k + 1] == 's')
                                 || (elapsed && codes.size() == 1);
            (minutes ? time : date) = true;
        } else {
            (code == 'h' || code == 's' ? time : date) = true;
        }
    }
    if (date)
        return time ? Shown::DateTime : Shown::Date;
    if (time)
        return elapsed && codes.contains('h') ? Shown::Hours : Shown::Time;
    return Shown::Number;
}

} // namespace xls
