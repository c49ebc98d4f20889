// Cutting a server call that hangs, from another thread: the call's socket is
// shut down, and a connect that is still waiting for the server stops.
#pragma once
#include <chrono>
#include <mutex>

// A duplicate of a connection's socket, owned: shutting it down acts on the
// connection while the client library keeps its socket, and on nothing else
// once the library has closed its descriptor and the number went to another
// file. Its owner guards it against other threads.
class sql_socket_copy {
public:
    sql_socket_copy() = default;
    // socket -1: none. A descriptor that cannot be duplicated is logged and
    // leaves none.
    explicit sql_socket_copy(int socket);
    ~sql_socket_copy();
    sql_socket_copy(sql_socket_copy&& other) noexcept;
    sql_socket_copy& operator=(sql_socket_copy&& other) noexcept;

    // Ends the connection's reads and writes, a blocked read returns at once.
    void shutdown() const noexcept;
    bool empty() const noexcept { return m_fd < 0; }

private:
    int m_fd = -1;
};

class sql_call_cut {
public:
    // The call's socket becomes known when the client library first waits
    // on it.
    sql_call_cut() = default;
    sql_call_cut(const sql_call_cut&) = delete;
    sql_call_cut& operator=(const sql_call_cut&) = delete;

    // Any thread: ends the call's waiting.
    void cut();
    bool was_cut() const;
    // The call of this thread's innermost scope was cut (false without one).
    static bool this_thread_cut();
    // A connection of this thread opens anew: the socket its innermost scope
    // noted is of a connection that is gone, though its number may come back.
    static void forget_this_thread_socket();
    // Any thread: the call is cut once that moment has passed without an
    // answer (the wait checks it in its steps); a later moment replaces it.
    void cut_at(std::chrono::steady_clock::time_point when);
    // The call may wait again as long as it needs.
    void no_deadline();

    // Held by the call's thread while the call runs.
    class scope {
    public:
        explicit scope(sql_call_cut& cut);
        ~scope();
        scope(const scope&) = delete;
        scope& operator=(const scope&) = delete;

    private:
        sql_call_cut* m_previous;
    };

    // The client library's wait for a socket (installed by the engine): a
    // plain poll, cut in short steps on a thread that holds a scope. The
    // types are the library's my_socket and my_bool.
    static int io_wait(int socket, char is_read, int timeout_ms);

private:
    void note_socket(int socket);
    void forget_socket();

    // The moment has passed: cut now.
    bool cut_if_late();

    mutable std::mutex m_lock;
    // The socket the call waited on last, by number and by a copy of its own.
    int m_socket = -1;
    sql_socket_copy m_copy;
    bool m_cut = false;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
};
