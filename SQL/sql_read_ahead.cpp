/*
 * Batches the SELECT of a table with the following planned tables into one multi-statement query
 * and hands out their results one at a time. sent_ lists, in order, the tables whose results are
 * still owed. take drops earlier results through make_way, serves a pending result, or builds a
 * new batch from cursor_ onward. Multi-statement mode is on only while a batch is used, and settle
 * returns the connection to one statement at a time.
 */
#include "sql_read_ahead.h"

#include <utility>

#include "sql_client_error.h"
#include "sql_conn.h"
#include "sql_excep.h"
#include "sql_query_text.h"
#include "tk_log.h"
#include "tk_utils.h"

void sql_read_ahead::plan(std::vector<std::wstring> order) {
    order_ = std::move(order);
    cursor_ = 0;
}

sql_result_ptr sql_read_ahead::take(const std::wstring& table, const table_test& fits) {
    make_way(&table);
    if (!sent_.empty()) {
        // A null answer means the server sent no more results, so a fresh batch is built for the
        // table.
        if (sql_result_ptr result = next_result()) return result;
    }
    // The batch: the table and the next tables of the plan that fit.
    std::string text;
    std::vector<std::wstring> batch;
    size_t at = cursor_;
    while (at < order_.size() && order_[at] != table) ++at;
    if (at < order_.size() && !refused_) {
        cursor_ = at + 1;
        for (size_t k = at; k < order_.size() && batch.size() < max_tables; ++k) {
            if (order_[k].empty() || !fits(order_[k])) break;
            const std::string statement = tk_to_utf8(sql_select_statement(order_[k], false));
            // The first statement always goes in; with max_text 65536, for example, a 40000-byte
            // text takes no second statement of 30000 bytes.
            if (!text.empty() && text.size() + 1 + statement.size() > max_text) break;
            if (!text.empty()) text += ';';
            text += statement;
            batch.push_back(order_[k]);
        }
    }
    if (batch.size() < 2) {
        // Alone, as any statement other than a batch.
        multi_statements_off();
        return nullptr;
    }
    if (!multi_on_) {
        if (mysql_set_server_option(connection_.get(), MYSQL_OPTION_MULTI_STATEMENTS_ON) != 0) {
            const sql_exception refusal = sql_error_of(connection_.get());
            if (sql_is_connection_lost(refusal)) throw refusal;
            tk_log(2, "No statements sent ahead: %s", refusal.what());
            // The refusal is kept, so every later take sends its table alone.
            refused_ = true;
            return nullptr;
        }
        multi_on_ = true;
    }
    tk_log(2, "sql_read_ahead: %d tables in one batch", static_cast<int>(batch.size()));
    sql_notify_statement(text);
    // A first statement that fails is the table's failure; nothing after it ran.
    if (mysql_real_query(connection_.get(), text.data(), static_cast<unsigned long>(text.size())) != 0)
        throw sql_error_of(connection_.get());
    sent_.assign(batch.begin(), batch.end());
    first_ready_ = true;
    return next_result();
}

sql_result_ptr sql_read_ahead::next_result() {
    sent_.pop_front();
    // The first result comes with the query itself; only later ones need mysql_next_result, where
    // -1 means no more and a positive value an error.
    if (!std::exchange(first_ready_, false)) {
        const int status = mysql_next_result(connection_.get());
        if (status != 0) {
            // A failed statement ends its batch: the tables after it are
            // sent again when their turn comes.
            sent_.clear();
            if (status > 0) throw sql_error_of(connection_.get());
            return nullptr;
        }
    }
    sql_result_ptr result;
    try {
        result = sql_take_stream(connection_.get());
    } catch (...) {
        sent_.clear();
        throw;
    }
    if (!result) {
        // No rows: what follows is no longer known.
        sent_.clear();
        sql_drop_more_results(connection_.get());
    }
    return result;
}

void sql_read_ahead::drop_next() {
    // The name is logged before next_result takes it off the list.
    if (tk_log_wants(2)) tk_wlog(2, L"sql_read_ahead: the result of %s is dropped", sent_.front().c_str());
    sql_result_ptr result = next_result();
    if (!result) return;
    while (sql_fetch_row(connection_.get(), result.get())) {
    }
}

void sql_read_ahead::make_way(const std::wstring* table) {
    while (!sent_.empty() && (!table || sent_.front() != *table)) drop_next();
}

void sql_read_ahead::settle() {
    make_way(nullptr);
    multi_statements_off();
}

void sql_read_ahead::multi_statements_off() {
    if (!multi_on_) return;
    if (mysql_set_server_option(connection_.get(), MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0)
        throw sql_error_of(connection_.get());
    multi_on_ = false;
}
