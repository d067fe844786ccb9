#include "export/text_export_file.h"

#include "export/code_page.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qm {

namespace {

constexpr std::size_t FlushSize = 1 << 20;
// The longest line: 40 elements of 1024 UTF-16 units, each at most three
// bytes in UTF-8 once quotes are doubled, with their quotes, the separators
// and CR LF.
constexpr std::size_t LongestLine = 40 * (3 * 1024 + 2) + 39 + 2;
constexpr std::size_t BlockCapacity = FlushSize + LongestLine;

// 40 empty elements, each with the separator before it, and the line's end:
// a line ends with the last so many of these bytes.
constexpr std::array<char, 40 * 3 + 2> EmptyTail = [] {
    static_assert(TextExportFile::Columns == 40);
    std::array<char, 40 * 3 + 2> tail{};
    for (std::size_t i = 0; i < 40; ++i) {
        tail[3 * i] = ';';
        tail[3 * i + 1] = '"';
        tail[3 * i + 2] = '"';
    }
    tail[120] = '\r';
    tail[121] = '\n';
    return tail;
}();

// Writes one character (not ASCII) in UTF-8; returns the end.
char *appendUtf8(char *out, char32_t c)
{
    if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xF0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3F));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

QString TextExportFile::fileName(const QString &table)
{
    // Never cut: a name the system cannot hold is refused when it is created.
    return QStringLiteral("./") + withoutTrailingBlanks(table) + QStringLiteral("_exp.csv");
}

TextExportFile::~TextExportFile()
{
    // A file nobody closed is not put in place.
    abandon();
}

bool TextExportFile::create(const QString &path, const tabulon::ReplacementFile::Guard &guard)
{
    if (m_fd >= 0)
        close();
    m_path = path;
    m_result = 0;
    m_errno = 0;
    if (!m_buffer.data)
        m_buffer.data = std::make_unique<char[]>(BlockCapacity);
    if (!m_pending.data)
        m_pending.data = std::make_unique<char[]>(BlockCapacity);
    m_buffer.size = 0;
    m_pending.size = 0;
    // A link planted at the name is replaced, never written through.
    const std::int32_t rc = m_output.open(QFile::encodeName(path).toStdString(),
                                          tabulon::ReplacementFile::Links::Replace, guard);
    if (rc != 0) {
        m_errno = rc > 0 ? rc : EPERM;
        m_result = rc;
        return false;
    }
    m_fd = m_output.fd();
    m_hasPending = false;
    m_closing = false;
    m_committing = false;
    m_written = 0;
    m_writer = std::thread([this] { writeBlocks(); });
    return true;
}

void TextExportFile::appendElement(QStringView text)
{
    text = withoutTrailingBlanks(text.first(std::min<qsizetype>(text.size(), ElementWidth)));
    // The block has room for the longest line (three bytes per UTF-16 unit).
    char *out = m_buffer.data.get() + m_buffer.size;
    *out++ = '"';
    const char16_t *in = text.utf16();
    const char16_t *const end = in + text.size();
    while (in < end) {
        char32_t c = *in++;
        if (c < 0x80) {
            if (c == u'"')
                *out++ = '"';
            *out++ = char(c);
            continue;
        }
        if (QChar::isHighSurrogate(c) && in < end && QChar::isLowSurrogate(*in)) {
            c = QChar::surrogateToUcs4(char16_t(c), *in++);
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;   // a lone half of a pair cannot be written in UTF-8
        }
        out = appendUtf8(out, c);
    }
    *out++ = '"';
    m_buffer.size = std::size_t(out - m_buffer.data.get());
}

void TextExportFile::addLine(const QStringView *elements, int count)
{
    beginLine();
    count = std::clamp(count, 0, Columns);
    for (int i = 0; i < count; ++i)
        addElement(elements[i]);
    endLine();
}

void TextExportFile::addElement(QStringView text)
{
    if (startElement())
        appendElement(text);
}

