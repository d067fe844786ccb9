// The file's life cycle: names, the save dialog, the shared state, and the
// failures of real files (unwritable folders, a file held by another
// writer, a device that fails every write, a file that stops growing).
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "writer/excel_write.h"
#include "writer_test_support.h"

using namespace writer_test;
namespace fs = std::filesystem;

namespace {

// Runs body in a child process and returns its exit status (the child's
// own checks report through it: 0 = all well).
int inChild(const std::function<int()> &body)
{
    // The child gets its own copy of the process, so limits, signal settings and user ids changed
    // by the body never reach the test runner.
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus the signal number, as a shell does: signal 9
    // becomes 137, which cannot be mistaken for the small codes the bodies return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Common ground for the life cycle tests. The open sheet and the dialog hook belong to the process
// rather than to m_writer, so a test that ends early would affect the following ones unless
// TearDown resets both.
class Lifecycle : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The installed hook holds a pointer to this fixture, so it has to go before the fixture
        // is destroyed.
        tabulon::setSaveDialogHook({});
        // Any ExcelWrite object can close the shared sheet, so a temporary will do. The result is
        // ignored because kNoFileOpen is the normal answer after a test that closed its own sheet.
        ExcelWrite().CloseXLSFile(); // leave no sheet open for the next test
    }

    // Installs a dialog that answers `answer` and records what it was asked.
    void answerDialog(std::optional<std::string> answer)
    {
        // The answer is captured by value because the hook outlives this call. An empty optional
        // plays the user who cancels.
        tabulon::setSaveDialogHook([this, answer](const tabulon::SaveDialogRequest &request) {
            m_requests.push_back(request);
            return answer;
        });
    }

    TempDir m_dir;
    ExcelWrite m_writer;
    std::vector<tabulon::SaveDialogRequest> m_requests;
};

TEST_F(Lifecycle, OpenedAndClosedAtOnceIs18Bytes)
{
    const std::string name = m_dir.file("empty.xls");
    ASSERT_EQ(m_writer.CreateXLSFile(name), 0);
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
    // The smallest sheet is 14 bytes of opening records plus a 4-byte EOF record. The other size
    // checks in these tests add their records to this 18.
    EXPECT_EQ(toHex(readFile(name)), "09 00 04 00 07 00 10 00 42 00 02 00 01 80 0A 00 00 00");
}

TEST_F(Lifecycle, GivenNameIsUsedWithoutTrailingBlanksAndNoExtension)
{
    ASSERT_EQ(m_writer.CreateXLSFile(m_dir.file("report") + "   "), 0);
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
    EXPECT_TRUE(fs::exists(m_dir.file("report")));
    EXPECT_FALSE(fs::exists(m_dir.file("report.xls")));
    // Counting the folder's entries also rules out a second file whose name kept the three blanks.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.path()), fs::directory_iterator()), 1);
}

TEST_F(Lifecycle, ExistingFileIsReplaced)
{
    const std::string name = m_dir.file("old.xls");
    // The old content is far longer than the new sheet, so a file that was overwritten without
    // being truncated would still measure 5000 bytes.
    writeFile(name, std::string(5000, 'z'));
    ASSERT_EQ(m_writer.CreateXLSFile(name), 0);
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
    EXPECT_EQ(readFile(name).size(), 18u);
}

TEST_F(Lifecycle, EmptyNameWithoutDialogIsCancelled)
{
    EXPECT_FALSE(tabulon::hasSaveDialogHook());
    EXPECT_EQ(m_writer.CreateXLSFile(""), tabulon::kCancelled);
    // Blanks are trimmed before the name is judged, so a blank name asks for the dialog just as an
    // empty one does. With no hook installed, that counts as cancelled.
    EXPECT_EQ(m_writer.CreateXLSFile("   "), tabulon::kCancelled);
    EXPECT_EQ(m_writer.WriteValue(2, 0, 0, 0, 1, 1, "x", 1), tabulon::kNoFileOpen);
}

TEST_F(Lifecycle, CancelledDialogCreatesNothing)
{
    answerDialog(std::nullopt);
    EXPECT_EQ(m_writer.CreateXLSFile(""), tabulon::kCancelled);
    ASSERT_EQ(m_requests.size(), 1u);
    const tabulon::SaveDialogRequest &request = m_requests[0];
    EXPECT_EQ(request.title, "Save As");
    EXPECT_EQ(request.filter, "Excel Xls | *.xls");
    EXPECT_EQ(request.filterText, "Excel Xls");
    EXPECT_EQ(request.filterPattern, "*.xls");
    EXPECT_TRUE(request.confirmOverwrite);
    EXPECT_EQ(m_writer.CloseXLSFile(), tabulon::kNoFileOpen);
    EXPECT_TRUE(fs::is_empty(m_dir.path()));
}

