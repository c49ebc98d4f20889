/*
 * Turns the value an ole_variant holds into text in three forms: plain UTF-8, wide, and a cell
 * form shaped by an ole_text_form that can ask for a date or time layout, fixed decimals or zero
 * filling. The cell path first tries put_short_cell, which writes into a caller's buffer of
 * short_cell_room bytes and returns nullptr when it cannot produce the text there.
 * append_utf8_cell then falls back to a larger fixed-decimal buffer or to append_utf8_text. Byte
 * arrays become "0x" and upper-case hex, cut at binary_text_cap bytes. An R8 whose bit pattern
 * equals r8_digits_of_ is written from the stored r8_digits_ and r8_point_ rather than converted
 * afresh.
 */
#include "ole_var.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "numbers.h"
#include "ole_var_help.h"
#include "real_text.h"
#include "server_real_text.h"
#include "tk_log.h"
#include "utf8.h"

namespace {

// The two upper-case hex digits of every byte value.
struct hex_pairs {
    // Byte b's two digits sit at t[2*b] and t[2*b+1], so one two-byte copy writes a byte; for 0xA7
    // (167) that is t[334] = 'A' and t[335] = '7'.
    char t[512];
    // The empty initializer zeroes t first, which a constexpr constructor needs before the loop
    // fills it.
    constexpr hex_pairs() : t() {
        for (int b = 0; b < 256; ++b) {
            t[2 * b] = hex_upper[b >> 4];
            t[2 * b + 1] = hex_upper[b & 0x0F];
        }
    }
};
constexpr hex_pairs byte_hex;

// Grows the string once and fills the new room in place; with n == 0 the string is left as it was.
void append_hex_only(std::string& out, const uint8_t* p, size_t n) {
    const size_t at = out.size();
    out.resize(at + 2 * n);
    char* o = out.data() + at;
    for (size_t i = 0; i < n; ++i, o += 2) std::memcpy(o, byte_hex.t + 2 * p[i], 2);
}

void append_hex(std::string& out, const uint8_t* p, uint32_t n) {
    out += "0x";
    append_hex_only(out, p, n);
}

// Out of line: the short cases of put_short_cell keep no saved registers.
[[gnu::noinline]] char* put_unsigned64(char* o, uint64_t v) { return plat::put_unsigned(o, v); }

// Decimal digits of an integer, a minus first when it is negative.
template <class T>
char* put_integer(char* o, T v) {
    using U = std::make_unsigned_t<T>;
    // Negation is done on the unsigned copy so the most negative value cannot overflow: an int8 of
    // -128 gives u = 0x80, and 0 - u is again 0x80, written as 128.
    U u = static_cast<U>(v);
    if (v < 0) {
        *o++ = '-';
        u = static_cast<U>(0 - u);
    }
    // Types of 32 bits or fewer use the 32-bit writer; 64-bit types go through the out-of-line
    // helper.
    if constexpr (sizeof(U) <= 4) return plat::put_unsigned32(o, u);
    else return put_unsigned64(o, u);
}

template <class T>
void append_integer(std::string& out, T v) {
    // 24 bytes hold the 20 digits of the largest 64-bit value and a minus sign.
    char buf[24];
    out.append(buf, static_cast<size_t>(put_integer(buf, v) - buf));
}

}  // namespace

// ---------------------------------------------------------------------------
// Text forms

