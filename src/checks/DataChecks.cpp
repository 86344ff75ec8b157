/*
 * Checks the rows of the questionnaire and output tables against the catalogue's rules and reports
 * the answers that fail. Rows are read once into a shared Findings::Rows, from the stored tables,
 * the staging tables or row sets made by a caller's function. checkTable() then notes a failure as
 * a few small numbers, and Findings::at() turns these back into texts by reading the same rows
 * again. The positions in `tables`, `at` and `categoryAt` tie the two steps together, so the rows
 * must not change between them. The CSV functions write the findings out in the column order of
 * headers().
 */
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
    // A text that cannot be read as an answer brings its own reason and goes first; the form's
    // checks see only what passed this.
    if (a.status == Status::NotAmongItems || a.status == Status::Invalid)
        return a.why;
    return catalogue::formCheck(q, a);
}

// Tells Findings::at() how to rebuild the words for an output row. `what` is 0 and unused for
// NoSuchProject and NoCategory; for questionnaires the table's form kind decides instead.
enum Code : std::uint8_t {
    QuestionFails,  // a questionnaire's question (`what`)
    NoSuchProject,  // an output row's project
    NoCategory,     // an output row's category
    CategoryColumn, // a column (`what`) of an output row's category
};

// Where the rows come from: the stored tables, or the staging tables of an import (named by the sheet
// and the row of the workbook, the header being its first row).
QString sheet(const catalogue::Form &form)
{
    if (form.kind == catalogue::Kind::ResearchManager)
        return u"DBGrid1"_qs;
    if (form.kind == catalogue::Kind::Outputs)
        return u"DBGrid2"_qs;
    // Left for the performance form: the non-stakeholders are not read when staged.
    return u"DBGrid3"_qs;
}

} // namespace

// All that a check needs, held in memory so that findings can be worded after the database has
// been read. Findings share it through a pointer to const.
struct Findings::Rows {
    struct Table {
        // Not owned: the form must outlive these rows.
        const catalogue::Form *form = nullptr;
        db::RowSet rows;
        QString label;
        // Runs parallel to the form's questions: at[i] belongs to questions[i]. It is -1 for a
        // column left out or not in the result, and such a question is not checked.
        std::vector<int> at; // each question's column in the result, found once
        // The column with the unit's or project's name, shown beside a finding; output rows use
        // `xmmc` instead.
        int subject = -1;
        // Output rows: their category's columns by category, and the fields that find them.
        std::vector<std::vector<int>> categoryAt;
        int xmmc = -1, dm = -1, xh = -1;
    };
    bool staged = false;
    int year = 0;
    LeftOut leftOut;
    std::vector<Table> tables; // in the order of the listing
    QSet<QString> projects;    // the projects' names, trimmed, that output rows may belong to

    QString key(const Table &t, qsizetype r) const
    {
        // `r` counts from 0 and the header is row 1 of the sheet, so the first data row, r = 0, is
        // shown as row 2.
        if (staged)
            return u"第 %1 行"_qs.arg(r + 2);
        // Both places are filled in one pass, so a "%2" inside the stored category text is not
        // taken for a placeholder.
        if (t.form->kind == catalogue::Kind::Outputs)
            return u"类别 %1 第 %2 项"_qs.arg(t.rows.value(r, t.dm).trimmed(), t.rows.value(r, t.xh).trimmed());
        return t.rows.value(r, u"GUID");
    }
};

