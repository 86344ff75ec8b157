"""Write the exchange workbook the way another program would: xlwt, mixed cell types."""
import datetime
import sys

import xlwt

book = xlwt.Workbook(encoding="utf-8")

s1 = book.add_sheet("DBGrid1")
# Columns in another order than ours, plus a column we do not know.
for c, name in enumerate(["单位名称", "额外列", "GUID", "填写日期", "年份"]):
    s1.write(0, c, name)
s1.write(1, 0, "  北京大学  ")        # blanks kept as stored
s1.write(1, 1, "忽略")
s1.write(1, 2, "{A1B2C3D4-0000-4000-8000-000000000001}")
s1.write(1, 3, datetime.date(2011, 7, 15), xlwt.easyxf(num_format_str="YYYY-MM-DD"))
s1.write(1, 4, 2011)                  # a year typed as a number
s1.write(2, 0, "清华大学")
s1.write(2, 3, "", xlwt.easyxf("font: bold on"))  # a styled blank cell
s1.write(2, 4, 2010.0)

s2 = book.add_sheet("DBGrid2")
for c, name in enumerate(["xh", "xmmc", "cgmc"]):
    s2.write(0, c, name)
for r in range(1, 4):
    s2.write(r, 0, r)                 # small integers: RK/MULRK
    s2.write(r, 1, "项目%d" % r)
s2.write(1, 2, 3.5)
s2.write(2, 2, -0.25)
s2.write(3, 2, True)

s3 = book.add_sheet("DBGrid3")
s3.write(0, 0, "项目名称")

book.save(sys.argv[1])
