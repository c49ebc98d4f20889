// Many small tables, whose statements the run sends ahead in batches: the
// files and the messages are those of the tables converted one by one (each
// in a run of its own, which sends one statement at a time), also when a
// table of a batch fails; a stop while a batch waits on the server leaves
// nothing of it running there.
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "conv_test_util.h"
#include "file_size_limit.h"
#include "sql_conn.h"
#include "sql_run.h"

namespace {

using conv_test::folder_contents;
using conv_test::handled_calls;
using conv_test::read_file;
using conv_test::temp_dir;
using files = std::map<std::string, std::string>;

// A table of small rows whose values differ from table to table: numbers,
// decimals, doubles, dates, quotes, delimiters, line breaks, non-ASCII text,
// bytes and NULLs; some tables are empty.
std::string create_small(const std::string& quoted, int n) {
    const int rows = (n * 7) % 11;
    std::string sql = "CREATE TABLE " + quoted +
                      " (id INT PRIMARY KEY, v VARCHAR(40), d DECIMAL(8,2), f DOUBLE, dt DATETIME(3),"
                      " b VARBINARY(8));";
    if (rows == 0) return sql;
    return sql + "INSERT INTO " + quoted + " SELECT seq, IF(seq % 4 = 0, NULL, CONCAT(ELT(1 + (seq + " +
           std::to_string(n) + ") % 5, 'plain', 'say \"hi\"', 'a;b,c|d', 'Grüße\\r\\nzwei', 'Ελληνικά'), ' ', seq)), " +
           "IF(seq % 3 = 0, NULL, seq * " + std::to_string(n) + " / 7), seq / 3 + " + std::to_string(n) +
           ", TIMESTAMP('2021-05-06 07:08:09.123') + INTERVAL seq * " + std::to_string(n) +
           " HOUR, IF(seq % 5 = 0, NULL, UNHEX(HEX(seq * 77)))" + " FROM seq_1_to_" + std::to_string(rows) + ";";
}

class ReadAhead : public ::testing::Test {
protected:
    void SetUp() override {
        // Small tables, a bigger one, names that need quoting, a table with
        // geometry (read by a select list of its own) and a stored query
        // between them.
        std::string sql;
        for (int i = 1; i <= 24; ++i) {
            const std::string name = (i < 10 ? "t0" : "t") + std::to_string(i);
            sql += create_small("`" + name + "`", i);
            entries.emplace_back(tk_from_utf8(name), L"");
        }
        sql += create_small("`gone`", 40) + create_small("`a``b c`", 41) + create_small("`Größe`", 42) +
               "CREATE TABLE big (id INT PRIMARY KEY, v VARCHAR(10));"
               "INSERT INTO big SELECT seq, CONCAT('v', seq) FROM seq_1_to_2000;"
               "CREATE TABLE geo (id INT, p POINT); INSERT INTO geo VALUES (1, POINT(1, 2)), (2, NULL);";
        db.conn().exec(sql);
        // The table that fails stands in the middle of a batch.
        entries.insert(entries.begin() + 6, {L"gone", L""});
        entries.insert(entries.begin() + 9, {L"a`b c", L""});
        entries.insert(entries.begin() + 12, {L"Größe", L""});
        entries.insert(entries.begin() + 15, {L"big", L""});
        entries.insert(entries.begin() + 18, {L"geo", L""});
        entries.insert(entries.begin() + 21, {L"q", L"SELECT id, v FROM t03 ORDER BY id DESC"});
        conv().source = tk_from_utf8(db.name());
        conv().delimiter_index = 2;
        conv().include_field_names = true;
    }
    void TearDown() override {
        sql_set_statement_hook(nullptr);
        conv_test::set_handle_hook(nullptr);
    }

    kellvar_converter& conv() { return c.conv; }

    // What one run printed, the reports it made and the files it wrote.
    struct outcome {
        std::string printed;
        std::vector<std::string> reports;
        files written;
    };

    // Runs the entries into a new folder; the table "gone" is dropped by
    // another session once the first statement that reads it is sent.
    outcome run(const std::vector<udb_converter::name_query>& which, std::vector<std::string>& sent) {
        temp_dir out;
        conv().destination = out.wpath();
        conv().table_queries = which;
        conv().selected_tables.clear();
        conv_test::clear_handled_calls();
        fennrow_test::test_sql_conn dropper(db.name());
        bool dropped = false;
        sql_set_statement_hook([&](std::string_view statement) {
            sent.emplace_back(statement);
            if (!dropped && statement.find("SELECT * FROM `gone`") != std::string_view::npos) {
                dropped = true;
                dropper.exec("DROP TABLE gone");
            }
        });
        conv().console_run = true;
        testing::internal::CaptureStdout();
        conv()();
        outcome o;
        o.printed = testing::internal::GetCapturedStdout();
        sql_set_statement_hook(nullptr);
        EXPECT_TRUE(conv().done.load());
        for (const conv_test::handled_call& h : handled_calls())
            o.reports.push_back(std::to_string(h.level) + " " + h.context + ": " + h.text);
        o.written = folder_contents(out.path());
        // Only the run's own table lines: the database line names the count
        // of entries.
        const size_t first = o.printed.find('\n');
        EXPECT_EQ(o.printed.rfind("Converting database ", 0), 0u) << o.printed;
        o.printed.erase(0, first == std::string::npos ? o.printed.size() : first + 1);
        return o;
    }

