"""Seed inputs for the reader's fuzz target, from the committed fixtures.

A leading byte 0 marks a whole file, 1 a bare workbook stream, 2 a file opened by its path."""
import os
import sys

import xlrd.compdoc

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, "..", "fixtures")
out = os.path.join(here, "corpus")
os.makedirs(out, exist_ok=True)
for name in ("gnumeric.xls", "libreoffice.xls"):
    data = open(os.path.join(fixtures, name), "rb").read()
    stream = xlrd.compdoc.CompDoc(data, logfile=sys.stderr).get_named_stream("Workbook")
    open(os.path.join(out, name + ".stream"), "wb").write(b"\x01" + stream)
    if len(data) < 10000:
        open(os.path.join(out, name + ".file"), "wb").write(b"\x00" + data)
        open(os.path.join(out, name + ".path"), "wb").write(b"\x02" + data)
