/*
 * Keeps what a stop request may cut under one mutex: each entry sets its pointer or socket copy
 * when built and clears it when destroyed, and cut() acts only on what is set at that moment, so
 * nothing is cut after its entry is gone.
 */
#include "conv_stop.h"

#include <utility>

#include "sql_count.h"
#include "sql_cut.h"
#include "tk_log.h"

bool conv_stop_hub::cut() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_call) m_call->cut();
    if (m_counter) m_counter->cut();
    // Without a socket copy, the result only tells whether a set-up call was registered and thus
    // cut.
    if (m_socket.empty()) {
        // A call of the set-up (the main connection's) was cut.
        return m_call != nullptr;
    }
    tk_log(2, "kellvar_converter::on_stop_request - shutting the connection down");
    m_socket.shutdown();
    return true;
}

conv_stop_hub::call_entry::call_entry(conv_stop_hub& hub, sql_call_cut& cut) : m_hub(hub) {
    std::lock_guard<std::mutex> lock(m_hub.m_lock);
    m_hub.m_call = &cut;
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

// Following -1 leaves no socket registered, so a later cut() shuts nothing down.
conv_stop_hub::socket_entry::~socket_entry() { follow(-1); }

void conv_stop_hub::socket_entry::follow(int connection_socket) {
    sql_socket_copy copy(connection_socket);
    std::lock_guard<std::mutex> lock(m_hub.m_lock);
    // The copy given up closes once the lock is let go.
    std::swap(copy, m_hub.m_socket);
}