    std::vector<udb_converter::name_query> entries;
    fennrow_test::test_database db{"ahead"};
    conv_test::connected c;
};

FENNROW_SERVER_TESTS(ReadAhead);
FENNROW_THREADED_TESTS(ReadAhead);

TEST_F(ReadAhead, BatchesGiveTheFilesAndMessagesOfTablesReadOneByOne) {
    // Each entry on its own: one statement at a time.
    outcome alone;
    std::vector<std::string> sent_alone;
    for (const udb_converter::name_query& e : entries) {
        outcome one = run({e}, sent_alone);
        alone.printed += one.printed;
        alone.reports.insert(alone.reports.end(), one.reports.begin(), one.reports.end());
        alone.written.insert(one.written.begin(), one.written.end());
    }
    for (const std::string& s : sent_alone) EXPECT_EQ(s.find(";SELECT"), std::string::npos) << s;

    // All entries in one run, after "gone" is back.
    db.conn().exec(create_small("`gone`", 40));
    std::vector<std::string> sent;
    const outcome batched = run(entries, sent);

    EXPECT_EQ(batched.printed, alone.printed);
    EXPECT_EQ(batched.reports, alone.reports);
    ASSERT_EQ(batched.reports.size(), 1u);
    EXPECT_NE(batched.reports[0].find("gone"), std::string::npos) << batched.reports[0];
    EXPECT_EQ(batched.written.size(), entries.size() - 1);
    EXPECT_EQ(batched.written.size(), alone.written.size());
    for (const auto& [name, bytes] : alone.written) {
        const auto it = batched.written.find(name);
        ASSERT_NE(it, batched.written.end()) << name;
        EXPECT_TRUE(it->second == bytes) << name << " differs";
    }

    // The run did send batches: the failed table was one statement of a
    // batch, and the tables after it were sent again.
    std::vector<std::string> batches;
    for (const std::string& s : sent)
        if (s.find(";SELECT * FROM ") != std::string::npos) batches.push_back(s);
    ASSERT_GE(batches.size(), 2u);
    EXPECT_EQ(batches[0].rfind("SELECT * FROM `t01`;SELECT * FROM `t02`;", 0), 0u) << batches[0];
    EXPECT_NE(batches[0].find(";SELECT * FROM `gone`;SELECT * FROM `t07`"), std::string::npos) << batches[0];
    EXPECT_EQ(batches[1].rfind("SELECT * FROM `t07`;SELECT * FROM `t08`;SELECT * FROM `a``b c`;", 0), 0u)
        << batches[1];
    // The geometry table, the bigger one and the stored query each went alone.
    for (const std::string& b : batches) {
        EXPECT_EQ(b.find("`big`"), std::string::npos) << b;
        EXPECT_EQ(b.find("`geo`"), std::string::npos) << b;
        EXPECT_EQ(b.find("t03 ORDER"), std::string::npos) << b;
    }
}

// A stop while a batch waits on the server (one of its tables is locked by
// another session): the run ends stopped, each table converted or left for
// a later run, and the batch is no longer running on the server, although
// the lock is still held.
TEST_F(ReadAhead, AStopWhileABatchWaitsLeavesNothingRunning) {
    fennrow_test::test_sql_conn locker(db.name());
    fennrow_test::test_sql_conn checker;
    locker.exec("LOCK TABLES t05 WRITE");
    temp_dir out;
    conv().destination = out.wpath();
    conv().console_run = false;
    conv().table_queries.assign(entries.begin(), entries.begin() + 6);
    const std::string waiting_batch =
        "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE '%SELECT * FROM `t05`%'"
        " AND STATE LIKE '%metadata lock%' AND ID <> CONNECTION_ID()";
    std::string batch;
    sql_set_statement_hook([&](std::string_view statement) {
        if (statement.find(";SELECT") != std::string_view::npos) batch = statement;
    });
    std::thread worker([this] { conv()(); });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool waited = false;
    while (!conv().done.load() && std::chrono::steady_clock::now() < give_up &&
           !(waited = checker.scalar(waiting_batch).has_value()))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(waited) << "the batch did not wait for the locked table";
    conv().request_stop();
    worker.join();
    conv().reset_stop();
    sql_set_statement_hook(nullptr);
    EXPECT_EQ(batch, "SELECT * FROM `t01`;SELECT * FROM `t02`;SELECT * FROM `t03`;SELECT * FROM `t04`;"
                     "SELECT * FROM `t05`;SELECT * FROM `t06`");
    // Gone while the lock still holds the batch's statement.
    bool gone = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(gone = !checker.scalar(waiting_batch).has_value()) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(gone) << "the batch still runs on the server";
    locker.exec("UNLOCK TABLES");

    EXPECT_TRUE(conv().run_stopped.load());
    EXPECT_TRUE(handled_calls().empty());
    // The server may still hold the results before the locked table when
    // the stop comes: the tables converted are the first ones, the others
    // are not converted, and t05 is not converted. The stop may come while
    // the first one not converted is written: its records so far stay in
    // its part file.
    files written = folder_contents(out.path());
    std::string part, part_text;
    for (auto f = written.begin(); f != written.end();) {
        if (f->first.size() > 5 && f->first.compare(f->first.size() - 5, 5, ".part") == 0) {
            EXPECT_TRUE(part.empty()) << "two part files: " << part << ", " << f->first;
            part = f->first;
            part_text = f->second;
            f = written.erase(f);
        } else {
            ++f;
        }
    }
    EXPECT_LE(written.size(), 4u);
    ASSERT_EQ(conv().not_converted.size(), 6 - written.size());
    for (size_t i = 0; i < 6; ++i) {
        const std::wstring& name = entries[i].first;
        if (i < written.size())
            EXPECT_EQ(written.count(tk_to_utf8(name) + ".csv"), 1u) << i;
        else
            EXPECT_EQ(conv().not_converted[i - written.size()].first, name) << i;
    }
    const std::string cut_table = tk_to_utf8(entries[written.size()].first);
    if (!part.empty()) {
        EXPECT_EQ(part, cut_table + ".csv.part");
    }
    // The next run connects again and converts them.
    std::vector<std::string> sent;
    const outcome rest = run(conv().not_converted, sent);
    EXPECT_TRUE(rest.reports.empty());
    // A part file holds the first whole records of its table.
    if (!part.empty()) {
        ASSERT_EQ(rest.written.count(cut_table + ".csv"), 1u);
        EXPECT_EQ(rest.written.at(cut_table + ".csv").rfind(part_text, 0), 0u) << part_text;
        EXPECT_TRUE(part_text.size() >= 2 && part_text.compare(part_text.size() - 2, 2, "\r\n") == 0) << part_text;
    }
    EXPECT_FALSE(conv().run_stopped.load());
    EXPECT_EQ(rest.written.size(), 6 - written.size());
}

// The run ends at the report of a table in the middle of a batch (its file
// cannot be written), as the console program's handler ends it or the
// user's Abort: the results still to come are read and dropped, so that the
// connection is left free; the next run goes on on the same session.
TEST_F(ReadAhead, AnAbortInTheMiddleOfABatchLeavesTheConnectionFree) {
    // Its file is bigger than files may grow here.
    db.conn().exec("CREATE TABLE wide_rows (id INT PRIMARY KEY, v VARCHAR(100));"
                   "INSERT INTO wide_rows SELECT seq, REPEAT(CHAR(65 + seq % 26), 100) FROM seq_1_to_100");
    conv_test::set_handle_hook([] {
        if (handled_calls().back().context.rfind("wide_rows", 0) == 0) throw tk_final_exception();
    });
    temp_dir out;
    conv().destination = out.wpath();
    conv().console_run = false;
    conv().table_queries = {entries[0], entries[1], {L"wide_rows", L""}, entries[2], entries[3]};
    std::string batch;
    sql_set_statement_hook([&](std::string_view statement) {
        if (batch.empty() && statement.find(";SELECT") != std::string_view::npos) batch = statement;
    });
    {
        fennrow_test::file_size_limit small_files(4096);
        ASSERT_TRUE(small_files.active());
        conv()();
    }
    sql_set_statement_hook(nullptr);
    conv_test::set_handle_hook(nullptr);
    EXPECT_EQ(batch, "SELECT * FROM `t01`;SELECT * FROM `t02`;SELECT * FROM `wide_rows`;SELECT * FROM `t03`;"
                     "SELECT * FROM `t04`");
    EXPECT_TRUE(conv().run_stopped.load());
    const auto calls = handled_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].context, "wide_rows");
    const files first = folder_contents(out.path());
    EXPECT_EQ(first.count("t01.csv") + first.count("t02.csv"), 2u);
    EXPECT_EQ(first.count("t03.csv") + first.count("t04.csv"), 0u);

    // The same session takes the next run: nothing of the batch was left.
    const unsigned long session = mysql_thread_id(conv().engine.get_connection().get());
    std::vector<std::string> sent;
    const outcome next = run({entries[2], entries[3]}, sent);
    EXPECT_TRUE(next.reports.empty());
    EXPECT_FALSE(conv().run_stopped.load());
    EXPECT_EQ(mysql_thread_id(conv().engine.get_connection().get()), session);
    EXPECT_EQ(next.printed, "Converting table t03(10 records)\nConverting table t04(6 records)\n");
    EXPECT_EQ(next.written.size(), 2u);
}

}  // namespace
