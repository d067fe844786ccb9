"""Reads an .xlsx workbook with openpyxl and prints what the tests compare
as JSON: the size, per cell its text, kind and boldness, and each column's
width.

Usage: read_xlsx.py FILE.xlsx
"""
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
rows = []
for row in sheet.iter_rows():
    cells = []
    for cell in row:
        if cell.value is None:
            cells.append(None)
            continue
        cells.append({
            "text": cell.value if isinstance(cell.value, str) else None,
            "kind": 1 if cell.data_type in ("s", "inlineStr") else 0,
            "font": {"name": cell.font.name, "bold": 1 if cell.font.b else 0,
                     "height": int(round((cell.font.sz or 0) * 20))},
        })
    rows.append(cells)
# An empty sheet still shows one row of nothing.
while rows and all(cell is None for cell in rows[-1]):
    rows.pop()
widths = {key: dim.width for key, dim in sheet.column_dimensions.items() if dim.customWidth}
json.dump({"sheets": len(book.worksheets), "nrows": len(rows),
           "ncols": max((len(r) for r in rows), default=0), "rows": rows, "widths": widths}, sys.stdout)
