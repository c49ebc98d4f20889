// The column rules and cell readers of the MySQL back end, the quoting of
// names, the version reader and the wrapping of stored queries: no server.
#include <gtest/gtest.h>

#include <errmsg.h>
#include <mysqld_error.h>

#include <charconv>
#include <clocale>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decimal.h"
#include "sql_cell_util.h"
#include "sql_engi.h"
#include "sql_excep.h"
#include "sql_query_text.h"
#include "sql_cell_read.h"
#include "server_real_text.h"
#include "sql_rec.h"
#include "sql_types.h"
#include "sql_write_test_util.h"

#include "param_names.h"
#include "real_text.h"

using namespace std::string_literals;

namespace {

// Builds a column description with only the members the rules read: type, flags, charset number
// and length. The memset leaves every other member zero or null, so decimals is 0 and db, table
// and the like are null unless a case sets them. The name is a string literal cast to char*
// because MYSQL_FIELD's name member is not const.
MYSQL_FIELD column(enum_field_types type, unsigned int flags = 0, unsigned int charset = 45,
                   unsigned long length = 10) {
    MYSQL_FIELD f;
    // Zeroing first matters: MYSQL_FIELD is a plain C struct with no constructor, so without this
    // the members not set below would hold stack garbage that the rule could read.
    std::memset(&f, 0, sizeof f);
    f.type = type;
    f.flags = flags;
    f.charsetnr = charset;
    f.length = length;
    f.name = const_cast<char*>("c");
    f.name_length = 1;
    return f;
}

// A NEWDECIMAL column whose length is the server's display length, which counts the point and the
// sign beyond the digits. The cases pair "decimal(28,10)" with length 30, "decimal(28,0) unsigned"
// with 28 and "decimal(65,30)" with 67, so the rule has to work the precision back out of length,
// decimals and the unsigned flag.
MYSQL_FIELD decimal_column(unsigned long length, unsigned int decimals, unsigned int flags = 0) {
    MYSQL_FIELD f = column(MYSQL_TYPE_NEWDECIMAL, flags, 63, length);
    f.decimals = decimals;
    return f;
}

// Runs the whole path a cell takes. The rule comes from the column description, then the reader
// turns the bytes into the value. The length is passed explicitly, so a zero byte inside the text
// is data and does not end it.
ole_variant read_cell(const MYSQL_FIELD& f, const std::string& bytes, bool blob_to_text = false) {
    ole_variant v;
    sql_cell_to_value(sql_column_rule_for(f, blob_to_text), bytes.data(), bytes.size(), v);
    return v;
}

// Copies a byte-array value's contents out so that gtest can compare them with a vector and print
// both on failure.
std::vector<uint8_t> bytes_of(const ole_variant& v) {
    return std::vector<uint8_t>(v.binary_data(), v.binary_data() + v.binary_size());
}

// Short names for the flags, so that each row of the case tables stays on one line.
constexpr unsigned B = BINARY_FLAG;
constexpr unsigned U = UNSIGNED_FLAG;

// --- Which value type each column gets -------------------------------------

struct rule_case {
    // The label doubles as the test's name suffix and as the failure message.
    const char* what;
    MYSQL_FIELD field;
    // Set on two rows only. It asks for binary columns to be read as text where they can be.
    bool blob_to_text;
    VARTYPE vartype;
    sql_cell_kind kind;
};

// Parameterised over rule_cases: each row becomes one test instance.
class ColumnRule : public ::testing::TestWithParam<rule_case> {};

TEST_P(ColumnRule, GivesTypeAndReader) {
    const rule_case& c = GetParam();
    // The rule is computed once per case. The kind is an enum class, so it is cast to int, which
    // gtest can print when the two differ.
    const sql_column_rule r = sql_column_rule_for(c.field, c.blob_to_text);
    EXPECT_EQ(r.vartype, c.vartype) << c.what;
    EXPECT_EQ(static_cast<int>(r.kind), static_cast<int>(c.kind)) << c.what;
}

// Notable rows: mediumint unsigned gets a signed 32-bit value, since its largest value 16777215
// fits. Bit(1) is a boolean, and wider bit columns take the smallest unsigned type that holds them
// (8 to UI1, 12 to UI2, 32 to UI4, 64 to UI8). A binary flag with the text charset number still
// reads as text ("varchar _bin", json). Decimal(28,10) fits the 96-bit decimal but decimal(29,0)
// goes to text, because 29 digits can exceed its largest value 79228162514264337593543950335.
const rule_case rule_cases[] = {
    {"tinyint", column(MYSQL_TYPE_TINY, 0, 63), false, VT_I1, sql_cell_kind::int_signed},
    {"tinyint unsigned", column(MYSQL_TYPE_TINY, U, 63), false, VT_UI1, sql_cell_kind::int_unsigned},
    {"smallint", column(MYSQL_TYPE_SHORT, 0, 63), false, VT_I2, sql_cell_kind::int_signed},
    {"smallint unsigned", column(MYSQL_TYPE_SHORT, U, 63), false, VT_UI2, sql_cell_kind::int_unsigned},
    {"int", column(MYSQL_TYPE_LONG, 0, 63), false, VT_I4, sql_cell_kind::int_signed},
    {"int unsigned", column(MYSQL_TYPE_LONG, U, 63), false, VT_UI4, sql_cell_kind::int_unsigned},
    {"mediumint unsigned", column(MYSQL_TYPE_INT24, U, 63), false, VT_I4, sql_cell_kind::int_signed},
    {"bigint", column(MYSQL_TYPE_LONGLONG, 0, 63), false, VT_I8, sql_cell_kind::int_signed},
    {"bigint unsigned", column(MYSQL_TYPE_LONGLONG, U, 63), false, VT_UI8, sql_cell_kind::int_unsigned},
    {"float", column(MYSQL_TYPE_FLOAT, 0, 63), false, VT_R4, sql_cell_kind::real4},
    {"double", column(MYSQL_TYPE_DOUBLE, 0, 63), false, VT_R8, sql_cell_kind::real8},
    {"decimal", column(MYSQL_TYPE_NEWDECIMAL, 0, 63), false, VT_DECIMAL, sql_cell_kind::decimal},
    {"old decimal", column(MYSQL_TYPE_DECIMAL, 0, 63), false, VT_DECIMAL, sql_cell_kind::decimal},
    {"decimal(28,10)", decimal_column(30, 10), false, VT_DECIMAL, sql_cell_kind::decimal},
    {"decimal(28,0) unsigned", decimal_column(28, 0, U), false, VT_DECIMAL, sql_cell_kind::decimal},
    {"decimal(29,0)", decimal_column(30, 0), false, VT_BSTR, sql_cell_kind::text},
    {"decimal(65,30)", decimal_column(67, 30), false, VT_BSTR, sql_cell_kind::text},
    {"date", column(MYSQL_TYPE_DATE, B, 63), false, VT_DATE, sql_cell_kind::date},
    {"time", column(MYSQL_TYPE_TIME, B, 63), false, VT_DATE, sql_cell_kind::time},
    {"datetime", column(MYSQL_TYPE_DATETIME, B, 63), false, VT_DATE, sql_cell_kind::datetime},
    {"timestamp", column(MYSQL_TYPE_TIMESTAMP, B, 63), false, VT_DATE, sql_cell_kind::datetime},
    {"year", column(MYSQL_TYPE_YEAR, U, 63), false, VT_UI2, sql_cell_kind::int_unsigned},
    {"bit(1)", column(MYSQL_TYPE_BIT, U, 63, 1), false, VT_BOOL, sql_cell_kind::boolean},
    {"bit(8)", column(MYSQL_TYPE_BIT, U, 63, 8), false, VT_UI1, sql_cell_kind::bits},
    {"bit(12)", column(MYSQL_TYPE_BIT, U, 63, 12), false, VT_UI2, sql_cell_kind::bits},
    {"bit(32)", column(MYSQL_TYPE_BIT, U, 63, 32), false, VT_UI4, sql_cell_kind::bits},
    {"bit(64)", column(MYSQL_TYPE_BIT, U, 63, 64), false, VT_UI8, sql_cell_kind::bits},
    {"varchar", column(MYSQL_TYPE_VAR_STRING, 0, 45), false, VT_BSTR, sql_cell_kind::text},
    // A _bin collation sets the binary flag on a text column.
    {"varchar _bin", column(MYSQL_TYPE_VAR_STRING, B, 45), false, VT_BSTR, sql_cell_kind::text},
    {"char", column(MYSQL_TYPE_STRING, 0, 45), false, VT_BSTR, sql_cell_kind::text},
    {"varbinary", column(MYSQL_TYPE_VAR_STRING, B, 63), false, VT_BYTE_ARRAY, sql_cell_kind::bytes},
    {"binary", column(MYSQL_TYPE_STRING, B, 63), false, VT_BYTE_ARRAY, sql_cell_kind::bytes},
    {"blob", column(MYSQL_TYPE_BLOB, B | 16, 63), false, VT_BYTE_ARRAY, sql_cell_kind::bytes},
    {"longblob", column(MYSQL_TYPE_LONG_BLOB, B | 16, 63), false, VT_BYTE_ARRAY, sql_cell_kind::bytes},
    {"blob, blob_to_text", column(MYSQL_TYPE_BLOB, B | 16, 63), true, VT_BSTR, sql_cell_kind::bytes_or_text},
    {"varbinary, blob_to_text", column(MYSQL_TYPE_VAR_STRING, B, 63), true, VT_BSTR,
     sql_cell_kind::bytes_or_text},
    {"text", column(MYSQL_TYPE_BLOB, 16, 45), false, VT_BSTR, sql_cell_kind::text},
    {"json (binary flag, text charset)", column(MYSQL_TYPE_BLOB, B | 16, 45), false, VT_BSTR,
     sql_cell_kind::text},
    {"enum", column(MYSQL_TYPE_STRING, 256, 45), false, VT_BSTR, sql_cell_kind::text},
    {"geometry as text", column(MYSQL_TYPE_LONG_BLOB, 0, 45), false, VT_BSTR, sql_cell_kind::text},
    {"raw geometry", column(MYSQL_TYPE_GEOMETRY, B | 16, 63), false, VT_BYTE_ARRAY, sql_cell_kind::bytes},
    {"null column", column(MYSQL_TYPE_NULL, B, 63), false, VT_BSTR, sql_cell_kind::text},
};

// Each instance is named from its label through test_names::ident, so a failing row shows up by
// its column kind.
INSTANTIATE_TEST_SUITE_P(All, ColumnRule, ::testing::ValuesIn(rule_cases),
                         [](const auto& info) { return test_names::ident(info.param.what); });

// --- Cell values ------------------------------------------------------------

struct cell_case {
    // Label, column, the raw cell bytes, the blob_to_text switch, and the expected value type and
    // printed text.
    const char* what;
    MYSQL_FIELD field;
    std::string bytes;
    bool blob_to_text;
    VARTYPE vartype;
    std::wstring text;  // to_wstring of the value
};

// Parameterised over cell_cases: one test per row.
class CellValue : public ::testing::TestWithParam<cell_case> {};

// Checks the type and the printed text together. The same text can come from different types, for
// example "1" from VT_BOOL and from VT_UI2.
TEST_P(CellValue, HasTypeAndText) {
    const cell_case& c = GetParam();
    const ole_variant v = read_cell(c.field, c.bytes, c.blob_to_text);
    EXPECT_EQ(v.type(), c.vartype) << c.what;
    EXPECT_EQ(v.to_wstring(), c.text) << c.what;
}

// Worked rows: bit bytes are read big-endian over all bytes, so "\x0A\x05" is 10*256+5 = 2565.
// Zero dates and a zero month stay VT_DATE, but 2023-02-30 becomes text. A fraction prints with
// six digits when it is nonzero (".5" becomes ".500000") and not at all when it is zero. A TIME
// that fits a day prints with a zero date, while longer or negative spans keep their text. In
// blob_to_text mode, a zero byte or ill-formed UTF-8 keeps the byte array.
const cell_case cell_cases[] = {
    {"tinyint", column(MYSQL_TYPE_TINY, 0, 63), "-128", false, VT_I1, L"-128"},
    {"tinyint unsigned", column(MYSQL_TYPE_TINY, U, 63), "255", false, VT_UI1, L"255"},
    {"smallint", column(MYSQL_TYPE_SHORT, 0, 63), "-32768", false, VT_I2, L"-32768"},
    {"int", column(MYSQL_TYPE_LONG, 0, 63), "-2147483648", false, VT_I4, L"-2147483648"},
    {"int unsigned", column(MYSQL_TYPE_LONG, U, 63), "4294967295", false, VT_UI4, L"4294967295"},
    {"mediumint unsigned", column(MYSQL_TYPE_INT24, U, 63), "16777215", false, VT_I4, L"16777215"},
    {"bigint", column(MYSQL_TYPE_LONGLONG, 0, 63), "-9223372036854775808", false, VT_I8,
     L"-9223372036854775808"},
    {"bigint unsigned", column(MYSQL_TYPE_LONGLONG, U, 63), "18446744073709551615", false, VT_UI8,
     L"18446744073709551615"},
    {"year", column(MYSQL_TYPE_YEAR, U, 63), "2024", false, VT_UI2, L"2024"},
    // Integers by the quick reader and past it: leading zeros (ZEROFILL), 18
    // and 19 digits, a sign the server never sends.
    {"int zerofill", column(MYSQL_TYPE_LONG, U, 63), "0000000042", false, VT_UI4, L"42"},
    {"int minus zero", column(MYSQL_TYPE_LONG, 0, 63), "-0", false, VT_I4, L"0"},
    {"bigint 18 digits", column(MYSQL_TYPE_LONGLONG, 0, 63), "-999999999999999999", false, VT_I8,
     L"-999999999999999999"},
    {"bigint 19 digits", column(MYSQL_TYPE_LONGLONG, 0, 63), "9223372036854775807", false, VT_I8,
     L"9223372036854775807"},
    {"bigint unsigned 20 digits zerofill", column(MYSQL_TYPE_LONGLONG, U, 63), "00000000000000000007", false,
     VT_UI8, L"7"},
    {"int with a plus", column(MYSQL_TYPE_LONG, 0, 63), "+5", false, VT_I4, L"5"},
    {"double", column(MYSQL_TYPE_DOUBLE, 0, 63), "2.25", false, VT_R8, L"2.25"},
    {"decimal", column(MYSQL_TYPE_NEWDECIMAL, 0, 63), "12.50", false, VT_DECIMAL, L"12.5"},
    {"decimal of 28 digits", column(MYSQL_TYPE_NEWDECIMAL, 0, 63), "-123456789012345678.0123456789", false,
     VT_DECIMAL, L"-123456789012345678.0123456789"},
    // Too many digits for the 96-bit decimal: the exact digits as text.
    {"decimal(65,30)", column(MYSQL_TYPE_NEWDECIMAL, 0, 63),
     "-12345678901234567890123456789012345.123456789012345678901234567890", false, VT_BSTR,
     L"-12345678901234567890123456789012345.123456789012345678901234567890"},
    {"decimal scale 30", column(MYSQL_TYPE_NEWDECIMAL, 0, 63), "0.000000000000000000000000000001", false,
     VT_BSTR, L"0.000000000000000000000000000001"},
    {"bit(1) one", column(MYSQL_TYPE_BIT, U, 63, 1), "\x01", false, VT_BOOL, L"1"},
    {"bit(1) zero", column(MYSQL_TYPE_BIT, U, 63, 1), "\x00"s, false, VT_BOOL, L"0"},
    // All bytes count, not only the first.
    {"bit(16) one", column(MYSQL_TYPE_BIT, U, 63, 16), "\x00\x01"s, false, VT_UI2, L"1"},
    {"bit(12)", column(MYSQL_TYPE_BIT, U, 63, 12), "\x0A\x05", false, VT_UI2, L"2565"},
    {"bit(64)", column(MYSQL_TYPE_BIT, U, 63, 64), std::string(8, '\xFF'), false, VT_UI8,
     L"18446744073709551615"},
    {"date", column(MYSQL_TYPE_DATE, B, 63), "2024-02-29", false, VT_DATE, L"2024-02-29"},
    {"zero date", column(MYSQL_TYPE_DATE, B, 63), "0000-00-00", false, VT_DATE, L"0000-00-00"},
    {"date with zero month", column(MYSQL_TYPE_DATE, B, 63), "2024-00-15", false, VT_DATE, L"2024-00-15"},
    {"date out of the calendar", column(MYSQL_TYPE_DATE, B, 63), "2023-02-30", false, VT_BSTR, L"2023-02-30"},
    {"datetime(6)", column(MYSQL_TYPE_DATETIME, B, 63), "2024-01-02 03:04:05.123456", false, VT_DATE,
     L"2024-01-02 03:04:05.123456"},
    {"zero datetime", column(MYSQL_TYPE_DATETIME, B, 63), "0000-00-00 00:00:00", false, VT_DATE,
     L"0000-00-00 00:00:00"},
    {"datetime(1)", column(MYSQL_TYPE_DATETIME, B, 63), "2024-01-02 03:04:05.5", false, VT_DATE,
     L"2024-01-02 03:04:05.500000"},
    {"datetime(6) of zeros", column(MYSQL_TYPE_DATETIME, B, 63), "2024-01-02 03:04:05.000000", false, VT_DATE,
     L"2024-01-02 03:04:05"},
    // Forms the server does not send stay text.
    {"datetime with a T", column(MYSQL_TYPE_DATETIME, B, 63), "2024-01-02T03:04:05", false, VT_BSTR,
     L"2024-01-02T03:04:05"},
    {"datetime with seven fraction digits", column(MYSQL_TYPE_DATETIME, B, 63), "2024-01-02 03:04:05.1234567",
     false, VT_BSTR, L"2024-01-02 03:04:05.1234567"},
    {"datetime ending in a point", column(MYSQL_TYPE_DATETIME, B, 63), "2024-01-02 03:04:05.", false, VT_BSTR,
     L"2024-01-02 03:04:05."},
    {"date with a letter", column(MYSQL_TYPE_DATE, B, 63), "2024-0a-15", false, VT_BSTR, L"2024-0a-15"},
    {"date with a slash", column(MYSQL_TYPE_DATE, B, 63), "2024/01/15", false, VT_BSTR, L"2024/01/15"},
    {"timestamp", column(MYSQL_TYPE_TIMESTAMP, B, 63), "2038-01-19 03:14:07", false, VT_DATE,
     L"2038-01-19 03:14:07"},
    {"time", column(MYSQL_TYPE_TIME, B, 63), "12:34:56", false, VT_DATE, L"0000-00-00 12:34:56"},
        // Time spans the date value cannot hold keep the server's text.
    {"time beyond 24 hours", column(MYSQL_TYPE_TIME, B, 63), "838:59:59", false, VT_BSTR, L"838:59:59"},
    {"negative time", column(MYSQL_TYPE_TIME, B, 63), "-00:00:01", false, VT_BSTR, L"-00:00:01"},
    {"time(3) span", column(MYSQL_TYPE_TIME, B, 63), "100:00:01.500", false, VT_BSTR, L"100:00:01.500"},
    {"time(6)", column(MYSQL_TYPE_TIME, B, 63), "23:59:59.250000", false, VT_DATE, L"0000-00-00 23:59:59.250000"},
    {"text", column(MYSQL_TYPE_BLOB, 16, 45), "\xC3\xA4\xC3\x9F", false, VT_BSTR, L"\u00E4\u00DF"},
    {"4-byte character", column(MYSQL_TYPE_VAR_STRING, 0, 45), "x\xF0\x9F\x98\x80", false, VT_BSTR,
     L"x\U0001F600"},
    {"empty text", column(MYSQL_TYPE_VAR_STRING, 0, 45), "", false, VT_BSTR, L""},
    {"varbinary", column(MYSQL_TYPE_VAR_STRING, B, 63), "\x00\xFF"s, false, VT_BYTE_ARRAY, L"0x00FF"},
    {"blob", column(MYSQL_TYPE_BLOB, B, 63), "ab", false, VT_BYTE_ARRAY, L"0x6162"},
    {"empty blob", column(MYSQL_TYPE_BLOB, B, 63), "", false, VT_BYTE_ARRAY, L""},
    {"blob as text", column(MYSQL_TYPE_BLOB, B, 63), "h\xC3\xA9llo", true, VT_BSTR, L"h\u00E9llo"},
    // Zero bytes or ill-formed UTF-8: every byte kept, in the binary text form.
    {"blob with a zero byte", column(MYSQL_TYPE_BLOB, B, 63), "ab\x00"s, true, VT_BYTE_ARRAY, L"0x616200"},
    {"blob not UTF-8", column(MYSQL_TYPE_BLOB, B, 63), "\xFF\xFE", true, VT_BYTE_ARRAY, L"0xFFFE"},
    {"binary(4) as text", column(MYSQL_TYPE_STRING, B, 63), "\x00\x01\x02\x00"s, true, VT_BYTE_ARRAY,
     L"0x00010200"},
};

// Each row's test is named from its label.
INSTANTIATE_TEST_SUITE_P(All, CellValue, ::testing::ValuesIn(cell_cases),
                         [](const auto& info) { return test_names::ident(info.param.what); });

// Decimal texts of every shape the server sends and some it does not: the
// value is the general reader's (or the text when that is not exact).
TEST(CellValue, DecimalTextsReadLikeTheGeneralReader) {
    // Hand-picked edges: signs and points without digits, doubled points, a plus, a space, an
    // exponent, 19 and 20 digits, and the 96-bit decimal's largest value next to the number one
    // above it. Scale 30 and 29 whole digits with a fraction exceed what the decimal can hold
    // exactly.
    std::vector<std::string> texts = {"0", "-0", "0.00", "-0.00", "00012.50", "-.5", "5.", ".", "-", "",
                                      "1..2", "+1.5", " 1.5", "1e2", "9999999999999999999", "-9999999999999999999",
                                      "18446744073709551615", "1844674407370955161.5", "0.0000000000000000001",
                                      "999999999999999999.9", "99999999999999999999.0",
                                      "79228162514264337593543950335", "79228162514264337593543950336",
                                      "0.000000000000000000000000000001", "12345678901234567890123456789.5"};
    // A fixed seed makes every run read the same 20000 texts. About a third are negative, with 0
    // to 23 whole digits and 0 to 31 fraction digits. Digits lean toward zero, a quarter of whole
    // digits and a third of fraction digits being forced to '0', so leading zeros, trailing zeros
    // and zero values come often.
    std::mt19937 rng(515);
    for (int i = 0; i < 20000; ++i) {
        std::string t = rng() % 3 == 0 ? "-" : "";
        const int whole = static_cast<int>(rng() % 24), frac = static_cast<int>(rng() % 32);
        for (int k = 0; k < whole; ++k) t += static_cast<char>('0' + (rng() % 4 ? rng() % 10 : 0));
        // When there is no fraction, a bare point is still added one time in eight, giving texts
        // such as "12." and ".".
        if (frac > 0 || rng() % 8 == 0) t += '.';
        for (int k = 0; k < frac; ++k) t += static_cast<char>('0' + (rng() % 3 ? rng() % 10 : 0));
        texts.push_back(t);
    }
    // The rule is built by hand rather than from a field, so only vartype and kind steer the
    // reader. Every text goes through the decimal reader whatever its shape.
    sql_column_rule rule;
    rule.vartype = VT_DECIMAL;
    rule.kind = sql_cell_kind::decimal;
    for (const std::string& t : texts) {
        ole_variant v;
        sql_cell_to_value(rule, t.data(), static_cast<unsigned long>(t.size()), v);
        plat::decimal want;
        bool inexact = false;
        // The reference is plat::dec_from_text. When it reads the text exactly, the cell must hold
        // the same 96-bit mantissa, scale and sign, so "12.50" must keep whatever scale the
        // reference gives. When it fails or rounds, the cell must fall back to text byte for byte.
        if (SUCCEEDED(plat::dec_from_text(t, want, &inexact)) && !inexact) {
            ASSERT_EQ(v.type(), VT_DECIMAL) << t;
            const plat::decimal got = v.get_decimal();
            ASSERT_EQ(got.lo64, want.lo64) << t;
            ASSERT_EQ(got.hi32, want.hi32) << t;
            ASSERT_EQ(got.scale, want.scale) << t;
            ASSERT_EQ(got.sign, want.sign) << t;
        } else {
            // A text the decimal cannot hold exactly, such as "1..2" or 29 nines, must come
            // through as the unchanged text and not as a rounded number.
            ASSERT_EQ(v.type(), VT_BSTR) << t;
            ASSERT_EQ(v.to_string(), t);
        }
    }
}

// FLOAT and DOUBLE texts of the text protocol, of the server's forms (its
// FLOAT and fixed-decimal texts of random bit patterns) and others: the
// value, to the bit and the sign of a zero, is what from_chars reads from
// the whole text, or else what the general reader makes of it.
// The number a FLOAT or DOUBLE column's text cell reads as (a float widened).
double real_of_cell(enum_field_types type, const std::string& text) {
    // The decimals member is set to sql_no_fixed_decimals so that the column counts as having no
    // fixed fraction. Both FLOAT and DOUBLE results are returned widened to double, so the caller
    // can compare bits the same way for both.
    MYSQL_FIELD f = column(type, 0, 63);
    f.decimals = sql_no_fixed_decimals;
    ole_variant v;
    sql_cell_to_value(sql_column_rule_for(f, false), text.data(), static_cast<unsigned long>(text.size()), v);
    // A float read is widened exactly, so comparing the double's bits still compares the float's
    // bits, including a zero's sign.
    if (v.type() == VT_R4) return v.raw().fltVal;
    if (v.type() == VT_R8) return v.raw().dblVal;
    if (v.type() == VT_EMPTY && text.empty()) return 0;  // never sent for a number
    // Any other value type, or an empty value for a nonempty text, counts as a wrong result.
    ADD_FAILURE() << text << ": of type " << v.type();
    return 0;
}

TEST(CellValue, RealTextsReadLikeFromChars) {
    // Edges of both formats: 16777217 and 9007199254740993 are the first integers a float and a
    // double cannot hold. 1e22 is exact as a double and 1e23 is not. Also float's largest and
    // smallest normal values, an underflow (1e-46), an overflow (1e400), exponent spellings, inf
    // and nan, and texts with junk or a leading space that from_chars rejects.
    std::vector<std::string> texts = {"0", "-0", "0.000", "-0.0e5", "00012.50", "1e22", "1e23", "1e-22", "1e-23",
                                      "1e10", "1e11", "-1e-10", "1e-11", "16777216", "16777217", "16777218",
                                      "9007199254740992", "9007199254740993", "9007199254740995", "0.1", "0.3",
                                      "3.4028235e38", "1.17549435e-38", "1e-46", "1e400", "123456789012345678901",
                                      "1.", ".5", "-.5", "+1", "1e", "1e+", "1e+05", "1E5", "1e0005", "inf", "-nan",
                                      "", "-", "1..2", "1.5x", " 1.5"};
    std::mt19937_64 rng(3411);
    char buf[plat::server_fixed_text_bytes + 8];
    // Four sources take turns by i % 4. Random float bits as the server writes a FLOAT. The same
    // as fixed text with 0 to 7 decimals. A double of three fraction digits in about ±1e7 with 0
    // to 5 decimals. Free digits with an optional exponent from -35 to 34. For example, rng() %
    // 20000000000 - 10000000000 gives -1e10 to 1e10-1, and dividing by 1000 gives at most three
    // decimals.
    for (int i = 0; i < 200000; ++i) {
        const uint64_t bits = rng();
        float f;
        const uint32_t fbits = static_cast<uint32_t>(bits);
        std::memcpy(&f, &fbits, sizeof f);
        switch (i % 4) {
        case 0: texts.emplace_back(buf, plat::server_float_text(f, buf)); break;
        case 1: texts.emplace_back(buf, plat::server_fixed_text(f, static_cast<unsigned>(rng() % 8), buf)); break;
        case 2: {
            // A double of few digits, as DOUBLE(M,D) holds them.
            const double v = static_cast<double>(static_cast<int64_t>(rng() % 20000000000) - 10000000000) / 1000;
            texts.emplace_back(buf, plat::server_fixed_text(v, static_cast<unsigned>(rng() % 6), buf));
            break;
        }
        default: {
            // Digits, a point and an exponent anywhere near the limits.
            std::string t = rng() % 2 ? "-" : "";
            const int whole = 1 + static_cast<int>(rng() % 18), frac = static_cast<int>(rng() % 12);
            for (int k = 0; k < whole; ++k) t += static_cast<char>('0' + rng() % 10);
            if (frac > 0) t += '.';
            for (int k = 0; k < frac; ++k) t += static_cast<char>('0' + rng() % 10);
            if (rng() % 2) t += "e" + std::to_string(static_cast<int>(rng() % 70) - 35);
            texts.push_back(t);
        }
        }
    }
    // The expected value is what from_chars reads when it succeeds and consumes the whole text.
    // Otherwise, as for "1.5x", "1e400" (out of range) or "inf", it is what the general prefix
    // readers give. memcmp on the doubles compares bits, so -0 must stay -0 and a NaN's bits must
    // match too.
    for (const std::string& t : texts) {
        const char* const end = t.data() + t.size();
        float fw = 0;
        const auto rf = std::from_chars(t.data(), end, fw);
        const double want_single = rf.ec == std::errc() && rf.ptr == end ? fw : plat::parse_float_prefix(t);
        double dw = 0;
        const auto rd = std::from_chars(t.data(), end, dw);
        const double want_double = rd.ec == std::errc() && rd.ptr == end ? dw : plat::parse_double_prefix(t);
        const double got_single = real_of_cell(MYSQL_TYPE_FLOAT, t);
        const double got_double = real_of_cell(MYSQL_TYPE_DOUBLE, t);
        ASSERT_EQ(std::memcmp(&got_single, &want_single, sizeof(double)), 0) << t << ": " << got_single;
        ASSERT_EQ(std::memcmp(&got_double, &want_double, sizeof(double)), 0) << t << ": " << got_double;
    }
}

// A null cell arrives as a null pointer and length 0. For every kind and both blob_to_text
// settings it must leave the value empty, even though the value held a string before.
TEST(CellValue, NullCellIsEmptyForEveryKind) {
    const MYSQL_FIELD fields[] = {
        column(MYSQL_TYPE_LONG, 0, 63),     column(MYSQL_TYPE_BIT, U, 63, 1),
        column(MYSQL_TYPE_BLOB, B, 63),     column(MYSQL_TYPE_VAR_STRING, 0, 45),
        column(MYSQL_TYPE_DATETIME, B, 63), column(MYSQL_TYPE_NEWDECIMAL, 0, 63),
    };
    for (const MYSQL_FIELD& f : fields) {
        for (bool b2t : {false, true}) {
            // Starting from a value that already holds text shows that the null path clears it
            // rather than leaving it alone.
            ole_variant v(std::wstring(L"old"));
            sql_cell_to_value(sql_column_rule_for(f, b2t), nullptr, 0, v);
            EXPECT_EQ(v.type(), VT_EMPTY) << "type " << f.type;
        }
    }
}

// The text is read by its length, so the BSTR keeps the zero character and the 'b' after it.
// Reading stopped at the zero would give only "a".
TEST(CellValue, TextIsReadByLengthWithZeroCharacters) {
    const ole_variant v = read_cell(column(MYSQL_TYPE_BLOB, 16, 45), std::string("a\0b", 3));
    ASSERT_EQ(v.type(), VT_BSTR);
    EXPECT_EQ(v.get_bstr(), L"a\0b"s);
}

// Raw bytes of a binary column must pass through unchanged, zero bytes and 0xFF included.
TEST(CellValue, BinaryKeepsEveryByte) {
    const std::string raw = "\x00\x01\x02\x00\xFF"s;
    const ole_variant v = read_cell(column(MYSQL_TYPE_VAR_STRING, B, 63), raw);
    ASSERT_EQ(v.type(), VT_BYTE_ARRAY);
    EXPECT_EQ(bytes_of(v), (std::vector<uint8_t>{0, 1, 2, 0, 0xFF}));
}

TEST(CellValue, ReusedValueTakesTheNextCellWhole) {
    // One value object, cells of several kinds in turn (as a record's field
    // row after row): nothing of the previous cell remains.
    ole_variant v;
    const sql_column_rule text = sql_column_rule_for(column(MYSQL_TYPE_VAR_STRING, 0, 45), false);
    const sql_column_rule bytes = sql_column_rule_for(column(MYSQL_TYPE_BLOB, B, 63), false);
    // The longer text goes first, so any leftover characters of it would show up in the shorter
    // one that follows.
    sql_cell_to_value(text, "long text value", 15, v);
    sql_cell_to_value(text, "ab", 2, v);
    EXPECT_EQ(v.get_bstr(), L"ab");
    // Three bytes and then one: the byte array must shrink to exactly the new length.
    sql_cell_to_value(bytes, "\x01\x02\x03", 3, v);
    sql_cell_to_value(bytes, "\x09", 1, v);
    EXPECT_EQ(bytes_of(v), std::vector<uint8_t>{9});
    // A null after byte cells must empty the value as well, whatever kind it held before.
    sql_cell_to_value(text, nullptr, 0, v);
    EXPECT_EQ(v.type(), VT_EMPTY);
}

// Under de_DE the C library's decimal separator is a comma, so a locale-bound reader would misread
// "2.25". The values are read while the locale is set. The locale is put back to "C" before the
// checks, so the comparisons and the later tests in the process run under "C".
TEST(CellValue, NumbersIgnoreTheLocale) {
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const ole_variant d = read_cell(column(MYSQL_TYPE_DOUBLE, 0, 63), "2.25");
    const ole_variant f = read_cell(column(MYSQL_TYPE_FLOAT, 0, 63), "-1.5");
    const ole_variant dec = read_cell(column(MYSQL_TYPE_NEWDECIMAL, 0, 63), "12.50");
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(d.to_double(), 2.25);
    EXPECT_EQ(f.to_double(), -1.5);
    EXPECT_EQ(dec.to_wstring(), L"12.5");
}

// get_variant builds a value of the given type from a default text. For VT_BOOL, a one-character
// text of code 1 is true and a single zero character is false.
TEST(CellValue, DefaultTextsByType) {
    EXPECT_TRUE(get_variant(VT_BOOL, std::wstring(L"\x01")).to_bool());
    EXPECT_FALSE(get_variant(VT_BOOL, std::wstring(1, L'\0')).to_bool());
    EXPECT_EQ(get_variant(VT_I4, std::wstring(L"42")).to_long(), 42);
    EXPECT_EQ(get_variant(VT_BSTR, std::wstring(L"abc")).to_wstring(), L"abc");
}

// --- Records ------------------------------------------------------------------

// --- The plan of binary cells against the general rules --------------------

namespace plan_check {

using sql_test::bytes;
using sql_test::real;

// Everything a field holds: type, declared size, text form, the value's
// fields, its date, its held text and its file text.
void expect_same(const sql_field& got, const sql_field& want, const std::string& what) {
    // Types are asserted first, because the member comparisons below mean nothing across types.
    // The raw variant members are then compared one by one, so two fields that print alike but
    // differ in bits, scale, sign or array shape still fail. For dates, the negative flag is
    // checked on its own next to ==. Last, the UTF-8 cell text is compared.
    ASSERT_EQ(got.type(), want.type()) << what;
    EXPECT_EQ(got.get_declared_size(), want.get_declared_size()) << what;
    EXPECT_TRUE(got.text_form() == want.text_form()) << what;
    EXPECT_EQ(got.held_utf8(), want.held_utf8()) << what;
    const plat::variant& g = got.raw();
    const plat::variant& w = want.raw();
    EXPECT_EQ(g.vt, w.vt) << what;
    EXPECT_EQ(g.llVal, w.llVal) << what;
    EXPECT_EQ(g.decVal.lo64, w.decVal.lo64) << what;
    EXPECT_EQ(g.decVal.hi32, w.decVal.hi32) << what;
    EXPECT_EQ(g.decVal.scale, w.decVal.scale) << what;
    EXPECT_EQ(g.decVal.sign, w.decVal.sign) << what;
    EXPECT_EQ(g.bstrVal, w.bstrVal) << what;
    EXPECT_EQ(g.parray.data, w.parray.data) << what;
    EXPECT_EQ(g.parray.dims, w.parray.dims) << what;
    if (got.type() == VT_DATE) {
        EXPECT_TRUE(got.get_date() == want.get_date()) << what;
        EXPECT_EQ(got.get_date().negative, want.get_date().negative) << what;
    }
    std::string g_text, w_text;
    got.append_utf8_cell(g_text);
    want.append_utf8_cell(w_text);
    EXPECT_EQ(g_text, w_text) << what;
}

// One column: its label, its description, the plan its rule must choose, and every cell fed
// through that plan.
struct plan_case {
    const char* what;
    MYSQL_FIELD field;
    sql_cell_plan plan;
    std::vector<sql_cell> cells;
};

}  // namespace plan_check

namespace {

// The server's decimal text read digit by digit: [-] digits with at most
// one point, 1 to 20 bytes after the sign, at most 19 digits.
bool reference_decimal(const std::string& text, plat::decimal& out) {
    // The plain reference the quick reader must match exactly. For example "-12.50": neg is true,
    // n = 5, m = 1250, digits = 4, scale = 2, which gives lo64 1250, scale 2 and the negative
    // sign. A second point falls to the else branch and fails. Texts of at most 19 digits stay
    // below 2^64, so m cannot overflow.
    size_t at = 0;
    const bool neg = !text.empty() && text[0] == '-';
    if (neg) at = 1;
    const size_t n = text.size() - at;
    // Up to 20 bytes after the sign allows 19 digits and one point. Longer texts fail here before
    // the loop.
    if (n == 0 || n > 20) return false;
    uint64_t m = 0;
    int digits = 0, scale = -1;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && scale < 0) {
            scale = 0;
        } else if (c >= '0' && c <= '9') {
            m = m * 10 + static_cast<unsigned>(c - '0');
            ++digits;
            if (scale >= 0) ++scale;
        } else {
            return false;
        }
    }
    // A text with no digit at all, such as "." or "-", fails, as does one of 20 digits without a
    // point.
    if (digits == 0 || digits > 19) return false;
    plat::decimal d;
    // A zero mantissa leaves d as default-constructed, so "-0.00" yields the same decimal as "0",
    // with no scale and no sign.
    if (m != 0) {
        d.lo64 = m;
        d.scale = static_cast<uint8_t>(scale < 0 ? 0 : scale);
        d.sign = neg ? plat::DECIMAL_NEG : 0;
    }
    // Only on success: every false return above leaves out as the caller passed it.
    out = d;
    return true;
}

}  // namespace

