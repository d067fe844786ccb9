// A sheet replaces the file of its name whole or not at all: the endings
// of an unfinished sheet (killed, abandoned, a failed write), links, names
// the system cannot hold, the output guard; and arguments at the edges of
// their types.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <functional>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "writer/excel_write.h"
#include "writer/replacement_file.h"
#include "writer_test_support.h"

using namespace writer_test;
namespace fs = std::filesystem;

namespace {

// The order in which directory_iterator yields entries is unspecified, so the names are sorted to
// let a test compare the whole list with ==. Hidden names are included, which is how a leftover
// temporary file shows up.
std::vector<std::string> folderEntries(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Where the writer puts a sheet until CloseXLSFile (its header says so).
std::string temporaryOf(const std::string &name)
{
    // "people.xls" gives ".people.xls.part" in the same folder. A name without a folder has an
    // empty parent_path and stays relative.
    const fs::path path(name);
    return (path.parent_path() / ("." + path.filename().string() + ".part")).string();
}

// The tests rely on the open sheet, the dialog hook and the output guard being shared by the whole
// process and not held by one ExcelWrite, so each test has to leave them cleared for the next.
class Replacement : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The hooks go first: the lambdas that tests install capture locals of the test body,
        // which no longer exist here.
        tabulon::setSaveDialogHook({});
        tabulon::setOutputGuard({});
        // An ASSERT that fails midway leaves its sheet open, and a fresh writer object can still
        // close it. With nothing open the call only returns kNoFileOpen, so the result is ignored.
        ExcelWrite().CloseXLSFile();
    }

    // Declared before m_writer and therefore destroyed after it.
    TempDir m_dir;
    ExcelWrite m_writer;
};

// How a child process leaves a sheet it has written well past the buffer.
enum class Ending { Killed, EndsWithoutClosing, Abandoned, WriteFails };

struct UnfinishedSheet {
    const char *name;
    Ending ending;
};

class EndOfAnUnfinishedSheet : public Replacement, public ::testing::WithParamInterface<UnfinishedSheet> {};

// The child writes the sheet and ends in the way the parameter names; the parent then checks the
// folder. A child is needed because a kill, an exit without closing and a file size limit would
// otherwise hit the test program itself.
TEST_P(EndOfAnUnfinishedSheet, LeavesThePreviousFileAsItWas)
{
    const std::string name = m_dir.file("people.xls");
    const std::string previous = "the previous sheet";
    writeFile(name, previous);
    const Ending ending = GetParam().ending;

    // Used by the Killed case only: one byte from the child tells the parent that the writing is
    // done.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leaves by _exit on every path, so it runs no destructors or exit handlers and
        // does not flush output buffers copied from the parent. Each failure has its own code, 20
        // to 26, which the parent prints as part of the wait status.
        close(ready[0]);
        if (ending == Ending::WriteFails) {
            // The default action of SIGXFSZ ends the process. With the signal ignored, a write
            // beyond the limit fails with EFBIG, which is the error this case wants to see. Both
            // the signal setting and the limit stay in the child.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{512 * 1024, 512 * 1024};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(20);
        }
        ExcelWrite writer;
        if (writer.CreateXLSFile(name) != 0)
            _exit(21);
        std::int32_t rc = 0;
        // Ten columns and up to 10000 rows: cell 99999 lands in column 10, row 10000. The text has
        // 22 characters, so a full run writes over 2.2 million bytes, past both the 524288 byte
        // limit of WriteFails and the 1000000 bytes the parent expects on disk. The loop stops at
        // the first error and keeps it in rc.
        for (int cell = 0; cell < 100000 && rc == 0; ++cell)
            rc = writer.WriteValue(2, 0, 0, 0, 1 + cell % 10, 1 + cell / 10, "a label of some length", 1);
        switch (ending) {
        case Ending::Killed: {
            // The point where the parent kills: much written, nothing closed.
            const char byte = rc == 0 ? 'y' : 'n';
            (void)write(ready[1], &byte, 1);
            // Keeps the sheet open until SIGKILL arrives; code 22 is reached only if a caught
            // signal ends the pause.
            pause();
            _exit(22);
        }
        case Ending::EndsWithoutClosing:
            // No CloseXLSFile and, because of _exit, no destructor of writer either.
            _exit(rc == 0 ? 0 : 23);
        case Ending::Abandoned:
            // After abandonSheet there is no open sheet left, so closing must report kNoFileOpen
            // and must not publish anything.
            _exit(rc == 0 && tabulon::abandonSheet() == 0 && writer.CloseXLSFile() == tabulon::kNoFileOpen ? 0 : 24);
        case Ending::WriteFails:
            // The error of the failed write has to come back from CloseXLSFile too; a close that
            // returned 0 would mean a cut-off sheet had taken the place of the previous one.
            _exit(rc == EFBIG && writer.CloseXLSFile() == EFBIG ? 0 : 25);
        }
        _exit(26);
    }
    // The parent gives up its copy of the write end. If the child dies before sending its byte,
    // read then returns 0 and the assertion fails, where it would otherwise wait forever.
    close(ready[1]);
    int status = 0;
    if (ending == Ending::Killed) {
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        ASSERT_EQ(byte, 'y');
        // Records go to disk as they are written, into the temporary file.
        EXPECT_GT(fs::file_size(temporaryOf(name)), 1000000u);
        EXPECT_EQ(readFile(name), chars(previous));
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
    } else {
        // Waiting before looking at the folder makes sure that the child has finished all its file
        // operations.
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    close(ready[0]);

    EXPECT_EQ(readFile(name), chars(previous));
    // Only these two endings run code that can tidy up. A killed child or one that just exits may
    // leave its temporary file, so the folder is not checked for them until the next sheet is
    // closed.
    if (ending == Ending::Abandoned || ending == Ending::WriteFails) {
        EXPECT_EQ(folderEntries(m_dir.path()), std::vector<std::string>{"people.xls"});
    }

    // The next sheet takes the place whatever was left behind.
    ASSERT_EQ(m_writer.CreateXLSFile(name), 0);
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
    // An empty sheet is 18 bytes: the 14 of kOpening and the 4 of the end record.
    EXPECT_EQ(readFile(name).size(), 18u);
    EXPECT_EQ(folderEntries(m_dir.path()), std::vector<std::string>{"people.xls"});
}

