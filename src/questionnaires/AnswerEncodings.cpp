#include "AnswerEncodings.h"

namespace answers {

QString encodeWithText(const QString &choice, const QString &trigger, const QString &text)
{
    if (choice != trigger)
        return choice.isNull() ? QStringLiteral("") : choice;
    return trigger + u'(' + text + u')';
}

namespace {
// The text after the trigger and its opening parenthesis, without the closing one.
QString innerText(const QString &stored, const QString &trigger)
{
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
    static const std::array<QString, kBoxCount> captions{
        QStringLiteral("社区的医疗与服务能力"),
        QStringLiteral("社区医疗服务及重大疾病防治模式的转变"),
        QStringLiteral("为医改政策的建立提供依据"),
        QStringLiteral("提高并普及了首都基层医疗机构的科研意识与能力"),
        QStringLiteral("其它"),
        QStringLiteral("没什么作用"),
    };
    return captions;
}

QString encodeMultiSelect(const MultiSelect &value)
{
    const auto &captions = multiSelectCaptions();
    if (value.ticked[kNoEffectBox])
        return captions[kNoEffectBox];
    QStringList parts;
    for (int i = 0; i < kNoEffectBox; ++i) {
        if (!value.ticked[size_t(i)])
            continue;
        parts << (i == kOtherBox ? encodeWithText(kOther, kOther, value.otherText) : captions[size_t(i)]);
    }
    return parts.join(u'|');
}

MultiSelect decodeMultiSelect(const QString &stored)
{
    // Segments are ticked in their order with the boxes' exclusivity, as ticking them on screen does.
    const auto &captions = multiSelectCaptions();
    MultiSelect value;
    auto tick = [&value](int box) {
        value.ticked[size_t(box)] = true;
        if (box == kNoEffectBox) {
            for (int i = 0; i < kNoEffectBox; ++i)
                value.ticked[size_t(i)] = false;
            value.otherText.clear();
        } else {
            value.ticked[kNoEffectBox] = false;
        }
    };
    for (const QString &segment : stored.split(u'|')) {
        for (int i = 0; i < kBoxCount; ++i)
            if (i != kOtherBox && segment == captions[size_t(i)])
                tick(i);
        if (segment.startsWith(kOther)) {
            tick(kOtherBox);
            value.otherText = innerText(segment, kOther);
        }
    }
    return value;
}

QString fillDate(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace answers