// Texts of every length up to 22, of digits, points, signs and the bytes
// next to them, and numbers as the server writes them.
TEST(PlainDecimal, ReadsWhatTheDigitByDigitReadingReads) {
    // "12\0345" holds an octal escape and not a zero byte, so a real zero byte inside a number is
    // added on the next line.
    std::vector<std::string> texts = {"", "-", ".", "-.", "0", "-0", "5.", ".5", "-.5", "0.00", "-0.00", "..",
                                      "1..2", "12.3.4", "00000000", "99999999", "-99999999", "9999.999",
                                      "1234567.", ".1234567", "-1234567.", "12345678.", "1234.5678",
                                      "9999999999999999999", "-9999999999999999999", "99999999999999999999",
                                      "999999999999999999.9", "1844674407370955161.5", "12\0345"};
    // The literal is split so that \0 is not merged with the 4 into one octal escape. The explicit
    // length keeps the three bytes after the zero, which the const char* constructor would drop.
    texts.push_back(std::string("12\0" "4.5", 5));
    // Digits, points, signs, a zero byte, and bytes a bit away from '.' and the digits.
    const std::string alphabet("0159.-/:+ e\0\xAE\xFF\x10\x3A\xB9\xB0", 18);
    std::mt19937 rng(777);
    // 50000 short texts of 0 to 10 bytes. Half of them are mostly digits, five in six, with maybe
    // one point put anywhere. The other half are drawn from the alphabet. A quarter get a leading
    // minus, so sign handling meets every shape.
    for (int i = 0; i < 50000; ++i) {
        const size_t n = rng() % 11;
        std::string t;
        const bool digits_only = rng() % 2 == 0;
        for (size_t k = 0; k < n; ++k) {
            if (digits_only && rng() % 6 != 0) t += static_cast<char>('0' + rng() % 10);
            else t += alphabet[rng() % alphabet.size()];
        }
        if (digits_only && n > 1 && rng() % 2 == 0) t[rng() % n] = '.';
        if (rng() % 4 == 0) t.insert(0, "-");
        texts.push_back(t);
    }
    // 20000 texts of 0 to 20 whole digits and 0 to 7 fraction digits, which cross the 19-digit and
    // 20-byte limits from both sides.
    for (int i = 0; i < 20000; ++i) {
        std::string t = rng() % 2 ? "-" : "";
        const int whole = static_cast<int>(rng() % 21), frac = static_cast<int>(rng() % 8);
        for (int k = 0; k < whole; ++k) t += static_cast<char>('0' + rng() % 10);
        if (frac > 0 || rng() % 4 == 0) t += '.';
        for (int k = 0; k < frac; ++k) t += static_cast<char>('0' + rng() % 10);
        texts.push_back(t);
    }
    size_t read = 0;
    for (const std::string& t : texts) {
        plat::decimal want, got;
        // The reference leaves out untouched when it returns false. Presetting hi32 to 7 in both
        // checks that plain_decimal also leaves it alone then, and that on success it writes hi32
        // like the reference does.
        want.hi32 = got.hi32 = 7;  // untouched when false
        const bool w = reference_decimal(t, want);
        const bool g = sql_cell_read::plain_decimal(t.data(), t.size(), got);
        ASSERT_EQ(g, w) << "'" << t << "'";
        EXPECT_EQ(got.lo64, want.lo64) << t;
        EXPECT_EQ(got.hi32, want.hi32) << t;
        EXPECT_EQ(got.scale, want.scale) << t;
        EXPECT_EQ(got.sign, want.sign) << t;
        read += w;
    }
    // Enough texts must be accepted for the matching values to be tested, and not only the
    // rejections.
    EXPECT_GT(read, 15000u);
}