INSTANTIATE_TEST_SUITE_P(Writer, EndOfAnUnfinishedSheet,
                         ::testing::Values(UnfinishedSheet{"Killed", Ending::Killed},
                                           UnfinishedSheet{"EndsWithoutClosing", Ending::EndsWithoutClosing},
                                           UnfinishedSheet{"Abandoned", Ending::Abandoned},
                                           UnfinishedSheet{"WriteFails", Ending::WriteFails}),
                         [](const auto &info) { return std::string(info.param.name); });

// A file its owner made read-only is not replaced, although its folder
// would allow the rename: as writing it in place, that is refused.
TEST_F(Replacement, ReadOnlyFileIsNotReplaced)
{
    const std::string name = m_dir.file("kept.xls");
    writeFile(name, "kept");
    // The folder is opened to everybody so that the unprivileged child could create files in it;
    // the refusal must then come from the mode of the file itself.
    fs::permissions(m_dir.path(), fs::perms::all);
    fs::permissions(name, fs::perms(0444));
    // Root writes anything: check as an ordinary user in a child process.
    const pid_t pid = fork();
    if (pid == 0) {
        // The group is changed first, since a process that has given up root may no longer change
        // it. A run that is not root skips both calls.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(10);
        ExcelWrite writer;
        _exit(writer.CreateXLSFile(name) == EACCES && writer.CloseXLSFile() == tabulon::kNoFileOpen ? 0 : 11);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readFile(name), chars("kept"));
    EXPECT_EQ(folderEntries(m_dir.path()), std::vector<std::string>{"kept.xls"});
}

// What a program ending on an error removes: the unfinished files only.
TEST_F(Replacement, UnfinishedFilesAreRemovedAndNeverPublished)
{
    const std::string name = m_dir.file("sheet.xls");
    writeFile(name, "previous");
    // A second unfinished file, independent of the sheet, shows that removeUnfinished, which is
    // called without an object, covers every open replacement.
    tabulon::ReplacementFile other;
    ASSERT_EQ(other.open(m_dir.file("other.csv"), tabulon::ReplacementFile::Links::Replace), 0);
    ASSERT_EQ(m_writer.CreateXLSFile(name), 0);
    ASSERT_EQ(folderEntries(m_dir.path()).size(), 3u) << "two temporary files beside the sheet";
    tabulon::ReplacementFile::removeUnfinished();
    EXPECT_EQ(folderEntries(m_dir.path()), std::vector<std::string>{"sheet.xls"});
    // The temporary files are gone, so neither one can be put in place: both calls report ENOENT
    // and the previous sheet stays.
    EXPECT_EQ(m_writer.CloseXLSFile(), ENOENT);
    EXPECT_EQ(other.commit(), ENOENT);
    EXPECT_EQ(readFile(name), chars("previous"));
    EXPECT_EQ(folderEntries(m_dir.path()), std::vector<std::string>{"sheet.xls"});
}

