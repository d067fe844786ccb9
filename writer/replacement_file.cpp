#include "replacement_file.h"

#include <cerrno>
#include <cstdio>
#include <atomic>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>

#include "excel_write.h"

#if defined(_WIN32)
#include <io.h>
#include <share.h>
#include <stdlib.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace tabulon {

namespace {

// The longest name of one folder entry on the systems we know.
constexpr std::size_t kNameMax = 255;
// Links followed before the name is given up as a loop, as the system does.
constexpr int kMaxLinks = 40;

#if defined(_WIN32)
constexpr const char *kSeparators = "/\\";
#else
constexpr const char *kSeparators = "/";
#endif

// The folder part of a path with its final separator ("" for none).
std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".<name>.part" beside the target; a name too long for that keeps its
// start and gets a hash of the whole name, so that every target still has
// its own temporary file.
std::string temporaryName(const std::string &target)
{
    const std::string base = baseOf(target);
    std::string name = "." + base + ".part";
    if (name.size() > kNameMax) {
        std::uint32_t hash = 2166136261u; // FNV-1a
        for (unsigned char c : base)
            hash = (hash ^ c) * 16777619u;
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash));
        name = "." + base.substr(0, kNameMax - 15) + "~" + hex + ".part";
    }
    return folderOf(target) + name;
}

// The temporary files open now, for removeUnfinished(). A spin lock: the
// set is touched for a moment per file, and std::mutex is not there in
// every Windows tool chain.
std::atomic_flag g_unfinishedBusy = ATOMIC_FLAG_INIT;
std::set<std::string> g_unfinished;

