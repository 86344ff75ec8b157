"""Print a workbook as JSON as xlrd sees it: sheet names, cells as text, shared strings."""
import json
import sys

import xlrd


def text(cell):
    if cell.ctype == xlrd.XL_CELL_TEXT:
        return cell.value
    if cell.ctype == xlrd.XL_CELL_EMPTY or cell.ctype == xlrd.XL_CELL_BLANK:
        return ""
    return repr(cell.value)


# on_demand keeps the shared-string table, which a full load releases.
book = xlrd.open_workbook(sys.argv[1], on_demand=True)
sst = list(book._sharedstrings)
out = {
    "sheets": [
        {"name": s.name,
         "rows": [[text(s.cell(r, c)) for c in range(s.ncols)] for r in range(s.nrows)]}
        for s in book.sheets()
    ],
    "sst": sst,
}
json.dump(out, sys.stdout)
