/*
 * Marks a session as the run's own by taking a user lock of a random name in it. Later, from
 * another connection, it proves that a given thread id still holds that lock, is logged in as the
 * expected user and, when asked, runs a given statement.
 */
#include "sql_own_session.h"

#include <mysql.h>

#include <cstdint>
#include <exception>
#include <random>

#include "sql_conn.h"
#include "sql_run.h"
#include "tk_log.h"

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// 128 random bits: no other client can guess the name.
std::string random_lock_name() {
    std::random_device device;
    std::string name = "run-session-";
    // Four 32-bit draws, each written as eight hex digits lowest nibble first, give 32 digits
    // after the prefix.
    for (int i = 0; i < 4; ++i) {
        uint32_t bits = device();
        for (int j = 0; j < 8; ++j, bits >>= 4) name += hex_digits[bits & 15];
    }
    return name;
}

// A text in a statement as hex digits, whatever it holds.
std::string text_literal(std::string_view text) {
    std::string literal = "CONVERT(X'";
    for (unsigned char c : text) {
        // High nibble first, so the byte 0x4F becomes "4f"; no quote or backslash from the text
        // can reach the statement.
        literal += hex_digits[c >> 4];
        literal += hex_digits[c & 15];
    }
    return literal + "' USING utf8mb4)";
}

}  // namespace

sql_own_session sql_mark_session(sql_connection& owner) noexcept {
    MYSQL* connection = owner.get();
    sql_own_session session;
    try {
        session.id = mysql_thread_id(connection);
        const std::string name = random_lock_name();
        // The timeout 0 makes GET_LOCK answer at once, with 1 only when granted; otherwise the
        // session keeps its id but no lock, so sql_is_own_session will refuse it.
        if (sql_scalar_u64(connection, "SELECT GET_LOCK('" + name + "', 0)") == 1u)
            session.lock = name;
        else
            tk_log(2, "The session's lock was not granted: it cannot be ended from elsewhere");
    } catch (const std::exception& e) {
        tk_log(2, "The session's lock cannot be taken: %s", e.what());
    }
    return session;
}

bool sql_is_own_session(sql_connection& connection, const sql_own_session& target, const std::string& user,
                        std::string_view statement) {
    if (target.id == 0 || target.lock.empty()) return false;
    const std::string id = std::to_string(target.id);
    // IS_USED_LOCK gives the id of the connection holding the lock, so a row exists only when the
    // thread and the lock holder are the same.
    std::string query = "SELECT ID FROM information_schema.PROCESSLIST WHERE ID = " + id +
                        " AND IS_USED_LOCK('" + target.lock + "') = " + id + " AND USER = " + text_literal(user);
    if (!statement.empty()) query += " AND INFO = " + text_literal(statement);
    return sql_scalar_u64(connection.get(), query) == target.id;
}