struct ChosenName {
    const char *chosen;  // relative to the test's folder
    const char *created;
};

class DialogName : public Lifecycle, public ::testing::WithParamInterface<ChosenName> {};

TEST_P(DialogName, GetsXlsOnlyWithoutAnyDot)
{
    // This folder puts a dot in the path but not in the file name. The case "my.data/sheet"
    // expects no extension, which fixes the rule: a dot anywhere in the chosen path suppresses
    // ".xls".
    fs::create_directory(m_dir.path() / "my.data");
    answerDialog(m_dir.file(GetParam().chosen));
    ASSERT_EQ(m_writer.CreateXLSFile(""), 0);
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
    EXPECT_TRUE(fs::is_regular_file(m_dir.file(GetParam().created))) << GetParam().created;
}

INSTANTIATE_TEST_SUITE_P(Writer, DialogName,
                         ::testing::Values(ChosenName{"sheet", "sheet.xls"},
                                           ChosenName{"sheet   ", "sheet.xls"},
                                           ChosenName{"my.data/sheet", "my.data/sheet"},
                                           ChosenName{"sheet.dat", "sheet.dat"},
                                           ChosenName{"sheet.xls", "sheet.xls"}));

// The temporary folder's own name must hold no dot for the cases above.
TEST_F(Lifecycle, NextDialogStartsFromThePreviousName)
{
    // A dot in the folder's path would keep "first" from becoming "first.xls", and the last check
    // would then fail for a reason unrelated to the dialog.
    ASSERT_EQ(m_dir.path().string().find('.'), std::string::npos);
    answerDialog(m_dir.file("first"));
    ASSERT_EQ(m_writer.CreateXLSFile(""), 0);
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
    answerDialog(std::nullopt);
    EXPECT_EQ(m_writer.CreateXLSFile(""), tabulon::kCancelled);
    ASSERT_EQ(m_requests.size(), 2u);
    // The remembered name is the finished one, with the extension added, rather than the text the
    // dialog returned.
    EXPECT_EQ(m_requests[1].startName, m_dir.file("first.xls"));
}

// What outputFileName() gives after each kind of CreateXLSFile, in turn.
TEST_F(Lifecycle, OutputFileNameIsTheNameLastUsed)
{
    const std::string given = m_dir.file("given.xls");
    ASSERT_EQ(m_writer.CreateXLSFile(given + "  "), 0);
    EXPECT_EQ(tabulon::outputFileName(), given);
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
    EXPECT_EQ(tabulon::outputFileName(), given) << "kept after closing";

    answerDialog(m_dir.file("chosen"));
    ASSERT_EQ(m_writer.CreateXLSFile(""), 0);
    EXPECT_EQ(tabulon::outputFileName(), m_dir.file("chosen.xls")) << "as the dialog's name became";
    // The refusal comes before the name is stored, so outputFileName() keeps describing the sheet
    // that is really open.
    EXPECT_EQ(m_writer.CreateXLSFile(given), tabulon::kFileAlreadyOpen);
    EXPECT_EQ(tabulon::outputFileName(), m_dir.file("chosen.xls")) << "the open sheet's";
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);

    answerDialog(std::nullopt);
    ASSERT_EQ(m_writer.CreateXLSFile(""), tabulon::kCancelled);
    EXPECT_EQ(tabulon::outputFileName(), m_dir.file("chosen.xls")) << "a cancelled dialog changes nothing";

    const std::string missing = m_dir.file("none/x.xls");
    // Unlike a cancelled dialog, a name that reaches the system and fails there does replace the
    // stored one.
    ASSERT_EQ(m_writer.CreateXLSFile(missing), ENOENT);
    EXPECT_EQ(tabulon::outputFileName(), missing) << "the name that could not be created";
}

