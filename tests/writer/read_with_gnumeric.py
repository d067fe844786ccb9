"""Gnumeric (ssconvert) recalculates the SUM formulas that sample_sheet writes.

Gnumeric drops the label cells of a file without cell-format records, so
only the numbers and the formulas' results are compared here.
Usage: read_with_gnumeric.py SAMPLE_SHEET_PROGRAM
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SAMPLE = sys.argv.pop(1) if len(sys.argv) > 1 else None


class Recalculated(unittest.TestCase):
    def test_formulas_sum_the_cells_they_name(self):
        self.assertIsNotNone(shutil.which("ssconvert"), "ssconvert (gnumeric) is missing")
        with tempfile.TemporaryDirectory() as folder:
            sheet = os.path.join(folder, "sheet.xls")
            table = os.path.join(folder, "sheet.csv")
            subprocess.run([SAMPLE, "every", sheet], check=True)
            env = dict(os.environ, HOME=folder)  # gnumeric keeps settings there
            subprocess.run(["ssconvert", "--recalc", sheet, table], check=True, env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(table, newline="") as f:
                rows = [row for row in csv.reader(f)]
        numbers = [[float(v) if v else None for v in row] for row in rows]
        self.assertIn([7, 40000, 12, 70000], numbers)
        self.assertIn([1.5, -2.25, 36526.5, 0.75], numbers)
        # =SUM(A3:B3) and =SUM(A2,B2,C2)
        self.assertIn([-0.75, 40019, None, None], numbers)


if __name__ == "__main__":
    unittest.main()
