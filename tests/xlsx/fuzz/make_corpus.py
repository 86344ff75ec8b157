#!/usr/bin/python3
"""Writes the seed corpus of fuzz_xlsx_reader from the committed fixtures: each whole workbook (first
byte 0), and the sheet and shared-string parts of each (first byte 1 and 2)."""
import glob, os, zipfile

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")
for path in sorted(glob.glob(os.path.join(here, "..", "fixtures", "*.xlsx"))):
    stem = os.path.splitext(os.path.basename(path))[0]
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 10000:
        open(os.path.join(out, stem + ".file"), "wb").write(b"\0" + data)
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        sheet = next((n for n in names if n.startswith("xl/worksheets/") and n.endswith(".xml")), None)
        if sheet:
            open(os.path.join(out, stem + ".sheet"), "wb").write(b"\1" + z.read(sheet)[:8000])
        if "xl/sharedStrings.xml" in names:
            open(os.path.join(out, stem + ".strings"), "wb").write(b"\2" + z.read("xl/sharedStrings.xml")[:8000])
