// A stop request shuts down the run's own connection and nothing else: once
// the client library closed the socket of a lost connection, a descriptor
// that took its number stays usable.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "conv_test_util.h"
#include "tcp_proxy.h"

namespace {

using conv_test::handled_calls;
using conv_test::temp_dir;

class StopAfterLostConnection : public ::testing::Test {
protected:
    void TearDown() override { conv_test::set_handle_hook(nullptr); }

    fennrow_test::test_database db{"stop"};
    temp_dir out;
};

FENNROW_SERVER_TESTS(StopAfterLostConnection);
FENNROW_THREADED_TESTS(StopAfterLostConnection);

// Bytes pass both ways between the two ends of a socket pair.
bool carries_bytes(int a, int b) {
    char c = 0;
    return ::write(a, "x", 1) == 1 && ::read(b, &c, 1) == 1 && c == 'x' && ::write(b, "y", 1) == 1 &&
           ::read(a, &c, 1) == 1 && c == 'y';
}

TEST_F(StopAfterLostConnection, LeavesTheDescriptorThatTookTheSocketNumber) {
    conv_test::use_empty_home();
    conv_test::clear_handled_calls();
    const fennrow_test::test_server s = fennrow_test::require_test_server();
    fennrow_test::tcp_proxy proxy(s);
    // The main connection, the first through the proxy, is dropped at the
    // statement the test sends on it.
    proxy.add_rule(1, fennrow_test::tcp_proxy::action::drop, "fn-lose-the-connection");
    conv_test::recording_handler handler;
    kellvar_converter conv(kellvar_program::console, handler);
    conv.store_mysql_settings("127.0.0.1", s.user, s.password, std::to_string(proxy.port()));
    conv.connect_mysql_server();
    conv_test::aim(conv, db.name(), out);
    // A missing table is reported through the handler while the run holds
    // its connection; the second entry is not reached.
    conv.console_run = false;
    conv.table_queries = {{L"missing_one", L""}, {L"missing_two", L""}};

    int number = -1;
    bool library_closed = false;
    int reused = -1;
    bool usable = false;
    conv_test::set_handle_hook([&] {
        conv_test::set_handle_hook(nullptr);
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        number = conv.engine.get_socket();
        std::string reason;
        try {
            conv.check_query(L"SELECT 'fn-lose-the-connection'", reason);
        } catch (const tk_exception& e) {
            reason = e.what();
        }
        library_closed = number >= 0 && ::fcntl(number, F_GETFD) == -1;
        // The lowest free number from the closed one on is that number.
        if (library_closed) reused = ::fcntl(pair[0], F_DUPFD_CLOEXEC, number);
        ::close(pair[0]);
        conv.request_stop();
        usable = reused >= 0 && carries_bytes(reused, pair[1]);
        if (reused >= 0) ::close(reused);
        ::close(pair[1]);
    });
    conv();

    EXPECT_EQ(proxy.fired(), 1);
    ASSERT_TRUE(library_closed) << "the client library kept the socket of the lost connection";
    EXPECT_EQ(reused, number);
    EXPECT_TRUE(usable) << "the stop shut down descriptor " << number;
    // The stop ended the run before its second entry.
    EXPECT_TRUE(conv.done.load());
    EXPECT_TRUE(conv.run_stopped.load());
    EXPECT_EQ(conv.not_converted, (std::vector<udb_converter::name_query>{{L"missing_one", L""}, {L"missing_two", L""}}));
    ASSERT_EQ(handled_calls().size(), 1u);
    EXPECT_EQ(handled_calls()[0].text, "Table missing_one not exists");
}

}  // namespace
