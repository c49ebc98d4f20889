// The counter of a run: counts on a connection of its own, a count slower
// than its table is cancelled without losing the connection, a cut ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sql_count.h"
#include "sql_test_util.h"
#include "tcp_proxy.h"
#include "test_server.h"
#include "test_labels.h"

namespace {

using sql_test::engine_session;
using std::chrono::steady_clock;

sql_counter::login login_of(const engine_session& s, const std::string& database) {
    return sql_counter::login{s.server.host, s.server.user, s.server.password, s.server.port, database};
}

// A table t of two rows, the run's session on its database and a counter.
class Counter : public ::testing::Test {
protected:
    void SetUp() override {
        db.conn().exec("CREATE TABLE t (id INT); INSERT INTO t VALUES (1), (2)");
        s.use(db.name());
        counter = std::make_unique<sql_counter>(login_of(s, db.name()));
    }

    fennrow_test::test_database db{"counter"};
    engine_session s;
    std::unique_ptr<sql_counter> counter;
    uint64_t count = 0;
};

FENNROW_SERVER_TESTS(Counter);
FENNROW_THREADED_TESTS(Counter);

TEST_F(Counter, CountsOnAConnectionOfItsOwn) {
    db.conn().exec("INSERT INTO t VALUES (3)");
    counter->start("SELECT COUNT(*) FROM `t`");
    EXPECT_EQ(counter->wait(count), sql_counter::outcome::known);
    EXPECT_EQ(count, 3u);
    EXPECT_NE(counter->connection_id(), 0u);
    EXPECT_NE(counter->connection_id(), mysql_thread_id(s.conn()));
    // A statement the server refuses: unknown, and the connection goes on.
    counter->start("SELECT COUNT(*) FROM (SELECT id, id FROM t) AS q");
    EXPECT_EQ(counter->wait(count), sql_counter::outcome::unknown);
    counter->start("SELECT COUNT(*) FROM `t` WHERE id > 1");
    EXPECT_EQ(counter->wait(count), sql_counter::outcome::known);
    EXPECT_EQ(count, 2u);
    counter->finish(s.connection());
}

// The first count would take 30 seconds: the next start cancels it, and the
// same connection counts the next one at once.
TEST_F(Counter, ACountSlowerThanItsTableIsCancelled) {
    counter->start("SELECT COUNT(*) FROM `t` WHERE SLEEP(15) = 0");
    // Until the count runs on the server.
    const auto deadline = steady_clock::now() + std::chrono::seconds(20);
    while (counter->connection_id() == 0 && steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const unsigned long id = counter->connection_id();
    std::this_thread::sleep_for(sql_counter::cancel_after * 5);
    EXPECT_EQ(counter->result(count), sql_counter::outcome::pending);
    const auto started = steady_clock::now();
    counter->cancel_stale(s.connection());
    counter->start("SELECT COUNT(*) FROM `t`");
    EXPECT_EQ(counter->wait(count), sql_counter::outcome::known);
    EXPECT_EQ(count, 2u);
    EXPECT_LT(steady_clock::now() - started, std::chrono::seconds(10)) << "the slow count was waited for";
    EXPECT_EQ(counter->connection_id(), id);
    counter->finish(s.connection());
}

// A cut (a stopped run) ends a running count at once; every later count is
// unknown.
TEST_F(Counter, ACutEndsTheCount) {
    counter->start("SELECT COUNT(*) FROM `t` WHERE SLEEP(4) = 0");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto cut_at = steady_clock::now();
    counter->cut();
    EXPECT_EQ(counter->wait(count), sql_counter::outcome::unknown);
    EXPECT_LT(steady_clock::now() - cut_at, std::chrono::seconds(3));
    counter->start("SELECT COUNT(*) FROM `t`");
    EXPECT_EQ(counter->wait(count), sql_counter::outcome::unknown);
}

// Killed on the server, the count connection is opened again once and the
// count that lost it runs again there; killed once more, it cannot be had,
// and the counter says why.
TEST_F(Counter, AKilledConnectionIsOpenedAgainOnce) {
    counter->start("SELECT COUNT(*) FROM `t`");
    ASSERT_EQ(counter->wait(count), sql_counter::outcome::known);
    const unsigned long first = counter->connection_id();
    db.conn().exec("KILL " + std::to_string(first));
    counter->start("SELECT COUNT(*) FROM `t` WHERE id > 1");
    EXPECT_EQ(counter->wait(count), sql_counter::outcome::known);
    EXPECT_EQ(count, 1u);
    const unsigned long second = counter->connection_id();
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    std::string why;
    EXPECT_TRUE(counter->available(why));
    db.conn().exec("KILL " + std::to_string(second));
    counter->start("SELECT COUNT(*) FROM `t`");
    EXPECT_EQ(counter->wait(count), sql_counter::outcome::no_connection);
    EXPECT_FALSE(counter->available(why));
    EXPECT_FALSE(why.empty());
    counter->finish(s.connection());
}

// The local port of the server's session id, from its host column.
unsigned local_port_of(fennrow_test::test_sql_conn& c, unsigned long id) {
    const std::string host =
        c.scalar("SELECT HOST FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(id)).value_or("");
    const size_t colon = host.rfind(':');
    return colon == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(host.substr(colon + 1)));
}

// This process's descriptor of a TCP socket bound to that local port (-1: none).
int socket_on_local_port(unsigned port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in address{};
        socklen_t size = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 && address.sin_family == AF_INET &&
            ntohs(address.sin_port) == port)
            return fd;
    }
    return -1;
}