namespace {

const catalogue::Question &categoryQuestion()
{
    // Looked up once and kept. The result is dereferenced at once, so the outputs form must have a
    // `dm` question.
    static const catalogue::Question &q = *catalogue::find(catalogue::Kind::Outputs, u"dm");
    return q;
}

// `table` is the form's own table name even for staged rows, without the "_temp" ending.
bool isLeftOut(const Findings::Rows &rows, const QString &table, const QString &column)
{
    return std::find(rows.leftOut.begin(), rows.leftOut.end(), std::pair{table, column}) != rows.leftOut.end();
}

void addQuestionnaires(Findings::Rows &into, const catalogue::Form &form, db::RowSet rows)
{
    Findings::Rows::Table t;
    t.form = &form;
    t.label = into.staged ? sheet(form) : form.table;
    t.rows = std::move(rows);
    // From here on the columns are looked up in `t.rows`, since `rows` has been moved from.
    t.subject = t.rows.columnIndex(form.kind == catalogue::Kind::Performance ? u"项目名称" : u"单位名称");
    for (const catalogue::Question &q : form.questions)
        t.at.push_back(isLeftOut(into, form.table, q.column) ? -1 : t.rows.columnIndex(q.column));
    into.tables.push_back(std::move(t));
}

void addOutputs(Findings::Rows &into, db::RowSet rows)
{
    Findings::Rows::Table t;
    t.form = &catalogue::form(catalogue::Kind::Outputs);
    t.label = into.staged ? sheet(*t.form) : t.form->table;
    t.rows = std::move(rows);
    // One list per category, in the catalogue's order. Categories share columns, so the same index
    // can stand in several lists.
    for (const catalogue::OutputCategory &kind : catalogue::outputCategories()) {
        t.categoryAt.emplace_back();
        for (const catalogue::Question &q : kind.columns)
            t.categoryAt.back().push_back(isLeftOut(into, t.form->table, q.column) ? -1 : t.rows.columnIndex(q.column));
    }
    t.xmmc = t.rows.columnIndex(u"xmmc");
    t.dm = t.rows.columnIndex(u"dm");
    t.xh = t.rows.columnIndex(u"xh");
    into.tables.push_back(std::move(t));
}

void addProjects(Findings::Rows &into, const db::RowSet &names, int column)
{
    // Names are trimmed here and again at the lookup, so blanks around a name do not make an
    // output row lose its project. The set merges duplicates.
    for (qsizetype r = 0; r < names.rowCount(); ++r)
        into.projects.insert(names.value(r, column).trimmed());
}

// The rows `keep` keeps, in their order.
template <typename Keep>
db::RowSet kept(const db::RowSet &rows, Keep keep)
{
    db::RowSet into(rows.columns());
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        if (!keep(r))
            continue;
        // Cells are appended one after another with no row mark, so a kept row must give all its
        // columns or the later rows would shift.
        for (int col = 0; col < rows.columnCount(); ++col) {
            const QByteArrayView cell = rows.bytes(r, col);
            into.appendCell(cell.data(), std::size_t(cell.size()));
        }
    }
    return into;
}

// The rows whose filling date is a real date of the filter's year: the statement only narrows by the
// text's beginning, as the statistics' readers do before the same check.
db::RowSet inTheYear(db::RowSet rows, const stats::Condition &where)
{
    // Without a date column in the condition there is no year to judge and the rows pass
    // unchanged. The same happens when the result lacks that column, so the statement must select
    // it.
    const int at = where.dateColumn.isEmpty() ? -1 : rows.columnIndex(where.dateColumn);
    if (at < 0)
        return rows;
    return kept(rows, [&](qsizetype r) { return where.passes(rows.bytes(r, at)); });
}

void readQuestionnaires(db::Connection &c, Findings::Rows &into, const catalogue::Form &form,
                        const stats::Filter &filter)
{
    const QString table = into.staged ? form.table + u"_temp"_qs : form.table;
    const QStringList columns = db::schema::columns(table, true);
    // Staged rows are read whole: the empty condition adds no where clause and the filter is
    // ignored.
    const stats::Condition where = into.staged ? stats::Condition{} : stats::condition(filter, form.table);
    // Staged rows in the order of the sheet: on a server the numbering goes on from earlier imports.
    const QString order = into.staged ? u" order by rowid"_qs : db::schema::inStoredOrder(c);
    addQuestionnaires(
        into, form,
        inTheYear(c.query(u"select "_qs + db::sql::columnList(columns) + u" from "_qs + table + where.sql + order,
                          where.params),
                  where));
}

