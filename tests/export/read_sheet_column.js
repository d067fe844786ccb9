// Reads a worksheet with SheetJS and prints its range and the values of its
// first column as JSON (xlrd stops at 16,384 rows of this format).
// Usage: node read_sheet_column.js FILE.xls SHEETJS_PREFIX
'use strict';
const path = require('path');

const [file, prefix] = process.argv.slice(2);
const XLSX = require(path.join(prefix, 'node_modules', 'xlsx'));
const book = XLSX.readFile(file);
const sheet = book.Sheets[book.SheetNames[0]];
const range = XLSX.utils.decode_range(sheet['!ref']);
const column = [];
for (let r = range.s.r; r <= range.e.r; ++r) {
  const cell = sheet[XLSX.utils.encode_cell({ r, c: 0 })];
  column.push(cell ? { t: cell.t, v: cell.v } : null);
}
process.stdout.write(JSON.stringify({ ref: sheet['!ref'], column }));
