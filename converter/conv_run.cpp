// The conversion run: every selected table and stored query of the source
// database into one CSV file each.
#include "conv_run.h"

#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "conv_table_line.h"
#include "csv_lock.h"
#include "error_handler.h"
#include "kvr_conv.h"
#include "sql_alive.h"
#include "sql_count.h"
#include "sql_cut.h"
#include "sql_excep.h"
#include "sql_kill.h"
#include "tk_escape.h"
#include "tk_excep.h"
#include "tk_log.h"
#include "tk_utils.h"
#include "udb_db.h"
#include "udb_recordset.h"
#include "utf8.h"
#include "wformat.h"

namespace {

// The whole text, a zero character and the bytes of a table-list line that
// are not UTF-8 included (conv_console_line escapes them).
std::string console_text(const std::wstring& text) { return plat::utf8_encode_bytes(text); }

// A failure after which the table's file keeps its part name: the report
// says where the records written so far are.
class part_file_failure : public tk_exception {
public:
    part_file_failure(const tk_exception& e, const std::string& part_path) : tk_exception(e) {
        message_ += " (the records written so far are in " + part_path + ")";
    }
};

// A connection that could not be restored: what came before it, the failed
// connect's reason, and its code, by which the front end names the cause.
class reconnect_failure : public tk_exception {
public:
    reconnect_failure(const std::string& lead, const tk_exception& again) : tk_exception(again) {
        message_ = lead + again.what();
        level_ = 1;
    }
};

// A set-up call that got no answer in time ends the run: one report, the
// server's failure code kept.
class no_answer_failure : public tk_exception {
public:
    explicit no_answer_failure(const tk_exception& e) : tk_exception(e) { level_ = 1; }
};

// The time limit of one set-up call, lifted when the call ends.
class call_deadline {
public:
    call_deadline(sql_call_cut& cut, std::chrono::milliseconds limit) : m_cut(cut) {
        m_cut.cut_at(std::chrono::steady_clock::now() + limit);
    }
    ~call_deadline() { m_cut.no_deadline(); }
    call_deadline(const call_deadline&) = delete;
    call_deadline& operator=(const call_deadline&) = delete;

private:
    sql_call_cut& m_cut;
};

// An entry's stream: however the entry ends, a stream still open is cut
// rather than read to its end.
class open_stream {
public:
    open_stream(std::unique_ptr<udb_recordset> rs, std::function<void(udb_recordset*)> cut)
        : m_rs(std::move(rs)), m_cut(std::move(cut)) {}
    ~open_stream() {
        if (m_rs) m_cut(m_rs.get());
    }
    open_stream(const open_stream&) = delete;
    open_stream& operator=(const open_stream&) = delete;
    udb_recordset* operator->() const { return m_rs.get(); }
    udb_recordset* get() const { return m_rs.get(); }

private:
    std::unique_ptr<udb_recordset> m_rs;
    std::function<void(udb_recordset*)> m_cut;
};

// An entry's file under its part name. One that ends before its first
// record is given up; one that ends later keeps its records.
class entry_file {
public:
    entry_file(const std::wstring& path, const wchar_t* delimiter)
        : m_file(std::make_unique<csv_file>(path, delimiter, csv_file::target::part_file)) {}
    ~entry_file() {
        if (!m_settled && m_written == 0) m_file->discard();
    }
    entry_file(const entry_file&) = delete;
    entry_file& operator=(const entry_file&) = delete;

    csv_file* operator->() const { return m_file.get(); }
    csv_file& file() const { return *m_file; }
    uint64_t written() const { return m_written; }
    void count_record() { ++m_written; }
    // The file is whole, or given to the writer to complete.
    void settle() { m_settled = true; }

private:
    std::unique_ptr<csv_file> m_file;
    uint64_t m_written = 0;
    bool m_settled = false;
};

}  // namespace

