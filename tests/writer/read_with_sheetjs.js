// SheetJS reads the sheets that sample_sheet writes, formulas included.
// Usage: node read_with_sheetjs.js SAMPLE_SHEET_PROGRAM SHEETJS_PREFIX
'use strict';
const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [sample, prefix] = process.argv.slice(2);
let XLSX;
try {
  XLSX = require(path.join(prefix, 'node_modules', 'xlsx'));
} catch (e) {
  console.error(`SheetJS (xlsx@0.18.5) is not installed under ${prefix}: ${e.message}`);
  process.exit(1);
}
assert.strictEqual(XLSX.version, '0.18.5');

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tabulon-sheetjs-'));
function read(...args) {
  const name = path.join(folder, `sheet${args.length}.xls`);
  execFileSync(sample, [...args, name], { stdio: 'inherit' });
  const book = XLSX.readFile(name, { cellFormula: true });
  return book.Sheets[book.SheetNames[0]];
}

let failures = 0;
function check(what, fn) {
  try {
    fn();
    console.log(`ok   ${what}`);
  } catch (e) {
    failures++;
    console.log(`FAIL ${what}: ${e.message}`);
  }
}

try {
  const ws = read('every');
  check('range', () => assert.strictEqual(ws['!ref'], 'A1:D5'));
  check('labels', () => {
    const labels = { A1: 'Arial plain', B1: 'Arial bold', C1: 'Arial bold underlined', D1: 'Courier bold italic',
                     C4: ' ', D4: 'Caf\u00e9 "quoted"', A5: '=sum(A1:A3)', B5: '  padded' };
    for (const [ref, text] of Object.entries(labels)) {
      assert.strictEqual(ws[ref].t, 's', ref);
      assert.strictEqual(ws[ref].v, text, ref);
    }
  });
  check('numbers', () => {
    const numbers = { A2: 7, B2: 40000, C2: 12, D2: 70000, A3: 1.5, B3: -2.25, C3: 36526.5, D3: 0.75 };
    for (const [ref, value] of Object.entries(numbers)) {
      assert.strictEqual(ws[ref].t, 'n', ref);
      assert.strictEqual(ws[ref].v, value, ref);
    }
  });
  check('date formats', () => {
    assert.strictEqual(ws.C3.w, '01/01/00');
    assert.strictEqual(ws.D3.w, '18:00');
  });
  check('formulas', () => {
    assert.strictEqual(ws.A4.f, 'SUM(A3:B3)');
    assert.strictEqual(ws.B4.f, 'SUM(A2,B2,C2)');
  });

  const rows = read('rows', '65535');
  check('65535 rows', () => {
    assert.strictEqual(rows['!ref'], 'A1:D65535');
    assert.strictEqual(rows.A65535.v, 'name65535');
    assert.strictEqual(rows.B65535.v, 65535);
    assert.strictEqual(rows.C32768.v, 32768.5);
    assert.strictEqual(rows.D2.v, 'even');
  });
} finally {
  fs.rmSync(folder, { recursive: true, force: true });
}
process.exit(failures ? 1 : 0);
