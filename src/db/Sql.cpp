#include "db/Sql.h"

#include <vector>

namespace db::sql {

QString quoted(const QString &name)
{
    return u'"' + QString(name).replace(u'"', u"\"\""_qs) + u'"';
}

QString columnList(const QStringList &columns)
{
    QStringList names;
    names.reserve(columns.size());
    for (const QString &c : columns)
        names << quoted(c);
    return names.join(u", "_qs);
}

QString parameters(int first, int count)
{
    QStringList marks;
    marks.reserve(count);
    for (int i = 0; i < count; ++i)
        marks << u'$' + QString::number(first + i);
    return marks.join(u", "_qs);
}

QString insertStatement(const QString &table, const QStringList &columns)
{
    return u"insert into "_qs + table + u" ("_qs + columnList(columns) + u") values ("_qs
           + parameters(1, int(columns.size())) + u")"_qs;
}

const QString &blanks()
{
    static const QString all = [] {
        QString s;
        for (char16_t c = 1; c < 0xd800; ++c)
            if (QChar(c).isSpace())
                s += QChar(c);
        for (char32_t c = 0xe000; c <= 0xffff; ++c)
            if (QChar::isSpace(c))
                s += QChar(char16_t(c));
        return s;
    }();
    return all;
}

namespace {

// The blanks beyond ASCII as runs of neighbouring characters, each as the literal of its first one and
// of the character after its last: [from, to).
const std::vector<std::pair<QString, QString>> &otherBlankRuns()
{
    static const std::vector<std::pair<QString, QString>> runs = [] {
        std::vector<std::pair<QString, QString>> r;
        const QString &all = blanks();
        for (qsizetype i = 0; i < all.size();) {
            if (all[i].unicode() < 0x80) {
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < all.size() && all[j].unicode() == all[j - 1].unicode() + 1)
                ++j;
            const auto literal = [](char16_t c) { return u'\'' + QString(QChar(c)) + u'\''; };
            r.emplace_back(literal(all[i].unicode()), literal(char16_t(all[j - 1].unicode() + 1)));
            i = j;
        }
        return r;
    }();
    return runs;
}

} // namespace

QString trimmedIsWith(const QString &c, const QString &name, const QString &nameAndBang, const QString &blanks)
{
    // A text that trims to `name` is `name` followed by blanks, or begins with a blank.  After `name`, an
    // ASCII blank sorts before `name` + "!", and in front, before "!"; every other blank is a range of
    // its own (the ideographic space, the no-break space …), so each case is a range of the index.
    QStringList ranges{u"("_qs + c + u" >= "_qs + name + u" and "_qs + c + u" < "_qs + nameAndBang + u')',
                       c + u" < '!'"_qs};
    for (const auto &[from, to] : otherBlankRuns()) {
        ranges << u"("_qs + c + u" >= "_qs + from + u" and "_qs + c + u" < "_qs + to + u')';
        ranges << u"("_qs + c + u" >= ("_qs + name + u" || "_qs + from + u") and "_qs + c + u" < ("_qs + name
                      + u" || "_qs + to + u"))"_qs;
    }
    return u"("_qs + ranges.join(u" or "_qs) + u") and trim("_qs + c + u", "_qs + blanks + u") = "_qs + name;
}

QString trimmedIs(const QString &column, int first)
{
    const auto p = [first](int i) { return u'$' + QString::number(first + i); };
    return trimmedIsWith(quoted(column), p(0), p(1), p(2));
}

QVariantList trimmedIsParams(const QString &name)
{
    return {name, name + u'!', blanks()};
}

} // namespace db::sql