void ole_variant::append_utf8_text(std::string& out) const {
    switch (var_.vt) {
    case VT_BYTE_ARRAY:
    case VT_BLOB:
    case VT_BLOB_OBJECT: {
        // Arrays that are not one-dimensional, and empty ones, give no text at all, not even "0x".
        if (var_.parray.dims != 1) return;
        uint32_t n = var_.parray.size();
        if (n == 0) return;
        if (n > binary_text_cap) n = binary_text_cap;
        append_hex(out, var_.parray.data.data(), n);
        return;
    }
    case VT_DATE:
        date_.append_text(out, 6, false);
        return;
    case VT_CY:
        plat::cy_append_text(out, var_.cyVal);
        return;
    case VT_DECIMAL:
        plat::dec_append_text(out, var_.decVal);
        return;
    case VT_BSTR: {
        // ensure_checked may leave UTF-8 text in utf8_; only its first utf8_text_ bytes are
        // appended. Otherwise the wide text is encoded up to its first NUL.
        ensure_checked();
        if (utf8_held_) {
            out.append(utf8_.data(), utf8_text_);
            return;
        }
        std::wstring_view s = var_.bstrVal;
        size_t z = s.find(L'\0');
        if (z != std::wstring_view::npos) s = s.substr(0, z);
        plat::utf8_encode_append(out, s);
        return;
    }
    case VT_BOOL:
        // In ms_bool_mode true is written as "-1"; otherwise as "1". False is "0" in both modes.
        if (ms_bool_mode()) out += var_.boolVal ? "-1" : "0";
        else out += var_.boolVal ? '1' : '0';
        return;
    case VT_R8:
        // A NaN is written as "0", with a level-3 log line when that level is wanted.
        if (std::isnan(var_.dblVal)) {
            if (tk_log_wants(3)) tk_log(3, "Got NaN, replace it with 0");
            out += '0';
        } else {
            char buf[plat::real_text_room];
            out.append(buf, put_r8(buf));
        }
        return;
    case VT_R4: plat::append_float(out, var_.fltVal); return;
    case VT_I2: append_integer(out, var_.iVal); return;
    case VT_I1: append_integer(out, var_.cVal); return;
    case VT_I4: append_integer(out, var_.lVal); return;
    case VT_INT: append_integer(out, var_.intVal); return;
    case VT_UI1: append_integer(out, var_.bVal); return;
    case VT_UI2: append_integer(out, var_.uiVal); return;
    case VT_UI4: append_integer(out, var_.ulVal); return;
    case VT_UINT: append_integer(out, var_.uintVal); return;
    case VT_I8: append_integer(out, i8_); return;
    case VT_UI8: append_integer(out, ui8_); return;
    default:
        return;
    }
}

// Gives the number of bytes the hex text covers: 0 for other types and for arrays that are not
// one-dimensional, otherwise the array size capped at binary_text_cap.
size_t ole_variant::hex_text_bytes() const {
    switch (var_.vt) {
    case VT_BYTE_ARRAY:
    case VT_BLOB:
    case VT_BLOB_OBJECT:
        if (var_.parray.dims != 1) return 0;
        return var_.parray.size() > binary_text_cap ? binary_text_cap : var_.parray.size();
    default:
        return 0;
    }
}

// Writes the hex digits, with no prefix, of bytes first to first+count, clamped to hex_text_bytes:
// with 10 bytes, first 8 and count 5 writes 2 bytes; first at or past the end writes nothing.
void ole_variant::append_hex_digits(std::string& out, size_t first, size_t count) const {
    const size_t n = hex_text_bytes();
    if (first >= n) return;
    if (count > n - first) count = n - first;
    append_hex_only(out, var_.parray.data.data() + first, count);
}

