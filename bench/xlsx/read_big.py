"""Reads the 1,000,000-person workbook of bench/xlsx/run back with each
independent reader and checks the row count and a sample of rows (the
first, every 100,000th and the last) against the people file.

Usage: read_big.py BOOK.xlsx PEOPLE.sqlite SHEETJS_PREFIX WORK_FOLDER
Prints one line per reader: rows, sample, seconds and peak resident size.
"""
import csv
import json
import os
import sqlite3
import subprocess
import sys
import time

book, people, sheetjs, work = [os.path.abspath(p) for p in sys.argv[1:5]]
os.makedirs(work, exist_ok=True)
db = sqlite3.connect(people)
expected = [["Id", "First Name", "Last Name", "Gender"]]
expected += [[str(r[0]), r[1], r[2], r[3]] for r in
             db.execute("SELECT id, first_name, last_name, gender FROM people ORDER BY pos")]
wanted = sorted(set([0, 1, len(expected) - 1] + list(range(100000, len(expected), 100000))))


def timed(command):
    """Runs a command under /usr/bin/time; (seconds, peak KiB)."""
    times = os.path.join(work, "time.txt")
    start = time.time()
    subprocess.run(["/usr/bin/time", "-o", times, "-f", "%M"] + command, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=1800)
    with open(times) as f:
        return time.time() - start, int(f.read().split()[-1])


def csv_rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def stripped(row):
    row = list(row)
    while row and row[-1] == "":
        row.pop()
    return row


def report(reader, rows, seconds, kib):
    # Readers differ in how they end a row: compare without trailing empty cells.
    bad = [i for i in wanted if i >= len(rows) or stripped(rows[i]) != stripped(expected[i])]
    status = "ok" if len(rows) == len(expected) and not bad else "FAIL"
    print(f"| {reader} | {len(rows):,} rows (expected {len(expected):,}) | {len(wanted) - len(bad)} of {len(wanted)} "
          f"sample rows equal | {seconds:.0f} s | {kib // 1024} MiB | {status} |", flush=True)


readers = sys.argv[5:] or ["openpyxl", "ssconvert", "soffice", "sheetjs"]
print("| reader | rows | sample | seconds | peak memory | |")
print("|---|---|---|---|---|---|")
for reader in readers:
    try:
        if reader == "openpyxl":
            out = os.path.join(work, "openpyxl.json")
            script = ("import json,sys,openpyxl\n"
                      "s=openpyxl.load_workbook(sys.argv[1],read_only=True).worksheets[0]\n"
                      "json.dump([['' if v is None else str(v) for v in r] for r in s.iter_rows(values_only=True)],"
                      "open(sys.argv[2],'w'))\n")
            seconds, kib = timed(["/usr/bin/python3", "-c", script, book, out])
            rows = json.load(open(out))
        elif reader == "ssconvert":
            out = os.path.join(work, "ssconvert.csv")
            seconds, kib = timed(["ssconvert", "--export-type=Gnumeric_stf:stf_csv", book, out])
            rows = csv_rows(out)
        elif reader == "soffice":
            profile = "file://" + os.path.join(work, "soffice-profile")
            seconds, kib = timed(["soffice", "-env:UserInstallation=" + profile, "--headless", "--norestore",
                                  "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", work, book])
            rows = csv_rows(os.path.join(work, os.path.basename(book)[:-len(".xlsx")] + ".csv"))
        elif reader == "sheetjs":
            out = os.path.join(work, "sheetjs.json")
            script = ("const X=require(process.argv[1]+'/node_modules/xlsx');"
                      "const b=X.readFile(process.argv[2],{dense:true});"
                      "const r=X.utils.sheet_to_json(b.Sheets[b.SheetNames[0]],{header:1,raw:true,defval:''});"
                      "require('fs').writeFileSync(process.argv[3],JSON.stringify(r.map(x=>x.map(String))));")
            seconds, kib = timed(["node", "--max-old-space-size=12000", "-e", script, sheetjs, book, out])
            rows = json.load(open(out))
        report(reader, rows, seconds, kib)
    except Exception as error:  # a reader that gives up is a result too
        print(f"| {reader} | failed: {error} | | | | FAIL |", flush=True)
