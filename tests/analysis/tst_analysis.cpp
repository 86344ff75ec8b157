/*
 * Tests the analysis export from the database to the files and back: fixture rows are exported as
 * CSV, .sav or .dta, read by a CSV parser, PSPP or pandas, and compared with the stored answers.
 * The readers fill the same Dataset, so checkRoundTrip() serves the three formats: storedFrom()
 * turns a file's columns back into answers, storedRows() reads the table through the catalogue,
 * and both must give equal strings. Further tests run the generated SPSS and R scripts, check the
 * Stata one as text, and drive the admin program and the export window. Tests share no database or
 * folder. A missing tool skips some tests and fails others through Dataset::error.
 */
#include "DialogScript.h"
#include "Fixture.h"
#include "Gui.h"
#include "TempDatabase.h"
#include "analysis/AnalysisExport.h"
#include "analysis/Syntax.h"
#include "analysis/Variables.h"
#include "catalogue/Answer.h"
#include "catalogue/Catalogue.h"
#include "core/Csv.h"
#include "exchange/ExportWindow.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using catalogue::AnswerType;
using catalogue::Question;
using testsupport::DialogScript;
using testsupport::TempDatabase;

namespace {

// A kind added to the catalogue has to be added here too, or the round-trip, script and
// variable-name tests pass it by without a failure.
const catalogue::Kind kKinds[] = {catalogue::Kind::ResearchManager, catalogue::Kind::NonStakeholder,
                                  catalogue::Kind::Performance, catalogue::Kind::Outputs};

// One analysis file as a reader gives it back: values as text (numbers in their shortest form, dates
// as yyyy-mm-dd [hh:mm:ss], a status as "<未填>" from the label the file gives its code, system-missing
// as empty), variable labels and value labels.
struct Dataset {
    QString error; // the reader is missing or failed
    // The order of the columns in the file. addColumns() and readSav() use a position in this list
    // to find the matching cell of a row.
    QStringList names;
    // One list for each variable, with one entry for each data row, so an index means the same row
    // in every list.
    QHash<QString, QStringList> values;
    QHash<QString, QString> labels;
    // From .dta and CSV this holds the labels the file or codebook defines. From .sav it holds
    // just the codes that occur in some row, since readSav() learns them by comparing two
    // conversions.
    QHash<QString, QHash<QString, QString>> valueLabels; // value → label
    QHash<QString, QString> missingValues;               // .sav: the user-missing values PSPP declares
    // The number of rows is taken from the first column, so it is 0 for a file without a header as
    // well as for one without data.
    qsizetype rows() const { return names.isEmpty() ? 0 : values.value(names.first()).size(); }
};

// The readers mark a status by putting it in angle brackets. A fixture text must therefore not
// begin with < and end with > itself, or it would be taken for a status.
bool isStatus(const QString &cell)
{
    return cell.startsWith(u'<') && cell.endsWith(u'>');
}

const QStringList kStatusWords{u"未填"_qs, u"不在选项中"_qs, u"无效"_qs, u"不适用"_qs};

// Walks the text once, with `quoted` telling whether separators count. The line "a""b,c",d gives
// the two fields a"b,c and d. Outside quotes \n, \r and \r\n each end a row. A blank line gives a
// row of one empty field, which psppRun() looks for in order to drop it.
QList<QStringList> parseCsv(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // The doubled quote has to be tested before the closing one, or the first half of the
            // pair would end the field. The second half is skipped here.
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\n' || c == u'\r') {
            // Takes \r\n as one line break; otherwise each line of such a file would be followed
            // by a row with one empty field.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            row << field;
            rows << row;
            row.clear();
            field.clear();
            // Cleared, and kept clear by the continue, so a file that ends with a line break gets
            // no empty row at its end.
            any = false;
            continue;
        } else {
            field += c;
        }
        any = true;
    }
    // Keeps a last line without a line break. `any` is needed for a last line that is just "",
    // where both the row and the field are still empty though there is a cell.
    if (any || !row.isEmpty()) {
        row << field;
        rows << row;
    }
    return rows;
}

// A file that cannot be opened reads as an empty text, and a missing byte-order mark as a marker
// text. The caller's comparison then fails, and in the second case shows the reason.
QString readText(const QString &path, bool expectBom = false)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    if (expectBom) {
        if (!bytes.startsWith("\xEF\xBB\xBF"))
            return u"<no byte-order mark>"_qs;
        bytes.remove(0, 3);
    }
    return QString::fromUtf8(bytes);
}

// Turns rows into columns under the names of the first row. A row shorter than the header is
// filled up with empty cells and cells beyond the header are dropped. Values are appended, so this
// must run once on a fresh Dataset; a second call would add its rows after the first ones.
void addColumns(Dataset &d, const QList<QStringList> &rows)
{
    d.names = rows.value(0);
    for (qsizetype r = 1; r < rows.size(); ++r)
        for (qsizetype c = 0; c < d.names.size(); ++c)
            d.values[d.names[c]] << rows[r].value(c);
}

// The CSV as read directly, its codes of statuses by the codebook's lines for them.
Dataset readCsv(const QString &data, const QString &codebook)
{
    Dataset d;
    addColumns(d, parseCsv(readText(data, true)));
    const QList<QStringList> book = parseCsv(readText(codebook, true));
    const QStringList header = book.value(0);
    // The columns are found by their headings and not by position, so the codebook may gain a
    // column without breaking the reader. Only the variable's name must stay first, as the next
    // check demands.
    const qsizetype label = header.indexOf(u"变量标签"_qs), kind = header.indexOf(u"类型"_qs),
                    values = header.indexOf(u"值标签"_qs);
    if (header.value(0) != u"变量名" || label < 0 || kind < 0 || values < 0) {
        d.error = u"codebook header: "_qs + header.join(u',');
        return d;
    }
    QHash<QString, QString> codes;
    // The codes are gathered in a pass of their own, because the second pass needs them complete.
    // Their lines have the code in the name's column and the status in the label's: -1 is stored
    // as 未填 and later turns a cell “-1” into “<未填>”.
    for (qsizetype r = 1; r < book.size(); ++r)
        if (book[r].value(kind) == u"缺失值代码")
            codes[book[r].value(0)] = book[r].value(label);
    for (qsizetype r = 1; r < book.size(); ++r) {
        // Text variables are left as they are, since a stored text may itself read “-1” and is
        // then no status.
        if (book[r].value(kind) != u"文本" && book[r].value(kind) != u"缺失值代码")
            for (QString &cell : d.values[book[r].value(0)])
                if (codes.contains(cell))
                    cell = u'<' + codes.value(cell) + u'>';
        d.labels[book[r].value(0)] = book[r].value(label);
        // “0=未选; 1=选中” gives 0 → 未选 and 1 → 选中. The split is at the first equals sign, so a label
        // may hold further ones.
        for (const QString &pair : book[r].value(values).split(u"; "_qs, Qt::SkipEmptyParts)) {
            const qsizetype eq = pair.indexOf(u'=');
            d.valueLabels[book[r].value(0)][pair.left(eq)] = pair.mid(eq + 1);
        }
    }
    return d;
}

// Returns the standard output, or “<failed: …>” with the error output if the program cannot start,
// takes longer than 60 seconds, crashes or gives an exit code other than 0. Callers must look at
// the text, because there is no other sign of failure.
QString run(const QString &program, const QStringList &arguments, const QString &directory)
{
    QProcess p;
    p.setWorkingDirectory(directory);
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return u"<failed: "_qs + QString::fromUtf8(p.readAllStandardError()) + u'>';
    return QString::fromUtf8(p.readAllStandardOutput());
}

// PSPP's own reading: its converter for the values, once as stored and once as labels, and its
// DISPLAY DICTIONARY for the variable labels.
Dataset readSav(const QString &path)
{
    const QString pspp = QStandardPaths::findExecutable(u"pspp"_qs);
    const QString convert = QStandardPaths::findExecutable(u"pspp-convert"_qs);
    Dataset d;
    // A missing tool is an error here and not a skip, so the round trip through PSPP fails on a
    // machine without it.
    if (pspp.isEmpty() || convert.isEmpty()) {
        d.error = u"PSPP (pspp, pspp-convert) is not installed"_qs;
        return d;
    }
    QTemporaryDir dir;
    const QString values = dir.filePath(u"values.csv"_qs), labelled = dir.filePath(u"labels.csv"_qs);
    // The converter is expected to print nothing when it succeeds, so the two results joined are
    // empty only if both runs worked. Whatever else they hold becomes the error.
    d.error = run(convert, {path, values}, dir.path()) + run(convert, {u"--labels"_qs, path, labelled}, dir.path());
    if (!d.error.isEmpty())
        return d;
    const QList<QStringList> raw = parseCsv(readText(values)), named = parseCsv(readText(labelled));
    addColumns(d, raw);

    QFile syntax(dir.filePath(u"dictionary.sps"_qs));
    syntax.open(QIODevice::WriteOnly);
    // The path goes between single quotes without escaping, so the export folder's path must not
    // hold an apostrophe.
    syntax.write("GET FILE='" + path.toUtf8() + "'.\nDISPLAY DICTIONARY.\n");
    syntax.close();
    const QString out = dir.filePath(u"dictionary.csv"_qs);
    // The result is not looked at. If PSPP fails, the labels stay empty and storedFrom() reports
    // them as wrong.
    run(pspp, {syntax.fileName(), u"-o"_qs, out}, dir.path());
    bool inVariables = false;
    qsizetype missingColumn = -1;
    for (const QStringList &row : parseCsv(readText(out))) {
        // A row beginning with “Table:” starts a new table, so the flag is worked out anew each
        // time and rows of the other tables are passed over.
        if (row.value(0).startsWith(u"Table:")) {
            inVariables = row.value(0) == u"Table: Variables";
        } else if (inVariables && row.value(0) == u"Name") {
            // The heading row comes before the variables, so the position is known when they are
            // read. If the heading is absent, the position is -1 and value() gives an empty text.
            missingColumn = row.indexOf(u"Missing Values"_qs);
        } else if (inVariables && row.size() > 2) {
            d.labels[row[0]] = row[2];
            d.missingValues[row[0]] = row.value(missingColumn);
        }
    }

    for (qsizetype c = 0; c < d.names.size(); ++c) {
        const QString &name = d.names[c];
        QStringList &v = d.values[name];
        // Compares the same cell in the two conversions. The labelled rows still have their
        // heading at 0, hence r + 1 there, while the values in `v` start with the first data row.
        for (qsizetype r = 0; r < v.size(); ++r) {
            QString &cell = v[r];
            const QString label = named.value(r + 1).value(c);
            // A raw “-1” with the label 未填 becomes “<未填>”. Demanding that the two differ keeps a
            // text answer that happens to read 未填 a plain text. This comes before the other cases
            // so that a status is not recorded as a value label.
            if (kStatusWords.contains(label) && label != cell) { // a user-missing code, by its label
                cell = u'<' + label + u'>';
                continue;
            }
            if (cell == u" ") { // a missing number
                cell.clear();
                continue;
            }
            // Dates come as mm/dd/yyyy [hh:mm:ss].
            static const QRegularExpression date(u"^(\\d\\d)/(\\d\\d)/(\\d{4})( \\d\\d:\\d\\d:\\d\\d)?$"_qs);
            // “07/15/2011 09:30:05” becomes “2011-07-15 09:30:05”. The fourth group includes the
            // blank before the time and is empty for a plain date, so one expression serves both.
            // A cell that is no date and differs from its label teaches the reader a value label.
            const QRegularExpressionMatch m = date.match(cell);
            if (m.hasMatch())
                cell = m.captured(3) + u'-' + m.captured(1) + u'-' + m.captured(2) + m.captured(4);
            else if (label != cell)
                d.valueLabels[name][cell] = label;
        }
    }
    return d;
}

