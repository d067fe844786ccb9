// The writer's binary-file layer: create a file and hold it against other
// writers, append bytes through a user-space buffer, close. Every step
// reports an error code: 0, an errno value, or one of the writer's own
// negative codes.
//
// The bytes go to a temporary file beside the one named (ReplacementFile):
// a closed file replaces the old one whole, and a file that is abandoned or
// whose writes failed leaves the old one as it was.
//
// Appends are buffered so that a sheet costs a handful of system calls, not
// one per record. An error is never lost to the buffer: the append whose
// flush failed returns it, and so does every later append and close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "excel_write.h"
#include "replacement_file.h"

namespace tabulon::detail {

class BinaryFile {
public:
    static constexpr std::size_t kBufferSize = 256 * 1024;

    BinaryFile() = default;
    BinaryFile(const BinaryFile &) = delete;
    BinaryFile &operator=(const BinaryFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // Starts the file that will replace name (a link at name: the file it
    // points to), after the guard has accepted it. kFileLocked when another
    // writer holds that file; nothing is changed on any error.
    std::int32_t create(const std::string &name, const ReplacementFile::Guard &guard = {});

    // Appends size bytes at the end of the file.
    std::int32_t append(const void *data, std::size_t size)
    {
        if (m_error != 0 || size == 0)
            return m_error;
        if (size <= kBufferSize - m_used) {
            std::memcpy(m_buffer + m_used, data, size);
            m_used += size;
            return 0;
        }
        return appendSlow(data, size);
    }

    // Room for size bytes at the end of the buffer, to be filled at once by
    // the caller; nullptr when the buffer must be flushed first or an error
    // stuck (the caller then goes through append).
    unsigned char *reserve(std::size_t size)
    {
        if (m_error != 0 || size > kBufferSize - m_used)
            return nullptr;
        unsigned char *p = m_buffer + m_used;
        m_used += size;
        return p;
    }

    // Writes what the buffer holds; the error of the write, or the one that
    // stuck earlier.
    std::int32_t flush();

    // Flushes, and puts the file in place when every write succeeded; the
    // file is closed afterwards whatever the result, and the result is the
    // first error the file met (the old file then stays as it was).
    std::int32_t close();

    // Closes without putting the file in place: the old one stays as it was.
    void abandon();

    // 0 while the file is open and every write has succeeded; otherwise what
    // the next append returns (kNoFileOpen when no file is open).
    std::int32_t state() const { return m_error; }

private:
    std::int32_t appendSlow(const void *data, std::size_t size);
    std::int32_t writeAll(const unsigned char *data, std::size_t size);

    ReplacementFile m_output;
    int m_fd = -1;
    std::int32_t m_error = kNoFileOpen;
    std::size_t m_used = 0;
    alignas(64) unsigned char m_buffer[kBufferSize];
};

} // namespace tabulon::detail
