#!/usr/bin/python3
"""Cross-check of the statistics and the analysis files on one fixture of awkward answers.

The fixture is written straight into a new database file with the stock sqlcipher shell, so that every
stored text is exactly as planted.  Every question of every table is then counted by this script's own
reading (reading.py, questionnaires.py: nothing of the program's model), and the same counts are taken
from `qsd-admin stats KIND QUESTION --csv`, from PSPP's FREQUENCIES of the .sav (user-missing values
included), from pandas' value counts of the .dta and from the .csv export read with its codebook.
Every difference is printed as table, question, source, item or status, expected, got.

Exit status: 0 when all agree, 1 on a difference, 77 (skipped) when a tool is missing.

    crosscheck.py --admin PATH/qsd-admin [--keep DIR]
"""

import argparse
import collections
import csv
import datetime
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import fixture  # noqa: E402
from questionnaires import CHOICE, DATE, DATETIME, MULTI, NUMBER, TABLES, TEXT, stats_questions  # noqa: E402
from reading import ANSWERED, EMPTY, STATUSES, read, trim  # noqa: E402

SKIP = 77
PASSWORD = "crosscheck-key"
CODES = {-1: "未填", -2: "不在选项中", -3: "无效", -4: "不适用"}
STATA_CODES = {".a": "未填", ".b": "不在选项中", ".c": "无效", ".d": "不适用"}
NO_STATUS = "(缺失，无状态)"  # a missing value that carries no status


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


# ---------------------------------------------------------------------------------------------- fixture

def sql_text(value):
    return "'" + value.replace("'", "''") + "'"


def plant(admin, database, tables):
    env = dict(os.environ, QSD_DB_PASSWORD=PASSWORD, LANG="C.UTF-8")
    run([admin, "--database", database, "init"], env)
    lines = ["PRAGMA key=%s;" % sql_text(PASSWORD), "BEGIN;"]
    for table, rows in tables.items():
        for row in rows:
            columns = ", ".join('"%s"' % c for c in row)
            values = ", ".join(sql_text(v) for v in row.values())
            lines.append("INSERT INTO %s (%s) VALUES (%s);" % (table, columns, values))
    lines.append("COMMIT;")
    subprocess.run(["sqlcipher", database], input="\n".join(lines).encode(), check=True,
                   stdout=subprocess.DEVNULL)


def run(command, env=None, cwd=None):
    p = subprocess.run(command, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if p.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(command), p.returncode,
                                                   p.stderr.decode(errors="replace")))
    return p.stdout.decode()


# ------------------------------------------------------------------------------------ independent count

class Counts:
    """One question's figures: answered per item, rows per status, n and sum of numbers, dates by year."""

    def __init__(self):
        self.items = collections.Counter()
        self.statuses = collections.Counter()
        self.answered = 0
        self.n = 0
        self.total = 0.0
        self.years = collections.Counter()


def count_table(questions, rows, this_year):
    counts = {}
    for q in questions:
        c = Counts()
        for row in rows:
            r = read(q, row.get(q.column, ""), row, this_year)
            if r.status != ANSWERED:
                c.statuses[r.status] += 1
                continue
            c.answered += 1
            for i in r.items:
                c.items[i] += 1
            if r.number is not None:
                c.n += 1
                c.total += r.number
            if r.date is not None:
                c.years[r.date.year] += 1
        counts[q.column] = c
    return counts


def expected_figures(q, c):
    """The figures a source should show for `q`, as {key: value}."""
    f = {}
    for s in STATUSES:
        f["status " + s] = c.statuses[s]
    if q.kind in (CHOICE, MULTI):
        for i in range(len(q.items)):
            f["item %d %s" % (i + 1, q.labels[i].strip())] = c.items[i]
    if q.kind == NUMBER:
        f["n"] = c.n
        f["mean"] = c.total / c.n if c.n else None
    if q.kind in (DATE, DATETIME):
        for y, k in c.years.items():
            f["year %d" % y] = k
    if q.kind == TEXT:
        f["answered"] = c.answered
    return f


# ------------------------------------------------------------------------------------------- statistics

SUMMARY_ROWS = {"有效合计", "总计", "合计", "回答次数", "回答人数", "有效数(n)", "问卷数"}


def first_table(text):
    rows = list(csv.reader(io.StringIO(text.lstrip("\ufeff"))))
    # title, header, then rows up to the first empty line
    body = []
    for row in rows[2:]:
        if not any(cell.strip() for cell in row):
            break
        body.append(row)
    return rows[1] if len(rows) > 1 else [], body