TEST_F(Replacement, LinkWritesTheFileItPointsTo)
{
    fs::create_directory(m_dir.path() / "elsewhere");
    const std::string target = m_dir.file("elsewhere/real.xls");
    writeFile(target, "old");
    const std::string link = m_dir.file("link.xls");
    // A relative link target is resolved from the folder of the link, not from the current
    // directory.
    fs::create_symlink("elsewhere/real.xls", link);
    ASSERT_EQ(m_writer.CreateXLSFile(link), 0);
    // The temporary file lies beside the target, not beside the link.
    EXPECT_TRUE(fs::exists(temporaryOf(target)));
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(target).size(), 18u);
    EXPECT_EQ(folderEntries(m_dir.path() / "elsewhere"), std::vector<std::string>{"real.xls"});

    // A link planted where the temporary file goes is removed, not written
    // through.
    const std::string victim = m_dir.file("elsewhere/victim");
    writeFile(victim, "untouched");
    fs::create_symlink(victim, temporaryOf(m_dir.file("plain.xls")));
    ASSERT_EQ(m_writer.CreateXLSFile(m_dir.file("plain.xls")), 0);
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
    EXPECT_EQ(readFile(victim), chars("untouched"));
    EXPECT_EQ(readFile(m_dir.file("plain.xls")).size(), 18u);
    // symlink_status looks at the link itself, where plain exists would follow it to the victim.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporaryOf(m_dir.file("plain.xls")))));

    // A link to nothing yet: the file it names is created.
    const std::string dangling = m_dir.file("new.xls");
    fs::create_symlink("elsewhere/made.xls", dangling);
    ASSERT_EQ(m_writer.CreateXLSFile(dangling), 0);
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(readFile(m_dir.file("elsewhere/made.xls")).size(), 18u);
}

struct LongName {
    const char *name;
    std::size_t length;   // of the file's name, without a folder
    bool viaDialog;
    int result;
};

class NameLength : public Replacement, public ::testing::WithParamInterface<LongName> {};

TEST_P(NameLength, IsUsedWholeOrRefusedWithTheSystemsReason)
{
    // The length counts the four characters of ".xls": 255 gives 251 times "n" plus the ending.
    const std::string name = m_dir.file(std::string(GetParam().length - 4, 'n') + ".xls");
    if (GetParam().viaDialog) {
        // An empty name makes CreateXLSFile ask for one, and the hook answers in place of the
        // dialog. Both ways must treat the length alike.
        tabulon::setSaveDialogHook([&](const tabulon::SaveDialogRequest &) { return name; });
        EXPECT_EQ(m_writer.CreateXLSFile(""), GetParam().result);
    } else {
        EXPECT_EQ(m_writer.CreateXLSFile(name), GetParam().result);
    }
    EXPECT_EQ(tabulon::outputFileName(), name) << "the name is kept whole";
    if (GetParam().result == 0) {
        ASSERT_EQ(m_writer.CloseXLSFile(), 0);
        EXPECT_EQ(readFile(name).size(), 18u);
        EXPECT_EQ(folderEntries(m_dir.path()).size(), 1u);
    } else {
        EXPECT_EQ(m_writer.CloseXLSFile(), tabulon::kNoFileOpen);
        EXPECT_TRUE(fs::is_empty(m_dir.path())) << "no shorter name is written instead";
    }
}

