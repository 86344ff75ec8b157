#include "db/server/OlderForm.h"

// until every statement numbers its parameters: this file goes with kStatementsAsWritten.
namespace db::server {

namespace {

bool isWordStart(QChar c)
{
    return c.isLetter() || c == u'_' || c.unicode() >= 0x80;
}

bool isWordPart(QChar c)
{
    return isWordStart(c) || c.isDigit() || c == u'$';
}

// Q1…Q25 of the cognition tables; the performance table's q1… are lower case and need no quotes.
bool isUpperQuestion(QStringView word)
{
    if (word.size() < 2 || word[0] != u'Q')
        return false;
    for (qsizetype i = 1; i < word.size(); ++i)
        if (!word[i].isDigit())
            return false;
    return true;
}

} // namespace

QString fromOlderForm(const QString &sql, int *parameters)
{
    QString out;
    out.reserve(sql.size() + 16);
    int count = 0;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            // A literal or a quoted name, as it stands ('' and "" stay inside it).
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += QStringView(sql).mid(i, std::min(j + 1, n) - i);
            i = j + 1;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? n : end;
            out += QStringView(sql).mid(i, stop - i);
            i = stop;
        } else if (c == u'?') {
            out += u'$' + QString::number(++count);
            ++i;
        } else if (c == u'$' && i + 1 < n && sql[i + 1].isDigit()) {
            qsizetype j = i + 1;
            while (j < n && sql[j].isDigit())
                ++j;
            count = std::max(count, QStringView(sql).mid(i + 1, j - i - 1).toInt());
            out += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (isWordStart(c)) {
            qsizetype j = i + 1;
            while (j < n && isWordPart(sql[j]))
                ++j;
            const QStringView word = QStringView(sql).mid(i, j - i);
            const bool qualifier = j < n && sql[j] == u'.';
            if (qualifier && word.compare(u"main", Qt::CaseInsensitive) == 0) {
                i = j + 1; // the stored tables are the ones the search path finds after the temporary ones
                continue;
            }
            if (qualifier && word.compare(u"temp", Qt::CaseInsensitive) == 0)
                out += u"pg_temp"_qs;
            else if (word.compare(u"GUID", Qt::CaseInsensitive) == 0 || isUpperQuestion(word))
                out += u'"' + word.toString().toUpper() + u'"';
            else if (word.compare(u"like", Qt::CaseInsensitive) == 0)
                out += u"ILIKE"_qs; // the local engine's LIKE ignores ASCII case
            else
                out += word;
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    if (parameters)
        *parameters = count;
    return out;
}

} // namespace db::server