def stats_figures(q, text, problems):
    header, body = first_table(text)
    f = collections.Counter()
    seen = collections.Counter()
    item_rows = collections.Counter()
    labels = {q.labels[i].strip(): i for i in range(len(q.labels))}
    # Items (and years) stand above the status rows; below them only figures and the listed values.
    below = False
    for row in body:
        label = row[0].lstrip("'")
        cell = row[1] if len(row) > 1 else ""
        seen[label] += 1
        if label in STATUSES:
            f["status " + label] += int(cell)
            below = True
        elif q.kind == NUMBER and label.startswith("有效数"):
            f["n"] = int(cell)
        elif q.kind == NUMBER and label == "均值":
            f["mean"] = None if cell in ("—", "") else float(cell)
        elif q.kind == TEXT and label == "已填":
            f["answered"] = int(cell)
        elif below or label in SUMMARY_ROWS or q.kind in (NUMBER, TEXT):
            pass  # the listed values, the totals, a number's other figures, a text's frequent answers
        elif q.kind in (CHOICE, MULTI) and label.strip() in labels:
            i = labels[label.strip()]
            f["item %d %s" % (i + 1, q.labels[i].strip())] += int(cell)
            item_rows[i] += 1
        elif q.kind in (DATE, DATETIME) and re.fullmatch(r"[0-9]{4}", label):
            f["year %s" % label] += int(cell)
        else:
            problems.append(("row", "“%s”" % label, "no such row", cell))
    for i, rows in item_rows.items():
        if rows > 1:  # "正高 " beside "正高"
            problems.append(("item rows", "“%s”" % q.labels[i].strip(), "1 row", "%d rows" % rows))
    for s in STATUSES:
        f.setdefault("status " + s, 0)
    if EMPTY not in seen:
        problems.append(("row", EMPTY, "always shown", "missing"))
    return dict(f)


def stats_output(admin, database, kind, q):
    env = dict(os.environ, QSD_DB_PASSWORD=PASSWORD, LANG="C.UTF-8")
    return run([admin, "--database", database, "stats", kind, q.column, "--csv"], env)


# ------------------------------------------------------------------------------------------------ files

def numeric_variables(q):
    if q.kind == MULTI:
        return ["%s_%d" % (q.var, i + 1) for i in range(len(q.items))]
    if q.kind == TEXT:
        return []
    return [q.var]


def file_expected(q, c):
    """Per variable: {key: count}: the values, the statuses; numbers also n and mean."""
    out = {}
    for k, var in enumerate(numeric_variables(q)):
        f = {"status " + s: c.statuses[s] for s in STATUSES}
        f["status " + NO_STATUS] = 0
        if q.kind == CHOICE:
            for i in range(len(q.items)):
                f["value %d" % (i + 1)] = c.items[i]
        elif q.kind == MULTI:
            f["value 1"] = c.items[k]
            f["value 0"] = c.answered - c.items[k]
        elif q.kind == NUMBER:
            f["n"] = c.n
            f["mean"] = c.total / c.n if c.n else None
        else:
            for y, n in c.years.items():
                f["year %d" % y] = n
        out[var] = f
    return out


class Values:
    """The values of one variable as a source has them: a number (a date: its year), a status word,
    NO_STATUS, or ("text", value) for a string."""

    def __init__(self):
        self.counts = collections.Counter()  # value or status -> rows

    def figures(self, kind):
        f = collections.Counter()
        n, total = 0, 0.0
        for value, k in self.counts.items():
            if isinstance(value, tuple):
                f["value “%s”" % value[1]] += k
            elif isinstance(value, str):
                f["status " + value] += k
            elif kind in (CHOICE, MULTI):
                f["value %g" % value] += k
            elif kind == NUMBER:
                n += k
                total += value * k
            else:
                f["year %d" % value] += k
        if kind == NUMBER:
            f["n"] = n
            f["mean"] = total / n if n else None
        return f


SPSS_EPOCH = datetime.datetime(1582, 10, 14)


