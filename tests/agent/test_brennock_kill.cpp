// Only the run's own sessions are ever ended. Where the connections of one
// run reach different servers (one host name in front of several servers),
// a thread id of one server is another client's session on the other: the
// run's KILLs must not reach it. Two servers of the tests' own, behind a
// local proxy that sends each connection of the run where the test says;
// both know the same login, as servers behind one name do.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent_child.h"
#include "agent_util.h"
#include "own_server.h"
#include "tcp_proxy.h"

namespace {

using namespace agent_test;
using fennrow_test::test_server;
using fennrow_test::test_sql_conn;

constexpr int rows = 3000;
const std::string database = "kill_src";
const std::string sleeper = "SELECT SLEEP(40)";

// The thread id the server gives its next connection (asking uses one up).
unsigned long next_id(const test_server& s) {
    test_sql_conn probe(s, "");
    return std::stoul(probe.scalar("SELECT CONNECTION_ID()").value_or("0")) + 1;
}

// Uses thread ids up on the server that is behind until both give their
// next connection the same id; answers it.
unsigned long align_ids(const test_server& a, const test_server& b) {
    unsigned long next_a = next_id(a), next_b = next_id(b);
    for (int i = 0; next_a != next_b && i < 20000; ++i) {
        if (next_a < next_b)
            next_a = next_id(a);
        else
            next_b = next_id(b);
    }
    if (next_a != next_b) fennrow_test::fail_test("the thread ids of the two servers cannot be aligned");
    return next_a;
}

// Another client's long query, on a session whose thread id is known;
// admin is a session on the same server, opened before.
class other_client {
public:
    other_client(const test_server& s, test_sql_conn& admin) : conn_(s, ""), admin_(admin) {
        id_ = conn_.scalar("SELECT CONNECTION_ID()").value_or("");
        running_ = std::async(std::launch::async, [this] { return conn_.try_exec(sleeper); });
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!runs() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!runs()) fennrow_test::fail_test("the other client's query never ran");
    }
    // Ends the query, unless something else did.
    ~other_client() {
        admin_.try_exec("KILL QUERY " + id_);
        running_.wait();
    }
    other_client(const other_client&) = delete;
    other_client& operator=(const other_client&) = delete;

    const std::string& id() const { return id_; }
    // Its query still runs on the server.
    bool runs() {
        return admin_
                   .scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id_ +
                           " AND INFO = " + admin_.literal(sleeper))
                   .value_or("") == "1";
    }

private:
    test_sql_conn conn_;
    test_sql_conn& admin_;
    std::string id_;
    std::future<unsigned> running_;
};

class brennock_kill : public ::testing::Test {
protected:
    // The server the run's main connection reaches, with table t, and the
    // other one, where t is a view whose rows come slowly: counting them
    // takes 15 seconds.
    struct world {
        fennrow_test::temp_folder main_dir, other_dir;
        fennrow_test::own_server main{main_dir.path(), ""};
        // Its general log keeps each statement with its thread id.
        fennrow_test::own_server other{other_dir.path(), "--general-log=1 --log-output=TABLE"};
        world() {
            test_sql_conn(main.srv, "")
                .exec("CREATE DATABASE " + database + "; USE " + database +
                      "; CREATE TABLE t (id INT PRIMARY KEY, s VARCHAR(200));"
                      "INSERT INTO t SELECT seq, REPEAT('x', 200) FROM seq_1_to_" + std::to_string(rows));
            test_sql_conn(other.srv, "")
                .exec("CREATE DATABASE " + database + "; USE " + database +
                      "; CREATE VIEW t AS SELECT seq AS id, REPEAT('x', 200) AS s FROM seq_1_to_" +
                      std::to_string(rows) + " WHERE SLEEP(0.005) = 0");
        }
    };
    static std::unique_ptr<world> world_;
    static void TearDownTestSuite() { world_.reset(); }
    void SetUp() override {
        if (!world_) world_ = std::make_unique<world>();
        ASSERT_EQ(main().user, other().user);
        ASSERT_EQ(main().password, other().password);
    }

    static const test_server& main() { return world_->main.srv; }
    static const test_server& other() { return world_->other.srv; }

    temp_dir dir;
    std::string out = dir / "out";

