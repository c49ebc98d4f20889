// Whole runs of BRENNOCK against the test server: output lines, files,
// modes, table-list files, profiles, the log file and --silent.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "agent_util.h"

namespace {

using namespace agent_test;

// A table name with non-ASCII bytes, so that output lines, file names and table-list entries are
// checked beyond plain ASCII.
const std::string cafe = "caf\xC3\xA9";
// Each expected file begins with bom, names its fields on the first line and ends every record
// with CR LF; with the default delimiter ';' the value "Bo; x" is quoted and "Anna" is not.
const std::string t1_csv = bom + "id;name\r\n1;Anna\r\n2;\"Bo; x\"\r\n";
const std::string t2_csv = bom + "code\r\nx\r\n";
const std::string cafe_csv = bom + "a\r\n5\r\n";

// Each test gets its own database and temporary folder, and SetUp fills the database with three
// tables of 1, 2 and 1 rows.
class brennock_run : public ::testing::Test {
protected:
    fennrow_test::test_server srv = fennrow_test::require_test_server();
    fennrow_test::test_database db{"agent_run"};
    temp_dir dir;
    std::string out = dir / "out";

    void SetUp() override {
        db.conn().exec(
            "CREATE TABLE t1 (id INT PRIMARY KEY, name VARCHAR(20));"
            "INSERT INTO t1 VALUES (1, 'Anna'), (2, 'Bo; x');"
            "CREATE TABLE t2 (code VARCHAR(10)); INSERT INTO t2 VALUES ('x');"
            "CREATE TABLE `" + cafe + "` (a INT); INSERT INTO `" + cafe + "` VALUES (5)");
    }

    // Connection, source and destination, then the extra options.
    run_result run(const std::vector<std::string>& extra) {
        // The extra options come last, so they can overwrite the connection, source or destination
        // given before them.
        return run_brennock(join(join(server_args(srv), {"--src=" + db.name(), "--dest=" + out}), extra));
    }

    // Standard output puts no space before the parenthesis, unlike the log file: table_line("t1",
    // 2) gives "Converting table t1(2 records)\n", where the log holds "Converting table t1 (2
    // records)".
    std::string db_line(int tables) const {
        return "Converting database " + db.name() + "(" + std::to_string(tables) + " tables)\n";
    }
    static std::string table_line(const std::string& name, int records) {
        return "Converting table " + name + "(" + std::to_string(records) + " records)\n";
    }
    // Reads out at call time, so a test that changes out before running reads from the new folder.
    std::string csv(const std::string& name) const { return read_file(out + "/" + name); }
};

FENNROW_SERVER_TESTS(brennock_run);

TEST_F(brennock_run, all_tables_by_default) {
    // Without --logfile the default log beside the program is neither
    // written nor emptied.
    const std::string default_log = std::string(BRENNOCK_PATH) + ".log";
    // The state of the default log is recorded before the run, so the check holds whether or not
    // an earlier run left one.
    const bool had_log = exists(default_log);
    const std::string old_log = had_log ? read_file(default_log) : std::string();

    const run_result r = run({});
    EXPECT_EQ(exists(default_log), had_log);
    if (had_log) {
        EXPECT_EQ(read_file(default_log), old_log);
    }
    EXPECT_EQ(r.status, 0) << r;
    // The expected lines name the tables in the order cafe, t1, t2, and the database line counts
    // all three.
    EXPECT_EQ(r.out, db_line(3) + table_line(cafe, 1) + table_line("t1", 2) + table_line("t2", 1));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{cafe + ".csv", "t1.csv", "t2.csv"}));
    EXPECT_EQ(csv("t1.csv"), t1_csv);
    EXPECT_EQ(csv("t2.csv"), t2_csv);
    EXPECT_EQ(csv(cafe + ".csv"), cafe_csv);
    // The password passed on the command line must not be echoed to standard output.
    EXPECT_EQ(r.out.find(srv.password), std::string::npos);
}

