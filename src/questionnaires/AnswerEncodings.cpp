/*
 * Turns the state of answer controls into the one text stored for each answer, and back again. A
 * single choice may carry a typed text in parentheses; a set of ticked boxes becomes captions
 * joined by "|". Typed text goes in unescaped, so reading a set back leans on the known captions
 * to tell where that text ends. Box positions are fixed constants, which decide the box that
 * carries the text and the one that excludes the others.
 */
#include "AnswerEncodings.h"

#include "catalogue/Catalogue.h"

namespace answers {

QString encodeWithText(const QString &choice, const QString &trigger, const QString &text)
{
    // Text typed for another choice is dropped here, and a null choice comes back as an empty
    // string that is not null.
    if (choice != trigger)
        return choice.isNull() ? QStringLiteral("") : choice;
    return trigger + u'(' + text + u')';
}

namespace {
// The text after the trigger and its opening parenthesis, without the closing one.
QString innerText(const QString &stored, const QString &trigger)
{
    // For "其它(abc)" the trigger has two characters, so mid(3) gives "abc)" and the chop leaves
    // "abc". A bare "其它" gives an empty text with nothing to chop.
    QString text = stored.mid(trigger.size() + 1);
    if (!text.isEmpty())
        text.chop(1);
    return text;
}
} // namespace

WithText decodeWithText(const QString &stored, const QString &trigger)
{
    if (stored.startsWith(trigger))
        return {trigger, innerText(stored, trigger), true};
    return {stored, QString(), false};
}

const std::array<QString, kBoxCount> &multiSelectCaptions()
{
    // The community question's items, alike on both cognition questionnaires.
    static const std::array<QString, kBoxCount> captions = [] {
        // Runs once, on the first call; Q15 must be in the catalogue with at least kBoxCount
        // options, in the order the box constants assume.
        const QStringList &items = catalogue::find(catalogue::Kind::ResearchManager, u"Q15")->options;
        std::array<QString, kBoxCount> c;
        for (int i = 0; i < kBoxCount; ++i)
            c[size_t(i)] = items.at(i);
        return c;
    }();
    return captions;
}

QString joinTicked(const QStringList &captions, const QList<bool> &ticked, int otherBox, const QString &otherText)
{
    QStringList parts;
    for (qsizetype i = 0; i < captions.size(); ++i) {
        // value() gives false past the end, so a short list of ticks leaves the remaining captions
        // out.
        if (!ticked.value(i))
            continue;
        parts << (i == otherBox ? encodeWithText(captions[i], captions[i], otherText) : captions[i]);
    }
    return parts.join(u'|');
}

QString encodeMultiSelect(const MultiSelect &value)
{
    const auto &captions = multiSelectCaptions();
    if (value.ticked[kNoEffectBox])
        return captions[kNoEffectBox];
    QStringList topics;
    QList<bool> ticked;
    for (int i = 0; i < kNoEffectBox; ++i) {
        topics << captions[size_t(i)];
        ticked << value.ticked[size_t(i)];
    }
    return joinTicked(topics, ticked, kOtherBox, value.otherText);
}

CaptionRead readByCaptions(const QString &stored, const QStringList &captions, int otherBox)
{
    const QString &other = captions.at(otherBox);
    const qsizetype n = stored.size();
    // The caption that stands whole at `at` (up to a separator or the end), the longest if several do.
    auto wholeCaptionAt = [&](qsizetype at) {
        int found = -1;
        for (int i = 0; i < captions.size(); ++i) {
            const QString &c = captions.at(i);
            if (i == otherBox || c.isEmpty() || !QStringView(stored).mid(at).startsWith(c))
                continue;
            if ((at + c.size() == n || stored.at(at + c.size()) == u'|')
                && (found < 0 || c.size() > captions.at(found).size()))
                found = i;
        }
        return found;
    };
    CaptionRead read;
    qsizetype pos = 0;
    // The bound includes n, so an empty text still gets one pass; the last segment sets next to n,
    // which moves pos to n + 1 and ends the loop.
    while (pos <= n) {
        qsizetype next = stored.indexOf(u'|', pos);
        if (next < 0)
            next = n;
        if (QStringView(stored).mid(pos).startsWith(other)) {
            const qsizetype textStart = pos + other.size() + 1; // after "其它("
            qsizetype close = -1;
            for (qsizetype q = textStart; q < n; ++q) {
                if (stored.at(q) != u')')
                    continue;
                // In "其它(a)|b)|X", with X a caption, the first ")" is passed over because "b)" is
                // no caption; the second one closes, giving the text "a)|b".
                if (q + 1 == n || (stored.at(q + 1) == u'|' && wholeCaptionAt(q + 2) >= 0)) {
                    close = q;
                    break;
                }
            }
            if (close >= 0) {
                read.otherText = stored.mid(textStart, close - textStart);
                next = close + 1;
            } else {
                // No closing parenthesis where one belongs: the segment read as the forms always did.
                read.otherText = innerText(stored.mid(pos, next - pos), other);
            }
            read.boxes << otherBox;
        } else {
            const QString segment = stored.mid(pos, next - pos);
            for (int i = 0; i < captions.size(); ++i)
                if (i != otherBox && segment == captions.at(i))
                    read.boxes << i;
        }
        pos = next + 1;
    }
    return read;
}

MultiSelect decodeMultiSelect(const QString &stored)
{
    // Boxes are ticked in their order with the boxes' exclusivity, as ticking them on screen does.
    const auto &captions = multiSelectCaptions();
    MultiSelect value;
    const CaptionRead read = readByCaptions(stored, QStringList(captions.begin(), captions.end()), kOtherBox);
    // The later box wins: a topic followed by the no-effect caption leaves only no-effect ticked,
    // while the reverse order leaves only the topic.
    for (int box : read.boxes) {
        value.ticked[size_t(box)] = true;
        if (box == kNoEffectBox) {
            for (int i = 0; i < kNoEffectBox; ++i)
                value.ticked[size_t(i)] = false;
            value.otherText.clear();
        } else {
            value.ticked[kNoEffectBox] = false;
        }
        if (box == kOtherBox)
            value.otherText = read.otherText;
    }
    return value;
}

QString fillDate(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace answers