// Each column's plan gives every cell the value, size and text form the
// general rules give, in fields reused cell after cell and column after
// column (the cells the plan does not take included).
TEST(CellPlan, GivesWhatTheGeneralRulesGive) {
    using namespace plan_check;
    // Cell texts of every sort a column might meet: numbers that do and do not fit, malformed
    // numbers, multi-byte and ill-formed UTF-8, a zero byte, a hex-looking text, and texts of 25
    // and 300 bytes.
    std::vector<std::string> texts = {"", "0", "-0", "0.00", "-0.00", "12.50", "-.5", "5.", ".", "-", "1..2",
                                      "+1.5", "1e2", " 1", "9999999999999999999", "99999999999999999999",
                                      "-9999999999999999999.0", "1844674407370955161.5", "a", "abc",
                                      std::string(25, 'x'), "\xC3\xA4\xE2\x82\xAC", "\xFF\xFE", "a\0b"s,
                                      "0x41", std::string(300, 'q')};
    // 3000 more signed decimal texts, with up to 21 whole digits, from a fixed seed.
    std::mt19937 rng(4242);
    for (int i = 0; i < 3000; ++i) {
        std::string t = rng() % 3 == 0 ? "-" : "";
        const int whole = static_cast<int>(rng() % 22), frac = static_cast<int>(rng() % 6);
        for (int k = 0; k < whole; ++k) t += static_cast<char>('0' + rng() % 10);
        if (frac > 0 || rng() % 8 == 0) t += '.';
        for (int k = 0; k < frac; ++k) t += static_cast<char>('0' + rng() % 10);
        texts.push_back(t);
    }
    // One pool of cells of every kind is fed to every column, including kinds a column's plan does
    // not take. In those cases the planned path must still give what the general rules give.
    std::vector<sql_cell> any;
    any.push_back(sql_cell());  // null
    for (const std::string& t : texts) any.push_back(bytes(t));
    // Each signed width is tested at its limits and one beyond, so narrowing a cell into I1, I2 or
    // I4 meets both the fitting and the overflowing cases.
    for (int64_t v : {int64_t{0}, int64_t{-1}, int64_t{1}, int64_t{INT8_MIN} - 1, int64_t{INT8_MIN}, int64_t{INT8_MAX},
                      int64_t{INT8_MAX} + 1, int64_t{INT16_MIN} - 1, int64_t{INT16_MIN}, int64_t{INT16_MAX},
                      int64_t{INT16_MAX} + 1, int64_t{UINT16_MAX} + 1, int64_t{INT32_MIN} - 1, int64_t{INT32_MIN},
                      int64_t{INT32_MAX}, int64_t{INT32_MAX} + 1, int64_t{UINT32_MAX} + 1, INT64_MIN, INT64_MAX})
        any.push_back(sql_test::integer(v));
    // Unsigned limits of each width and one beyond, plus values above INT64_MAX that no signed
    // target can hold.
    for (uint64_t v : {uint64_t{0}, uint64_t{1}, uint64_t{UINT8_MAX}, uint64_t{UINT8_MAX} + 1, uint64_t{UINT16_MAX},
                       uint64_t{UINT16_MAX} + 1, uint64_t{UINT32_MAX}, uint64_t{UINT32_MAX} + 1,
                       uint64_t{INT64_MAX}, uint64_t{INT64_MAX} + 1, UINT64_MAX})
        any.push_back(sql_test::unsigned_integer(v));
    for (double v : {0.0, -0.0, 0.1, -2.5, 1e300, 5e-324, 123456789.0})
        any.push_back(real(v));
    // Doubles with the digits that print them: any bits, short decimals,
    // both notations.
    for (double v : {0.0, -0.0, 0.1, -2.5, 1e300, 5e-324, 123456789.0, 1e21, 1.5e-8, -0.000123, 4503599627370495.5})
        any.push_back(sql_test::real_with_digits(v));
    // Odd turns take random 64-bit patterns built from two 32-bit draws, which include NaNs,
    // infinities and subnormals. Even turns take an int32 divided by 1000, a short decimal of the
    // kind DOUBLE(M,D) columns hold.
    for (int i = 0; i < 2000; ++i) {
        const uint64_t bits = (uint64_t{rng()} << 32) | rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        any.push_back(sql_test::real_with_digits(i % 2 ? v : static_cast<double>(static_cast<int32_t>(rng())) / 1000.0));
    }
    // The values of floats, as FLOAT cells come.
    for (float v : {63.067f, -1.5e-45f, 1.17549435e-38f, 3.40282347e38f, -16777216.0f, 1e15f, 0.3f})
        any.push_back(real(v));
    // Random float bit patterns are widened through real(), the form FLOAT cells take.
    for (int i = 0; i < 2000; ++i) {
        const uint32_t bits = static_cast<uint32_t>(rng());
        float v;
        std::memcpy(&v, &bits, sizeof v);
        any.push_back(real(v));
    }

    // Dates and times around every limit the plan checks.
    std::vector<MYSQL_TIME> times;
    // A grid of 8*7*8*5*4*3 = 26880 times, with parts in and out of range (month 13, day 32, hour
    // 838, second 61). The fraction is 0 when (y + d + sec) % 3 == 0, otherwise 999999 or 123456
    // by the year's parity. The boolean argument is set when (mo + h) % 5 == 0.
    for (unsigned y : {0u, 1u, 99u, 100u, 2000u, 2024u, 9999u, 10000u})
        for (unsigned mo : {0u, 1u, 2u, 4u, 12u, 13u, 100u})
            for (unsigned d : {0u, 1u, 28u, 29u, 30u, 31u, 32u, 100u})
                for (unsigned h : {0u, 23u, 24u, 100u, 838u})
                    for (unsigned mi : {0u, 59u, 60u, 100u})
                        for (unsigned sec : {0u, 59u, 61u}) {
                            times.push_back(sql_test::make_time(
                                y, mo, d, h, mi, sec, (y + d + sec) % 3 == 0 ? 0 : (y % 2 ? 999999 : 123456),
                                (mo + h) % 5 == 0, MYSQL_TIMESTAMP_DATE));
                        }
    // Copies the pool and adds one temporal cell per time, typed as the column and with the
    // column's decimals. The cells point into times, so times must not grow or go away while they
    // are in use.
    auto temporal_cells = [&](enum_field_types type, unsigned decimals) {
        std::vector<sql_cell> cells = any;
        for (const MYSQL_TIME& t : times) {
            sql_cell c;
            c.kind = sql_cell::temporal;
            c.time = &t;
            c.time_type = type;
            c.decimals = decimals;
            cells.push_back(c);
        }
        return cells;
    };
    // Temporal columns are described with the binary flag and their fraction digits in decimals,
    // like the date rows of the tables above.
    auto timed = [](enum_field_types type, unsigned decimals) {
        MYSQL_FIELD f = column(type, B, 63);
        f.decimals = decimals;
        return f;
    };

    // The plan each rule must choose. DECIMAL(65,30) is too wide and takes the text plan, while
    // DECIMAL(20,0) UNSIGNED fits the decimal plan. BIT(1) has no plan of its own and stays
    // general. MEDIUMINT UNSIGNED shares i4 with INT.
    const std::vector<plan_case> cases = {
        {"TINYINT", column(MYSQL_TYPE_TINY), sql_cell_plan::i1, any},
        {"SMALLINT", column(MYSQL_TYPE_SHORT), sql_cell_plan::i2, any},
        {"INT", column(MYSQL_TYPE_LONG), sql_cell_plan::i4, any},
        {"MEDIUMINT UNSIGNED", column(MYSQL_TYPE_INT24, U), sql_cell_plan::i4, any},
        {"BIGINT", column(MYSQL_TYPE_LONGLONG), sql_cell_plan::i8, any},
        {"TINYINT UNSIGNED", column(MYSQL_TYPE_TINY, U), sql_cell_plan::ui1, any},
        {"YEAR", column(MYSQL_TYPE_YEAR, U), sql_cell_plan::ui2, any},
        {"INT UNSIGNED", column(MYSQL_TYPE_LONG, U), sql_cell_plan::ui4, any},
        {"BIGINT UNSIGNED", column(MYSQL_TYPE_LONGLONG, U), sql_cell_plan::ui8, any},
        {"DOUBLE", column(MYSQL_TYPE_DOUBLE), sql_cell_plan::real8, any},
        {"FLOAT", column(MYSQL_TYPE_FLOAT), sql_cell_plan::real4, any},
        {"DECIMAL(15,2)", decimal_column(17, 2), sql_cell_plan::decimal, any},
        {"DECIMAL(20,0) UNSIGNED", decimal_column(20, 0, U), sql_cell_plan::decimal, any},
        {"DECIMAL(65,30)", decimal_column(67, 30), sql_cell_plan::text, any},
        {"VARCHAR", column(MYSQL_TYPE_VAR_STRING), sql_cell_plan::text, any},
        {"BLOB", column(MYSQL_TYPE_BLOB, B, 63), sql_cell_plan::bytes, any},
        {"BIT(1)", column(MYSQL_TYPE_BIT, U, 63, 1), sql_cell_plan::general, any},
        {"BIT(12)", column(MYSQL_TYPE_BIT, U, 63, 12), sql_cell_plan::bits, any},
        {"BIT(5)", column(MYSQL_TYPE_BIT, U, 63, 5), sql_cell_plan::bits, any},
        {"BIT(64)", column(MYSQL_TYPE_BIT, U, 63, 64), sql_cell_plan::bits, any},
        {"DATE", timed(MYSQL_TYPE_DATE, 0), sql_cell_plan::temporal, temporal_cells(MYSQL_TYPE_DATE, 0)},
        {"DATETIME(6)", timed(MYSQL_TYPE_DATETIME, 6), sql_cell_plan::temporal,
         temporal_cells(MYSQL_TYPE_DATETIME, 6)},
        {"TIMESTAMP(2)", timed(MYSQL_TYPE_TIMESTAMP, 2), sql_cell_plan::temporal,
         temporal_cells(MYSQL_TYPE_TIMESTAMP, 2)},
        {"TIME(3)", timed(MYSQL_TYPE_TIME, 3), sql_cell_plan::temporal, temporal_cells(MYSQL_TYPE_TIME, 3)},
        {"TIME", timed(MYSQL_TYPE_TIME, 0), sql_cell_plan::temporal, temporal_cells(MYSQL_TYPE_TIME, 0)},
    };
    // One pair of fields for every column in turn, one pair per column.
    sql_field shared_got(L"c"), shared_want(L"c");
    // The rule must pick the expected plan. A copy of it with the plan forced to general is the
    // reference. Fresh fields per column, and the shared pair that lives across all columns, both
    // take each cell in turn, so state left by another cell or another column's kind must not leak
    // into the result.
    for (const plan_case& c : cases) {
        const sql_column_rule rule = sql_column_rule_for(c.field, false);
        ASSERT_EQ(rule.plan, c.plan) << c.what;
        sql_column_rule general = rule;
        general.plan = sql_cell_plan::general;
        sql_field got(L"c"), want(L"c");
        for (size_t i = 0; i < c.cells.size(); ++i) {
            const std::string what = std::string(c.what) + " cell " + std::to_string(i);
            got.assign(rule, c.cells[i]);
            want.assign(general, c.cells[i]);
            // The assertion is wrapped so that a fatal mismatch in expect_same stops this test,
            // and not only the helper, at the first differing cell.
            ASSERT_NO_FATAL_FAILURE(expect_same(got, want, what));
            shared_got.assign(rule, c.cells[i]);
            shared_want.assign(general, c.cells[i]);
            ASSERT_NO_FATAL_FAILURE(expect_same(shared_got, shared_want, what + " (shared)"));
            // sql_cell_to_value takes the plan too.
            ole_variant v, w;
            // The same comparison for the sql_cell_to_value overload that takes a cell, by value
            // type and printed text.
            sql_cell_to_value(rule, c.cells[i], v);
            sql_cell_to_value(general, c.cells[i], w);
            ASSERT_EQ(v.type(), w.type()) << what;
            EXPECT_EQ(v.to_string(), w.to_string()) << what;
        }
    }
}

