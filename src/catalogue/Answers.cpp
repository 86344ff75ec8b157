/*
 * Translates between an answer as stored text and the ticked options of its question. A multiple
 * answer is a list joined by "|", and one option may carry free text, as in "A|C(note)". That text
 * may itself hold "|" or ")", so decodeMulti steps through the value with Reader instead of
 * splitting it, then encodes the result again and compares. The encode functions thus define the
 * one regular form of an answer.
 */
#include "catalogue/Catalogue.h"

// Reading and writing the stored answers against their questions.  Strict on purpose: a stored text is
// expected only when it is exactly what the form writes, so nothing else can pass for an answer.
namespace catalogue {

namespace {

QString withText(const QString &option, const QString &text)
{
    return option + u'(' + text + u')';
}

struct Reader {
    const Question &question;
    QStringView s;

    // The caption must be followed by the end or a "|", so with options "A" and "AB" the value
    // "AB" is not taken for "A".
    bool plainAt(qsizetype p, int option) const
    {
        const QString &caption = question.options.at(option);
        return s.mid(p).startsWith(caption) && (p + caption.size() == s.size() || s.at(p + caption.size()) == u'|');
    }

    // The end of the text item's "(…)" starting at p: the last ")" after which the value ends or goes on
    // with known items only.  -1 when there is none.
    qsizetype textEnd(qsizetype p) const
    {
        const QString open = question.options.at(question.textOption) + u'(';
        if (!s.mid(p).startsWith(open))
            return -1;
        // Searching from the end gives the text as much as possible: with text option C and plain
        // option A, "C(x)|y)|A" yields the text "x)|y", because what follows the second ")" is the
        // known item A.
        for (qsizetype q = s.size() - 1; q >= p + open.size(); --q) {
            if (s.at(q) != u')')
                continue;
            if (q + 1 == s.size())
                return q;
            // Scratch results, so a trial that fails leaves no ticks with the caller.
            std::vector<bool> ticked(size_t(question.options.size()));
            QString text;
            if (s.at(q + 1) == u'|' && known(q + 2, ticked, text))
                return q;
        }
        return -1;
    }

    // Reads one item at p; returns where the next begins (after the "|"), or -1 when p holds no item.
    qsizetype item(qsizetype p, std::vector<bool> &ticked, QString &text) const
    {
        for (int i = 0; i < question.options.size(); ++i) {
            if (i == question.textOption || !plainAt(p, i))
                continue;
            ticked[size_t(i)] = true;
            // After the last item this lies one past the end, which the callers' loops take as
            // finished.
            return p + question.options.at(i).size() + 1;
        }
        if (question.textOption >= 0) {
            const qsizetype end = textEnd(p);
            if (end >= 0) {
                const qsizetype from = p + question.options.at(question.textOption).size() + 1;
                ticked[size_t(question.textOption)] = true;
                text = s.mid(from, end - from).toString();
                return end + 2;
            }
        }
        return -1;
    }

    // Whether everything from p on is known items.
    bool known(qsizetype p, std::vector<bool> &ticked, QString &text) const
    {
        while (p < s.size()) {
            p = item(p, ticked, text);
            if (p < 0)
                return false;
        }
        return true;
    }
};

} // namespace

ChoiceAnswer decodeChoice(const Question &question, QStringView stored)
{
    ChoiceAnswer a;
    if (stored.isEmpty()) {
        a.empty = true;
        return a;
    }
    for (int i = 0; i < question.options.size(); ++i) {
        const QString &option = question.options.at(i);
        if (i != question.textOption) {
            if (stored == option) {
                a.option = i;
                return a;
            }
        } else if (stored.size() >= option.size() + 2 && stored.startsWith(option) && stored.at(option.size()) == u'('
                   && stored.endsWith(u')')) {
            a.option = i;
            // For option "C" the value "C(abc)" has 6 characters, so the text starts at position 2
            // and is 6 - 1 - 2 = 3 long. The caption "C" without parentheses ends up as
            // unexpected.
            a.text = stored.mid(option.size() + 1, stored.size() - option.size() - 2).toString();
            return a;
        }
    }
    a.unexpected = true;
    return a;
}

MultiAnswer decodeMulti(const Question &question, QStringView stored)
{
    MultiAnswer a;
    a.ticked.assign(size_t(question.options.size()), false);
    if (stored.isEmpty()) {
        a.empty = true;
        return a;
    }
    const Reader reader{question, stored};
    qsizetype p = 0;
    while (p < stored.size()) {
        const qsizetype next = reader.item(p, a.ticked, a.text);
        if (next >= 0) {
            p = next;
            continue;
        }
        // An unknown piece is kept up to the next "|" and reading goes on behind it, so "A|Z|B"
        // still ticks A and B.
        qsizetype bar = stored.indexOf(u'|', p);
        if (bar < 0)
            bar = stored.size();
        a.unexpected << stored.mid(p, bar - p).toString();
        p = bar + 1;
    }
    // Encoding again also catches known items in an irregular form: with options A and B, the
    // values "B|A", "A|A" and "A|" all come back different.
    a.irregular = !a.unexpected.isEmpty() || encodeMulti(question, a.ticked, a.text) != stored;
    return a;
}

QString encodeChoice(const Question &question, int option, const QString &text)
{
    if (option < 0 || option >= question.options.size())
        return QStringLiteral("");
    if (option == question.textOption)
        return withText(question.options.at(option), text);
    return question.options.at(option);
}

QString encodeMulti(const Question &question, const std::vector<bool> &ticked, const QString &text)
{
    // A ticked exclusive option is written alone, dropping the other ticks; the first one listed
    // in question.exclusive wins.
    for (int i : question.exclusive)
        if (size_t(i) < ticked.size() && ticked[size_t(i)])
            return question.options.at(i);
    QStringList parts;
    for (int i = 0; i < question.options.size() && size_t(i) < ticked.size(); ++i) {
        if (!ticked[size_t(i)])
            continue;
        parts << (i == question.textOption ? withText(question.options.at(i), text) : question.options.at(i));
    }
    return parts.isEmpty() ? QStringLiteral("") : parts.join(u'|');
}

// Accepts digits with at most one point: "12", "1.5", ".5" and "5." pass, while an empty value,
// "." and "-1" do not.
bool isNumber(QStringView stored)
{
    bool digit = false, stop = false;
    for (QChar c : stored) {
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c == u'.' && !stop)
            stop = true;
        else
            return false;
    }
    return digit;
}

} // namespace catalogue
