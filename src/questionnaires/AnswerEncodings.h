#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>

// How the cognition questionnaires (and the performance questionnaire's multi-select question) write
// their answers as text when saved and read them back into the controls when reopened.  The query,
// export and import pass the stored text on unread; the statistics, data checks and double entry read it
// with catalogue::answer.
namespace answers {

inline const QString kOther = QStringLiteral("其它");
inline const QString kYes = QStringLiteral("有");

// A choice that may carry a typed text: "其它(text)" or "有(text)"; any other choice stands plain.
QString encodeWithText(const QString &choice, const QString &trigger, const QString &text);

struct WithText {
    QString choice; // the item to choose; may be no item of the list at all (an imported value)
    QString text;   // the text for the revealed box
    bool revealed = false;
};
// A stored text that begins with the trigger gives the trigger and the text between its parenthesis and
// the last character, unchecked, as the forms have always read it.
WithText decodeWithText(const QString &stored, const QString &trigger);

// The six boxes of the community question: four topics, "其它" with a text, and the exclusive
// "没什么作用"; their captions are the question's items in the model.
inline constexpr int kBoxCount = 6;
inline constexpr int kOtherBox = 4;
inline constexpr int kNoEffectBox = 5;
const std::array<QString, kBoxCount> &multiSelectCaptions();

struct MultiSelect {
    std::array<bool, kBoxCount> ticked{};
    QString otherText;
    bool operator==(const MultiSelect &) const = default;
};
// The ticked captions joined by "|", in their order; the one at `otherBox` as "caption(text)".
QString joinTicked(const QStringList &captions, const QList<bool> &ticked, int otherBox, const QString &otherText);

// The ticked captions joined by "|", "其它" in its other-with-text form; "没什么作用" stands alone.
// The typed text is not escaped.
QString encodeMultiSelect(const MultiSelect &value);
// Read back by the known captions (readByCaptions): a segment ticks the box whose caption it equals, the
// "其它" part ticks that box with its whole typed text, "|" included; anything else is passed over.
MultiSelect decodeMultiSelect(const QString &stored);

// A multi-select value read back by its known item texts, as the boxes appear in it.  A caption counts
// between separators; the text of `captions[otherBox]` ("其它(" ... ")") runs to the last ")" before the
// next caption that stands whole, or to the end, so a typed "|" stays part of it.  Segments that match
// nothing are passed over.
struct CaptionRead {
    QList<int> boxes; // indexes into the captions, in the order they appear
    QString otherText;
};
CaptionRead readByCaptions(const QString &stored, const QStringList &captions, int otherBox);

// The moment of saving as "yyyy-mm-dd hh:mm:ss".
QString fillDate(const QDateTime &moment);

} // namespace answers
