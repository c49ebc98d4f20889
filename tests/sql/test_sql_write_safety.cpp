// The writing side under any server SQL mode: literals, keys and comments
// that cannot change their statement, rows that are stored exactly or
// reported, and the values at the edges of their types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <string>
#include <vector>

#include "sql_conn.h"
#include "sql_excep.h"
#include "sql_util.h"
#include "sql_write_util.h"
#include "tk_excep.h"
#include "utf8.h"

namespace {

using namespace sql_write_test;
using row = fennrow_test::test_sql_conn::row;

// --- The session's SQL mode --------------------------------------------------------

TEST(session_sql_mode, drops_quote_modes_and_adds_strictness) {
    // Each case pairs a server's global sql_mode with the session mode expected from it; the
    // session keeps the server's other names in their order, drops ANSI_QUOTES,
    // NO_BACKSLASH_ESCAPES, ANSI, ORACLE, EMPTY_STRING_IS_NULL, malformed and empty names, and
    // appends STRICT_ALL_TABLES and NO_AUTO_VALUE_ON_ZERO only where they are missing.
    struct mode_case {
        const char* server;
        const char* session;
    };
    // Worked case: "NO_BACKSLASH_ESCAPES,ANSI_QUOTES,STRICT_ALL_TABLES" loses its first two names,
    // keeps STRICT_ALL_TABLES where it stands and gains only NO_AUTO_VALUE_ON_ZERO; "x'y" and the
    // two empty names after NO_ZERO_DATE are dropped as well.
    const mode_case cases[] = {
        {"", "STRICT_ALL_TABLES,NO_AUTO_VALUE_ON_ZERO"},
        {"STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION",
         "STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION,STRICT_ALL_TABLES,"
         "NO_AUTO_VALUE_ON_ZERO"},
        {"NO_BACKSLASH_ESCAPES,ANSI_QUOTES,STRICT_ALL_TABLES", "STRICT_ALL_TABLES,NO_AUTO_VALUE_ON_ZERO"},
        {"REAL_AS_FLOAT,PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,ANSI",
         "REAL_AS_FLOAT,PIPES_AS_CONCAT,IGNORE_SPACE,STRICT_ALL_TABLES,NO_AUTO_VALUE_ON_ZERO"},
        {"PIPES_AS_CONCAT,ANSI_QUOTES,NO_KEY_OPTIONS,ORACLE,NO_BACKSLASH_ESCAPES",
         "PIPES_AS_CONCAT,NO_KEY_OPTIONS,STRICT_ALL_TABLES,NO_AUTO_VALUE_ON_ZERO"},
        {"x'y,NO_ZERO_DATE,,", "NO_ZERO_DATE,STRICT_ALL_TABLES,NO_AUTO_VALUE_ON_ZERO"},
        {"EMPTY_STRING_IS_NULL,NO_AUTO_VALUE_ON_ZERO,STRICT_ALL_TABLES",
         "NO_AUTO_VALUE_ON_ZERO,STRICT_ALL_TABLES"},
        {"SIMULTANEOUS_ASSIGNMENT,EMPTY_STRING_IS_NULL,TIME_ROUND_FRACTIONAL",
         "SIMULTANEOUS_ASSIGNMENT,TIME_ROUND_FRACTIONAL,STRICT_ALL_TABLES,NO_AUTO_VALUE_ON_ZERO"},
    };
    // The server mode is streamed into the failure message so a mismatch names its case.
    for (const mode_case& c : cases) EXPECT_EQ(sql_engine::session_sql_mode(c.server), c.session) << c.server;
}

// Fixture run once per server mode (see the instantiation at the end); each test gets a fresh
// database through open() and can query it with rows().
class safety_test : public mode_fixture {
protected:
    // Queries through the engine's own connection, so the result reflects the session mode the
    // engine set; a NULL result comes back as the text "NULL".
    std::string engine_scalar(const std::string& sql) {
        return sql_test::scalar(engine_->get_connection().get(), sql).value_or("NULL");
    }
};

FENNROW_SERVER_MODE_TESTS(safety_test);

TEST_P(safety_test, session_mode_is_set_and_escaping_follows_the_connection) {
    // The test's modes are added to the server's own, whatever that is.
    const std::string global = rows("SELECT @@GLOBAL.sql_mode")[0][0].value_or("");
    // Only under the server's default mode is the global mode known exactly; otherwise the checks
    // below only ask that each added mode be present.
    if (mode() == server_mode::server_default) {
        EXPECT_EQ(global, own_mode_);
    }
    const std::string added = added_modes(mode());
    for (size_t from = 0; from < added.size();) {
        // find returns npos for the last name, and min turns that into size(), so "A,B" yields "A"
        // (from 0, comma 1) and then "B" (from 2, comma 3), after which from is 4 and the loop
        // ends.
        const size_t comma = std::min(added.find(',', from), added.size());
        const std::string name = added.substr(from, comma - from);
        // TRADITIONAL stands for modes the server lists one by one.
        if (name != "TRADITIONAL") {
            // Wrapping both sides in commas matches whole names only, so a name cannot be found
            // inside a longer one.
            EXPECT_NE(("," + global + ",").find("," + name + ","), std::string::npos) << global;
        }
        from = comma + 1;
    }
    const std::string session = engine_scalar("SELECT @@SESSION.sql_mode");
    // The engine's session must have dropped both quote-changing modes and added strictness,
    // whatever the global mode holds.
    EXPECT_EQ(session.find("NO_BACKSLASH_ESCAPES"), std::string::npos) << session;
    EXPECT_EQ(session.find("ANSI_QUOTES"), std::string::npos) << session;
    EXPECT_NE(session.find("STRICT_ALL_TABLES"), std::string::npos) << session;
    // Under the engine's session mode, quotes and backslashes are escaped with a backslash.
    EXPECT_EQ(sql_escape(std::string_view("O'Brien \\")), "O\\'Brien \\\\");

    // A connection whose mode has no backslash escapes gets doubled quotes.
    sql_execute(engine_->get_connection().get(), std::string_view("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"));
    // After the session switches to NO_BACKSLASH_ESCAPES, the same call doubles the quote and
    // leaves the backslash alone, so escaping follows the connection's current mode.
    EXPECT_EQ(sql_escape(std::string_view("O'Brien \\")), "O''Brien \\");
    // The server must return the text unchanged, which shows the escaped quotes and trailing
    // backslash stayed inside the literal.
    EXPECT_EQ(engine_scalar("SELECT '" + sql_escape(std::string_view("x' OR '1'='1 \\")) + "'"), "x' OR '1'='1 \\");
}

// Texts that would end their literal, quoted or escaped any way, on both
// roads; zero characters included.
TEST_P(safety_test, texts_reach_the_server_whole) {
    // The fifth text is built with an explicit length of 5 so its embedded zero character is kept.
    const std::vector<std::wstring> texts = {
        L"O'Brien", L"x', (select user())) -- ", L"back\\slash\\", L"\"double\" ''", std::wstring(L"ab\0cd", 5),
        L"\\' OR 1=1 -- "};
    // The description becomes the column comment, checked at the end of this test with its quote,
    // backslash and double quotes intact.
    t_ftd note = column(L"s", VT_BSTR, 40);
    note.description = L"customer's \\ \"note\"";
    // With these settings the column comes out as datetime(6), as the fraction test further down
    // checks; its default is filled into every row, since no appended record sets w.
    t_ftd when = column(L"w", VT_DATE, 19);
    when.reserved = 1;
    when.def_value = ole_variant(L"2024-01-02 03:04:05");
    auto& d = open();
    auto t = d.create_table(L"texts", schema_of({column(L"id", VT_I4, 4, true), note, when}),
                            indexes_of({udb_index(L"PRIMARY", true, true, false, {L"id"})}));
    int id = 0;
    // Every text is written once by the fast road and once by the slow one, giving ids 1 to 6 and
    // 7 to 12.
    for (bool fast : {true, false}) {
        engine_->fast_insert = fast;
        for (const std::wstring& s : texts) t->append_record(record_of({{L"id", i4(++id)}, {L"s", text(s)}}));
    }
    // Flushing makes sure the rows buffered by the fast road have reached the server before they
    // are read back.
    as_table(*t).flush();
    // HEX compares the stored bytes exactly, so a lost zero character or a changed quote cannot go
    // unseen.
    const auto stored = rows("SELECT id, HEX(s), w FROM texts ORDER BY id");
    ASSERT_EQ(stored.size(), 2 * texts.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        // i modulo the count maps both rows of a text to the same source, since each text was
        // written twice.
        const std::string utf8 = plat::utf8_encode(texts[i % texts.size()]);
        static const char hex[] = "0123456789ABCDEF";
        std::string expected;
        // Each UTF-8 byte becomes two uppercase hex digits, the way HEX shows it; for example 'a'
        // (0x61) gives "61".
        for (unsigned char c : utf8) expected += {hex[c >> 4], hex[c & 15]};
        EXPECT_EQ(stored[i][1], expected) << "row " << i + 1;
        // The default value is read back with six fraction digits.
        EXPECT_EQ(stored[i][2], "2024-01-02 03:04:05.000000");
    }
    // Updates and key conditions carry the whole text too.
    report_capture reports;
    const std::wstring zero(L"ab\0cd", 5);
    // The id field is the key here, so only row 1 takes the text with the zero character.
    t->update(record_of({{L"id", i4(1)}, {L"s", text(zero)}}));
    // "ab\0cd" is the bytes 61 62 00 63 64, so the zero byte survives the update.
    EXPECT_EQ(rows("SELECT HEX(s) FROM texts WHERE id = 1")[0][0], "6162006364");
    // The key matches row 1 and both rows first written with the zero text (ids 5 and 11), so 12 -
    // 3 = 9 rows remain.
    t->delete_key(record_of({{L"s", text(zero)}}));
    // gtest evaluates the streamed message only on failure, so front() is called only when the
    // list is not empty.
    EXPECT_TRUE(reports.lines.empty()) << reports.lines.front();
    EXPECT_EQ(rows("SELECT COUNT(*) FROM texts")[0][0], std::to_string(2 * texts.size() - 3));
    EXPECT_EQ(rows("SELECT column_comment FROM information_schema.columns WHERE table_schema = DATABASE() AND "
                   "column_name = 's'")[0][0],
              "customer's \\ \"note\"");
}

TEST_P(safety_test, keys_cannot_widen_their_condition) {
    // The third name holds a real quote, used at the end of this test to show that a quote in a
    // key is matched as data.
    db_.conn().exec("CREATE TABLE k (id INT PRIMARY KEY, name VARCHAR(20)); "
                    "INSERT INTO k VALUES (1, 'a'), (2, 'b'), (3, 'it''s')");
    auto& d = open();
    auto t = d.get_table(L"k", 1);
    report_capture reports;
    // Each key text would end its literal and add a condition that is always true if it were
    // pasted in unescaped; here every call matches no row and is reported instead.
    t->delete_key(L"<name>' OR 1=1 -- </name>");
    t->delete_key(L"<name>\\' OR 1=1 -- </name>");
    t->update(record_of({{L"name", text(L"hacked")}}), L"<name>' OR ''='</name>");
    // All three rows keep their names, so neither delete nor the update reached any row.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM k WHERE name <> 'hacked'")[0][0], "3");
    EXPECT_EQ(reports.lines, (std::vector<std::string>{"Table 'k': No row matches the key of the delete",
                                                      "Table 'k': No row matches the key of the delete",
                                                      "Table 'k': No row matches the key of the update"}));
    // The quote in the key is a quote of the value.
    t->delete_key(L"<name>it's</name>");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM k")[0][0], "2");
    EXPECT_EQ(reports.lines.size(), 3u);
}

// TIME spans beyond a day and below zero, in values, updates and keys.
TEST_P(safety_test, time_values_keep_their_hours_and_sign) {
    // With these settings the column comes out as time(6), as the fraction test checks.
    t_ftd span = column(L"span", VT_DATE, 8);
    span.reserved = 3;
    auto& d = open();
    auto t = d.create_table(L"spans", schema_of({column(L"id", VT_I4, 4, true), span}),
                            indexes_of({udb_index(L"PRIMARY", true, true, false, {L"id"})}));
    // The values reach TIME's outer limits of ±838:59:59, pass a full day, fall just below zero
    // and carry a half second.
    const std::vector<std::wstring> times = {L"838:59:59", L"-838:59:59", L"24:00:00", L"-00:00:01", L"100:20:30.5"};
    int id = 0;
    for (bool fast : {true, false}) {
        engine_->fast_insert = fast;
        for (const std::wstring& s : times)
            t->append_record(record_of({{L"id", i4(++id)}, {L"span", ole_variant::from_wstring(s, VT_DATE)}}));
    }
    as_table(*t).flush();
    const auto stored = rows("SELECT span FROM spans ORDER BY id");
    ASSERT_EQ(stored.size(), 2 * times.size());
    const char* expected[] = {"838:59:59.000000", "-838:59:59.000000", "24:00:00.000000", "-00:00:01.000000",
                              "100:20:30.500000"};
    // Index modulo five pairs the rows of both roads with the same expected value.
    for (size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(stored[i][0], expected[i % times.size()]) << i;

    report_capture reports;
    // The update writes a negative span past a day, and its sign and hours must survive.
    t->update(record_of({{L"id", i4(1)}, {L"span", ole_variant::from_wstring(L"-25:00:00", VT_DATE)}}));
    // Deleting by the 24:00:00 key removes ids 3 and 8, leaving 10 - 2 = 8 rows.
    t->delete_key(record_of({{L"span", ole_variant::from_wstring(L"24:00:00", VT_DATE)}}));
    EXPECT_TRUE(reports.lines.empty()) << reports.lines.front();
    EXPECT_EQ(rows("SELECT span FROM spans WHERE id = 1")[0][0], "-25:00:00.000000");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM spans")[0][0], "8");
}

// One row for table s: the values for v, n and d, the primary key, and the text its refusal report
// must contain.
struct refused_row {
    const wchar_t* v;
    ole_variant n;
    const wchar_t* d;
    int id;
    const char* error;  // part of the report; empty: the row is stored
};

// Four of the six rows break a strict-mode rule: v is longer than VARCHAR(5), 2^40 is out of INT
// range, the date cannot be parsed, and the fifth row reuses id 1; rows 1 and 6 are stored.
std::vector<refused_row> strict_rows() {
    ole_variant big;
    big.set_i8(1099511627776LL);
    return {
        {L"ok", i4(1), L"2024-01-01", 1, ""},
        {L"toolongvalue", i4(2), L"2024-01-02", 2, "Data too long"},
        {L"n", big, L"2024-01-03", 3, "Out of range"},
        {L"d", i4(4), L"not a date", 4, "Incorrect date value"},
        {L"dup", i4(5), L"2024-01-05", 1, "Duplicate entry"},
        {L"ok2", i4(6), L"2024-01-06", 6, ""},
    };
}

// No row is altered or dropped silently: the fast road stores the good rows
// of a refused batch and reports exactly the refused ones.
TEST_P(safety_test, refused_rows_are_reported_exactly_on_both_table_types) {
    // The checks run on a transactional and a non-transactional engine, each on a freshly created
    // table.
    for (const char* type : {"InnoDB", "MyISAM"}) {
        SCOPED_TRACE(type);
        db_.conn().exec(std::string("DROP TABLE IF EXISTS s; CREATE TABLE s (id INT PRIMARY KEY, v VARCHAR(5), "
                                    "n INT, d DATE) ENGINE=") +
                        type);
        auto& d = open();
        report_capture reports;
        const std::vector<refused_row> cases = strict_rows();
        {
            auto t = d.get_table(L"s", 1);
            // Captures the INSERT statements sent while this scope lasts.
            statement_log log({"INSERT"});
            for (const refused_row& c : cases)
                t->append_record(record_of({{L"id", i4(c.id)}, {L"v", text(c.v)}, {L"n", c.n}, {L"d", text(c.d)}}));
            as_table(*t).flush();
            // On InnoDB the first statement must be one multi-row insert starting with the good
            // first row, showing the rows were sent as a batch.
            if (std::string(type) == "InnoDB") {
                ASSERT_FALSE(log.lines.empty());
                EXPECT_EQ(log.lines[0].rfind("INSERT INTO `s`(`id`, `v`, `n`, `d`) VALUES(1, 'ok', 1, '2024-01-01'), ",
                                             0),
                          0u);
            }
        }
        // Each refused case is matched with the next report in order, so reports must come in row
        // order, one per refused row.
        std::vector<std::string> expected_reports;
        for (size_t i = 0; i < cases.size(); ++i) {
            // An empty error text marks a row that must be stored.
            if (*cases[i].error == 0) continue;
            // Checked before indexing, so a missing report fails the test instead of reading past
            // the end.
            ASSERT_LT(expected_reports.size(), reports.lines.size());
            const std::string& line = reports.lines[expected_reports.size()];
            expected_reports.push_back(line);
            // The row number is the case's 1-based place in the batch; the duplicate, for example,
            // is reported as row 5.
            EXPECT_EQ(line.rfind("Table 's', row " + std::to_string(i + 1) + ": ", 0), 0u) << line;
            EXPECT_NE(line.find(cases[i].error), std::string::npos) << line;
            // The report shows the row's values, starting with its id.
            EXPECT_NE(line.find("(values (" + std::to_string(cases[i].id) + ", '"), std::string::npos) << line;
        }
        EXPECT_EQ(reports.lines.size(), expected_reports.size());
        // Only rows 1 and 6 are stored; no refused row is stored in an altered form.
        EXPECT_EQ(rows("SELECT id, v, n, d FROM s ORDER BY id"),
                  (std::vector<row>{{"1", "ok", "1", "2024-01-01"}, {"6", "ok2", "6", "2024-01-06"}}));

        // The slow road refuses the same rows, one exception each.
        db_.conn().exec("DELETE FROM s");
        // With fast_insert off, each append reaches the server on its own and a refusal surfaces
        // as an exception.
        engine_->fast_insert = false;
        auto t = d.get_table(L"s", 1);
        size_t refused = 0;
        for (const refused_row& c : cases) {
            try {
                t->append_record(record_of({{L"id", i4(c.id)}, {L"v", text(c.v)}, {L"n", c.n}, {L"d", text(c.d)}}));
                // A row that was accepted must be one whose error text is empty.
                EXPECT_EQ(*c.error, 0) << c.error;
            } catch (const sql_exception& e) {
                ++refused;
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
        }
        // Exactly the four bad rows throw, and the two good ones are stored.
        EXPECT_EQ(refused, 4u);
        EXPECT_EQ(rows("SELECT COUNT(*) FROM s")[0][0], "2");
        // fast_insert is restored for the next engine's pass.
        engine_->fast_insert = true;
    }
}

TEST_P(safety_test, reported_values_are_shortened) {
    db_.conn().exec("CREATE TABLE s (id INT PRIMARY KEY, v VARCHAR(5))");
    auto& d = open();
    report_capture reports;
    {
        // No flush is called; the report is checked once the table handle has gone out of scope.
        auto t = d.get_table(L"s", 1);
        t->append_record(record_of({{L"id", i4(1)}, {L"v", text(L"ok")}}));
        // 300 copies of é are 600 UTF-8 bytes, too long for VARCHAR(5), so this row is refused.
        t->append_record(record_of({{L"id", i4(2)}, {L"v", text(std::wstring(300, L'\u00e9'))}}));
    }
    ASSERT_EQ(reports.lines.size(), 1u);
    const std::string& line = reports.lines[0];
    EXPECT_EQ(line.rfind("Table 's', row 2: ", 0), 0u) << line;
    // The report stays under 300 characters and ends its value list with "...)", so the long value
    // was cut short.
    EXPECT_LT(line.size(), 300u) << line;
    EXPECT_NE(line.find("...)"), std::string::npos) << line;
    EXPECT_EQ(rows("SELECT COUNT(*) FROM s")[0][0], "1");
}

// Singles at their limits read back equal; a FLOAT key finds its row.
TEST_P(safety_test, float_values_and_keys) {
    auto& d = open();
    auto t = d.create_table(L"f", schema_of({column(L"id", VT_I4, 4, true), column(L"f", VT_R4, 4)}),
                            indexes_of({udb_index(L"PRIMARY", true, true, false, {L"id"})}));
    // The values cover the largest finite float with both signs, a value that has no exact binary
    // form, the smallest normal float, a value near the top, and 16777217, which rounds to
    // 16777216 as a float.
    const std::vector<float> values = {FLT_MAX, -FLT_MAX, 1.1f, FLT_MIN, -3.4028232e+38f, 16777217.0f};
    int id = 0;
    for (bool fast : {true, false}) {
        engine_->fast_insert = fast;
        for (float v : values) {
            ole_variant x;
            x.set_r4(v);
            t->append_record(record_of({{L"id", i4(++id)}, {L"f", x}}));
        }
    }
    as_table(*t).flush();
    // Reading as DOUBLE and narrowing back to float compares the stored single exactly, without
    // depending on how FLOAT is printed.
    const auto stored = rows("SELECT CAST(f AS DOUBLE) FROM f ORDER BY id");
    ASSERT_EQ(stored.size(), 2 * values.size());
    for (size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(static_cast<float>(std::strtod(stored[i][0]->c_str(), nullptr)), values[i % values.size()])
            << *stored[i][0];

    report_capture reports;
    ole_variant key;
    key.set_r4(1.1f);
    // The 1.1f key deletes ids 3 and 9, one per road.
    t->delete_key(record_of({{L"f", key}}));
    ole_variant half;
    half.set_r4(0.5f);
    // 3.4028235e+38 is FLT_MAX as text, so the update sets ids 1 and 7 to 0.5.
    t->update(record_of({{L"f", half}}), L"<f>3.4028235e+38</f>");
    EXPECT_TRUE(reports.lines.empty()) << reports.lines.front();
    // Each value was written twice, once per road.
    EXPECT_EQ(rows("SELECT GROUP_CONCAT(id ORDER BY id) FROM f WHERE f = 0.5")[0][0], "1,7");
    // Twelve rows minus the two deleted ones leaves 10.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM f")[0][0], "10");
}

TEST_P(safety_test, datetime_and_time_columns_keep_fractions) {
    t_ftd when = column(L"w", VT_DATE, 19);
    when.reserved = 1;
    t_ftd span = column(L"t", VT_DATE, 8);
    span.reserved = 3;
    auto& d = open();
    // The table has no indexes; only the column types and the stored fractions are checked.
    auto t = d.create_table(L"frac", schema_of({when, span}), udb_indexes());
    EXPECT_EQ(rows("SELECT GROUP_CONCAT(column_type ORDER BY ordinal_position) FROM information_schema.columns "
                   "WHERE table_schema = DATABASE() AND table_name = 'frac'")[0][0],
              "datetime(6),time(6)");
    // One row is written per road, and both must keep all six fraction digits.
    for (bool fast : {true, false}) {
        engine_->fast_insert = fast;
        t->append_record(record_of({{L"w", ole_variant::from_wstring(L"2024-02-29 13:45:07.789012", VT_DATE)},
                                    {L"t", ole_variant::from_wstring(L"13:45:07.789012", VT_DATE)}}));
    }
    as_table(*t).flush();
    EXPECT_EQ(rows("SELECT w, t FROM frac"), (std::vector<row>{{"2024-02-29 13:45:07.789012", "13:45:07.789012"},
                                                                {"2024-02-29 13:45:07.789012", "13:45:07.789012"}}));
}

// The rewritten functions mean on the server what they meant in the source
// dialect; a failing view reaches the process's reporter.
TEST_P(safety_test, view_functions_keep_their_meaning_and_failures_are_reported) {
    auto& d = open();
    report_capture reports;
    // The source functions are rewritten: 30 days lie between the two dates, len counts the three
    // characters of 'été' (five UTF-8 bytes), and getdate's text form is 19 characters long.
    d.create_views({{L"v_f", L"select datediff(day, '2024-01-01', '2024-01-31') as dd, len('\u00e9t\u00e9') as l, "
                             L"getdate() as g"},
                    {L"v_fail", L"select * from nowhere"}});
    EXPECT_EQ(rows("SELECT dd, l, LENGTH(g) FROM v_f"), (std::vector<row>{{"30", "3", "19"}}));
    // Only the view over a missing table fails, and it is reported once by name.
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_EQ(reports.lines[0].rfind("View 'v_fail': ", 0), 0u) << reports.lines[0];
    // The failed view is also listed by the database object.
    EXPECT_EQ(d.get_failed_views(), std::vector<std::wstring>{L"v_fail"});
}

// Appending, updating and deleting find a record's field for a column by
// one rule: the source name, or the name table creation gave the column.
TEST_P(safety_test, renamed_columns_take_their_fields) {
    auto& d = open();
    // The column named "a*b" is created as a_b, as the next check shows.
    auto t = d.create_table(L"r", schema_of({column(L"id", VT_I4, 4, true), column(L"a*b", VT_BSTR, 10),
                                             column(L"c", VT_BSTR, 10)}),
                            indexes_of({udb_index(L"PRIMARY", true, true, false, {L"id"})}));
    EXPECT_EQ(rows("SELECT GROUP_CONCAT(column_name ORDER BY ordinal_position) FROM information_schema.columns "
                   "WHERE table_schema = DATABASE() AND table_name = 'r'")[0][0],
              "id,a_b,c");
    for (bool fast : {true, false}) {
        engine_->fast_insert = fast;
        const int base = fast ? 0 : 10;
        // The field names come in any order and with a different case ("A*B"), and still reach
        // their columns; c is set only in these rows.
        t->append_record(record_of({{L"c", text(L"c1")}, {L"A*B", text(L"x1")}, {L"id", i4(base + 1)}}));
        // A record without c leaves that column NULL.
        t->append_record(record_of({{L"id", i4(base + 2)}, {L"a*b", text(L"x2")}}));
    }
    as_table(*t).flush();
    report_capture reports;
    t->update(record_of({{L"id", i4(2)}, {L"a*b", text(L"y2")}}));
    // Both fields form the key, so only id 11 is deleted and id 1 keeps its "x1".
    t->delete_key(record_of({{L"a*b", text(L"x1")}, {L"id", i4(11)}}));
    EXPECT_TRUE(reports.lines.empty()) << reports.lines.front();
    EXPECT_EQ(rows("SELECT id, a_b, c FROM r ORDER BY id"),
              (std::vector<row>{{"1", "x1", "c1"}, {"2", "y2", std::nullopt}, {"12", "x2", std::nullopt}}));
}

// Runs every safety_test once for each server mode, naming each run after its mode.
INSTANTIATE_TEST_SUITE_P(modes, safety_test, every_server_mode(), server_mode_param_name);

}  // namespace
