#include "export/xlsx_sheet.h"

#include "framework/core/text.h"

#include <QFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qm {

namespace {

// Characters of a well-formed UTF-8 text: every byte that does not continue
// a character starts one.
int characters(std::string_view utf8)
{
    int n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Errors of the file system that libxlsxwriter meets come back as its own
// codes; errno still tells the reason when it is one of these.
bool tellsTheReason(int error)
{
    switch (error) {
    case ENOSPC: case EDQUOT: case EFBIG: case EIO: case EACCES: case EPERM:
    case EROFS: case ENOENT: case ENOTDIR: case ENAMETOOLONG: case EISDIR:
        return true;
    default:
        return false;
    }
}

std::uint32_t little32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint16_t little16(const unsigned char *p) { return std::uint16_t(p[0] | p[1] << 8); }

// The size of the worksheet part inside a finished workbook, read from the
// zip's central directory at its end; -1 when the file is not a whole zip.
long long worksheetPartSize(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    long long result = -1;
    struct stat st {};
    unsigned char end[22];
    // The library writes no zip comment: the end record is the last 22 bytes.
    if (::fstat(fd, &st) == 0 && st.st_size >= 22 && ::pread(fd, end, 22, st.st_size - 22) == 22
        && little32(end) == 0x06054b50) {
        const std::uint32_t size = little32(end + 12);
        const std::uint32_t offset = little32(end + 16);
        if (size < (1u << 24) && std::uint64_t(offset) + size <= std::uint64_t(st.st_size)) {
            std::vector<unsigned char> directory(size);
            if (::pread(fd, directory.data(), size, offset) == ssize_t(size)) {
                constexpr std::string_view Part = "xl/worksheets/sheet1.xml";
                for (std::size_t at = 0; at + 46 <= size && little32(&directory[at]) == 0x02014b50;) {
                    const std::size_t nameLength = little16(&directory[at + 28]);
                    const std::size_t next = at + 46 + nameLength + little16(&directory[at + 30]) + little16(&directory[at + 32]);
                    if (next > size)
                        break;
                    if (std::string_view(reinterpret_cast<const char *>(&directory[at + 46]), nameLength) == Part) {
                        result = little32(&directory[at + 24]);
                        break;
                    }
                    at = next;
                }
            }
        }
    }
    ::close(fd);
    return result;
}

} // namespace

XlsxSheet::~XlsxSheet() { discard(); }

double XlsxSheet::columnWidth(int characters)
{
    return std::clamp(characters + 2.0, NarrowestColumn, WidestColumn);
}

std::int32_t XlsxSheet::create(const QString &name, const tabulon::OutputGuard &guard)
{
    if (m_book)
        return AlreadyOpen;
    m_name = withoutTrailingBlanks(name);
    m_error = 0;
    m_longest.clear();
    const std::string given = QFile::encodeName(m_name).toStdString();
    if (const std::int32_t rc = m_output.open(given, tabulon::ReplacementFile::Links::Follow, guard); rc != 0)
        return fail(rc);
    // The library's temporary files go beside the sheet, on the disk the
    // workbook needs room on (beside the name as given when the sheet is a
    // device written as it is).
    const bool direct = m_output.temporaryPath() == m_output.targetPath();
    m_folder = folderOf(direct ? given : m_output.temporaryPath());

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = m_folder.data();
    errno = 0;
    m_book = workbook_new_opt(m_output.temporaryPath().c_str(), &options);
    if (!m_book)
        return fail(errno != 0 ? errno : ENOMEM);
    m_sheet = workbook_add_worksheet(m_book, nullptr);
    m_bold = workbook_add_format(m_book);
    if (!m_sheet || !m_bold)
        return fail(ENOMEM);
    format_set_bold(m_bold);
    return 0;
}

std::int32_t XlsxSheet::writeText(std::int32_t row, int column, QStringView text, bool header)
{
    const QByteArray utf8 = text.toUtf8();
    return writeUtf8(row, column, std::string_view(utf8.constData(), std::size_t(utf8.size())), header);
}

std::int32_t XlsxSheet::writeUtf8(std::int32_t row, int column, std::string_view utf8, bool header)
{
    if (!m_book)
        return m_error != 0 ? m_error : NotOpen;
    if (m_error != 0)
        return m_error;
    if (row < 1 || row > LastRow || column < 1 || column > MaxColumn)
        return OutsideSheet;
    if (std::size_t(column) > m_longest.size())
        m_longest.resize(std::size_t(column), 0);
    int &longest = m_longest[std::size_t(column - 1)];
    longest = std::max(longest, characters(utf8));

    // An empty text leaves the cell empty; a header keeps its bold blank.
    m_text.assign(utf8);
    const lxw_error error = worksheet_write_string(m_sheet, lxw_row_t(row - 1), lxw_col_t(column - 1),
                                                   m_text.c_str(), header ? m_bold : nullptr);
    if (error != LXW_NO_ERROR)
        m_error = libraryResult(error, errno);
    else
        checkRows();
    return m_error;
}

// In constant-memory mode the rows go to a temporary file of the library's
// that does not report a failed write (a full disk): look at that file's
// error flag after each cell, while errno still tells the reason.
void XlsxSheet::checkRows()
{
    if (m_sheet->optimize_tmpfile && ferror_unlocked(m_sheet->optimize_tmpfile))
        m_error = tellsTheReason(errno) ? errno : EIO;
}

std::int32_t XlsxSheet::close()
{
    if (!m_book)
        return m_error != 0 ? m_error : NotOpen;
    // The library copies the rows once more while it packs the workbook, and
    // that copy does not report a full disk either: make sure there is room
    // for it (and the packed file, which is smaller), and afterwards that
    // the packed sheet holds every row.
    long long rowBytes = 0;
    if (m_error == 0 && m_sheet->optimize_tmpfile) {
        if (std::fflush(m_sheet->optimize_tmpfile) != 0)
            m_error = tellsTheReason(errno) ? errno : EIO;
        else
            rowBytes = ::ftello(m_sheet->optimize_tmpfile);
    }
    struct statvfs disk {};
    if (m_error == 0 && ::statvfs(m_folder.c_str(), &disk) == 0
        && (long double)disk.f_bavail * disk.f_frsize < 2.0L * rowBytes + (1 << 20))
        m_error = ENOSPC;
    for (std::size_t c = 0; c < m_longest.size(); ++c)
        worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), columnWidth(m_longest[c]), nullptr);

    errno = 0;
    const lxw_error closed = workbook_close(m_book);
    const int closeErrno = errno;
    m_book = nullptr;
    m_sheet = nullptr;
    m_bold = nullptr;
    if (m_error == 0 && closed != LXW_NO_ERROR)
        m_error = libraryResult(closed, closeErrno);

    const bool direct = m_output.temporaryPath() == m_output.targetPath();
    if (m_error == 0 && !direct && worksheetPartSize(m_output.temporaryPath()) < rowBytes)
        m_error = ENOSPC;
    // On disk, then in place of the previous file.
    if (m_error == 0)
        m_error = m_output.commit();
    const std::int32_t result = m_error;
    discard();
    m_error = result;
    return result;
}

std::int32_t XlsxSheet::fail(std::int32_t code)
{
    discard();
    m_error = code;
    return code;
}

// Closes what is open and removes the temporary workbook; a previous file
// of the sheet's name stays as it was.
void XlsxSheet::discard()
{
    if (m_book) {
        lxw_workbook_free(m_book);
        m_book = nullptr;
        m_sheet = nullptr;
        m_bold = nullptr;
    }
    m_output.discard();
}

std::int32_t XlsxSheet::libraryResult(int error, int savedErrno)
{
    if (tellsTheReason(savedErrno))
        return savedErrno;
    return LibraryError - error;
}

QString XlsxSheet::describeError(std::int32_t code) const
{
    switch (code) {
    case 0: return QStringLiteral("no error");
    case AlreadyOpen: return QStringLiteral("a sheet is already open");
    case NotOpen: return QStringLiteral("no sheet is open");
    case OutsideSheet: return QStringLiteral("the cell lies outside the sheet");
    default: break;
    }
    if (code > 0)
        return QString::fromStdString(std::generic_category().message(code));
    if (code <= LibraryError)
        return QString::fromUtf8(lxw_strerror(lxw_error(LibraryError - code)));
    return QString::fromStdString(tabulon::describeError(code));
}

} // namespace qm
