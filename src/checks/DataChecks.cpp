#include "checks/DataChecks.h"

#include "core/Csv.h"
#include "db/Connection.h"
#include "db/RowSet.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "db/Transaction.h"

#include <QSet>

#include <algorithm>

namespace checks {

namespace {

using catalogue::Status;

// The failure of one answer, empty when it passes.
QString ruleBroken(const catalogue::Question &q, const catalogue::Answer &a)
{
    if (a.status == Status::NotAmongItems || a.status == Status::Invalid)
        return a.why;
    return catalogue::formCheck(q, a);
}

// Where the rows come from: the stored tables, or the staging tables of an import (named by the sheet
// and the row of the workbook, the header being its first row).
struct Source {
    bool staged = false;
    QString sheet(const catalogue::Form &form) const
    {
        if (form.kind == catalogue::Kind::ResearchManager)
            return u"DBGrid1"_qs;
        if (form.kind == catalogue::Kind::Outputs)
            return u"DBGrid2"_qs;
        return u"DBGrid3"_qs;
    }
    QString table(const catalogue::Form &form) const { return staged ? form.table + u"_temp"_qs : form.table; }
    QString label(const catalogue::Form &form) const { return staged ? sheet(form) : form.table; }
    QString key(const db::RowSet &rows, qsizetype r) const
    {
        return staged ? u"第 %1 行"_qs.arg(r + 2) : rows.value(r, u"GUID");
    }
};

void checkQuestionnaires(db::Connection &c, const Source &source, const catalogue::Form &form,
                         const stats::Filter &filter, int year, std::vector<Finding> &out)
{
    const QString table = source.table(form);
    const QStringList columns = db::schema::columns(table, true);
    const stats::Condition where = source.staged ? stats::Condition{} : stats::condition(filter, form.table);
    // Staged rows in the order of the sheet: on a server the numbering goes on from earlier imports.
    const QString order = source.staged ? u" order by rowid"_qs : db::schema::inStoredOrder(c);
    const db::RowSet rows =
        c.query(u"select "_qs + db::sql::columnList(columns) + u" from "_qs + table + where.sql + order, where.params);
    const QString subjectColumn = form.kind == catalogue::Kind::Performance ? u"项目名称"_qs : u"单位名称"_qs;
    const int subject = rows.columnIndex(subjectColumn);
    std::vector<int> at; // each question's column in the result, found once
    for (const catalogue::Question &q : form.questions)
        at.push_back(rows.columnIndex(q.column));
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        const catalogue::RowValue value = [&](QStringView column) { return rows.value(r, column); };
        for (std::size_t i = 0; i < form.questions.size(); ++i) {
            const catalogue::Question &q = form.questions[i];
            if (at[i] < 0)
                continue;
            const QString stored = rows.value(r, at[i]);
            const catalogue::Answer a = catalogue::answer(q, stored, value, year);
            const QString rule = ruleBroken(q, a);
            if (!rule.isEmpty())
                out.push_back({source.label(form), source.key(rows, r), rows.value(r, subject), q.column, q.number,
                               stored, rule, a.status});
        }
    }
}

void checkOutputs(db::Connection &c, const Source &source, const stats::Filter &filter, int year,
                  std::vector<Finding> &out)
{
    const catalogue::Form &form = catalogue::form(catalogue::Kind::Outputs);
    // The outputs of the questionnaires the filter selects.
    QString where;
    db::Params params;
    if (!source.staged && !filter.isEmpty()) {
        const stats::Condition projects = stats::condition(filter, u"tdc_xmfzr"_qs);
        where = u" where trim(xmmc) in (select trim(\"项目名称\") from tdc_xmfzr"_qs + projects.sql + u')';
        params = projects.params;
    }
    const QString order = source.staged ? u" order by rowid"_qs : db::schema::inStoredOrder(c);
    const QStringList columns = db::schema::columns(u"tdc_ktcc"_qs);
    const db::RowSet rows = c.query(
        u"select "_qs + db::sql::columnList(columns) + u" from "_qs + source.table(form) + where + order, params);
    // An import brings its projects' questionnaires along.
    QSet<QString> projects;
    QStringList projectTables{u"tdc_xmfzr"_qs};
    if (source.staged)
        projectTables << u"tdc_xmfzr_temp"_qs;
    for (const QString &t : projectTables) {
        const db::RowSet names = c.query(u"select \"项目名称\" from "_qs + t);
        for (qsizetype r = 0; r < names.rowCount(); ++r)
            projects.insert(names.value(r, 0).trimmed());
    }
    const catalogue::Question &category = *catalogue::find(catalogue::Kind::Outputs, u"dm");
    std::vector<std::vector<int>> at; // by category, each of its columns in the result
    for (const catalogue::OutputCategory &kind : catalogue::outputCategories()) {
        at.emplace_back();
        for (const catalogue::Question &q : kind.columns)
            at.back().push_back(rows.columnIndex(q.column));
    }
    const int xmmc = rows.columnIndex(u"xmmc"), dm = rows.columnIndex(u"dm"), xh = rows.columnIndex(u"xh");
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        const QString key = source.staged
                                ? u"第 %1 行"_qs.arg(r + 2)
                                : u"类别 %1 第 %2 项"_qs.arg(rows.value(r, dm).trimmed(), rows.value(r, xh).trimmed());
        const auto found = [&](const QString &column, const QString &value, const QString &rule, Status status) {
            out.push_back({source.label(form), key, rows.value(r, xmmc), column, {}, value, rule, status});
        };
        if (!projects.contains(rows.value(r, xmmc).trimmed()))
            found(u"xmmc"_qs, rows.value(r, xmmc), u"没有这个项目名称的项目绩效调查表"_qs, Status::Answered);
        const catalogue::Answer code = catalogue::answer(category, rows.value(r, dm));
        if (!code.answered()) {
            found(u"dm"_qs, rows.value(r, dm), code.why.isEmpty() ? u"没有产出类别"_qs : code.why, code.status);
            continue;
        }
        const std::size_t k = std::size_t(code.items.first());
        const catalogue::OutputCategory &kind = catalogue::outputCategories().at(k);
        const catalogue::RowValue value = [&](QStringView column) { return rows.value(r, column); };
        for (std::size_t i = 0; i < kind.columns.size(); ++i) {
            const catalogue::Question &q = kind.columns[i];
            const QString stored = rows.value(r, at[k][i]);
            const catalogue::Answer a = catalogue::answer(q, stored, value, year);
            const QString rule = ruleBroken(q, a);
            if (!rule.isEmpty())
                found(q.column, stored, u"%1：%2"_qs.arg(q.text, rule), a.status);
        }
    }
}

