// Every cell of the files BRENNOCK writes is the text the server's own text
// protocol gives for it: tables of every number, date, time and text type
// with edge and random values of fixed seeds, and stored queries whose
// columns the server computes, read back from the files and compared cell by
// cell with the same SELECT read by mysql_use_result. By the binary protocol
// and, with prepared statements refused server-wide, by the text protocol;
// with every delimiter, and under the server modes the writing side is
// tested with.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <mysql.h>

#include "agent_util.h"

namespace {

using namespace agent_test;

// --- The server's side --------------------------------------------------------

struct column_info {
    // The column's name as the server reports it, which parse_csv's first record must equal in
    // order.
    std::string name;
    enum_field_types type;
    // Kept for BIT only: file_cell reads a length of 1 or less as BIT(1) and prints any wider
    // value as a number.
    unsigned long length;  // BIT: the bit count
    // Only compared with 63 in file_cell, where a string type of that number takes the byte rules.
    unsigned int charsetnr;
};

// One streamed result: the fields in select order, and each row's cells in that order,
// std::nullopt standing for SQL NULL.
struct server_result {
    std::vector<column_info> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
};

// The rows of sql by the text protocol, streamed (mysql_use_result).
server_result read_server(MYSQL* m, const std::string& sql) {
    server_result out;
    // On failure the result stays empty, so the caller's record count check fails too, beside this
    // message.
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
        ADD_FAILURE() << "SQL failed: " << mysql_error(m) << "\n  statement: " << sql;
        return out;
    }
    // With mysql_use_result the rows come from the server as they are fetched, so a read error
    // shows only after the loop, which is why mysql_errno is checked below.
    MYSQL_RES* res = mysql_use_result(m);
    if (!res) {
        ADD_FAILURE() << "no result: " << sql << ": " << mysql_error(m);
        return out;
    }
    const unsigned n = mysql_num_fields(res);
    const MYSQL_FIELD* fields = mysql_fetch_fields(res);
    // name is taken with name_length, so a name is copied to its full length.
    for (unsigned i = 0; i < n; ++i)
        out.columns.push_back({std::string(fields[i].name, fields[i].name_length), fields[i].type, fields[i].length,
                               fields[i].charsetnr});
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        const unsigned long* lengths = mysql_fetch_lengths(res);
        std::vector<std::optional<std::string>> cells;
        for (unsigned i = 0; i < n; ++i)
            cells.push_back(row[i] ? std::optional<std::string>(std::string(row[i], lengths[i])) : std::nullopt);
        out.rows.push_back(std::move(cells));
    }
    if (mysql_errno(m) != 0) ADD_FAILURE() << "reading " << sql << ": " << mysql_error(m);
    // Freed only after the errno check, while the connection still holds the error of the fetch.
    mysql_free_result(res);
    return out;
}

// The types whose server text is a string in a character set; file_cell applies its byte rules
// only to these with charsetnr 63.
bool is_string_type(enum_field_types t) {
    switch (t) {
    case MYSQL_TYPE_VARCHAR: case MYSQL_TYPE_VAR_STRING: case MYSQL_TYPE_STRING: case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB: case MYSQL_TYPE_BLOB: case MYSQL_TYPE_JSON:
    case MYSQL_TYPE_ENUM: case MYSQL_TYPE_SET: case MYSQL_TYPE_GEOMETRY:
        return true;
    default:
        return false;
    }
}

// Strict UTF-8 with no zero byte: the lead byte sets the length, each following byte must be
// 10xxxxxx, and the decoded value must not be overlong, a surrogate or above U+10FFFF.
bool valid_utf8_without_zero(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0) return false;
        // 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx gives 4; a stray continuation byte or
        // F8..FF gives 0 and fails.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the string fails instead of reading past it.
        if (n == 0 || i + n > s.size()) return false;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The least value each length may hold: C0 80 decodes to 0, below 0x80, and is refused as
        // overlong.
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

// What the file holds for a cell of the server's text: the text itself, but
// for the cells the README gives a form of their own (NULL, BIT, bytes).
std::string file_cell(const column_info& c, const std::optional<std::string>& text) {
    // A NULL cell is an empty field in the file.
    if (!text) return "";
    const std::string& s = *text;
    if (c.type == MYSQL_TYPE_BIT) {
        // BIT(1): 1 or 0 by its byte; wider: the number of its bits.
        uint64_t v = 0;
        // The bytes are read big-endian: BIT(9) bytes 01 02 give 258. Up to eight bytes fit, which
        // covers BIT(64).
        for (unsigned char b : s) v = (v << 8) | b;
        // BIT(1) is one byte, so only its first byte decides; an empty text gives "0".
        if (c.length <= 1) return !s.empty() && s[0] != 0 ? "1" : "0";
        return std::to_string(v);
    }
    if (is_string_type(c.type) && c.charsetnr == 63) {
        // Bytes: as text when they are text that cannot be taken for bytes.
        bool hex_like = s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
        for (size_t i = 2; hex_like && i < s.size(); ++i) hex_like = std::isxdigit(static_cast<unsigned char>(s[i]));
        // Text that is valid UTF-8 without zero bytes, and not hex-like, is written as it is; the
        // empty string takes this path and is written empty.
        if (!hex_like && valid_utf8_without_zero(s)) return s;
        static const char hex[] = "0123456789ABCDEF";
        // Every other value is 0x with two uppercase digits per byte: "a", zero, "b" gives
        // 0x610062.
        std::string out = s.empty() ? "" : "0x";
        for (unsigned char b : s) {
            out += hex[b >> 4];
            out += hex[b & 15];
        }
        return out;
    }
    return s;
}