def pspp_values(sav, variables, dates, workdir, texts=()):
    """FREQUENCIES of each variable, dates shown as plain numbers (seconds since 1582-10-14)."""
    syntax = os.path.join(workdir, "freq.sps")
    out = os.path.join(workdir, "freq.csv")
    with open(syntax, "w", encoding="utf-8") as s:
        s.write("SET TNUMBERS=VALUES.\nSET TVARS=NAMES.\nGET FILE='%s'.\n" % sav)
        if dates:
            s.write("FORMATS %s (F20.0).\n" % " ".join(dates))
        others = [v for v in variables if v not in dates]
        if others:
            s.write("FORMATS %s (F30.6).\n" % " ".join(others))
        s.write("FREQUENCIES /VARIABLES=%s /STATISTICS=NONE.\n" % " ".join(list(variables) + list(texts)))
    run(["pspp", syntax, "-O", "format=csv", "-o", out], cwd=workdir)
    with open(out, encoding="utf-8") as f:
        rows = list(csv.reader(f))
    values = {v: Values() for v in list(variables) + list(texts)}
    current = None
    section = None
    for row in rows:
        if not row:
            continue
        m = re.match(r"Table: (.*)", row[0])
        if m:
            current = m.group(1).strip() if m.group(1).strip() in values else None
            section = None
            continue
        if current is None or len(row) < 3:
            continue
        if row[0] in ("Valid", "Missing"):
            section = row[0]
        elif row[0] == "Total":
            section = None
            continue
        if section is None or row[1] == "Total" or (row[1] == "" and current not in texts):
            continue
        cell, frequency = row[1].strip(), row[2].strip()
        if frequency == "":
            continue
        k = int(float(frequency))
        if current in texts:
            values[current].counts[("text", cell)] += k
            continue
        if cell in (".", "System"):
            values[current].counts[NO_STATUS] += k
            continue
        number = float(cell)
        if section == "Missing" and int(number) in CODES:
            values[current].counts[CODES[int(number)]] += k
        elif section == "Missing":
            values[current].counts[NO_STATUS] += k
        elif current in dates:
            values[current].counts[(SPSS_EPOCH + datetime.timedelta(seconds=number)).year] += k
        else:
            values[current].counts[number] += k
    return values


def pspp_labels(sav, dates, workdir):
    """Per variable of the .sav: its missing values and its value labels {value: label}; dates shown as
    plain numbers, so that their labels' values read as such."""
    syntax = os.path.join(workdir, "dictionary.sps")
    out = os.path.join(workdir, "dictionary.csv")
    with open(syntax, "w", encoding="utf-8") as s:
        s.write("SET TVARS=NAMES.\nGET FILE='%s'.\n" % sav)
        if dates:
            s.write("FORMATS %s (F20.0).\n" % " ".join(dates))
        s.write("DISPLAY DICTIONARY.\n")
    run(["pspp", syntax, "-O", "format=csv", "-o", out], cwd=workdir)
    with open(out, encoding="utf-8") as f:
        rows = list(csv.reader(f))
    missing, labels = {}, collections.defaultdict(dict)
    table, variable, header = None, None, []
    for row in rows:
        if not row:
            continue
        if row[0].startswith("Table: "):
            table, header = row[0][7:], []
            continue
        if table == "Variables" and row[0] == "Name":
            header = row
        elif table == "Variables" and "Missing Values" in header:
            missing[row[0]] = row[header.index("Missing Values")]
        elif table == "Value Labels" and len(row) >= 3 and row[0] != "Variable Value":
            variable = row[0] or variable
            value = re.sub(r"\[.*\]$", "", row[1])
            try:
                labels[variable][float(value)] = row[2]
            except ValueError:
                pass
    return missing, labels


def sav_label_problems(variables, missing, labels):
    problems = []
    for var in variables:
        if missing.get(var) != "-4 THRU -1":
            problems.append((var, "missing values", "-4 THRU -1", missing.get(var)))
        for code, word in CODES.items():
            if labels.get(var, {}).get(float(code)) != word:
                problems.append((var, "label %d" % code, word, labels.get(var, {}).get(float(code))))
    return problems


# Stata's extended missing values .a … .d of a long, as its value-label tables hold them.
STATA_LONG_MISSING = {2147483622: "未填", 2147483623: "不在选项中", 2147483624: "无效", 2147483625: "不适用"}

DTA_LABELS_SCRIPT = r"""
import json, sys
import pandas as pd
r = pd.io.stata.StataReader(sys.argv[1])
r.read(convert_categoricals=False)
names = list(r.varlist) if hasattr(r, "varlist") else list(r._varlist)
sets = getattr(r, "lbllist", None) or getattr(r, "_lbllist")
labels = {k: {str(int(a)): b for a, b in v.items()} for k, v in r.value_labels().items()}
print(json.dumps({n: labels.get(s, {}) for n, s in zip(names, sets)}))
"""


def dta_label_problems(dta, variables):
    import json
    labels = json.loads(run([sys.executable, "-c", DTA_LABELS_SCRIPT, dta]))
    problems = []
    for var in variables:
        for code, word in STATA_LONG_MISSING.items():
            got = labels.get(var, {}).get(str(code))
            if got != word:
                problems.append((var, "label .%s" % "abcd"[code - 2147483622], word, got))
    return problems


