// Helpers of the writer's tests: a temporary folder of the test's own, file
// contents, and byte strings written as hex.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>

namespace writer_test {

using Bytes = std::vector<std::uint8_t>;

// Owns one folder for the lifetime of a test. Copying is deleted because two owners would both
// remove the same tree.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the six X's in place, so the pattern must be a writable string and
        // holds the real name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "tabulon-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir()
    {
        // Errors go to ec, as an exception leaving a destructor would end the test program. Owner
        // rights are added back first so that a folder a test made read-only can still be emptied.
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    std::string file(std::string_view name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// A file that cannot be opened gives the same empty result as an empty one.
inline Bytes readFile(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string &name, std::string_view content)
{
    std::ofstream out(name, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// "09 00 04 00" -> the four bytes.
inline Bytes hex(std::string_view text)
{
    // Blanks must separate the bytes: "0900" would be read as one number, of which only the low
    // byte 00 is kept.
    Bytes out;
    std::istringstream in{std::string(text)};
    std::string byte;
    while (in >> byte)
        out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

inline Bytes chars(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Argument-dependent lookup does not find this operator, since Bytes is a std::vector: callers
// need writer_test's names in scope.
inline Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes repeat(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

// Two records, each a 16-bit opcode and a 16-bit body length, low byte first: 0x0009 with four
// bytes, then 0x0042 with two.
inline const Bytes kOpening = hex("09 00 04 00 07 00 10 00 42 00 02 00 01 80");
inline const Bytes kEof = hex("0A 00 00 00");

inline std::string toHex(const Bytes &bytes)
{
    // High digit first and blanks between, so hex() reads the result back.
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace writer_test
