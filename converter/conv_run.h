// One conversion run: what it takes from its set-up to its end, each held by
// a member that gives it back. Members are made in the order they are
// declared and given back in the reverse order, so that the folder is let go
// before the database, the count is finished (or, after a stop, the server
// sessions the stop cut are ended) while the main connection can still be
// cut, and the session reads only until last.
#pragma once
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "conv_stop.h"
#include "csv_util.h"
#include "csv_vali.h"
#include "sql_read_only.h"
#include "udb_conv.h"

class csv_finishing;
class csv_folder_lock;
class kellvar_converter;
class sql_call_cut;
class sql_counter;
class sql_engine;
class tk_exception;
class udb_database;
class udb_recordset;

// Which entries of the run's list are done, kept until the run's end is
// reported (a stopped run names those it did not convert).
struct conv_run_marks {
    // The entry of table_queries the run is at.
    size_t next_entry = 0;
    // Per entry of table_queries: it failed or ended early, so it has no
    // complete file.
    std::vector<bool> incomplete;
};

// A line of the console run on the stream; control characters of names and
// messages are shown escaped.
void conv_console_line(FILE* stream, const std::string& text);

// The names of the list's tables (entries without a query), viewed where
// they are: the list must not move while the set is used.
std::unordered_set<std::wstring_view> conv_listed_tables(const std::vector<udb_converter::name_query>& entries,
                                                         size_t more);

class conv_run {
public:
    // The run's set-up, in order: the session connected again after a cut,
    // made read-only, its socket kept for a stop, the counter's connection,
    // BLOB cells as text, the source database opened, the destination
    // folder locked, the list completed. Throws what ends the run. cut:
    // the run's server calls (held by the caller's scope for the whole run).
    conv_run(kellvar_converter& conv, conv_run_marks& marks, sql_call_cut& cut);
    conv_run(const conv_run&) = delete;
    conv_run& operator=(const conv_run&) = delete;

    // Every entry of the list. The normal end settles the last file and
    // reports its failure; a failure or stop that ends the run settles it
    // quietly (logged and counted) and leaves nothing sent ahead to come on
    // a connection that stays.
    void convert_all();

private:
    // The run's record counter and its registration for a stop. Given back
    // as the run ends: a stopped run ends the server sessions it cut, else
    // the count still running is finished on the main connection.
    class counter_hold {
    public:
        counter_hold(conv_run& run, std::unique_ptr<sql_counter> counter);
        ~counter_hold();
        counter_hold(const counter_hold&) = delete;
        counter_hold& operator=(const counter_hold&) = delete;
        sql_counter* get() const { return m_counter.get(); }

    private:
        conv_run& m_run;
        std::unique_ptr<sql_counter> m_counter;
        std::optional<conv_stop_hub::counter_entry> m_entry;
    };

    // The engine gives BLOB and binary string cells as text until the run
    // ends.
    class blob_text_hold {
    public:
        explicit blob_text_hold(sql_engine& engine);
        ~blob_text_hold();
        blob_text_hold(const blob_text_hold&) = delete;
        blob_text_hold& operator=(const blob_text_hold&) = delete;

    private:
        sql_engine& m_engine;
        bool m_saved;
    };

    // A complete entry's file that the writer completes while the next
    // entry's statement runs.
    struct finishing_entry {
        std::shared_ptr<csv_finishing> file;  // null: none
        size_t entry = 0;
        std::wstring name;
        std::wstring file_name;
        bool replaces = false;  // it replaces an earlier file of the folder
    };

    // A call of the run's set-up, cut after setup_call_limit; a call cut so
    // throws that the server does not answer.
    void bounded(const std::function<void()>& call);
    // The counter of a run (null when none can be made or none is needed:
    // counted on the main connection).
    std::unique_ptr<sql_counter> open_counter();
    // A stopped run: ends the server sessions it cut, with what they run.
    void end_cut_sessions(const sql_counter* counter) noexcept;

    // One entry of the list; a failure of its own is reported and the run
    // goes on.
    void convert_listed(size_t i);
    void convert_entry(const std::wstring& name, const std::wstring& query);

    // A lost connection is opened again once and the run goes on with the
    // next entry; when that fails the run ends with one level-1 report.
    // Connects again and opens the source database anew; a failure is
    // reported once (failure_lead, then the connect's reason) and ends the
    // run as an Abort would.
    void reopen_source(const std::string& failure_lead);
    // The same after the connection was lost; the report names both reasons.
    void restore_connection(const tk_exception& lost);
    // Before an entry: the idle connection that the server closed since the
    // last one is restored (as restore_connection does), so that the entry
    // is read on a live one.
    void restore_if_closed(const std::wstring& name);
    // After a stream was cut: connects again and opens the source database
    // anew before the next entry; a failure ends the run with one report.
    void reopen_after_cut();
    // Ends the database's reading ahead; a failure leaves the connection to
    // be opened again.
    void end_reads_ahead() noexcept;
    // A table left with its stream still open: the stream is cut rather
    // than read to its end, and the connection with it.
    void abandon_stream(udb_recordset* rs) noexcept;

    // The table's line, console and log: its name and record count. Shown
    // while an entry is left (quiet), the file before it is settled quietly.
    void show_table_line(const std::wstring& name, const std::string& count_text, bool quiet = false);
    // Waits for the file that the writer completes for an earlier entry; a
    // failure is reported for that entry. Called before anything about a
    // later entry shows.
    void settle_finishing();
    // The same while the run ends early: a failure is only logged and
    // counted.
    void settle_finishing_quietly() noexcept;
    // Waits for that file and, in mode 1, deletes the spellings it replaced;
    // throws what failed.
    void complete_finishing(csv_finishing& file);

    kellvar_converter& m_conv;
    sql_engine& m_engine;
    conv_run_marks& m_marks;
    sql_call_cut& m_cut;
    const wchar_t* m_delimiter = nullptr;

    // Nothing the run sends can change the source: the session reads only,
    // until the run ends.
    std::optional<sql_read_only_session> m_read_only;
    // From the read-only hold on, a stop request may cut the connection.
    conv_stop_hub::socket_entry m_socket;
    // The record counts run on a connection of their own, beside the
    // streams; a stop cuts it too.
    std::optional<counter_hold> m_counter;
    std::optional<blob_text_hold> m_blob_text;
    std::unique_ptr<udb_database> m_db;
    // No other run writes into the folder while this one does.
    std::unique_ptr<csv_folder_lock> m_dest_lock;
    std::optional<csv_engine> m_csv;
    std::optional<csv_validator> m_validator;

    // The table of each entry in the run's order (empty for a stored query),
    // for the database to read ahead.
    std::vector<std::wstring> m_read_order;
    // The entry in work failed or ended early.
    bool m_entry_incomplete = false;
    // Whether the current entry's line was shown.
    bool m_table_line_shown = false;
    // The log told why the run counts on the main connection.
    bool m_told_counting_on_main = false;
    finishing_entry m_finishing;
};