TEST_F(Lifecycle, CreateWhileOpenLeavesTheOpenSheetAlone)
{
    const std::string first = m_dir.file("first.xls");
    ASSERT_EQ(m_writer.CreateXLSFile(first), 0);
    ASSERT_EQ(m_writer.WriteValue(2, 0, 0, 0, 1, 1, "a", 1), 0);
    answerDialog(m_dir.file("second.xls"));
    EXPECT_EQ(m_writer.CreateXLSFile(""), tabulon::kFileAlreadyOpen);
    EXPECT_EQ(m_writer.CreateXLSFile(m_dir.file("third.xls")), tabulon::kFileAlreadyOpen);
    // No request was recorded, so the check for an open sheet comes before the dialog: the user is
    // not asked for a name that would be refused anyway.
    EXPECT_TRUE(m_requests.empty());
    EXPECT_FALSE(fs::exists(m_dir.file("second.xls")));
    EXPECT_FALSE(fs::exists(m_dir.file("third.xls")));
    ASSERT_EQ(m_writer.WriteValue(2, 0, 0, 0, 1, 2, "b", 1), 0);
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
    // A one-letter label takes 13 bytes: 4 of opcode and length, 7 of row, column and attributes,
    // 1 for the text length and 1 letter.
    EXPECT_EQ(readFile(first).size(), 18u + 2 * 13u);

    // The start name of the next dialog is still the open sheet's.
    answerDialog(std::nullopt);
    m_writer.CreateXLSFile("");
    EXPECT_EQ(m_requests.back().startName, first);
}

TEST_F(Lifecycle, SuccessfulCloseEmptiesThePageBreakList)
{
    const std::string first = m_dir.file("first.xls");
    const std::string second = m_dir.file("second.xls");
    ASSERT_EQ(m_writer.CreateXLSFile(first), 0);
    m_writer.InsertPageBreak(5);
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
    ASSERT_EQ(m_writer.CreateXLSFile(second), 0);
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
    // One page break costs 8 bytes: 4 of opcode and length, 2 for the count and 2 for the row. The
    // second file shows that the list did not survive the first close.
    EXPECT_EQ(readFile(first).size(), 18u + 8u);
    EXPECT_EQ(readFile(second).size(), 18u);
}

TEST_F(Lifecycle, ObjectsShareTheOpenSheet)
{
    const std::string name = m_dir.file("shared.xls");
    {
        auto first = std::make_unique<ExcelWrite>();
        ASSERT_EQ(first->CreateXLSFile(name), 0);
        // The break is only queued here. It reaches the file when the other object closes the
        // sheet, after the integer cell that was written later.
        first->InsertPageBreak(2);
    } // destroying the object closes nothing
    ExcelWrite second;
    EXPECT_EQ(second.WriteValue(0, 0, 0, 0, 1, 1, 7, 1), 0);
    ASSERT_EQ(second.CloseXLSFile(), 0);
    EXPECT_EQ(toHex(readFile(name)), toHex(kOpening + hex("02 00 09 00 00 00 00 00 00 00 00 07 00") +
                                          hex("1B 00 04 00 01 00 01 00") + kEof));
}

TEST_F(Lifecycle, WithoutAnOpenSheetEveryWriteSaysSo)
{
    EXPECT_EQ(m_writer.CloseXLSFile(), tabulon::kNoFileOpen);
    EXPECT_EQ(m_writer.WriteValue(2, 0, 0, 0, 1, 1, "x", 1), tabulon::kNoFileOpen);
    EXPECT_EQ(m_writer.SetFont("Arial", 10, 0), tabulon::kNoFileOpen);
    EXPECT_EQ(m_writer.SetHeader("h"), tabulon::kNoFileOpen);
    EXPECT_EQ(m_writer.SetFooter("f"), tabulon::kNoFileOpen);
    EXPECT_EQ(m_writer.SetColumnWidth(1, 1, 1), tabulon::kNoFileOpen);
    EXPECT_EQ(m_writer.SetDefaultRowHeight(1), tabulon::kNoFileOpen);
    EXPECT_EQ(m_writer.SetRowHeight(1, 1), tabulon::kNoFileOpen);
    EXPECT_EQ(m_writer.SetMargin(38, 1), tabulon::kNoFileOpen);
    EXPECT_EQ(m_writer.ProtectSpreadsheet(1), tabulon::kNoFileOpen);
    // These two return nothing, so the test can only show that calling them with no sheet open
    // does no harm to the process.
    m_writer.PrintGridLines(1);
    m_writer.WriteFormats();
    EXPECT_EQ(tabulon::describeError(tabulon::kNoFileOpen), "no sheet is open");
}

