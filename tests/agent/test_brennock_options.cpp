// BRENNOCK's usage text and option errors: exact texts, streams and exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "agent_util.h"
#include "param_names.h"

namespace {

using namespace agent_test;

// The exact usage text expected on the standard error stream, compared whole, so any change to a
// character, space or line break of the program's help must be made here too. The table below
// expects it for no argument, for --help and for an argument the program does not know.
const std::string usage =
    "BRENNOCK v1.5 - copies the tables of a MySQL database into CSV files\n"
    "Usage: BRENNOCK.EXE OPTIONS\n"
    "\n"
    "   --dest=...     path to the folder where CSV files will be stored\n"
    "   --help         display this help message and exit\n"
    "   --host=...     MySQL server IP address or network name\n"
    "   --inc_fnames   include MySQL field names into CSV files\n"
    "   --logfile=...  path to the file where execution trace will be written\n"
    "   --mode=...     how to process an existing CSV folder\n"
    "                  (0 - overwrite the entire folder, 1 - overwrite existing\n"
    "                  files only, 2 - skip existing files)\n"
    "   --n_delim=...  delimiter symbol to use in the resultinig CSV file\n"
    "                  (0 - pipe and plus |+, 1 - semicolon, 2 - comma)\n"
    "   --port=...     MySQL port\n"
    "   --profile=...  path to the file to load conversion settings from\n"
    "   --pswd=...     MySQL user password\n"
    "   --silent       disable program output\n"
    "   --src=...      MySQL database name\n"
    "   --tab_def      convert table definitions only\n"
    "   --tab_file=... file containing the list of tables to convert\n"
    "                  (one table name per line)\n"
    "   --user=...     MySQL user\n"
    "\n"
    "NOTES:\n"
    "   1) If you omit 'tab_file' parameter, all database tables will be converted.\n"
    "   2) If you omit 'mode' parameter, default mode 'overwrite the entire\n"
    "      folder' will be used.\n"
    "   3) Command line parameters that contain spaces should be enclosed in\n"
    "      quotes (for example --dest=\"c:\\my database\")\n"
    "   5) It is necessary to specify 'port' parameter only if it differs from\n"
    "      the default MySQL port 3306.\n";

// One row of the option-error table: a label that serves as both test name and printed parameter,
// the program's arguments, and the full standard error text expected; an empty string there
// demands that nothing be written.
struct option_case {
    const char* what;
    std::vector<std::string> args;
    std::string err;  // the whole standard error stream
};

// gtest prints a failing parameter through this overload, so a failure report shows only the row's
// label instead of the struct's bytes.
void PrintTo(const option_case& c, std::ostream* os) { *os << c.what; }

// Each expected message ends with its newline because the whole stream is compared; the table-list
// message spans two lines.
const std::string mode_msg = "Invalid merge/overwrite mode\n";
const std::string delim_msg = "Invalid CSV delimiter\n";
const std::string no_dest = "You should enter path to CSV folder\n";
const std::string no_src = "You should enter MySQL database name\n";
const std::string no_tab_file = "Table names file does not exist.\nPlease verify the correct path/name was given.\n";

// None of these reaches the server: each ends before connecting.
std::vector<option_case> option_cases() {
    // The rows fix an order of checks: "bogus" followed by --mode=7 expects the mode message, not
    // the usage text, so options after an unknown argument are still read. --silent before or
    // after an unknown argument empties the stream. "mode 02" and "mode with blank" fail even with
    // src and dest given, so the mode must be exactly one of the digits 0 to 2.
    return {
        {"no argument", {}, usage},
        {"help", {"--help"}, usage},
        {"help after good options", {"--src=a", "--dest=/nonexistent/x", "--help"}, usage},
        {"unknown argument", {"--src=a", "--dest=/nonexistent/x", "bogus"}, usage},
        {"many unknown arguments",
         {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10", "a11", "a12", "a13", "a14", "a15",
          "a16", "a17", "a18", "a19", "a20", "a21", "a22", "a23", "a24", "a25"},
         usage},
        {"options behind an unknown one still apply", {"bogus", "--mode=7"}, mode_msg},
        {"silent, then unknown", {"--silent", "bogus"}, ""},
        {"unknown, then silent", {"bogus", "--silent"}, ""},
        {"silent help", {"--silent", "--help"}, ""},
        {"silent bad mode", {"--silent", "--mode=9"}, ""},
        {"mode 02", {"--src=a", "--dest=/x", "--mode=02"}, mode_msg},
        {"mode 3", {"--mode=3"}, mode_msg},
        {"mode -1", {"--mode=-1"}, mode_msg},
        {"mode empty", {"--mode="}, mode_msg},
        {"mode with blank", {"--mode= 1"}, mode_msg},
        {"delimiter 3", {"--n_delim=3"}, delim_msg},
        {"delimiter -1", {"--n_delim=-1"}, delim_msg},
        {"delimiter letter", {"--n_delim=x"}, delim_msg},
        {"delimiter empty", {"--n_delim="}, delim_msg},
        {"missing dest", {"--src=shop"}, no_dest},
        {"blank dest", {"--src=shop", "--dest=   "}, no_dest},
        {"missing src", {"--dest=/nonexistent/out"}, no_src},
        {"missing src after good mode", {"--mode=2", "--n_delim=0", "--dest=/nonexistent/out"}, no_src},
        {"missing table-list file", {"--tab_file=/nonexistent/tables.txt"}, no_tab_file},
        {"table-list file is a folder", {"--tab_file=/tmp"}, no_tab_file},
    };
}

// Each row runs the program once with no server settings and expects exit status 255 with nothing
// on standard output, so option errors go only to standard error, unlike the server errors further
// down.
class option_errors : public ::testing::TestWithParam<option_case> {};

TEST_P(option_errors, message_on_stderr_and_exit_255) {
    const option_case& c = GetParam();
    const run_result r = run_brennock(c.args);
    EXPECT_EQ(r.status, 255) << c.what << "\n" << r;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
}

// test_names::ident turns each label into the test's name, so labels must stay distinct after that
// conversion, since gtest rejects duplicate parameter names.
INSTANTIATE_TEST_SUITE_P(table, option_errors, ::testing::ValuesIn(option_cases()),
                         [](const auto& info) { return test_names::ident(info.param.what); });

// The destination here is a writable path under a temporary folder, so its absence afterwards
// shows the program stopped at the missing src before creating anything.
TEST(option_errors, missing_src_creates_no_folder) {
    temp_dir dir;
    const run_result r = run_brennock({"--dest=" + dir / "out"});
    EXPECT_EQ(r.status, 255) << r;
    EXPECT_FALSE(exists(dir / "out"));
}

// The options are read while the stop signals' thread runs: a fatal error
// ends the process under it with the message on the standard error stream,
// the same line in the log, and exit code 255.
TEST(option_errors, fatal_error_beside_the_signal_thread_is_logged_and_ends_with_255) {
    // All cases share one log path, which is removed before each run so that a line found in it
    // came from that run alone.
    temp_dir dir;
    const std::string log = dir / "run.log";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--mode=9"}, mode_msg},
        {{"--n_delim=x"}, delim_msg},
        {{"--dest=" + dir / "out"}, no_src},
        {{"--tab_file=" + dir / "none.txt"}, no_tab_file},
        {{"--help"}, usage},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(log);
        const run_result r = run_brennock(join({"--logfile=" + log}, c.args));
        EXPECT_EQ(r.status, 255) << c.args[0] << "\n" << r;
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
        // The log is searched, not compared whole, for the message's first line: for --help that
        // is the usage's title line, and for a missing table-list file the first of its two lines.
        const std::string first_line = c.err.substr(0, c.err.find('\n'));
        EXPECT_NE(read_file(log).find(first_line), std::string::npos) << c.args[0] << ": " << read_file(log);
    }
}

