// A row limit on the sessions (the server's sql_select_limit for new
// sessions, or an init-command of the client option files) cuts no table:
// every file holds all rows of its table, and the run ends with success.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_util.h"

namespace {

using namespace agent_test;

constexpr int rows = 3000;

class brennock_row_limit : public ::testing::Test {
protected:
    fennrow_test::test_server srv = fennrow_test::require_test_server();
    fennrow_test::test_database db{"agent_limit"};
    temp_dir dir;
    std::string home = dir / "home";
    std::string out = dir / "out";

    void SetUp() override {
        std::filesystem::create_directory(home);
        // Long rows: the table comes in several pages, so that it is counted
        // beside its stream as well.
        db.conn().exec("CREATE TABLE t (id INT PRIMARY KEY, s VARCHAR(200)); "
                       "INSERT INTO t SELECT seq, REPEAT('x', 200) FROM seq_1_to_" + std::to_string(rows));
    }

    // Every table of the database, with HOME at a folder that holds
    // option_file as .my.cnf (none if empty).
    run_result run(const std::string& option_file) {
        if (!option_file.empty()) write_file(home + "/.my.cnf", option_file);
        env_scope at_home("HOME", home);
        return run_brennock(join(server_args(srv), {"--src=" + db.name(), "--dest=" + out, "--n_delim=2"}));
    }

    // The run converted the whole table: as many records as the server
    // counts, each as the server holds it.
    void expect_whole_table(const run_result& r) {
        fennrow_test::test_sql_conn reference(db.name());
        const std::string counted = reference.scalar("SELECT COUNT(*) FROM t").value_or("");
        ASSERT_EQ(counted, std::to_string(rows));
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_EQ(r.out, "Converting database " + db.name() + "(1 tables)\nConverting table t(" + counted +
                             " records)\n")
            << r;
        std::string file = bom + "id,s\r\n";
        for (int i = 1; i <= rows; ++i) file += std::to_string(i) + "," + std::string(200, 'x') + "\r\n";
        const std::string written = read_file(out + "/t.csv");
        EXPECT_TRUE(written == file) << "the file holds " << count_of(written, "\r\n") - 1 << " records";
    }
};

// sql_select_limit in a session that reads the option files as the
// programs do.
std::string limit_of_a_client_session() {
    const fennrow_test::test_server s = fennrow_test::require_test_server();
    MYSQL* m = mysql_init(nullptr);
    if (!m) fennrow_test::fail_test("mysql_init failed");
    mysql_options(m, MYSQL_READ_DEFAULT_GROUP, "VT MySQL Lib");
    std::string limit = "no session";
    if (mysql_real_connect(m, s.host.c_str(), s.user.c_str(), s.password.c_str(), nullptr, s.port, nullptr, 0) &&
        mysql_query(m, "SELECT @@session.sql_select_limit") == 0) {
        if (MYSQL_RES* res = mysql_store_result(m)) {
            if (MYSQL_ROW row = mysql_fetch_row(res)) limit = row[0] ? row[0] : "NULL";
            mysql_free_result(res);
        }
    }
    mysql_close(m);
    return limit;
}

FENNROW_SERVER_TESTS(brennock_row_limit);
FENNROW_SERVER_WIDE_TEST(brennock_row_limit, ServerWide_a_limit_for_new_sessions);

TEST_F(brennock_row_limit, ServerWide_a_limit_for_new_sessions) {
    const fennrow_test::global_setting_scope limit("sql_select_limit", "1000");
    expect_whole_table(run(""));
}

TEST_F(brennock_row_limit, an_init_command_of_the_option_files) {
    for (const std::string& file : {std::string("[client]\ninit-command=SET SESSION sql_select_limit=1000\n"),
                                    std::string("[VT MySQL Lib]\ninit_command=SET sql_select_limit=20\n")}) {
        SCOPED_TRACE(file);
        const run_result r = run(file);
        expect_whole_table(r);
        // The file does limit a session of the programs' option group.
        env_scope at_home("HOME", home);
        EXPECT_EQ(limit_of_a_client_session(), file.find("=20") == std::string::npos ? "1000" : "20");
    }
}

}  // namespace