// A plan of no value of sql_cell_plan is an internal error, whatever the
// cell: through sql_cell_to_value and through a record's field alike.
TEST(CellPlan, PlanOfNoValueIsAnInternalError) {
    // A real rule for an INT column whose plan is then overwritten with bytes that are no value of
    // the enum.
    sql_column_rule rule = sql_column_rule_for(column(MYSQL_TYPE_LONG), false);
    ASSERT_EQ(rule.plan, sql_cell_plan::i4);
    const std::string text = "7";
    const std::vector<sql_cell> cells = {sql_test::integer(7), sql_cell(), sql_test::bytes(text)};
    // Each bad plan is tried with an integer, a null and a text cell. The assertion must fire even
    // for the null cell, so the plan is checked before a null is handled.
    for (const uint8_t plan : {uint8_t{0x80}, uint8_t{0xFF}}) {
        rule.plan = static_cast<sql_cell_plan>(plan);
        for (const sql_cell& cell : cells) {
            SCOPED_TRACE("plan " + std::to_string(plan) + ", cell kind " + std::to_string(cell.kind));
            ole_variant v;
            // expect_assertion expects the assertion of source "sql_cells", number 1, from both
            // entry points.
            sql_write_test::expect_assertion([&] { sql_cell_to_value(rule, cell, v); }, "sql_cells", 1);
            sql_field f(L"c");
            sql_write_test::expect_assertion([&] { f.assign(rule, cell); }, "sql_cells", 1);
        }
    }
}

