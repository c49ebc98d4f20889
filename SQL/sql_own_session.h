// Proving that a server session is one of the run's own before it is
// ended: each session of the run holds a user lock of a random name, which
// another connection finds only on the very server that session is on.
#pragma once
#include <string>
#include <string_view>

class sql_connection;

// A session of the run: its server thread id (0: none) and the name of the
// lock it holds (empty: none, so it cannot be proven).
struct sql_own_session {
    unsigned long id = 0;
    std::string lock;
};

// The session of a connection just opened, with a lock of a fresh random
// name taken in it. Throws nothing: when the lock cannot be taken (logged),
// the answer names none.
sql_own_session sql_mark_session(sql_connection& connection) noexcept;

// True when, on the server `connection` reaches, the thread target.id holds
// the target's lock, is logged in as `user` and, unless `statement` is
// empty, runs that statement. Throws sql_exception when the server cannot
// say.
bool sql_is_own_session(sql_connection& connection, const sql_own_session& target, const std::string& user,
                        std::string_view statement = {});
