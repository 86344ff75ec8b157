/*
 * Builds, as UTF-8 bytes, the scripts with which SPSS, Stata and R read an exported CSV file and
 * restore what it cannot hold: types, labels, reasons for missing answers and multi-choice sets.
 * Each of the three builders walks the same ScriptSource: its variables in column order, and its
 * sets, whose members are indices into those variables. Text placed in a script first goes through
 * the target language's quoting function, which blanks control characters and escapes the rest.
 * Within a script the order matters: columns are read, dates and numbers converted, and only then
 * are status codes turned into missing values and labels attached.
 */
#include "analysis/Syntax.h"

#include "catalogue/Answer.h"

#include <algorithm>
#include <functional>

namespace analysis {

namespace {

using Kind = Variable::Kind;

// True for dates and flags too, not just Number: these are the columns that can hold a negative
// status code, so they get the missing values and status labels.
bool numeric(const Variable &v)
{
    return v.kind != Kind::String;
}

bool dated(const Variable &v)
{
    return v.kind == Kind::Date || v.kind == Kind::DateTime;
}

// Control characters (line breaks, tabs) would end a literal or a line: blanks instead.
QString plain(const QString &text)
{
    QString out = text;
    // One blank for each character, so the length stays the same: a CR LF pair becomes two blanks.
    for (QChar &c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    return out;
}

// Pieces of at most `size` characters, never between the halves of a surrogate pair.
QStringList pieces(const QString &text, qsizetype size)
{
    QStringList out;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype n = std::min(size, text.size() - at);
        // A cut after a high surrogate moves back by one, so the pair opens the next piece. The
        // last piece is exempt, or a text ending in a lone high surrogate would give n = 0 and
        // never finish. For the same reason size must be at least 2.
        if (at + n < text.size() && text.at(at + n - 1).isHighSurrogate())
            --n;
        out << text.mid(at, n);
        at += n;
    }
    // An empty text still gives one piece, so that spssQuoted writes '' and a label is never left
    // without its literal.
    if (out.isEmpty())
        out << QString();
    return out;
}

// Names joined into lines of a few each, every line after the first indented.
QString nameLines(const QStringList &names, const QString &indent)
{
    // Eight names to a line: ten names give a line of eight and an indented line of two. No names
    // give an empty string, so a command that needs a list has to be left out by the caller.
    QStringList lines;
    for (qsizetype i = 0; i < names.size(); i += 8)
        lines << names.mid(i, 8).join(u' ');
    return lines.join(u'\n' + indent);
}

QStringList namesOf(const std::vector<Variable> &variables, const std::function<bool(const Variable &)> &which)
{
    // Keeps the order of the variables, which the /KEEP list in spssSyntax depends on.
    QStringList names;
    for (const Variable &v : variables)
        if (which(v))
            names << v.name;
    return names;
}

// The question a numeric variable answers, for the status it carries: its own name, or for a
// multi-choice's flag the set's.
QString questionOf(const Variable &v, const std::vector<Variable> &variables, const std::vector<ResponseSet> &sets)
{
    // Members are compared by address, so v must be a reference into `variables` itself; a copy
    // would match no set and fall through to its own name. mid(1) drops the leading $ of the set's
    // name: a flag in $q5 gives q5.
    for (const ResponseSet &s : sets)
        for (int i : s.variables)
            if (&variables[size_t(i)] == &v)
                return s.name.mid(1);
    return v.name;
}

const QString kBadLinesNote =
    u"以下文本变量中有的值含换行符，SPSS 和 PSPP 按行读入 CSV，会把这些行读错，请改用 .sav 文件（导出格式 sav）"_qs;

} // namespace

QString spssQuoted(const QString &text)
{
    QStringList parts;
    // Quotes are doubled after the cut, so a doubled pair is never split between two literals.
    // it's becomes 'it''s'.
    for (const QString &piece : pieces(plain(text), 40)) {
        QString p = piece;
        p.replace(u'\'', u"''"_qs);
        parts << u'\'' + p + u'\'';
    }
    // A long text as pieces joined by "+", each on its own line.
    return parts.join(u" +\n      "_qs);
}

QString stataQuoted(const QString &text)
{
    // Stata expands ` and $ even inside quotes; these and the quote itself come from macros the
    // do-file defines at its top.
    QString out;
    // One pass over the characters, so the ` that a replacement brings in is not replaced again.
    // a$b is written as "a`dl'b".
    for (const QChar c : plain(text)) {
        if (c == u'"')
            out += u"`dq'"_qs;
        else if (c == u'`')
            out += u"`bq'"_qs;
        else if (c == u'$')
            out += u"`dl'"_qs;
        else if (c == u'\\')
            out += u"`bs'"_qs;
        else
            out += c;
    }
    return u'"' + out + u'"';
}

QString rQuoted(const QString &text)
{
    // ASCII only, so that the script reads the same in any locale.
    QString out = u"\""_qs;
    const QString p = plain(text);
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QChar c = p.at(i);
        // A backslash is enough for these two; other ASCII characters go in as they are.
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += c;
        } else if (c.unicode() < 0x80) {
            out += c;
        } else if (c.isHighSurrogate() && i + 1 < p.size() && p.at(i + 1).isLowSurrogate()) {
            // A character beyond the 16-bit range is written as one code point in braces, and its
            // second half is skipped.
            out += u"\\U{%1}"_qs.arg(QChar::surrogateToUcs4(c, p.at(i + 1)), 0, 16);
            ++i;
        } else {
            out += u"\\u%1"_qs.arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return out + u'"';
}

QByteArray spssSyntax(const ScriptSource &source)
{
    const std::vector<Variable> &vars = source.variables;
    QString s;
    // In SPSS a line starting with * is a command that runs to a period at the end of a line. Each
    // comment line therefore ends in one; without it the next line would be swallowed.
    s += u"* Encoding: UTF-8.\n"_qs;
    s +=
        u"* 读入 %1：变量标签、值标签、缺失值（-1 未填，-2 不在选项中，-3 无效，-4 不适用）、测量级别与多选题集合，与导出的 .sav 文件相同.\n"_qs
            .arg(source.dataFile);
    s += u"* 请在 CSV 文件所在的文件夹中运行，或在 /FILE 中写出它的完整路径.\n"_qs;
    if (!source.lineBreaks.isEmpty())
        s += u"* 注意：%1：%2.\n"_qs.arg(kBadLinesNote, source.lineBreaks.join(u' '));
    s += u"* 文本开头的 ' 是 CSV 为防止电子表格把它当作公式而加的（其后为 = + - @），读入后去掉.\n"_qs;
    // FIRSTCASE=2 skips the row of names, so columns are matched by position alone: the list below
    // must have every variable in the file's order.
    s += u"GET DATA\n  /TYPE=TXT\n  /FILE=%1\n  /ENCODING='UTF-8'\n  /ARRANGEMENT=DELIMITED\n"
         u"  /FIRSTCASE=2\n  /DELIMITERS=','\n  /QUALIFIER='\"'\n  /VARIABLES="_qs.arg(spssQuoted(source.dataFile));
    for (const Variable &v : vars) {
        s += u"\n    "_qs;
        switch (v.kind) {
        case Kind::String:
            // One more byte than the longest text: room for the CSV's leading '.
            s += v.name + u" A"_qs + QString::number(std::min(32767, std::max(1, v.width) + 1));
            break;
        case Kind::Code:
        case Kind::Flag:
            s += v.name + u" F8.0"_qs;
            break;
        case Kind::Number:
            s += v.name + u" F40.0"_qs; // no implied decimals: "12" is 12
            break;
        case Kind::Date:
            // Read under a temporary name with @ in front, leaving the real name free for the
            // numeric variable made below. Ten characters hold 2024-05-31; the 19 of a DateTime
            // add the time.
            s += u'@' + v.name + u" A10"_qs;
            break;
        case Kind::DateTime:
            s += u'@' + v.name + u" A19"_qs;
            break;
        }
    }
    s += u".\n"_qs;
    // Dates as text first: a status's code is no date.
    bool anyDate = false;
    for (const Variable &v : vars) {
        if (!dated(v))
            continue;
        anyDate = true;
        const bool day = v.kind == Kind::Date;
        // A leading minus marks a status code: "-1" is read with F2.0 and stored as the number -1,
        // which MISSING VALUES later covers. Anything else is read as a date or time.
        s += u"NUMERIC %1 (%2).\nDO IF (SUBSTR(@%1, 1, 1) = '-').\nCOMPUTE %1 = NUMBER(@%1, F2.0).\nELSE.\n"
             u"COMPUTE %1 = NUMBER(@%1, %3).\nEND IF.\n"_qs.arg(v.name, day ? u"DATE11"_qs : u"DATETIME20"_qs,
                                                                day ? u"SDATE10"_qs : u"YMDHMS19"_qs);
    }
    // NUMERIC appends its variables at the end of the file. Listing all real names in /KEEP puts
    // the dates back in their places and drops the @ columns; without dates neither is needed.
    const QStringList all = namesOf(vars, [](const Variable &) { return true; });
    if (anyDate)
        s += u"ADD FILES /FILE=* /KEEP=%1.\n"_qs.arg(nameLines(all, u"    "_qs));
    const QStringList numbers = namesOf(vars, [](const Variable &v) { return v.kind == Kind::Number; });
    if (!numbers.isEmpty())
        s += u"FORMATS %1 (F10.2).\n"_qs.arg(nameLines(numbers, u"    "_qs));
    // Only a ' followed by one of the four characters is removed: '=1+2 becomes =1+2, while 'tis
    // stays as it is.
    const QStringList strings = namesOf(vars, [](const Variable &v) { return v.kind == Kind::String; });
    if (!strings.isEmpty())
        s += u"DO REPEAT s = %1.\nIF (SUBSTR(s, 1, 1) = \"'\" AND INDEX(\"=+-@\", SUBSTR(s, 2, 1)) > 0) "
             u"s = SUBSTR(s, 2).\nEND REPEAT.\n"_qs.arg(nameLines(strings, u"    "_qs));
    s += u"VARIABLE LABELS"_qs;
    for (size_t i = 0; i < vars.size(); ++i)
        s += (i ? u"\n  /"_qs : u"\n  "_qs) + vars[i].name + u' ' + spssQuoted(vars[i].label);
    s += u".\n"_qs;
    s += u"VALUE LABELS"_qs;
    bool first = true;
    // Strings are passed over, as the labelled values are numbers. Numbers and dates have no items
    // of their own but still get the status labels, for their negative codes.
    for (const Variable &v : vars) {
        if (!numeric(v))
            continue;
        s += (first ? u"\n  "_qs : u"\n  /"_qs) + v.name;
        first = false;
        for (const auto &[value, label] : v.values)
            s += u"\n    "_qs + QString::number(value) + u' ' + spssQuoted(label);
        for (catalogue::Status status : missingStatuses())
            s += u"\n    "_qs + QString::number(missingCode(status)) + u' ' + spssQuoted(catalogue::statusName(status));
    }
    s += u".\n"_qs;
    // Given as a range because SPSS takes at most three single missing values for a variable and
    // there are four codes.
    const QStringList numericNames = namesOf(vars, numeric);
    if (!numericNames.isEmpty())
        s += u"MISSING VALUES %1 (%2 THRU %3).\n"_qs.arg(nameLines(numericNames, u"    "_qs))
                 .arg(kLowestMissingCode)
                 .arg(kHighestMissingCode);
    // Every variable falls into exactly one of the three lists; `ordered` counts only for Code.
    const QStringList ordinal = namesOf(vars, [](const Variable &v) { return v.kind == Kind::Code && v.ordered; });
    const QStringList nominal = namesOf(vars, [](const Variable &v) {
        return v.kind == Kind::String || v.kind == Kind::Flag || (v.kind == Kind::Code && !v.ordered);
    });
    const QStringList scale = namesOf(vars, [](const Variable &v) { return v.kind == Kind::Number || dated(v); });
    QStringList levels;
    if (!ordinal.isEmpty())
        levels << nameLines(ordinal, u"    "_qs) + u" (ORDINAL)"_qs;
    if (!nominal.isEmpty())
        levels << nameLines(nominal, u"    "_qs) + u" (NOMINAL)"_qs;
    if (!scale.isEmpty())
        levels << nameLines(scale, u"    "_qs) + u" (SCALE)"_qs;
    if (!levels.isEmpty())
        s += u"VARIABLE LEVEL %1.\n"_qs.arg(levels.join(u"\n  /"_qs));
    if (!source.sets.empty()) {
        s += u"MRSETS"_qs;
        for (const ResponseSet &set : source.sets) {
            QStringList members;
            for (int i : set.variables)
                members << vars[size_t(i)].name;
            // The label goes in with the same arg() call as the other parts, so a % and digit
            // inside it are not taken for a place to fill. VALUE=1 makes 1 the ticked value.
            s += u"\n  /MDGROUP NAME=%1 LABEL=%2\n    VARIABLES=%3 VALUE=1"_qs.arg(set.name, spssQuoted(set.label),
                                                                                   nameLines(members, u"      "_qs));
        }
        s += u".\n"_qs;
    }
    // SPSS holds back transformations such as COMPUTE and IF until something reads the data; this
    // makes them run.
    s += u"EXECUTE.\n"_qs;
    return s.toUtf8();
}

QByteArray stataDo(const ScriptSource &source)
{
    const std::vector<Variable> &vars = source.variables;
    QString s;
    s +=
        u"* 读入 %1：变量标签、值标签、缺失值（.a 未填，.b 不在选项中，.c 无效，.d 不适用），与导出的 .dta 文件相同。\n"_qs
            .arg(source.dataFile);
    s += u"* Stata 14 或更新版本；请在 CSV 文件所在的文件夹中运行（cd），或写出它的完整路径。\n"_qs;
    if (!source.lineBreaks.isEmpty())
        s += u"* 含换行符的文本（%1）由 bindquote(strict) 读入。\n"_qs.arg(source.lineBreaks.join(u' '));
    s += u"version 14\n"_qs;
    // These must come before the first text from stataQuoted, which is the file name in the import
    // line just below. The characters are made from their ASCII codes, so none has to be written
    // literally.
    s += u"local dq = char(34)\nlocal bq = char(96)\nlocal dl = char(36)\nlocal bs = char(92)\n"_qs;
    // Every column comes in as text, so codes, dates and the leading ' reach the steps below
    // unchanged.
    s += u"import delimited using %1, encoding(\"utf-8\") varnames(1) case(preserve) stringcols(_all) "
         u"bindquote(strict) delimiters(\",\") clear\n"_qs.arg(stataQuoted(source.dataFile));
    // The file begins with a byte-order mark, which some versions take into the first name.
    if (!vars.empty())
        s += u"unab _qsdall : *\ngettoken _qsdfirst : _qsdall\nif \"`_qsdfirst'\" != \"%1\" rename `_qsdfirst' %1\n"_qs
                 .arg(vars.front().name);
    // The CSV's leading ' before = + - @, a tab or a carriage return, put there against spreadsheet
    // formulas.
    const QStringList strings = namesOf(vars, [](const Variable &v) { return v.kind == Kind::String; });
    // In Stata a line break ends the command, so wrapped name lists get /// at each break, here
    // and below.
    if (!strings.isEmpty())
        s +=
            u"foreach v of varlist %1 {\n    quietly replace `v' = usubstr(`v', 2, .) if ustrlen(`v') > 1 & "
            u"usubstr(`v', 1, 1) == \"'\" & (strpos(\"=+-@\", usubstr(`v', 2, 1)) > 0 | inlist(usubstr(`v', 2, 1), char(9), char(13)))\n}\n"_qs
                .arg(nameLines(strings, u"    "_qs).replace(u'\n', u" ///\n"_qs));
    // Dates and times from their text; a status's code stays a number.
    for (const Variable &v : vars) {
        if (!dated(v))
            continue;
        const bool day = v.kind == Kind::Date;
        // Stored as double because clock() counts milliseconds, too many for a float to keep
        // exactly. The new column is placed beside the old one and then takes over its name, so
        // the column order holds.
        s += u"generate double _qsd = cond(inlist(%1, \"-1\", \"-2\", \"-3\", \"-4\"), real(%1), %2(%1, \"%3\"))\n"
             u"order _qsd, after(%1)\ndrop %1\nrename _qsd %1\nformat %1 %4\n"_qs.arg(
                 v.name, day ? u"date"_qs : u"clock"_qs, day ? u"YMD"_qs : u"YMDhms"_qs, day ? u"%td"_qs : u"%tc"_qs);
    }
    // Dates are left out, being numeric already from the step above.
    const QStringList plainNumbers = namesOf(vars, [](const Variable &v) { return numeric(v) && !dated(v); });
    if (!plainNumbers.isEmpty())
        s += u"destring %1, replace\n"_qs.arg(nameLines(plainNumbers, u"    "_qs).replace(u'\n', u" ///\n"_qs));
    // Comes after the dates and destring because mvdecode works on numbers, not text. The pairs
    // are written out here, so they must agree with missingTag(), which supplies the letters for
    // the labels.
    const QStringList numericNames = namesOf(vars, numeric);
    if (!numericNames.isEmpty())
        s += u"mvdecode %1, mv(-1=.a \\ -2=.b \\ -3=.c \\ -4=.d)\n"_qs.arg(
            nameLines(numericNames, u"    "_qs).replace(u'\n', u" ///\n"_qs));
    for (const Variable &v : vars) {
        QString label = v.label;
        // The cut is made before quoting, so macros do not count towards the 80. If the 80th unit
        // is the first half of a surrogate pair, it is dropped too and 79 remain.
        if (label.size() > 80) // Stata's limit, as in the .dta
            label.truncate(label.at(79).isHighSurrogate() ? 79 : 80);
        s += u"label variable %1 %2\n"_qs.arg(v.name, stataQuoted(label));
    }
    // Added to every label set by `define`, so each labelled variable can show why a value is
    // missing.
    QString statuses;
    for (catalogue::Status status : missingStatuses())
        statuses += u" ///\n    .%1 %2"_qs.arg(QChar::fromLatin1(missingTag(status)),
                                               stataQuoted(catalogue::statusName(status)));
    auto define = [&](const QString &name, const std::vector<std::pair<int, QString>> &values) {
        s += u"label define "_qs + name;
        for (const auto &[value, label] : values)
            s += u" ///\n    "_qs + QString::number(value) + u' ' + stataQuoted(label);
        s += statuses + u", replace\n"_qs;
    };
    bool ticked = false, status = false;
    for (const Variable &v : vars) {
        // A Code variable has a label set of its own, under its own name. Flags share one, defined
        // from the first flag's values, so all flags must have the same values. Numbers and dates
        // share a set with the statuses alone.
        if (v.kind == Kind::Code) {
            define(v.name, v.values);
            s += u"label values %1 %1\n"_qs.arg(v.name);
        } else if (v.kind == Kind::Flag) {
            if (!ticked)
                define(u"ticked"_qs, v.values);
            ticked = true;
            s += u"label values %1 ticked\n"_qs.arg(v.name);
        } else if (numeric(v)) {
            if (!status)
                define(u"status"_qs, {});
            status = true;
            s += u"label values %1 status\n"_qs.arg(v.name);
        }
    }
    if (!source.sets.empty()) {
        s += u"* 多选题：每题各选项为 0/1 变量（1 = 选中），同一题的变量缺失状态相同。Stata 没有多选题集合，\n"
             u"* 可用 mrtab（ssc install mrtab）按题统计，例如下面各行（去掉行首的 * 即可运行）：\n"_qs;
        for (const ResponseSet &set : source.sets) {
            QStringList members;
            for (int i : set.variables)
                members << vars[size_t(i)].name;
            // Kept on one line however many members there are: only the leading * makes it a
            // comment, and a wrapped line would run as a command.
            s += u"* mrtab %1, response(1)\n"_qs.arg(members.join(u' '));
        }
    }
    return s.toUtf8();
}

QByteArray rScript(const ScriptSource &source)
{
    const std::vector<Variable> &vars = source.variables;
    const QString frame = source.table;
    QString s;
    s += u"# Reads %1 as the data frame %2: variable labels (attribute \"label\"), factors with the\n"
         u"# items' labels (ordered factors for ranked lists), dates and times, and each question's status.\n"_qs.arg(
             source.dataFile, frame);
    s += u"# Run it from the folder of the CSV file: source(\"%1.R\").\n"_qs.arg(frame);
    s += u"#\n# Where a question has no answer, its variables are NA and the factor <question>_status (one per\n"
         u"# question, after the data's columns) says why: 有效 answered, 未填 empty, 不在选项中 not among the\n"
         u"# items, 无效 invalid, 不适用 skipped by the form (the CSV's codes -1 ... -4).  The stored text of\n"
         u"# such an answer is in <question>_raw.  Texts lose the ' the CSV puts before = + - @, a tab or a\n"
         u"# carriage return against spreadsheet formulas.\n"_qs;
    if (!source.sets.empty())
        s += u"#\n# Multi-choice questions: one 0/1 variable per item (1 ticked), listed in attr(%1, \"mrsets\");\n"
             u"# e.g. colSums(%1[attr(%1, \"mrsets\")[[1]]$variables], na.rm = TRUE) counts each item.\n"_qs.arg(frame);
    // local() keeps the helper functions and d out of the user's workspace; only the finished data
    // frame is assigned.
    s += frame + u" <- local({\n"_qs;
    s += u"  codes <- c(\"-1\", \"-2\", \"-3\", \"-4\")\n"_qs;
    // Labels are matched to codes by position: "-1" is the first code and so level 2, "-3" level
    // 4, and a value that is no code level 1, answered. missingStatuses() must therefore list the
    // statuses in the order -1 to -4.
    QStringList statusNames{rQuoted(catalogue::statusName(catalogue::Status::Answered))};
    for (catalogue::Status status : missingStatuses())
        statusNames << rQuoted(catalogue::statusName(status));
    s += u"  statuses <- c(%1)\n"_qs.arg(statusNames.join(u", "_qs));
    s += u"  status <- function(x) factor(ifelse(x %in% codes, match(x, codes) + 1L, 1L), levels = 1:5, "
         u"labels = statuses)\n"_qs;
    s += u"  value <- function(x) { x[x %in% codes] <- NA; x }\n"_qs;
    s += u"  text <- function(x) sub(\"^'(?=[-=+@\\t\\r])\", \"\", x, perl = TRUE)\n"_qs;
    // With na.strings empty, an answer that reads NA stays text instead of becoming a missing
    // value.
    s += u"  d <- read.csv(%1, fileEncoding = \"UTF-8-BOM\", encoding = \"UTF-8\", colClasses = \"character\",\n"
         u"                na.strings = character(0), check.names = FALSE)\n"_qs.arg(rQuoted(source.dataFile));
    QStringList statusDone;
    for (const Variable &v : vars) {
        const QString col = u"d[["_qs + rQuoted(v.name) + u"]]"_qs;
        if (numeric(v)) {
            const QString question = questionOf(v, vars, source.sets);
            // The status is taken before the conversion below turns the codes into NA. For a
            // multi-choice question the first flag speaks for the whole set, whose members share
            // their status.
            if (!statusDone.contains(question)) {
                s += u"  d[[%1]] <- status(%2)\n"_qs.arg(rQuoted(question + u"_status"_qs), col);
                statusDone << question;
            }
        }
        switch (v.kind) {
        case Kind::String:
            s += u"  %1 <- text(%1)\n"_qs.arg(col);
            break;
        case Kind::Code: {
            QStringList levels, labels;
            // The levels are the stored numbers and the labels the items' texts, in the same
            // order; R pairs them by position.
            for (const auto &[value, label] : v.values) {
                levels << QString::number(value);
                labels << rQuoted(label);
            }
            s += u"  %1 <- factor(value(%1), levels = c(%2),\n    labels = c(%3)%4)\n"_qs.arg(
                col, levels.join(u", "_qs), labels.join(u",\n      "_qs),
                v.ordered ? u", ordered = TRUE"_qs : QString());
            break;
        }
        case Kind::Flag:
            s += u"  %1 <- as.integer(value(%1))\n"_qs.arg(col);
            break;
        case Kind::Number:
            s += u"  %1 <- as.numeric(value(%1))\n"_qs.arg(col);
            break;
        case Kind::Date:
            // arg() fills only numbered places, so %Y, %m and %d reach R untouched.
            s += u"  %1 <- as.Date(value(%1), format = \"%Y-%m-%d\")\n"_qs.arg(col);
            break;
        case Kind::DateTime:
            // Clock times as written on the forms, with no time zone to shift them.
            s += u"  %1 <- as.POSIXct(value(%1), tz = \"UTC\", format = \"%Y-%m-%d %H:%M:%S\")\n"_qs.arg(col);
            break;
        }
        // Set last, because factor() and the as. functions return a new vector without the old
        // one's attributes.
        s += u"  attr(%1, \"label\") <- %2\n"_qs.arg(col, rQuoted(v.label));
    }
    if (!source.sets.empty()) {
        QStringList sets;
        for (const ResponseSet &set : source.sets) {
            QStringList members;
            for (int i : set.variables)
                members << rQuoted(vars[size_t(i)].name);
            // Named without the leading $, as in the <question>_status columns, so a set and its
            // status can be matched by name.
            sets << u"    %1 = list(label = %2,\n      variables = c(%3))"_qs.arg(
                rQuoted(set.name.mid(1)), rQuoted(set.label), members.join(u", "_qs));
        }
        s += u"  attr(d, \"mrsets\") <- list(\n%1)\n"_qs.arg(sets.join(u",\n"_qs));
    }
    s += u"  d\n})\n"_qs;
    return s.toUtf8();
}

} // namespace analysis
