#include "sql_query_functions.h"

#include <errmsg.h>

#include <set>
#include <utility>

#include "sql_excep.h"
#include "sql_query_kind.h"
#include "sql_run.h"

// Collects the distinct names written before "(" in a statement and asks
// information_schema.ROUTINES, in one query, whether any of them is a stored function. The first
// match in schema and name order becomes the refusal message.
std::string sql_stored_function_problem(MYSQL* connection, std::string_view statement) {
    std::set<std::pair<std::string, std::string>> called;
    // The set drops repeats and sorts the pairs, so "f(1)+f(2)" is looked up once.
    for (const sql_called_name& n : sql_called_names(statement)) called.emplace(n.schema, n.name);
    if (called.empty()) return std::string();

    // Names of routines compare without case, as the server calls them.
    std::string where;
    for (const auto& [schema, name] : called) {
        if (!where.empty()) where += " OR ";
        where += "(ROUTINE_SCHEMA = ";
        // An unqualified name is looked for in the session's current database; for example, f and
        // db.g give (ROUTINE_SCHEMA = DATABASE() AND ROUTINE_NAME = 'f') OR (ROUTINE_SCHEMA = 'db'
        // AND ROUTINE_NAME = 'g').
        if (schema.empty()) {
            where += "DATABASE()";
        } else {
            where += '\'';
            where += sql_escape_for(connection, schema);
            where += '\'';
        }
        where += " AND ROUTINE_NAME = '";
        where += sql_escape_for(connection, name);
        where += "')";
    }
    const std::string lookup =
        "SELECT ROUTINE_SCHEMA, ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_TYPE = 'FUNCTION' AND (" +
        where + ") ORDER BY ROUTINE_SCHEMA, ROUTINE_NAME LIMIT 1";
    sql_result_ptr result = sql_open_stream(connection, lookup);
    if (!result) throw sql_exception(std::string("The stored functions cannot be listed"), CR_UNKNOWN_ERROR);
    std::string found;
    if (MYSQL_ROW row = sql_fetch_row(connection, result.get())) {
        const unsigned long* lengths = sql_fetch_lengths(result.get());
        found = std::string(row[0], lengths[0]) + "." + std::string(row[1], lengths[1]);
        // The rest of the stream (none: LIMIT 1) is read before the result goes.
        while (sql_fetch_row(connection, result.get())) {
        }
    }
    // No row means none of the names is a stored function, which also covers keywords that stand
    // before "(".
    if (found.empty()) return std::string();
    return "The query is refused: it calls the stored function " + found +
           ", whose body may do more than read (write a file, change a global setting, end a session)";
}
