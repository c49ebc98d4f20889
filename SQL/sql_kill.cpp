/*
 * Ends the run's server sessions from a separate short-lived connection. Sessions with id 0 are
 * skipped, and when none is left nothing is opened. The connection gets the engine's client
 * options plus short connect, read and write timeouts, then logs in and checks each session with
 * sql_is_own_session before sending KILL. Failures are logged, never thrown, and the count of
 * sessions ended is returned.
 */
#include "sql_kill.h"

#include <exception>
#include <string>

#include <mysql.h>
#include <mysqld_error.h>

#include "sql_client_error.h"
#include "sql_conn.h"
#include "sql_engi.h"
#include "sql_excep.h"
#include "sql_run.h"
#include "tk_log.h"

size_t sql_end_sessions(const sql_login& where, const std::vector<sql_own_session>& sessions) noexcept {
    size_t wanted = 0;
    for (const sql_own_session& session : sessions)
        if (session.id != 0) ++wanted;
    // With nothing to end, no connection is opened at all.
    if (wanted == 0) return 0;
    size_t ended = 0;
    try {
        sql_connection connection;
        MYSQL* mysql = connection.get();
        sql_engine::set_client_options(connection);
        // The same limit, in seconds, goes to all three waits: 5 with sql_end_sessions_limit as
        // declared.
        unsigned int limit = static_cast<unsigned int>(sql_end_sessions_limit.count());
        if (mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &limit) != 0) throw sql_error_of(mysql);
        if (mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &limit) != 0) throw sql_error_of(mysql);
        if (mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &limit) != 0) throw sql_error_of(mysql);
        // Same host, user, password and port as the run, with the last field left empty.
        sql_engine::log_in(connection, sql_login{where.host, where.user, where.password, where.port, std::string()});
        sql_engine::setup_session(connection);
        for (const sql_own_session& session : sessions) {
            if (session.id == 0) continue;
            try {
                // A session that ended by itself meanwhile is not found either.
                if (!sql_is_own_session(connection, session, where.user)) {
                    tk_log(2, "Server session %lu is not the run's own on this server: it is not ended",
                           session.id);
                    continue;
                }
                sql_execute(mysql, "KILL " + std::to_string(session.id));
                tk_log(2, "Server session %lu ended", session.id);
                ++ended;
            } catch (const sql_exception& e) {
                // A session that ended by itself after the check is no failure.
                if (e.error_number() == ER_NO_SUCH_THREAD) {
                    // Counted as ended, since the session is gone, which is all KILL was for.
                    ++ended;
                    continue;
                }
                // A lost connection cannot end the remaining sessions either, so it leaves the
                // loop for the outer handler, which logs it; the count reached so far is still
                // returned.
                if (sql_is_connection_lost(e)) throw;
                tk_log(3, "Server session %lu cannot be ended: %s", session.id, e.what());
            }
        }
    } catch (const std::exception& e) {
        tk_log(3, "The server sessions of the run cannot be ended: %s", e.what());
    }
    return ended;
}