std::vector<Finding> check(db::Connection &connection, const Source &source, const stats::Filter &filter, int year)
{
    if (year <= 0)
        year = QDate::currentDate().year();
    std::vector<Finding> out;
    // One state of the database for every table.
    db::Transaction snapshot(connection, db::Transaction::Mode::Read);
    for (const catalogue::Kind kind :
         {catalogue::Kind::ResearchManager, catalogue::Kind::NonStakeholder, catalogue::Kind::Performance}) {
        if (source.staged && kind == catalogue::Kind::NonStakeholder)
            continue; // not in the workbook
        checkQuestionnaires(connection, source, catalogue::form(kind), filter, year, out);
    }
    checkOutputs(connection, source, filter, year, out);
    snapshot.commit();
    return out;
}

} // namespace

QStringList headers()
{
    return {u"表"_qs, u"GUID或产出"_qs, u"单位或项目名称"_qs, u"列"_qs, u"题号"_qs, u"值"_qs, u"规则"_qs};
}

QStringList toLine(const Finding &f)
{
    return {f.table, f.key, f.subject, f.column, f.number, f.value, f.rule};
}

QByteArray toCsv(const std::vector<Finding> &findings)
{
    const auto line = [](const QStringList &fields) {
        QStringList quoted;
        for (const QString &f : fields)
            quoted << core::csvField(f);
        return quoted.join(u',') + u"\r\n"_qs;
    };
    QString text = line(headers());
    for (const Finding &f : findings)
        text += line(toLine(f));
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

std::vector<Finding> checkStored(db::Connection &connection, const stats::Filter &filter, int currentYear)
{
    return check(connection, Source{false}, filter, currentYear);
}

std::vector<Finding> checkStaged(db::Connection &connection, int currentYear)
{
    // The workbook's order is the sheets': research managers, outputs, then the projects.
    std::vector<Finding> all = check(connection, Source{true}, {}, currentYear);
    std::stable_partition(all.begin(), all.end(), [](const Finding &f) { return f.table != u"DBGrid3"; });
    return all;
}

} // namespace checks
