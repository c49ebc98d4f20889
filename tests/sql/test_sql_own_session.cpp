// A session of the run is proven its own on a server only by the lock of
// random name it holds there, with its user and statement.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <mysql.h>

#include "sql_conn.h"
#include "sql_engi.h"
#include "sql_own_session.h"
#include "sql_test_util.h"
#include "test_server.h"

namespace {

using sql_test::engine_session;

FENNROW_SERVER_TESTS(OwnSession);

TEST(OwnSession, ProvenOnlyWithItsLockUserAndStatement) {
    // The engine's session proves; another session is marked as the
    // engine marks its own.
    engine_session prover;
    auto target = std::make_unique<sql_connection>();
    sql_engine::set_client_options(*target);
    sql_engine::log_in(*target, sql_login{prover.server.host, prover.server.user, prover.server.password,
                                          static_cast<unsigned int>(prover.server.port), std::string()});
    const sql_own_session own = sql_mark_session(*target);
    ASSERT_EQ(own.id, mysql_thread_id(target->get()));
    ASSERT_EQ(own.lock.size(), std::string("run-session-").size() + 32);
    // Another session's lock has another name.
    EXPECT_NE(prover.engine.get_session().lock, own.lock);
    const std::string user = prover.server.user;

    struct proof_case {
        const char* what;
        sql_own_session target;
        std::string user;
        std::string statement;
        bool proven;
    };
    const std::vector<proof_case> cases = {
        {"its id, lock and user", own, user, "", true},
        {"another user", own, user + "x", "", false},
        {"a statement it does not run", own, user, "SELECT 1", false},
        {"another session's id", {mysql_thread_id(prover.conn()), own.lock}, user, "", false},
        {"a lock it does not hold", {own.id, prover.engine.get_session().lock}, user, "", false},
        {"no lock", {own.id, ""}, user, "", false},
    };
    for (const proof_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sql_is_own_session(prover.connection(), c.target, c.user, c.statement), c.proven);
    }

    // Once the session has ended, nothing proves it. The server ends a
    // closed connection's session a moment later.
    target.reset();
    const std::string listed =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(own.id);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sql_test::scalar_number(prover.conn(), listed) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(sql_is_own_session(prover.connection(), own, user));
}

}  // namespace