// Failures reported through the error handler: "Error:" and the text on the
// standard output, exit code 255, nothing converted.
class server_errors : public ::testing::Test {
protected:
    fennrow_test::test_server srv = fennrow_test::require_test_server();
    fennrow_test::test_database db{"agent_err"};
    temp_dir dir;

    void SetUp() override {
        db.conn().exec("CREATE TABLE t1 (id INT PRIMARY KEY); INSERT INTO t1 VALUES (1)");
    }

    // Tests below replace entries by index, 1 being the port and 4 the source database, so the
    // order of this list must stay as it is.
    std::vector<std::string> args(const std::string& password) {
        return {"--host=" + srv.host, "--port=" + std::to_string(srv.port), "--user=" + srv.user,
                "--pswd=" + password, "--src=" + db.name(), "--dest=" + dir / "out"};
    }
};

FENNROW_SERVER_TESTS(server_errors);

TEST_F(server_errors, bad_port) {
    // Letters, zero, a leading letter and a value above 65535 all yield the same message on
    // standard output; the destination is checked once, after all four runs, to show none of them
    // created it.
    for (const char* port : {"--port=abc", "--port=0", "--port=x1", "--port=70000"}) {
        const run_result r = run_brennock(join(args(srv.password), {port}));
        EXPECT_EQ(r.status, 255) << port << "\n" << r;
        EXPECT_EQ(r.out, "Error:\nInvalid port number\n") << port;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(exists(dir / "out"));
}

TEST_F(server_errors, refused_login_shows_no_password) {
    // A distinctive wrong password lets the test check that it never appears in the output; the
    // access-denied text only says that a password was used.
    const std::string wrong = "Wr0ngSecret7";
    const run_result r = run_brennock(args(wrong));
    EXPECT_EQ(r.status, 255) << r;
    EXPECT_EQ(r.out, "Error:\nAccess denied for user '" + srv.user + "'@'" + srv.host + "' (using password: YES)\n")
        << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find(wrong), std::string::npos);
    EXPECT_FALSE(exists(dir / "out"));

    // Silent: nothing at all, the same exit code.
    const run_result q = run_brennock(join(args(wrong), {"--silent"}));
    // With --silent the failure keeps exit code 255 while both streams stay empty.
    EXPECT_EQ(q.status, 255) << q;
    EXPECT_EQ(q.out + q.err, "");
}

