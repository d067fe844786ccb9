// Cells per second of ExcelWrite, of libxlsxwriter in constant-memory mode,
// and of a plain loop that writes the same bytes as ExcelWrite through one
// 256 KiB buffer (the most a writer of this format can do), once only
// writing and once replacing its file as safely as ExcelWrite, for 1,048,576
// label cells and as many number cells (16,384 rows x 64 columns).
//
// Usage: writer_bench [ROWS]      (default 16384; 64 columns)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <xlsxwriter.h>

#include "writer/excel_write.h"

namespace {

constexpr int kColumns = 64;
constexpr int kRepeats = 7;        // ExcelWrite and the plain loop, taking turns
constexpr int kRepeatsXlsx = 2;

const char *const kNames[] = {"Smith", "Jones", "Brown", "Lee", "Garcia", "Miller", "Davis", "Wilson",
                              "Moore", "Taylor", "Thomas", "White", "Martin", "Clark", "Lewis", "Young"};

const char *nameAt(int row, int col) { return kNames[(row * 7 + col) & 15]; }
double numberAt(int row, int col) { return row * 64.0 + col + 0.25; }

enum class Cells { Labels, Numbers };

long maxRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void writeExcelWrite(const std::string &file, int rows, Cells cells)
{
    ExcelWrite w;
    if (w.CreateXLSFile(file) != 0)
        std::abort();
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= kColumns; ++c) {
            std::int32_t rc = cells == Cells::Labels
                                  ? w.WriteValue(2, 0, 0, 0, c, r, nameAt(r, c), 1)
                                  : w.WriteValue(1, 0, 0, 0, c, r, numberAt(r, c), 1);
            if (rc != 0)
                std::abort();
        }
    if (w.CloseXLSFile() != 0)
        std::abort();
}

void writeXlsxwriter(const std::string &file, int rows, Cells cells)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *book = workbook_new_opt((file + ".xlsx").c_str(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            if (cells == Cells::Labels)
                worksheet_write_string(sheet, r, c, nameAt(r + 1, c + 1), nullptr);
            else
                worksheet_write_number(sheet, r, c, numberAt(r + 1, c + 1), nullptr);
        }
    if (workbook_close(book) != LXW_NO_ERROR)
        std::abort();
}

// The limit: the same records, assembled by hand into one 256 KiB buffer.
// Replacing, it also puts its file in place as ExcelWrite now does: written
// under a temporary name beside it, flushed to the disk, renamed over the
// file and the folder flushed, so that a crash leaves the old file or the
// new one whole.
class PlainSink {
public:
    PlainSink(const std::string &file, bool replacing)
        : m_file(file), m_replacing(replacing), m_buffer(256 * 1024)
    {
        m_fd = open(written().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (m_fd < 0)
            std::abort();
    }
    ~PlainSink()
    {
        flush();
        if (m_replacing && fsync(m_fd) != 0)
            std::abort();
        close(m_fd);
        if (m_replacing) {
            if (std::rename(written().c_str(), m_file.c_str()) != 0)
                std::abort();
            const int dir = open(std::filesystem::path(m_file).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
            if (dir >= 0) {
                fsync(dir);
                close(dir);
            }
        }
    }
    unsigned char *reserve(std::size_t n)
    {
        if (m_used + n > m_buffer.size())
            flush();
        unsigned char *p = m_buffer.data() + m_used;
        m_used += n;
        return p;
    }

private:
    std::string written() const { return m_replacing ? m_file + ".part" : m_file; }
    void flush()
    {
        if (m_used && write(m_fd, m_buffer.data(), m_used) != static_cast<ssize_t>(m_used))
            std::abort();
        m_used = 0;
    }
    std::string m_file;
    bool m_replacing;
    int m_fd = -1;
    std::vector<unsigned char> m_buffer;
    std::size_t m_used = 0;
};

void put16(unsigned char *p, unsigned v)
{
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}

void writePlain(const std::string &file, int rows, Cells cells, bool replacing)
{
    PlainSink out(file, replacing);
    std::memcpy(out.reserve(14), "\x09\x00\x04\x00\x07\x00\x10\x00\x42\x00\x02\x00\x01\x80", 14);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= kColumns; ++c) {
            if (cells == Cells::Labels) {
                const char *name = nameAt(r, c);
                std::size_t n = std::strlen(name);
                unsigned char *p = out.reserve(12 + n);
                put16(p, 0x0004);
                put16(p + 2, static_cast<unsigned>(8 + n));
                put16(p + 4, r - 1);
                put16(p + 6, c - 1);
                p[8] = p[9] = p[10] = 0;
                p[11] = static_cast<unsigned char>(n);
                std::memcpy(p + 12, name, n);
            } else {
                double v = numberAt(r, c);
                unsigned char *p = out.reserve(19);
                put16(p, 0x0003);
                put16(p + 2, 15);
                put16(p + 4, r - 1);
                put16(p + 6, c - 1);
                p[8] = p[9] = p[10] = 0;
                std::memcpy(p + 11, &v, 8);
            }
        }
    std::memcpy(out.reserve(4), "\x0A\x00\x00\x00", 4);
}

// Every run writes a new file: replacing the last run's file would time the
// file system's handling of a truncated file as well.
double seconds(const std::string &file, const std::function<void()> &run)
{
    std::filesystem::remove(file);
    std::filesystem::remove(file + ".xlsx");
    auto start = std::chrono::steady_clock::now();
    run();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

bool sameFile(const std::string &a, const std::string &b)
{
    namespace fs = std::filesystem;
    if (fs::file_size(a) != fs::file_size(b))
        return false;
    std::FILE *fa = std::fopen(a.c_str(), "rb");
    std::FILE *fb = std::fopen(b.c_str(), "rb");
    bool same = true;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (;;) {
        std::size_t na = std::fread(ba.data(), 1, ba.size(), fa);
        std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
        if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) {
            same = false;
            break;
        }
        if (na == 0)
            break;
    }
    std::fclose(fa);
    std::fclose(fb);
    return same;
}

} // namespace

