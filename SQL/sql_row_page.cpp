/*
 * Packs rows into one growing byte buffer. sql_row_layout fixes where each number and time value
 * of a row sits, after the null words. sql_row_page appends text rows as length-prefixed,
 * NUL-terminated cells and reads them back in the same order, checking read_rows_ against rows_.
 * Texts or byte arrays handed to keep_huge are kept in side lists and addressed by index. Pointers
 * from room, room_at and read_text point into the buffer and go stale when it grows or when clear
 * frees it.
 */
#include "sql_row_page.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

#include "tk_excep.h"

namespace {
constexpr const char* page_source = "sql_row_page";
// First bytes of a text cell that are no length of their own.
constexpr uint8_t text_null = 254;
constexpr uint8_t text_long = 255;
}  // namespace

// numbers_ holds byte offsets of members within the cells array. For columns int64, real8,
// temporal and int64: real8 takes three entries, so the number indices are 0, 1 and 4. Later the
// slots become numbers_at, numbers_at+8, times_at and numbers_at+32, where times_at = numbers_at +
// 40.
sql_row_layout::sql_row_layout(const sql_cell* shapes, size_t n) : shapes_(shapes, shapes + n), slots_(n) {
    // First each column's place among the numbers, the times or the bytes,
    // then the slots from where the numbers and the times begin.
    for (size_t i = 0; i < n; ++i) {
        const uint32_t cell = static_cast<uint32_t>(i * sizeof(sql_cell));
        kinds_.push_back(shapes[i].kind);
        switch (shapes[i].kind) {
        case sql_cell::int64:
            slots_[i] = static_cast<uint32_t>(numbers_.size());
            numbers_.push_back(cell + offsetof(sql_cell, i));
            continue;
        case sql_cell::uint64:
            slots_[i] = static_cast<uint32_t>(numbers_.size());
            numbers_.push_back(cell + offsetof(sql_cell, u));
            continue;
        case sql_cell::real8:
            slots_[i] = static_cast<uint32_t>(numbers_.size());
            numbers_.push_back(cell + offsetof(sql_cell, d));
            numbers_.push_back(cell + offsetof(sql_cell, digits));
            numbers_.push_back(cell + offsetof(sql_cell, point));
            continue;
        case sql_cell::temporal:
            slots_[i] = static_cast<uint32_t>(times_.size());
            times_.push_back(cell);
            continue;
        case sql_cell::bytes:
            bytes_.push_back(cell);
            continue;
        case sql_cell::null:
            break;
        }
        // Any kind not matched above throws the assertion, null included.
        throw tk_mail_assertion(page_source, 3);
    }
    const size_t numbers_at = nulls_at + null_words() * sizeof(uint64_t);
    const size_t times_at = numbers_at + numbers_.size() * sizeof(uint64_t);
    fixed_bytes_ = times_at + times_.size() * sizeof(MYSQL_TIME);
    for (size_t i = 0; i < n; ++i) {
        // Slots of bytes columns stay 0.
        if (kinds_[i] == sql_cell::temporal) slots_[i] = static_cast<uint32_t>(times_at + slots_[i] * sizeof(MYSQL_TIME));
        else if (kinds_[i] != sql_cell::bytes) slots_[i] = static_cast<uint32_t>(numbers_at + slots_[i] * sizeof(uint64_t));
    }
}

// times is indexed by column, so it needs one entry for each shape, even for columns that are not
// temporal.
void sql_row_layout::prepare(sql_cell* cells, MYSQL_TIME* times) const {
    for (size_t i = 0; i < shapes_.size(); ++i) {
        sql_cell& c = cells[i];
        c = sql_cell();
        c.kind = shapes_[i].kind;
        if (c.kind != sql_cell::temporal) continue;
        times[i] = MYSQL_TIME{};
        c.time = &times[i];
        c.time_type = shapes_[i].time_type;
        c.decimals = shapes_[i].decimals;
    }
}

