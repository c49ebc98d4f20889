/*
 * Owns one MySQL client handle and at most one kept statement handle on it. Each handle gets a
 * fresh serial, so a reset can be told apart. The kept statement is always closed before its
 * client handle.
 */
#include "sql_conn.h"

#include <errmsg.h>

#include <atomic>
#include <string>

#include "sql_excep.h"

namespace {
uint64_t next_serial() noexcept {
    // Shared by every connection; the first call returns 1.
    static std::atomic<uint64_t> serial{0};
    return ++serial;
}
}  // namespace

MYSQL* sql_connection::make() {
    MYSQL* mysql = mysql_init(nullptr);
    if (!mysql) throw sql_exception(std::string("MySQL client ran out of memory"), CR_OUT_OF_MEMORY);
    return mysql;
}

sql_connection::sql_connection() : m_mysql(make()), m_serial(next_serial()) {}

sql_connection::~sql_connection() {
    drop_statement();
    mysql_close(m_mysql);
}

void sql_connection::reset() {
    // Made before anything is closed, so if make() throws the old handle and its kept statement
    // stay usable.
    MYSQL* fresh = make();
    drop_statement();
    mysql_close(m_mysql);
    m_mysql = fresh;
    m_serial = next_serial();
}

int sql_connection::socket() const noexcept { return static_cast<int>(mysql_get_socket(m_mysql)); }

MYSQL_STMT* sql_connection::take_statement() noexcept {
    if (MYSQL_STMT* kept = m_kept) {
        m_kept = nullptr;
        return kept;
    }
    return mysql_stmt_init(m_mysql);
}

void sql_connection::keep_statement(MYSQL_STMT* statement) noexcept {
    if (!statement) return;
    // A handle the client library cut from its connection is not kept.
    if (!m_kept && statement->mysql == m_mysql) {
        m_kept = statement;
        return;
    }
    mysql_stmt_close(statement);
}

void sql_connection::drop_statement() noexcept {
    if (m_kept) mysql_stmt_close(m_kept);
    m_kept = nullptr;
}
