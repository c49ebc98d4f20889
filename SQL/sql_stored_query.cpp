/*
 * Builds a stored query's SELECT and returns the server's reason it cannot be converted, or an
 * empty string when it can.
 */
#include "sql_stored_query.h"

#include "sql_client_error.h"
#include "sql_conn.h"
#include "sql_engi.h"
#include "sql_excep.h"
#include "sql_query_check.h"
#include "sql_query_text.h"
#include "tk_utils.h"

std::string sql_stored_query_problem(sql_engine& engine, const std::wstring& query) {
    const std::string statement = tk_to_utf8(sql_select_statement(query, true));
    std::string reason = sql_query_problem(engine.get_connection().get(), statement);
    if (!reason.empty()) {
        // A reason may come from a lost connection rather than from the server. The connection's
        // error tells the two apart, and only a loss is thrown.
        const sql_exception state = sql_error_of(engine.get_connection().get());
        if (sql_is_connection_lost(state)) throw state;
    }
    return reason;
}
