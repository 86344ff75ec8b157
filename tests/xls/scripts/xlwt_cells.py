"""Write one sheet of number, date, time and error cells, one case a row, the way xlwt does.

Usage: xlwt_cells.py OUT.xls CASES.json, where CASES is a list of objects, either
{"format": "...", "value": number} (formats xlwt knows are stored as built-in indices,
others as FORMAT records) or {"error": code} (a BOOLERR error cell; by its code, as xlwt's
own names of error values are partly wrong)."""
import json
import sys

import xlwt

cases = json.load(open(sys.argv[2], encoding="utf-8"))
book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("S")
sheet.write(0, 0, "值")
for r, case in enumerate(cases, start=1):
    if "error" in case:
        sheet.row(r).set_cell_error(0, case["error"])
    else:
        sheet.write(r, 0, case["value"], xlwt.easyxf(num_format_str=case["format"]))
book.save(sys.argv[1])
