#include "conv_stop.h"

#include <utility>

#include "sql_count.h"
#include "sql_cut.h"
#include "tk_log.h"

bool conv_stop_hub::cut() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_call) {
        m_call_stopped = true;
        m_call->cut_at(std::chrono::steady_clock::now());
    }
    if (m_counter) m_counter->cut();
    if (m_socket.empty()) {
        // A call of the set-up (the main connection's) is cut in its wait.
        return m_call != nullptr;
    }
    tk_log(2, "kellvar_converter::on_stop_request - shutting the connection down");
    m_socket.shutdown();
    return true;
}

void conv_stop_hub::cut_call_at(std::chrono::steady_clock::time_point when) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_call) return;
    m_call->cut_at(m_call_stopped ? std::chrono::steady_clock::now() : when);
}

void conv_stop_hub::no_deadline() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_call && !m_call_stopped) m_call->no_deadline();
}

conv_stop_hub::call_entry::call_entry(conv_stop_hub& hub, sql_call_cut& cut) : m_hub(hub) {
    std::lock_guard<std::mutex> lock(m_hub.m_lock);
    m_hub.m_call = &cut;
    m_hub.m_call_stopped = false;
}

conv_stop_hub::call_entry::~call_entry() {
    std::lock_guard<std::mutex> lock(m_hub.m_lock);
    m_hub.m_call = nullptr;
}

conv_stop_hub::counter_entry::counter_entry(conv_stop_hub& hub, sql_counter* counter) : m_hub(hub) {
    std::lock_guard<std::mutex> lock(m_hub.m_lock);
    m_hub.m_counter = counter;
}

conv_stop_hub::counter_entry::~counter_entry() {
    std::lock_guard<std::mutex> lock(m_hub.m_lock);
    m_hub.m_counter = nullptr;
}

conv_stop_hub::socket_entry::~socket_entry() { follow(-1); }

void conv_stop_hub::socket_entry::follow(int connection_socket) {
    sql_socket_copy copy(connection_socket);
    std::lock_guard<std::mutex> lock(m_hub.m_lock);
    // The copy given up closes once the lock is let go.
    std::swap(copy, m_hub.m_socket);
}
