"""Reads a worksheet with xlrd and prints what the tests compare as JSON:
the code page, the size, and per cell its text, kind and font.

Usage: read_sheet.py FILE.xls
"""
import json
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
rows = []
for r in range(sheet.nrows):
    row = []
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_EMPTY:
            row.append(None)
            continue
        font = book.font_list[book.xf_list[cell.xf_index].font_index]
        row.append({
            "text": cell.value if cell.ctype == xlrd.XL_CELL_TEXT else None,
            "kind": cell.ctype,
            "font": {"name": font.name, "bold": font.bold, "height": font.height},
            "align": book.xf_list[cell.xf_index].alignment.hor_align,
        })
    rows.append(row)
json.dump({"encoding": book.encoding, "biff": book.biff_version, "nrows": sheet.nrows,
           "ncols": sheet.ncols, "rows": rows}, sys.stdout)