// Records of every length cross the write buffer's boundary at every
// offset; the file must still be the records, in order, byte for byte.
TEST_F(Lifecycle, LongSheetIsExactAcrossBufferBoundaries)
{
    const std::string name = m_dir.file("long.xls");
    ASSERT_EQ(m_writer.CreateXLSFile(name), 0);
    Bytes expected = kOpening;
    const std::string letters(255, 'q');
    std::uint16_t row = 1;
    // Rows cycle from 1 to 65535: 65535 % 65535 + 1 is 1 again, so row 0, which is refused, never
    // comes up. The loop ends on the expected size, once 3 MiB have been collected.
    for (int i = 0; expected.size() < 3 * 1024 * 1024; ++i, row = static_cast<std::uint16_t>(row % 65535 + 1)) {
        // The file holds the zero-based row, low byte first. Row 300 is stored as 299, or 0x012B,
        // giving r0 = 2B and r1 = 01.
        const std::uint8_t r0 = static_cast<std::uint8_t>((row - 1) & 0xFF);
        const std::uint8_t r1 = static_cast<std::uint8_t>((row - 1) >> 8);
        // Every third record is a 19-byte number between labels of changing length, so record
        // starts keep shifting against any fixed block size.
        if (i % 3 == 2) {
            ASSERT_EQ(m_writer.WriteValue(1, 0, 0, 0, 2, row, 1.0, 1), 0);
            const Bytes record = Bytes{0x03, 0x00, 0x0F, 0x00, r0, r1, 0x01, 0x00, 0, 0, 0} +
                                 hex("00 00 00 00 00 00 F0 3F");
            expected.insert(expected.end(), record.begin(), record.end());
        } else {
            // The length follows i: 1 for i = 0, 2 for i = 1, then 4 for i = 3. From 248 letters
            // on, the record length needs its high byte as well: 250 letters give 258, stored as
            // 02 01.
            const std::size_t n = 1 + static_cast<std::size_t>(i) % 255;
            ASSERT_EQ(m_writer.WriteValue(2, 0, 0, 0, 1, row, letters.substr(0, n), 1), 0);
            const Bytes record = Bytes{0x04, 0x00, static_cast<std::uint8_t>(8 + n),
                                       static_cast<std::uint8_t>((8 + n) >> 8), r0, r1, 0x00, 0x00, 0, 0, 0,
                                       static_cast<std::uint8_t>(n)} +
                                 chars(letters.substr(0, n));
            expected.insert(expected.end(), record.begin(), record.end());
        }
    }
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
    expected = expected + kEof;
    const Bytes actual = readFile(name);
    // Sizes are compared first and must match before the content is looked at. A content mismatch
    // then reports a plain false rather than printing megabytes of bytes.
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected);
}

// A place where no file can be created. The path is a function because the temporary folder is
// known only once the test runs.
struct BadPlace {
    const char *name;
    std::function<std::string(const TempDir &)> path;
    int error;
};

class CannotCreate : public Lifecycle, public ::testing::WithParamInterface<BadPlace> {};

TEST_P(CannotCreate, ReturnsTheSystemErrorAndKeepsTheName)
{
    // Lays out the obstacles that the cases refer to: a plain file used as if it were a folder,
    // and a folder used as if it were a file.
    writeFile(m_dir.file("plain"), "x");
    fs::create_directory(m_dir.path() / "folder");
    const std::string path = GetParam().path(m_dir);
    EXPECT_EQ(m_writer.CreateXLSFile(path), GetParam().error);
    EXPECT_EQ(m_writer.CloseXLSFile(), tabulon::kNoFileOpen);
    answerDialog(std::nullopt);
    m_writer.CreateXLSFile("");
    ASSERT_EQ(m_requests.size(), 1u);
    // The failed name is offered as the start of the next dialog, so a user could correct it
    // rather than type it again.
    EXPECT_EQ(m_requests[0].startName, path);
}

