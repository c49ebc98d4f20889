// The stored functions a stored query calls. Their bodies run with the
// session's rights: the read-only session and transaction stop their writes
// to tables, but not a file written by SELECT ... INTO OUTFILE, SET GLOBAL,
// KILL or a user lock, whatever the function declares (NO SQL, READS SQL
// DATA). What a body does cannot be known before it runs, so a query that
// calls one is not run.
#pragma once
#include <string>
#include <string_view>

#include <mysql.h>

// Why the statement (UTF-8) is not run: a name that stands before "(" in it
// is a stored function the session can see (an unqualified name in the
// session's database, a qualified one in its schema), also where a built-in
// function of that name is meant. Empty when there is none. Throws
// sql_exception when the look-up fails.
std::string sql_stored_function_problem(MYSQL* connection, std::string_view statement);
