#include "conv_stop.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
    if (m_socket < 0) return false;
    tk_log(2, "kellvar_converter::on_stop_request - shutting the connection down");
    ::shutdown(m_socket, SHUT_RDWR);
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
    int copy = -1;
    if (connection_socket >= 0) {
        copy = ::fcntl(connection_socket, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) tk_log(2, "The connection's socket cannot be kept for a stop: %s", std::strerror(errno));
    }
    {
        std::lock_guard<std::mutex> lock(m_hub.m_lock);
        std::swap(copy, m_hub.m_socket);
    }
    // No stop can shut it down any more.
    if (copy >= 0) ::close(copy);
}
