// The writer's shared state: one set per loaded copy of the writer (static
// storage of this module), used by every ExcelWrite object of that copy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "binary_file.h"
#include "save_dialog.h"

namespace tabulon::detail {

struct WriterState {
    BinaryFile file;                       // the sheet being written
    std::string outputName;                // at most 255 characters; kept after closing
    std::vector<std::uint16_t> pageBreaks; // 0-based rows, in the order queued
    SaveDialogHook saveDialog;             // installed by the host, or empty
    OutputGuard outputGuard;               // installed by the host, or empty
};

// Hidden on ELF: reached directly, not through the symbol table.
#if defined(_WIN32)
#define TABULON_INTERNAL
#else
#define TABULON_INTERNAL __attribute__((visibility("hidden")))
#endif
extern WriterState g_writer TABULON_INTERNAL;

inline constexpr std::size_t kMaxText = 255;

// A text without its trailing blanks.
inline std::string_view withoutTrailingBlanks(std::string_view text)
{
    std::size_t end = text.find_last_not_of(' ');
    return (end == std::string_view::npos) ? std::string_view() : text.substr(0, end + 1);
}

// A text without its trailing blanks, cut to the 255 characters that a
// count byte can hold.
inline std::string_view recordText(std::string_view text)
{
    text = withoutTrailingBlanks(text);
    return text.size() > kMaxText ? text.substr(0, kMaxText) : text;
}

// Assembles one record (header and fixed data) in little-endian order.
class Record {
public:
    Record(std::uint16_t opcode, std::uint16_t length)
    {
        put16(opcode);
        put16(length);
    }
    void put8(std::uint32_t v) { m_bytes[m_size++] = static_cast<unsigned char>(v); }
    void put16(std::uint32_t v)
    {
        put8(v & 0xFF);
        put8((v >> 8) & 0xFF);
    }
    void putDouble(double v);
    void putBytes(const void *data, std::size_t size);
    const unsigned char *data() const { return m_bytes; }
    std::size_t size() const { return m_size; }

private:
    unsigned char m_bytes[128];
    std::size_t m_size = 0;
};

// Keeps the first error of a call that appends several times.
class Appender {
public:
    Appender &operator()(const void *data, std::size_t size)
    {
        std::int32_t rc = g_writer.file.append(data, size);
        if (m_result == 0)
            m_result = rc;
        return *this;
    }
    Appender &operator()(const Record &record) { return (*this)(record.data(), record.size()); }
    Appender &operator()(std::string_view text) { return (*this)(text.data(), text.size()); }
    std::int32_t result() const { return m_result; }

private:
    std::int32_t m_result = 0;
};

} // namespace tabulon::detail