// Killed twice, the count connection is given up and the client library
// closes its socket; a cut after that leaves alone the descriptor that took
// the socket's number.
TEST_F(Counter, ACutAfterTheConnectionIsGoneLeavesTheDescriptorThatTookItsNumber) {
    counter->start("SELECT COUNT(*) FROM `t`");
    ASSERT_EQ(counter->wait(count), sql_counter::outcome::known);
    db.conn().exec("KILL " + std::to_string(counter->connection_id()));
    counter->start("SELECT COUNT(*) FROM `t`");
    ASSERT_EQ(counter->wait(count), sql_counter::outcome::known);
    const int number = socket_on_local_port(local_port_of(db.conn(), counter->connection_id()));
    ASSERT_GE(number, 0) << "the count connection's socket is not found";
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    db.conn().exec("KILL " + std::to_string(counter->connection_id()));
    counter->start("SELECT COUNT(*) FROM `t`");
    ASSERT_EQ(counter->wait(count), sql_counter::outcome::no_connection);
    ASSERT_EQ(::fcntl(number, F_GETFD), -1) << "the client library kept the socket of the lost connection";

    // The lowest free number from the closed one on is that number.
    const int reused = ::fcntl(pair[0], F_DUPFD_CLOEXEC, number);
    ::close(pair[0]);
    ASSERT_EQ(reused, number);
    counter->cut();
    char c = 0;
    EXPECT_TRUE(::write(reused, "x", 1) == 1 && ::read(pair[1], &c, 1) == 1 && c == 'x' &&
                ::write(pair[1], "y", 1) == 1 && ::read(reused, &c, 1) == 1 && c == 'y')
        << "the cut shut down descriptor " << number;
    ::close(reused);
    ::close(pair[1]);
}

// A count connection that stops answering at its count (a local proxy holds
// the server's replies back).
class StalledCounter : public Counter {
protected:
    void SetUp() override {
        Counter::SetUp();
        proxy.add_rule(1, fennrow_test::tcp_proxy::action::stall, "COUNT(*)");
        sql_counter::login via = login_of(s, db.name());
        via.port = proxy.port();
        stalled = std::make_unique<sql_counter>(via);
        stalled->start("SELECT COUNT(*) FROM `t`");
        const auto deadline = steady_clock::now() + std::chrono::seconds(20);
        while (proxy.fired() == 0 && steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(proxy.fired(), 1) << "the count never reached the proxy";
    }

    // The call, on a thread of its own; a call that hangs fails the test and
    // is released by a cut.
    template <class F>
    auto bounded(F call) {
        auto done = std::async(std::launch::async, call);
        if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the call waits for the connection that does not answer";
            stalled->cut();
        }
        return done.get();
    }

    fennrow_test::tcp_proxy proxy{s.server};
    std::unique_ptr<sql_counter> stalled;
};
FENNROW_SERVER_TESTS(StalledCounter);
FENNROW_THREADED_TESTS(StalledCounter);

// The end of the run cancels the count on the server and cuts its
// connection instead of waiting for it.
TEST_F(StalledCounter, FinishDoesNotWait) {
    bounded([&] { stalled->finish(s.connection()); });
    EXPECT_EQ(stalled->result(count), sql_counter::outcome::unknown);
}

// A cancelled count that gets no answer has its connection cut after a
// short grace; the connection is opened again and the next count is known.
TEST_F(StalledCounter, ACancelledCountWithoutAnswerIsCut) {
    stalled->cancel_stale(s.connection());
    stalled->start("SELECT COUNT(*) FROM `t` WHERE id > 1");
    EXPECT_EQ(bounded([&] { return stalled->wait(count); }), sql_counter::outcome::known);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(proxy.connections(), 2);
    bounded([&] { stalled->finish(s.connection()); });
}

// A sanitizer's operator new ends the program instead of throwing
// std::bad_alloc: the sanitizer builds leave this test out.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
FENNROW_SERVER_TESTS(CounterDeathTest);

// A failure on the count's thread: its copy of a huge statement finds no
// room in an address space left room for one more copy but not two. That
// count and every later one have no connection, the counter says why, and
// the process lives on.
TEST(CounterDeathTest, AFailureOnTheCountsThreadEndsTheCountsNotTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [] {
        const fennrow_test::test_server server = fennrow_test::require_test_server();
        sql_counter counter(sql_counter::login{server.host, server.user, server.password, server.port, ""});
        uint64_t count = 0;
        counter.start("SELECT COUNT(*) FROM (SELECT 1 UNION SELECT 2) AS q");
        if (counter.wait(count) != sql_counter::outcome::known || count != 2) std::_Exit(3);

        constexpr size_t size = 32u << 20;
        std::string statement = "SELECT COUNT(*) FROM (SELECT 1) AS q -- ";
        statement.resize(size, 'x');
        long pages = 0;
        {
            std::ifstream statm("/proc/self/statm");
            statm >> pages;
        }
        const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        struct rlimit before {};
        if (getrlimit(RLIMIT_AS, &before) != 0) std::_Exit(4);
        const struct rlimit tight = {used + size + size / 2, before.rlim_max};
        if (setrlimit(RLIMIT_AS, &tight) != 0) std::_Exit(4);
        counter.start(statement);  // the caller's copy fits
        const sql_counter::outcome failed = counter.wait(count);
        if (setrlimit(RLIMIT_AS, &before) != 0) std::_Exit(4);

        std::string why;
        const bool given_up = !counter.available(why);
        counter.start("SELECT COUNT(*) FROM (SELECT 1) AS q");
        const sql_counter::outcome later = counter.wait(count);
        const bool ok = failed == sql_counter::outcome::no_connection && given_up &&
                        why.find("bad_alloc") != std::string::npos && later == sql_counter::outcome::no_connection;
        if (!ok) std::fprintf(stderr, "outcomes %d %d, why: %s\n", static_cast<int>(failed), static_cast<int>(later),
                              why.c_str());
        std::_Exit(ok ? 0 : 5);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