using Tables = QList<QPair<QString, QList<QStringList>>>;

// PSPP's own output of a syntax run in `directory`, as its tables: title, then rows of cells; its
// messages (errors, warnings) into `messages`.
Tables psppRun(const QString &syntax, const QString &directory, QString *messages = nullptr)
{
    // The script and its output go into a temporary folder of their own, while PSPP runs in
    // `directory`, so relative file names in the syntax are looked up there. Without PSPP the list
    // is empty, which a caller cannot tell from a run without tables; the tests look for the
    // program first.
    Tables tables;
    const QString pspp = QStandardPaths::findExecutable(u"pspp"_qs);
    if (pspp.isEmpty())
        return tables;
    QTemporaryDir dir;
    QFile file(dir.filePath(u"run.sps"_qs));
    file.open(QIODevice::WriteOnly);
    file.write(syntax.toUtf8());
    file.close();
    const QString out = dir.filePath(u"out.csv"_qs);
    QProcess p;
    p.setWorkingDirectory(directory);
    p.start(pspp, {file.fileName(), u"-o"_qs, out});
    p.waitForFinished(60000);
    if (messages)
        *messages = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    // Messages appear between the tables as rows of a single cell, such as “run.sps:3: warning:
    // …”. They are dropped like blank rows, so that two runs with different messages can still
    // give equal tables.
    static const QRegularExpression message(u"^\\S+: (note|warning|error): "_qs);
    for (const QStringList &row : parseCsv(readText(out))) {
        if (row.value(0).startsWith(u"Table: "))
            tables.append({row[0].mid(7), {}});
        else if (!tables.isEmpty() && !(row.size() == 1 && (row[0].isEmpty() || message.match(row[0]).hasMatch())))
            tables.last().second << row;
    }
    return tables;
}

// PSPP's own output of a syntax run on the file.
Tables psppTables(const QString &path, const QString &commands)
{
    // The run takes place in the system's temporary folder, so the path must be absolute.
    return psppRun(u"GET FILE='"_qs + path + u"'.\n"_qs + commands, QDir::tempPath());
}

// One frequency table of PSPP as "value count" lines, the user-missing ones after "missing".
QStringList frequencies(const QList<QStringList> &table)
{
    // Given the rows “Valid,正高,2”, “,副高,1” and “Missing,未填,3” after the heading, the result is “正高
    // 2”, “副高 1” and “missing 未填 3”. Reading stops at the Total row.
    QStringList lines;
    bool missing = false;
    for (const QStringList &row : table.mid(1)) {
        if (row.value(0) == u"Total")
            break;
        // PSPP names the group just in its first row, so an empty first cell means the group of
        // the row above goes on and the flag must be kept.
        if (!row.value(0).isEmpty())
            missing = row.value(0) == u"Missing";
        lines << (missing ? u"missing "_qs : QString()) + row.value(1) + u' ' + row.value(2);
    }
    return lines;
}

// A column's values with how often each occurs, in the order they first occur.
QStringList counts(const QStringList &values)
{
    // The values 3, 12, 3 give “3×2” and “12×1”. The order list is needed because a QHash has no
    // fixed order, and the expected lists in the tests do.
    QStringList order;
    QHash<QString, int> n;
    for (const QString &v : values)
        if (n[v]++ == 0)
            order << v;
    for (QString &v : order)
        v += u'×' + QString::number(n.value(v));
    return order;
}

// pandas, through Debian's own Python, for Stata.
Dataset readDta(const QString &path)
{
    // Prints one JSON object with names, labels, label sets and values as text. Dates arrive as
    // plain numbers and are counted from 1 January 1960, in days for %td and in milliseconds for
    // %tc. In an int32 label table 2147483622 stands for .a, so 2147483623 becomes .b. The two
    // getattr pairs accept the attribute under either of its names, as pandas releases differ in
    // them.
    const char *script = R"(
import datetime, json, math, sys
import pandas as pd
r = pd.io.stata.StataReader(sys.argv[1])
# pandas cannot turn dates or labels into its own types once the missing values are kept apart.
df = r.read(convert_categoricals=False, convert_missing=True, convert_dates=False)
fmts = getattr(r, "fmtlist", None) or getattr(r, "_fmtlist")
sets = getattr(r, "lbllist", None) or getattr(r, "_lbllist")
def key(a):  # .a ... of an int32 label table
    return "." + chr(ord("a") + a - 2147483622) if a >= 2147483622 else str(a)
out = {"names": list(df.columns), "labels": r.variable_labels(),
       "valueLabels": {k: {key(a): b for a, b in v.items()} for k, v in r.value_labels().items()},
       "labelSets": {}, "values": {}}
epoch = datetime.datetime(1960, 1, 1)
for i, c in enumerate(df.columns):
    vals = []
    for v in df[c]:
        if isinstance(v, str):
            vals.append(v)
        elif isinstance(v, pd.io.stata.StataMissingValue):
            vals.append(v.string)
        elif v is None or (isinstance(v, float) and math.isnan(v)) or pd.isna(v):
            vals.append("")
        elif fmts[i] == "%td":
            vals.append((epoch + datetime.timedelta(days=v)).strftime("%Y-%m-%d"))
        elif fmts[i] == "%tc":
            vals.append((epoch + datetime.timedelta(milliseconds=v)).strftime("%Y-%m-%d %H:%M:%S"))
        else:
            vals.append("%.15g" % v)
    out["values"][c] = vals
out["labelSets"] = dict(zip(df.columns, sets))
print(json.dumps(out, ensure_ascii=False))
)";
    Dataset d;
    // The path comes from the build as a macro and must be a string literal, because
    // QStringLiteral takes nothing else.
    const QString python = QStringLiteral(SYSTEM_PYTHON);
    if (!QFileInfo::exists(python)) {
        d.error = u"Debian's python3 is not installed"_qs;
        return d;
    }
    const QString json = run(python, {u"-c"_qs, QString::fromUtf8(script), path}, QDir::tempPath());
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    // If Python fails, run() returns its “<failed: …>” text. That is no JSON, so the object is
    // empty and the text with Python's own message ends up in the error.
    if (o.isEmpty()) {
        d.error = u"pandas could not read the file: "_qs + json;
        return d;
    }
    for (const QJsonValue &n : o.value(u"names").toArray())
        d.names << n.toString();
    for (const QString &name : d.names) {
        for (const QJsonValue &v : o.value(u"values").toObject().value(name).toArray())
            d.values[name] << v.toString();
        d.labels[name] = o.value(u"labels").toObject().value(name).toString();
        // Stata attaches labels in two steps: the variable names a set and the set holds the
        // labels. Variables sharing a set each get a copy here, so later code can look labels up
        // by variable.
        const QString set = o.value(u"labelSets").toObject().value(name).toString();
        const QJsonObject labels = o.value(u"valueLabels").toObject().value(set).toObject();
        for (auto it = labels.begin(); it != labels.end(); ++it)
            d.valueLabels[name][it.key()] = it.value().toString();
        // An extended missing value, by the label of its set.
        for (QString &cell : d.values[name])
            if (cell.size() == 2 && cell.startsWith(u'.'))
                cell = u'<' + d.valueLabels[name].value(cell, u"unlabelled "_qs + cell) + u'>';
    }
    return d;
}

// An answer as text, the same whatever its stored spelling: the item as the form writes it, the
// number in its shortest form, the date as yyyy-mm-dd [hh:mm:ss].
QString canonical(const Question &q, const QList<int> &items, const QString &text)
{
    // A single choice needs exactly one item in the list: value(0) of an empty list is 0, which
    // would be read as the first item.
    if (q.type == AnswerType::Choice)
        return catalogue::encodeChoice(q, items.value(0), text);
    // The ticks go into a vector by position, so the order in which the items were stored is lost
    // and “b|a” compares equal to “a|b”. The item numbers must lie within the options, since the
    // index is not checked.
    std::vector<bool> ticked(size_t(q.options.size()));
    for (int i : items)
        ticked[size_t(i)] = true;
    return catalogue::encodeMulti(q, ticked, text);
}

// What the table holds as answer() reads it, read back from the file: every value label decoded to its
// item, the typed texts put back into their "其它(…)", a status followed by the stored text its "_raw"
// variable keeps.  Also checks each variable's label against the question.
QList<QStringList> storedFrom(const Dataset &d, const catalogue::Form &form, QStringList &problems)
{
    // Cells are appended question by question, so a row's columns come out as GUID first, where
    // there is one, and then the form's questions. storedRows() builds its columns in the same
    // order, and the comparison relies on that.
    QList<QStringList> rows(d.rows());
    // Mismatches are gathered in a list, so one failed test names them together instead of
    // stopping at the first.
    auto label = [&](const QString &name, const QString &expected) {
        if (d.labels.value(name) != expected)
            problems << name + u": label “"_qs + d.labels.value(name) + u"”, not “"_qs + expected + u"”"_qs;
    };
    std::vector<Question> questions;
    // GUID is not among the catalogue's questions, so a question is made up for it and the loop
    // below checks its label and values like the others. The outputs table is read without one.
    if (form.kind != catalogue::Kind::Outputs) {
        Question key;
        key.column = u"GUID"_qs;
        key.variable = u"guid"_qs;
        key.text = u"问卷编号（GUID）"_qs;
        questions.push_back(key);
    }
    questions.insert(questions.end(), form.questions.begin(), form.questions.end());
    for (const Question &q : questions) {
        const QStringList raw = d.values.value(q.variable + u"_raw"_qs);
        const QStringList text = d.values.value(q.variable + u"_qt"_qs);
        if (q.type != AnswerType::MultiChoice)
            label(q.variable, q.text);
        // The _raw variable must be there even if no row needs it, so that the set of columns does
        // not depend on the data.
        if (q.type != AnswerType::Text && !d.names.contains(q.variable + u"_raw"_qs))
            problems << q.variable + u"_raw missing"_qs;
        for (qsizetype r = 0; r < rows.size(); ++r) {
            QString v;
            if (q.type == AnswerType::Choice) {
                v = d.values.value(q.variable).value(r);
                if (!v.isEmpty() && !isStatus(v)) {
                    // Codes count from 1 and items from 0, so code 4 is item 3. A code outside the
                    // options becomes “<code 9>” or the like, which equals no stored answer and
                    // makes the comparison fail with the code in view.
                    const int option = v.toInt() - 1;
                    if (d.valueLabels.value(q.variable).value(v) != q.optionLabel(option))
                        problems << q.variable + u": value label of "_qs + v;
                    v = option >= 0 && option < q.options.size() ? canonical(q, {option}, text.value(r))
                                                                 : u"<code "_qs + v + u'>';
                }
            } else if (q.type == AnswerType::MultiChoice) {
                QList<int> items;
                QSet<QString> statuses;
                for (int o = 0; o < q.options.size(); ++o) {
                    // Flags count from 1 as well: qq9_6 belongs to item 5 of the question.
                    const QString flag = q.variable + u'_' + QString::number(o + 1);
                    const QString cell = d.values.value(flag).value(r);
                    if (isStatus(cell))
                        statuses << cell;
                    else if (cell == u"1")
                        items << o;
                    else if (cell != u"0")
                        problems << flag + u": “"_qs + cell + u'”';
                    label(flag, q.optionLabel(o));
                    if (cell == u"1" && d.valueLabels.value(flag).value(cell) != u"选中")
                        problems << flag + u": value label of 1"_qs;
                }
                // One status and no tick gives the whole question that status. A status beside a
                // tick, or two different ones, is a contradiction and is reported. Flags without a
                // status are put together into one answer, which may have no item at all.
                if (statuses.size() == 1 && items.isEmpty())
                    v = *statuses.begin();
                else if (!statuses.isEmpty())
                    problems << q.variable + u": flags of one row disagree"_qs;
                else
                    v = canonical(q, items, text.value(r));
            } else {
                v = d.values.value(q.variable).value(r);
            }
            // The typed text of 其它 belongs to an answer. For a non-answer the stored text is to
            // stand whole in _raw, so a text here would be a second, partial copy.
            if (isStatus(v) && !text.value(r).isEmpty())
                problems << q.variable + u"_qt: a text beside "_qs + v;
            // An answered cell has an empty _raw and stays as it is; 十二 in a number column becomes
            // “<无效>十二”. A _raw text left beside a proper answer would make the cells differ, so
            // that is tested too.
            rows[r] << v + raw.value(r);
        }
    }
    return rows;
}

