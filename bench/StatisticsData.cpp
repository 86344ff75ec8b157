/*
 * Fills the questionnaire tables and tdc_ktcc with pseudo-random answers under one transaction.
 * One Answers generator serves the whole run: fillForm asks it for a value per row and column of
 * each kind, then the output rows draw from it too. A draw therefore depends on those before it,
 * and adding or reordering one changes the data that follows for the same seed. Outputs refer to a
 * project by its name, built from the row number in both places.
 */
#include "StatisticsData.h"

#include "catalogue/Catalogue.h"
#include "db/Connection.h"
#include "db/Sql.h"
#include "db/Transaction.h"

#include <QStringList>

#include <random>

namespace bench {

namespace {

using catalogue::AnswerType;
using catalogue::Question;

class Answers {
public:
    explicit Answers(unsigned seed) : m_random(seed) {}

    // From 0 to n - 1; n must be at least 1, or the distribution's range is invalid.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_random) < p; }

    // The column names are tested before `hidden` and the type, so a hidden column named here
    // still gets its value. A null string stands for no answer.
    QString value(const Question &q, int row)
    {
        if (q.column == u"填写日期")
            return QStringLiteral("%1-%2-%3 00:00:00")
                .arg(2009 + below(3))
                .arg(1 + below(12), 2, 10, QLatin1Char('0'))
                .arg(1 + below(28), 2, 10, QLatin1Char('0'));
        if (q.column.startsWith(u"单位名称"))
            return QStringLiteral("第%1人民医院").arg(below(300));
        if (q.column == u"项目名称")
            return QStringLiteral("临床研究课题%1").arg(row);
        if (q.column == u"项目编号")
            return QStringLiteral("CY%1").arg(row, 6, 10, QLatin1Char('0'));
        if (q.column == u"姓名")
            return QStringLiteral("张%1").arg(below(400));
        if (q.hidden)
            return {};
        switch (q.type) {
        case AnswerType::Choice: {
            if (q.options.isEmpty() || chance(0.03))
                return {};
            // Skewed: the first items are chosen more often.
            const int n = int(q.options.size());
            // The smaller of two draws favours low indexes: with 4 items the first has 7 chances
            // in 16, the last 1 in 16.
            const int i = std::min(n - 1, std::min(below(n), below(n)));
            return catalogue::encodeChoice(q, i,
                                           i == q.textOption ? QStringLiteral("说明%1").arg(below(20)) : QString());
        }
        case AnswerType::MultiChoice: {
            if (chance(0.03))
                return {};
            std::vector<bool> ticked(std::size_t(q.options.size()), false);
            // An exclusive item is ticked alone. Otherwise each of the others has a 40% chance, so
            // a row can also end with nothing ticked.
            if (chance(0.1) && !q.exclusive.isEmpty()) {
                ticked[std::size_t(q.exclusive.first())] = true;
            } else {
                for (int i = 0; i < q.options.size(); ++i)
                    if (!q.exclusive.contains(i) && chance(0.4))
                        ticked[std::size_t(i)] = true;
            }
            return catalogue::encodeMulti(q, ticked, QStringLiteral("义诊%1").arg(below(10)));
        }
        case AnswerType::Number: {
            if (chance(0.05))
                return {};
            // Comes before the column cases, so a number question of whatever column can get a
            // text such as 约7.
            if (chance(0.01))
                return QStringLiteral("约%1").arg(below(10));
            if (q.column == u"立项时间")
                return QString::number(1996 + below(16));
            if (q.column.contains(u"工作年限"))
                return QString::number(1 + below(35));
            if (q.column.startsWith(u"q2"))
                return QString::number(below(2000) / 10.0);
            return QString::number(below(8));
        }
        case AnswerType::Date:
            return QStringLiteral("19%1-%2-01").arg(50 + below(30)).arg(1 + below(12), 2, 10, QLatin1Char('0'));
        case AnswerType::DateTime:
            return QStringLiteral("2011-01-01 00:00:00");
        case AnswerType::Text:
            return chance(0.7) ? QString() : QStringLiteral("建议%1").arg(below(50));
        }
        return {};
    }

private:
    std::mt19937 m_random;
};

// Values are bound by position, so `columns` must keep the order of form.questions; parameters
// count from 1, hence c + 1. Row numbers restart at 0 for each form.
void fillForm(db::Connection &connection, const catalogue::Form &form, int count, Answers &answers)
{
    QStringList columns;
    for (const Question &q : form.questions)
        columns << q.column;
    db::Statement insert = connection.prepare(db::sql::insertStatement(form.table, columns));
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < int(columns.size()); ++c)
            insert.bindText(c + 1, answers.value(form.questions[std::size_t(c)], r));
        insert.execute();
        insert.reset();
    }
}

} // namespace

void fillAnswered(db::Connection &connection, int perKind, unsigned seed)
{
    Answers answers(seed);
    db::Transaction tx(connection);
    for (const catalogue::Kind kind :
         {catalogue::Kind::ResearchManager, catalogue::Kind::NonStakeholder, catalogue::Kind::Performance})
        fillForm(connection, catalogue::form(kind), perKind, answers);
    db::Statement output = connection.prepare(
        QStringLiteral("insert into tdc_ktcc (xmmc, txsj, name, xh, dm) values ($1, '2011-01-01', $2, $3, $4)"));
    for (int p = 0; p < perKind; ++p) {
        const int n = answers.below(7);
        for (int i = 0; i < n; ++i) {
            // 1 to 13 and skewed low like the choices: 1 comes up in 25 of 169 cases, 13 in 1.
            const QString dm = QString::number(1 + std::min(answers.below(13), answers.below(13)));
            output.bindAll({QStringLiteral("临床研究课题%1").arg(p), QStringLiteral("产出%1").arg(i), i + 1, dm});
            output.execute();
            output.reset();
        }
    }
    tx.commit();
}

} // namespace bench