PANDAS_SCRIPT = r"""
import json, sys
import pandas as pd
df = pd.read_stata(sys.argv[1], convert_missing=True, convert_categoricals=False, convert_dates=False)
out = {}
for c in df.columns:
    counts = {}
    for v in df[c]:
        if isinstance(v, str):
            if c in sys.argv[2:]:
                key = "text " + v.strip()
                counts[key] = counts.get(key, 0) + 1
            continue
        if type(v).__name__ == "StataMissingValue":
            key = "missing " + v.string
        else:
            key = repr(float(v))
        counts[key] = counts.get(key, 0) + 1
    out[c] = counts
print(json.dumps(out))
"""


def pandas_values(dta, variables, dates, datetimes, texts=()):
    import json
    counts = json.loads(run([sys.executable, "-c", PANDAS_SCRIPT, dta] + list(texts)))
    values = {}
    for var in list(variables) + list(texts):
        v = Values()
        for key, k in counts.get(var, {}).items():
            if key.startswith("text "):
                v.counts[("text", key[5:])] += k
            elif key.startswith("missing "):
                v.counts[STATA_CODES.get(key[8:], NO_STATUS)] += k
            elif key == "nan":
                v.counts[NO_STATUS] += k
            else:
                number = float(key)
                if var in dates:
                    v.counts[(datetime.date(1960, 1, 1) + datetime.timedelta(days=number)).year] += k
                elif var in datetimes:
                    v.counts[(datetime.datetime(1960, 1, 1) + datetime.timedelta(milliseconds=number)).year] += k
                else:
                    v.counts[number] += k
        values[var] = v
    return values


def codebook_codes(path):
    """The status codes the codebook documents: {code: status word}."""
    with open(path, encoding="utf-8-sig") as f:
        text = f.read()
    found = {}
    for m in re.finditer(r"(-[1-4])\s*[=:：]\s*(未填|不在选项中|无效|不适用)", text):
        found[int(m.group(1))] = m.group(2)
    for row in csv.reader(io.StringIO(text)):
        cells = [c.strip().lstrip("'") for c in row]
        codes = [c for c in cells if c in ("-1", "-2", "-3", "-4")]
        words = [c for c in cells if c in STATUSES]
        if len(codes) == 1 and len(words) == 1:
            found[int(codes[0])] = words[0]
    return found


def csv_values(path, codebook, variables, kinds, texts=()):
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.DictReader(f))
    values = {}
    for var in list(variables) + list(texts):
        v = Values()
        for row in rows:
            cell = row.get(var)
            if cell is None:
                v.counts[NO_STATUS] += 1
                continue
            cell = cell.strip()
            if var in texts:
                v.counts[("text", cell)] += 1
            elif cell in ("-1", "-2", "-3", "-4"):
                v.counts[codebook.get(int(cell), NO_STATUS)] += 1
            elif cell == "":
                v.counts[NO_STATUS] += 1
            elif kinds[var] in (DATE, DATETIME):
                v.counts[int(cell[:4])] += 1
            else:
                v.counts[float(cell)] += 1
        values[var] = v
    return values


# ---------------------------------------------------------------------------------------------- compare

