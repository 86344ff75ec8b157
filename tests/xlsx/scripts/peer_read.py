#!/usr/bin/python3
"""Reads every sheet of a workbook with another program and prints it as JSON:
{"sheets": [{"name": ..., "rows": [[cell text, ...], ...]}]}, each row without its trailing empty cells
and the sheet without its trailing empty rows.

peer_read.py openpyxl|values|libreoffice|gnumeric|npm FILE [NPM_PREFIX]
"values" is openpyxl's reading of typed cells turned into the texts Excel shows for them."""
import csv, datetime, glob, json, os, subprocess, sys, tempfile

def trimmed(rows):
    rows = [list(r) for r in rows]
    for r in rows:
        while r and r[-1] == "":
            r.pop()
    while rows and not rows[-1]:
        rows.pop()
    return rows

def shown(v, fmt):
    if v is None:
        return ""
    if isinstance(v, bool):
        return "TRUE" if v else "FALSE"
    if isinstance(v, datetime.datetime):
        if v.time() == datetime.time(0) and not any(c in fmt.lower() for c in "hs"):
            return v.strftime("%Y-%m-%d")
        return v.strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(v, datetime.date):
        return v.isoformat()
    if isinstance(v, datetime.time):
        return v.strftime("%H:%M:%S")
    if isinstance(v, float):
        return str(int(v)) if v.is_integer() else repr(v)
    return str(v)

def with_openpyxl(path, typed):
    import openpyxl
    wb = openpyxl.load_workbook(path, read_only=True, data_only=True)
    out = []
    for ws in wb.worksheets:
        rows = []
        for row in ws.iter_rows():
            cells = []
            for c in row:
                if c.value is None:
                    cells.append("")
                elif typed:
                    cells.append(shown(c.value, getattr(c, "number_format", "") or ""))
                else:
                    cells.append(c.value if isinstance(c.value, str) else "<%s>" % type(c.value).__name__)
            rows.append(cells)
        out.append({"name": ws.title, "rows": trimmed(rows)})
    return out

def from_csvs(files_by_sheet):
    out = []
    for name, f in files_by_sheet:
        with open(f, newline="", encoding="utf-8") as h:
            out.append({"name": name, "rows": trimmed(csv.reader(h))})
    return out

def with_libreoffice(path):
    work = tempfile.mkdtemp()
    subprocess.run(["soffice", "-env:UserInstallation=file://" + work + "/profile", "--headless",
                    "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                    "--outdir", work, path], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stem = os.path.splitext(os.path.basename(path))[0]
    files = sorted(glob.glob(os.path.join(work, stem + "-*.csv")))
    return from_csvs([(os.path.basename(f)[len(stem) + 1:-4], f) for f in files])

def with_gnumeric(path):
    work = tempfile.mkdtemp()
    subprocess.run(["ssconvert", "-S", "-T", "Gnumeric_stf:stf_csv", path, os.path.join(work, "out_%s.csv")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    files = sorted(glob.glob(os.path.join(work, "out_*.csv")))
    return from_csvs([(os.path.basename(f)[4:-4], f) for f in files])

def with_npm(path, prefix):
    script = """
const XLSX = require(process.argv[2]);
const wb = XLSX.readFile(process.argv[1]);
const out = wb.SheetNames.map(n => ({name: n, rows: XLSX.utils.sheet_to_json(wb.Sheets[n],
  {header: 1, raw: true, defval: ""}).map(r => r.map(v => typeof v === "string" ? v : "<" + typeof v + ">"))}));
process.stdout.write(JSON.stringify(out));
"""
    r = subprocess.run(["node", "-e", script, path, os.path.join(prefix, "node_modules", "xlsx")],
                       check=True, capture_output=True)
    return [{"name": s["name"], "rows": trimmed(s["rows"])} for s in json.loads(r.stdout)]

peer, path = sys.argv[1], sys.argv[2]
if peer == "openpyxl":
    sheets = with_openpyxl(path, False)
elif peer == "values":
    sheets = with_openpyxl(path, True)
elif peer == "libreoffice":
    sheets = with_libreoffice(path)
elif peer == "gnumeric":
    sheets = with_gnumeric(path)
else:
    sheets = with_npm(path, sys.argv[3])
sys.stdout.write(json.dumps({"sheets": sheets}, ensure_ascii=False))