// --- The file's side ------------------------------------------------------------

// The records of a CSV file as the README describes it: byte-order mark,
// lines ended by CR LF, fields quoted (quotes doubled) when they hold a
// quote, a line break or the delimiter. False, with why, when the file is
// not of that form.
bool parse_csv(const std::string& file, const std::string& delim, std::vector<std::vector<std::string>>& records,
               std::string& why) {
    // A file not starting with the byte-order mark is refused, the empty file included.
    if (file.compare(0, bom.size(), bom) != 0) {
        why = "no byte-order mark";
        return false;
    }
    size_t at = bom.size();
    const size_t n = file.size();
    // Each pass reads one record; a file holding only the mark has no records.
    while (at < n) {
        std::vector<std::string> record;
        for (;;) {
            std::string field;
            // A quoted field runs to a lone quote; its bytes are taken as they are, delimiters and
            // line breaks included.
            if (at < n && file[at] == '"') {
                ++at;
                for (;;) {
                    if (at >= n) {
                        why = "a quoted field is not closed";
                        return false;
                    }
                    if (file[at] == '"') {
                        // Two quotes inside a quoted field are one quote in the value.
                        if (at + 1 < n && file[at + 1] == '"') {
                            field += '"';
                            at += 2;
                            continue;
                        }
                        // After the closing quote only a delimiter or CR LF may follow, as the
                        // checks below require.
                        ++at;
                        break;
                    }
                    field += file[at++];
                }
            } else {
                // An unquoted field ends at the delimiter, CR, LF or a quote; a quote there is not
                // allowed and leads to the error below.
                while (at < n && file.compare(at, delim.size(), delim) != 0 && file[at] != '\r' && file[at] != '\n' &&
                       file[at] != '"')
                    field += file[at++];
            }
            record.push_back(std::move(field));
            // At the end of the file compare is never equal, so the last record must end with CR
            // LF, else the offset error names the file's length.
            if (file.compare(at, delim.size(), delim) == 0) {
                at += delim.size();
                continue;
            }
            // Only CR LF ends a record; a bare LF or CR fails as an unexpected byte.
            if (file.compare(at, 2, "\r\n") == 0) {
                at += 2;
                break;
            }
            why = "unexpected byte at offset " + std::to_string(at) + " of record " + std::to_string(records.size());
            return false;
        }
        records.push_back(std::move(record));
    }
    return true;
}

// --- The data -------------------------------------------------------------------

constexpr int row_base = 0;