TEST(SqlRecord, BuildsNamedFieldsFromColumnDescriptions) {
    MYSQL_FIELD f[2] = {column(MYSQL_TYPE_LONG, 0, 63), column(MYSQL_TYPE_VAR_STRING, 0, 45)};
    f[0].name = const_cast<char*>("id");
    f[0].name_length = 2;
    f[1].name = const_cast<char*>("n\xC3\xA4me");
    f[1].name_length = 5;
    char c0[] = "7";
    char c1[] = "x";
    char* cells[] = {c0, c1};
    unsigned long lengths[] = {1, 1};
    sql_record r(2, f, lengths, cells);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->get_name(), L"id");
    EXPECT_EQ(r[0]->get_type(), VT_I4);
    EXPECT_EQ(r[1]->get_name(), L"n\u00E4me");
    EXPECT_EQ(r.get_field(L"N\u00C4ME").to_wstring(), L"x");
    EXPECT_EQ(r[1]->get_declared_size(), 1u);
}

// A record read row after row keeps its names while the serial says the
// columns are the same, and takes the names of other columns.
TEST(SqlRecord, NamesFollowTheColumnsOfEachSerial) {
    // Builds column lists of INT rules that differ only by their names.
    auto cols = [](std::vector<std::wstring> names) {
        sql_columns c;
        for (auto& n : names) {
            sql_column col;
            col.name = n;
            col.rule = sql_column_rule_for(column(MYSQL_TYPE_LONG, 0, 63), false);
            c.push_back(col);
        }
        return c;
    };
    const sql_columns ab = cols({L"a", L"b"}), cd = cols({L"c", L"d"}), abc = cols({L"a", L"b", L"c"});
    // Each call hands out a new serial. Both must be nonzero and different.
    const uint64_t s1 = sql_record::new_names_serial(), s2 = sql_record::new_names_serial();
    EXPECT_NE(s1, 0u);
    EXPECT_NE(s1, s2);
    char one[] = "1", two[] = "2", three[] = "3";
    char* cells[] = {one, two, three};
    unsigned long lengths[] = {1, 1, 1};
    auto names = [](const sql_record& r) {
        std::vector<std::wstring> n;
        for (const udb_field* f : r) n.push_back(f->get_name());
        return n;
    };
    // The same serial keeps the names, and a new serial takes the other names while the values
    // follow the row. Without a serial the names are compared. The last call reuses s1 with three
    // columns and must still take three names, so a known serial alone does not keep names when
    // the column count differs.
    sql_record r;
    r.assign_row(ab, lengths, cells, s1);
    r.assign_row(ab, lengths, cells, s1);
    EXPECT_EQ(names(r), (std::vector<std::wstring>{L"a", L"b"}));
    r.assign_row(cd, lengths, cells, s2);
    EXPECT_EQ(names(r), (std::vector<std::wstring>{L"c", L"d"}));
    EXPECT_EQ(r[1]->to_wstring(), L"2");
    r.assign_row(ab, lengths, cells, s1);
    EXPECT_EQ(names(r), (std::vector<std::wstring>{L"a", L"b"}));
    r.assign_row(cd, lengths, cells);  // no serial: names compared
    EXPECT_EQ(names(r), (std::vector<std::wstring>{L"c", L"d"}));
    r.assign_row(abc, lengths, cells, s1);
    EXPECT_EQ(names(r), (std::vector<std::wstring>{L"a", L"b", L"c"}));
    EXPECT_EQ(r[2]->to_wstring(), L"3");
}