TEST_F(brennock_run, silent_prints_nothing) {
    // The run creates this folder along with its missing parents.
    out = dir / "new/deeper/out";  // created with its missing parents
    const run_result r = run({"--silent"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(csv("t1.csv"), t1_csv);
}

TEST_F(brennock_run, definitions_only_and_double_pipe) {
    // --tab_def writes only the header line, and --n_delim=0 gives the two-character delimiter
    // "|+".
    const run_result r = run({"--tab_def", "--n_delim=0"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(csv("t1.csv"), bom + "id|+name\r\n");
    EXPECT_EQ(csv("t2.csv"), bom + "code\r\n");
}

TEST_F(brennock_run, table_list_with_mark_crlf_and_non_ascii_names) {
    // The list starts with bom, ends its lines with CR LF and holds an empty line; empty lines are
    // skipped, so only two tables are listed.
    write_file(dir / "tables.txt", bom + cafe + "\r\n\r\nt2\r\n");
    const run_result r = run({"--tab_file=" + dir / "tables.txt"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, db_line(2) + table_line(cafe, 1) + table_line("t2", 1));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{cafe + ".csv", "t2.csv"}));
    EXPECT_EQ(csv(cafe + ".csv"), cafe_csv);
}

TEST_F(brennock_run, table_list_of_empty_lines_converts_every_table) {
    // A list holding only empty lines names no table, and that converts every table.
    write_file(dir / "tables.txt", bom + "\r\n\r\n");
    const run_result r = run({"--tab_file=" + dir / "tables.txt"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, db_line(3) + table_line(cafe, 1) + table_line("t1", 2) + table_line("t2", 1));
}

// A listed table the database does not hold: one line on the standard error
// stream, the other tables are converted, and the exit code tells that not
// everything was.
TEST_F(brennock_run, missing_table_line_and_the_run_goes_on) {
    write_file(dir / "tables.txt", "t1\nnosuch\nt2\n");
    const run_result r = run({"--tab_file=" + dir / "tables.txt"});
    // The database line still counts three tables, the missing name included, while only two table
    // lines follow.
    EXPECT_EQ(r.status, 255) << r;
    EXPECT_EQ(r.out, db_line(3) + table_line("t1", 2) + table_line("t2", 1));
    EXPECT_EQ(r.err, "Table nosuch not exists\n");
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"t1.csv", "t2.csv"}));
    EXPECT_EQ(csv("t2.csv"), t2_csv);

    // --silent also drops the error line, but the exit code still reports the incomplete run.
    const run_result q = run({"--tab_file=" + dir / "tables.txt", "--silent"});
    EXPECT_EQ(q.status, 255) << q;
    EXPECT_EQ(q.out + q.err, "");
}

// The tables of every profile and of the table-list file are added together,
// in any order of the options; a second table-list file replaces the first,
// and a list that names no table gives every table.
TEST_F(brennock_run, tables_of_profiles_and_a_table_list_are_added_together) {
    // Writes a profile with CR LF lines that carries source, destination and connection, and takes
    // its table entries from entries; an entry of the form name=SELECT is converted as a table of
    // that name.
    auto profile = [&](const std::string& name, const std::string& entries) {
        const std::string path = dir / name;
        write_file(path, "[Generic settings]\r\nsrc=" + db.name() + "\r\ndest=" + out +
                             "\r\n\r\n[MySQL settings]\r\nhost=" + srv.host + "\r\nuser=" + srv.user +
                             "\r\npassword=" + srv.password + "\r\nport=" + std::to_string(srv.port) +
                             "\r\n\r\n[Selected Tables]\r\n" + entries + "\r\n");
        return "--profile=" + path;
    };
    const std::string p1 = profile("p1.kvr", "t2\r\n");
    const std::string p2 = profile("p2.kvr", "q=SELECT 1 AS one\r\n");
    write_file(dir / "t1.txt", "t1\n");
    write_file(dir / "empty.txt", "");
    const std::string list = "--tab_file=" + dir / "t1.txt";
    const std::string empty = "--tab_file=" + dir / "empty.txt";
    struct options_case {
        std::vector<std::string> options;
        std::string out;
    };
    // The profiles' entries come first in the output, whatever the order of the options: {list,
    // p1} gives t2 then t1. In the fourth case the empty list replaces the t1 list, leaving only
    // p1's t2. These runs take their connection from the profiles alone.
    const std::vector<options_case> cases = {
        {{list, p1}, db_line(2) + table_line("t2", 1) + table_line("t1", 2)},
        {{p1, list}, db_line(2) + table_line("t2", 1) + table_line("t1", 2)},
        {{p1, list, p2}, db_line(3) + table_line("t2", 1) + table_line("q", 1) + table_line("t1", 2)},
        {{list, empty, p1}, db_line(1) + table_line("t2", 1)},
        {{empty, p1}, db_line(1) + table_line("t2", 1)},
    };
    for (const options_case& c : cases) {
        const run_result r = run_brennock(c.options);
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_EQ(r.out, c.out) << r;
    }
    // An empty file and /dev/null both name no table, so every table is converted.
    for (const std::string& nothing : {empty, std::string("--tab_file=/dev/null")}) {
        const run_result r = run({nothing});
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_EQ(r.out, db_line(3) + table_line(cafe, 1) + table_line("t1", 2) + table_line("t2", 1)) << nothing;
    }
}

// The port is read from its leading digits: blanks before them and whatever
// follows them do not count.
TEST_F(brennock_run, a_port_is_read_from_its_leading_digits) {
    // The one-table list keeps each of the three runs short.
    write_file(dir / "t2.txt", "t2\n");
    const std::string port = std::to_string(srv.port);
    // A trailing letter, a leading blank, and a leading tab with a second number after a blank
    // must all give the real port.
    for (const std::string& given : {port + "x", " " + port, "\t" + port + " 1"}) {
        const run_result r =
            run_brennock({"--host=" + srv.host, "--port=" + given, "--user=" + srv.user, "--pswd=" + srv.password,
                          "--src=" + db.name(), "--dest=" + out, "--tab_file=" + dir / "t2.txt"});
        EXPECT_EQ(r.status, 0) << given << "\n" << r;
        EXPECT_EQ(r.out, db_line(1) + table_line("t2", 1)) << given;
        EXPECT_EQ(csv("t2.csv"), t2_csv);
    }
}

// Expected outcome of one --mode value on a folder that already holds files.
struct mode_case {
    int mode;
    bool other_kept;   // a CSV file of no listed table
    bool t1_kept;      // an old file of a converted table
};

// Lets gtest name the mode in failure messages instead of printing raw bytes.
void PrintTo(const mode_case& c, std::ostream* os) { *os << "mode " << c.mode; }

class brennock_mode : public brennock_run, public ::testing::WithParamInterface<mode_case> {};

FENNROW_SERVER_TESTS(brennock_mode);

TEST_P(brennock_mode, on_a_folder_with_old_files) {
    const mode_case& c = GetParam();
    std::filesystem::create_directories(out);
    write_file(out + "/t1.csv", "old t1");
    // The extension is upper case, so a mode that removes old CSV files must match it without
    // regard to case; notes.txt must survive every mode.
    write_file(out + "/OTHER.CSV", "old other");
    write_file(out + "/notes.txt", "notes");

    const run_result r = run({"--mode=" + std::to_string(c.mode)});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.err, "");
    const std::string expected_out =
        db_line(3) + table_line(cafe, 1) + (c.t1_kept ? "" : table_line("t1", 2)) + table_line("t2", 1);
    EXPECT_EQ(r.out, expected_out);

    EXPECT_EQ(read_file(out + "/notes.txt"), "notes");
    EXPECT_EQ(exists(out + "/OTHER.CSV"), c.other_kept);
    EXPECT_EQ(csv("t1.csv"), c.t1_kept ? "old t1" : t1_csv);
    EXPECT_EQ(csv("t2.csv"), t2_csv);
    EXPECT_EQ(csv(cafe + ".csv"), cafe_csv);
}