// Values of every exponent with awkward mantissas, the edges of the type,
// ties at the last digit and random bit patterns, of a fixed seed.
template <class T>
std::vector<T> real_values(uint64_t seed, size_t random_count) {
    using limits = std::numeric_limits<T>;
    // Zeros of both signs, the largest and smallest normal, the smallest subnormal of both signs,
    // epsilon, 2^24 and its neighbours, and decimals that do not fit binary exactly.
    std::vector<T> v = {T(0), -T(0), limits::max(), -limits::max(), limits::min(), limits::denorm_min(),
                        -limits::denorm_min(), limits::epsilon(), T(16777215), T(16777216), T(16777217),
                        T(0.5), T(2.5), T(0.125), T(2.675), T(1.0000005), T(0.1), T(0.3), T(1) / T(3)};
    // For double only: integers around 2^53, 2^63 and 2^64, powers of ten 1e21 to 1e23, and a
    // 21-digit value in two spellings.
    if constexpr (sizeof(T) == 8) {
        for (double d : {9007199254740991.0, 9007199254740992.0, 9007199254740993.0, 9223372036854775808.0,
                         18446744073709551616.0, 1e21, 1e22, 1e23, 123456789012345680000.0, 1.2345678901234568e20})
            v.push_back(d);
    }
    const T mantissas[] = {T(1), T(1.5), T(9.999999999999999), T(1.2345678901234567), T(7.000001), T(4.35)};
    // The exponents start 8 below min_exponent10 to reach subnormals: for float from -45 to 38.
    for (int e = limits::min_exponent10 - 8; e <= limits::max_exponent10; ++e)
        for (T m : mantissas) {
            // The product is formed in long double and then rounded once to T; values past max are
            // skipped so no infinity enters, while the smallest ones round to subnormals or zero.
            const long double x = static_cast<long double>(m) * std::pow(10.0L, e);
            if (x > static_cast<long double>(limits::max())) continue;
            const T t = static_cast<T>(x);
            // Odd exponents are negated, so both signs appear across the range.
            v.push_back((e & 1) ? -t : t);
        }
    // A fixed seed gives every run the same values and so the same tables.
    std::mt19937_64 rng(seed);
    for (size_t i = 0; i < random_count; ++i) {
        T t;
        // Every third random value has few digits: an integer from -10000000 to 9999999 over a
        // power of ten from 10^0 to 10^6, so -1234567 over 10^3 is -1234.567.
        if (i % 3 == 0) {
            // A few decimal digits, as money and measurements are.
            t = static_cast<T>(static_cast<double>(static_cast<int64_t>(rng() % 20000000) - 10000000) /
                               std::pow(10.0, static_cast<int>(rng() % 7)));
        } else if constexpr (sizeof(T) == 8) {
            // The rest are raw bit patterns, covering any exponent, subnormals included.
            const uint64_t bits = rng();
            std::memcpy(&t, &bits, sizeof t);
        } else {
            const uint32_t bits = static_cast<uint32_t>(rng());
            std::memcpy(&t, &bits, sizeof t);
        }
        // Patterns that are infinities or NaNs are dropped; the decimal ones are always finite.
        if (std::isfinite(t)) v.push_back(t);
    }
    return v;
}

// Inserts each value into every real column of the table (all but id), by
// a prepared statement with the value bound in its own type: the server
// stores what each column makes of it.
template <class T>
void insert_reals(MYSQL* m, const std::string& table, unsigned columns, const std::vector<T>& values) {
    // At most 200 rows per statement, each with one id placeholder and one per real column.
    constexpr size_t batch = 200;
    for (size_t at = 0; at < values.size(); at += batch) {
        const size_t count = std::min(batch, values.size() - at);
        std::string sql = "INSERT INTO " + table + " VALUES ";
        std::string row = "(?";
        for (unsigned k = 0; k < columns; ++k) row += ",?";
        row += ")";
        std::vector<MYSQL_BIND> binds(count * (columns + 1));
        // ids and held must outlive exec_bound, since the binds point into them instead of holding
        // copies.
        std::vector<int32_t> ids(count);
        std::vector<T> held(values.begin() + static_cast<std::ptrdiff_t>(at),
                            values.begin() + static_cast<std::ptrdiff_t>(at + count));
        for (size_t i = 0; i < count; ++i) {
            sql += i ? "," + row : row;
            // Ids follow the value's position in values, so the table's id order is the vector's
            // order.
            ids[i] = static_cast<int32_t>(row_base + at + i);
            MYSQL_BIND* b = &binds[i * (columns + 1)];
            // Zeroing leaves every other bind field cleared, is_null and length among them.
            std::memset(b, 0, sizeof(MYSQL_BIND) * (columns + 1));
            b[0].buffer_type = MYSQL_TYPE_LONG;
            b[0].buffer = &ids[i];
            for (unsigned k = 1; k <= columns; ++k) {
                // The value is sent as FLOAT or DOUBLE by T's size, so the server converts it to
                // each column's type itself.
                b[k].buffer_type = sizeof(T) == 4 ? MYSQL_TYPE_FLOAT : MYSQL_TYPE_DOUBLE;
                // Every column of a row binds the same value, so each row shows what each column
                // type makes of one number.
                b[k].buffer = &held[i];
            }
        }
        fennrow_test::exec_bound(m, sql, binds);
    }
}

// Rows of SQL literals, inserted in batches.
void insert_rows(fennrow_test::test_sql_conn& c, const std::string& table, const std::vector<std::string>& rows) {
    // 500 literal rows per statement; rows must already be comma-joined SQL values in column
    // order.
    for (size_t at = 0; at < rows.size(); at += 500) {
        std::string sql = "INSERT INTO " + table + " VALUES ";
        for (size_t i = at; i < rows.size() && i < at + 500; ++i) sql += (i > at ? ",(" : "(") + rows[i] + ")";
        c.exec(sql);
    }
}