// A copied record, by its own type or through its base, keeps fields of
// the MySQL kind with the same values, and reads later rows like the
// record it came from.
TEST(SqlRecord, CopiesKeepTheirFieldsKind) {
    // A record of an INT and a text column, read from one row and then copied two ways.
    sql_columns columns(2);
    columns[0].name = L"id";
    columns[0].rule = sql_column_rule_for(column(MYSQL_TYPE_LONG, 0, 63), false);
    columns[1].name = L"n";
    columns[1].rule = sql_column_rule_for(column(MYSQL_TYPE_VAR_STRING, 0, 33), false);
    char c0[] = "7", c1[] = "seven", d0[] = "8", d1[] = "eight";
    char* row[] = {c0, c1};
    char* next[] = {d0, d1};
    unsigned long lengths[] = {1, 5};
    const sql_record original(columns, lengths, row);
    sql_record copied(original);
    // assigned first reads a different row, so the assignment has to replace fields that already
    // exist.
    sql_record assigned;
    assigned.assign_row(columns, lengths, next);
    // Assigning through the base type must still leave MySQL fields, as the dynamic_cast below
    // checks, and not base fields.
    static_cast<udb_record&>(assigned) = original;
    for (sql_record* r : {&copied, &assigned}) {
        ASSERT_EQ(r->size(), 2u);
        for (size_t i = 0; i < r->size(); ++i) {
            EXPECT_NE(dynamic_cast<sql_field*>((*r)[i]), nullptr) << "field " << i;
            // Field objects are new and not shared with the original, as the pointers differ.
            EXPECT_NE((*r)[i], original[i]);
            EXPECT_EQ((*r)[i]->get_name(), original[i]->get_name());
            EXPECT_EQ((*r)[i]->to_wstring(), original[i]->to_wstring());
            EXPECT_EQ((*r)[i]->get_type(), original[i]->get_type());
            EXPECT_EQ((*r)[i]->get_declared_size(), original[i]->get_declared_size());
        }
        unsigned long next_lengths[] = {1, 5};
        // Reading the next row into a copy must change only the copy. The original still prints
        // "seven" afterwards.
        r->assign_row(columns, next_lengths, next);
        EXPECT_EQ((*r)[0]->to_wstring(), L"8");
        EXPECT_EQ((*r)[1]->to_wstring(), L"eight");
    }
    EXPECT_EQ(original[1]->to_wstring(), L"seven");
}

