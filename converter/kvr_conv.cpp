#include "kvr_conv.h"

#include <string_view>
#include <unordered_set>

#include "conv_run.h"
#include "csv_format.h"
#include "csv_lock.h"
#include "error_handler.h"
#include "init_conv.h"
#include "sql_cut.h"
#include "tk_excep.h"
#include "tk_log.h"
#include "tk_utils.h"

kellvar_converter::kellvar_converter(kellvar_program program, error_handler& handler)
    : mysql_converter_impl(handler),
      tk_serializer(kellvar_registry_key),
      console_run(program == kellvar_program::console),
      remember_settings(program == kellvar_program::gui) {
    tk_log(2, "kellvar_converter::ctor");
    if (remember_settings) {
        serialize(false);
    } else {
        include_field_names = true;
        delimiter_index = csv_default_delimiter;
    }
}

kellvar_converter::~kellvar_converter() {
    tk_log(2, "kellvar_converter::dtor");
    if (remember_settings) serialize(true);
}

const wchar_t* kellvar_converter::delimiter_text(uint32_t index) {
    return csv_is_delimiter_index(index) ? csv_delimiters[index] : nullptr;
}

bool kellvar_converter::check_query(const std::wstring& query) {
    std::string reason;
    try {
        return check_query(query, reason);
    } catch (const std::exception& e) {
        tk_log(2, "The query cannot be checked: %s", e.what());
        return false;
    }
}

bool kellvar_converter::check_query(const std::wstring& query, std::string& reason) {
    reconnect_if_cut();
    return mysql_converter_impl::check_query(source, query, reason);
}

void kellvar_converter::check_stop() const {
    if (stop_requested()) {
        tk_log(3, "Conversion stopped");
        throw tk_final_exception();
    }
}

void kellvar_converter::on_stop_request() {
    // The run's own copy of the socket is shut down: never a descriptor that
    // took the number of a socket the client library closed.
    if (m_stop.cut()) m_connection_cut = true;
}

void kellvar_converter::operator()() {
    tk_log(2, "kellvar_converter::operator()");
    errors_reported = 0;
    run_stopped = false;
    not_converted.clear();
    conv_run_marks marks;
    try {
        init_conversion scope(this, console_run, on_run_start);
        // A stop request cuts every server call of this thread from here,
        // the connect and the session's set-up too.
        sql_call_cut run_cut;
        sql_call_cut::scope cuttable(run_cut);
        conv_stop_hub::call_entry cancel_call(m_stop, run_cut);
        try {
            conv_run run(*this, marks, run_cut);
            run.convert_all();
        } catch (const std::exception&) {
            // Reported while the run's scope is still open, once the run
            // gave back what it held.
            report_caught(marks);
        }
    } catch (...) {
        report_caught(marks);
    }
}

void kellvar_converter::report(const tk_exception& e, bool no_abort) {
    ++errors_reported;
    handler().handle(e, no_abort);
}

void kellvar_converter::report_run_failure(const tk_exception& e, const conv_run_marks& marks) noexcept {
    ++errors_reported;
    try {
        handler().handle(e, true);
    } catch (const tk_final_exception&) {
        // The handler ends the run: it unwinds as a stop does.
        note_stopped(marks);
    } catch (const std::exception& again) {
        tk_log(3, "ERROR:\n%s", again.what());
    } catch (...) {
        tk_log(3, "ERROR: unknown failure while reporting");
    }
}

void kellvar_converter::report_run_failure(const std::exception& e) noexcept {
    ++errors_reported;
    try {
        tk_log(3, "ERROR:\n%s", e.what());
        if (on_run_error)
            on_run_error(e.what());
        else if (console_run && !silent)
            conv_console_line(stderr, e.what());
    } catch (...) {
        tk_log(3, "ERROR: unknown failure while reporting");
    }
}

void kellvar_converter::report_caught(const conv_run_marks& marks) {
    try {
        throw;
    } catch (const tk_final_exception&) {
        tk_log(2, "The conversion ends at the user's request");
        note_stopped(marks);
    } catch (const tk_exception& e) {
        report_run_failure(e, marks);
    } catch (const std::exception& e) {
        report_run_failure(e);
    } catch (...) {
        ++errors_reported;
        tk_log(3, "ERROR: unknown failure");
        set_done();
    }
}

void kellvar_converter::note_stopped(const conv_run_marks& marks) {
    run_stopped = true;
    not_converted.clear();
    // The entries that failed before, and those not reached.
    for (size_t i = 0; i < table_queries.size(); ++i)
        if (i >= marks.next_entry || (i < marks.incomplete.size() && marks.incomplete[i]))
            not_converted.push_back(table_queries[i]);
    // A stop before the selected tables joined the list leaves them all.
    std::unordered_set<std::wstring_view> listed = conv_listed_tables(table_queries, selected_tables.size());
    for (const std::wstring& table : selected_tables)
        if (listed.insert(table).second) not_converted.emplace_back(table, std::wstring());
}

sql_login kellvar_converter::run_login() const {
    return sql_login{host, user, password, static_cast<unsigned int>(parse_port(port)), tk_to_utf8(source)};
}