    // The arguments of a run of the query through the proxy.
    std::vector<std::string> args(const fennrow_test::tcp_proxy& proxy) {
        profile_spec p = profile_for(main());
        p.database = database;
        p.dest = out;
        p.port = proxy.port();
        // The last row waits: the stream is still open when the count starts.
        p.entries = "q=SELECT id, s, IF(id = " + std::to_string(rows) + ", SLEEP(0.3), 0) AS w FROM t\r\n";
        const std::string profile = dir / "p.ini";
        write_file(profile, profile_text(p));
        return {"--profile=" + profile};
    }

    // The counts the other server ran in the session of that id.
    static std::string counts_in(test_sql_conn& admin, const std::string& id) {
        return admin
            .scalar("SELECT COUNT(*) FROM mysql.general_log WHERE thread_id = " + id +
                    " AND argument LIKE 'SELECT COUNT(*)%'")
            .value_or("");
    }
};
std::unique_ptr<brennock_kill::world> brennock_kill::world_;

FENNROW_SERVER_TESTS(brennock_kill);

// The count runs on the other server, in a session whose thread id is
// another client's on the main connection's server. The count is slower
// than its table, so it is cancelled: not by a KILL on the main connection.
TEST_F(brennock_kill, a_count_on_another_server_is_cancelled_by_its_cut) {
    test_sql_conn other_admin(other(), "");
    test_sql_conn main_admin(main(), "");
    const unsigned long id = align_ids(main(), other());
    other_client client(main(), main_admin);
    ASSERT_EQ(client.id(), std::to_string(id));

    fennrow_test::tcp_proxy proxy(main());
    proxy.route(2, other());  // the count connection
    proxy.route(3, other());  // the count connection opened again
    run_options how;
    how.limit = std::chrono::seconds(120);
    const run_result r = run_brennock(args(proxy), how);

    // The count did run in the session of that id.
    EXPECT_EQ(counts_in(other_admin, client.id()), "1");
    EXPECT_TRUE(client.runs()) << "the other client's query was killed";
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, "Converting database " + database + "(1 tables)\nConverting table q(" + std::to_string(rows) +
                         " records)\n");
    std::string file = bom + "id;s;w\r\n";
    for (int i = 1; i <= rows; ++i) file += std::to_string(i) + ";" + std::string(200, 'x') + ";0\r\n";
    const std::string written = read_file(out + "/q.csv");
    EXPECT_TRUE(written == file) << "the file holds " << count_of(written, "\r\n") - 1 << " records";
}

// A stopped run ends its sessions on a short connection, which here reaches
// the other server, where the thread ids of the run's sessions are other
// clients'. The run's statement waits for a table that another session has
// locked.
TEST_F(brennock_kill, a_stopped_run_ends_no_session_on_another_server) {
    test_sql_conn locker(main(), database);
    locker.exec("LOCK TABLES t WRITE");
    struct unlock_at_end {
        test_sql_conn& c;
        ~unlock_at_end() { c.try_exec("UNLOCK TABLES"); }
    } unlock{locker};
    test_sql_conn main_admin(main(), "");
    test_sql_conn other_admin(other(), "");
    const std::string waiting = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE LIKE "
                                "'Waiting for table%lock' AND ID = ";

    // The main connection and the count connection take the next two ids on
    // the main server; two other clients hold them on the other.
    const unsigned long id = align_ids(main(), other());
    other_client first(other(), other_admin);
    other_client second(other(), other_admin);
    ASSERT_EQ(first.id(), std::to_string(id));
    ASSERT_EQ(second.id(), std::to_string(id + 1));

    fennrow_test::tcp_proxy proxy(main());
    proxy.route(3, other());  // the short connection that ends the sessions
    brennock_child child(join({BRENNOCK_PATH}, args(proxy)));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (child.running() && main_admin.scalar(waiting + std::to_string(id)) != "1" &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(main_admin.scalar(waiting + std::to_string(id)), "1")
        << "the run's main session never waited for the table\n" << child.out();
    child.send(SIGINT);
    const run_result r = child.wait(std::chrono::seconds(60));
    EXPECT_EQ(r.status, 255) << r;
    EXPECT_NE(r.out.find("The conversion was stopped by SIGINT"), std::string::npos) << r;
    EXPECT_EQ(proxy.connections(), 3) << "the sessions were not ended on a connection of their own";
    EXPECT_TRUE(first.runs()) << "the other client's query was killed";
    EXPECT_TRUE(second.runs()) << "the other client's query was killed";
}

}  // namespace