// The table as answer() reads each stored answer with its row; texts as they are stored.
QList<QStringList> storedRows(TempDatabase &t, const catalogue::Form &form)
{
    // The order has to be the one storedFrom() uses, because the two results are compared by
    // column number.
    QStringList columns;
    if (form.kind != catalogue::Kind::Outputs)
        columns << u"GUID"_qs;
    for (const Question &q : form.questions)
        columns << q.column;
    QList<QStringList> rows = t.rows(form.table, columns);
    for (QStringList &row : rows) {
        // An answer may depend on other columns of its row, as qq10 does on the project's
        // category. The copy keeps those as stored while the loop below overwrites the row. A
        // column that was not read counts as empty.
        const QStringList stored = row;
        const catalogue::RowValue other = [&](QStringView column) {
            return stored.value(columns.indexOf(column.toString()));
        };
        for (qsizetype c = 0; c < row.size(); ++c) {
            const Question *q = catalogue::find(form.kind, columns[c]);
            // Columns that are no question, and plain texts, are compared exactly as stored,
            // blanks included.
            if (!q || q->type == AnswerType::Text)
                continue;
            const catalogue::Answer a = catalogue::answer(*q, stored[c], other);
            // Gives “<无效>十二” for an invalid number and “<未填>” for an empty cell, the same form
            // storedFrom() builds from the value and its _raw variable.
            if (!a.answered())
                row[c] = u'<' + catalogue::statusName(a.status) + u'>' + stored[c];
            else if (q->type == AnswerType::Number)
                row[c] = analysis::numberText(a.number);
            else if (q->type == AnswerType::Date)
                row[c] = a.date.toString(u"yyyy-MM-dd"_qs);
            else if (q->type == AnswerType::DateTime)
                row[c] = a.date.toString(u"yyyy-MM-dd"_qs) + u' ' + a.time.toString(u"HH:mm:ss"_qs);
            else
                row[c] = canonical(*q, a.items, a.text);
        }
    }
    return rows;
}

// Every column of every file holds what its table holds, and in a .sav every number declares the
// statuses' codes as user-missing.
void checkRoundTrip(TempDatabase &t, analysis::Format format, const std::function<Dataset(const QString &)> &read)
{
    // A failed check returns from this helper and not from the test that called it, so a test
    // should do nothing more after the call. The expected project numbers at the end hold for the
    // rows of fill(), so this cannot be used with another fixture as it stands.
    QTemporaryDir dir;
    const analysis::Summary s = analysis::exportAll(t.connection(), dir.path(), format);
    for (catalogue::Kind kind : kKinds) {
        const catalogue::Form &form = catalogue::form(kind);
        const Dataset d = read(dir.filePath(form.table + u'.' + analysis::extension(format)));
        QVERIFY2(d.error.isEmpty(), qPrintable(d.error));
        QStringList problems;
        const QList<QStringList> back = storedFrom(d, form, problems);
        const analysis::Mapping mapping(form);
        // PSPP prints the range over the four codes as “-4 THRU -1”. Dates and date-times are
        // checked too, since they carry the same codes; only string variables are left out.
        if (format == analysis::Format::Sav)
            for (const analysis::Variable &v : mapping.variables())
                if (v.kind != analysis::Variable::Kind::String && d.missingValues.value(v.name) != u"-4 THRU -1")
                    problems << v.name + u": missing values “"_qs + d.missingValues.value(v.name) + u'”';
        QVERIFY2(problems.isEmpty(), qPrintable(form.table + u": "_qs + problems.join(u"; "_qs)));
        const QList<QStringList> stored = storedRows(t, form);
        QCOMPARE(back.size(), stored.size());
        // Without this a table with no rows would pass, since the loops below would compare
        // nothing. The equal sizes checked before it are what allows back[r] to be indexed.
        QVERIFY(!stored.isEmpty());
        for (qsizetype r = 0; r < stored.size(); ++r)
            for (qsizetype c = 0; c < stored[r].size(); ++c)
                QVERIFY2(back[r].value(c) == stored[r][c],
                         qPrintable(u"%1 row %2 column %3: “%4” in the file, “%5” in the table"_qs.arg(form.table)
                                        .arg(r)
                                        .arg(c)
                                        .arg(back[r].value(c), stored[r][c])));
        if (kind == catalogue::Kind::Outputs) // the project's number, to join on
            QCOMPARE(d.values.value(u"xmbh"_qs), (QStringList{u"2009-1-001"_qs, u"2009-1-001"_qs, QString()}));
    }
}

} // namespace

// Gives the six flags of Q15 for the second row, the one whose stored text has a piece that is no
// item.
static QStringList kyglzFlags(const QString &dir)
{
    const Dataset d = readDta(QDir(dir).filePath(u"tdc_kyglz.dta"_qs));
    QStringList flags;
    for (int i = 1; i <= 6; ++i)
        flags << d.values.value(u"q15_"_qs + QString::number(i)).value(1);
    return flags;
}

// Qt Test runs the private slots in the order declared. A slot ending in _data supplies the rows
// for the slot of the same name without the ending, so the two names must be changed together.
class TestAnalysis : public QObject {
    Q_OBJECT
private slots:
    void csvRoundTripWithCodebook();
    void csvCellsCannotRunAsFormulas_data();
    void csvCellsCannotRunAsFormulas();
    void analysisCsvDisarmsTextsAndKeepsNumbers();
    void spssRoundTripThroughPspp();
    void stataRoundTripThroughPandas();
    void valuesAreTypedAndMissingStaysMissing();
    void awkwardAnswersAreReadAsTheFormsReadThem();
    void savDeclaresOrderAndResponseSets();
    void spssSyntaxReadsTheCsvAsTheSav();
    void rScriptReadsTheCsvAsTheSav();
    void scriptLiteralsReadBackAsTheirText_data();
    void scriptLiteralsReadBackAsTheirText();
    void stataDoLabelsAndDecodesEachKind();
    void summaryNamesEveryUnexpectedValue();
    void variablesAreUniqueAndStable();
    void adminWritesTheFolder();
    void exportWindowWritesTheChosenFormat();
    void exportWindowAsksBeforeReplacing();
};

void TestAnalysis::csvRoundTripWithCodebook()
{
    TempDatabase t;
    analysisfixture::fill(t);
    checkRoundTrip(t, analysis::Format::Csv, [](const QString &path) {
        // The codebook lies beside its table and is found by name: tdc_kyglz.csv goes with
        // tdc_kyglz_codebook.csv.
        QString book = path;
        book.replace(u".csv"_qs, u"_codebook.csv"_qs);
        return readCsv(path, book);
    });
}

void TestAnalysis::csvCellsCannotRunAsFormulas_data()
{
    // A text starting with =, +, -, @, a tab or a carriage return gets an apostrophe in front,
    // unless the whole of it is a number: “-1.5e-3” stays, “-1e” does not. Just the first
    // character counts, so “ =1” and “a=b+c” are left alone. The quoting is done around the
    // result, which is why the apostrophe stands inside the quotes.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field"); // as written into the CSV line
    QTest::newRow("sum") << u"=2+3"_qs << u"'=2+3"_qs;
    QTest::newRow("link") << u"=HYPERLINK(\"http://x\",\"点击\")"_qs
                          << u"\"'=HYPERLINK(\"\"http://x\"\",\"\"点击\"\")\""_qs;
    QTest::newRow("plus") << u"+1+cmd|' /C calc'!A0"_qs << u"'+1+cmd|' /C calc'!A0"_qs;
    QTest::newRow("minus formula") << u"-2+3"_qs << u"'-2+3"_qs;
    QTest::newRow("at") << u"@SUM(A1:A9)"_qs << u"'@SUM(A1:A9)"_qs;
    QTest::newRow("tab") << u"\t=1"_qs << u"'\t=1"_qs;
    QTest::newRow("carriage return") << u"\r=1"_qs << u"\"'\r=1\""_qs;
    QTest::newRow("lone minus") << u"-"_qs << u"'-"_qs;
    QTest::newRow("half a number") << u"-1e"_qs << u"'-1e"_qs;
    QTest::newRow("negative whole") << u"-3"_qs << u"-3"_qs;
    QTest::newRow("negative fraction") << u"-0.5"_qs << u"-0.5"_qs;
    QTest::newRow("signed") << u"+12"_qs << u"+12"_qs;
    QTest::newRow("exponent") << u"-1.5e-3"_qs << u"-1.5e-3"_qs;
    QTest::newRow("fraction without zero") << u"-.5"_qs << u"-.5"_qs;
    QTest::newRow("equals inside") << u"a=b+c"_qs << u"a=b+c"_qs;
    QTest::newRow("blank first") << u" =1"_qs << u" =1"_qs;
    QTest::newRow("Chinese") << u"北京协和医院"_qs << u"北京协和医院"_qs;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("comma") << u"a,b"_qs << u"\"a,b\""_qs;
}

