// The SELECTs of the next small tables sent ahead on the main connection as
// one multi-statement query, so that a run over many tables does not wait a
// round trip for each; their results are read in turn, one stream each.
#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <mysql.h>

#include "sql_run.h"

class sql_connection;

class sql_read_ahead {
public:
    // The most tables, and the most bytes of text, of one batch.
    static constexpr size_t max_tables = 4096;
    static constexpr size_t max_text = 64u << 10;

    using table_test = std::function<bool(const std::wstring& table)>;

    // The connection is not owned; nothing is sent until the first take.
    explicit sql_read_ahead(sql_connection& connection) : connection_(connection) {}
    sql_read_ahead(const sql_read_ahead&) = delete;
    sql_read_ahead& operator=(const sql_read_ahead&) = delete;

    // The tables the run reads, in its order: a listed table name per entry,
    // an empty name for an entry that is no table.
    void plan(std::vector<std::wstring> order);

    // The result of the table's SELECT * as a stream. When it was sent
    // ahead, it is taken (the results of the tables before it still to come
    // are received and dropped first). Else, when the table and the next
    // ones of the plan pass fits, they are sent now as one batch and the
    // table's result is taken. Null when the table goes alone, by a
    // statement of its own (the connection is then free and takes one
    // statement at a time). A statement that fails throws sql_exception; the
    // tables after it in its batch are sent again when their turn comes.
    sql_result_ptr take(const std::wstring& table, const table_test& fits);

    // Results of statements sent ahead are still to come.
    bool pending() const { return !sent_.empty(); }

    // The results still to come before the table's are received and
    // dropped; all of them when table is null or was not sent ahead.
    void make_way(const std::wstring* table);

    // Receives and drops every result still to come and turns the
    // multi-statement mode off: the connection is as after a lone statement.
    // Throws sql_exception when the connection fails.
    void settle();

private:
    // The result of the first table still to come (taken off the list);
    // null when the server sent no more.
    sql_result_ptr next_result();
    void drop_next();
    void multi_statements_off();

    sql_connection& connection_;
    std::vector<std::wstring> order_;
    size_t cursor_ = 0;              // where in order_ the next table is looked for
    std::deque<std::wstring> sent_;  // the tables whose results are still to come
    bool first_ready_ = false;       // the query was sent: its first result is next
    bool multi_on_ = false;          // the multi-statement mode is on
    bool refused_ = false;           // the server refused the mode: no batches
};