TEST_F(server_errors, refused_connection) {
    // Port 1: nothing listens there.
    std::vector<std::string> a = args(srv.password);
    // Index 1 is the --port entry built by args.
    a[1] = "--port=1";
    const run_result r = run_brennock(a);
    EXPECT_EQ(r.status, 255) << r;
    EXPECT_EQ(r.out.rfind("Error:\nCan't connect to", 0), 0u) << r;
    EXPECT_EQ(r.err, "");
}

TEST_F(server_errors, unknown_database) {
    std::vector<std::string> a = args(srv.password);
    // Index 4 is the --src entry; the suffix names a database the test never creates.
    a[4] = "--src=" + db.name() + "_none";
    const run_result r = run_brennock(a);
    EXPECT_EQ(r.status, 255) << r;
    EXPECT_EQ(r.out, "Error:\nUnknown database '" + db.name() + "_none'\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(exists(dir / "out"));
}

TEST_F(server_errors, destination_is_a_file) {
    // The destination already exists as a regular file; the run must refuse it and leave its
    // contents untouched.
    write_file(dir / "out", "keep me");
    const run_result r = run_brennock(args(srv.password));
    EXPECT_EQ(r.status, 255) << r;
    EXPECT_EQ(r.out, "Error:\nYou should enter path to CSV folder, not a file name\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "out"), "keep me");
}

// A log file that cannot be opened ends the program before anything is
// converted; the message names no file (as an unprivileged user, so that
// permissions bind).
TEST_F(server_errors, a_log_file_that_cannot_be_opened_ends_the_program) {
    // The modes let the unprivileged user reach dir while the 0444 file cannot be written and the
    // 0555 folder cannot take a new file; each case below covers one way opening the log can fail,
    // each with its own message.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir / "logs";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    write_file(dir / "read_only.log", "old");
    ASSERT_EQ(::chmod((dir / "read_only.log").c_str(), 0444), 0);
    const std::string closed = dir / "closed";
    ASSERT_EQ(::mkdir(closed.c_str(), 0555), 0);
    struct log_case {
        std::string path;
        std::string message;
    };
    const std::vector<log_case> cases = {
        {dir / "no/such/x.log", "Logfile path does not exist. Please verify the correct path was given."},
        {folder, "Logfile name specifies an existing path."},
        {dir / "read_only.log", "Logfile name specifies an existing read-only file."},
        {closed + "/x.log",
         "Cannot create log file. Make sure you have sufficient privileges to create files in the directory."},
    };
    // Each log case runs with these options, the unprivileged run the comment above calls for, and
    // must fail before the destination folder is created.
    const run_options nobody{true, false, false, false};
    for (const log_case& c : cases) {
        const run_result r = run_brennock(join(args(srv.password), {"--logfile=" + c.path}), nobody);
        EXPECT_EQ(r.status, 255) << c.path << "\n" << r;
        EXPECT_EQ(r.out, "Error:\n" + c.message + "\n") << c.path;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(exists(dir / "out"));
    }
    // After all runs the read-only log keeps its old contents and the closed folder gains no file,
    // so the failed attempts leave nothing behind.
    EXPECT_EQ(read_file(dir / "read_only.log"), "old");
    EXPECT_EQ(list_dir(closed), std::vector<std::string>{});
}

TEST_F(server_errors, missing_profile) {
    // A profile path that does not exist is reported on standard output through the error handler,
    // unlike the option errors that go to standard error.
    const run_result r = run_brennock(join(args(srv.password), {"--profile=" + dir / "none.ini"}));
    EXPECT_EQ(r.status, 255) << r;
    EXPECT_EQ(r.out, "Error:\nProfile does not exist. Please verify the correct path/name was given.\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