namespace {

// At least two digits of v.
char* put_two(char* o, unsigned v) {
    // Values 0 to 99 give exactly two digits; from 100 up, every digit is written, for example
    // "123".
    if (v >= 100) return plat::put_zero_padded(o, v, 2);
    return plat::put_two_digits(o, v);
}

// ".ffffff" cut to that many digits (0 to 6): the fraction of a second.
char* put_fraction(char* o, uint32_t microseconds, unsigned digits) {
    // Zero digits writes nothing, not even the point. More than 6 is treated as 6. Low digits are
    // cut off, not rounded: 123456 microseconds with 3 digits gives 123, so ".123".
    if (digits == 0) return o;
    if (digits > 6) digits = 6;
    uint32_t f = microseconds % 1000000;
    for (unsigned i = digits; i < 6; ++i) f /= 10;
    *o++ = '.';
    // Digits are written right to left into the slots after the point.
    for (unsigned i = digits; i > 0; --i) {
        o[i - 1] = static_cast<char>('0' + f % 10);
        f /= 10;
    }
    return o + digits;
}

// Any field values: wider fields get more digits.
[[gnu::noinline]] char* put_server_date_wide(char* o, const ole_date& d) {
    const unsigned year = d.time.year;
    // Years below 10000 take exactly four digits, as two halves: 987 gives "09" and "87", so
    // "0987".
    if (year < 10000) {
        plat::put_two_digits(o, year / 100);
        o = plat::put_two_digits(o + 2, year % 100);
    } else {
        o = plat::put_zero_padded(o, year, 4);
    }
    *o++ = '-';
    o = put_two(o, d.time.month);
    *o++ = '-';
    return put_two(o, d.time.day);
}

char* put_server_date(char* o, const ole_date& d) {
    const unsigned year = d.time.year, month = d.time.month, day = d.time.day;
    // The fast path writes a fixed 10-byte "YYYY-MM-DD" at fixed offsets, for example
    // "0005-03-09". A year of five digits or a month or day of three sends the whole date to the
    // wide routine.
    if (year >= 10000 || month >= 100 || day >= 100) return put_server_date_wide(o, d);
    const unsigned century = year / 100;
    plat::put_two_digits(o, century);
    plat::put_two_digits(o + 2, year - century * 100);
    o[4] = '-';
    plat::put_two_digits(o + 5, month);
    o[7] = '-';
    plat::put_two_digits(o + 8, day);
    return o + 10;
}

char* put_server_clock(char* o, const ole_date& d, unsigned digits) {
    const unsigned hour = d.time.hour, minute = d.time.minute, second = d.time.second;
    // When every field is below 100 the clock is a fixed 8-byte "HH:MM:SS"; otherwise each field
    // takes as many digits as it needs.
    if (hour < 100 && minute < 100 && second < 100) {
        plat::put_two_digits(o, hour);
        o[2] = ':';
        plat::put_two_digits(o + 3, minute);
        o[5] = ':';
        plat::put_two_digits(o + 6, second);
        o += 8;
    } else {
        o = put_two(o, hour);
        *o++ = ':';
        o = put_two(o, minute);
        *o++ = ':';
        o = put_two(o, second);
    }
    return put_fraction(o, d.microseconds, digits);
}

// Out of line, as put_unsigned64.
[[gnu::noinline]] char* put_server_date_time(char* o, const ole_date& d, unsigned digits) {
    o = put_server_date(o, d);
    *o++ = ' ';
    return put_server_clock(o, d, digits);
}

}  // namespace

