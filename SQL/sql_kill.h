// Ending server sessions whose client side was cut (a stopped run): what
// they still run on the server ends with them.
#pragma once
#include <chrono>
#include <vector>

#include "sql_login.h"
#include "sql_own_session.h"

// Every wait of the connection that ends the sessions is this short.
inline constexpr std::chrono::seconds sql_end_sessions_limit{5};

// Sends KILL for each session (one with id 0 is left out) on a short
// connection of its own, opened as every connection of the run is, and only
// where that connection's server proves the session the run's own (it holds
// its lock there and is logged in as where.user); any other is left alone,
// its socket having been cut. Throws nothing; sessions that cannot be ended
// are logged. Answers how many were ended.
size_t sql_end_sessions(const sql_login& where, const std::vector<sql_own_session>& sessions) noexcept;