// Null column descriptions for a count of one must raise the assertion of level 2, message
// "sql_rec" 20, instead of reading through the null pointer.
TEST(SqlRecord, NullDescriptionsAssert) {
    unsigned long lengths[] = {0};
    try {
        sql_record r(1, nullptr, lengths, nullptr);
        FAIL() << "no assertion";
    } catch (const tk_mail_assertion& e) {
        EXPECT_EQ(e.level(), 2u);
        EXPECT_EQ(std::string(e.what()), make_err_meggase("sql_rec", 20));
    }
}

// --- Names, versions, statements -------------------------------------------

struct name_case {
    std::wstring name;
    std::wstring quoted;
};

class SafeName : public ::testing::TestWithParam<name_case> {};

// Every name is wrapped in backquotes and each backquote inside is doubled, so the injection row
// stays one quoted name. Length (65 characters) and non-ASCII characters are passed as they are.
TEST_P(SafeName, AlwaysQuotedWithBackquotesDoubled) {
    EXPECT_EQ(sql_engine::get_safe_name(GetParam().name), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    All, SafeName,
    ::testing::Values(name_case{L"orders", L"`orders`"}, name_case{L"", L"``"},
                      name_case{L"a`b", L"`a``b`"}, name_case{L"`x`", L"```x```"},
                      name_case{L"x` ; DROP TABLE y; -- ", L"`x`` ; DROP TABLE y; -- `"},
                      name_case{std::wstring(65, L'n'), L"`" + std::wstring(65, L'n') + L"`"},
                      name_case{L"\u00E4\U0001F600", L"`\u00E4\U0001F600`"}),
    [](const auto& info) { return test_names::indexed(info.index, info.param.name); });

struct version_case {
    const char* text;
    bool ok;
    uint32_t version;
};

class ServerVersion : public ::testing::TestWithParam<version_case> {};

// The sentinel shows whether a failed parse writes v, but v is checked only when parsing succeeds.
TEST_P(ServerVersion, ReadsThreeNumbers) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(sql_engine::parse_server_version(GetParam().text, v), GetParam().ok) << GetParam().text;
    if (GetParam().ok) {
        EXPECT_EQ(v, GetParam().version) << GetParam().text;
    }
}