INSTANTIATE_TEST_SUITE_P(
    Writer, CannotCreate,
    ::testing::Values(BadPlace{"MissingFolder", [](const TempDir &d) { return d.file("none/x.xls"); }, ENOENT},
                      BadPlace{"AFolder", [](const TempDir &d) { return d.file("folder"); }, EISDIR},
                      BadPlace{"UnderAFile", [](const TempDir &d) { return d.file("plain/x.xls"); }, ENOTDIR}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Lifecycle, FolderThatCannotBeWrittenIsRefused)
{
    // Read and search without write permission: the folder can still be looked into, which the
    // final exists() check needs, but no file can be added.
    fs::permissions(m_dir.path(), fs::perms(0555));
    const std::string name = m_dir.file("x.xls");
    // Root writes anywhere: check as an ordinary user in a child process.
    int status = inChild([&] {
        // The group is dropped first, because a process that has given up root may no longer
        // change its group. Codes 10 to 12 tell which step failed.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return 10;
        ExcelWrite writer;
        if (writer.CreateXLSFile(name) != EACCES)
            return 11;
        return writer.CloseXLSFile() == tabulon::kNoFileOpen ? 0 : 12;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(name));
}

TEST_F(Lifecycle, FileHeldByAnotherWriterIsRefusedAndLeftIntact)
{
    const std::string name = m_dir.file("held.xls");
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    // The child has a separate copy of the writer's state, so the refusal seen by the parent must
    // come from the file itself and not from a sheet open in its own process.
    pid_t pid = fork();
    if (pid == 0) {
        ExcelWrite writer;
        char byte = writer.CreateXLSFile(name) == 0 ? 'y' : 'n';
        writer.WriteValue(2, 0, 0, 0, 1, 1, "other", 1);
        (void)write(ready[1], &byte, 1);
        (void)read(release[0], &byte, 1);
        // _exit leaves without running the fixture's destructors or TearDown in the child, which
        // would otherwise work on the parent's folder.
        _exit(writer.CloseXLSFile() == 0 ? 0 : 1);
    }
    char byte = 0;
    // Blocks until the child has tried to create the file. Without this handshake the parent could
    // get there first and succeed.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');

    EXPECT_EQ(m_writer.CreateXLSFile(name), tabulon::kFileLocked);
    EXPECT_EQ(m_writer.WriteValue(2, 0, 0, 0, 1, 1, "mine", 1), tabulon::kNoFileOpen);

    (void)write(release[1], "go", 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
    // The other writer's sheet is whole: opening, its label, EOF.
    EXPECT_EQ(readFile(name).size(), 18u + 17u);
    // Once it has finished, the file is free again.
    ASSERT_EQ(m_writer.CreateXLSFile(name), 0);
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
}

TEST_F(Lifecycle, DeviceThatFailsEveryWriteLeavesNoSheetOpen)
{
    // On Linux this device can be opened but fails each write with ENOSPC. The error comes from
    // CreateXLSFile itself, so the opening records must be written through before it returns.
    EXPECT_EQ(m_writer.CreateXLSFile("/dev/full"), ENOSPC);
    EXPECT_EQ(m_writer.WriteValue(2, 0, 0, 0, 1, 1, "x", 1), tabulon::kNoFileOpen);
    EXPECT_EQ(m_writer.CloseXLSFile(), tabulon::kNoFileOpen);
    // A new sheet can be created at once, which shows that the failed one left nothing open behind
    // it.
    ASSERT_EQ(m_writer.CreateXLSFile(m_dir.file("after.xls")), 0);
    ASSERT_EQ(m_writer.CloseXLSFile(), 0);
}

// A file size limit makes a real file stop growing partway: the write that
// meets it reports EFBIG, and so does everything after it.
TEST_F(Lifecycle, FailedWriteIsNeverLost)
{
    const std::string name = m_dir.file("limited.xls");
    const std::string after = m_dir.file("after.xls");
    int status = inChild([&] {
        // By default this signal ends the process when the limit is met. Ignoring it makes the
        // write fail with EFBIG instead, which is what the writer has to report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 20;
        ExcelWrite writer;
        if (writer.CreateXLSFile(name) != 0)
            return 21;
        std::int32_t rc = 0;
        int cells = 0;
        // Each label takes 21 bytes, so about 3120 of them fill the 64 KiB. Buffering may delay
        // the error beyond that, and the bound of a million only keeps the loop finite if no error
        // ever comes.
        while (rc == 0 && cells < 1000000)
            rc = writer.WriteValue(2, 0, 0, 0, 1 + cells % 10, 1 + cells / 10 % 60000, "some text", 1), ++cells;
        if (rc != EFBIG)
            return 22;
        // The error sticks: a number, a font, a header and a formula all return the first failure,
        // so a caller who checks only the last result still learns of it.
        if (writer.WriteValue(1, 0, 0, 0, 1, 1, 2.0, 1) != EFBIG || writer.SetFont("Arial", 10, 0) != EFBIG ||
            writer.SetHeader("h") != EFBIG || writer.WriteValue(6, 0, 0, 0, 1, 1, "=SUM(A1:A2)", 1) != EFBIG)
            return 23;
        writer.InsertPageBreak(3);
        // Closing reports the failure too, yet it must free the sheet, since the next lines create
        // another one.
        if (writer.CloseXLSFile() != EFBIG)
            return 24;
        // The failed sheet is released, and its page breaks with it.
        if (writer.CreateXLSFile(after) != 0 || writer.CloseXLSFile() != 0)
            return 25;
        return 0;
    });
    EXPECT_EQ(status, 0);
    // Had the break at row 3 been kept, closing the second sheet would have written 8 more bytes
    // and made it 26.
    EXPECT_EQ(readFile(after).size(), 18u);
}

} // namespace