// Every CSV writer goes through these two: one on QString, one on UTF-8 bytes.
void TestAnalysis::csvCellsCannotRunAsFormulas()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(core::csvField(text), field);
    std::string bytes;
    core::appendCsvField(bytes, text.toUtf8());
    QCOMPARE(QString::fromStdString(bytes), field);
}

void TestAnalysis::analysisCsvDisarmsTextsAndKeepsNumbers()
{
    TempDatabase t;
    testsupport::insertRow(
        t.connection(), u"tdc_xmfzr"_qs,
        {{u"项目名称"_qs, u"=2+3"_qs}, {u"项目编号"_qs, u"@A1"_qs}, {u"q2a"_qs, u"-0.5"_qs}, {u"q3a"_qs, u"-3"_qs}});
    testsupport::insertRow(t.connection(), u"tdc_ktcc"_qs,
                           {{u"xmmc"_qs, u"=2+3"_qs},
                            {u"dm"_qs, u"1"_qs},
                            {u"xh"_qs, u"1"_qs},
                            {u"name"_qs, u"=HYPERLINK(\"http://x\",\"点击\")"_qs}});
    QTemporaryDir dir;
    analysis::exportAll(t.connection(), dir.path(), analysis::Format::Csv);
    // Gives the cell of the first data row, or a marker with the column's name, so a missing
    // column shows up as such in the failed comparison and not as an empty cell.
    auto column = [&](const QString &file, const QString &name) {
        const QList<QStringList> rows = parseCsv(readText(dir.filePath(file), true));
        const qsizetype at = rows.value(0).indexOf(name);
        return at < 0 || rows.size() < 2 ? u"<no %1>"_qs.arg(name) : rows[1].value(at);
    };
    // What LibreOffice shows as the cell's text: the apostrophe marks it as text.
    QCOMPARE(column(u"tdc_xmfzr.csv"_qs, u"xmmc"_qs), u"'=2+3"_qs);
    QCOMPARE(column(u"tdc_xmfzr.csv"_qs, u"xmbh"_qs), u"'@A1"_qs);
    // No count is negative, so these are kept as texts; a spreadsheet still reads them as numbers.
    QCOMPARE(column(u"tdc_xmfzr.csv"_qs, u"q2a_raw"_qs), u"-0.5"_qs);
    QCOMPARE(column(u"tdc_xmfzr.csv"_qs, u"q3a_raw"_qs), u"-3"_qs);
    QCOMPARE(column(u"tdc_ktcc.csv"_qs, u"xh"_qs), u"1"_qs);
    QCOMPARE(column(u"tdc_ktcc.csv"_qs, u"name"_qs), u"'=HYPERLINK(\"http://x\",\"点击\")"_qs);
    QCOMPARE(column(u"tdc_ktcc.csv"_qs, u"xmbh"_qs), u"'@A1"_qs); // the project's number, joined in

    // The scripts beside it read the texts back without the apostrophe, the numbers' texts as they are.
    const QStringList expected{u"=2+3"_qs, u"@A1"_qs, u"-0.5"_qs};
    if (!QStandardPaths::findExecutable(u"pspp"_qs).isEmpty()) {
        // The LIST command is appended to the generated script, so it sees the variables as the
        // script leaves them. The script names its CSV without a folder, hence the run in the
        // export folder. Row 0 of the table is the heading and row 1 the single case.
        const Tables tables = psppRun(
            readText(dir.filePath(u"tdc_xmfzr.sps"_qs)) + u"LIST /VARIABLES=xmmc xmbh q2a_raw.\n"_qs, dir.path());
        QStringList listed;
        for (const auto &[title, rows] : tables)
            if (title == u"Data List")
                for (const QString &cell : rows.value(1))
                    listed << cell.trimmed();
        QCOMPARE(listed, expected);
    }
    const QString rscript = QStandardPaths::findExecutable(u"Rscript"_qs);
    if (!rscript.isEmpty()) {
        QProcess r;
        r.setWorkingDirectory(dir.path());
        r.start(rscript, {u"-e"_qs, u"source('tdc_xmfzr.R'); d <- tdc_xmfzr; writeLines(c(d$xmmc, d$xmbh, "
                                    u"d$q2a_raw), 'r.txt')"_qs});
        QVERIFY(r.waitForFinished(60000));
        QVERIFY2(r.exitCode() == 0, r.readAllStandardError().constData());
        QCOMPARE(readText(dir.filePath(u"r.txt"_qs)).split(u'\n', Qt::SkipEmptyParts), expected);
    }
}

void TestAnalysis::spssRoundTripThroughPspp()
{
    TempDatabase t;
    analysisfixture::fill(t);
    checkRoundTrip(t, analysis::Format::Sav, readSav);
}

void TestAnalysis::stataRoundTripThroughPandas()
{
    TempDatabase t;
    analysisfixture::fill(t);
    checkRoundTrip(t, analysis::Format::Dta, readDta);
}

void TestAnalysis::valuesAreTypedAndMissingStaysMissing()
{
    TempDatabase t;
    analysisfixture::fill(t);
    QTemporaryDir dir;
    analysis::exportAll(t.connection(), dir.path(), analysis::Format::Dta);
    const Dataset d = readDta(dir.filePath(u"tdc_xmfzr.dta"_qs));
    QVERIFY2(d.error.isEmpty(), qPrintable(d.error));
    QCOMPARE(d.values.value(u"q2a"_qs), (QStringList{u"12.5"_qs, u"<未填>"_qs})); // empty: missing, not 0
    QCOMPARE(d.values.value(u"q1"_qs), (QStringList{u"1"_qs, u"<未填>"_qs}));
    QCOMPARE(d.values.value(u"q3a"_qs), (QStringList{u"3"_qs, u"<无效>"_qs}));
    QCOMPARE(d.values.value(u"q3a_raw"_qs), (QStringList{QString(), u"十二"_qs}));
    // The birth date a form writes when none was picked is no answer.
    QCOMPARE(d.values.value(u"csrq"_qs), (QStringList{u"1975-06-30"_qs, u"<未填>"_qs}));
    QCOMPARE(d.values.value(u"csrq_raw"_qs), (QStringList{QString(), u"1900-01-01"_qs}));
    QCOMPARE(d.values.value(u"txrq"_qs).value(0), u"2011-07-15 09:30:05"_qs);
    QCOMPARE(d.values.value(u"xxzzw"_qs).value(0), u"4"_qs); // " 副处长"
    QCOMPARE(d.valueLabels.value(u"xxzzw"_qs).value(u"4"_qs), u" 副处长"_qs);
    // Question 9: one 0/1 variable per item in the form's order, and the text of "其它".
    QStringList ticks;
    // The stored text “社区的医疗与服务能力|其它(x)” ticks the second and the sixth of the seven items, and
    // its x goes to qq9_qt.
    for (int i = 1; i <= 7; ++i)
        ticks << d.values.value(u"qq9_"_qs + QString::number(i)).value(0);
    QCOMPARE(ticks, (QStringList{u"0"_qs, u"1"_qs, u"0"_qs, u"0"_qs, u"0"_qs, u"1"_qs, u"0"_qs}));
    QCOMPARE(d.values.value(u"qq9_qt"_qs).value(0), u"x"_qs);
    QCOMPARE(d.labels.value(u"qq9_6"_qs), u"其它"_qs);
    // A piece that is no item: every flag carries the question's status, the whole text stays beside it.
    QCOMPARE(kyglzFlags(dir.path()), QStringList(6, u"<不在选项中>"_qs));

    // The memo keeps its length, line break and quotes in every format.
    const Dataset kyglz = readDta(dir.filePath(u"tdc_kyglz.dta"_qs));
    // Checking the end is enough to show that nothing was cut off, because the line break and the
    // quotes come after the 360 characters of the memo.
    QVERIFY(kyglz.values.value(u"q18"_qs).value(0).endsWith(u"\n第二行, \"引号\""_qs));
    // A row with nothing answered but two values from another copy: every other code and flag 未填, the
    // question no longer on the form (Q17) 不适用.
    for (const QString &name : kyglz.names)
        if (name.startsWith(u"q") && !name.endsWith(u"_raw") && !name.endsWith(u"_qt") && name != u"q2"
            && !name.startsWith(u"q15_") && name != u"q18")
            QVERIFY2(kyglz.values.value(name).value(1) == (name == u"q17" ? u"<不适用>"_qs : u"<未填>"_qs),
                     qPrintable(name));
}