void sql_row_page::clear() {
    used_ = read_at_ = rows_ = read_rows_ = bytes_ = 0;
    // A buffer up to keep_capacity is kept for reuse; a larger one is freed.
    if (capacity_ > keep_capacity) {
        data_.reset();
        capacity_ = 0;
    }
    huge_texts_.clear();
    huge_bytes_.clear();
}

char* sql_row_page::room(size_t n) {
    if (capacity_ - used_ < n) {
        // For example, a first call with capacity 0 and n = 10 allocates 64 KiB. The used bytes
        // are copied over; used_ is not advanced here.
        const size_t wanted = std::max({used_ + n, capacity_ * 2, size_t{64} << 10});
        std::unique_ptr<char[]> grown(new char[wanted]);
        if (used_) std::memcpy(grown.get(), data_.get(), used_);
        data_ = std::move(grown);
        capacity_ = wanted;
    }
    return data_.get() + used_;
}

char* sql_row_page::room_at(size_t at, size_t n) {
    const size_t row_start = used_;
    // This ensures n bytes from at, restores used_ and returns the buffer start; earlier pointers
    // are stale if the buffer grew.
    used_ = at;
    room(n);
    used_ = row_start;
    return data_.get();
}

uint32_t sql_row_page::keep_huge(std::string& text) {
    // The returned index addresses the kept value, and the source is left empty.
    huge_texts_.push_back(std::move(text));
    text.clear();
    return static_cast<uint32_t>(huge_texts_.size() - 1);
}

uint32_t sql_row_page::keep_huge(std::vector<uint8_t>& bytes) {
    huge_bytes_.push_back(std::move(bytes));
    bytes.clear();
    return static_cast<uint32_t>(huge_bytes_.size() - 1);
}

void sql_row_page::put_text(const char* data, size_t length) {
    // "abc" takes 5 bytes: 3, the three letters and a NUL. A 300-byte text takes 1 + 8 + 300 + 1 =
    // 310 bytes.
    char* out = room(1 + sizeof(uint64_t) + length + 1);
    size_t at = 1;
    if (length < text_null) {
        out[0] = static_cast<char>(length);
    } else {
        out[0] = static_cast<char>(text_long);
        const uint64_t n = length;
        std::memcpy(out + 1, &n, sizeof n);
        at += sizeof n;
    }
    if (length) std::memcpy(out + at, data, length);
    out[at + length] = '\0';
    used_ += at + length + 1;
}

void sql_row_page::add_text(const MYSQL_ROW row, const unsigned long* lengths, size_t n, size_t row_bytes) {
    for (size_t i = 0; i < n; ++i) {
        if (!row[i]) {
            put<uint8_t>(text_null);
            continue;
        }
        put_text(row[i], lengths[i]);
    }
    ++rows_;
    // bytes_ adds the caller's row_bytes; it is not computed from the cells.
    bytes_ += row_bytes;
}

void sql_row_page::row_missing() { throw tk_mail_assertion(page_source, 1); }

void sql_row_page::check_row() {
    // Reading more rows than were added asserts.
    if (read_rows_ >= rows_) throw tk_mail_assertion(page_source, 1);
    ++read_rows_;
}

size_t sql_row_page::read_text(char** row, unsigned long* lengths, size_t n) {
    check_row();
    size_t row_bytes = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t first = get<uint8_t>();
        if (first == text_null) {
            row[i] = nullptr;
            lengths[i] = 0;
            continue;
        }
        const uint64_t length = first == text_long ? get<uint64_t>() : first;
        row[i] = data_.get() + read_at_;
        lengths[i] = static_cast<unsigned long>(length);
        // Each value is skipped together with its NUL. The returned sum counts value lengths only,
        // without prefixes or terminators.
        read_at_ += length + 1;
        row_bytes += length;
    }
    return row_bytes;
}
