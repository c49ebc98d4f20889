#include "sql_cut.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "tk_log.h"

namespace {

thread_local sql_call_cut* t_current = nullptr;

// Steps of a cuttable wait, in milliseconds.
constexpr int wait_step_ms = 100;

}  // namespace

sql_socket_copy::sql_socket_copy(int socket) {
    if (socket < 0) return;
    m_fd = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (m_fd < 0) tk_log(2, "The connection's socket cannot be kept for a cut: %s", std::strerror(errno));
}

sql_socket_copy::~sql_socket_copy() {
    if (m_fd >= 0) ::close(m_fd);
}

sql_socket_copy::sql_socket_copy(sql_socket_copy&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

sql_socket_copy& sql_socket_copy::operator=(sql_socket_copy&& other) noexcept {
    std::swap(m_fd, other.m_fd);
    return *this;
}

void sql_socket_copy::shutdown() const noexcept {
    if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
}

void sql_call_cut::cut() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_cut) return;
    m_cut = true;
    tk_log(2, "sql_call_cut::cut(%d)", m_socket);
    // A blocked read returns at once; the connection is lost for good.
    m_copy.shutdown();
}

bool sql_call_cut::was_cut() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_cut;
}

bool sql_call_cut::this_thread_cut() { return t_current && t_current->was_cut(); }

void sql_call_cut::forget_this_thread_socket() {
    if (t_current) t_current->forget_socket();
}

void sql_call_cut::cut_at(std::chrono::steady_clock::time_point when) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_deadline = when;
}

void sql_call_cut::no_deadline() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_deadline = std::chrono::steady_clock::time_point::max();
}

bool sql_call_cut::cut_if_late() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_cut) return true;
        if (std::chrono::steady_clock::now() < m_deadline) return false;
    }
    tk_log(2, "sql_call_cut: no answer in time");
    cut();
    return true;
}

void sql_call_cut::note_socket(int socket) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_socket == socket) return;
    }
    // A socket the library opened again under the old number is cut in its
    // own wait, which checks the cut at every step.
    sql_socket_copy copy(socket);
    std::lock_guard<std::mutex> lock(m_lock);
    m_socket = socket;
    std::swap(m_copy, copy);
    // The library's own socket, on the thread that waits on it.
    if (m_cut && socket >= 0) ::shutdown(socket, SHUT_RDWR);
}

void sql_call_cut::forget_socket() {
    // After the call the library may close the socket and its number may be
    // given to another file.
    sql_socket_copy gone;
    std::lock_guard<std::mutex> lock(m_lock);
    m_socket = -1;
    std::swap(m_copy, gone);
}

sql_call_cut::scope::scope(sql_call_cut& cut) : m_previous(t_current) { t_current = &cut; }

sql_call_cut::scope::~scope() {
    if (t_current) t_current->forget_socket();
    t_current = m_previous;
}

int sql_call_cut::io_wait(int socket, char is_read, int timeout_ms) {
    pollfd p{static_cast<int>(socket), static_cast<short>(is_read ? POLLIN : POLLOUT), 0};
    sql_call_cut* current = t_current;
    if (current) current->note_socket(static_cast<int>(socket));
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int step = timeout_ms;
        if (current) {
            if (current->cut_if_late()) return 0;
            if (timeout_ms < 0 || timeout_ms > wait_step_ms) step = wait_step_ms;
        }
        const int rc = ::poll(&p, 1, step);
        if (rc < 0 && errno == EINTR) continue;
        if (rc != 0) return rc;
        if (!current) return 0;
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (timeout_ms >= 0 && waited >= timeout_ms) return 0;
    }
}