// The tables: every column type the files hold as the server's text.
void make_tables(fennrow_test::test_sql_conn& c) {
    // Values that do not fit a column are stored as what it makes of them.
    c.exec("SET SESSION sql_mode = ''");
    // A fixed seed, shared by every table in this order, so the rows are the same each run.
    std::mt19937_64 rng(20261213);

    // Thirty columns: id, 17 integer columns, YEAR and 11 BIT widths, matching the values each row
    // string adds below.
    c.exec("CREATE TABLE ints (id INT PRIMARY KEY, ti TINYINT, tiu TINYINT UNSIGNED, tiz TINYINT(3) ZEROFILL,"
           " si SMALLINT, siu SMALLINT UNSIGNED, siz SMALLINT(7) UNSIGNED ZEROFILL, mi MEDIUMINT,"
           " miu MEDIUMINT UNSIGNED, miz MEDIUMINT(8) ZEROFILL, i INT, iu INT UNSIGNED, iz INT(8) ZEROFILL,"
           " iz1 INT(1) ZEROFILL, iz100 INT(100) ZEROFILL, bi BIGINT, biu BIGINT UNSIGNED, biz BIGINT ZEROFILL,"
           " y YEAR, b1 BIT(1), b2 BIT(2), b5 BIT(5), b8 BIT(8), b9 BIT(9), b16 BIT(16), b17 BIT(17),"
           " b32 BIT(32), b33 BIT(33), b63 BIT(63), b64 BIT(64))");
    {
        const int bit_widths[] = {1, 2, 5, 8, 9, 16, 17, 32, 33, 63, 64};
        std::vector<std::string> rows;
        for (int r = 0; r < 5000; ++r) {
            // Zero, one, both ends of every type, and random values of every width.
            const int shift = static_cast<int>(rng() % 64);
            // Rows 0 to 2 hold -1, 0 and 1; rows 3 to 5 hold INT64_MIN, INT64_MAX and 255; the
            // rest random values shifted to any width, of either sign.
            int64_t v = r < 3 ? r - 1
                              : r < 6   ? (r == 3 ? INT64_MIN : r == 4 ? INT64_MAX : 255)
                                        : static_cast<int64_t>(rng() >> shift) * ((rng() & 1) ? -1 : 1);
            std::string row = std::to_string(row_base + r);
            // The same number goes into all 17 integer columns; with sql_mode empty each column
            // stores what it makes of it, such as its limit.
            for (int k = 0; k < 17; ++k) row += "," + std::to_string(v);
            // Rows 0 to 2 get years 0, 1000 and 2000; the rest 0 to 2199.
            const uint64_t year = r < 3 ? static_cast<uint64_t>(r) * 1000 : rng() % 2200;
            row += "," + std::to_string(year);
            // Row 4 sets every bit; the rest hold random widths.
            const uint64_t bits = r == 4 ? ~uint64_t{0} : rng() >> (rng() % 64);
            // Each width is masked to its bit count; 64 is taken whole, since shifting 1 by 64 is
            // undefined.
            for (int w : bit_widths) row += "," + std::to_string(w == 64 ? bits : bits & ((uint64_t{1} << w) - 1));
            rows.push_back(row);
        }
        // Id 5000 holds NULL in each of the 29 value columns.
        std::string nulls = std::to_string(row_base + 5000);
        for (int k = 0; k < 29; ++k) nulls += ",NULL";
        rows.push_back(nulls);
        insert_rows(c, "ints", rows);
    }

    c.exec("CREATE TABLE floats (id INT PRIMARY KEY, f FLOAT, fu FLOAT UNSIGNED, fz FLOAT ZEROFILL, f72 FLOAT(7,2),"
           " f102 FLOAT(10,2), f120 FLOAT(12,0), f3020 FLOAT(30,20), f2555 FLOAT(255,5),"
           " fz72 FLOAT(7,2) UNSIGNED ZEROFILL)");
    // Nine real columns follow id in floats, matching the count given.
    insert_reals(c.get(), "floats", 9, real_values<float>(7, 5000));
    // Id -1 is given no values, so its real columns hold NULL.
    c.exec("INSERT INTO floats (id) VALUES (-1)");

    c.exec("CREATE TABLE doubles (id INT PRIMARY KEY, d DOUBLE, du DOUBLE UNSIGNED, dz DOUBLE ZEROFILL,"
           " d103 DOUBLE(10,3), d203 DOUBLE(20,3), d3010 DOUBLE(30,10), d25530 DOUBLE(255,30), d400 DOUBLE(40,0),"
           " d2550 DOUBLE(255,0), dz124 DOUBLE(12,4) UNSIGNED ZEROFILL, d52 DOUBLE(5,2), d3130 DOUBLE(31,30))");
    // Twelve real columns follow id in doubles.
    insert_reals(c.get(), "doubles", 12, real_values<double>(11, 4000));
    c.exec("INSERT INTO doubles (id) VALUES (-1)");

    c.exec("CREATE TABLE decs (id INT PRIMARY KEY, a DECIMAL(10,2), b DECIMAL(28,10), c DECIMAL(5,0),"
           " e DECIMAL(65,30), z DECIMAL(12,3) UNSIGNED ZEROFILL, z2 DECIMAL(30,5) ZEROFILL,"
           " z3 DECIMAL(65,0) ZEROFILL, u DECIMAL(1,1), s DECIMAL(28,28))");
    {
        std::vector<std::string> rows;
        for (int r = 0; r < 3000; ++r) {
            // A random number of 1 to 40 digits with its point anywhere.
            const int digits = 1 + static_cast<int>(rng() % 40);
            std::string text = (rng() & 1) ? "-" : "";
            // The point falls before a digit from 1 on; 0 or the full count gives an integer. Five
            // digits with point 2 give "12.345".
            const int point = static_cast<int>(rng() % static_cast<uint64_t>(digits + 1));
            for (int k = 0; k < digits; ++k) {
                if (k == point && k > 0) text += '.';
                // Rows 0 and 1 are all zeros, such as "-00.0", for signed zeros of every scale.
                text += static_cast<char>('0' + (r < 2 ? 0 : static_cast<int>(rng() % 10)));
            }
            std::string row = std::to_string(row_base + r);
            // The same text goes into all nine decimal columns, each storing it at its own
            // precision and scale.
            for (int k = 0; k < 9; ++k) row += ",'" + text + "'";
            rows.push_back(row);
        }
        // Id -1 holds NULL in every decimal column.
        rows.push_back("-1,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL");
        insert_rows(c, "decs", rows);
    }

    c.exec("CREATE TABLE temporals (id INT PRIMARY KEY, d DATE, dt0 DATETIME, dt1 DATETIME(1), dt2 DATETIME(2),"
           " dt3 DATETIME(3), dt4 DATETIME(4), dt5 DATETIME(5), dt6 DATETIME(6), ts0 TIMESTAMP NULL,"
           " ts3 TIMESTAMP(3) NULL, ts6 TIMESTAMP(6) NULL, t0 TIME, t1 TIME(1), t2 TIME(2), t3 TIME(3),"
           " t4 TIME(4), t5 TIME(5), t6 TIME(6))");
    {
        std::vector<std::string> rows;
        // Zero dates, a zero month or day, the ends of the ranges and values with fractions, used
        // for rows 0 to 7.
        const char* const fixed[] = {"0000-00-00 00:00:00", "2020-00-15 10:00:00", "2020-02-00 00:00:00.5",
                                     "9999-12-31 23:59:59.999999", "1000-01-01 00:00:00", "1970-01-01 00:00:01",
                                     "2038-01-19 03:14:07.123456", "2024-02-29 12:34:56.000001"};
        for (int r = 0; r < 3000; ++r) {
            char when[64];
            if (r < 8) {
                std::snprintf(when, sizeof when, "%s", fixed[r]);
            } else {
                std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d.%06d",
                              static_cast<int>(1000 + rng() % 9000), static_cast<int>(1 + rng() % 12),
                              static_cast<int>(1 + rng() % 28), static_cast<int>(rng() % 24),
                              static_cast<int>(rng() % 60), static_cast<int>(rng() % 60),
                              static_cast<int>(rng() % 1000000));
            }
            char span[64];
            // Row 1 gets hour 838 and fraction 999999, the rest of rows 0 to 7 hour 0, the others
            // random hours up to 838, with a sign by chance.
            std::snprintf(span, sizeof span, "%s%d:%02d:%02d.%06d", (rng() & 1) ? "-" : "",
                          static_cast<int>(r < 8 ? (r == 1 ? 838 : 0) : rng() % 839), static_cast<int>(rng() % 60),
                          static_cast<int>(rng() % 60), static_cast<int>(r == 1 ? 999999 : rng() % 1000000));
            std::string row = std::to_string(row_base + r);
            // Eleven date, datetime and timestamp columns get the same moment and seven time
            // columns the same span, each stored at its own precision.
            for (int k = 0; k < 11; ++k) row += std::string(",'") + when + "'";
            for (int k = 0; k < 7; ++k) row += std::string(",'") + span + "'";
            rows.push_back(row);
        }
        std::string nulls = "-1";
        for (int k = 0; k < 18; ++k) nulls += ",NULL";
        rows.push_back(nulls);
        insert_rows(c, "temporals", rows);
    }

    c.exec("CREATE TABLE others (id INT PRIMARY KEY, en ENUM('a','b,c','d e'), st SET('p','q','r'), js JSON,"
           " i4 INET4, i6 INET6, uu UUID, tx VARCHAR(50), vb VARBINARY(16), bl BLOB)");
    {
        const char* const enums[] = {"'a'", "'b,c'", "'d e'", "NULL"};
        const char* const sets[] = {"''", "'p'", "'p,r'", "'q,r,p'", "NULL"};
        const char* const jsons[] = {"'{\"k\": [1, 2.5, \"x,y\"], \"e\": 1e15}'", "'[]'", "'\"text\"'", "'0.1'",
                                     "NULL"};
        const char* const texts[] = {"'plain'", "'with, comma'", "'with \"quotes\"'", "CONCAT('line', CHAR(10), 'break')",
                                     "'|+ bar plus'", "'; semi'", "''", "NULL"};
        std::vector<std::string> rows;
        for (int r = 0; r < 600; ++r) {
            std::string row = std::to_string(row_base + r);
            // Each row draws its ENUM, SET and JSON from the lists, NULL among them.
            row += std::string(",") + enums[rng() % 4] + "," + sets[rng() % 5] + "," + jsons[rng() % 5];
            row += ",'" + std::to_string(rng() % 256) + "." + std::to_string(rng() % 256) + ".0." +
                   std::to_string(rng() % 256) + "'";
            char six[64];
            std::snprintf(six, sizeof six, "'%x::%x:%x'", static_cast<unsigned>(rng() % 65536),
                          static_cast<unsigned>(rng() % 65536), static_cast<unsigned>(rng() % 65536));
            row += std::string(",") + six;
            char uuid[64];
            std::snprintf(uuid, sizeof uuid, "'%08x-%04x-%04x-%04x-%012llx'", static_cast<unsigned>(rng()),
                          static_cast<unsigned>(rng() % 65536), static_cast<unsigned>(rng() % 65536),
                          static_cast<unsigned>(rng() % 65536),
                          static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
            row += std::string(",") + uuid + "," + texts[rng() % 8];
            // Bytes: random ones, text, text that reads as hex, a zero byte.
            for (int k = 0; k < 2; ++k) {
                const char* const shapes[] = {"'plain text'", "'0x41'", "'0xZZ'", "CONCAT('a', CHAR(0), 'b')", "''",
                                              "NULL"};
                // Picks 0 to 5 use the fixed shapes; 6 to 8 a hex literal of 0 to 16 random bytes,
                // which fits VARBINARY(16).
                const unsigned pick = static_cast<unsigned>(rng() % 9);
                if (pick < 6) {
                    row += std::string(",") + shapes[pick];
                    continue;
                }
                std::string hex = ",X'";
                for (unsigned n = static_cast<unsigned>(rng() % 17); n > 0; --n) {
                    char two[3];
                    std::snprintf(two, sizeof two, "%02X", static_cast<unsigned>(rng() % 256));
                    hex += two;
                }
                row += hex + "'";
            }
            rows.push_back(row);
        }
        insert_rows(c, "others", rows);
    }

    // Small copies, which the program reads several at a time in one batch.
    for (const char* t : {"ints", "floats", "doubles", "decs", "temporals", "others"})
        c.exec(std::string("CREATE TABLE s_") + t + " AS SELECT * FROM " + t + " ORDER BY id LIMIT 200; ANALYZE TABLE s_" +
               t);
}

