// CREATE and DROP DATABASE for the engine's create_db and db_delete.
#include <string>
#include <string_view>

#include "sql_conn.h"
#include "sql_engi.h"
#include "sql_init.h"
#include "sql_run.h"
#include "tk_excep.h"
#include "tk_log.h"

namespace {

void create_database(sql_engine& engine, const std::wstring& name) {
    if (tk_log_wants(3)) tk_wlog(3, L"Creating MySQL database '%s'", name.c_str());
    if (!sql_is_plain_word(engine.character_set))
        throw tk_exception(L"Invalid character set name: " + engine.character_set, 1);
    const std::wstring statement =
        L"CREATE DATABASE " + sql_engine::get_safe_name(name) + L" character set " + engine.character_set;
    if (tk_log_wants(2)) tk_wlog(2, L"Run SQL-query: %s", statement.c_str());
    sql_execute(engine.get_connection().get(), statement);
}

// Foreign-key checks are off for the drop and on again after it; a drop
// that fails leaves them off.
void drop_database(sql_engine& engine, const std::wstring& name) {
    if (tk_log_wants(3)) tk_wlog(3, L"Deleting MySQL database '%s'", name.c_str());
    try {
        sql_execute(engine.get_connection().get(), std::string_view("SET FOREIGN_KEY_CHECKS = 0"));
    } catch (const tk_exception& e) {
        tk_log(2, "Cannot turn off foreign key check: %s", e.what());
    }
    sql_execute(engine.get_connection().get(), L"DROP DATABASE " + sql_engine::get_safe_name(name));
    try {
        sql_execute(engine.get_connection().get(), std::string_view("SET FOREIGN_KEY_CHECKS = 1"));
    } catch (const tk_exception& e) {
        tk_log(2, "Cannot turn on foreign key check: %s", e.what());
    }
}

// Linking the writing library lets the engine create and drop databases.
const bool writer_registered = [] {
    sql_engine::set_database_writer({&create_database, &drop_database});
    return true;
}();

}  // namespace