void readOutputs(db::Connection &c, Findings::Rows &into, const stats::Filter &filter)
{
    const catalogue::Form &form = catalogue::form(catalogue::Kind::Outputs);
    // The outputs of the questionnaires the filter selects.
    const QString order = into.staged ? u" order by rowid"_qs : db::schema::inStoredOrder(c);
    const QStringList columns = db::schema::columns(u"tdc_ktcc"_qs);
    db::RowSet outputs = c.query(u"select "_qs + db::sql::columnList(columns) + u" from "_qs
                                 + (into.staged ? u"tdc_ktcc_temp"_qs : form.table) + order);
    // Output rows are filtered through their projects: only those whose `xmmc` names a selected
    // project stay.
    if (!into.staged && !filter.isEmpty()) {
        // The projects the filter selects, their filling dates judged as the questionnaires' are.
        const stats::Condition where = stats::condition(filter, u"tdc_xmfzr"_qs);
        QStringList read{u"项目名称"_qs};
        // inTheYear() needs the date in the result to judge it; the project name stays first, at
        // column 0.
        if (!where.dateColumn.isEmpty())
            read << where.dateColumn;
        const db::RowSet projects = inTheYear(
            c.query(u"select "_qs + db::sql::columnList(read) + u" from tdc_xmfzr"_qs + where.sql, where.params),
            where);
        QSet<QString> selected;
        for (qsizetype r = 0; r < projects.rowCount(); ++r)
            selected.insert(projects.value(r, 0).trimmed());
        const int name = outputs.columnIndex(u"xmmc");
        // kept() builds a new set before the assignment, so the lambda reads the old rows
        // throughout.
        outputs = kept(outputs, [&](qsizetype r) { return selected.contains(outputs.value(r, name).trimmed()); });
    }
    addOutputs(into, std::move(outputs));
    // An import brings its projects' questionnaires along.
    addProjects(into, c.query(u"select \"项目名称\" from tdc_xmfzr"_qs), 0);
    if (into.staged)
        addProjects(into, c.query(u"select \"项目名称\" from tdc_xmfzr_temp"_qs), 0);
}

std::shared_ptr<const Findings::Rows> read(db::Connection &connection, bool staged, const stats::Filter &filter,
                                           int year, const LeftOut &leftOut = {})
{
    auto rows = std::make_shared<Findings::Rows>();
    rows->staged = staged;
    rows->leftOut = leftOut;
    // Zero or a negative year stands for the current one.
    rows->year = year > 0 ? year : QDate::currentDate().year();
    // One state of the database for every table.
    db::Transaction snapshot(connection, db::Transaction::Mode::Read);
    // Stored: table order, the outputs last; staged: the workbook's sheets in their order (research
    // managers, outputs, then the projects; the non-stakeholders are not in it).
    if (staged) {
        readQuestionnaires(connection, *rows, catalogue::form(catalogue::Kind::ResearchManager), filter);
        readOutputs(connection, *rows, filter);
        readQuestionnaires(connection, *rows, catalogue::form(catalogue::Kind::Performance), filter);
    } else {
        for (const catalogue::Kind kind :
             {catalogue::Kind::ResearchManager, catalogue::Kind::NonStakeholder, catalogue::Kind::Performance})
            readQuestionnaires(connection, *rows, catalogue::form(kind), filter);
        readOutputs(connection, *rows, filter);
    }
    snapshot.commit();
    return rows;
}

// The answer in a cell, read as every reader of stored text reads it.
struct Cell {
    // A reference, so a Cell must not outlive the table it reads; it is made afresh for a row and
    // dropped.
    const Findings::Rows::Table &t;
    qsizetype r;
    int year;
    catalogue::Answer operator()(const catalogue::Question &q, int column) const
    {
        // Gives the reading access to the row's other columns by name, which a skip rule needs to
        // look at its `askedIfColumn`.
        const catalogue::RowValue value = [this](QStringView name) { return t.rows.value(r, name); };
        return catalogue::answer(q, t.rows.value(r, column), value, year);
    }
};