// Each stored answer as the forms read it, its status a declared missing value, in all three files.
void TestAnalysis::awkwardAnswersAreReadAsTheFormsReadThem()
{
    TempDatabase t;
    analysisfixture::fillAwkward(t);
    QTemporaryDir dir;
    for (analysis::Format f : {analysis::Format::Csv, analysis::Format::Sav, analysis::Format::Dta})
        analysis::exportAll(t.connection(), dir.path(), f);

    // The CSV as written: the statuses' codes in the value columns, the stored text beside a non-answer.
    const Dataset csv = [&] {
        // Read without the codebook, so the codes stay as bare numbers and can be compared as they
        // stand in the file.
        Dataset d;
        addColumns(d, parseCsv(readText(dir.filePath(u"tdc_xmfzr.csv"_qs), true)));
        return d;
    }();
    // Each list has one entry for each of the six fixture rows, in the order of their insertion.
    // The first qq9, “| |”, holds nothing but blanks between bars and so counts as unanswered, yet
    // its text is kept in qq9_raw. For qq10, the fourth row is not of 卫生管理 but was answered 很大,
    // and so gets code 1 instead of -4.
    const QList<std::pair<QString, QStringList>> cells{
        {u"gznx"_qs, {u"12"_qs, u"-3"_qs, u"-3"_qs, u"-3"_qs, u"3"_qs, u"-3"_qs}},
        {u"gznx_raw"_qs, {u""_qs, u"-12"_qs, u"十年"_qs, u"1e3"_qs, u""_qs, u"123"_qs}},
        {u"csrq"_qs, {u"1970-01-05"_qs, u"1968-05-06"_qs, u"-3"_qs, u"-1"_qs, u"-1"_qs, u"-1"_qs}},
        {u"csrq_raw"_qs, {u""_qs, u""_qs, u"2010-02-30"_qs, u"1900-01-01"_qs, u""_qs, u""_qs}},
        {u"txrq"_qs, {u"2011-07-16 00:00:00"_qs, u"2011-07-16 08:05:00"_qs, u"-1"_qs, u"-1"_qs, u"-1"_qs, u"-1"_qs}},
        {u"jszc"_qs, {u"1"_qs, u"1"_qs, u"-1"_qs, u"-1"_qs, u"2"_qs, u"-1"_qs}},
        {u"jszc_raw"_qs, QStringList(6, QString())},
        {u"qq9_1"_qs, {u"-1"_qs, u"0"_qs, u"-3"_qs, u"-2"_qs, u"-1"_qs, u"-1"_qs}},
        {u"qq9_2"_qs, {u"-1"_qs, u"1"_qs, u"-3"_qs, u"-2"_qs, u"-1"_qs, u"-1"_qs}},
        {u"qq9_6"_qs, {u"-1"_qs, u"1"_qs, u"-3"_qs, u"-2"_qs, u"-1"_qs, u"-1"_qs}},
        {u"qq9_qt"_qs, {u""_qs, u"x"_qs, u""_qs, u""_qs, u""_qs, u""_qs}},
        {u"qq9_raw"_qs, {u"| |"_qs, u""_qs, u"没什么作用|不了解"_qs, u"别的"_qs, u""_qs, u""_qs}},
        // Skipped unless the project is of 卫生管理; an answer given all the same counts.
        {u"qq10"_qs, {u"-4"_qs, u"-1"_qs, u"1"_qs, u"1"_qs, u"-4"_qs, u"-4"_qs}},
        {u"xb"_qs, {u"1"_qs, u"-2"_qs, u"-1"_qs, u"2"_qs, u"-1"_qs, u"-1"_qs}},
        {u"xb_raw"_qs, {u""_qs, u"未知"_qs, u""_qs, u""_qs, u""_qs, u""_qs}},
    };
    for (const auto &[name, expected] : cells)
        QVERIFY2(csv.values.value(name) == expected, qPrintable(name + u": "_qs + csv.values.value(name).join(u',')));
    const Dataset kyglz = readCsv(dir.filePath(u"tdc_kyglz.csv"_qs), dir.filePath(u"tdc_kyglz_codebook.csv"_qs));
    QCOMPARE(kyglz.values.value(u"q1"_qs), (QStringList{u"4"_qs, u"4"_qs})); // bare 其它 is the item
    QCOMPARE(kyglz.values.value(u"q1_qt"_qs), (QStringList{u""_qs, u"自定"_qs}));
    QCOMPARE(kyglz.values.value(u"q8"_qs), (QStringList{u"1"_qs, u"1"_qs})); // so is bare 有
    QCOMPARE(kyglz.values.value(u"q8_raw"_qs), (QStringList{u""_qs, u""_qs}));
    QCOMPARE(kyglz.values.value(u"q15_1"_qs), (QStringList{u"<未填>"_qs, u"<未填>"_qs})); // blanks only
    const Dataset ktcc = readCsv(dir.filePath(u"tdc_ktcc.csv"_qs), dir.filePath(u"tdc_ktcc_codebook.csv"_qs));
    // The second output matches a project stored with a blank before its name and the first has a
    // blank after its own, so the join must ignore blanks at both ends.
    QCOMPARE(ktcc.values.value(u"xmbh"_qs), (QStringList{u"P1"_qs, u"P2"_qs, u""_qs}));
    // The codebook explains each code once.
    QStringList codes;
    for (const QStringList &row : parseCsv(readText(dir.filePath(u"tdc_xmfzr_codebook.csv"_qs), true)))
        if (row.value(4) == u"缺失值代码")
            codes << row.mid(0, 4).join(u'=');
    // The four joined cells are the code, the question's number, the stored column and the label.
    // The middle two are empty for a code, hence the three equals signs in a row.
    QCOMPARE(codes, (QStringList{u"-1===未填"_qs, u"-2===不在选项中"_qs, u"-3===无效"_qs, u"-4===不适用"_qs}));
    // Beside each name the paper's number and the stored column: q18 is column Q18, question 17 on paper;
    // Q17 is no longer on it.
    QHash<QString, QString> rows;
    for (const QStringList &row : parseCsv(readText(dir.filePath(u"tdc_kyglz_codebook.csv"_qs), true)))
        rows[row.value(0)] = row.mid(0, 4).join(u'|');
    QCOMPARE(rows.value(u"变量名"_qs), u"变量名|题号|存储列|变量标签"_qs);
    QCOMPARE(rows.value(u"q18"_qs), u"q18|17|Q18|17、您对澄岳基金的其它看法和建议："_qs);
    QCOMPARE(rows.value(u"q17"_qs), u"q17||Q17|（已不在问卷上的题目）"_qs);
    QCOMPARE(rows.value(u"q15_6"_qs), u"q15_6|15|Q15|没什么作用"_qs);
    QCOMPARE(rows.value(u"q1_qt"_qs), u"q1_qt|1|Q1|其它（填写内容）"_qs);
    QCOMPARE(rows.value(u"dwjb"_qs), u"dwjb||单位级别|医院级别"_qs);

    // PSPP: the codes declared user-missing and labelled, and its frequencies.
    if (QStandardPaths::findExecutable(u"pspp"_qs).isEmpty())
        QSKIP("PSPP is not installed");
    const auto tables =
        psppTables(dir.filePath(u"tdc_xmfzr.sav"_qs), u"DISPLAY DICTIONARY /VARIABLES=jszc gznx.\n"
                                                      "FREQUENCIES /VARIABLES=gznx jszc qq9_2 qq10 csrq txrq xb.\n"_qs);
    QStringList declared, labels;
    QList<QList<QStringList>> freq;
    bool afterStatistics = false;
    for (const auto &[title, rows] : tables) {
        if (title == u"Variables")
            for (const QStringList &row : rows.mid(1))
                declared << row.value(0) + u' ' + row.value(9);
        if (title == u"Value Labels")
            for (const QStringList &row : rows.mid(1))
                if (!row.value(0).startsWith(u"Footnote"))
                    labels << row.value(1) + u'=' + row.value(2);
        if (afterStatistics)
            freq << rows;
        // PSPP prints one Statistics table and then a frequency table for each variable in the
        // order of the command. Setting the flag after the test above keeps the Statistics table
        // itself out of the list.
        afterStatistics = afterStatistics || title == u"Statistics";
    }
    QCOMPARE(declared, (QStringList{u"jszc -4 THRU -1"_qs, u"gznx -4 THRU -1"_qs}));
    QCOMPARE(labels, (QStringList{u"-4[a]=不适用"_qs, u"-3[a]=无效"_qs, u"-2[a]=不在选项中"_qs, u"-1[a]=未填"_qs,
                                  u"1=正高"_qs, u"2=副高"_qs, u"3=中级及以下"_qs, u"-4.00[a]=不适用"_qs,
                                  u"-3.00[a]=无效"_qs, u"-2.00[a]=不在选项中"_qs, u"-1.00[a]=未填"_qs}));
    // The seven tables belong to the seven variables of the command. The checks below take them by
    // index, so the number must be settled first.
    QCOMPARE(freq.size(), 7); // user-missing values in the order of their codes

    QCOMPARE(frequencies(freq[0]), (QStringList{u"3.00 1"_qs, u"12.00 1"_qs, u"missing 无效 4"_qs}));
    QCOMPARE(frequencies(freq[1]), (QStringList{u"正高 2"_qs, u"副高 1"_qs, u"missing 未填 3"_qs}));
    QCOMPARE(frequencies(freq[2]),
             (QStringList{u"选中 1"_qs, u"missing 无效 1"_qs, u"missing 不在选项中 1"_qs, u"missing 未填 3"_qs}));
    QCOMPARE(frequencies(freq[3]), (QStringList{u"很大 2"_qs, u"missing 不适用 3"_qs, u"missing 未填 1"_qs}));
    QCOMPARE(frequencies(freq[4]),
             (QStringList{u"06-MAY-1968 1"_qs, u"05-JAN-1970 1"_qs, u"missing 无效 1"_qs, u"missing 未填 3"_qs}));
    QCOMPARE(frequencies(freq[5]),
             (QStringList{u"16-JUL-2011 00:00:00 1"_qs, u"16-JUL-2011 08:05:00 1"_qs, u"missing 未填 4"_qs}));
    QCOMPARE(frequencies(freq[6]),
             (QStringList{u"男 1"_qs, u"女 1"_qs, u"missing 不在选项中 1"_qs, u"missing 未填 3"_qs}));

    // pandas: Stata's extended missing values .a … .d, labelled in each number's set.
    const Dataset dta = readDta(dir.filePath(u"tdc_xmfzr.dta"_qs));
    QVERIFY2(dta.error.isEmpty(), qPrintable(dta.error));
    const QHash<QString, QString> tags{
        {u".a"_qs, u"未填"_qs}, {u".b"_qs, u"不在选项中"_qs}, {u".c"_qs, u"无效"_qs}, {u".d"_qs, u"不适用"_qs}};
    // The four labels must be in each variable's set even if no row has that status: gznx has no
    // 不适用, yet .d has to be explained.
    for (const QString &name : {u"gznx"_qs, u"jszc"_qs, u"qq9_2"_qs, u"csrq"_qs, u"txrq"_qs})
        for (auto it = tags.begin(); it != tags.end(); ++it)
            QVERIFY2(dta.valueLabels.value(name).value(it.key()) == it.value(), qPrintable(name + it.key()));
    // The order is that of the fixture rows: 12 comes first, then the first of the four invalid
    // ones, then the 3 read from “3.”.
    QCOMPARE(counts(dta.values.value(u"gznx"_qs)), (QStringList{u"12×1"_qs, u"<无效>×4"_qs, u"3×1"_qs}));
    QCOMPARE(counts(dta.values.value(u"qq9_2"_qs)),
             (QStringList{u"<未填>×3"_qs, u"1×1"_qs, u"<无效>×1"_qs, u"<不在选项中>×1"_qs}));
    QCOMPARE(counts(dta.values.value(u"qq10"_qs)), (QStringList{u"<不适用>×3"_qs, u"<未填>×1"_qs, u"1×2"_qs}));
    QCOMPARE(counts(dta.values.value(u"csrq"_qs)),
             (QStringList{u"1970-01-05×1"_qs, u"1968-05-06×1"_qs, u"<无效>×1"_qs, u"<未填>×3"_qs}));
    QCOMPARE(dta.values.value(u"txrq"_qs).mid(0, 2),
             (QStringList{u"2011-07-16 00:00:00"_qs, u"2011-07-16 08:05:00"_qs}));
}