// The stored queries: columns the server computes from every type above,
// aggregates, casts and literals.
const std::vector<std::pair<std::string, std::string>> stored_queries = {
    {"q_reals",
     "SELECT id, d * 1 AS d1, -d AS dn, d / 3 AS d3, d + 0.5 AS dh, d103 * 1.5 AS m1, d3010 / 3 AS m2, f + 0 AS f0,"
     " f * 2 AS f2, f72 * 0.4 AS m3, fz + 0 AS fz0, IFNULL(fz, f) AS fi, d25530 + 0 AS big, CAST(d AS FLOAT) AS cf,"
     " CAST(f AS DOUBLE) AS cd, CAST(d103 AS DECIMAL(30,10)) AS cdec FROM doubles JOIN floats USING (id) ORDER BY id"},
    {"q_ints",
     "SELECT id, ti + 0 AS a, iu * 2 AS b, biu + 0 AS c, bi / 7 AS e, iz + 0 AS g, y + 0 AS h, y, iz,"
     " CAST(iu AS SIGNED) AS k, mi DIV 3 AS l, b5 + 0 AS m, i * 1.5 AS n, biu / 3 AS o, siz, y * 1e0 AS p"
     " FROM ints ORDER BY id"},
    {"q_decs",
     "SELECT id, a * 1.5 AS a1, b / 3 AS b3, a + b AS ab, z + 0 AS z0, z, z2, CAST(b AS DOUBLE) AS bd,"
     " CAST(a AS FLOAT) AS af, e * 1 AS e1, a * 1e0 AS ad FROM decs ORDER BY id"},
    {"q_aggs",
     "SELECT id % 7 AS g, COUNT(*) AS n, SUM(d103) AS s1, AVG(d103) AS a1, STD(d103) AS s2, SUM(d) AS s3,"
     " AVG(d) AS a2, VARIANCE(d203) AS v1, STD(d3010) AS s4, MAX(d) AS mx, MIN(d) AS mn, SUM(d400) AS s5"
     " FROM doubles GROUP BY id % 7 ORDER BY g"},
    {"q_aggs2",
     "SELECT id % 5 AS g, SUM(a) AS s1, AVG(a) AS a1, STD(a) AS s2, SUM(b) AS s3, AVG(z) AS a2"
     " FROM decs GROUP BY id % 5 ORDER BY g"},
    {"q_aggs3",
     "SELECT id % 3 AS g, SUM(f) AS s1, AVG(f) AS a1, MAX(f) AS m1, STD(f72) AS s2, SUM(i) AS s3, AVG(i) AS a2,"
     " SUM(biu) AS s4 FROM floats JOIN ints USING (id) GROUP BY id % 3 ORDER BY g"},
    {"q_literals",
     "SELECT 1e15 AS a, 1e300 AS b, 0.1e0 AS c, 1/3 AS d, PI() AS e, 1e-15 AS f, -0e0 AS g, 1.5e-7 AS h,"
     " 2e0/3 AS i, 100000000000000e0 AS j, 123456789012345678901e0 AS k, 1e16 AS l, 0.0000001e0 AS m,"
     " 1e-16 AS n, -1.7976931348623157e308 AS o, 4.9e-324 AS p, 18446744073709551615 AS q, 0.1 + 0.2 AS r,"
     " 0.1e0 + 0.2e0 AS s, CAST(1e15 AS FLOAT) AS t, CAST(3.4e38 AS FLOAT) AS u, SQRT(2) AS v, EXP(50) AS w"},
    {"q_times",
     "SELECT id, ADDTIME(t0, '01:00:00') AS a, dt6 + INTERVAL 1 SECOND AS b, DATE(dt0) AS c,"
     " TIMEDIFF(dt3, dt0) AS e, CAST(dt6 AS DATE) AS g, CAST(t6 AS TIME(1)) AS h, UNIX_TIMESTAMP(ts6) AS k,"
     " dt0 + 0 AS l, t3 + 0 AS m, YEAR(d) AS n FROM temporals ORDER BY id"},
};

