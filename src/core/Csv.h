#pragma once

#include <QByteArrayView>
#include <QString>

namespace core {

namespace csvdetail {

inline char16_t code(QChar c)
{
    return c.unicode();
}
inline char16_t code(char c)
{
    return char16_t(uchar(c));
}

inline bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// A plain decimal number as a spreadsheet reads one: "-3", "-0.5", "+12", "1e-5".
template <typename Text>
bool isPlainNumber(const Text &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto at = [&](qsizetype k) { return code(text[k]); };
    if (i < n && (at(i) == u'+' || at(i) == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && isDigit(at(i)))
        ++i, ++digits;
    if (i < n && at(i) == u'.') {
        ++i;
        while (i < n && isDigit(at(i)))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < n && (at(i) == u'e' || at(i) == u'E')) {
        ++i;
        if (i < n && (at(i) == u'+' || at(i) == u'-'))
            ++i;
        qsizetype exponent = 0;
        while (i < n && isDigit(at(i)))
            ++i, ++exponent;
        if (exponent == 0)
            return false;
    }
    return i == n;
}

template <typename Text>
bool needsQuotes(const Text &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = code(text[i]);
        if (c == u',' || c == u'"' || c == u'\n' || c == u'\r')
            return true;
    }
    return false;
}

} // namespace csvdetail

// True for a text a spreadsheet would take for a formula or a command: it begins with "=", "+", "-",
// "@", a tab or a carriage return, and is not a plain number.
template <typename Text>
bool looksLikeFormula(const Text &text)
{
    if (text.isEmpty())
        return false;
    const char16_t first = csvdetail::code(text[0]);
    if (first != u'=' && first != u'+' && first != u'-' && first != u'@' && first != u'\t' && first != u'\r')
        return false;
    return !csvdetail::isPlainNumber(text);
}

// One text cell as a spreadsheet should show it: a text it would run as a formula gets a leading
// apostrophe, so "=2+3" shows as such instead of 5; every other text, numbers included, stays as it is.
inline QString csvText(const QString &value)
{
    return looksLikeFormula(value) ? u'\'' + value : value;
}

// One field of a CSV line: csvText(), quoted (inner quotes doubled) when it holds a comma, a quote or
// a line break.
inline QString csvField(const QString &value)
{
    const QString text = csvText(value);
    if (!csvdetail::needsQuotes(text))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// csvField() on UTF-8 text, appended to a byte buffer (std::string or QByteArray): for writers that
// never turn their bytes into QString.
template <typename Out>
void appendCsvField(Out &out, QByteArrayView utf8)
{
    const bool apostrophe = looksLikeFormula(utf8);
    if (!csvdetail::needsQuotes(utf8)) {
        if (apostrophe)
            out += '\'';
        out.append(utf8.data(), decltype(out.size())(utf8.size()));
        return;
    }
    out += '"';
    if (apostrophe)
        out += '\'';
    for (char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace core
