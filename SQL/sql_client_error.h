// The failure of a client library call as an sql_exception: the error text
// and number the connection or the statement holds right after the call.
#pragma once
#include <mysql.h>

#include "sql_excep.h"

// The connection's last error (null: no connection).
sql_exception sql_error_of(MYSQL* connection);
// The statement's last error (null: no statement).
sql_exception sql_error_of(MYSQL_STMT* statement);
