/*
 * Collects appended bytes in a buffer and passes them to the descriptor of a replacement file,
 * which is committed only if every write succeeded. The inline append hands over to appendSlow
 * when the buffer lacks room; that and close go through flush to writeAll, which repeats short
 * writes. The first error stays in m_error and blocks further writing until create opens a new
 * file.
 */
#include "binary_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <share.h>
#include <stdlib.h>
#else
#include <unistd.h>
#endif

namespace tabulon::detail {

namespace {

#if defined(_WIN32)

// _write takes an unsigned count and returns an int, so one call is capped at 1 GiB; writeAll's
// loop sends the rest.
long writeSome(int fd, const unsigned char *data, std::size_t size)
{
    unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    return _write(fd, data, chunk);
}

#else

long writeSome(int fd, const unsigned char *data, std::size_t size)
{
    return static_cast<long>(::write(fd, data, size));
}

#endif

} // namespace

std::int32_t BinaryFile::create(const std::string &name, const ReplacementFile::Guard &guard)
{
    if (m_output.isOpen())
        return kFileAlreadyOpen;
    std::int32_t error = m_output.open(name, ReplacementFile::Links::Follow, guard);
    if (error != 0)
        return error;
    // The descriptor still belongs to m_output, which is why it is never closed here.
    m_fd = m_output.fd();
    m_used = 0;
    m_error = 0;
    return 0;
}

std::int32_t BinaryFile::writeAll(const unsigned char *data, std::size_t size)
{
    while (size > 0) {
        long written = writeSome(m_fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno != 0 ? errno : EIO;
        }
        // Without this a write that makes no progress would loop forever.
        if (written == 0)
            return EIO;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

std::int32_t BinaryFile::flush()
{
    if (m_error != 0)
        return m_error;
    std::size_t used = m_used;
    // Emptied before the write, so a failed block is not sent again.
    m_used = 0;
    if (used > 0)
        m_error = writeAll(m_buffer, used);
    return m_error;
}

std::int32_t BinaryFile::appendSlow(const void *data, std::size_t size)
{
    // Earlier bytes must go out first to keep the order: with 200 KiB held, appending 100 KiB
    // writes the 200 and then buffers the 100.
    if (flush() != 0)
        return m_error;
    if (size >= kBufferSize) {
        m_error = writeAll(static_cast<const unsigned char *>(data), size);
        return m_error;
    }
    std::memcpy(m_buffer, data, size);
    m_used = size;
    return 0;
}

std::int32_t BinaryFile::close()
{
    if (m_fd < 0)
        return kNoFileOpen;
    std::int32_t result = flush();
    if (result == 0)
        result = m_output.commit();
    else
        m_output.discard();
    m_fd = -1;
    m_used = 0;
    // Makes a later append fail instead of filling the buffer of a closed file.
    m_error = kNoFileOpen;
    return result;
}

// Buffered bytes are dropped unwritten.
void BinaryFile::abandon()
{
    m_output.discard();
    m_fd = -1;
    m_used = 0;
    m_error = kNoFileOpen;
}

} // namespace tabulon::detail
