#pragma once
// The rows a program has reserved for people being inserted: one for each
// window that is inserting, by stored position and identifier. Both stores
// keep theirs this way.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace qm {

class PeopleReservations {
public:
    void add(std::int64_t position, std::int32_t id) { m_rows.push_back({position, id}); }
    bool empty() const { return m_rows.empty(); }
    // The position of the latest reservation (there must be one).
    std::int64_t latest() const { return m_rows.back().position; }

    // The position reserved for identifier `id`; none for 0, which is never
    // reserved.
    std::optional<std::int64_t> positionFor(std::int32_t id) const
    {
        if (id == 0)
            return std::nullopt;
        const auto it = std::find_if(m_rows.begin(), m_rows.end(), [id](const Row &r) { return r.id == id; });
        if (it == m_rows.end())
            return std::nullopt;
        return it->position;
    }

    // What a cancel without a position gives back: the reservation for the
    // buffer's identifier, otherwise the latest one.
    std::optional<std::int64_t> toCancel(std::int32_t bufferId) const
    {
        if (m_rows.empty())
            return std::nullopt;
        const auto it =
            std::find_if(m_rows.begin(), m_rows.end(), [bufferId](const Row &r) { return r.id == bufferId; });
        return it != m_rows.end() ? it->position : m_rows.back().position;
    }

    // Forgets the reservation at a position; false when there was none.
    bool drop(std::int64_t position)
    {
        return std::erase_if(m_rows, [position](const Row &r) { return r.position == position; }) > 0;
    }

private:
    struct Row {
        std::int64_t position = 0;
        std::int32_t id = 0;
    };
    std::vector<Row> m_rows;
};

} // namespace qm