// The ranked lists' codes are ordinal, other codes nominal, numbers and dates scale; every multi-choice
// question is a multiple dichotomy set of its flags, under its text.
void TestAnalysis::savDeclaresOrderAndResponseSets()
{
    if (QStandardPaths::findExecutable(u"pspp"_qs).isEmpty())
        QSKIP("PSPP is not installed");
    TempDatabase t;
    analysisfixture::fill(t);
    QTemporaryDir dir;
    analysis::exportAll(t.connection(), dir.path(), analysis::Format::Sav);
    // Decided from the items' meaning, not read from the model.
    const QHash<QString, QString> levels{
        {u"xmfzr q1"_qs, u"Ordinal"_qs},   {u"xmfzr xw"_qs, u"Ordinal"_qs},        {u"xmfzr jszc"_qs, u"Ordinal"_qs},
        {u"xmfzr dwjb"_qs, u"Ordinal"_qs}, {u"xmfzr qq4"_qs, u"Ordinal"_qs},       {u"xmfzr yjsds"_qs, u"Ordinal"_qs},
        {u"xmfzr xb"_qs, u"Nominal"_qs},   {u"xmfzr dwxz"_qs, u"Nominal"_qs},      {u"xmfzr xzzw"_qs, u"Nominal"_qs},
        {u"xmfzr qq1"_qs, u"Nominal"_qs},  {u"xmfzr xmlb"_qs, u"Nominal"_qs},      {u"xmfzr qq9_2"_qs, u"Nominal"_qs},
        {u"xmfzr q2a"_qs, u"Scale"_qs},    {u"xmfzr csrq"_qs, u"Scale"_qs},        {u"xmfzr txrq"_qs, u"Scale"_qs},
        {u"xmfzr xmmc"_qs, u"Nominal"_qs}, {u"kyglz q2"_qs, u"Ordinal"_qs},        {u"kyglz q7"_qs, u"Ordinal"_qs},
        {u"kyglz q9"_qs, u"Ordinal"_qs},   {u"kyglz kygznx"_qs, u"Ordinal"_qs},    {u"kyglz q1"_qs, u"Nominal"_qs},
        {u"kyglz q8"_qs, u"Nominal"_qs},   {u"kyglz sfkybmfzr"_qs, u"Nominal"_qs}, {u"flyxgz q1"_qs, u"Ordinal"_qs},
        {u"flyxgz q14"_qs, u"Ordinal"_qs}, {u"flyxgz jszc"_qs, u"Ordinal"_qs},     {u"ktcc dm"_qs, u"Nominal"_qs},
    };
    // A value is the set's name, label, coding, counted value and variables, joined the way the
    // loop below joins PSPP's cells. The outputs table has no entry, so value() gives an empty
    // text for it and the comparison demands that its file has no set.
    const QHash<QString, QString> sets{
        {u"kyglz"_qs, u"$q15 15、您认为澄岳基金对社区医疗服务的促进作用体现在哪些方面？（可多选） Dichotomies 1 "
                      u"q15_1 q15_2 q15_3 q15_4 q15_5 q15_6"_qs},
        {u"flyxgz"_qs, u"$q22 22、您认为澄岳基金对社区医疗服务的促进作用体现在哪些方面（可多选） Dichotomies 1 "
                       u"q22_1 q22_2 q22_3 q22_4 q22_5 q22_6"_qs},
        {u"xmfzr"_qs, u"$qq9 9、您认为澄岳基金对社区医疗服务的促进作用体现在哪些方面？（可多选） Dichotomies 1 "
                      u"qq9_1 qq9_2 qq9_3 qq9_4 qq9_5 qq9_6 qq9_7"_qs},
    };
    // Counts the variables compared. Without it a misspelt key, or a variable missing from the
    // file, would go unnoticed because the loop would just pass it by.
    int checked = 0;
    for (const QString &table : {u"kyglz"_qs, u"flyxgz"_qs, u"xmfzr"_qs, u"ktcc"_qs}) {
        const auto tables = psppTables(dir.filePath(u"tdc_"_qs + table + u".sav"_qs),
                                       u"DISPLAY DICTIONARY.\nMRSETS /DISPLAY NAME=ALL.\n"_qs);
        QStringList found;
        for (const auto &[title, rows] : tables) {
            if (title == u"Variables") {
                const qsizetype level = rows.value(0).indexOf(u"Measurement Level"_qs);
                QVERIFY(level > 0);
                for (const QStringList &row : rows.mid(1)) {
                    const QString key = table + u' ' + row.value(0);
                    if (levels.contains(key)) {
                        QVERIFY2(row.value(level) == levels.value(key), qPrintable(key + u": "_qs + row.value(level)));
                        ++checked;
                    }
                }
            }
            if (title == u"Multiple Response Sets")
                for (const QStringList &row : rows.mid(1))
                    found << row.value(0) + u' ' + row.value(1) + u' ' + row.value(2) + u' ' + row.value(3) + u' '
                                 + row.value(4).split(u'\n').join(u' ');
        }
        QCOMPARE(found.join(u'|'), sets.value(table));
    }
    QCOMPARE(checked, levels.size());
}

// The .sps beside the CSV, run by PSPP, gives the .sav's dictionary (labels, value labels, missing
// values, measure levels, sets) and the same frequencies of every code and flag.
void TestAnalysis::spssSyntaxReadsTheCsvAsTheSav()
{
    if (QStandardPaths::findExecutable(u"pspp"_qs).isEmpty())
        QSKIP("PSPP is not installed");
    TempDatabase t;
    analysisfixture::fill(t);
    QTemporaryDir dir;
    analysis::exportAll(t.connection(), dir.path(), analysis::Format::Csv);
    analysis::exportAll(t.connection(), dir.path(), analysis::Format::Sav);
    for (catalogue::Kind kind : kKinds) {
        const catalogue::Form &form = catalogue::form(kind);
        const analysis::Mapping mapping(form);
        // Codes and flags are the variables worth counting by value; they go into one FREQUENCIES
        // command, which is run on both sides.
        QStringList counted;
        for (const analysis::Variable &v : mapping.variables())
            if (v.kind == analysis::Variable::Kind::Code || v.kind == analysis::Variable::Kind::Flag)
                counted << v.name;
        const QString commands = u"DISPLAY DICTIONARY.\nMRSETS /DISPLAY NAME=ALL.\nFREQUENCIES /VARIABLES="_qs
                                 + counted.join(u' ') + u".\n"_qs;
        const QString syntax = readText(dir.filePath(form.table + u".sps"_qs));
        QVERIFY(syntax.startsWith(u"* Encoding: UTF-8.\n"_qs));
        QString messages;
        // The same commands follow the generated script in one run and the opening of the .sav in
        // the other, so the tables of the two must agree one for one.
        Tables fromCsv = psppRun(syntax + commands, dir.path(), &messages);
        Tables fromSav = psppTables(dir.filePath(form.table + u".sav"_qs), commands);
        // The memo with a line break cannot be read line by line; the script says so and names it.
        const bool broken = kind == catalogue::Kind::ResearchManager;
        // Checked in both directions: the form with the memo must carry the note, and the others
        // must not carry it.
        QCOMPARE(syntax.contains(u"含换行符"_qs) && syntax.contains(u"：q18.\n"_qs), broken);
        if (!broken)
            QVERIFY2(!messages.contains(u"error"_qs) && !messages.contains(u"warning"_qs), qPrintable(messages));
        // Strings are read one byte wider, for the CSV's leading ' before a formula-like text.
        for (Tables *tables : {&fromCsv, &fromSav})
            for (auto &[title, rows] : *tables)
                if (title == u"Variables")
                    for (QStringList &row : rows)
                        if (row.value(7).startsWith(u'A'))
                            row[5] = row[7] = row[8] = u"A"_qs;
        QStringList titles;
        // For the form with the broken memo the tables 0 to 2 are compared, which are the
        // variables, their value labels and the response sets. The frequencies that follow would
        // count rows that were split at the line break.
        for (qsizetype i = 0; i < fromSav.size(); ++i) {
            titles << fromSav[i].first;
            if (broken && i >= 3) // the frequencies, from rows read apart
                break;
            QVERIFY2(
                i < fromCsv.size() && fromCsv[i] == fromSav[i],
                qPrintable(form.table + u": "_qs + fromSav[i].first + u"\n"_qs + [](const QList<QStringList> &rows) {
                    QStringList lines;
                    for (const QStringList &r : rows)
                        lines << r.join(u',');
                    return lines.join(u'\n');
                }(i < fromCsv.size() ? fromCsv[i].second : QList<QStringList>())));
        }
        // Guards against a PSPP run without output. The loop above would then have compared
        // nothing and the test would pass.
        QVERIFY2(titles.size() >= 3 && titles.mid(0, 2) == (QStringList{u"Variables"_qs, u"Value Labels"_qs}),
                 qPrintable(titles.join(u", "_qs)));
        QCOMPARE(titles.contains(u"Multiple Response Sets"_qs), !mapping.responseSets().empty());
    }
}

// The .R beside the CSV, run by Rscript: the labels, the ordered factors and the counts per item and
// per status of every code and flag are the .sav's as PSPP reads it.
void TestAnalysis::rScriptReadsTheCsvAsTheSav()
{
    const QString rscript = QStandardPaths::findExecutable(u"Rscript"_qs);
    if (rscript.isEmpty())
        QSKIP("R (Rscript, Debian's r-base-core) is not installed");
    if (QStandardPaths::findExecutable(u"pspp"_qs).isEmpty())
        QSKIP("PSPP is not installed");
    TempDatabase t;
    analysisfixture::fill(t);
    analysisfixture::fillAwkward(t); // every status, a memo with a line break
    QTemporaryDir dir;
    analysis::exportAll(t.connection(), dir.path(), analysis::Format::Csv);
    analysis::exportAll(t.connection(), dir.path(), analysis::Format::Sav);
    // Per variable: its label, whether it is an ordered factor, its items' counts (a flag's 0/1), and its
    // question's statuses other than 有效.
    const char *script = R"(
args <- commandArgs(TRUE)
source(paste0(args[1], ".R"))
d <- get(args[1])
mr <- attr(d, "mrsets")
out <- character(0)
for (v in strsplit(args[2], " ")[[1]]) {
  x <- d[[v]]
  q <- v
  for (s in names(mr)) if (v %in% mr[[s]]$variables) q <- s
  out <- c(out, paste(v, "label", attr(x, "label")), paste(v, "ordered", is.ordered(x)))
  n <- table(x)
  for (k in names(n)) if (n[[k]] > 0) out <- c(out, paste(v, k, n[[k]]))
  n <- table(d[[paste0(q, "_status")]])
  for (k in names(n)[-1]) if (n[[k]] > 0) out <- c(out, paste(v, "missing", k, n[[k]]))
}
writeLines(out, "r.txt")
)";
    for (catalogue::Kind kind : kKinds) {
        const catalogue::Form &form = catalogue::form(kind);
        const analysis::Mapping mapping(form);
        QStringList counted;
        for (const analysis::Variable &v : mapping.variables())
            if (v.kind == analysis::Variable::Kind::Code || v.kind == analysis::Variable::Kind::Flag)
                counted << v.name;
        QProcess r;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Makes R read and write its texts as UTF-8 whatever the language settings of the machine,
        // since the labels are Chinese.
        env.insert(u"LC_ALL"_qs, u"C.UTF-8"_qs);
        r.setProcessEnvironment(env);
        r.setWorkingDirectory(dir.path());
        // The script finds the table's name in args[1] and the variables in args[2], joined by
        // blanks, which it splits again.
        r.start(rscript, {u"-e"_qs, QString::fromUtf8(script), form.table, counted.join(u' ')});
        QVERIFY(r.waitForFinished(120000));
        QVERIFY2(r.exitCode() == 0, r.readAllStandardError().constData());
        QStringList fromR = readText(dir.filePath(u"r.txt"_qs)).split(u'\n', Qt::SkipEmptyParts);

        QStringList fromSav;
        const Tables tables =
            psppTables(dir.filePath(form.table + u".sav"_qs),
                       u"DISPLAY DICTIONARY.\nFREQUENCIES /VARIABLES="_qs + counted.join(u' ') + u".\n"_qs);
        // Stays -1 until the Statistics table has been seen, and from then on is the position in
        // `counted` of the variable the next table belongs to. It is set at the end of a pass, so
        // the Statistics table is not counted itself.
        qsizetype next = -1;
        for (const auto &[title, rows] : tables) {
            if (title == u"Variables")
                for (const QStringList &row : rows.mid(1))
                    if (counted.contains(row.value(0)))
                        fromSav << row.value(0) + u" label "_qs + row.value(2)
                                << row.value(0) + u" ordered "_qs
                                       + (row.value(3) == u"Ordinal" ? u"TRUE"_qs : u"FALSE"_qs);
            if (next >= 0 && next < counted.size()) {
                const QString &name = counted[next++];
                // The list holds codes and flags, and an underscore is taken as the mark of a
                // flag, as in q15_1. A code variable with an underscore in its name would be
                // handled wrongly here.
                const bool flag = name.contains(u'_');
                for (QString line : frequencies(rows)) {
                    if (flag) // R counts a flag's values, PSPP names them by their labels
                        line.replace(u"未选 "_qs, u"0 "_qs).replace(u"选中 "_qs, u"1 "_qs);
                    fromSav << name + u' ' + line;
                }
            }
            if (title == u"Statistics")
                next = 0;
        }
        // Shows that a table was found for each variable of the list. It also fails with -1 if
        // there was no Statistics table at all.
        QCOMPARE(next, counted.size());
        // PSPP's tables drop the blank before " 副处长".
        for (QStringList *lines : {&fromR, &fromSav}) {
            for (QString &line : *lines)
                line = line.simplified();
            // R lists the labels and counts of one variable after the other, while PSPP gives all
            // labels first and the counts afterwards. Sorting makes the two comparable.
            lines->sort();
        }
        QCOMPARE(fromR, fromSav);
    }
}