// The first entries of every profile, named alone; convert_and_compare counts on this list and
// stored_queries coming first.
const std::vector<std::string> tables = {"ints",   "floats",   "doubles",   "decs",   "temporals",   "others",
                                         "s_ints", "s_floats", "s_doubles", "s_decs", "s_temporals", "s_others"};

// Tables of the same computed columns, in the types the server gives them,
// so that the text protocol reads them too.
void make_computed_tables(fennrow_test::test_sql_conn& c) {
    // CREATE TABLE AS keeps each computed column in the type the server gives it, so these tables
    // can be read without preparing the query.
    for (const auto& [name, query] : stored_queries) c.exec("CREATE TABLE c_" + name + " AS " + query);
}

// The server modes of the writing side's tests.
struct server_mode {
    std::string name;
    // Comma-joined modes added to what the server's global sql_mode already holds; empty leaves it
    // unchanged.
    std::string added;  // to the server's global mode
};

// The mode's name becomes the test's suffix, so it must be a valid test name.
std::string param_name(const ::testing::TestParamInfo<server_mode>& info) { return info.param.name; }

class brennock_cells : public ::testing::TestWithParam<server_mode> {
protected:
    // Every test builds its own tables in its own database before running.
    void SetUp() override {
        make_tables(db.conn());
        make_computed_tables(db.conn());
        if (!GetParam().added.empty()) {
            // The added modes are appended after the existing global mode, and the scope stays
            // held in mode for the fixture's life.
            const std::string own = fennrow_test::global_setting("sql_mode");
            mode = std::make_unique<fennrow_test::global_setting_scope>(
                "sql_mode", own.empty() ? GetParam().added : own + "," + GetParam().added);
        }
    }