// The results assume a file system that holds names of up to 255 bytes. With a leading dot and
// ".part", names of 250 and 255 would grow to 256 and 261, so these two cases pass only if the
// writer picks another temporary name for them; temporaryOf does not apply here.
INSTANTIATE_TEST_SUITE_P(Writer, NameLength,
                         ::testing::Values(LongName{"Longest", 255, false, 0},
                                           LongName{"LongButFine", 250, true, 0},
                                           LongName{"OneTooLong", 256, false, ENAMETOOLONG},
                                           LongName{"TooLongFromTheDialog", 300, true, ENAMETOOLONG}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Replacement, GuardRefusesBeforeAnythingIsCreated)
{
    std::vector<std::string> asked;
    tabulon::setOutputGuard([&](const std::string &file) {
        asked.push_back(file);
        return file.ends_with(".sqlite") ? tabulon::kProtectedFile : tabulon::kOk;
    });
    const std::string data = m_dir.file("data.sqlite");
    writeFile(data, "keep");
    fs::create_symlink("data.sqlite", m_dir.file("sheet.xls"));
    for (const std::string &name : {data, m_dir.file("sheet.xls")}) {
        EXPECT_EQ(m_writer.CreateXLSFile(name), tabulon::kProtectedFile) << name;
        EXPECT_EQ(m_writer.CloseXLSFile(), tabulon::kNoFileOpen);
    }
    // Two calls, two questions: the guard is asked once for each CreateXLSFile, and the second
    // time with the resolved name, although "sheet.xls" does not end in ".sqlite".
    EXPECT_EQ(asked, (std::vector<std::string>{data, data})) << "the guard sees the file a link points to";
    EXPECT_EQ(readFile(data), chars("keep"));
    EXPECT_EQ(folderEntries(m_dir.path()), (std::vector<std::string>{"data.sqlite", "sheet.xls"}));
}

// Arguments at the ends of their types: the low bits of the sum are stored,
// without the undefined behaviour of a signed overflow (the sanitizer build
// runs these).
struct EdgeCell {
    const char *name;
    std::int32_t kind;
    std::int32_t fontSelector;
    std::int32_t alignment;
    std::int32_t cellFlags;
    std::int32_t format;
    // The low byte of fontSelector + format - 1. LabelFormatMax: 64 + 0x7FFFFFFE ends in 0x3E;
    // LabelBothMax: 0x7FFFFFFF + 0x7FFFFFFE ends in 0xFD; LabelFormatMin: INT_MIN - 1 wraps to
    // 0x7FFFFFFF and ends in 0xFF.
    std::uint8_t fontAndFormat;
    std::uint8_t alignmentByte;
};

class EdgeArguments : public Replacement, public ::testing::WithParamInterface<EdgeCell> {};

TEST_P(EdgeArguments, StoreTheirLowBits)
{
    const EdgeCell &c = GetParam();
    const std::string name = m_dir.file("edge.xls");
    ASSERT_EQ(m_writer.CreateXLSFile(name), 0);
    // A number cell gets a number; labels and formulas both get a text.
    const tabulon::CellValue value = c.kind == tabulon::kNumberCell ? tabulon::CellValue(2.5) : tabulon::CellValue("x");
    ASSERT_EQ(m_writer.WriteValue(c.kind, c.fontSelector, c.alignment, c.cellFlags, 1, 1, value, c.format), 0);
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
    const Bytes bytes = readFile(name);
    ASSERT_GT(bytes.size(), 25u);
    // The cell record starts at 14, after kOpening. Its type, length, row and column take two
    // bytes each, so the three attribute bytes are at 8, 9 and 10 of the record, that is at 22, 23
    // and 24 of the file.
    EXPECT_EQ(bytes[14 + 8], static_cast<std::uint8_t>(c.cellFlags & 0xFF));
    EXPECT_EQ(bytes[14 + 9], c.fontAndFormat);
    EXPECT_EQ(bytes[14 + 10], c.alignmentByte);
}

INSTANTIATE_TEST_SUITE_P(
    Writer, EdgeArguments,
    ::testing::Values(EdgeCell{"LabelFontMax", 2, INT_MAX, 1, 0, 1, 0xFF, 1},
                      EdgeCell{"LabelFontMin", 2, INT_MIN, 1, 0, 1, 0x00, 1},
                      EdgeCell{"LabelFormatMin", 2, 0, 1, 0, INT_MIN, 0xFF, 1},
                      EdgeCell{"LabelFormatMax", 2, 64, 1, 0, INT_MAX, 0x3E, 1},
                      EdgeCell{"LabelBothMax", 2, INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0xFD, 0xFF},
                      EdgeCell{"NumberFontMax", 1, INT_MAX, INT_MIN, INT_MIN, 1, 0xFF, 0x00},
                      EdgeCell{"NumberBothMin", 1, INT_MIN, 3, 0, INT_MIN, 0xFF, 3},
                      EdgeCell{"FormulaFormatMax", 6, 0, 0, 0, INT_MAX, 0xFE, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Replacement, PageBreakRowsAtTheEndsOfTheirType)
{
    const std::string name = m_dir.file("breaks.xls");
    ASSERT_EQ(m_writer.CreateXLSFile(name), 0);
    m_writer.InsertPageBreak(INT_MIN);   // row - 1 = 0x7FFFFFFF: low bits FFFF
    m_writer.InsertPageBreak(INT_MAX);   // FFFE
    m_writer.InsertPageBreak(0);         // FFFF
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
    // Length 8 is the two-byte count 3 plus three rows of two bytes. The rows come out ascending,
    // FFFE before FFFF, whatever order they were inserted in, and the duplicate FFFF is kept.
    EXPECT_EQ(readFile(name), kOpening + hex("1B 00 08 00 03 00 FE FF FF FF FF FF 0A 00 00 00"));
}

TEST_F(Replacement, NullTextsAreEmptyTexts)
{
    const char *none = nullptr;
    // No hook is set yet, so nobody can supply a name. The same call succeeds below once the hook
    // answers.
    EXPECT_EQ(m_writer.CreateXLSFile(none), tabulon::kCancelled) << "an empty name without a dialog";
    std::vector<std::string> starts;
    const std::string name = m_dir.file("null.xls");
    tabulon::setSaveDialogHook([&](const tabulon::SaveDialogRequest &request) {
        starts.push_back(request.startName);
        return name;
    });
    ASSERT_EQ(m_writer.CreateXLSFile(none), 0);
    EXPECT_EQ(starts.size(), 1u) << "a null name asks the dialog";
    EXPECT_EQ(m_writer.SetFont(none, 10, 0), 0);
    EXPECT_EQ(m_writer.SetHeader(none), 0);
    EXPECT_EQ(m_writer.SetFooter(none), 0);
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
    // C8 00 is 200, the font height 10 in twentieths of a point, and the last zero of that record
    // is the length of the empty font name. The header (14) and footer (15) records each hold just
    // a zero length byte.
    EXPECT_EQ(readFile(name), kOpening + hex("31 00 05 00 C8 00 00 00 00  45 00 02 00 FF 7F "
                                             "14 00 01 00 00  15 00 01 00 00  0A 00 00 00"));
}

struct BreakCount {
    const char *name;
    int count;
    std::int32_t result;
};

class PageBreakCount : public Replacement, public ::testing::WithParamInterface<BreakCount> {};

TEST_P(PageBreakCount, MoreThanTheRecordCountsAreRefusedAndTheSheetStaysReadable)
{
    const std::string name = m_dir.file("many.xls");
    ASSERT_EQ(m_writer.CreateXLSFile(name), 0);
    // Rows run from 2 to 60001 and then start again, so they fit into 16 bits; the case of 70000
    // breaks repeats its first 10000 rows.
    for (int i = 0; i < GetParam().count; ++i)
        m_writer.InsertPageBreak(2 + i % 60000);
    // A refusal here is not a lost sheet: the error is returned, yet the file is put in place
    // without its breaks.
    EXPECT_EQ(m_writer.CloseXLSFile(), GetParam().result);
    const Bytes bytes = readFile(name);
    const Bytes eof = hex("0A 00 00 00");
    ASSERT_GE(bytes.size(), 18u);
    EXPECT_TRUE(std::equal(eof.begin(), eof.end(), bytes.end() - 4)) << "the sheet ends with its end record";
    if (GetParam().result == 0) {
        const std::size_t length = 2u * std::size_t(GetParam().count) + 2u;
        EXPECT_EQ(bytes.size(), 18u + 4u + length);
        // The length is stored low byte first: 65534 is FE FF, at 2 and 3 of the record that
        // starts at 14.
        EXPECT_EQ(bytes[16] | bytes[17] << 8, int(length));
    } else {
        EXPECT_EQ(bytes, kOpening + eof) << "finished without the breaks";
    }
    // The list is emptied either way.
    ASSERT_EQ(m_writer.CreateXLSFile(name), 0);
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
    EXPECT_EQ(readFile(name).size(), 18u);
}

// The record length is a 16-bit number and counts 2 bytes plus 2 for each break: 32766 breaks make
// 65534, while 32767 would make 65536, one more than 65535.
INSTANTIATE_TEST_SUITE_P(Writer, PageBreakCount,
                         ::testing::Values(BreakCount{"AsManyAsTheRecordHolds", 32766, 0},
                                           BreakCount{"OneMore", 32767, tabulon::kTooManyPageBreaks},
                                           BreakCount{"FarMore", 70000, tabulon::kTooManyPageBreaks}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
