#include "binary_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <share.h>
#include <stdlib.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace tabulon::detail {

namespace {

#if defined(_WIN32)

// Windows keeps other writers out with a share mode: whoever opens the file
// for writing while we hold it gets a sharing violation.
int openLocked(const std::string &name, std::int32_t &error)
{
    int fd = -1;
    errno_t rc = _sopen_s(&fd, name.c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _SH_DENYWR,
                          _S_IREAD | _S_IWRITE);
    if (rc != 0) {
        constexpr unsigned long kSharingViolation = 32; // ERROR_SHARING_VIOLATION
        error = (rc == EACCES && _doserrno == kSharingViolation) ? kFileLocked : rc;
        return -1;
    }
    return fd;
}

int truncateFile(int fd) { return _chsize_s(fd, 0) == 0 ? 0 : errno; }
long writeSome(int fd, const unsigned char *data, std::size_t size)
{
    unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    return _write(fd, data, chunk);
}
int closeFile(int fd) { return _close(fd) == 0 ? 0 : errno; }

#else

// Other writers are kept out by an exclusive advisory lock on the open file;
// a second writer, in this process or another, is refused before it can
// empty the file.
int openLocked(const std::string &name, std::int32_t &error)
{
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = (errno == EWOULDBLOCK) ? kFileLocked : errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

int truncateFile(int fd)
{
    // Devices such as /dev/full cannot be truncated and need not be.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return 0;
    return ::ftruncate(fd, 0) == 0 ? 0 : errno;
}

long writeSome(int fd, const unsigned char *data, std::size_t size)
{
    return static_cast<long>(::write(fd, data, size));
}

int closeFile(int fd) { return ::close(fd) == 0 ? 0 : errno; }

#endif

} // namespace

BinaryFile::~BinaryFile()
{
    if (m_fd >= 0)
        closeFile(m_fd);
}

std::int32_t BinaryFile::create(const std::string &name)
{
    if (m_fd >= 0)
        return kFileAlreadyOpen;
    std::int32_t error = 0;
    int fd = openLocked(name, error);
    if (fd < 0)
        return error;
    error = truncateFile(fd);
    if (error != 0) {
        closeFile(fd);
        return error;
    }
    m_fd = fd;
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
    m_used = 0;
    if (used > 0)
        m_error = writeAll(m_buffer, used);
    return m_error;
}

std::int32_t BinaryFile::appendSlow(const void *data, std::size_t size)
{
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
    std::int32_t closed = closeFile(m_fd);
    if (result == 0)
        result = closed;
    m_fd = -1;
    m_used = 0;
    m_error = kNoFileOpen;
    return result;
}

} // namespace tabulon::detail