// The name generator gives the test names mode0, mode1 and mode2.
INSTANTIATE_TEST_SUITE_P(modes, brennock_mode,
                         ::testing::Values(mode_case{0, false, false}, mode_case{1, true, false},
                                           mode_case{2, true, true}),
                         [](const auto& info) { return "mode" + std::to_string(info.param.mode); });

TEST_F(brennock_run, log_file_holds_only_milestones_and_no_password) {
    const std::string log = dir / "run.log";
    // The old content must be gone after the run: the expected lines begin with the connection
    // line.
    write_file(log, "left from an earlier run\n");
    const run_result r = run({"--logfile=" + log});
    EXPECT_EQ(r.status, 0) << r;

    const std::string text = read_file(log);
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits the log on CR LF; text after the last CR LF, or a line ended by a bare LF, fails the
    // assertion.
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "a line without CR LF in\n" << text;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    // '@' in an expected line marks where a stamp begins: in "Conversion started on @" it sits at
    // index 22, so the first 22 characters are compared exactly and the rest must match this
    // pattern.
    const std::regex stamp(R"(\d\d/\d\d/\d{4} at \d\d:\d\d:\d\d)");
    const std::vector<std::string> expected = {
        "Connecting to MySQL server...",
        "Conversion started on @",
        "Opening MySQL database '" + db.name() + "'",
        "Converting database " + db.name() + " (3 tables)",
        "Converting table " + cafe + " (1 records)",
        "Converting table t1 (2 records)",
        "Converting table t2 (1 records)",
        "Conversion ended on @",
    };
    ASSERT_EQ(lines.size(), expected.size()) << text;
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t at = expected[i].find('@');
        if (at == std::string::npos) {
            EXPECT_EQ(lines[i], expected[i]);
        } else {
            EXPECT_EQ(lines[i].substr(0, at), expected[i].substr(0, at));
            EXPECT_TRUE(std::regex_match(lines[i].substr(at), stamp)) << lines[i];
        }
    }
    EXPECT_EQ(text.find(srv.password), std::string::npos);
}

