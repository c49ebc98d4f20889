// What a stop request from another thread cuts while a run goes on: the run's
// server calls, its record counter and its main connection's socket. The run
// registers each for as long as it holds it; the converter's stop request
// cuts what is registered.
#pragma once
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

    // Every server call of the run's thread, a connect too. A cut stays: a
    // later time limit of the run's set-up does not undo it.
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
    sql_counter* m_counter = nullptr;
    // The socket_entry's copy of the main connection's socket.
    sql_socket_copy m_socket;
};
