#include "sql_count.h"


#include <exception>
#include <optional>

#include <errmsg.h>
#include <mysql.h>

#include "sql_conn.h"
#include "sql_engi.h"
#include "sql_excep.h"
#include "sql_read_only.h"
#include "sql_run.h"
#include "tk_log.h"

using std::chrono::steady_clock;

sql_counter::sql_counter(login where) : where_(std::move(where)), connection_(std::make_unique<sql_connection>()) {
    worker_ = std::thread([this] { work(); });
}

sql_counter::~sql_counter() {
    stop_worker();
    // The connection closes with its owner; its socket is no longer cut.
    std::lock_guard<std::mutex> guard(cut_lock_);
    socket_ = sql_socket_copy();
}

void sql_counter::cut_connection() {
    std::lock_guard<std::mutex> guard(cut_lock_);
    if (cut_) cut_->cut();  // also a connect still waiting for the server
    socket_.shutdown();
}

void sql_counter::cut_connection_at(steady_clock::time_point when) {
    std::lock_guard<std::mutex> guard(cut_lock_);
    if (cut_) cut_->cut_at(when);
}

void sql_counter::cut() {
    stopped_ = true;
    cut_connection();
}

sql_counter::opening sql_counter::open_connection(bool again) {
    {
        // A fresh cut for the new connection: login and set-up are bounded.
        std::lock_guard<std::mutex> guard(cut_lock_);
        if (stopped_) return opening::lost;
        socket_ = sql_socket_copy();
        cut_ = std::make_unique<sql_call_cut>();
        cut_->cut_at(steady_clock::now() + setup_limit);
    }
    sql_call_cut& cut = *cut_;  // replaced by this thread only
    sql_call_cut::scope cuttable(cut);
    connection_id_ = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        session_ = sql_own_session();
    }
    bool logged_in = false;
    try {
        if (again) connection_->reset();
        MYSQL* mysql = connection_->get();
        sql_engine::set_client_options(*connection_);
        sql_engine::log_in(*connection_, where_);
        logged_in = true;
        {
            sql_socket_copy socket(static_cast<int>(mysql_get_socket(mysql)));
            std::lock_guard<std::mutex> guard(cut_lock_);
            std::swap(socket_, socket);
        }
        if (!cut.was_cut()) sql_engine::setup_session(*connection_);
        // The set-up logs its own failures; a cut one leaves no session.
        if (cut.was_cut()) throw sql_exception(std::string("The count connection does not answer"), CR_SERVER_LOST);
        // Each count is one SELECT around the table or query: in a session
        // that reads only, it is a read-only transaction of its own.
        const sql_own_session session = sql_mark_session(*connection_);
        sql_make_session_read_only(*connection_);
        cut.no_deadline();
        {
            std::lock_guard<std::mutex> guard(lock_);
            session_ = session;
        }
        connection_id_ = mysql_thread_id(mysql);
        tk_log(2, "The count connection is open (thread %lu)", connection_id_.load());
        return opening::open;
    } catch (const std::exception& e) {
        tk_log(2, "The count connection cannot be opened: %s", e.what());
        std::lock_guard<std::mutex> guard(lock_);
        why_ = e.what();
        return logged_in ? opening::lost : opening::refused;
    }
}

bool sql_counter::run_count(const std::string& statement, uint64_t& count, bool& lost) {
    sql_call_cut::scope cuttable(*cut_);
    try {
        const std::optional<uint64_t> value = sql_scalar_u64(connection_->get(), statement);
        if (!value) return false;
        count = *value;
        return true;
    } catch (const tk_exception& e) {
        lost = sql_is_connection_lost(e) || cut_->was_cut();
        tk_log(2, "The count failed: %s", e.what());
        return false;
    } catch (const std::exception& e) {
        tk_log(2, "The count failed: %s", e.what());
        return false;
    }
}

void sql_counter::publish(uint64_t job, outcome state, uint64_t count) {
    // A newer job makes this result worthless: the next loop runs it.
    if (job != posted_) return;
    count_ = count;
    state_ = state;
    done_.store(job, std::memory_order_release);
}

void sql_counter::work() noexcept {
    try {
        run_counts();
        return;
    } catch (const std::exception& e) {
        give_up(e.what());
    } catch (...) {
        give_up("an unknown failure");
    }
    answer_without_connection();
}

void sql_counter::give_up(const char* what) noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    running_ = 0;
    connecting_ = false;
    if (!usable_ || stopped_) return;
    usable_ = false;
    try {
        why_ = std::string("the count failed: ") + what;
        tk_log(2, "No count connection in this run: %s", why_.c_str());
    } catch (...) {
        why_.clear();  // no room for the reason either
    }
}

void sql_counter::answer_without_connection() {
    std::unique_lock<std::mutex> held(lock_);
    // A count answered already keeps its answer.
    uint64_t handled = done_.load(std::memory_order_relaxed);
    for (;;) {
        if (posted_ != handled) {
            handled = posted_;
            publish(handled, stopped_ ? outcome::unknown : outcome::no_connection, 0);
        }
        changed_.notify_all();
        changed_.wait(held, [&] { return quit_ || posted_ != handled; });
        if (quit_) return;
    }
}

