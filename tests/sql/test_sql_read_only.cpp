// Reading without changing: the kinds of stored query that are run, the
// read-only session and transaction, and the count connection's session.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <mysqld_error.h>

#include "sql_conn.h"
#include "sql_count.h"
#include "sql_excep.h"
#include "sql_query_kind.h"
#include "sql_read_only.h"
#include "sql_run.h"
#include "sql_test_util.h"
#include "test_server.h"
#include "tk_excep.h"
#include "test_labels.h"

namespace {

using sql_test::engine_session;
using sql_test::scalar;

// A stored query and what the refusal names (empty: it may run).
struct kind_case {
    // The statement text exactly as it is handed to sql_reading_problem, with any leading spaces,
    // comments and trailing semicolon left in place.
    const char* query;
    // A fragment the refusal must contain, such as "begins with ANALYZE" or "calls GET_LOCK"; an
    // empty string means the query must come back with no problem at all.
    const char* refused_for;
};

class QueryKind : public ::testing::TestWithParam<kind_case> {};

TEST_P(QueryKind, OnlyStatementsThatReadAreRun) {
    const kind_case& c = GetParam();
    // sql_reading_problem returns an empty string when the query may run; otherwise it returns a
    // sentence that starts with the fixed refusal text tested below.
    const std::string problem = sql_reading_problem(c.query);
    // Looking at the first character is enough to tell an empty refused_for from a named reason.
    if (*c.refused_for == '\0') {
        EXPECT_EQ(problem, "") << c.query;
    } else {
        // rfind with a start of 0 can only match at position 0, so this is a prefix test: it
        // yields 0 only when problem begins with the refusal sentence.
        EXPECT_EQ(problem.rfind("The query is refused: only a statement that reads is run, and this one ", 0), 0u)
            << c.query << "\n" << problem;
        EXPECT_NE(problem.find(c.refused_for), std::string::npos) << c.query << "\n" << problem;
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, QueryKind,
    ::testing::Values(
        // Statements that read.
        kind_case{"SELECT 1", ""}, kind_case{"  select id from t order by id;", ""},
        kind_case{"(SELECT 1) UNION (SELECT 2)", ""}, kind_case{"WITH a AS (SELECT 1) SELECT * FROM a", ""},
        kind_case{"VALUES (1), (2)", ""}, kind_case{"SHOW TABLES LIKE 't'", ""},
        kind_case{"EXPLAIN SELECT 1", ""}, kind_case{"DESC t", ""}, kind_case{"describe t", ""},
        kind_case{"/* why */ SELECT 1", ""}, kind_case{"-- why\nSELECT 1", ""}, kind_case{"# why\nSELECT 1", ""},
        kind_case{"SELECT 1 -- GET_LOCK('x', 0)", ""}, kind_case{"SELECT 1 /* GET_LOCK('x', 0) */", ""},
        kind_case{"SELECT 'GET_LOCK(' AS s, \"RELEASE_LOCK(\" AS d", ""},
        kind_case{"SELECT 'it''s \\' GET_LOCK(' AS s", ""}, kind_case{"SELECT get_lock FROM t", ""},
        kind_case{"SELECT `GET_LOCK(` FROM t", ""}, kind_case{"SELECT IS_FREE_LOCK('x'), IS_USED_LOCK('x')", ""},
        kind_case{"", ""}, kind_case{"  -- only a comment", ""},
        // Statements of other kinds.
        kind_case{"ANALYZE DELETE FROM t", "begins with ANALYZE"},
        kind_case{"analyze format=json update t set v = 1", "begins with ANALYZE"},
        kind_case{"ANALYZE TABLE t PERSISTENT FOR ALL", "begins with ANALYZE"},
        kind_case{"ANALYZE SELECT 1", "begins with ANALYZE"},
        kind_case{"OPTIMIZE TABLE t", "begins with OPTIMIZE"}, kind_case{"REPAIR TABLE t", "begins with REPAIR"},
        kind_case{"CHECK TABLE t", "begins with CHECK"}, kind_case{"CALL p()", "begins with CALL"},
        kind_case{"SET STATEMENT tx_read_only=0 FOR SELECT f()", "begins with SET"},
        kind_case{"/*!ANALYZE*/ TABLE t", "begins with ANALYZE"},
        kind_case{"/*!50000 ANALYZE */ TABLE t", "begins with ANALYZE"},
        kind_case{"/*M!100000 ANALYZE */ TABLE t", "begins with ANALYZE"},
        kind_case{"/*!50000ANALYZE TABLE t*/", "begins with ANALYZE"},
        kind_case{"--x\nSELECT 1", "begins with -"}, kind_case{"`SELECT` 1", "begins with SELECT"},
        kind_case{"'SELECT'", "begins with a literal"},
        // Functions whose locks outlive any transaction.
        kind_case{"SELECT GET_LOCK('a', 0)", "calls GET_LOCK"}, kind_case{"select get_lock('a', 0)", "calls GET_LOCK"},
        kind_case{"SELECT `get_lock`('a', 0)", "calls GET_LOCK"},
        kind_case{"SELECT GET_LOCK /* c */ ('a', 0)", "calls GET_LOCK"},
        kind_case{"SELECT GET_LOCK\n\t('a', 0)", "calls GET_LOCK"},
        kind_case{"SELECT /*!GET_LOCK*/('a', 0)", "calls GET_LOCK"},
        kind_case{"SELECT 'x\\'', GET_LOCK('a', 0)", "calls GET_LOCK"},
        kind_case{"SELECT id FROM t WHERE RELEASE_LOCK('a')", "calls RELEASE_LOCK"},
        kind_case{"SELECT RELEASE_ALL_LOCKS()", "calls RELEASE_ALL_LOCKS"},
        kind_case{"SHOW TABLES WHERE GET_LOCK('a', 0)", "calls GET_LOCK"}));

// The names a query calls, "schema.name" or "name", in their order.
struct called_case {
    const char* query;
    // The expected names in order of appearance, written "schema.name" when a schema precedes the
    // name and "name" otherwise.
    std::vector<std::string> names;
};

class CalledNames : public ::testing::TestWithParam<called_case> {};

TEST_P(CalledNames, AreTheNamesBeforeAParenthesis) {
    const called_case& c = GetParam();
    std::vector<std::string> got;
    // Every identifier that is followed by an opening parenthesis is listed, even across
    // whitespace or a comment, so keywords such as IN and SELECT appear alongside real functions.
    for (const sql_called_name& n : sql_called_names(c.query))
        got.push_back(n.schema.empty() ? n.name : n.schema + "." + n.name);
    EXPECT_EQ(got, c.names) << c.query;
}

INSTANTIATE_TEST_SUITE_P(
    All, CalledNames,
    ::testing::Values(
        called_case{"SELECT 1", {}}, called_case{"SELECT f()", {"f"}},
        called_case{"SELECT Db.F(1), `my db`.`f``x` /* c */ (2)", {"Db.F", "my db.f`x"}},
        called_case{"SELECT id IN (1) FROM t WHERE g (id)", {"IN", "g"}},
        called_case{"SELECT 'f(' AS s, \"d.g(\" -- h(\n", {}},
        called_case{"SELECT 1 /*!100000 + e.f() */", {"e.f"}}, called_case{"SELECT t.c FROM t", {}},
        called_case{"SELECT (1)", {"SELECT"}}, called_case{"select count(*) from t", {"count"}}));

// A table t, a function f that writes into log, and the engine's session.
class ReadOnly : public ::testing::Test {
protected:
    void SetUp() override {
        // f is declared MODIFIES SQL DATA and inserts into log, so any row in log proves that a
        // write got through the read-only guard.
        db.conn().exec("CREATE TABLE t (id INT) ENGINE=InnoDB; INSERT INTO t VALUES (1), (2);"
                       "CREATE TABLE log (x INT) ENGINE=InnoDB");
        db.conn().exec("CREATE FUNCTION f() RETURNS INT MODIFIES SQL DATA "
                       "BEGIN INSERT INTO log VALUES (1); RETURN 1; END");
        // Points the engine session at the test database, so the unqualified names t, log and f
        // resolve there.
        s.use(db.name());
    }

    long long rows(const std::string& table) {
        // Counts through the database's own connection rather than the engine session;
        // value_or("-1") makes a missing result fail the comparison as -1.
        return std::stoll(db.conn().scalar("SELECT COUNT(*) FROM " + table).value_or("-1"));
    }
    // The server's error number for a statement on the engine's session (0: it ran).
    unsigned refusal(const std::string& statement) {
        try {
            // sql_execute throws sql_exception on a server error, and the handler turns that into
            // its error number; a statement that runs returns 0.
            sql_execute(s.conn(), std::string_view(statement));
        } catch (const sql_exception& e) {
            return e.error_number();
        }
        return 0;
    }

    // Declared before s, so it is built first and destroyed after the engine session.
    fennrow_test::test_database db{"read_only"};
    engine_session s;
};
FENNROW_SERVER_TESTS(ReadOnly);
FENNROW_THREADED_TESTS(ReadOnly);

TEST_F(ReadOnly, ASessionMadeReadOnlyChangesNothingUntilItWritesAgain) {
    sql_make_session_read_only(s.connection());
    EXPECT_EQ(scalar(s.conn(), "SELECT @@session.tx_read_only"), "1");
    // A direct DELETE and a DO that calls the writing function f are both refused with the same
    // read-only error number.
    EXPECT_EQ(refusal("DELETE FROM t"), static_cast<unsigned>(ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION));
    EXPECT_EQ(refusal("DO f()"), static_cast<unsigned>(ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION));
    // Row counts confirm that nothing changed: t keeps its two rows and log stays empty.
    EXPECT_EQ(rows("t"), 2);
    EXPECT_EQ(rows("log"), 0);
    sql_make_session_read_write(s.connection());
    EXPECT_EQ(scalar(s.conn(), "SELECT @@session.tx_read_only"), "0");
    // Once back to read-write, the session takes an insert, which leaves three rows in t.
    EXPECT_EQ(refusal("INSERT INTO t VALUES (3)"), 0u);
    EXPECT_EQ(rows("t"), 3);
}

// A session that is not open cannot be made read-only: the run is told so.
TEST_F(ReadOnly, ASessionThatCannotBeMadeReadOnlyIsAnError) {
    sql_connection closed;
    try {
        // A default-constructed sql_connection has no open session, so this call must throw
        // tk_exception rather than return.
        sql_make_session_read_only(closed);
        ADD_FAILURE() << "no error";
    } catch (const tk_exception& e) {
        // The error must carry level 1, and its text must start with the fixed sentence checked
        // next.
        EXPECT_EQ(e.level(), 1u);
        EXPECT_EQ(std::string(e.what()).rfind("The MySQL session cannot be made read-only: ", 0), 0u) << e.what();
    }
}

// Inside the transaction the server refuses changes, also those a single
// statement would switch the session's setting off for.
TEST_F(ReadOnly, ATransactionRefusesEveryChangeAndEndsWithTheObject) {
    {
        // The object opens a read-only transaction when it is built; @@in_transaction reading 1
        // shows the transaction began in the constructor.
        sql_read_only_transaction reading(s.connection());
        EXPECT_EQ(scalar(s.conn(), "SELECT @@in_transaction"), "1");
        // SET STATEMENT tx_read_only=0 would lift the session setting for one statement, yet
        // inside the transaction it must still fail; any error number is accepted.
        EXPECT_NE(refusal("SET STATEMENT tx_read_only=0 FOR ANALYZE DELETE FROM t"), 0u);
        EXPECT_EQ(refusal("ANALYZE UPDATE t SET id = id + 10"),
                  static_cast<unsigned>(ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION));
        // Even a plain SELECT is refused when the function it calls inserts into log.
        EXPECT_NE(refusal("SELECT f()"), 0u);
        // Reads still work inside the transaction and see the original ids 1 and 2.
        EXPECT_EQ(scalar(s.conn(), "SELECT GROUP_CONCAT(id ORDER BY id) FROM t"), "1,2");
    }
    // Leaving the scope ends the transaction, and after that the session can write again.
    EXPECT_EQ(scalar(s.conn(), "SELECT @@in_transaction"), "0");
    EXPECT_EQ(rows("t"), 2);
    EXPECT_EQ(rows("log"), 0);
    EXPECT_EQ(refusal("INSERT INTO t VALUES (3)"), 0u);
}

// The hold follows the engine to a session opened since, and gives the
// last one back able to write.
TEST_F(ReadOnly, TheHoldFollowsAReconnect) {
    {
        // The hold takes the engine rather than a connection, so it can reach whatever session the
        // engine has now.
        sql_read_only_session held(s.engine);
        EXPECT_EQ(scalar(s.conn(), "SELECT @@session.tx_read_only"), "1");
        // A reconnect gives the engine a fresh session, and as the 0 shows, that session starts
        // out able to write.
        s.engine.connect(s.server.host, s.server.user, s.server.password, static_cast<int32_t>(s.server.port));
        EXPECT_EQ(scalar(s.conn(), "SELECT @@session.tx_read_only"), "0");
        // hold() makes the engine's current session read-only again.
        held.hold();
        EXPECT_EQ(scalar(s.conn(), "SELECT @@session.tx_read_only"), "1");
    }
    // Destroying the hold gives the last session back able to write.
    EXPECT_EQ(scalar(s.conn(), "SELECT @@session.tx_read_only"), "0");
}

// The count connection reads only: a count whose query would write is
// refused and writes nothing.
TEST_F(ReadOnly, TheCountConnectionReadsOnly) {
    // The counter logs in on its own connection, built from the engine session's server and the
    // test database.
    sql_counter counter(
        sql_counter::login{s.server.host, s.server.user, s.server.password, s.server.port, db.name()});
    uint64_t count = 0;
    counter.start("SELECT @@session.tx_read_only");
    // wait fills count and reports known; the 1 read back proves the counter's own session is
    // read-only.
    EXPECT_EQ(counter.wait(count), sql_counter::outcome::known);
    EXPECT_EQ(count, 1u);
    // The wrapped subquery calls f, which writes, so the count cannot be made, and wait reports
    // unknown instead of throwing.
    counter.start("SELECT COUNT(*) FROM (SELECT id FROM t WHERE f() = 1) AS query");
    EXPECT_EQ(counter.wait(count), sql_counter::outcome::unknown);
    counter.finish(s.connection());
    // An empty log shows that the refused count left no row behind.
    EXPECT_EQ(rows("log"), 0);
}

}  // namespace