class UnfinishedLock {
public:
    UnfinishedLock()
    {
        while (g_unfinishedBusy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~UnfinishedLock() { g_unfinishedBusy.clear(std::memory_order_release); }
};

void noteUnfinished(const std::string &path, bool open)
{
    UnfinishedLock lock;
    if (open)
        g_unfinished.insert(path);
    else
        g_unfinished.erase(path);
}

struct Resolved {
    std::string path;
    bool exists = false;
    bool regular = false;
    bool directory = false;
    bool link = false;
    unsigned mode = 0;
};

#if defined(_WIN32)

std::int32_t resolve(const std::string &target, ReplacementFile::Links, Resolved &out)
{
    out.path = target;
    struct _stat64 st {};
    if (_stat64(target.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : errno;
    out.exists = true;
    out.directory = (st.st_mode & _S_IFDIR) != 0;
    out.regular = !out.directory;
    return 0;
}

#else

std::int32_t resolve(const std::string &target, ReplacementFile::Links links, Resolved &out)
{
    std::string current = target;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return errno;
            out.path = current;
            return 0;
        }
        if (S_ISLNK(st.st_mode) && links == ReplacementFile::Links::Follow) {
            if (hops >= kMaxLinks)
                return ELOOP;
            std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
            const ssize_t n = ::readlink(current.c_str(), to.data(), to.size());
            if (n < 0)
                return errno;
            if (static_cast<std::size_t>(n) >= to.size())
                return ENAMETOOLONG; // the link changed while it was read
            to.resize(static_cast<std::size_t>(n));
            current = (!to.empty() && to.front() == '/') ? to : folderOf(current) + to;
            continue;
        }
        out.path = current;
        out.exists = true;
        out.regular = S_ISREG(st.st_mode);
        out.directory = S_ISDIR(st.st_mode);
        out.link = S_ISLNK(st.st_mode);
        out.mode = static_cast<unsigned>(st.st_mode & 07777);
        return 0;
    }
}

#endif

} // namespace

std::int32_t ReplacementFile::open(const std::string &target, Links links, const Guard &guard)
{
    if (m_fd >= 0)
        return kFileAlreadyOpen;
    if (target.empty())
        return ENOENT;
    Resolved resolved;
    if (std::int32_t rc = resolve(target, links, resolved); rc != 0)
        return rc;
    if (resolved.directory || baseOf(resolved.path).empty())
        return EISDIR;
    if (guard) {
        if (std::int32_t rc = guard(resolved.path); rc != 0)
            return rc;
    }
    m_target = resolved.path;

#if !defined(_WIN32)
    // A device or a pipe has no content to replace: it is written as it is.
    if (resolved.exists && !resolved.regular && !resolved.link) {
        const int fd = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            const int error = errno;
            m_target.clear();
            return error;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        m_fd = fd;
        m_direct = true;
        m_temporary = m_target;
        return 0;
    }
#endif

#if !defined(_WIN32)
    // A file we may not write is not replaced behind its back either.
    if (resolved.regular && ::access(m_target.c_str(), W_OK) != 0) {
        const int error = errno;
        m_target.clear();
        return error;
    }
#endif
    m_temporary = temporaryName(m_target);
    if (std::int32_t rc = openTemporary(); rc != 0) {
        m_target.clear();
        m_temporary.clear();
        return rc;
    }
    noteUnfinished(m_temporary, true);
#if !defined(_WIN32)
    if (resolved.regular) {
        // A writer that holds the file itself (as writers did before they
        // wrote beside it) keeps it: we do not rename over its work.
        const int held = ::open(m_target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(held);
            discard();
            m_target.clear();
            return error == EWOULDBLOCK ? kFileLocked : error;
        }
        m_heldTarget = held;
        // The new file keeps the permissions of the one it replaces.
        ::fchmod(m_fd, static_cast<mode_t>(resolved.mode));
    }
#endif
    return 0;
}

#if defined(_WIN32)

std::int32_t ReplacementFile::openTemporary()
{
    int fd = -1;
    const errno_t rc = _sopen_s(&fd, m_temporary.c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _SH_DENYWR,
                                _S_IREAD | _S_IWRITE);
    if (rc != 0) {
        constexpr unsigned long kSharingViolation = 32; // ERROR_SHARING_VIOLATION
        return (rc == EACCES && _doserrno == kSharingViolation) ? kFileLocked : rc;
    }
    if (_chsize_s(fd, 0) != 0) {
        const int error = errno;
        _close(fd);
        return error;
    }
    m_fd = fd;
    return 0;
}

std::int32_t ReplacementFile::commit()
{
    if (m_fd < 0)
        return kNoFileOpen;
    if (_commit(m_fd) != 0) {
        const int error = errno;
        discard();
        return error;
    }
    closeFd();
    if (!MoveFileExA(m_temporary.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD why = GetLastError();
        _unlink(m_temporary.c_str());
        return why == ERROR_ACCESS_DENIED || why == ERROR_SHARING_VIOLATION ? EACCES : EIO;
    }
    m_temporary.clear();
    return 0;
}

void ReplacementFile::discard()
{
    if (m_fd < 0)
        return;
    closeFd();
    _unlink(m_temporary.c_str());
    m_temporary.clear();
}

void ReplacementFile::closeFd()
{
    _close(m_fd);
    m_fd = -1;
    noteUnfinished(m_temporary, false);
}

#else

std::int32_t ReplacementFile::openTemporary()
{
    // The writer that held the lock before may have renamed or removed the
    // file we opened before we got the lock: try again on the name as it
    // is now.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = ::open(m_temporary.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != ELOOP)
                return errno;
            // A link planted at the temporary name is not followed: it goes.
            if (::unlink(m_temporary.c_str()) != 0 && errno != ENOENT)
                return errno;
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? kFileLocked : error;
        }
        struct stat held {}, named {};
        if (::fstat(fd, &held) != 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        if (::lstat(m_temporary.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
            ::close(fd);
            continue;
        }
        if (!S_ISREG(held.st_mode)) {
            ::close(fd);
            return EINVAL;
        }
        // What a killed run left behind is started again.
        if (::ftruncate(fd, 0) != 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        m_fd = fd;
        return 0;
    }
    return kFileLocked;
}

std::int32_t ReplacementFile::commit()
{
    if (m_fd < 0)
        return kNoFileOpen;
    if (m_direct) {
        const int rc = ::close(m_fd);
        const int error = rc == 0 ? 0 : errno;
        m_fd = -1;
        m_direct = false;
        m_temporary.clear();
        return error;
    }
    if (::fsync(m_fd) != 0) {
        const int error = errno;
        discard();
        return error;
    }
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        const int error = errno;
        discard();
        return error;
    }
    // The rename itself reaches the disk with the folder.
    const std::string folder = folderOf(m_target);
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    closeFd();
    m_temporary.clear();
    return 0;
}

void ReplacementFile::discard()
{
    if (m_fd < 0)
        return;
    // Removed while the lock is held, so that no other writer takes it over
    // in between.
    if (!m_direct)
        ::unlink(m_temporary.c_str());
    closeFd();
    m_direct = false;
    m_temporary.clear();
}

void ReplacementFile::closeFd()
{
    ::close(m_fd);
    m_fd = -1;
    if (!m_direct)
        noteUnfinished(m_temporary, false);
    if (m_heldTarget >= 0) {
        ::close(m_heldTarget);
        m_heldTarget = -1;
    }
}

#endif

void ReplacementFile::releaseTargetCache() const
{
#if defined(_WIN32)
#else
    if (m_heldTarget >= 0)
        ::posix_fadvise(m_heldTarget, 0, 0, POSIX_FADV_DONTNEED);
#endif
}

void ReplacementFile::removeUnfinished()
{
    UnfinishedLock lock;
    for (const std::string &path : g_unfinished) {
#if defined(_WIN32)
        _unlink(path.c_str());
#else
        ::unlink(path.c_str());
#endif
    }
    g_unfinished.clear();
}

} // namespace tabulon