    // Converts every table, and the stored queries when asked, with
    // the delimiter and compares every cell of every file with the server's
    // text of it.
    void convert_and_compare(int delimiter, bool with_queries) {
        SCOPED_TRACE("delimiter " + std::to_string(delimiter));
        std::vector<std::pair<std::string, std::string>> sources;
        // Tables and c_ tables are checked against SELECT * of themselves; the stored queries,
        // when added, against their own SQL.
        for (const std::string& t : tables) sources.emplace_back(t, "SELECT * FROM `" + t + "`");
        for (const auto& q : stored_queries) sources.emplace_back("c_" + q.first, "SELECT * FROM `c_" + q.first + "`");
        if (with_queries)
            for (const auto& q : stored_queries) sources.push_back(q);
        const std::string out = dir / ("out" + std::to_string(delimiter));
        profile_spec p = profile_for(srv);
        p.database = db.name();
        p.dest = out;
        // The first 20 entries (12 tables, 8 c_ tables) are bare names; any later ones are written
        // as name=SQL.
        for (size_t i = 0; i < sources.size(); ++i)
            p.entries += i < tables.size() + stored_queries.size() ? sources[i].first + "\r\n"
                                                                    : sources[i].first + "=" + sources[i].second + "\r\n";
        const std::string profile = dir / "cells.kvr";
        write_file(profile, profile_text(p));
        // --n_delim picks the delimiter by index; every file is then read as name.csv under out.
        const run_result r =
            run_brennock({"--profile=" + profile, "--n_delim=" + std::to_string(delimiter), "--inc_fnames"});
        ASSERT_EQ(r.status, 0) << r;

        // The reference: a session of the test's own, opened now (in the
        // server's mode of the test).
        fennrow_test::test_sql_conn reference(srv, db.name());
        // Indexed by the same number passed as --n_delim: 0 is "|+", 1 is ";", 2 is ",".
        const char* const delimiters[] = {"|+", ";", ","};
        for (const auto& [name, sql] : sources) {
            const server_result want = read_server(reference.get(), sql);
            std::vector<std::vector<std::string>> records;
            std::string why;
            ASSERT_TRUE(parse_csv(read_file(out + "/" + name + ".csv"), delimiters[delimiter], records, why))
                << name << ": " << why;
            // One more record than rows, for the header of column names.
            ASSERT_EQ(records.size(), want.rows.size() + 1) << name << ": records (with the header)";
            std::vector<std::string> header;
            for (const column_info& c : want.columns) header.push_back(c.name);
            EXPECT_EQ(records[0], header) << name;
            size_t differ = 0, compared = 0;
            for (size_t r = 0; r < want.rows.size(); ++r) {
                ASSERT_EQ(records[r + 1].size(), want.columns.size()) << name << " row " << r;
                for (size_t k = 0; k < want.columns.size(); ++k, ++compared) {
                    const std::string expected = file_cell(want.columns[k], want.rows[r][k]);
                    if (records[r + 1][k] == expected) continue;
                    // Only the first ten differences of each source are printed; the count covers
                    // them all.
                    if (++differ <= 10)
                        ADD_FAILURE() << name << " row " << r << " column " << want.columns[k].name
                                      << ": the server's text '" << expected << "', the file's '"
                                      << records[r + 1][k] << "'";
                }
            }
            EXPECT_EQ(differ, 0u) << name << ": cells that differ, of " << compared;
            // Counted over every call of the test, for the totals the tests check at the end.
            cells += compared;
        }
    }