void TestAnalysis::scriptLiteralsReadBackAsTheirText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("Chinese") << u"7、您单位临床医生承担的院外课题，澄岳基金课题所占比例为："_qs;
    QTest::newRow("quotes") << u"it's \"quoted\" ''"_qs;
    QTest::newRow("macros and escapes") << u"`x' $HOME \\ \\n ${a} %1"_qs;
    QTest::newRow("line break") << u"第一行\n第二行\r\t."_qs;
    // In SPSS syntax a period at the end of a line ends the command, so a line break left in the
    // literal would turn the second line into a command of its own.
    QTest::newRow("command end") << u"a.\nEXECUTE."_qs;
    // Longer than a piece of the SPSS literal, a character outside the BMP at the cut.
    QTest::newRow("long") << QString(39, u'长') + QString::fromUcs4(U"\U00020BB7") + QString(50, u'x');
    QTest::newRow("empty") << QString();
}

// Each script's literal of a label is read back by its language as the label (control characters as
// blanks); Stata's only by its text, with its macros put back.
void TestAnalysis::scriptLiteralsReadBackAsTheirText()
{
    QFETCH(QString, text);
    // Control characters are replaced one for one and not merged: \r\t must come back as two
    // blanks.
    QString expected = text;
    for (QChar &c : expected)
        if (c.unicode() < 0x20)
            c = u' ';
    QString stata = analysis::stataQuoted(text);
    QVERIFY(stata.startsWith(u'"') && stata.endsWith(u'"'));
    stata = stata.mid(1, stata.size() - 2);
    // Inside a Stata string a bare quote would end it, and a dollar sign or a backslash could
    // change how the text is expanded. A backquote is allowed, because it opens the macros that
    // stand for these characters.
    QVERIFY(!stata.contains(u'"') && !stata.contains(u'$') && !stata.contains(u'\\'));
    // Puts back the characters the do-file defines as local macros: it's "quoted" is written as
    // it's `dq'quoted`dq' and must return unchanged.
    stata.replace(u"`dq'"_qs, u"\""_qs)
        .replace(u"`bq'"_qs, u"`"_qs)
        .replace(u"`dl'"_qs, u"$"_qs)
        .replace(u"`bs'"_qs, u"\\"_qs);
    QCOMPARE(stata, expected);

    const QString rscript = QStandardPaths::findExecutable(u"Rscript"_qs);
    if (!rscript.isEmpty()) {
        // The literal has to consist of printable ASCII, so the R script reads the same whatever
        // encoding R assumes for it. Chinese characters must therefore be written as escapes.
        const QString r = analysis::rQuoted(text);
        for (const QChar c : r)
            QVERIFY(c.unicode() < 0x80 && c.unicode() >= 0x20);
        QTemporaryDir dir;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LC_ALL"_qs, u"C.UTF-8"_qs);
        p.setProcessEnvironment(env);
        // The empty separator keeps writeLines from adding a line break, so the file holds exactly
        // the text and can be compared without trimming.
        p.start(rscript, {u"-e"_qs, u"writeLines(%1, \"%2\", sep = \"\")"_qs.arg(r, dir.filePath(u"r.txt"_qs))});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QCOMPARE(readText(dir.filePath(u"r.txt"_qs)), expected);
    }
    if (!QStandardPaths::findExecutable(u"pspp"_qs).isEmpty()) {
        QTemporaryDir dir;
        // The smallest program that can carry a label: one variable x with one value. A literal
        // that is not closed properly would spoil the DISPLAY command too, and the marker set
        // below would remain.
        const Tables tables = psppRun(u"DATA LIST FREE /x.\nBEGIN DATA.\n1\nEND DATA.\nVARIABLE LABELS x "_qs
                                          + analysis::spssQuoted(text) + u".\nDISPLAY DICTIONARY.\n"_qs,
                                      dir.path());
        QString label = u"<no dictionary>"_qs;
        for (const auto &[title, rows] : tables)
            if (title == u"Variables") // no column of labels where there is none
                label = rows.value(0).contains(u"Label"_qs) ? rows.value(1).value(rows.value(0).indexOf(u"Label"_qs))
                                                            : QString();
        QCOMPARE(label, expected.trimmed()); // PSPP's table trims the label
    }
}

// Stata cannot run here: the do-file's lines for one variable of each kind, read as text.
void TestAnalysis::stataDoLabelsAndDecodesEachKind()
{
    using Kind = analysis::Variable::Kind;
    // Built by hand without a database, so the expected lines depend on nothing but these
    // variables.
    analysis::ScriptSource source;
    source.table = u"tdc_x"_qs;
    source.dataFile = u"tdc_x.csv"_qs;
    // Appends to source.variables, so the order of the calls fixes both the order in the script
    // and the positions the response set refers to.
    auto add = [&](const QString &name, Kind kind, const QString &label,
                   const std::vector<std::pair<int, QString>> &values = {}) {
        analysis::Variable v;
        v.name = name;
        v.kind = kind;
        v.label = label;
        v.values = values;
        source.variables.push_back(v);
    };
    add(u"q2"_qs, Kind::Code, u"2、评价：\"立项\""_qs, {{1, u"很满意"_qs}, {2, u"满意 $x"_qs}});
    add(u"q15_1"_qs, Kind::Flag, u"社区的医疗与服务能力"_qs, {{0, u"未选"_qs}, {1, u"选中"_qs}});
    add(u"q15_2"_qs, Kind::Flag, u"其它"_qs, {{0, u"未选"_qs}, {1, u"选中"_qs}});
    add(u"q2a"_qs, Kind::Number, u"拨款（万元）"_qs);
    add(u"csrq"_qs, Kind::Date, u"出生日期"_qs);
    add(u"txrq"_qs, Kind::DateTime, u"填写日期"_qs);
    // The label has 90 characters; the expected line holds 80, the limit for a Stata variable
    // label.
    add(u"q18"_qs, Kind::String, QString(90, u'意'));
    // The numbers are positions in the list of variables counted from 0, so 1 and 2 are q15_1 and
    // q15_2. A variable added before them would shift both.
    source.sets.push_back({u"$q15"_qs, u"15、作用（可多选）"_qs, {1, 2}});
    const QString text = QString::fromUtf8(analysis::stataDo(source));
    // These are parts of the script looked for one by one, each followed by a line break, so the
    // end of a line is checked as well. The dates are converted with cond(): “-1” becomes the
    // number -1 and not a failed date, and mvdecode can then turn it into .a.
    const QStringList expected{
        u"import delimited using \"tdc_x.csv\", encoding(\"utf-8\") varnames(1) case(preserve) stringcols(_all) "
        u"bindquote(strict) delimiters(\",\") clear"_qs,
        u"if \"`_qsdfirst'\" != \"q2\" rename `_qsdfirst' q2"_qs,
        u"foreach v of varlist q18 {"_qs,
        u"generate double _qsd = cond(inlist(csrq, \"-1\", \"-2\", \"-3\", \"-4\"), real(csrq), date(csrq, \"YMD\"))"_qs,
        u"format csrq %td"_qs,
        u"generate double _qsd = cond(inlist(txrq, \"-1\", \"-2\", \"-3\", \"-4\"), real(txrq), "
        u"clock(txrq, \"YMDhms\"))"_qs,
        u"format txrq %tc"_qs,
        u"destring q2 q15_1 q15_2 q2a, replace"_qs,
        u"mvdecode q2 q15_1 q15_2 q2a csrq txrq, mv(-1=.a \\ -2=.b \\ -3=.c \\ -4=.d)"_qs,
        u"label variable q2 \"2、评价：`dq'立项`dq'\""_qs,
        u"label variable q18 \""_qs + QString(80, u'意') + u'"',
        u"label define q2 ///\n    1 \"很满意\" ///\n    2 \"满意 `dl'x\" ///\n    .a \"未填\" ///\n"
        u"    .b \"不在选项中\" ///\n    .c \"无效\" ///\n    .d \"不适用\", replace\nlabel values q2 q2"_qs,
        u"label define ticked ///\n    0 \"未选\" ///\n    1 \"选中\" ///\n    .a \"未填\" ///"_qs,
        u"label values q15_1 ticked\nlabel values q15_2 ticked"_qs,
        u"label define status ///\n    .a \"未填\" ///"_qs,
        u"label values q2a status\nlabel values csrq status\nlabel values txrq status"_qs,
        u"* mrtab q15_1 q15_2, response(1)"_qs,
    };
    for (const QString &line : expected)
        QVERIFY2(text.contains(line + u'\n'), qPrintable(line));
    // mvdecode works on numbers, while the CSV is read in as texts, so it has to come after
    // destring and after the dates have been converted.
    QVERIFY(text.indexOf(u"mvdecode"_qs) > text.indexOf(u"destring"_qs));
    QVERIFY(text.indexOf(u"destring"_qs) > text.indexOf(u"format txrq"_qs));
    QVERIFY(text.startsWith(u"* 读入 tdc_x.csv"_qs));
    QVERIFY(
        text.contains(u"\nlocal dq = char(34)\nlocal bq = char(96)\nlocal dl = char(36)\nlocal bs = char(92)\n"_qs));
}

