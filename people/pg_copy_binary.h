#pragma once
// Reading the server's binary COPY of people rows (pos, id and the three
// texts), as the store's stream and the export's parts receive it: one
// message a tuple, the first also carrying the format's header.

#include "people/people_schema.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qm::pg_copy {

// A big-endian integer of `n` (2, 4 or 8) bytes from the front of `rest`,
// moving on.
inline bool takeInt(std::string_view &rest, int n, std::int64_t &value)
{
    if (rest.size() < std::size_t(n))
        return false;
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | static_cast<unsigned char>(rest[std::size_t(i)]);
    value = n == 2 ? std::int64_t(std::int16_t(v)) : n == 4 ? std::int64_t(std::int32_t(v)) : std::int64_t(v);
    rest.remove_prefix(std::size_t(n));
    return true;
}

// The first message of a binary COPY starts with its signature, flags and
// header extension; removes them. False for bytes that are not one.
inline bool takeHeader(std::string_view &data)
{
    static constexpr std::string_view Signature("PGCOPY\n\377\r\n", 11);
    std::int64_t flags = 0, extension = 0;
    if (data.substr(0, Signature.size()) != Signature)
        return false;
    data.remove_prefix(Signature.size());
    if (!takeInt(data, 4, flags) || !takeInt(data, 4, extension) || extension < 0
        || data.size() < std::size_t(extension))
        return false;
    data.remove_prefix(std::size_t(extension));
    return true;
}

// One tuple of five fields (pos, id and three texts) into `out`, whose texts
// then point into `data`: 1 a row, 0 the trailer, -1 bytes it cannot read.
inline int takeTuple(std::string_view data, PeopleRowView &out)
{
    std::int64_t fields = 0;
    if (!takeInt(data, 2, fields))
        return -1;
    if (fields == -1)
        return 0;
    if (fields != 5)
        return -1;
    std::string_view values[5];
    for (std::string_view &v : values) {
        std::int64_t length = 0;
        if (!takeInt(data, 4, length))
            return -1;
        length = length < 0 ? 0 : length;   // no column is NULL; read as empty
        if (data.size() < std::size_t(length))
            return -1;
        v = data.substr(0, std::size_t(length));
        data.remove_prefix(std::size_t(length));
    }
    std::int64_t pos = 0, id = 0;
    if (!takeInt(values[0], 8, pos) || !takeInt(values[1], 4, id))
        return -1;
    out.position = pos;
    out.id = static_cast<std::int32_t>(id);
    out.firstName = values[2];
    out.lastName = values[3];
    out.gender = values[4];
    return 1;
}

} // namespace qm::pg_copy