// The three numbers are packed as major << 16 | minor << 8 | patch: 5.7.44 gives 0x05072C, since
// 44 is 0x2C. A "5.5.5-" prefix before a later version is skipped, so 5.5.5-10.11.6 reads as
// 10.11.6, while a bare "5.5.5" reads as itself. Fewer than three numbers fail.
INSTANTIATE_TEST_SUITE_P(All, ServerVersion,
                         ::testing::Values(version_case{"5.7.44-log", true, 0x05072C},
                                           version_case{"10.11.6-MariaDB", true, 0x0A0B06},
                                           version_case{"5.5.5-10.11.6-MariaDB-0+deb12u1", true, 0x0A0B06},
                                           version_case{"4.1.0", true, 0x40100},
                                           version_case{"3.23.44-nt", true, 0x3172C},
                                           version_case{"5.5.5", true, 0x050505},
                                           version_case{"5", false, 0}, version_case{"5.1", false, 0},
                                           version_case{"", false, 0}, version_case{"x.y.z", false, 0}),
                         [](const auto& info) { return test_names::indexed(info.index, info.param.text); });

struct strip_case {
    std::wstring query;
    std::wstring stripped;
};

class QueryEnd : public ::testing::TestWithParam<strip_case> {};

// Trailing semicolons and whitespace are dropped. A semicolon before a trailing line comment goes
// too, leaving the comment. Semicolons inside comments, quotes (an escaped quote included) and
// backquotes stay, and "5--1" is no comment, so the semicolon after it is stripped.
TEST_P(QueryEnd, TrailingSemicolonsGoCommentsStay) {
    EXPECT_EQ(sql_strip_query_end(GetParam().query), GetParam().stripped);
}

INSTANTIATE_TEST_SUITE_P(
    All, QueryEnd,
    ::testing::Values(strip_case{L"SELECT 1", L"SELECT 1"}, strip_case{L"SELECT 1;", L"SELECT 1"},
                      strip_case{L"SELECT 1 ; ;  \r\n\t", L"SELECT 1"},
                      strip_case{L"SELECT 1; -- done", L"SELECT 1 -- done"},
                      strip_case{L"SELECT 1 -- a; b", L"SELECT 1 -- a; b"},
                      strip_case{L"SELECT 1 # note;", L"SELECT 1 # note;"},
                      strip_case{L"SELECT 1 /* x; */ ;", L"SELECT 1 /* x; */"},
                      strip_case{L"SELECT ';'", L"SELECT ';'"}, strip_case{L"SELECT 'a\\';'", L"SELECT 'a\\';'"},
                      strip_case{L"SELECT `a;`", L"SELECT `a;`"}, strip_case{L"SELECT 5--1;", L"SELECT 5--1"}),
    [](const auto& info) { return test_names::indexed(info.index, info.param.query); });

// A table name is quoted like get_safe_name. A query goes out as written, stripped of its end.
TEST(SelectStatement, SendsQueriesAsWrittenAndQuotesTables) {
    EXPECT_EQ(sql_select_statement(L"we`ird", false), L"SELECT * FROM `we``ird`");
    EXPECT_EQ(sql_select_statement(L"SELECT 1; -- x", true), L"SELECT 1 -- x");
}

// --- Exceptions ---------------------------------------------------------------

TEST(SqlExceptions, FixedTextsLevelsAndCodes) {
    // Fixed exceptions carry their level and code. A code built from a number keeps its low 16
    // bits with 0x400000 set: 0x12345 gives 0x400000 | 0x2345.
    sql_auth_not_supported_exception auth;
    EXPECT_STREQ(auth.what(),
                 "The program does not support authentication protocol requested by server. See "
                 "'Troubleshooting' article of the product documentation.");
    EXPECT_EQ(auth.level(), 1u);
    EXPECT_EQ(auth.code(), 0u);
    sql_prep_stmt_failed_exception prep;
    EXPECT_STREQ(prep.what(), "Failed to execute prepared statement");
    EXPECT_EQ(prep.level(), 1u);
    EXPECT_EQ(prep.code(), 4197305u);
    const sql_exception copy = sql_exception(std::string("boom"), 0x12345);
    EXPECT_EQ(copy.code(), 0x400000u | 0x2345u);
    EXPECT_EQ(copy.level(), 0u);
}

// Which failures mean that the server gave no answer, could not be reached,
// or that the connection is gone.
struct failure_kind_case {
    uint32_t number;
    bool mysql;  // carried as a MySQL error number
    bool no_answer;
    bool unreachable;
    bool lost;
};

// A failure of another part with the same code as a client error.
class coded_failure : public tk_exception {
public:
    // A failure that is not a MySQL error but carries a client error's number. code_ is set after
    // construction so that only the number matches.
    explicit coded_failure(uint32_t code) : tk_exception(std::string("failure"), 0) { code_ = code; }
};

TEST(SqlExceptions, FailureKindsByNumber) {
    // Lost-connection client errors are both no-answer and lost. Connect errors are only
    // unreachable. A killed connection or a shutdown is lost without being no-answer. Access
    // denied is none of them. The same numbers outside MySQL errors count as nothing.
    const failure_kind_case cases[] = {
        {CR_SERVER_LOST, true, true, false, true},
        {CR_SERVER_GONE_ERROR, true, true, false, true},
        {CR_SERVER_LOST_EXTENDED, true, true, false, true},
        {CR_CONNECTION_ERROR, true, false, true, false},
        {CR_CONN_HOST_ERROR, true, false, true, false},
        {CR_UNKNOWN_HOST, true, false, true, false},
        {ER_CONNECTION_KILLED, true, false, false, true},
        {ER_SERVER_SHUTDOWN, true, false, false, true},
        {ER_ACCESS_DENIED_ERROR, true, false, false, false},
        {CR_SERVER_LOST, false, false, false, false},
        {CR_CONNECTION_ERROR, false, false, false, false},
    };
    for (const failure_kind_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.number << (c.mysql ? " (MySQL)" : ""));
        // Copying into a plain tk_exception keeps only the base's members, so the three checks
        // must tell a MySQL number apart from the base's data alone.
        const tk_exception e = c.mysql ? tk_exception(sql_exception(std::string("failure"), c.number))
                                       : tk_exception(coded_failure(c.number));
        EXPECT_EQ(sql_is_no_answer(e), c.no_answer);
        EXPECT_EQ(sql_is_unreachable(e), c.unreachable);
        EXPECT_EQ(sql_is_connection_lost(e), c.lost);
    }
}

TEST(SqlExceptions, WithoutEngineTheAccessorAsserts) {
    // No engine instance exists here. A default sql_exception looks for the engine through
    // tk_singleton, so its construction must raise the singleton assertion instead of reading
    // through a null engine.
    ASSERT_EQ(tk_singleton<sql_engine>::peek(), nullptr);
    try {
        sql_exception e;
        FAIL() << "no assertion";
    } catch (const tk_mail_assertion& e) {
        EXPECT_EQ(std::string(e.what()), make_err_meggase(tk_singl_source, 71));
    }
}

}  // namespace