// The buffer at o must hold short_cell_room bytes. The result is the end of the text, or nullptr
// when this type or form is not handled here or may not fit. EMPTY and NULL return o itself: empty
// text is not a failure.
char* ole_variant::put_short_cell(char* o, ole_text_form form) const {
    // A nonzero width goes to put_zero_filled, which clears the width and calls back here.
    if (form.width != 0) [[unlikely]] return put_zero_filled(o, form);
    switch (var_.vt) {
    case VT_EMPTY:
    case VT_NULL: return o;
    case VT_I1: return put_integer(o, var_.cVal);
    case VT_I2: return put_integer(o, var_.iVal);
    case VT_I4: return put_integer(o, var_.lVal);
    case VT_INT: return put_integer(o, var_.intVal);
    case VT_UI1: return put_integer(o, var_.bVal);
    case VT_UI2: return put_integer(o, var_.uiVal);
    case VT_UI4: return put_integer(o, var_.ulVal);
    case VT_UINT: return put_integer(o, var_.uintVal);
    case VT_I8: return put_integer(o, i8_);
    case VT_UI8: return put_integer(o, ui8_);
    case VT_DATE:
        // At most 5 + 1 + 5 + 1 + 5 date digits and signs, a blank, 5 + 1 + 5
        // + 1 + 5 clock digits and signs and 7 of the fraction.
        switch (form.kind) {
        case ole_text_form::date: return put_server_date(o, date_);
        case ole_text_form::datetime: return put_server_date_time(o, date_, form.digits);
        case ole_text_form::time:
            // Only the time form writes a minus for a negative date; the date and datetime forms
            // do not.
            if (date_.negative) *o++ = '-';
            return put_server_clock(o, date_, form.digits);
        // Any other form for a date returns nullptr, so append_utf8_cell falls back to the plain
        // text.
        default: return nullptr;
        }
    case VT_DECIMAL:
        // The exact digits, then the column's scale in full.
        return form.kind == ole_text_form::decimal ? plat::dec_put_fixed(o, var_.decVal, form.digits) : nullptr;
    case VT_BYTE_ARRAY:
    case VT_BLOB:
    case VT_BLOB_OBJECT: {
        // "0x" and two hex digits a byte; nothing for no bytes.
        const size_t n = hex_text_bytes();
        // The text needs two bytes for the prefix and two per byte; longer arrays are left to the
        // string path.
        if (n > (short_cell_room - 2) / 2) return nullptr;
        // No bytes gives empty text, as append_utf8_text does.
        if (n == 0) return o;
        const uint8_t* p = var_.parray.data.data();
        *o++ = '0';
        *o++ = 'x';
        for (size_t i = 0; i < n; ++i, o += 2) std::memcpy(o, byte_hex.t + 2 * p[i], 2);
        return o;
    }
    case VT_R4:
        switch (form.kind) {
        case ole_text_form::real4: return o + plat::server_float_text(var_.fltVal, o);
        case ole_text_form::fixed: return put_short_fixed(o, var_.fltVal, form.digits);
        default: return plat::put_float(o, var_.fltVal);
        }
    case VT_R8:
        switch (form.kind) {
        case ole_text_form::real8: return put_server_r8(o);
        case ole_text_form::fixed: return put_short_fixed(o, var_.dblVal, form.digits);
        // The nullptr for a NaN sends append_utf8_cell to append_utf8_text.
        default: return std::isnan(var_.dblVal) ? nullptr : put_r8(o);  // a NaN is written as 0, and logged
        }
    default: return nullptr;
    }
}

// These asserts keep the real-number writers used by put_short_cell within its buffer.
static_assert(plat::real_text_room <= ole_variant::short_cell_room);
static_assert(plat::server_real_text_bytes <= ole_variant::short_cell_room);

bool ole_variant::is_number() const {
    switch (var_.vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_I8:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UINT: case VT_UI8:
    case VT_R4: case VT_R8: case VT_DECIMAL:
        return true;
    default:
        return false;
    }
}

// Non-numbers ignore the width. A width larger than the buffer returns nullptr, so
// append_utf8_cell pads in the string instead. Otherwise the text is written with no width and
// then padded in place.
char* ole_variant::put_zero_filled(char* o, ole_text_form form) const {
    const size_t width = form.width;
    form.width = 0;
    if (!is_number()) return put_short_cell(o, form);
    if (width > short_cell_room) return nullptr;
    char* const end = put_short_cell(o, form);
    return end ? o + plat::zero_fill(o, static_cast<size_t>(end - o), width) : nullptr;
}

// Compares bit patterns, not values, so -0.0 and +0.0 stay distinct and a NaN can match. A pattern
// of all zero bits (+0.0) never counts as a match.
bool ole_variant::holds_digits_of(double v) const {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits == r8_digits_of_ && bits != 0;
}

char* ole_variant::put_r8(char* o) const {
    if (holds_digits_of(var_.dblVal)) return plat::put_double_digits(o, var_.dblVal, r8_digits_, r8_point_);
    return plat::put_double(o, var_.dblVal);
}

char* ole_variant::put_server_r8(char* o) const {
    if (holds_digits_of(var_.dblVal))
        return o + plat::server_double_text_digits(var_.dblVal, r8_digits_, r8_point_, o);
    return o + plat::server_double_text(var_.dblVal, o);
}

