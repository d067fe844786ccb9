// A file that replaces another whole or not at all.
//
// The new content is written to a temporary file beside the target (same
// folder, so that one rename puts it in place) and published by commit():
// flushed to disk, then renamed over the target. Until then the target, if
// there is one, is exactly as it was; discard(), the destructor and every
// failure remove the temporary file. A process killed while writing leaves
// the target as it was (and a hidden temporary file that the next writer of
// the same target reuses).
//
// One writer per target at a time: the temporary file has a fixed name per
// target and is held under an exclusive lock (flock on POSIX, deny-write
// sharing on Windows) from open() to commit() or discard(), and so is an
// existing target (POSIX). A second writer of the same target, in this
// process or another, gets kFileLocked from open() and changes nothing; so
// does a writer whose target another program holds under flock.
//
// Usage:
//   tabulon::ReplacementFile out;
//   if (std::int32_t rc = out.open("people.xls", tabulon::ReplacementFile::Links::Follow); rc != 0)
//       return rc;                      // nothing was changed
//   write(out.fd(), ...);               // or hand temporaryPath() to a library
//   return out.commit();                // 0: the new file is in place
//
// Names are used whole: a name the system cannot hold is refused with its
// reason (ENAMETOOLONG), never cut. A target that exists but is not a
// regular file (a device such as /dev/null, a pipe) is written directly:
// there is nothing to replace. A directory is refused (EISDIR), and so is a
// file this process may not write (EACCES), as writing it in place would be.
//
// Results are 0, an errno value, or one of the writer's negative codes
// (excel_write.h). Uses the C++ standard library and the system's file calls
// only; not part of the Tabulon library's interface.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tabulon {

class ReplacementFile {
public:
    // What a symbolic link at the target means.
    enum class Links {
        Replace,  // the link itself is replaced by the new file; what it points to is untouched
        Follow    // the file the link points to is replaced (as editors do), in its own folder
    };
    // Asked before anything is created, with the target as it will be
    // replaced (links followed when Follow); a result other than 0 refuses
    // the target and becomes open()'s result.
    using Guard = std::function<std::int32_t(const std::string &target)>;

    ReplacementFile() = default;
    ~ReplacementFile() { discard(); }
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // Takes the target's lock and creates its empty temporary file, open
    // for reading and writing. Nothing else is created or changed.
    std::int32_t open(const std::string &target, Links links, const Guard &guard = {});

    bool isOpen() const { return m_fd >= 0; }
    // The open temporary file (the target itself when it is written directly).
    int fd() const { return m_fd; }
    // Where the content is written until commit().
    const std::string &temporaryPath() const { return m_temporary; }
    // What commit() replaces.
    const std::string &targetPath() const { return m_target; }

    // Flushes the temporary file to disk and renames it over the target,
    // then releases the lock. On an error the temporary file is removed and
    // the target stays as it was. kNoFileOpen when nothing is open.
    std::int32_t commit();

    // Removes the temporary file and releases the lock; the target stays as
    // it was. Does nothing when nothing is open.
    void discard();

    // Drops the system's cached pages of the file being replaced (its
    // content on disk stays as it is), so that freeing it once it is
    // replaced costs less at the end of a long write. Any thread; does
    // nothing where the system has no such advice.
    void releaseTargetCache() const;

    // Removes the temporary file of every ReplacementFile of this copy of
    // the writer that is open now, without touching their descriptors: for
    // a program that is about to end on an error (a later commit() of such
    // a file fails and leaves its target as it was). Safe from any thread.
    static void removeUnfinished();

private:
    std::int32_t openTemporary();
    void closeFd();

    int m_fd = -1;
    int m_heldTarget = -1;      // the file being replaced, locked while we write
    bool m_direct = false;      // the target is written in place (not a regular file)
    std::string m_target;
    std::string m_temporary;
};

} // namespace tabulon
