"""Reads the workbooks of xlsx_reader_sample back with one independent
reader and compares every cell with what the sample wrote.

Usage: check_xlsx_readers.py READER SAMPLE_PROGRAM WORK_FOLDER [SHEETJS_PREFIX]
READER is openpyxl, soffice (LibreOffice), ssconvert (Gnumeric) or sheetjs.
"""
import csv
import json
import os
import shutil
import subprocess
import sys

reader, sample, work = sys.argv[1:4]
folder = os.path.join(work, reader)
subprocess.run([sample, folder], check=True)
with open(os.path.join(folder, "expected.json"), encoding="utf-8") as f:
    expected = json.load(f)
books = sorted(expected)


def text(value):
    return "" if value is None else str(value)


def from_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return [row for row in csv.reader(f)]


def read_openpyxl():
    import openpyxl
    result = {}
    for name in books:
        sheet = openpyxl.load_workbook(os.path.join(folder, name)).worksheets[0]
        result[name] = [[text(v) for v in row] for row in sheet.iter_rows(values_only=True)]
    return result


def read_soffice():
    out = os.path.join(folder, "soffice")
    os.makedirs(out, exist_ok=True)
    profile = "file://" + os.path.join(work, "soffice-profile")
    # Comma, double quote, UTF-8 (76), from line 1; text cells as shown.
    subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--norestore",
                    "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", out]
                   + [os.path.join(folder, name) for name in books],
                   check=True, stdout=subprocess.DEVNULL, timeout=240)
    return {name: from_csv(os.path.join(out, name[:-len(".xlsx")] + ".csv")) for name in books}


def read_ssconvert():
    result = {}
    for name in books:
        out = os.path.join(folder, name + ".ssconvert.csv")
        subprocess.run(["ssconvert", "--export-type=Gnumeric_stf:stf_csv", os.path.join(folder, name), out],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
        result[name] = from_csv(out)
    return result


def read_sheetjs():
    prefix = sys.argv[4]
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "read_xlsx_sheetjs.js")
    node = shutil.which("node") or shutil.which("nodejs")
    done = subprocess.run([node, script, prefix] + [os.path.join(folder, name) for name in books],
                          check=True, capture_output=True, timeout=120)
    rows = json.loads(done.stdout)
    return {name: [[text(v) for v in row] for row in rows[i]] for i, name in enumerate(books)}


readers = {"openpyxl": read_openpyxl, "soffice": read_soffice, "ssconvert": read_ssconvert, "sheetjs": read_sheetjs}
got = readers[reader]()
failures = 0
for name in books:
    want = expected[name]
    rows = got[name]
    # Readers differ in how they end a row: compare without trailing empty cells.
    rows = [[c for c in row] for row in rows]
    for row in rows:
        while row and row[-1] == "":
            row.pop()
    while rows and not rows[-1]:
        rows.pop()
    if len(rows) != len(want):
        print(f"FAIL {reader} {name}: {len(rows)} rows, expected {len(want)}")
        failures += 1
    for r, (w, g) in enumerate(zip(want, rows)):
        while w and w[-1] == "":
            w = w[:-1]
        if w != g:
            print(f"FAIL {reader} {name} row {r + 1}: {g!r}, expected {w!r}")
            failures += 1
    if failures == 0:
        print(f"ok   {reader} {name}: {len(want)} rows, every value")
sys.exit(1 if failures else 0)
