/*
 * Makes the engine's session read-only and checks that the server took it. It also wraps reads in
 * a read-only transaction ended by a rollback and restores read-write when done.
 * sql_read_only_session remembers which client object and server thread it made read-only. That
 * way hold() after a reconnect sets up the new session, and the destructor resets only the session
 * it set.
 */
#include "sql_read_only.h"

#include <mysql.h>

#include <optional>
#include <string>
#include <string_view>

#include <mysqld_error.h>

#include "sql_conn.h"
#include "sql_engi.h"
#include "sql_excep.h"
#include "sql_run.h"
#include "tk_excep.h"
#include "tk_log.h"

namespace {

constexpr const char* cannot = "The MySQL session cannot be made read-only";

// The session's read-only setting: 1 when its transactions read only.
// Servers name it tx_read_only or transaction_read_only.
std::optional<uint64_t> session_read_only(MYSQL* connection) {
    try {
        return sql_scalar_u64(connection, std::string_view("SELECT @@session.tx_read_only"));
    } catch (const sql_exception& e) {
        // Only an unknown variable falls back to the other name; any other error is passed on.
        if (e.error_number() != ER_UNKNOWN_SYSTEM_VARIABLE) throw;
    }
    return sql_scalar_u64(connection, std::string_view("SELECT @@session.transaction_read_only"));
}

}  // namespace

void sql_make_session_read_only(sql_connection& owner) {
    MYSQL* connection = owner.get();
    tk_log(2, "Making the session read-only...");
    std::optional<uint64_t> read_only;
    try {
        sql_execute(connection, std::string_view("SET SESSION TRANSACTION READ ONLY"));
        read_only = session_read_only(connection);
    } catch (const tk_exception& e) {
        throw tk_exception(std::string(cannot) + ": " + e.what(), 1);
    }
    // An absent value and 0 both mean the setting did not take.
    if (read_only.value_or(0) != 1) throw tk_exception(std::string(cannot), 1);
}

void sql_make_session_read_write(sql_connection& connection) noexcept {
    try {
        sql_execute(connection.get(), std::string_view("SET SESSION TRANSACTION READ WRITE"));
    } catch (const std::exception& e) {
        tk_log(2, "The session stays read-only: %s", e.what());
    }
}

sql_read_only_transaction::sql_read_only_transaction(sql_connection& connection) : connection_(connection) {
    sql_execute(connection_.get(), std::string_view("START TRANSACTION READ ONLY"));
}

sql_read_only_transaction::~sql_read_only_transaction() {
    try {
        // A rollback ends the transaction without keeping anything; a destructor must not throw,
        // so a failure is only logged.
        sql_execute(connection_.get(), std::string_view("ROLLBACK"));
    } catch (const std::exception& e) {
        tk_log(2, "The read-only transaction cannot be ended: %s", e.what());
    }
}

sql_read_only_session::sql_read_only_session(sql_engine& engine) : engine_(engine) { hold(); }

sql_read_only_session::~sql_read_only_session() {
    if (engine_.is_connected() && holds_current()) sql_make_session_read_write(engine_.get_connection());
}

bool sql_read_only_session::holds_current() const {
    const sql_connection& current = engine_.get_connection();
    // Both must match, so a new client object or a new server thread after a reconnect counts as a
    // session not yet made read-only.
    return client_ == current.serial() && thread_ == mysql_thread_id(current.get());
}

void sql_read_only_session::hold() {
    if (holds_current()) return;
    sql_connection& current = engine_.get_connection();
    sql_make_session_read_only(current);
    client_ = current.serial();
    thread_ = mysql_thread_id(current.get());
}