void sql_counter::run_counts() {
    opening opened = open_connection(false);
    std::unique_lock<std::mutex> held(lock_);
    uint64_t handled = 0;
    for (;;) {
        // A connection set up but lost before its first count is opened
        // again like one lost later.
        if (opened == opening::lost && !quit_ && !stopped_ && !reopened_) {
            reopened_ = true;
            held.unlock();
            opened = open_connection(true);
            held.lock();
        }
        connecting_ = false;
        if (opened != opening::open && !stopped_) {
            if (usable_) tk_log(2, "No count connection in this run: %s", why_.c_str());
            usable_ = false;
        }
        changed_.notify_all();
        changed_.wait(held, [&] { return quit_ || (posted_ != handled && !killing_); });
        if (quit_) break;
        const uint64_t job = posted_;
        if (!usable_ || stopped_) {
            handled = job;
            publish(job, stopped_ ? outcome::unknown : outcome::no_connection, 0);
            continue;
        }
        const std::string statement = statement_;
        running_statement_ = statement;
        running_ = job;
        running_since_ = steady_clock::now();
        {
            // A moment set for an earlier count is not this one's.
            std::lock_guard<std::mutex> guard(cut_lock_);
            cut_->no_deadline();
        }
        held.unlock();
        uint64_t count = 0;
        bool lost = false;
        const bool known = run_count(statement, count, lost);
        held.lock();
        running_ = 0;
        if (lost && !quit_ && !stopped_) {
            // Gone (killed, cut, timed out): opened again once, and a count
            // still wanted runs again on it. A cut for want of a proven
            // cancel is no loss: it does not use that once up.
            connection_id_ = 0;
            if (!reopened_ || cut_unproven_) {
                if (!cut_unproven_) reopened_ = true;
                cut_unproven_ = false;
                connecting_ = true;
                held.unlock();
                opened = open_connection(true);
                held.lock();
                if (opened == opening::open && job == posted_ && job != cancelled_ && !quit_) continue;
                // A lost connection is not opened a third time.
                if (opened == opening::lost) opened = opening::refused;
            } else {
                why_ = "the count connection was lost again";
                opened = opening::refused;
            }
        }
        handled = job;
        const bool gone = opened != opening::open && !stopped_;
        publish(job, known ? outcome::known : gone ? outcome::no_connection : outcome::unknown, count);
    }
}

bool sql_counter::available(std::string& why) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (usable_) return true;
    why = why_;
    return false;
}

sql_own_session sql_counter::session() const {
    std::lock_guard<std::mutex> guard(lock_);
    return session_;
}

bool sql_counter::kill_count(sql_connection& main, const sql_own_session& target,
                             const std::string& statement) const noexcept {
    try {
        // Where main reaches another server, that id is another client's.
        if (!sql_is_own_session(main, target, where_.user, statement)) {
            tk_log(2, "The count is not found as the run's own where the main connection goes");
            return false;
        }
        sql_execute(main.get(), "KILL QUERY " + std::to_string(target.id));
        return true;
    } catch (const std::exception& e) {
        tk_log(2, "The count cannot be cancelled: %s", e.what());
        return false;
    }
}

void sql_counter::cancel_stale(sql_connection& main) noexcept {
    std::unique_lock<std::mutex> held(lock_);
    const uint64_t job = running_;
    if (job == 0) return;
    // A young count may still end by itself.
    changed_.wait_until(held, running_since_ + cancel_after, [&] { return running_ != job; });
    if (running_ != job) return;
    cancelled_ = job;
    const sql_own_session target = session_;
    const std::string statement = running_statement_;
    killing_ = true;
    held.unlock();
    tk_log(2, "A count slower than its table is cancelled");
    const bool killed = kill_count(main, target, statement);
    held.lock();
    killing_ = false;
    if (running_ == job) {
        if (killed) {
            // A connection that does not answer even that is cut.
            cut_connection_at(steady_clock::now() + answer_grace);
        } else {
            cut_unproven_ = true;
            cut_connection();
        }
    }
    held.unlock();
    changed_.notify_all();
}

bool sql_counter::counting() const {
    if (wanted_ != 0 && done_.load(std::memory_order_acquire) != wanted_) return true;
    std::lock_guard<std::mutex> guard(lock_);
    return running_ != 0;
}

void sql_counter::start(const std::string& statement) {
    std::unique_lock<std::mutex> held(lock_);
    statement_ = statement;
    wanted_ = ++posted_;
    held.unlock();
    changed_.notify_all();
}

sql_counter::outcome sql_counter::result(uint64_t& count) const {
    if (wanted_ == 0) return outcome::unknown;
    if (done_.load(std::memory_order_acquire) != wanted_) return outcome::pending;
    std::lock_guard<std::mutex> guard(lock_);
    count = count_;
    return state_;
}

sql_counter::outcome sql_counter::wait(uint64_t& count) {
    if (wanted_ == 0) return outcome::unknown;
    std::unique_lock<std::mutex> held(lock_);
    changed_.wait(held, [&] { return done_.load(std::memory_order_acquire) == wanted_; });
    count = count_;
    return state_;
}

void sql_counter::finish(sql_connection& main) noexcept {
    {
        std::unique_lock<std::mutex> held(lock_);
        quit_ = true;
        if (running_ != 0) {
            // The server's statement ends, not only the client's wait.
            const sql_own_session target = session_;
            const std::string statement = running_statement_;
            held.unlock();
            kill_count(main, target, statement);
        }
    }
    stop_worker();
}

void sql_counter::stop_worker() noexcept {
    if (!worker_.joinable()) return;
    bool busy = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
        // Neither a count nor a connect is waited for.
        busy = connecting_ || running_ != 0;
    }
    changed_.notify_all();
    if (busy) cut_connection();
    worker_.join();
}