def compare(differences, table, question, source, expected, got):
    for key in sorted(set(expected) | set(got), key=str):
        e, g = expected.get(key, 0), got.get(key, 0)
        # the statistics print two decimals
        if key == "mean" and e is not None and g is not None and abs(e - g) <= 0.005 + 1e-9 * abs(e):
            continue
        if e != g:
            differences.append((table, question, source, key, e, g))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--admin", required=True)
    parser.add_argument("--keep", help="leave the database and the files in this folder")
    args = parser.parse_args()
    if not shutil.which("sqlcipher"):
        skip("the sqlcipher shell is not installed")
    if not shutil.which("pspp"):
        skip("PSPP is not installed")
    try:
        import pandas  # noqa: F401
    except ImportError:
        skip("pandas is not installed for %s" % sys.executable)

    workdir = args.keep or tempfile.mkdtemp(prefix="crosscheck-")
    os.makedirs(workdir, exist_ok=True)
    database = os.path.join(workdir, "QSD.db")
    if os.path.exists(database):
        os.remove(database)
    this_year = datetime.date.today().year

    rows = {}
    for kind, table, questions in TABLES:
        if kind != "ktcc":
            rows[kind] = fixture.survey_rows(kind, questions)
    rows["ktcc"] = fixture.output_rows([r["项目名称"] for r in rows["xmfzr"]])
    plant(args.admin, database, {table: rows[kind] for kind, table, _ in TABLES})

    env = dict(os.environ, QSD_DB_PASSWORD=PASSWORD, LANG="C.UTF-8")
    exports = {}
    for fmt in ("sav", "dta", "csv"):
        folder = os.path.join(workdir, fmt)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        run([args.admin, "--database", database, "export", "--format", fmt, folder], env)
        exports[fmt] = folder

    differences = []
    compared = collections.Counter()
    projects = {trim(r["项目名称"]) for r in rows["xmfzr"]}
    for kind, table, questions in TABLES:
        counts = count_table(questions, rows[kind], this_year)
        # The statistics of the outputs count those of a stored project.
        if kind == "ktcc":
            known = [r for r in rows[kind] if trim(r["xmmc"]) in projects]
            stats_counts = count_table(questions, known, this_year)
            unknown = len(rows[kind]) - len(known)
        else:
            stats_counts = counts
        for q in stats_questions(questions, kind):
            problems = []
            output = stats_output(args.admin, database, kind, q)
            got = stats_figures(q, output, problems)
            if kind == "ktcc":  # outputs of no stored project are said, not dropped
                said = re.search(r"另有 ([0-9]+) 条产出的项目名称不是任何项目绩效调查表的项目名称", output)
                got["outputs of no project"] = int(said.group(1)) if said else "not said"
            expected = expected_figures(q, stats_counts[q.column])
            if kind == "ktcc":
                expected["outputs of no project"] = unknown
            compare(differences, table, q.column, "stats", expected, got)
            for what, key, e, g in problems:
                differences.append((table, q.column, "stats", "%s %s" % (what, key), e, g))
            compared["stats"] += 1

        variables, kinds, dates, datetimes = [], {}, [], []
        for q in questions:
            for var in numeric_variables(q):
                variables.append(var)
                kinds[var] = q.kind
                if q.kind == DATE:
                    dates.append(var)
                if q.kind == DATETIME:
                    datetimes.append(var)
        # The outputs carry their project's number, found by the trimmed project name.
        texts = ["xmbh"] if kind == "ktcc" else []
        sources = {
            "PSPP .sav": pspp_values(os.path.join(exports["sav"], table + ".sav"), variables, dates + datetimes,
                                     workdir, texts),
            "pandas .dta": pandas_values(os.path.join(exports["dta"], table + ".dta"), variables, dates, datetimes,
                                         texts),
        }
        sav = os.path.join(exports["sav"], table + ".sav")
        for var, key, e, g in sav_label_problems(variables, *pspp_labels(sav, dates + datetimes, workdir)):
            differences.append((table, var, "PSPP .sav", key, e, g))
        for var, key, e, g in dta_label_problems(os.path.join(exports["dta"], table + ".dta"), variables):
            differences.append((table, var, "pandas .dta", key, e, g))
        codebook = codebook_codes(os.path.join(exports["csv"], table + "_codebook.csv"))
        for code, word in CODES.items():
            if codebook.get(code) != word:
                differences.append((table, "-", "CSV codebook", "code %d" % code, word, codebook.get(code)))
        sources[".csv"] = csv_values(os.path.join(exports["csv"], table + ".csv"), codebook, variables, kinds,
                                     texts)
        if texts:
            numbers = {trim(r["项目名称"]): r["项目编号"] for r in rows["xmfzr"]}
            expected = collections.Counter("value “%s”" % numbers.get(trim(r["xmmc"]), "") for r in rows[kind])
            for source, values in sources.items():
                compare(differences, table, "xmmc (xmbh)", source, expected, values["xmbh"].figures(TEXT))
                compared[source] += 1
        for q in questions:
            for var, expected in file_expected(q, counts[q.column]).items():
                for source, values in sources.items():
                    compare(differences, table, "%s (%s)" % (q.column, var), source, expected,
                            values[var].figures(q.kind))
                    compared[source] += 1

    for d in differences:
        print("DIFF\t%s\t%s\t%s\t%s\texpected %s\tgot %s" % d)
    by_source = collections.Counter(d[2] for d in differences)
    questions_differing = collections.defaultdict(set)
    for d in differences:
        questions_differing[d[2]].add((d[0], d[1]))
    print()
    for source in sorted(compared):
        print("%-12s %4d compared, %4d differences in %d questions/variables" % (
            source, compared[source], by_source[source], len(questions_differing[source])))
    if not args.keep:
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