void checkTable(const Findings::Rows &rows, std::uint8_t index, std::vector<Findings::Found> &out)
{
    const Findings::Rows::Table &t = rows.tables[index];
    // Findings are kept small: 32 bits for the row, 16 for the question or column, 8 for the
    // table. Larger numbers would be cut off without notice.
    const auto found = [&](qsizetype r, std::size_t what, Code code) {
        out.push_back({std::uint32_t(r), std::uint16_t(what), index, code});
    };
    for (qsizetype r = 0; r < t.rows.rowCount(); ++r) {
        const Cell cell{t, r, rows.year};
        if (t.form->kind != catalogue::Kind::Outputs) {
            // A column with index -1 is skipped, so one left out of an import is not reported as
            // unanswered.
            for (std::size_t i = 0; i < t.form->questions.size(); ++i)
                if (t.at[i] >= 0 && !ruleBroken(t.form->questions[i], cell(t.form->questions[i], t.at[i])).isEmpty())
                    found(r, i, QuestionFails);
            continue;
        }
        // This does not end the row's checks: one output row can be reported for its project and
        // for its columns too.
        if (!rows.projects.contains(t.rows.value(r, t.xmmc).trimmed()))
            found(r, 0, NoSuchProject);
        const catalogue::Answer code = catalogue::answer(categoryQuestion(), t.rows.value(r, t.dm));
        // Without a category there is no telling which columns apply, so the row's checks stop
        // here.
        if (!code.answered()) {
            found(r, 0, NoCategory);
            continue;
        }
        // The item's position in the options of `dm` serves as the index into outputCategories(),
        // so both must keep the same order: item 0 takes the first category.
        const std::size_t k = std::size_t(code.items.first());
        const catalogue::OutputCategory &kind = catalogue::outputCategories().at(k);
        for (std::size_t i = 0; i < kind.columns.size(); ++i)
            if (t.categoryAt[k][i] >= 0
                && !ruleBroken(kind.columns[i], cell(kind.columns[i], t.categoryAt[k][i])).isEmpty())
                found(r, i, CategoryColumn);
    }
}

Findings checkRows(const std::shared_ptr<const Findings::Rows> &rows)
{
    std::vector<Findings::Found> found;
    // No rows at all give an empty result, not an error.
    if (rows)
        for (std::size_t i = 0; i < rows->tables.size(); ++i)
            checkTable(*rows, std::uint8_t(i), found);
    return Findings(rows, std::move(found));
}

} // namespace

// The order must match toLine(), which fills the fields by position.
QStringList headers()
{
    return {u"表"_qs, u"GUID或产出"_qs, u"单位或项目名称"_qs, u"列"_qs, u"题号"_qs, u"值"_qs, u"规则"_qs};
}

QStringList toLine(const Finding &f)
{
    return {f.table, f.key, f.subject, f.column, f.number, f.value, f.rule};
}

namespace {

QString csvLine(const QStringList &fields)
{
    // Fields are quoted before they are joined, and every line ends in CRLF, the last included, so
    // that pieces can be put together without a separator.
    QStringList quoted;
    for (const QString &f : fields)
        quoted << core::csvField(f);
    return quoted.join(u',') + u"\r\n"_qs;
}

} // namespace

QByteArray csvStart()
{
    // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding. It belongs once at the start, so appendCsvLines() does not write it.
    return QByteArray("\xEF\xBB\xBF") + csvLine(headers()).toUtf8();
}

QByteArray toCsv(const std::vector<Finding> &findings)
{
    QString text;
    for (const Finding &f : findings)
        text += csvLine(toLine(f));
    return csvStart() + text.toUtf8();
}

void appendCsvLines(QByteArray &out, const Findings &findings, const QString &tablePrefix)
{
    for (std::size_t i = 0; i < findings.size(); ++i) {
        // Findings are worded one at a time, so their texts need not all be in memory together.
        // The prefix goes on this copy alone.
        Finding f = findings.at(i);
        f.table.prepend(tablePrefix);
        out += csvLine(toLine(f)).toUtf8();
    }
}