TEST_F(brennock_run, log_file_records_errors) {
    const std::string log = dir / "run.log";
    write_file(dir / "tables.txt", "nosuch\n");
    const run_result r = run({"--logfile=" + log, "--tab_file=" + dir / "tables.txt"});
    EXPECT_EQ(r.status, 255) << r;
    // The error is written to the log as a line of its own, between CR LF pairs.
    EXPECT_NE(read_file(log).find("\r\nTable nosuch not exists\r\n"), std::string::npos) << read_file(log);

    // This run overwrites the log: connecting succeeds, opening the unknown database fails, and
    // the log ends there, with a bare LF inside its error line.
    const run_result u = run_brennock(join(server_args(srv), {"--src=" + db.name() + "_none", "--dest=" + out,
                                                              "--logfile=" + log}));
    EXPECT_EQ(u.status, 255) << u;
    const std::string text = read_file(log);
    // The expected text holds no database or conversion lines, because the run stops before either
    // is reached.
    EXPECT_EQ(text, "Connecting to MySQL server...\r\nError:\nUnknown database '" + db.name() + "_none'\r\n");
    EXPECT_EQ(text.find(srv.password), std::string::npos);
}

TEST_F(brennock_run, profile_settings_and_the_options_around_it) {
    const std::string profile = dir / "p.ini";
    // The profile sets mode 0, no field names and delimiter choice 2, which the expected files
    // show to be ','; there "Bo; x" needs no quotes, while "a,b" does.
    write_file(profile,
               "[Generic settings]\r\nsrc=" + db.name() + "\r\ndest=" + dir / "pout" +
                   "\r\nmode=0\r\n\r\n"
                   "[MySQL settings]\r\nhost=" + srv.host + "\r\nuser=" + srv.user + "\r\npassword=" +
                   srv.password + "\r\nport=" + std::to_string(srv.port) +
                   "\r\n\r\n"
                   "[CSV settings]\r\nInclude field names=0\r\nCSV delimiter=2\r\n\r\n"
                   "[Selected Tables]\r\nt1\r\ntwo=SELECT code, 'a,b' AS v FROM t2\r\n\r\n");

    // The connection options before the profile are not used; its settings stand.
    const run_result r = run_brennock({"--host=bogus.invalid", "--user=nobody", "--pswd=bad", "--port=1",
                                       "--n_delim=0", "--dest=" + dir / "ignored", "--profile=" + profile});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, "Converting database " + db.name() + "(2 tables)\n" + table_line("t1", 2) +
                         table_line("two", 1));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(exists(dir / "ignored"));
    EXPECT_EQ(list_dir(dir / "pout"), (std::vector<std::string>{"t1.csv", "two.csv"}));
    EXPECT_EQ(read_file(dir / "pout/t1.csv"), bom + "1,Anna\r\n2,Bo; x\r\n");
    EXPECT_EQ(read_file(dir / "pout/two.csv"), bom + "x,\"a,b\"\r\n");

    // Options behind the profile overwrite what it set.
    const run_result s = run_brennock(
        {"--profile=" + profile, "--n_delim=0", "--inc_fnames", "--dest=" + dir / "pout2", "--silent"});
    EXPECT_EQ(s.status, 0) << s;
    EXPECT_EQ(s.out + s.err, "");
    EXPECT_EQ(read_file(dir / "pout2/t1.csv"), bom + "id|+name\r\n1|+Anna\r\n2|+Bo; x\r\n");
    EXPECT_FALSE(exists(dir / "pout/ignored"));
}

}  // namespace