    fennrow_test::test_server srv = fennrow_test::require_test_server();
    fennrow_test::test_database db{"cells"};
    temp_dir dir;
    std::unique_ptr<fennrow_test::global_setting_scope> mode;
    size_t cells = 0;
};

// The first mode runs beside other tests; the others change the server's
// mode, and the text protocol's test refuses prepared statements: alone.
FENNROW_SERVER_TESTS(brennock_cells);
FENNROW_SERVER_WIDE_PARAMS(brennock_cells, "no_backslash_escapes_ansi_quotes");
FENNROW_SERVER_WIDE_PARAMS(brennock_cells, "mysql8_default_traditional");
FENNROW_SERVER_WIDE_TEST(brennock_cells, every_cell_is_the_servers_text_by_the_text_protocol);

TEST_P(brennock_cells, every_cell_is_the_servers_text_by_the_binary_protocol) {
    // Comma then "|+", both with the stored queries; the two calls together must compare over
    // 600000 cells.
    convert_and_compare(2, true);
    convert_and_compare(0, true);
    EXPECT_GT(cells, 600000u);
}

// With no statement prepared on the server, tables are read as text (stored
// queries are checked by preparing them, so none can run).
TEST_P(brennock_cells, every_cell_is_the_servers_text_by_the_text_protocol) {
    // With the count set to 0 the server refuses to prepare any statement.
    fennrow_test::global_setting_scope no_statements("max_prepared_stmt_count", "0");
    {
        fennrow_test::test_sql_conn c(srv, db.name());
        MYSQL_STMT* stmt = mysql_stmt_init(c.get());
        ASSERT_NE(stmt, nullptr);
        // Preparing SELECT 1 must fail, proving the setting took effect before the run.
        EXPECT_NE(mysql_stmt_prepare(stmt, "SELECT 1", 8), 0);
        mysql_stmt_close(stmt);
    }
    // The ";" delimiter, and only tables and c_ tables, at least 300000 cells in all.
    convert_and_compare(1, false);
    EXPECT_GT(cells, 300000u);
}

// Three modes: the server's own, quoting and escaping changed, and strict traditional modes; each
// test runs under each.
INSTANTIATE_TEST_SUITE_P(
    modes, brennock_cells,
    ::testing::Values(server_mode{"server_default", ""},
                      server_mode{"no_backslash_escapes_ansi_quotes", "NO_BACKSLASH_ESCAPES,ANSI_QUOTES"},
                      server_mode{"mysql8_default_traditional",
                                  "ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,"
                                  "ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION,TRADITIONAL"}),
    param_name);

}  // namespace