Finding Findings::at(std::size_t i) const
{
    // An index past the end throws std::out_of_range.
    const Found &f = m_found.at(i);
    const Rows::Table &t = m_rows->tables[f.table];
    const qsizetype r = qsizetype(f.row);
    Finding out;
    out.table = t.label;
    out.key = m_rows->key(t, r);
    const Cell cell{t, r, m_rows->year};
    if (t.form->kind != catalogue::Kind::Outputs) {
        // The words again from the same reading: it gives the same answer each time.
        const catalogue::Question &q = t.form->questions[f.what];
        const catalogue::Answer a = cell(q, t.at[f.what]);
        out.subject = t.rows.value(r, t.subject);
        out.column = q.column;
        out.number = q.number;
        out.value = t.rows.value(r, t.at[f.what]);
        out.rule = ruleBroken(q, a);
        out.status = a.status;
        return out;
    }
    out.subject = t.rows.value(r, t.xmmc);
    if (f.code == NoSuchProject) {
        out.column = u"xmmc"_qs;
        out.value = t.rows.value(r, t.xmmc);
        out.rule = u"没有这个项目名称的项目绩效调查表"_qs;
        // The name itself is a proper answer; what fails is the search for its project.
        out.status = Status::Answered;
        return out;
    }
    // Read with the same arguments as in checkTable(), so that it comes to the same category.
    const catalogue::Answer code = catalogue::answer(categoryQuestion(), t.rows.value(r, t.dm));
    if (f.code == NoCategory) {
        out.column = u"dm"_qs;
        out.value = t.rows.value(r, t.dm);
        out.rule = code.why.isEmpty() ? u"没有产出类别"_qs : code.why;
        out.status = code.status;
        return out;
    }
    // There is an item to take, because checkTable() notes a CategoryColumn only after the
    // category was answered.
    const std::size_t k = std::size_t(code.items.first());
    const catalogue::Question &q = catalogue::outputCategories().at(k).columns[f.what];
    const catalogue::Answer a = cell(q, t.categoryAt[k][f.what]);
    out.column = q.column;
    out.value = t.rows.value(r, t.categoryAt[k][f.what]);
    // The question's text goes in front because a column such as `l_num` means different things in
    // different categories. The question number stays empty for output rows.
    out.rule = u"%1：%2"_qs.arg(q.text, ruleBroken(q, a));
    out.status = a.status;
    return out;
}

std::vector<Finding> Findings::all() const
{
    std::vector<Finding> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i)
        out.push_back(at(i));
    return out;
}

Findings CheckRows::check() const
{
    // Without a function the rows are complete as read and are checked as they stand.
    if (!m_make)
        return checkRows(m_rows);
    // The tables are added to a copy, so `m_rows` stays as it was and a second check() does not
    // find the first one's tables in it.
    auto rows = std::make_shared<Findings::Rows>(*m_rows);
    std::array<db::RowSet, 3> made = m_make();
    addQuestionnaires(*rows, catalogue::form(catalogue::Kind::ResearchManager), std::move(made[0]));
    addOutputs(*rows, std::move(made[1]));
    // The project names must be taken from made[2] before the last call moves it away.
    addProjects(*rows, made[2], made[2].columnIndex(u"项目名称"));
    addQuestionnaires(*rows, catalogue::form(catalogue::Kind::Performance), std::move(made[2]));
    return checkRows(rows);
}

std::vector<Finding> checkStored(db::Connection &connection, const stats::Filter &filter, int currentYear)
{
    return checkRows(read(connection, false, filter, currentYear)).all();
}

CheckRows readStaged(db::Connection &connection, int currentYear, const LeftOut &leftOut)
{
    // The filter is empty because staged rows are not filtered.
    return CheckRows(read(connection, true, {}, currentYear, leftOut));
}

CheckRows readStaged(db::Connection &connection, std::function<std::array<db::RowSet, 3>()> rows, int currentYear,
                     const LeftOut &leftOut)
{
    auto stored = std::make_shared<Findings::Rows>();
    stored->staged = true;
    stored->leftOut = leftOut;
    stored->year = currentYear > 0 ? currentYear : QDate::currentDate().year();
    // Only the stored projects are read now. The function is called later, in check(), which adds
    // the projects of the rows it makes.
    addProjects(*stored, connection.query(u"select \"项目名称\" from tdc_xmfzr"_qs), 0);
    return CheckRows(std::move(stored), std::move(rows));
}

std::vector<Finding> checkStaged(db::Connection &connection, int currentYear, const LeftOut &leftOut)
{
    return readStaged(connection, currentYear, leftOut).check().all();
}

} // namespace checks
