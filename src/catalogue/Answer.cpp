/*
 * Turns the stored text of one questionnaire field into a judged Answer: a status, the parsed
 * value and, on a problem, the words for the user. answer() trims the text, settles blank values
 * first and then hands over to the parser of the question's type. The parsers rely on this and
 * expect trimmed text that is not empty. formCheck() is a second step on the finished Answer, for
 * the rules on required input that the parsers leave alone.
 */
#include "catalogue/Answer.h"

#include <QRegularExpression>

namespace catalogue {

namespace {

// Takes the answer by value and keeps what was parsed so far, so a rejected answer can still show
// its items and unknown pieces.
Answer problem(Answer a, Status status, Problem why, const QString &words)
{
    a.status = status;
    a.problem = why;
    a.why = words;
    return a;
}

Answer invalid(Problem why, const QString &words)
{
    return problem({}, Status::Invalid, why, words);
}

// The plain item the text is, blanks around both dropped; -1 when none.
int plainItem(const Question &q, QStringView t)
{
    // The caller must have trimmed `t`; only the option is trimmed here. Of two equal options the
    // first one wins.
    for (int i = 0; i < q.options.size(); ++i)
        if (QStringView(q.options.at(i)).trimmed() == t)
            return i;
    return -1;
}

// "其它(…)" of the text item: its text, or a null string when `t` is not of that form.
QString typedText(const Question &q, QStringView t)
{
    if (q.textOption < 0)
        return {};
    const QStringView open = QStringView(q.options.at(q.textOption)).trimmed();
    // The two extra characters are the parentheses. For "其它(电话)" the option has 2 characters and
    // the text 6, so the part taken below starts at 3 and is 6 - 2 - 2 = 2 long: "电话".
    if (t.size() < open.size() + 2 || !t.startsWith(open) || t.at(open.size()) != u'(' || !t.endsWith(u')'))
        return {};
    QString text = t.mid(open.size() + 1, t.size() - open.size() - 2).toString();
    // Null means "not of this form" to the callers, so "其它()" must come back as empty but not
    // null.
    if (text.isNull())
        text = u""_qs;
    return text;
}

Answer choice(const Question &q, QStringView t)
{
    Answer a;
    const int i = plainItem(q, t);
    if (i >= 0) {
        a.status = Status::Answered;
        a.items = {i};
        return a;
    }
    const QString text = typedText(q, t);
    if (!text.isNull()) {
        a.status = Status::Answered;
        a.items = {q.textOption};
        a.text = text;
        return a;
    }
    a.unknown = {t.toString()};
    return problem(a, Status::NotAmongItems, Problem::None, u"“%1”不是本题的选项"_qs.arg(t));
}

// Splits the value at "|" and ticks each item found. Pieces that match nothing are collected in
// `unknown`, so a single message can name them all.
Answer multi(const Question &q, QStringView t)
{
    const QList<QStringView> pieces = t.split(u'|');
    std::vector<bool> ticked(size_t(q.options.size()), false);
    Answer a;
    // True when each piece from `from` on is blank or a plain item, that is, when nothing there
    // could still belong to the typed text.
    const auto plainOrEmpty = [&](qsizetype from) {
        for (qsizetype k = from; k < pieces.size(); ++k)
            if (!pieces[k].trimmed().isEmpty() && plainItem(q, pieces[k].trimmed()) < 0)
                return false;
        return true;
    };
    for (qsizetype i = 0; i < pieces.size();) {
        const QStringView piece = pieces[i].trimmed();
        if (piece.isEmpty()) {
            ++i;
            continue;
        }
        if (const int item = plainItem(q, piece); item >= 0) {
            ticked[size_t(item)] = true;
            ++i;
            continue;
        }
        // The typed text may hold "|" itself: it ends at the last ")" after which only items follow.
        qsizetype end = -1;
        QString text;
        if (q.textOption >= 0) {
            // Tries the longest join first. In "A|其它(x|y)|B" the join up to B does not end in ")",
            // but the one up to "y)" does and only item B follows, so the text is "x|y" and
            // reading goes on at B.
            for (qsizetype k = pieces.size() - 1; k >= i && end < 0; --k) {
                QString joined;
                for (qsizetype m = i; m <= k; ++m)
                    joined += (m > i ? u"|"_qs : QString()) + pieces[m].toString();
                text = typedText(q, QStringView(joined).trimmed());
                if (!text.isNull() && plainOrEmpty(k + 1))
                    end = k;
            }
        }
        if (end >= 0) {
            ticked[size_t(q.textOption)] = true;
            a.text = text;
            i = end + 1;
            continue;
        }
        a.unknown << piece.toString();
        ++i;
    }
    // Collecting from the ticks puts the items in the question's order and drops repeats: "B|A|A"
    // gives A, B.
    for (int k = 0; k < q.options.size(); ++k)
        if (ticked[size_t(k)])
            a.items << k;
    if (a.items.isEmpty() && a.unknown.isEmpty())
        return a; // bars and blanks only
    if (!a.unknown.isEmpty())
        return problem(a, Status::NotAmongItems, Problem::None,
                       u"“%1”不是本题的选项"_qs.arg(a.unknown.join(u"”、“"_qs)));
    for (int alone : q.exclusive)
        if (ticked[size_t(alone)] && a.items.size() > 1)
            return problem(a, Status::Invalid, Problem::ExclusiveItem,
                           u"“%1”不能与其它选项同时选择"_qs.arg(q.options.at(alone).trimmed()));
    a.status = Status::Answered;
    return a;
}

// Accepts ASCII digits only. number() relies on the fixed length of 4: its year bounds are
// compared as text, and text order equals numeric order only between strings of the same length.
bool isYear(QStringView t)
{
    if (t.size() != 4)
        return false;
    for (QChar c : t)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

Answer number(const Question &q, QStringView t, int currentYear)
{
    if (!isNumber(t))
        return invalid(Problem::NotANumber, u"“%1”不是数字"_qs.arg(t));
    if (q.maxLength > 0 && t.size() > q.maxLength)
        return invalid(Problem::OutOfRange, u"超出范围：最多 %1 位"_qs.arg(q.maxLength));
    if (!q.yearFrom.isEmpty()) {
        const QString now = QString::number(currentYear);
        if (!isYear(t))
            return invalid(Problem::OutOfRange, u"超出范围：年份应该为4位"_qs);
        if (t > QStringView(now))
            return invalid(Problem::OutOfRange, u"超出范围：年份不应大于当前年度"_qs);
        if (t < QStringView(q.yearFrom))
            return invalid(Problem::OutOfRange, u"超出范围：年份不应早于 %1 年"_qs.arg(q.yearFrom));
    }
    Answer a;
    a.status = Status::Answered;
    a.number = t.toDouble();
    return a;
}

// Accepts forms such as "2020-3-5" and "2020-3-5 8:05". Missing seconds count as 0 and a missing
// time as midnight.
Answer date(const Question &q, QStringView t)
{
    static const QRegularExpression pattern(
        u"^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?: +(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"_qs);
    const QRegularExpressionMatch m = pattern.match(t.toString());
    const QString notADate = u"“%1”不是有效的日期"_qs.arg(t);
    if (!m.hasMatch())
        return invalid(Problem::NotADate, notADate);
    Answer a;
    a.date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    a.time =
        m.hasCaptured(4) ? QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()) : QTime(0, 0);
    if (!a.date.isValid() || !a.time.isValid())
        return invalid(Problem::NotADate, notADate);
    // The time is dropped only after it was checked, so "2020-3-5 25:00" is invalid for a plain
    // date question too.
    if (q.type == AnswerType::Date)
        a.time = QTime();
    a.status = Status::Answered;
    return a;
}

// Without a row to look into, a conditional question counts as asked. With one, it is skipped
// unless the other column's trimmed value is among the listed values.
bool skipped(const Question &q, const RowValue &row)
{
    if (q.hidden)
        return true;
    if (q.askedIfColumn.isEmpty() || !row)
        return false;
    const QString other = row(q.askedIfColumn).trimmed();
    return !q.askedIfValues.contains(other);
}

} // namespace

// The skip rule matters only for a value without content: a skipped question that holds one is
// still parsed and judged. A positive currentYear fixes the upper year bound; with 0 or less, a
// question bounded by years takes today's year.
Answer answer(const Question &question, QStringView stored, const RowValue &row, int currentYear)
{
    const QStringView t = stored.trimmed();
    if (t.isEmpty() || (!question.unanswered.isEmpty() && t == question.unanswered)) {
        Answer a;
        a.status = skipped(question, row) ? Status::NotApplicable : Status::Empty;
        return a;
    }
    switch (question.type) {
    case AnswerType::Choice:
        return choice(question, t);
    case AnswerType::MultiChoice: {
        Answer a = multi(question, t);
        // A value of bars and blanks, such as "| |", passes the blank test above and is found
        // empty only by multi, so the skip rule is applied again here.
        if (a.status == Status::Empty && skipped(question, row))
            a.status = Status::NotApplicable;
        return a;
    }
    case AnswerType::Number:
        // The clock only where a year is bounded by it: it reads the time zone each time.
        return number(question, t,
                      currentYear > 0 || question.yearFrom.isEmpty() ? currentYear : QDate::currentDate().year());
    case AnswerType::Date:
    case AnswerType::DateTime:
        return date(question, t);
    case AnswerType::Text:
        break;
    }
    Answer a;
    if (question.maxLength > 0 && t.size() > question.maxLength)
        return invalid(Problem::OutOfRange, u"超出范围：最多 %1 个字"_qs.arg(question.maxLength));
    a.status = Status::Answered;
    a.text = t.toString();
    return a;
}

// Returns the words for the first rule broken, or an empty string. A question that does not apply
// is not reported as missing, since its status is NotApplicable and not Empty.
QString formCheck(const Question &question, const Answer &answer)
{
    if (question.required && answer.status == Status::Empty)
        return u"必答题未填写"_qs;
    if (question.required && question.nonZero && answer.answered() && answer.number == 0)
        return u"必答题未填写（合计为 0）"_qs;
    // Both "其它" alone and "其它()" arrive here with the text item chosen and blank text.
    if (question.textRequired && answer.answered() && answer.items.contains(question.textOption)
        && answer.text.trimmed().isEmpty())
        return u"选择“%1”须填写具体内容"_qs.arg(question.options.at(question.textOption).trimmed());
    return {};
}

QString statusName(Status status)
{
    switch (status) {
    case Status::Answered:
        return u"有效"_qs;
    case Status::Empty:
        return u"未填"_qs;
    case Status::NotAmongItems:
        return u"不在选项中"_qs;
    case Status::Invalid:
        return u"无效"_qs;
    case Status::NotApplicable:
        return u"不适用"_qs;
    }
    // Reached only by a value outside the enumerators above. Without a default label, compilers
    // can warn when a new status has no name here.
    return {};
}

} // namespace catalogue
