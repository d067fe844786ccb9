"""xlrd reads the sheets that sample_sheet writes.

Usage: read_with_xlrd.py SAMPLE_SHEET_PROGRAM
"""
import os
import subprocess
import sys
import tempfile
import unittest

import xlrd

SAMPLE = sys.argv.pop(1) if len(sys.argv) > 1 else None


def write(folder, *args):
    name = os.path.join(folder, "sheet.xls")
    subprocess.run([SAMPLE, *args, name], check=True)
    return name


class EveryKindOfCell(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.book = xlrd.open_workbook(write(cls.folder.name, "every"), formatting_info=True)
        cls.sheet = cls.book.sheet_by_index(0)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def cell(self, ref):
        col = ord(ref[0]) - ord("A")
        return self.sheet.cell(int(ref[1:]) - 1, col)

    def font(self, ref):
        return self.book.font_list[self.book.xf_list[self.cell(ref).xf_index].font_index]

    def number_format(self, ref):
        xf = self.book.xf_list[self.cell(ref).xf_index]
        return self.book.format_map[xf.format_key].format_str

    def test_file(self):
        self.assertEqual(self.book.biff_version, 20)
        self.assertEqual(self.book.encoding, "cp1252")
        self.assertEqual((self.sheet.nrows, self.sheet.ncols), (5, 4))

    def test_labels_in_every_font(self):
        expected = {
            "A1": ("Arial plain", "Arial", 0, 0, 0, 200),
            "B1": ("Arial bold", "Arial", 1, 0, 0, 200),
            "C1": ("Arial bold underlined", "Arial", 1, 0, 1, 200),
            "D1": ("Courier bold italic", "Courier", 1, 1, 0, 320),
        }
        for ref, (text, name, bold, italic, underlined, height) in expected.items():
            with self.subTest(ref=ref):
                self.assertEqual(self.cell(ref).ctype, xlrd.XL_CELL_TEXT)
                self.assertEqual(self.cell(ref).value, text)
                font = self.font(ref)
                self.assertEqual((font.name, font.bold, font.italic, font.underlined, font.height),
                                 (name, bold, italic, underlined, height))

    def test_numbers(self):
        expected = {"A2": 7, "B2": 40000, "C2": 12, "D2": 70000, "A3": 1.5, "B3": -2.25}
        for ref, value in expected.items():
            with self.subTest(ref=ref):
                self.assertEqual(self.cell(ref).ctype, xlrd.XL_CELL_NUMBER)
                self.assertEqual(self.cell(ref).value, value)

    def test_dates(self):
        self.assertEqual(self.cell("C3").ctype, xlrd.XL_CELL_DATE)
        self.assertEqual(xlrd.xldate_as_tuple(self.cell("C3").value, self.book.datemode),
                         (2000, 1, 1, 12, 0, 0))
        self.assertEqual(self.number_format("C3"), "dd/mm/yy")
        self.assertEqual(self.cell("D3").ctype, xlrd.XL_CELL_DATE)
        self.assertEqual(self.number_format("D3"), "hh:mm")
        self.assertEqual(xlrd.xldate_as_tuple(self.cell("D3").value, self.book.datemode),
                         (0, 0, 0, 18, 0, 0))

    def test_formulas_hold_their_stored_result(self):
        for ref in ("A4", "B4"):
            with self.subTest(ref=ref):
                self.assertEqual(self.cell(ref).ctype, xlrd.XL_CELL_NUMBER)
                self.assertEqual(self.cell(ref).value, 0.0)

    def test_special_labels(self):
        self.assertEqual(self.cell("C4").value, " ")
        self.assertEqual(self.cell("D4").value, 'Caf\u00e9 "quoted"')
        self.assertEqual(self.cell("A5").value, "=sum(A1:A3)")
        self.assertEqual(self.cell("B5").value, "  padded")


class ManyRows(unittest.TestCase):
    # xlrd refuses BIFF2 sheets of more than 16,384 rows.
    ROWS = 16000

    def test_every_row_is_read(self):
        with tempfile.TemporaryDirectory() as folder:
            sheet = xlrd.open_workbook(write(folder, "rows", str(self.ROWS))).sheet_by_index(0)
            self.assertEqual((sheet.nrows, sheet.ncols), (self.ROWS, 4))
            for row in (1, 2, 8191, self.ROWS):
                with self.subTest(row=row):
                    self.assertEqual(sheet.row_values(row - 1),
                                     ["name%d" % row, float(row), row + 0.5, "odd" if row % 2 else "even"])


if __name__ == "__main__":
    unittest.main()