int main(int argc, char **argv)
{
    const int rows = argc > 1 ? std::atoi(argv[1]) : 16384;
    if (rows < 1 || rows > 65535) {
        std::fprintf(stderr, "ROWS must be 1..65535\n");
        return 2;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "tabulon-bench-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return 1;
    const std::string ours = folder + "/excelwrite.xls";
    const std::string plain = folder + "/plain.xls";
    const std::string theirs = folder + "/xlsxwriter";
    const double cellCount = static_cast<double>(rows) * kColumns;
    bool ok = true;       // every target met
    bool sameBytes = true; // the plain loop wrote what ExcelWrite wrote

    // Memory: the writer's peak must not grow with the number of cells.
    writeExcelWrite(ours, std::max(1, rows / 16), Cells::Labels);
    const long rssSmall = maxRssKiB();
    writeExcelWrite(ours, rows, Cells::Labels);
    writeExcelWrite(ours, rows, Cells::Numbers);
    const long rssFull = maxRssKiB();

    std::printf("%d rows x %d columns = %.0f cells per run, best of %d runs (xlsxwriter %d)\n", rows, kColumns,
                cellCount, kRepeats, kRepeatsXlsx);
    std::printf("%-8s %14s %14s %14s %14s %10s %10s %10s\n", "cells", "ExcelWrite/s", "xlsxwriter/s",
                "plain loop/s", "replacing/s", "vs xlsxw", "vs plain", "vs repl.");
    for (Cells cells : {Cells::Labels, Cells::Numbers}) {
        // Best of several turns, so that the other work on the machine
        // weighs on both sides alike.
        double tOurs = 1e30, tPlain = 1e30, tReplacing = 1e30, tTheirs = 1e30;
        for (int i = 0; i < kRepeats; ++i) {
            tOurs = std::min(tOurs, seconds(ours, [&] { writeExcelWrite(ours, rows, cells); }));
            tPlain = std::min(tPlain, seconds(plain, [&] { writePlain(plain, rows, cells, false); }));
            tReplacing = std::min(tReplacing, seconds(plain, [&] { writePlain(plain, rows, cells, true); }));
        }
        for (int i = 0; i < kRepeatsXlsx; ++i)
            tTheirs = std::min(tTheirs, seconds(theirs, [&] { writeXlsxwriter(theirs, rows, cells); }));
        if (!sameFile(ours, plain)) {
            std::printf("plain loop wrote other bytes than ExcelWrite\n");
            sameBytes = false;
        }
        double ratioTheirs = tTheirs / tOurs;
        double ratioPlain = tPlain / tOurs;
        double ratioReplacing = tReplacing / tOurs;
        std::printf("%-8s %14.0f %14.0f %14.0f %14.0f %9.1fx %9.2fx %9.2fx\n",
                    cells == Cells::Labels ? "labels" : "numbers", cellCount / tOurs, cellCount / tTheirs,
                    cellCount / tPlain, cellCount / tReplacing, ratioTheirs, ratioPlain, ratioReplacing);
        // The writer replaces its file safely, so it is held to the plain
        // loop that does the same; the loop that only writes is shown beside.
        if (ratioTheirs < 10.0 || ratioReplacing < 0.5)
            ok = false;
    }
    std::printf("peak memory: %ld KiB after %d rows, %ld KiB after %d rows (%s)\n", rssSmall, std::max(1, rows / 16),
                rssFull, rows, rssFull - rssSmall <= 256 ? "does not grow" : "GROWS");
    if (rssFull - rssSmall > 256)
        ok = false;
    std::filesystem::remove_all(folder);
    std::printf("targets (>= 10x xlsxwriter, >= 0.5x the plain loop replacing its file alike, flat memory): %s\n", ok ? "met" : "NOT MET");
    // A missed target is a figure to report, not a broken run.
    return sameBytes ? 0 : 1;
}