void conv_console_line(FILE* stream, const std::string& text) {
    std::fputs(tk_escape_controls(text).c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

std::unordered_set<std::wstring_view> conv_listed_tables(const std::vector<udb_converter::name_query>& entries,
                                                         size_t more) {
    std::unordered_set<std::wstring_view> names;
    names.reserve(entries.size() + more);
    for (const udb_converter::name_query& e : entries)
        if (e.second.empty()) names.insert(e.first);
    return names;
}

conv_run::counter_hold::counter_hold(conv_run& run, std::unique_ptr<sql_counter> counter)
    : m_run(run), m_counter(std::move(counter)) {
    m_entry.emplace(run.m_conv.m_stop, m_counter.get());
}

conv_run::counter_hold::~counter_hold() {
    m_entry.reset();
    // Nothing the run started keeps running on the server: a stop cut the
    // connections, else the main one is free.
    if (m_run.m_conv.stop_requested())
        m_run.end_cut_sessions(m_counter.get());
    else if (m_counter && !m_run.m_conv.m_connection_cut)
        m_counter->finish(m_run.m_engine.get_connection());
}

conv_run::blob_text_hold::blob_text_hold(sql_engine& engine) : m_engine(engine), m_saved(engine.is_blob_to_text()) {
    m_engine.set_blob_to_text(true);
}

conv_run::blob_text_hold::~blob_text_hold() { m_engine.set_blob_to_text(m_saved); }

conv_run::conv_run(kellvar_converter& conv, conv_run_marks& marks, sql_call_cut& cut)
    : m_conv(conv), m_engine(conv.engine), m_marks(marks), m_cut(cut), m_socket(conv.m_stop) {
    m_conv.check_stop();
    m_delimiter = kellvar_converter::delimiter_text(m_conv.delimiter_index);
    if (!m_delimiter) throw tk_exception(std::string("Invalid CSV delimiter"), 1);
    // A stop or a lost connection of an earlier run cut the session.
    bounded([this] { m_conv.reconnect_if_cut(); });

    if (!m_engine.is_connected()) throw tk_exception(std::string("Not connected to the MySQL server"), 1);
    bounded([this] { m_read_only.emplace(m_engine); });
    m_socket.follow(m_engine.get_socket());
    m_conv.check_stop();
    m_counter.emplace(*this, open_counter());
    m_blob_text.emplace(m_engine);

    bounded([this] { m_db = m_engine.open_db(m_conv.source, 1, std::wstring()); });
    m_conv.lock_destination();
    m_dest_lock = std::move(m_conv.m_dest_lock);
    m_csv.emplace(m_conv.destination, std::wstring());
    std::vector<udb_converter::name_query>& entries = m_conv.table_queries;
    if (m_conv.console_run && m_conv.selected_tables.empty() && entries.empty())
        bounded([this] { m_conv.selected_tables = m_db->get_table_names(); });
    // A table already in the list (an earlier run appended it, or it is
    // named twice) is not converted twice.
    entries.reserve(entries.size() + m_conv.selected_tables.size());
    std::unordered_set<std::wstring_view> listed = conv_listed_tables(entries, m_conv.selected_tables.size());
    for (const std::wstring& table : m_conv.selected_tables)
        if (listed.insert(table).second) entries.emplace_back(table, std::wstring());
    udb_progress& progress = m_conv.progress;
    progress.table_count = static_cast<uint32_t>(entries.size());
    tk_wlog(3, L"Converting database %s (%d tables)", m_conv.source.c_str(),
            static_cast<int>(progress.table_count.load()));
    if (m_conv.console_run && !m_conv.silent)
        conv_console_line(stdout, "Converting database " + console_text(m_conv.source) + "(" +
                                 std::to_string(progress.table_count.load()) + " tables)");
    m_validator.emplace(m_conv.destination);
}

void conv_run::bounded(const std::function<void()>& call) {
    const bool limited = m_conv.setup_call_limit.count() > 0;
    std::optional<call_deadline> limit;
    if (limited) limit.emplace(m_cut, m_conv.setup_call_limit);
    try {
        call();
    } catch (const tk_exception& e) {
        // A call cut by a stop request is no failure: the run ends as stopped.
        if (m_conv.stop_requested()) {
            tk_log(2, "The run's set-up was cut: %s", e.what());
            throw tk_final_exception();
        }
        if (!limited || !m_cut.was_cut()) throw;
        // The connection is gone: the next call connects again.
        m_conv.m_connection_cut = true;
        tk_log(3, "The MySQL server does not answer: %s", e.what());
        throw no_answer_failure(sql_no_answer_exception(e.what()));
    }
}

std::unique_ptr<sql_counter> conv_run::open_counter() {
    // Without streams the counts run on the main connection.
    if (m_conv.definitions_only) return nullptr;
    try {
        return std::make_unique<sql_counter>(m_conv.run_login());
    } catch (const std::exception& e) {
        tk_log(2, "No record counts in this run: %s", e.what());
        return nullptr;
    }
}

void conv_run::end_cut_sessions(const sql_counter* counter) noexcept {
    std::vector<sql_own_session> sessions;
    if (m_conv.m_connection_cut) sessions.push_back(m_engine.get_session());
    if (counter) sessions.push_back(counter->session());
    // On a connection of its own, which the stop did not cut.
    sql_call_cut own;
    sql_call_cut::scope uncut(own);
    const size_t ended = sql_end_sessions(m_conv.run_login(), sessions);
    tk_log(2, "Server sessions of the stopped run ended: %zu", ended);
}

void conv_run::reopen_source(const std::string& failure_lead) {
    m_socket.follow(-1);
    // Nothing of the old session is used again.
    m_db.reset();
    try {
        bounded([this] { m_conv.connect_mysql_server(); });
        m_conv.m_connection_cut = false;
        m_socket.follow(m_engine.get_socket());
        m_conv.check_stop();
        bounded([this] { m_db = m_engine.open_db(m_conv.source, 1, std::wstring()); });
        m_db->plan_reads(m_read_order);
    } catch (const tk_exception& again) {
        // A later run (the wizard's) connects before it starts.
        m_conv.m_connection_cut = true;
        m_conv.check_stop();
        // One report, then the run ends as an Abort would end it.
        m_conv.report_run_failure(reconnect_failure(failure_lead, again), m_marks);
        throw tk_final_exception();
    }
    tk_log(3, "Connected to the MySQL server again");
}

void conv_run::restore_connection(const tk_exception& lost) {
    tk_log(3, "The connection to the MySQL server was lost: %s", lost.what());
    reopen_source(std::string(lost.what()) + "; connecting again failed: ");
}

void conv_run::restore_if_closed(const std::wstring& name) {
    // Results sent ahead are on their way: the connection is not idle.
    if (m_db->has_reads_ahead()) return;
    try {
        sql_check_idle(m_engine.get_connection());
    } catch (const tk_exception& e) {
        settle_finishing();
        m_conv.check_stop();
        // A failed reconnect is reported for the entry.
        m_conv.handler().set_context(name);
        restore_connection(e);
    }
}

void conv_run::reopen_after_cut() {
    if (!m_conv.m_connection_cut.load()) return;
    tk_log(2, "The connection was cut: connecting again");
    reopen_source("Cannot connect to the MySQL server again: ");
}

void conv_run::end_reads_ahead() noexcept {
    if (!m_db) return;
    try {
        m_db->end_reads_ahead();
    } catch (const std::exception& e) {
        // The connection is not used again as it is.
        tk_log(2, "The statements sent ahead cannot be ended: %s", e.what());
        m_conv.m_connection_cut = true;
    }
}

void conv_run::abandon_stream(udb_recordset* rs) noexcept {
    try {
        // Closing it as it is would receive and drop every row left.
        if (rs && rs->cut_stream()) {
            tk_log(2, "The stream left open was cut");
            m_conv.m_connection_cut = true;
        }
    } catch (const std::exception& e) {
        tk_log(3, "ERROR: %s", e.what());
    }
}

void conv_run::complete_finishing(csv_finishing& file) {
    file.wait();
    if (m_finishing.replaces) m_csv->delete_replaced(m_finishing.file_name, file.path());
}

void conv_run::settle_finishing() {
    if (!m_finishing.file) return;
    const std::shared_ptr<csv_finishing> file = std::move(m_finishing.file);
    try {
        complete_finishing(*file);
    } catch (const tk_exception& e) {
        m_marks.incomplete[m_finishing.entry] = true;
        m_conv.handler().set_context(m_finishing.name);
        m_conv.report(e, false);
    }
}

void conv_run::settle_finishing_quietly() noexcept {
    if (!m_finishing.file) return;
    const std::shared_ptr<csv_finishing> file = std::move(m_finishing.file);
    try {
        complete_finishing(*file);
    } catch (const std::exception& e) {
        m_marks.incomplete[m_finishing.entry] = true;
        ++m_conv.errors_reported;
        tk_log(3, "ERROR:\n%s", e.what());
    }
}

void conv_run::show_table_line(const std::wstring& name, const std::string& count_text, bool quiet) {
    if (quiet)
        settle_finishing_quietly();
    else
        settle_finishing();
    m_table_line_shown = true;
    tk_wlog(3, L"Converting table %s (%s records)", name.c_str(), tk_from_utf8(count_text).c_str());
    if (m_conv.console_run && !m_conv.silent)
        conv_console_line(stdout, "Converting table " + console_text(name) + "(" + count_text + " records)");
}

void conv_run::convert_all() {
    const std::vector<udb_converter::name_query>& entries = m_conv.table_queries;
    m_marks.incomplete.assign(entries.size(), false);
    m_read_order.clear();
    for (const udb_converter::name_query& e : entries)
        m_read_order.push_back(e.second.empty() ? e.first : std::wstring());
    m_db->plan_reads(m_read_order);
    try {
        for (size_t i = 0; i < entries.size(); ++i) convert_listed(i);
        end_reads_ahead();
        settle_finishing();
    } catch (...) {
        // A run that ends early leaves nothing sent ahead to come on a
        // connection that stays; a stop or a cut connection is ended by
        // other means.
        if (!m_conv.stop_requested() && !m_conv.m_connection_cut) end_reads_ahead();
        // The last file is complete or given up before the folder is let go.
        settle_finishing_quietly();
        throw;
    }
    m_marks.next_entry = entries.size();
    m_conv.handler().clear_context();
    m_conv.progress.table_count = 0;
    m_conv.progress.tables_done = 0;
}

void conv_run::convert_listed(size_t i) {
    udb_progress& progress = m_conv.progress;
    m_marks.next_entry = i;
    m_entry_incomplete = false;
    m_conv.check_stop();
    // The entry before left its stream cut.
    reopen_after_cut();
    const std::wstring name = m_conv.table_queries[i].first;
    const std::wstring query = m_conv.table_queries[i].second;
    // The status names this entry from now on, also while a failure of its
    // look-up is reported.
    progress.current_table = name;
    progress.record_count = 0;
    progress.current_record = 0;

    // Stored queries are no tables: only tables are looked up.
    if (query.empty() && !m_db->is_table_exist(name)) {
        settle_finishing();
        m_marks.incomplete[i] = true;
        tk_wlog(3, L"Table %s not exists", name.c_str());
        if (m_conv.console_run) {
            ++m_conv.errors_reported;
            if (!m_conv.silent) conv_console_line(stderr, "Table " + console_text(name) + " not exists");
        } else {
            m_conv.handler().clear_context();
            m_conv.report(tk_exception(L"Table " + name + L" not exists", 0), false);
        }
        ++progress.tables_done;
        return;
    }

    m_table_line_shown = false;
    try {
        // Nothing of the entry is read yet: a connection lost while idle
        // costs it nothing.
        restore_if_closed(name);
        // The session reads only, also one opened since. A table is read by
        // the run's own statements; a stored query, the user's text, runs in
        // a read-only transaction of its own, which nothing the text says
        // can switch off.
        if (m_read_only) m_read_only->hold();
        std::optional<sql_read_only_transaction> reading;
        if (!query.empty()) {
            m_db->end_reads_ahead();
            reading.emplace(m_engine.get_connection());
        }
        convert_entry(name, query);
        if (m_entry_incomplete) m_marks.incomplete[i] = true;
    } catch (const tk_exception& e) {
        m_marks.incomplete[i] = true;
        settle_finishing();
        m_conv.check_stop();
        // The table's line is the first message about it, also when the
        // table failed before its count was known.
        if (!m_table_line_shown) show_table_line(name, "?");
        m_conv.handler().set_context(name);
        if (sql_is_connection_lost(e)) restore_connection(e);
        m_conv.report(e, false);
    }
    // An entry that ended without a stream of its own.
    if (m_finishing.entry != i) settle_finishing();
    // The entry's count is no longer wanted. Its stream is closed, and
    // nothing sent ahead is left to come, so the main connection is free to
    // cancel it.
    if (sql_counter* counter = m_counter->get()) {
        if (counter->counting()) end_reads_ahead();
        counter->cancel_stale(m_engine.get_connection());
    }
    ++progress.tables_done;
}

void conv_run::convert_entry(const std::wstring& name, const std::wstring& query) {
    udb_progress& progress = m_conv.progress;
    error_handler& handler = m_conv.handler();
    // The file takes the rows and the column names: nothing else of a table is looked up.
    open_stream rs(query.empty() ? m_db->get_table(name, udb_database::table_rows_only)
                                 : m_db->get_query(name, query, 1),
                   [this](udb_recordset* open) { abandon_stream(open); });
    if (!rs.get() || rs->get_schema().size() == 0) return;

    // The file name: the entry's own name when it is fit for a file, else a
    // generated one. Either is kept from every later entry of the run, also
    // when the entry is skipped below.
    csv_validator& validator = *m_validator;
    const bool generated = !validator.is_acceptable(name);
    const std::wstring file_name = generated ? validator.get_safe_name(name) : name;
    if (generated) {
        if (tk_log_wants(2)) tk_wlog(2, L"Store generated table name '%s'", file_name.c_str());
        validator.add_existing_name(file_name);
    }
    validator.add_restricted_name(file_name);

    // Mode 1: the table's earlier file stays until the new one is complete
    // and takes its place.
    bool replaces = false;
    if (m_csv->is_table_exist(file_name)) {
        if (m_conv.mode == 2) {
            if (tk_log_wants(2)) tk_wlog(2, L"Skipping existing file for '%s'", name.c_str());
            return;
        }
        replaces = m_conv.mode == 1;
    }

    // The file has its name only once the table is complete: until then it
    // is written under its part name. The header is written from the
    // columns of the result that fills the file, once its stream is open.
    entry_file file(m_csv->get_full_file_name(file_name), m_delimiter);
    // A table that ends before its first record leaves no part file; one
    // that ends later leaves its records in it, and its report says so.
    auto report_end = [&](const tk_exception& e) {
        if (file.written() == 0) {
            file->discard();
            m_conv.report(e, false);
        } else {
            m_conv.report(part_file_failure(e, file->output_path()), false);
        }
    };

    // The table's line is its first message: shown when the count is known,
    // before any report about the table, or at its end. While the entry is
    // left by a failure that ends the run, the file before it is settled
    // quietly.
    bool leaving = false;
    conv_table_line line([&](const std::string& count_text, bool exact, uint64_t count) {
        if (exact) progress.record_count = count;
        show_table_line(name, count_text, leaving);
    });
    udb_recordset* counted = rs->is_counted_apart() ? rs.get() : nullptr;
    // "Definitions only" runs no stored query, also not to count its rows.
    if (m_conv.definitions_only && !query.empty()) counted = nullptr;
    sql_counter* counter = m_counter->get();
    std::string no_counter;
    if (counted && (!counter || !counter->available(no_counter))) {
        // No count connection: counted before the stream.
        if (counter && !m_told_counting_on_main) {
            m_told_counting_on_main = true;
            tk_log(3, "The records are counted on the main connection: %s", no_counter.c_str());
        }
        m_db->end_reads_ahead();
        // Each later table is counted here before its stream too: tables
        // sent ahead would be dropped and sent again, table after table.
        if (!m_read_order.empty()) {
            m_read_order.clear();
            m_db->plan_reads(m_read_order);
        }
        try {
            counted->count();
        } catch (const tk_exception& e) {
            tk_log(2, "The rows cannot be counted: %s", e.what());
        }
        // A stop cuts a count that runs here.
        m_conv.check_stop();
        counted = nullptr;
    }
    if (!counted) line.counted_before(rs->is_record_count_known(), rs->get_record_count());
    auto show_at_end = [&](bool complete) { line.at_end(complete, progress.current_record.load()); };

    if (m_conv.definitions_only) {
        if (m_conv.include_field_names) file->write_header(rs->get_schema());
        // The file is whole: it takes its name, and in mode 1 the place of
        // the table's earlier file.
        file.settle();
        file->complete();
        if (replaces) m_csv->delete_replaced(file_name, file->output_path());
        return;
    }

    // A failure that leaves the table is reported after its line.
    auto leave_shown = [&] {
        leaving = true;
        try {
            show_at_end(false);
        } catch (...) {
            tk_log(3, "The table's line cannot be shown");
        }
    };
    try {
        // The table ends at the end of its stream, whatever the count said.
        rs->reset();
    } catch (...) {
        leave_shown();
        throw;
    }
    // The file of the entry before was completed meanwhile; a report about
    // it that ends the run leaves this table's line unshown.
    settle_finishing();
    bool complete = true;
    try {
        if (m_conv.include_field_names) file->write_header(rs->get_schema());
        // The count starts beside the stream once its first page is in: a
        // table whose rows all came with it needs none.
        if (counted && !counted->is_stream_done()) {
            counter->start(tk_to_utf8(counted->count_statement()));
            line.count_beside([counter](uint64_t& count) { return counter->result(count); });
        }
        while (!rs->is_eof()) {
            line.poll();
            m_conv.check_stop();
            const uint64_t number = progress.current_record.load() + 1;
            if (tk_log_wants(1)) tk_log(1, "Converting record #%" PRIu64, number);
            bool ends_table = false;
            try {
                udb_record* record = rs->get_record();
                if (!record) throw tk_exception(std::string("The record cannot be read"), 0);
                file->append_record(*record);
                file.count_record();
            } catch (const tk_exception& e) {
                m_conv.check_stop();
                // A lost connection ends the table; the run connects again
                // and reports it, naming a part file left behind.
                if (sql_is_connection_lost(e)) {
                    if (file.written() == 0) throw;
                    throw part_file_failure(e, file->output_path());
                }
                // A failed write left whole records only: the report names
                // the first record that the file does not hold.
                const uint64_t named = file->failed() ? file->records_kept() + 1 : number;
                handler.set_context(plat::wformat(L"%s, record #%I64u", name.c_str(), named));
                // A level-0 failure ends the table (and the console program
                // ends at any other level); the part file keeps the records
                // written before it.
                ends_table = e.level() == 0;
                show_at_end(false);
                if (ends_table || m_conv.console_run)
                    report_end(e);
                else
                    m_conv.report(e, false);
            }
            if (ends_table) {
                complete = false;
                break;
            }
            ++progress.current_record;
            try {
                rs->next();
            } catch (const tk_exception& e) {
                // The next record could not be read: the table ends here.
                m_conv.check_stop();
                if (sql_is_connection_lost(e)) {
                    if (file.written() == 0) throw;
                    throw part_file_failure(e, file->output_path());
                }
                handler.set_context(
                    plat::wformat(L"%s, record #%I64u", name.c_str(), progress.current_record.load() + 1));
                complete = false;
                show_at_end(false);
                report_end(e);
                break;
            }
        }
        // A file whose write failed (reported, and the run went on) never
        // takes its name.
        if (file->failed()) complete = false;
        show_at_end(complete);
    } catch (...) {
        leave_shown();
        throw;
    }
    if (complete) {
        // The writer completes the file while the next entry's statement
        // runs; its outcome is reported before anything of that entry.
        file.settle();
        m_finishing = {file->finish_later(), m_marks.next_entry, name, file_name, replaces};
    } else {
        file->close();
        m_entry_incomplete = true;
    }
}