void TextExportFile::addUtf8Element(std::string_view utf8)
{
    if (!startElement())
        return;
    // At most 1024 UTF-16 units take at most 3072 bytes, quotes doubled
    // included: the block has room for them.
    char *out = m_buffer.data.get() + m_buffer.size;
    *out++ = '"';
    const char *in = utf8.data();
    const std::size_t size = std::min<std::size_t>(utf8.size(), 3 * ElementWidth);
    const char *const end = in + size;
    if (std::memchr(in, '"', size) == nullptr) {
        // No quote to double, as in nearly every name.
        if (size > 0)
            std::memcpy(out, in, size);
        out += size;
    } else {
        while (in < end) {
            const char c = *in++;
            *out++ = c;
            if (c == '"')
                *out++ = '"';
        }
    }
    *out++ = '"';
    m_buffer.size = std::size_t(out - m_buffer.data.get());
}

void TextExportFile::endLine()
{
    if (m_fd < 0)
        return;
    // The empty elements after the last value, with the line's end; none
    // has a separator before the first element of the line.
    const std::size_t from = std::size_t(m_lineElements) * 3 + (m_lineElements == 0 ? 1 : 0);
    std::memcpy(m_buffer.data.get() + m_buffer.size, EmptyTail.data() + from, EmptyTail.size() - from);
    m_buffer.size += EmptyTail.size() - from;
    m_lineElements = 0;
    if (m_buffer.size >= FlushSize)
        handOver();
}

void TextExportFile::handOver()
{
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_hasPending; });
        std::swap(m_pending, m_buffer);
        m_hasPending = true;
    }
    m_changed.notify_all();
    m_buffer.size = 0;
}

void TextExportFile::writeBlocks()
{
    // The previous file's pages leave the system's cache while this one is
    // written: freeing it once it is replaced then costs less at the end.
    m_output.releaseTargetCache();
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return m_hasPending || m_closing; });
        if (!m_hasPending) {
            if (m_committing)
                commitHere(lock);
            return;
        }
        const bool failed = m_errno != 0;
        lock.unlock();
        int error = 0;
        const char *data = m_pending.data.get();
        std::size_t left = failed ? 0 : m_pending.size;
        while (left > 0) {
            const ssize_t n = ::write(m_fd, data, left);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                break;
            }
            data += n;
            left -= std::size_t(n);
        }
#ifdef __linux__
        // Starts the block on its way to the disk now, on this thread, so that
        // the flush before the file is put in place waits only for the last
        // blocks instead of writing the whole file at the end of the run.
        if (error == 0 && m_pending.size > 0) {
            ::sync_file_range(m_fd, m_written, off_t(m_pending.size), SYNC_FILE_RANGE_WRITE);
            m_written += off_t(m_pending.size);
        }
#endif
        lock.lock();
        if (error != 0 && m_errno == 0)
            m_errno = error;
        m_pending.size = 0;
        m_hasPending = false;
        m_changed.notify_all();
    }
}

// On the writing thread after the last block: the file is put in place,
// or, after a failed write, left beside the previous one and removed.
void TextExportFile::commitHere(std::unique_lock<std::mutex> &lock)
{
    const bool failed = m_errno != 0;
    lock.unlock();
    std::int32_t rc = 0;
    if (failed)
        m_output.discard();
    else
        rc = m_output.commit();
    lock.lock();
    if (rc != 0 && m_errno == 0)
        m_errno = rc > 0 ? rc : EIO;
}

void TextExportFile::stopWriting(bool commit)
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        m_committing = commit;
    }
    m_changed.notify_all();
}

bool TextExportFile::close()
{
    beginClose();
    return endClose();
}

void TextExportFile::beginClose()
{
    if (m_fd < 0 || m_committing)
        return;
    if (m_buffer.size > 0)
        handOver();
    stopWriting(true);
}

bool TextExportFile::endClose()
{
    if (m_writer.joinable())
        m_writer.join();
    m_fd = -1;
    m_committing = false;
    return !hasFailed();
}

void TextExportFile::abandon()
{
    if (m_fd < 0)
        return;
    m_buffer.size = 0;
    stopWriting(false);
    m_writer.join();
    m_fd = -1;
    m_output.discard();
}

void TextExportFile::fail(int error)
{
    std::lock_guard lock(m_mutex);
    if (m_errno == 0)
        m_errno = error;
}

bool TextExportFile::hasFailed() const
{
    std::lock_guard lock(m_mutex);
    return m_errno != 0;
}

QString TextExportFile::errorText() const
{
    std::lock_guard lock(m_mutex);
    return m_errno != 0 ? QString::fromLocal8Bit(std::strerror(m_errno)) : QString();
}

} // namespace qm
