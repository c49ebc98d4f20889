/*
 * Asks the server to prepare a statement without executing it and reads what the prepared
 * statement reports: its parameter count, its column count and its column metadata.
 * sql_query_problem turns each refusal into a message, while sql_describe_prepared and
 * sql_check_gives_rows throw instead.
 */
#include "sql_query_check.h"

#include <errmsg.h>

#include "sql_client_error.h"
#include "sql_excep.h"
#include "sql_query_functions.h"
#include "sql_query_kind.h"
#include "sql_run.h"

void sql_describe_prepared(MYSQL* connection, const std::string& statement,
                           const std::function<void(const MYSQL_FIELD*, unsigned int)>& describe) {
    sql_stmt_ptr stmt(mysql_stmt_init(connection));
    if (!stmt) throw sql_error_of(connection);
    sql_notify_statement(statement);
    if (mysql_stmt_prepare(stmt.get(), statement.data(), static_cast<unsigned long>(statement.size())) != 0)
        throw sql_error_of(stmt.get());
    // No result columns means the statement yields no rows; sql_no_rows_reason picks the message,
    // for example one naming a CALL.
    if (mysql_stmt_field_count(stmt.get()) == 0) throw sql_exception(sql_no_rows_reason(statement), CR_UNKNOWN_ERROR);
    // A null callback only checks the statement, and the metadata is then never fetched.
    if (!describe) return;
    // The metadata's fields live in the statement: described before it closes.
    sql_result_ptr meta(mysql_stmt_result_metadata(stmt.get()));
    if (!meta) throw sql_error_of(stmt.get());
    describe(mysql_fetch_fields(meta.get()), mysql_num_fields(meta.get()));
}

std::string sql_query_problem(MYSQL* connection, const std::string& statement) {
    sql_stmt_ptr stmt(mysql_stmt_init(connection));
    if (!stmt) {
        const std::string text = mysql_error(connection);
        return text.empty() ? std::string("The query cannot be prepared.") : text;
    }
    sql_notify_statement(statement);
    if (mysql_stmt_prepare(stmt.get(), statement.data(), static_cast<unsigned long>(statement.size())) != 0)
        return mysql_stmt_error(stmt.get());
    // After the server's own reason the checks run in this order and the first problem wins:
    // parameter markers, no columns, the local reading check, and only when that passes the
    // stored-function look-up, which queries the server and can throw.
    if (mysql_stmt_param_count(stmt.get()) != 0) return "The query has parameter markers.";
    if (mysql_stmt_field_count(stmt.get()) == 0) return "The query returns no columns.";
    std::string problem = sql_reading_problem(statement);
    if (problem.empty()) problem = sql_stored_function_problem(connection, statement);
    return problem;
}

void sql_check_gives_rows(MYSQL* connection, const std::string& statement) {
    sql_describe_prepared(connection, statement, nullptr);
}
