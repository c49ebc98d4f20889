// The texts a MySQL server gives FLOAT, DOUBLE and fixed-decimal values, and
// ZEROFILL padding: what its text protocol sends for such a column.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

// A FLOAT value: six significant digits rounded half to even from the exact
// value, without trailing zeros, in fixed form while the point stays within
// 15 places of the first digit ("100000000000", "0.000001"), else in the
// server's exponent form ("1e15", "3.4e38", "1.4013e-45"). A zero of either
// sign is "0", and so is an infinity or NaN. out holds
// server_real_text_bytes; the length is returned.
inline constexpr size_t server_real_text_bytes = 32;
size_t server_float_text(float value, char* out);
// The same by the exact value's rounding, for every float (what the quick
// way falls back to, and is checked against).
size_t server_float_text_general(float value, char* out);

// A DOUBLE value without fixed decimals: its shortest digits that read back
// the same, placed as server_float_text places them ("1e15",
// "100000000000000", "1.2345678901234568e20", "0.0000001"). out holds
// server_real_text_bytes; the length is returned.
size_t server_double_text(double value, char* out);
// The same from the shortest digits of value (shortest_digits).
size_t server_double_text_digits(double value, uint64_t digits, int point, char* out);

// A DOUBLE or FLOAT value with fixed decimals (0 to 30): the shortest text
// that reads back the same, padded with zeros to the decimals, or the value
// rounded to them when that text has more ("0.10", "1000000000000000.000").
// A zero has no sign; an infinity or NaN is "0". out holds
// server_fixed_text_bytes; the length is returned.
inline constexpr size_t server_fixed_text_bytes = 400;
size_t server_fixed_text(double value, unsigned int decimals, char* out);
// The same from the shortest digits of value (shortest_digits).
size_t server_fixed_text_digits(double value, unsigned int decimals, uint64_t digits, int point, char* out);

// A ZEROFILL column's text: zeros put before the text of that length until
// it is width long (longer texts stay). The buffer holds width bytes; the
// new length is returned.
size_t zero_fill(char* text, size_t length, size_t width);

}  // namespace plat
