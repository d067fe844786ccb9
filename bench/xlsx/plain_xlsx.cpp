// The yardstick of the .xlsx export: a plain program that reads the people
// file with SQLite's C API and writes the same cells with libxlsxwriter in
// constant-memory mode (bold header, each column as wide as its longest
// text), and nothing else: no text file, no filters, no pictures.
// Usage: plain_xlsx PEOPLE.sqlite OUT.xlsx
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): the two bytes C3 A9 count as
// 1. With zero bytes the loop never runs, so a NULL column gives 0.
int characters(const unsigned char *text, int bytes)
{
    int n = 0;
    for (int i = 0; i < bytes; ++i)
        n += (text[i] & 0xC0) != 0x80;
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: plain_xlsx PEOPLE.sqlite OUT.xlsx\n");
        return 2;
    }
    sqlite3 *db = nullptr;
    // Read-only, so a missing people file is an error here rather than a new empty database.
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "plain_xlsx: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    sqlite3_stmt *rows = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id, first_name, last_name, gender FROM people ORDER BY pos", -1, &rows,
                           nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "plain_xlsx: %s\n", sqlite3_errmsg(db));
        return 1;
    }

    lxw_workbook_options options{};
    // Constant-memory mode keeps only the current row, so cells must be written in rising row
    // order: header first, then the records.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char *>(".");
    lxw_workbook *book = workbook_new_opt(argv[2], &options);
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);

    const char *headers[4] = {"Id", "First Name", "Last Name", "Gender"};
    int longest[4] = {};
    for (int c = 0; c < 4; ++c) {
        worksheet_write_string(sheet, 0, lxw_col_t(c), headers[c], bold);
        longest[c] = int(std::strlen(headers[c]));
    }
    lxw_row_t row = 1;
    while (sqlite3_step(rows) == SQLITE_ROW && row < LXW_ROW_MAX) {
        // Room for the longest 32-bit value, "-2147483648": 11 characters and the terminator.
        char id[16];
        std::snprintf(id, sizeof id, "%d", sqlite3_column_int(rows, 0));
        worksheet_write_string(sheet, row, 0, id, nullptr);
        longest[0] = std::max(longest[0], int(std::strlen(id)));
        for (int c = 1; c < 4; ++c) {
            const unsigned char *text = sqlite3_column_text(rows, c);
            // Asked after the text, so that the size is that of the UTF-8 form just fetched.
            const int bytes = sqlite3_column_bytes(rows, c);
            longest[c] = std::max(longest[c], characters(text, bytes));
            worksheet_write_string(sheet, row, lxw_col_t(c), reinterpret_cast<const char *>(text), nullptr);
        }
        ++row;
    }
    // Widths are known only after the last row; the library puts the sheet together at close, so
    // setting them now still works. "First Name" alone gives 10 + 2 = 12.
    for (int c = 0; c < 4; ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::clamp(longest[c] + 2.0, 4.0, 80.0), nullptr);
    sqlite3_finalize(rows);
    sqlite3_close(db);
    // Closing writes the workbook and frees it with its sheet and format, so none may be used
    // afterwards.
    const lxw_error error = workbook_close(book);
    if (error != LXW_NO_ERROR) {
        std::fprintf(stderr, "plain_xlsx: %s\n", lxw_strerror(error));
        return 1;
    }
    // Row 0 is the header and `row` is the next free row: after three records it is 4, which
    // prints 3.
    std::printf("rows written: %u\n", unsigned(row - 1));
    return 0;
}