char* ole_variant::put_fixed(char* o, double v, unsigned decimals) const {
    // Only an R8 uses the stored digits, since they describe dblVal; an R4 widened to double
    // always takes the plain conversion.
    if (var_.vt == VT_R8 && holds_digits_of(v))
        return o + plat::server_fixed_text_digits(v, decimals, r8_digits_, r8_point_, o);
    return o + plat::server_fixed_text(v, decimals, o);
}

char* ole_variant::put_short_fixed(char* o, double v, unsigned decimals) const {
    // Below 10^15 the text is at most a sign, 15 digits, the point and 30
    // decimals.
    static_assert(1 + 15 + 1 + 30 <= short_cell_room);
    // The negated test also rejects NaN and infinity. Such values, values of 10^15 or more, and
    // more than 30 decimals all return nullptr.
    if (!(std::fabs(v) < 1e15) || decimals > 30) return nullptr;
    return put_fixed(o, v, decimals);
}

void ole_variant::append_utf8_cell(std::string& out, ole_text_form form) const {
    // Only numbers are padded. Text as long as the width or longer is kept as it is. For example,
    // "42" with width 5 becomes "00042".
    if (form.width != 0 && is_number()) {
        // ZEROFILL: the text, then zeros before it up to the width.
        const size_t start = out.size();
        const size_t width = form.width;
        form.width = 0;
        append_utf8_cell(out, form);
        const size_t length = out.size() - start;
        if (length < width) out.insert(start, width - length, '0');
        return;
    }
    switch (var_.vt) {
    case VT_BSTR:
        ensure_checked();
        if (utf8_held_) {
            out.append(utf8_);
            return;
        }
        plat::utf8_encode_append(out, var_.bstrVal);
        return;
    case VT_DECIMAL:
        // A decimal in decimal form goes straight into the string with no size limit; a decimal in
        // any other form takes the plain text form.
        if (form.kind == ole_text_form::decimal) {
            plat::dec_append_fixed(out, var_.decVal, form.digits);
            return;
        }
        break;
    default: {
        char buf[short_cell_room];
        // A nullptr from the short buffer falls through to the wider paths below.
        if (const char* end = put_short_cell(buf, form)) {
            out.append(buf, static_cast<size_t>(end - buf));
            return;
        }
        if (form.kind == ole_text_form::fixed && (var_.vt == VT_R4 || var_.vt == VT_R8)) {
            // A fixed-decimal text of 10^15 or more (or not finite).
            char text[plat::server_fixed_text_bytes];
            out.append(text, put_fixed(text, var_.vt == VT_R4 ? var_.fltVal : var_.dblVal, form.digits));
            return;
        }
        break;
    }
    }
    // Every case not finished above ends in the plain text form.
    append_utf8_text(out);
}

std::string ole_variant::to_string() const {
    if (tk_log_wants(1)) tk_log(1, "ole_variant::to_string (vt=%08X)", static_cast<unsigned>(var_.vt));
    std::string s;
    append_utf8_text(s);
    return s;
}

void ole_variant::append_wtext(std::wstring& out) const {
    if (var_.vt == VT_BSTR) {
        // A BSTR gives its own wide text after ensure_wide, up to the first NUL. Any other type is
        // written as UTF-8 text and then decoded.
        ensure_wide();
        std::wstring_view s = var_.bstrVal;
        size_t z = s.find(L'\0');
        out.append(z == std::wstring_view::npos ? s : s.substr(0, z));
        return;
    }
    std::string t;
    append_utf8_text(t);
    plat::utf8_decode_append(out, t);
}

std::wstring ole_variant::to_wstring() const {
    if (tk_log_wants(1)) tk_log(1, "ole_variant::to_wstring (vt=%08X)", static_cast<unsigned>(var_.vt));
    std::wstring w;
    append_wtext(w);
    return w;
}
