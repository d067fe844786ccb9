// Prints every row of the first sheet of each workbook as SheetJS reads
// it: a JSON list (one per workbook) of rows of cell values.
// Usage: node read_xlsx_sheetjs.js SHEETJS_PREFIX FILE.xlsx ...
'use strict';
const path = require('path');

const [prefix, ...files] = process.argv.slice(2);
const XLSX = require(path.join(prefix, 'node_modules', 'xlsx'));
const books = files.map((file) => {
  const book = XLSX.readFile(file);
  const sheet = book.Sheets[book.SheetNames[0]];
  return XLSX.utils.sheet_to_json(sheet, { header: 1, raw: true, defval: '' });
});
process.stdout.write(JSON.stringify(books));
