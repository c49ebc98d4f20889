/*
 * These tests cover csv_file in both its writing and reading modes. The writer tests check the
 * exact bytes of the header, records, quoting and line ends for each of the three delimiters, and
 * that numbers are written as exact text that does not depend on the locale. Awkward values are
 * round-tripped through the reader, and the reader's navigation and its naming of fields are
 * checked. The failure tests cover unopenable paths, bad delimiters, a full disk, a file size
 * limit that cuts a part file, a record that fails midway, and buffering. Small helpers build
 * variants, records whose fields are named c0, c1, …, and schemas of text columns.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>

#include "csv_format.h"
#include "csv_test_util.h"
#include "csv_util.h"
#include "file_size_limit.h"
#include "test_labels.h"
#include "tk_excep.h"
#include "udb_record.h"
#include "udb_schema.h"

using csv_test::read_bytes;
using csv_test::temp_dir;

namespace {

// Values and records -----------------------------------------------------------

ole_variant text(const std::wstring& s) {
    ole_variant v;
    v.attach_wstring(s);
    return v;
}
ole_variant i4(int32_t n) {
    ole_variant v;
    v.set_i4(n);
    return v;
}
ole_variant r8(double d) {
    ole_variant v;
    v.set_r8(d);
    return v;
}
ole_variant null_value() {
    ole_variant v;
    v.set_null();
    return v;
}

// Each field is named c plus its index and pushed into the record as a raw pointer. The expected
// bytes below show that these names never reach the body lines.
udb_record make_record(const std::vector<ole_variant>& values) {
    udb_record rec;
    for (size_t i = 0; i < values.size(); ++i)
        rec.push_back(new udb_field(L"c" + std::to_wstring(i), 0, values[i]));
    return rec;
}

// Every column is typed VT_BSTR; for the writer, only the names matter, since they form the header
// line.
udb_schema make_schema(const std::vector<std::wstring>& names) {
    udb_schema s;
    for (const auto& n : names) {
        t_ftd d;
        d.name = n;
        d.vartype = VT_BSTR;
        s.push_back(d);
    }
    return s;
}

// The UTF-8 byte-order mark that every written file starts with.
const std::string bom = "\xEF\xBB\xBF";

// A case name for a delimiter index.
std::string delimiter_name(uint32_t index) {
    // As the expected bytes below show, indices 0, 1 and 2 are the delimiters "|+", ";" and ",".
    // Any other index still gets a distinct name, so generated test names stay unique.
    static const char* const names[] = {"pipe_plus", "semicolon", "comma"};
    return index < 3 ? names[index] : "index" + std::to_string(index);
}

// Exact bytes ---------------------------------------------------------------------

struct bytes_case {
    // delimiter is an index for csv_get_delimiter; header and body are the exact bytes expected
    // after the mark.
    uint32_t delimiter;
    const char* header;
    const char* body;
};

class CsvFileBytes : public testing::TestWithParam<bytes_case> {};

TEST_P(CsvFileBytes, HeaderRecordsQuotingAndLineEnds) {
    const auto& c = GetParam();
    // Fields hold each delimiter, a quote, an empty text, a null, an embedded LF, a lone CR and a
    // CR LF, and one record has no fields at all, which still gives a bare CR LF line.
    const std::vector<udb_record> records = {
        make_record({i4(42), text(L"a;b"), text(L"a,b"), text(L"a|+b"), text(L"a|b")}),
        make_record({r8(2.5), text(L"say \"hi\""), text(L""), null_value(), text(L"line1\nline2")}),
        make_record({}),
        make_record({text(L" blank "), text(L"\u00e4\U0001F600"), text(L"cr\r"), text(L"\r\n")}),
    };
    // The name x;y contains a semicolon, so it is quoted only under the ";" delimiter.
    const udb_schema schema = make_schema({L"id", L"x;y", L"z"});
    // Each file is written once without and once with the schema, which shows that the header line
    // is the only difference between the two.
    for (bool header : {false, true}) {
        temp_dir dir;
        const std::wstring path = dir.wfile("t.csv");
        {
            auto file = header ? std::make_unique<csv_file>(path, csv_get_delimiter(c.delimiter), schema)
                               : std::make_unique<csv_file>(path, csv_get_delimiter(c.delimiter));
            for (const auto& r : records) file->append_record(r);
            file->close();
        }
        // Under ";" the second record becomes 2.5;"say ""hi""";;;"line1\nline2". The quote is
        // doubled, and both the empty text and the null give an empty field.
        EXPECT_EQ(read_bytes(dir.file("t.csv")), bom + (header ? c.header : "") + c.body) << "header " << header;
    }
}

// Only a field that contains the current delimiter, a quote, a CR or an LF is quoted. Under "|+",
// the value a|b stays bare because only the whole two-character sequence counts as the delimiter.
INSTANTIATE_TEST_SUITE_P(
    Delimiters, CsvFileBytes,
    testing::Values(
        bytes_case{1, "id;\"x;y\";z\r\n",
                   "42;\"a;b\";a,b;a|+b;a|b\r\n"
                   "2.5;\"say \"\"hi\"\"\";;;\"line1\nline2\"\r\n"
                   "\r\n"
                   " blank ;\xc3\xa4\xf0\x9f\x98\x80;\"cr\r\";\"\r\n\"\r\n"},
        bytes_case{2, "id,x;y,z\r\n",
                   "42,a;b,\"a,b\",a|+b,a|b\r\n"
                   "2.5,\"say \"\"hi\"\"\",,,\"line1\nline2\"\r\n"
                   "\r\n"
                   " blank ,\xc3\xa4\xf0\x9f\x98\x80,\"cr\r\",\"\r\n\"\r\n"},
        bytes_case{0, "id|+x;y|+z\r\n",
                   "42|+a;b|+a,b|+\"a|+b\"|+a|b\r\n"
                   "2.5|+\"say \"\"hi\"\"\"|+|+|+\"line1\nline2\"\r\n"
                   "\r\n"
                   " blank |+\xc3\xa4\xf0\x9f\x98\x80|+\"cr\r\"|+\"\r\n\"\r\n"}),
    [](const testing::TestParamInfo<bytes_case>& info) { return delimiter_name(info.param.delimiter); });

// With no schema and no records, the file holds only the mark. An empty schema still writes a
// header line, which is just CR LF.
TEST(CsvFile, EmptyTableAndEmptySchema) {
    temp_dir dir;
    {
        csv_file f(dir.wfile("a.csv"), csv_delimiters[1]);
        f.close();
    }
    {
        csv_file f(dir.wfile("b.csv"), csv_delimiters[1], udb_schema());
        f.close();
    }
    EXPECT_EQ(read_bytes(dir.file("a.csv")), bom);
    EXPECT_EQ(read_bytes(dir.file("b.csv")), bom + "\r\n");
}

// Opening a file for writing replaces its old contents; it never appends to them.
TEST(CsvFile, OpeningReplacesTheContents) {
    temp_dir dir;
    csv_test::write_bytes(dir.file("t.csv"), "old;contents\r\nmore\r\n");
    {
        csv_file f(dir.wfile("t.csv"), csv_delimiters[2]);
        f.append_record(make_record({i4(1)}));
        f.close();
    }
    EXPECT_EQ(read_bytes(dir.file("t.csv")), bom + "1\r\n");
}

// Numbers --------------------------------------------------------------------------

std::string written(const ole_variant& v) {
    // The value is written as the only field of one record, and the function returns the text
    // between the 3-byte mark and the closing CR LF. For example, "3" makes the file mark+"3\r\n",
    // 6 bytes long, and substr(3, 6 - 5) gives "3".
    temp_dir dir;
    {
        csv_file f(dir.wfile("n.csv"), csv_delimiters[1]);
        f.append_record(make_record({v}));
        f.close();
    }
    std::string s = read_bytes(dir.file("n.csv"));
    EXPECT_EQ(s.compare(0, 3, bom), 0);
    EXPECT_GE(s.size(), 5u);
    return s.substr(3, s.size() - 5);
}

struct number_case {
    double value;
    const char* text;
};

void check_numbers() {
    // Doubles are written without an exponent from 3e-7 up to 9007199254740992, and in the
    // shortest text that reads back as the same value: 0.1 rather than its long binary expansion,
    // and 16 threes for 1/3. A value as large as 1e300 takes an exponent.
    const number_case doubles[] = {
        {3.0, "3"}, {2.5, "2.5"}, {0.1, "0.1"}, {12345.67, "12345.67"}, {-1.25, "-1.25"},
        {123456789.123, "123456789.123"}, {2147483647.0, "2147483647"}, {3000000000.0, "3000000000"},
        {-3000000000.0, "-3000000000"}, {9007199254740992.0, "9007199254740992"}, {3e-7, "0.0000003"},
        {0.000123, "0.000123"}, {1.0 / 3.0, "0.3333333333333333"}, {1e300, "1e+300"},
    };
    for (const auto& c : doubles) EXPECT_EQ(written(r8(c.value)), c.text) << c.value;

    // A float is formatted from its own value: 0.1f gives "0.1", not the 0.10000000149011612 of
    // its double widening.
    ole_variant f4;
    f4.set_r4(0.1f);
    EXPECT_EQ(written(f4), "0.1");
    f4.set_r4(16777216.0f);
    EXPECT_EQ(written(f4), "16777216");

    ole_variant i8;
    i8.set_i8(std::numeric_limits<int64_t>::min());
    EXPECT_EQ(written(i8), "-9223372036854775808");
    ole_variant u8;
    u8.set_ui8(std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(written(u8), "18446744073709551615");

    // A currency value is an integer scaled by 10000, so int64 max 9223372036854775807 is written
    // as 922337203685477.5807.
    plat::currency cy;
    cy.int64 = std::numeric_limits<int64_t>::max();
    ole_variant vcy;
    vcy.set_cy(cy);
    EXPECT_EQ(written(vcy), "922337203685477.5807");

    plat::decimal dec;
    // dec_from_text returns 0 on success. The decimal must come back as the same 29 digits with
    // its scale of 3.
    ASSERT_EQ(plat::dec_from_text("-79228162514264337593543950.335", dec), 0);
    ole_variant vdec;
    vdec.set_decimal(dec);
    EXPECT_EQ(written(vdec), "-79228162514264337593543950.335");
}

TEST(CsvFileNumbers, ExactTextWithoutLossOfPrecision) { check_numbers(); }

// The same expected texts must hold under a locale whose decimal separator is a comma, so the
// writer must always write a point. The test is skipped when no such locale is installed.
TEST(CsvFileNumbers, ExactTextUnderADecimalCommaLocale) {
    csv_test::comma_locale loc;
    if (!loc.active()) GTEST_SKIP() << "no locale with a decimal comma installed";
    check_numbers();
}

TEST(CsvFileNumbers, EveryDoubleReadsBackTheSame) {
    temp_dir dir;
    // A fixed seed makes the random values the same on every run, so a failure can be reproduced.
    std::mt19937_64 gen(20240611);
    std::vector<double> values = {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::min(), 4.35, 0.3, 1e21, 1e22, 123456789012345678.0};
    for (int i = 0; i < 2000; ++i) {
        // Random 64-bit patterns reach every exponent, including subnormals; the isfinite check
        // drops infinities and NaNs.
        uint64_t bits = gen();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) values.push_back(d);
        // A random integer shifted right by 0–63 bits, then divided by 2^(0..19), gives exact
        // binary fractions of every size.
        values.push_back(static_cast<double>(static_cast<int64_t>(gen() >> (gen() % 64))) / (1 << (gen() % 20)));
    }
    {
        csv_file f(dir.wfile("d.csv"), csv_delimiters[1]);
        for (double d : values) f.append_record(make_record({r8(d)}));
        f.close();
    }
    // The reader is opened with no schema; reset followed by next puts it on the first line.
    csv_file in(csv_file::for_reading, dir.wfile("d.csv"), csv_delimiters[1]);
    in.reset();
    in.next();
    for (double d : values) {
        ASSERT_FALSE(in.is_eof());
        const std::wstring w = in.get_current_line();
        const std::string s(w.begin(), w.end());
        // Only digits, sign, point and e may appear: no comma, no grouping separators, no "inf".
        EXPECT_EQ(s.find_first_not_of("0123456789-+.e"), std::string::npos) << s;
        double back = 0;
        auto r = std::from_chars(s.data(), s.data() + s.size(), back);
        EXPECT_TRUE(r.ec == std::errc() && r.ptr == s.data() + s.size()) << s;
        // The value read back must have the same bits as the one written, except that a zero may
        // come back with either sign.
        EXPECT_EQ(std::memcmp(&back, &d, sizeof d) == 0 || (d == 0 && back == 0), true) << s << " for " << d;
        in.next();
    }
    EXPECT_TRUE(in.is_eof());
}

// Round trip -------------------------------------------------------------------------

std::vector<std::wstring> awkward_values() {
    // The values include every delimiter in whole and in part, quotes at the start and inside,
    // each line-break form, characters outside the BMP, a 100000-character cell, and a cell of
    // 50000 quotes followed by 50000 emoji.
    return {L"",           L"plain",        L"\"",          L"\"\"",        L"\"starts quoted\" then",
            L"a;b",        L"a,b",          L"a|+b",        L"|+",          L"a|b+c",
            L"|",          L"+",            L"line\nbreak", L"cr\rlf\r\n",  L"\r\n",
            L"\n",         L"trailing cr\r", L" blanks ",   L"tab\there",   L"\u00e4\u00f6\u00fc\u00df\u20ac",
            L"\U0001F600\U00010348", L"\u8868;\"\u8868\"", std::wstring(100000, L'x'),
            std::wstring(50000, L'"') + L";\n" + std::wstring(50000, L'\U0001F600')};
}

class CsvRoundTrip : public testing::TestWithParam<uint32_t> {};

TEST_P(CsvRoundTrip, EveryValueReadsBackByteForByte) {
    const wchar_t* delim = csv_get_delimiter(GetParam());
    const std::vector<std::wstring> values = awkward_values();
    temp_dir dir;
    // Quotes and all three delimiters in the header names check that the header is quoted by the
    // same rule as the fields.
    std::vector<std::wstring> header_names = {L"na\"me", L"x;y,z|+w", L"\u00e4"};
    {
        csv_file f(dir.wfile("r.csv"), delim, make_schema(header_names));
        // One value per record, then all values in one record.
        for (const auto& v : values) f.append_record(make_record({text(v)}));
        std::vector<ole_variant> all;
        for (const auto& v : values) all.push_back(text(v));
        f.append_record(make_record(all));
        f.close();
    }
    // The reader is given no schema, so the header line comes back as an ordinary first record.
    csv_file in(csv_file::for_reading, dir.wfile("r.csv"), delim);
    in.reset();
    in.next();
    ASSERT_FALSE(in.is_eof());
    {
        const csv_record* h = in.get_record();
        ASSERT_EQ(h->size(), header_names.size());
        for (size_t i = 0; i < header_names.size(); ++i) EXPECT_EQ((*h)[i]->get_bstr(), header_names[i]);
    }
    for (const auto& v : values) {
        in.next();
        ASSERT_FALSE(in.is_eof());
        const csv_record* r = in.get_record();
        ASSERT_EQ(r->size(), 1u);
        EXPECT_EQ((*r)[0]->get_bstr(), v) << "value of " << v.size() << " characters";
        // Without a schema, fields are named F1, F2, … from 1 and are typed VT_BSTR.
        EXPECT_EQ((*r)[0]->get_name(), L"F1");
        EXPECT_EQ((*r)[0]->get_type(), VT_BSTR);
    }
    in.next();
    ASSERT_FALSE(in.is_eof());
    const csv_record* all = in.get_record();
    ASSERT_EQ(all->size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ((*all)[i]->get_bstr(), values[i]) << "field " << i;
        EXPECT_EQ((*all)[i]->get_name(), L"F" + std::to_wstring(i + 1));
    }
    in.next();
    EXPECT_TRUE(in.is_eof());
}

INSTANTIATE_TEST_SUITE_P(Delimiters, CsvRoundTrip, testing::Values(0u, 1u, 2u),
                         [](const testing::TestParamInfo<unsigned>& info) { return delimiter_name(info.param); });

// Reader -------------------------------------------------------------------------------

TEST(CsvReader, SchemaNamesFieldsAndLimitsTheirNumber) {
    // The schema's two names label the fields: the three-field line yields only two fields, the
    // third being dropped. The one-field line keeps its single field, with no empty second field
    // added.
    temp_dir dir;
    csv_test::write_bytes(dir.file("s.csv"), "a;b;c\r\nonly\r\n");
    csv_file in(csv_file::for_reading, dir.wfile("s.csv"), csv_delimiters[1]);
    in.get_schema() = make_schema({L"first", L"second"});
    in.reset();
    in.next();
    const csv_record* r = in.get_record();
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0]->get_name(), L"first");
    EXPECT_EQ((*r)[1]->get_name(), L"second");
    EXPECT_EQ((*r)[1]->get_bstr(), L"b");
    // "b" has a size of 1.
    EXPECT_EQ((*r)[1]->get_size(), 1u);
    in.next();
    r = in.get_record();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0]->get_bstr(), L"only");
}

TEST(CsvReader, EndOfFileResetAndPrev) {
    temp_dir dir;
    // The file is the mark, "x", then an empty line.
    csv_test::write_bytes(dir.file("e.csv"), bom + "x\r\n\r\n");
    csv_file in(csv_file::for_reading, dir.wfile("e.csv"), csv_delimiters[1]);
    // The second round shows that reset rewinds to the first line even after the end of the file
    // has been reached.
    for (int round = 0; round < 2; ++round) {
        in.reset();
        in.next();
        ASSERT_FALSE(in.is_eof());
        EXPECT_EQ(in.get_current_line(), L"x");  // the byte-order mark is not part of the text
        in.next();
        ASSERT_FALSE(in.is_eof());  // an empty last record is still a record
        EXPECT_EQ(in.get_record()->size(), 1u);
        EXPECT_EQ(in.get_record()->at(0)->get_bstr(), L"");
        in.next();
        EXPECT_TRUE(in.is_eof());
        // Calling next again at the end of the file stays at the end; it does not throw.
        in.next();
        EXPECT_TRUE(in.is_eof());
    }
    try {
        // prev is not supported. It throws a level-2 tk_exception whose message is built from the
        // module name and the number given here.
        in.prev();
        FAIL() << "no exception";
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.level(), 2u);
        EXPECT_EQ(e.message(), make_err_meggase("common/csv_util", 340));
    }
}

// Failures --------------------------------------------------------------------------------

FENNROW_THREADED_TESTS(CsvFileFailures);

// An unopenable path throws a level-1 error as soon as the object is constructed, for both writing
// constructors; the reading constructor throws as well.
TEST(CsvFileFailures, UnopenableFileIsAnErrorAtOnce) {
    temp_dir dir;
    const std::wstring path = dir.wfile("missing/t.csv");
    for (bool header : {false, true}) {
        try {
            if (header)
                csv_file f(path, csv_delimiters[1], make_schema({L"a"}));
            else
                csv_file f(path, csv_delimiters[1]);
            FAIL() << "no exception";
        } catch (const tk_exception& e) {
            EXPECT_EQ(e.level(), 1u);
            EXPECT_EQ(e.message().rfind("Error opening CSV file", 0), 0u) << e.message();
        }
    }
    EXPECT_THROW(csv_file(csv_file::for_reading, path, csv_delimiters[1]), tk_exception);
}

TEST(CsvFileFailures, BadDelimiterIsRefused) {
    temp_dir dir;
    // A delimiter that is null, empty, a quote, a line feed or non-ASCII is refused at
    // construction.
    for (const wchar_t* d : {static_cast<const wchar_t*>(nullptr), L"", L"\"", L"\n", L"\u00e4"})
        EXPECT_THROW(csv_file(dir.wfile("t.csv"), d), tk_exception);
}

TEST(CsvFileFailures, DiskFullIsReportedOnceAndNeverAFinishedTable) {
    // Opening /dev/full succeeds, but every write to it fails with "no space".
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    {
        // Small table: the failure shows when the file is closed.
        csv_file f(L"/dev/full", csv_delimiters[1], make_schema({L"a"}));
        // A single short record stays in the buffer, so the only write, and therefore the error,
        // happens in close.
        f.append_record(make_record({text(L"x")}));
        try {
            f.close();
            FAIL() << "close reported nothing";
        } catch (const tk_exception& e) {
            EXPECT_EQ(e.level(), 1u);
            EXPECT_EQ(e.message().rfind("Error writing CSV file", 0), 0u) << e.message();
        }
    }
    {
        // Large table: the failure shows when a block is written; a block
        // that the writer thread writes shows it with a later record ...
        csv_file f(L"/dev/full", csv_delimiters[1]);
        // A record of block_size characters fills a whole block. The block may be written by a
        // writer thread, so the error may surface with the next append; the loop allows at most
        // two appends.
        const udb_record big = make_record({text(std::wstring(csv_output::block_size, L'b'))});
        for (int appended = 0;; ++appended) {
            ASSERT_LT(appended, 2) << "no exception";
            try {
                f.append_record(big);
            } catch (const tk_exception& e) {
                EXPECT_EQ(e.level(), 1u);
                EXPECT_EQ(e.message().rfind("Error writing CSV file /dev/full: ", 0), 0u) << e.message();
                break;
            }
        }
        // ... and later records end the table without a second report.
        try {
            // After the first report, later appends throw at level 0: the table ends without a
            // second level-1 report, and close then throws nothing.
            f.append_record(make_record({text(L"y")}));
            FAIL() << "no exception";
        } catch (const tk_exception& e) {
            EXPECT_EQ(e.level(), 0u);
        }
        EXPECT_NO_THROW(f.close());
    }
}

// A file whose write failed (here: beyond the process's file size limit)
// keeps its whole lines only and never takes its final name, whichever write
// failed: the last bytes written when the file is finished, a block written
// beside the records, or a block of a large cell written in parts.
struct cut_case {
    const char* name;
    size_t rows;          // records of one text cell each
    size_t pad;           // the length of each cell's filler
    size_t big_row;       // 1-based row whose cell is big_size long; 0: none
    size_t big_size;
    long long limit;      // the file size limit; negative: from the end of that many lines
    long long past;       // bytes past that line end
};

// The cell of row i, with a quote, the delimiter and a line break inside.
std::string cut_cell(const cut_case& c, size_t i) {
    // For example, the cell of row 3 with pad 100 is r3 "q",CR LF followed by 100 x's. Every cell
    // contains a quote, a comma and a line break, so every line is quoted.
    return "r" + std::to_string(i) + " \"q\",\r\n" + std::string(i == c.big_row ? c.big_size : c.pad, 'x');
}

// Its line, quoted as the field rule quotes it.
std::string cut_line(const std::string& cell) {
    // The field rule is reproduced here: every quote is doubled and the cell is wrapped in quotes,
    // so "q" becomes ""q"" and the line ends with CR LF.
    std::string line = "\"";
    for (char ch : cell) {
        if (ch == '"') line += '"';
        line += ch;
    }
    return line + "\"\r\n";
}

class CsvFileCut : public testing::TestWithParam<std::tuple<cut_case, bool>> {};

TEST_P(CsvFileCut, KeepsWholeRecordsOnlyUnderItsPartName) {
    // later selects how the file is finished: finish_later()->wait() when true, complete() when
    // false.
    const auto& [c, later] = GetParam();
    temp_dir dir;
    // With target::part_file, the writer writes to the name plus csv_part_suffix. Only a finished,
    // whole file replaces the real name.
    const std::string part = dir.file("t.csv") + csv_part_suffix;
    // The file as it would be whole, and where its lines end.
    std::vector<size_t> line_ends;
    std::string whole = bom + "v\r\n";
    line_ends.push_back(whole.size());
    for (size_t i = 1; i <= c.rows; ++i) {
        whole += cut_line(cut_cell(c, i));
        line_ends.push_back(whole.size());
    }
    const size_t limit = c.limit >= 0 ? static_cast<size_t>(c.limit)
                                      : line_ends[static_cast<size_t>(-c.limit) - 1] + static_cast<size_t>(c.past);
    ASSERT_LT(limit, whole.size());
    size_t lines = 0;
    while (lines < line_ends.size() && line_ends[lines] <= limit) ++lines;
    const std::string kept = lines == 0 ? std::string() : whole.substr(0, line_ends[lines - 1]);

    // The file of an earlier run, which only a whole file replaces.
    const std::string earlier = bom + "v\r\nearlier\r\n";
    // This file must still be there, byte for byte, after any failed run.
    csv_test::write_bytes(dir.file("t.csv"), earlier);

    std::vector<std::pair<uint32_t, std::string>> reports;
    bool failed_before_the_end = false;
    uint64_t records_kept = 0;
    {
        fennrow_test::file_size_limit small_files(limit);
        ASSERT_TRUE(small_files.active());
        csv_file f(dir.wfile("t.csv"), csv_delimiters[2], make_schema({L"v"}), csv_file::target::part_file);
        // Appending stops as soon as failed() is set, as a caller of the writer would stop.
        for (size_t i = 1; i <= c.rows && !f.failed(); ++i) {
            const std::string cell = cut_cell(c, i);
            try {
                f.append_record(make_record({text(std::wstring(cell.begin(), cell.end()))}));
            } catch (const tk_exception& e) {
                reports.emplace_back(e.level(), e.message());
            }
        }
        failed_before_the_end = f.failed();
        records_kept = f.records_kept();
        try {
            if (later)
                f.finish_later()->wait();
            else
                f.complete();
        } catch (const tk_exception& e) {
            reports.emplace_back(e.level(), e.message());
        }
    }
    // One report of the failure; when it came before, finishing is refused.
    ASSERT_FALSE(reports.empty());
    // The first report is level 1 and names the part file and the system's error text.
    EXPECT_EQ(reports[0], std::make_pair(1u, "Error writing CSV file " + part + ": File too large"));
    // If a write failed during the appends, finishing adds a second level-1 report that the file
    // is incomplete. records_kept then counts the whole lines that fit, minus the header line.
    if (failed_before_the_end) {
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[1], std::make_pair(1u, "Error writing CSV file " + part + ": the file is incomplete"));
        EXPECT_EQ(records_kept, lines > 0 ? lines - 1 : 0);
    } else {
        EXPECT_EQ(reports.size(), 1u);
    }
    // The earlier run's file keeps its name and contents, and the part file holds only the whole
    // lines that fit.
    EXPECT_EQ(read_bytes(dir.file("t.csv")), earlier);
    const std::string left = read_bytes(part);
    EXPECT_EQ(left.size(), kept.size());
    EXPECT_TRUE(left == kept) << "the file differs from the whole lines that fit";
}

// Each case runs with both ways of finishing. The large cell is 3 MiB (3u << 20) in row 4. A limit
// 1000 bytes past the end of row 3 fails in its first block; 1.5 MiB (3 << 19) past it fails in a
// later block.
INSTANTIATE_TEST_SUITE_P(
    Writes, CsvFileCut,
    testing::Combine(
        testing::Values(
            // The last bytes, written when the file is finished.
            cut_case{"InTheHeader", 20, 100, 0, 0, 5, 0},
            cut_case{"InARecord", 20, 100, 0, 0, -7, 50},
            cut_case{"AtALineEnd", 20, 100, 0, 0, -5, 0},
            cut_case{"JustAfterALineEnd", 20, 100, 0, 0, -5, 1},
            // A block written beside the records that follow.
            cut_case{"InABlock", 4000, 500, 0, 0, -600, 123},
            cut_case{"InALaterBlock", 4000, 500, 0, 0, -2500, 7},
            // Blocks of a cell too large to be built whole: the first one
            // holds whole lines before it; a later one starts inside it.
            cut_case{"InTheFirstBlockOfALargeCell", 5, 100, 4, 3u << 20, -4, 1000},
            cut_case{"InALaterBlockOfALargeCell", 5, 100, 4, 3u << 20, -4, (3 << 19)}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<cut_case, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "FinishedLater" : "Completed");
    });

// A field whose type query fails, standing for any failure in the middle of a record.
class failing_field : public udb_field {
public:
    // get_type throws, so the record fails after its earlier fields have already been formatted.
    failing_field() : udb_field(L"bad", 0, text(L"never written")) {}
    VARTYPE get_type() const override { throw ole_cast_exception(); }
};

FENNROW_THREADED_TESTS(CsvFileCut);

// The fields "half" and "line" of the failed record must leave no trace; the next record follows
// "first" directly.
TEST(CsvFileFailures, RecordIsWrittenWholeOrNotAtAll) {
    temp_dir dir;
    {
        csv_file f(dir.wfile("w.csv"), csv_delimiters[1]);
        f.append_record(make_record({text(L"first")}));
        udb_record bad = make_record({text(L"half"), text(L"line")});
        bad.push_back(new failing_field());
        EXPECT_THROW(f.append_record(bad), ole_cast_exception);
        f.append_record(make_record({text(L"last")}));
        f.close();
    }
    EXPECT_EQ(read_bytes(dir.file("w.csv")), bom + "first\r\nlast\r\n");
}

// A thousand short records stay in the buffer, so the file is still 0 bytes long until close. The
// second block shows that the destructor writes everything even without close.
TEST(CsvFileBuffering, NotFlushedPerRecordAndCompleteAfterClose) {
    temp_dir dir;
    const std::string path = dir.file("b.csv");
    std::string expected = bom;
    {
        csv_file f(dir.wfile("b.csv"), csv_delimiters[1]);
        for (int i = 0; i < 1000; ++i) {
            f.append_record(make_record({i4(i), text(L"v")}));
            expected += std::to_string(i) + ";v\r\n";
        }
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);  // still in the buffer
        f.close();
    }
    EXPECT_EQ(read_bytes(path), expected);
    // Without close() the destructor still writes everything.
    {
        csv_file f(dir.wfile("c.csv"), csv_delimiters[1]);
        f.append_record(make_record({text(L"kept")}));
    }
    EXPECT_EQ(read_bytes(dir.file("c.csv")), bom + "kept\r\n");
}

}  // namespace
