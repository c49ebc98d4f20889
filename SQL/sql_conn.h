// The client object of the connection to a MySQL server: made by the client
// library, closed with its connection when the owner goes. Only the SQL
// layer includes this header: above it a connection is only named.
#pragma once
#include <cstdint>

#include <mysql.h>

class sql_connection {
public:
    // A fresh client object (mysql_init); throws sql_exception when the
    // client library cannot make one.
    sql_connection();
    // Closes the kept statement and the connection, if one is open, and frees
    // the client object.
    ~sql_connection();
    sql_connection(const sql_connection&) = delete;
    sql_connection& operator=(const sql_connection&) = delete;

    // Never null.
    MYSQL* get() const noexcept { return m_mysql; }
    // Closes the client object (its kept statement first) and takes a fresh
    // one (no options set): the old pointer is gone. When no fresh one can be
    // made this throws and the old one stays.
    void reset();
    // The socket of the open connection; -1 when there is none.
    int socket() const noexcept;
    // A number of the client object, another one after each reset().
    uint64_t serial() const noexcept { return m_serial; }

    // A statement handle whose rows were all read is kept for the next
    // statement on the connection: the client library then closes the old
    // statement on the server in the packet that prepares and runs the new
    // one. Used by the thread that holds the connection, like the connection.

    // The kept handle, or a fresh one (mysql_stmt_init); null when none can
    // be made.
    MYSQL_STMT* take_statement() noexcept;
    // Keeps statement (all its rows read); closes it when one is kept
    // already or when the client library cut it from the connection.
    void keep_statement(MYSQL_STMT* statement) noexcept;

private:
    static MYSQL* make();
    void drop_statement() noexcept;

    MYSQL* m_mysql;
    MYSQL_STMT* m_kept = nullptr;
    uint64_t m_serial;
};