void TestAnalysis::summaryNamesEveryUnexpectedValue()
{
    TempDatabase t;
    analysisfixture::fill(t);
    QTemporaryDir dir;
    const analysis::Summary s = analysis::exportAll(t.connection(), dir.path(), analysis::Format::Csv);
    // One entry stands for one distinct value of a column together with how often it occurs. Empty
    // cells and the birth date 1900-01-01 are missing from the expected list because they count as
    // unanswered.
    QStringList found;
    for (const analysis::Unexpected &u : s.unexpected)
        found << u.table + u'.' + u.column + u'=' + u.value + u'×' + QString::number(u.count);
    // A date-time without its time (填写日期 2011-07-16) is an answer.
    QCOMPARE(found, (QStringList{u"tdc_kyglz.Q2=非常满意×1"_qs, u"tdc_kyglz.Q15=没什么作用|别的×1"_qs,
                                 u"tdc_xmfzr.q3a=十二×1"_qs, u"tdc_xmfzr.qq15=2011-02-30×1"_qs,
                                 u"tdc_ktcc.l_date=两千×1"_qs, u"tdc_ktcc.dm=14×1"_qs}));
    const QStringList lines = s.lines();
    QVERIFY(lines.contains(u"有 6 个答案不在选项中或无效，原文保存在各题的 _raw 变量中："_qs));
    QVERIFY(lines.contains(u"  tdc_kyglz.Q2（q2_raw）：“非常满意” 1 次，不在选项中"_qs));
    QVERIFY(lines.contains(u"  tdc_xmfzr.qq15（qq15_raw）：“2011-02-30” 1 次，无效（“2011-02-30”不是有效的日期）"_qs));
    // Four tables, each with its codebook and the scripts that read it.
    QStringList files;
    for (const analysis::FileWritten &f : s.files)
        files << QFileInfo(f.path).fileName();
    QCOMPARE(files.mid(0, 5), (QStringList{u"tdc_kyglz.csv"_qs, u"tdc_kyglz_codebook.csv"_qs, u"tdc_kyglz.sps"_qs,
                                           u"tdc_kyglz.do"_qs, u"tdc_kyglz.R"_qs}));
    QCOMPARE(files.size(), 20);
    // targetFiles() must name the files exportAll() writes, in the same order, so that existing
    // ones can be found before anything is written.
    QCOMPARE(files,
             analysis::targetFiles(dir.path(), analysis::Format::Csv).replaceInStrings(dir.path() + u'/', QString()));
    // A table takes five files, so the third table begins at position 10.
    QCOMPARE(s.files[10].path, dir.filePath(u"tdc_xmfzr.csv"_qs));
    QCOMPARE(s.files[10].rows, qint64(2));
    // With room for 2 of the 6 values, the last line must tell that 4 more were left out.
    const QStringList shortened = s.lines(2);
    QCOMPARE(shortened.last(), u"……另有 4 种未列出"_qs);
}

void TestAnalysis::variablesAreUniqueAndStable()
{
    for (catalogue::Kind kind : kKinds) {
        const analysis::Mapping m(catalogue::form(kind));
        QSet<QString> names;
        for (const analysis::Variable &v : m.variables()) {
            QVERIFY2(!names.contains(v.name), qPrintable(v.name));
            names.insert(v.name);
            // Stata allows 32 characters in a variable name and does not let it start with a
            // digit.
            QVERIFY2(v.name.size() <= 32 && v.name.at(0).isLetter(), qPrintable(v.name));
            QVERIFY2(v.label.size() <= 80, qPrintable(v.name)); // Stata's limit
        }
    }
    // The names analysts' scripts use do not move between exports.
    const analysis::Mapping kyglz(catalogue::form(catalogue::Kind::ResearchManager));
    // The first eight names are compared in order, so putting a question before them or renaming
    // one fails here.
    QStringList first;
    for (size_t i = 0; i < 8; ++i)
        first << kyglz.variables()[i].name;
    QCOMPARE(first, (QStringList{u"guid"_qs, u"txrq"_qs, u"txrq_raw"_qs, u"jszc"_qs, u"jszc_raw"_qs, u"sfkybmfzr"_qs,
                                 u"sfkybmfzr_raw"_qs, u"kygznx"_qs}));
}

void TestAnalysis::adminWritesTheFolder()
{
    TempDatabase t;
    analysisfixture::fill(t);
    // The admin program is a process of its own that opens the same database file, so the test
    // gives up its connection first.
    t.connection().close();
    QTemporaryDir dir;
    // Runs the program on the test's database and returns its exit code, with both output streams
    // in `out`. The key goes through the environment, so it does not stand among the arguments.
    auto admin = [&](const QStringList &args, QString &out) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QSD_DB_PASSWORD"_qs, t.key());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(QSD_ADMIN), QStringList{u"--database"_qs, t.path()} + args);
        p.waitForFinished(60000);
        out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    };
    QString out;
    QCOMPARE(admin({u"export"_qs, u"--format"_qs, u"dta"_qs, dir.path()}, out), 0);
    QVERIFY2(out.contains(u"tdc_xmfzr.dta：2 行"_qs), qPrintable(out));
    QVERIFY2(out.contains(u"tdc_xmfzr.q3a（q3a_raw）：“十二” 1 次"_qs), qPrintable(out));
    const Dataset ktcc = readDta(dir.filePath(u"tdc_ktcc.dta"_qs));
    QVERIFY2(ktcc.error.isEmpty(), qPrintable(ktcc.error));
    QCOMPARE(ktcc.rows(), 3);
    // The exit codes tell the failures apart: 2 for wrong arguments, with the usage shown, and 1
    // for a run that could not be done, such as one into a folder that does not exist.
    QCOMPARE(admin({u"export"_qs, u"--format"_qs, u"xlsx"_qs, dir.path()}, out), 2);
    QVERIFY(out.contains(u"export --format csv|sav|dta DIR"_qs));
    QCOMPARE(admin({u"export"_qs, u"--format"_qs, u"csv"_qs, dir.filePath(u"absent"_qs)}, out), 1);
    QVERIFY2(out.contains(u"文件夹不存在"_qs), qPrintable(out));
    // The exchange workbook works as before.
    QCOMPARE(admin({u"export"_qs, dir.filePath(u"book"_qs)}, out), 0);
    // The argument was “book”, so the program must add the extension itself.
    QVERIFY(QFileInfo::exists(dir.filePath(u"book.xls"_qs)));
}

void TestAnalysis::exportWindowWritesTheChosenFormat()
{
    TempDatabase t;
    QTemporaryDir dir;
    ExportWindow w(t.connection());
    w.show();
    auto *format = testsupport::child<QComboBox>(&w, "AnalysisFormat");
    auto *button = testsupport::child<QPushButton>(&w, "AnalysisButton");
    {
        // With no rows the window must show its message and not ask for a folder at all. The block
        // ends the script's life before the next one is made.
        DialogScript script;
        script.expectOk(u"没有需要导出的数据，请先填写完调查问卷后再导出"_qs);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(script.done());
        QVERIFY(script.fileRequests().isEmpty());
    }
    // The window was opened on an empty database and is kept, so the next click shows that the
    // check for data is made at the time of the click.
    analysisfixture::fill(t);
    format->setCurrentIndex(format->findText(u"Stata (.dta)"_qs));
    {
        DialogScript script;
        script.expectFile(QString()); // cancelled: nothing written
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(script.done());
        QVERIFY(script.fileRequests().value(0).folder);
        QVERIFY(QDir(dir.path()).isEmpty());
    }
    DialogScript script;
    // The dialogs are expected in this order: the choice of the folder, then the closing message.
    // done() below checks that both were shown.
    script.expectFile(dir.path()).expectOk();
    QTest::mouseClick(button, Qt::LeftButton);
    // The macro keeps the event loop running while it waits, which the window needs to learn from
    // the worker that the files are finished.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isWorking(), 60000); // the files are written on a worker thread
    QVERIFY(script.done());
    const QString shown = script.last().text;
    QVERIFY2(shown.startsWith(u"已导出 "_qs + QDir::toNativeSeparators(dir.filePath(u"tdc_kyglz.dta：2 行"_qs))),
             qPrintable(shown));
    QVERIFY2(shown.contains(u"tdc_kyglz.Q2（q2_raw）：“非常满意” 1 次"_qs), qPrintable(shown));
    QCOMPARE(script.last().caption, u"提示"_qs);
    const Dataset xmfzr = readDta(dir.filePath(u"tdc_xmfzr.dta"_qs));
    QVERIFY2(xmfzr.error.isEmpty(), qPrintable(xmfzr.error));
    QCOMPARE(xmfzr.rows(), 2);
    QVERIFY(!QFileInfo::exists(dir.filePath(u"tdc_xmfzr.sav"_qs)));
    const QList<QStringList> trail = t.rows(u"tdc_log"_qs, {u"action"_qs, u"detail"_qs});
    // One entry in spite of three clicks: neither the click without data nor the cancelled choice
    // of a folder may leave a trace in the log.
    QCOMPARE(trail.size(), 1);
    QCOMPARE(trail[0][0], u"导出"_qs);
    QCOMPARE(trail[0][1], u"分析用文件（dta）%1：tdc_kyglz 2 行，tdc_flyxgz 1 行，tdc_xmfzr 2 行，tdc_ktcc 3 行"_qs.arg(
                              QDir::toNativeSeparators(dir.path())));
    // The window must be ready for another export afterwards, with the panel gone and the button
    // usable again.
    QVERIFY(w.Panel1->isHidden());
    QVERIFY(button->isEnabled());
}

void TestAnalysis::exportWindowAsksBeforeReplacing()
{
    TempDatabase t;
    analysisfixture::fill(t);
    QTemporaryDir dir;
    // One of the twenty target files exists already. The question must name it alone, and its
    // content has no byte-order mark, which the last check makes use of.
    QFile old(dir.filePath(u"tdc_ktcc.csv"_qs));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    ExportWindow w(t.connection());
    w.show();
    auto *format = testsupport::child<QComboBox>(&w, "AnalysisFormat");
    format->setCurrentIndex(format->findText(u"CSV (UTF-8，附编码表)"_qs));
    auto *button = testsupport::child<QPushButton>(&w, "AnalysisButton");
    {
        DialogScript script;
        script.expectFile(dir.path()).expectNo(u"文件夹中已有 tdc_ktcc.csv，是否覆盖？"_qs);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(script.done());
        // No must be the default answer, so pressing Enter without reading does not overwrite a
        // file.
        QCOMPARE(script.last().defaultAnswer, ui::Answer::No);
        QCOMPARE(readText(old.fileName()), u"old"_qs);
        // A refusal stops the whole export: the files that would not have replaced anything are
        // not written either.
        QVERIFY(!QFileInfo::exists(dir.filePath(u"tdc_kyglz.csv"_qs)));
    }
    DialogScript script;
    script.expectFile(dir.path()).expectYes().expectOk();
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isWorking(), 60000); // the files are written on a worker thread
    QVERIFY(script.done());
    // With `true`, readText() demands the byte-order mark. The old content has none, so the check
    // cannot pass unless the file was really replaced.
    QVERIFY(readText(old.fileName(), true).startsWith(u"xmmc,xmbh,txsj,txsj_raw,name"_qs));
}

// Creates the QApplication the window tests need and runs the slots. The moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestAnalysis)
#include "tst_analysis.moc"
