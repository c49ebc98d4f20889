// Rows of hand-made cells packed into a page as the binary reader packs a
// fetched row (sql_binary_reader::fetch_into): by the layout's slots, the
// bytes cells after the fixed part with their marks, a huge value's buffer
// moved into the page.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sql_row_page.h"
#include "sql_types.h"

namespace sql_test {

// cells: one per column of the layout, each NULL or of its column's kind; a
// bytes cell with an owner hands its buffer to the page. row_bytes: the
// row's bytes as counted (read_cells answers them).
inline void add_cells(sql_row_page& page, const sql_row_layout& layout, sql_cell* cells, size_t row_bytes) {
    const size_t start = page.used();
    char* base = page.room_at(start, layout.fixed_bytes());
    size_t at = start + layout.fixed_bytes();
    const uint64_t counted = row_bytes;
    std::memcpy(base + start, &counted, sizeof counted);
    std::memset(base + start + sql_row_layout::nulls_at, 0, layout.null_words() * sizeof(uint64_t));
    for (size_t i = 0; i < layout.size(); ++i) {
        sql_cell& c = cells[i];
        char* const slot = base + start + layout.slot(i);
        if (c.kind == sql_cell::null) {
            char* const word = base + start + sql_row_layout::nulls_at + i / 64 * sizeof(uint64_t);
            uint64_t bits;
            std::memcpy(&bits, word, sizeof bits);
            bits |= uint64_t{1} << (i % 64);
            std::memcpy(word, &bits, sizeof bits);
            // A NULL number's words are zero, as the reader leaves them.
            const sql_cell::kind_t kind = layout.kind(i);
            if (kind == sql_cell::int64 || kind == sql_cell::uint64) std::memset(slot, 0, sizeof(uint64_t));
            if (kind == sql_cell::real8) std::memset(slot, 0, sql_row_layout::real8_words * sizeof(uint64_t));
            continue;
        }
        switch (layout.kind(i)) {
        case sql_cell::int64:
            std::memcpy(slot, &c.i, sizeof c.i);
            continue;
        case sql_cell::uint64:
            std::memcpy(slot, &c.u, sizeof c.u);
            continue;
        case sql_cell::real8:
            static_assert(sql_row_layout::real8_words == 3);
            std::memcpy(slot, &c.d, sizeof c.d);
            std::memcpy(slot + sizeof(uint64_t), &c.digits, sizeof c.digits);
            std::memcpy(slot + 2 * sizeof(uint64_t), &c.point, sizeof c.point);
            continue;
        case sql_cell::temporal:
            std::memcpy(slot, c.time, sizeof(MYSQL_TIME));
            continue;
        case sql_cell::bytes:
        case sql_cell::null:
            break;
        }
        if (c.text_owner || c.bytes_owner) {
            base = page.room_at(at, 1 + sizeof(uint32_t));
            const uint32_t index = c.text_owner ? page.keep_huge(*c.text_owner) : page.keep_huge(*c.bytes_owner);
            base[at] = static_cast<char>(c.text_owner ? sql_row_layout::bytes_huge_text_mark
                                                      : sql_row_layout::bytes_huge_mark);
            std::memcpy(base + at + 1, &index, sizeof index);
            at += 1 + sizeof index;
            continue;
        }
        const size_t length = c.length;
        base = page.room_at(at, 1 + sizeof(uint64_t) + length);
        if (length < sql_row_layout::bytes_long_mark) {
            base[at++] = static_cast<char>(length);
        } else {
            base[at++] = static_cast<char>(sql_row_layout::bytes_long_mark);
            const uint64_t n = length;
            std::memcpy(base + at, &n, sizeof n);
            at += sizeof n;
        }
        if (length) std::memcpy(base + at, c.data, length);
        at += length;
    }
    page.end_row(at, row_bytes);
}

}  // namespace sql_test
