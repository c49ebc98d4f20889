// What a stop request from another thread cuts while a run goes on: the run's
// server calls, its record counter and its main connection's socket. The run
// registers each for as long as it holds it; the converter's stop request
// cuts what is registered.
#pragma once
#include <chrono>
#include <mutex>

#include "sql_cut.h"

class sql_counter;

class conv_stop_hub {
public:
    conv_stop_hub() = default;
    conv_stop_hub(const conv_stop_hub&) = delete;
    conv_stop_hub& operator=(const conv_stop_hub&) = delete;

    // Any thread: cuts what is registered. True when the main connection
    // was cut: its socket shut down, or its call cut in its own wait.
    bool cut();

    // The run's thread: the registered call is cut at that moment (a stop
    // already asked for cuts it at once); no_deadline lifts the moment
    // unless a stop was asked for.
    void cut_call_at(std::chrono::steady_clock::time_point when);
    void no_deadline();

    // Every server call of the run's thread, a connect too. The stop does not
    // shut the call's socket down from the stopping thread (the socket it
    // noted may be closed by then): the call is cut in its own next wait.
    class call_entry {
    public:
        call_entry(conv_stop_hub& hub, sql_call_cut& cut);
        ~call_entry();
        call_entry(const call_entry&) = delete;
        call_entry& operator=(const call_entry&) = delete;

    private:
        conv_stop_hub& m_hub;
    };

    // The run's record counter.
    class counter_entry {
    public:
        counter_entry(conv_stop_hub& hub, sql_counter* counter);
        ~counter_entry();
        counter_entry(const counter_entry&) = delete;
        counter_entry& operator=(const counter_entry&) = delete;

    private:
        conv_stop_hub& m_hub;
    };

    // A duplicate of the main connection's socket, owned here: shutting it
    // down acts on the connection's socket while the client library keeps
    // it, and on nothing else once the library closed its own descriptor.
    class socket_entry {
    public:
        explicit socket_entry(conv_stop_hub& hub) : m_hub(hub) {}
        // Unregisters and closes the duplicate.
        ~socket_entry();
        socket_entry(const socket_entry&) = delete;
        socket_entry& operator=(const socket_entry&) = delete;

        // Takes a duplicate of the connection's socket (-1: none from now).
        void follow(int connection_socket);

    private:
        conv_stop_hub& m_hub;
    };

private:
    std::mutex m_lock;
    sql_call_cut* m_call = nullptr;
    // A stop came while the call was registered.
    bool m_call_stopped = false;
    sql_counter* m_counter = nullptr;
    // The socket_entry's copy of the main connection's socket.
    sql_socket_copy m_socket;
};
