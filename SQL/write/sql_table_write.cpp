// Writing rows of a MySQL table: appending (multi-row batches or one
// statement per row), updating and deleting.
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sql_db_write.h"
#include "sql_engi.h"
#include "sql_excep.h"
#include "sql_report.h"
#include "sql_run.h"
#include "sql_sch.h"
#include "sql_sync.h"
#include "sql_fk_parser.h"
#include "sql_table_write.h"
#include "sql_util.h"
#include "sql_warnings.h"
#include "text.h"
#include "tk_excep.h"
#include "tk_log.h"
#include "tk_utils.h"
#include "udb_vali.h"
#include "utf8.h"

namespace {

// The source name passed with the internal-error exception in update.
constexpr const char* tab_source = "sql_tab";

// The message pair_fields throws when the record's fields and the table's columns cannot be
// paired.
const char* const structure_error =
    "The structure of data source does not conform to the destination table. For more information see "
    "Troubleshooting article of the product documentation.";

sql_engine& engine() { return *tk_singleton<sql_engine>::instance(); }

// Column names in statements: backquoted from 4.1.0 on.
std::wstring column_name(const std::wstring& name, bool quoted) {
    return quoted ? sql_engine::get_safe_name(name) : name;
}

// "`c`=literal", or "`c` IS NULL" for a field without a value. A FLOAT column
// holds a single: it is compared with that single's exact value.
std::wstring condition(const t_ftd& column, const udb_field& field) {
    // Builds one WHERE comparison. An empty or null field becomes IS NULL, because in SQL a
    // comparison with NULL matches no row.
    const std::wstring name = sql_engine::get_safe_name(column.name);
    if (field.get_type() == VT_EMPTY || field.get_type() == VT_NULL) return name + L" IS NULL";
    if (column.vartype == VT_R4 && sql_is_numeric_type(field.get_type())) {
        // A double beyond the single's range matches no FLOAT value.
        const double v = field.to_double();
        sql_check_finite(v, field.get_name());
        // A finite double can still overflow a single; 1e300 becomes infinity when cast to float.
        // Such a value is refused rather than compared with no possible match.
        if (!std::isfinite(static_cast<float>(v)))
            throw tk_exception("The value of field '" + tk_to_utf8(field.get_name()) +
                                   "' lies beyond the range of its FLOAT column",
                               0);
        return name + L"=" + tk_from_utf8(sql_float_key_literal(static_cast<float>(v)));
    }
    // Any other value uses the same literal text as an insert.
    return name + L"=" + plat::utf8_decode(to_mysql_str(&field));  // zero characters kept
}

// The start of a text for a message: at most max bytes, cut between
// characters, "..." when cut.
std::string shortened(const std::string& text, size_t max = 120) {
    // With max 120, if byte 120 is a UTF-8 continuation byte, end moves back to that character's
    // lead byte. The cut then falls before the whole character.
    if (text.size() <= max) return text;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "...";
}

// Appends "`c`=value" to a SET list; a value sent apart ("?") is bound.
void add_assignment(std::wstring& assignments, std::vector<const udb_field*>& bound, const udb_field* field,
                    const t_ftd& column) {
    if (!assignments.empty()) assignments += L", ";
    // Passing true lets get_fld_append_str return "?" for a value sent apart. That field is then
    // queued in bound, in the same order as its placeholder.
    const std::string value = get_fld_append_str(field, &column, true);
    if (value == "?") bound.push_back(field);
    assignments += sql_engine::get_safe_name(column.name) + L"=" + plat::utf8_decode(value);
}

// Field i of the current record (out of range throws).
const udb_field& record_field(udb_recordset& rs, size_t i) {
    // Without a current record, this throws the same out_of_range a bad vector index would.
    udb_record* record = rs.get_record();
    if (!record) throw std::out_of_range("invalid vector subscript");
    return *record->at(i);
}

size_t record_size(udb_recordset& rs) {
    udb_record* record = rs.get_record();
    return record ? record->size() : 0;
}

}  // namespace

sql_write_table::sql_write_table(udb_database* database, sql_connection& connection, const std::wstring& table,
                                 std::vector<udb_relationship>* relationships, uint32_t mode,
                                 const sql_catalog_columns* known)
    : sql_table(database, connection, table, relationships, mode, known) {
    // Foreign keys are read only when the mode asks for indexes and the server version number is
    // at least the value shown.
    if (reads_indexes(mode) && engine().get_server_version() >= 0x3172C) read_foreign_keys();
}

// Sends any rows still queued. A destructor must not throw, so failures here are only logged and
// never reach the caller.
sql_write_table::~sql_write_table() {
    try {
        flush();
    } catch (const std::exception& e) {
        if (tk_log_wants(3)) tk_wlog(3, L"Table '%s': ERROR '%s'", name_.c_str(), tk_from_utf8(e.what()).c_str());
    } catch (...) {
        if (tk_log_wants(3)) tk_wlog(3, L"Table '%s': ERROR '%s'", name_.c_str(), L"Unknown exception");
    }
}

sql_write_database& sql_write_table::database() const {
    // owner_ is a base-class pointer, and only a write database sends statements, so any other
    // owner is an error.
    auto* db = dynamic_cast<sql_write_database*>(owner_);
    if (!db) throw tk_exception(std::string("The table belongs to no MySQL database"), 2);
    return *db;
}

// Returns the batch limit in bytes, 1000000, kept in a function-local static. It caps both a
// queued batch and the total size of a row on the fast road.
uint64_t sql_write_table::get_max_buffer_size() {
    tk_log(1, "sql_table::get_max_buffer_size");
    static uint64_t size = 0;
    if (size == 0) size = 1000000;
    return size;
}

// Sends the queued multi-row INSERT. It first swaps the queue into locals, so a throw below leaves
// nothing queued and a later flush does not send the rows again. Rows the server refused or
// changed are gathered as failures. With an error reporter, each failure is reported and flush
// returns; otherwise one exception lists them all.
void sql_write_table::flush() {
    if (pending_batch_.empty()) return;
    std::string batch, head;
    std::vector<size_t> starts;
    std::vector<uint64_t> numbers;
    batch.swap(pending_batch_);
    head.swap(pending_head_);
    starts.swap(pending_starts_);
    numbers.swap(pending_numbers_);
    pending_rows_ = 0;
    pending_columns_ = 0;
    if (tk_log_wants(1)) tk_log(1, "Run SQL query: [%.4096s]", batch.c_str());

    struct failed_row {
        uint64_t number;
        std::string values;
        std::string error;
        unsigned int code;
    };
    std::vector<failed_row> failures;
    bool altered = false;
    // The values of queued row k run from its start to two bytes before the next start (the ", "
    // separator), or to the end. For "... VALUES(1), (2)", the first row stops before the comma,
    // giving "(1)".
    auto row_values = [&](size_t k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] - 2 : batch.size();
        return batch.substr(starts[k], end - starts[k]);
    };
    // A value the server rounded or cut (the row is stored so): the row the
    // warning names, counted from first, is reported like a refused one; a
    // warning that names no row of a batch is reported for the table.
    auto take_warnings = [&](size_t first, size_t count) {
        for (const sql_warning& w : changed_values()) {
            altered = true;
            // Maps the warning's row to a queue index; row 2 of a send starting at 0 is index 1.
            // In a one-row send, a row number outside 1..count still means that row. Otherwise the
            // index is starts.size(), which is out of range and yields number 0, a table-level
            // failure.
            const size_t k = w.row >= 1 && w.row <= count ? first + w.row - 1 : count == 1 ? first : starts.size();
            failures.push_back({k < starts.size() ? numbers[k] : 0, k < starts.size() ? row_values(k) : std::string(),
                                "The server changed a value: " + sql_warning_text(w), w.code});
        }
    };
    bool sent = false;
    try {
        database().query_append(batch);
        sent = true;
    } catch (const sql_exception& e) {
        // A one-row batch is reported as it is, since sending it again alone would fail the same
        // way.
        if (starts.size() == 1) {
            failures.push_back({numbers[0], row_values(0), e.what(), e.error_number()});
        } else {
            // The server refused the whole batch: each row on its own, so that
            // the good rows are stored and exactly the bad ones reported.
            tk_log(2, "Batch of %d rows refused (%s), rows sent one by one", static_cast<int>(starts.size()),
                   e.what());
        }
    }
    // The rows are stored: their warnings are read, nothing is sent again.
    if (sent) take_warnings(0, starts.size());
    // Runs only after the server refused a batch of several rows. Each row is sent again alone
    // with the saved head, so good rows are stored and each refusal is tied to its own row number.
    if (!sent && failures.empty()) {
        for (size_t k = 0; k < starts.size(); ++k) {
            std::string values = row_values(k);
            bool stored = false;
            try {
                database().query_append(head + " VALUES" + values);
                stored = true;
            } catch (const sql_exception& e) {
                failures.push_back({numbers[k], std::move(values), e.what(), e.error_number()});
            }
            if (stored) take_warnings(k, 1);
        }
    }
    if (failures.empty()) return;

    const std::string table = tk_to_utf8(name_);
    // Number 0 marks a warning tied to no row, which is reported for the table without row values.
    if (sql_has_error_reporter()) {
        for (const failed_row& f : failures) {
            if (f.number == 0) {
                sql_report_error(sql_exception(f.error, f.code), "Table '" + table + "'");
                continue;
            }
            sql_report_error(sql_exception(f.error + " (values " + shortened(f.values) + ")", f.code),
                             "Table '" + table + "', row " + std::to_string(f.number));
        }
        return;
    }
    std::string text = "Table '" + table + "': " + std::to_string(failures.size()) +
                       (altered ? " queued row(s) were not written as given:" : " queued row(s) were not written:");
    for (const failed_row& f : failures)
        text += (f.number == 0 ? std::string(" ")
                               : " row " + std::to_string(f.number) + " " + shortened(f.values) + ": ") +
                f.error + ";";
    // Removes the final ';'.
    text.pop_back();
    tk_log(3, "%s", text.c_str());
    // The first failure's code becomes the code of the combined exception.
    throw sql_exception(text, failures.front().code);
}

// Caches a tri-state, where a negative value means the table has not been asked yet. It is set to
// 0 before the query, so a failed or empty lookup leaves the table treated as non-transactional;
// fast_append then flushes each row on its own.
bool sql_write_table::is_transactional() {
    if (transactional_ >= 0) return transactional_ == 1;
    transactional_ = 0;
    try {
        const std::string statement =
            "SELECT e.TRANSACTIONS FROM information_schema.TABLES t JOIN information_schema.ENGINES e ON "
            "e.ENGINE = t.ENGINE WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_NAME = '" +
            sql_escape(std::string_view(tk_to_utf8(name_))) + "'";
        MYSQL* connection = database().get_connection().get();
        // Reads the engine's TRANSACTIONS column for this table in the current database; any row
        // saying YES marks it transactional.
        sql_result_ptr result = sql_open_stream(connection, std::string_view(statement));
        if (result) {
            while (MYSQL_ROW row = sql_fetch_row(connection, result.get()))
                if (row[0] && std::string_view(row[0]) == "YES") transactional_ = 1;
        }
    } catch (const tk_exception& e) {
        // Only tk_exception is caught here; the failure is logged and the table stays
        // non-transactional.
        tk_log(2, "Cannot read the table type: %s", e.what());
    }
    // A table that keeps the rows before a refused one gets one row per statement.
    if (transactional_ == 0 && tk_log_wants(2))
        tk_wlog(2, L"Table '%s' is not transactional: one row per statement", name_.c_str());
    return transactional_ == 1;
}

// Returns, for each record position, the schema column that field is written into, or null. Schema
// columns are walked in order and a field keeps the first column paired with it, so a second
// column resolving to the same field stays unpaired.
std::vector<const t_ftd*> sql_write_table::columns_of(const udb_record& record) const {
    std::vector<const t_ftd*> out(record.size(), nullptr);
    // Builds a fresh finder on each call, with the owner's names map, so the pairing follows that
    // map as it is at the time of the call.
    const sql_field_finder finder(name_, record, &owner_->get_names_map());
    for (const t_ftd* column : schema_) {
        if (!column) continue;
        const int32_t i = finder.get_column_field_idx(column->name);
        if (i < 0 || out[static_cast<size_t>(i)]) continue;
        if (tk_log_wants(1)) tk_wlog(1, L"Got mappend fn: %s", column->name.c_str());
        out[static_cast<size_t>(i)] = column;
    }
    return out;
}

// Pairs fields with columns in one of two orders. If the record is shorter than the schema, each
// field must have a column and pairs follow record order. Otherwise each schema column must have a
// field, pairs follow schema order, and extra fields are left out. Any unpaired side throws the
// structure error.
std::vector<sql_write_table::column_field> sql_write_table::pair_fields(const udb_record& record) const {
    const std::vector<const t_ftd*> columns = columns_of(record);
    std::vector<column_field> pairs;
    if (record.size() < schema_.size()) {
        tk_log(1, "Size of record is less than size of schema");
        for (size_t i = 0; i < record.size(); ++i) {
            if (!columns[i]) {
                if (tk_log_wants(2))
                    tk_wlog(2, L"Field %s not found", record.at(i) ? record.at(i)->get_name().c_str() : L"");
                throw tk_exception(std::string(structure_error), 0);
            }
            pairs.push_back({columns[i], record.at(i)});
        }
        return pairs;
    }
    tk_log(1, "Size of schema is less or equal to the size of record");
    for (const t_ftd* column : schema_) {
        if (!column) continue;
        // Finds the first record position paired with this column.
        const udb_field* field = nullptr;
        for (size_t i = 0; i < record.size() && !field; ++i)
            if (columns[i] == column) field = record.at(i);
        if (!field) {
            if (tk_log_wants(2)) tk_wlog(2, L"Field %s not found in appending record", column->name.c_str());
            throw tk_exception(std::string(structure_error), 0);
        }
        pairs.push_back({column, field});
    }
    return pairs;
}

std::string sql_write_table::column_part(const std::vector<column_field>& pairs) const {
    // Old servers get bare names; newer ones get names backquoted through get_safe_name.
    const bool quoted = !engine().is_old_version();
    std::wstring text;
    // Never IGNORE: a row the server would alter or drop must fail.
    text = owner_->get_mode() & sql_database::mode_replace ? L"REPLACE INTO " : L"INSERT INTO ";
    text += (quoted ? sql_engine::get_safe_name(name_) : name_) + L"(";
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0) text += L", ";
        text += column_name(pairs[i].column->name, quoted);
    }
    text += L")";
    return tk_to_utf8(text);
}

// Counts the row in given_ before anything can fail, so row numbers in failure reports match the
// caller's sequence. A failure of rows queued earlier is held in earlier and thrown only after
// this row is written or queued.
void sql_write_table::append_record(const udb_record& record) {
    tk_log(2, "sql_table::append_record");
    const uint32_t size = record.get_total_size();
    tk_log(2, "record size=%u", size);
    ++given_;
    sql_engine& eng = engine();
    // A failure of the rows queued before this one; reported after this row.
    std::unique_ptr<sql_exception> earlier;
    // An oversized row switches the engine-wide flag to the slow road; this file only ever clears
    // the flag.
    if (size > get_max_buffer_size()) {
        tk_log(3, "Row is too big (%u bytes), swtich to slow_append", size);
        eng.fast_insert = false;
    }
    // Rows queued on the fast road go before a row of the slow road (another
    // table's big row may have switched the roads meanwhile).
    if (!eng.fast_insert) {
        try {
            flush();
        } catch (const sql_exception& e) {
            earlier = std::make_unique<sql_exception>(e);
        }
    }
    try {
        if (eng.fast_insert)
            fast_append(record, earlier);
        else
            slow_append(record);
    } catch (const sql_exception& e) {
        // When earlier queued rows also failed, the two messages are joined so that neither
        // failure is lost.
        if (!earlier) throw;
        // Both failed: one report with both texts.
        throw sql_exception(std::string(earlier->what()) + "; and this row: " + e.what(), e.error_number());
    } catch (const tk_exception& e) {
        if (!earlier) throw;
        throw tk_exception(std::string(earlier->what()) + "; and this row: " + e.what(), e.level());
    }
    // The row counts as appended even when it is only queued and not yet sent.
    ++rec_count_;
    ++appended_;
    // The earlier failure is thrown only now, after this row was handled.
    if (earlier) throw *earlier;
}

// Builds the row's VALUES tuple and adds it to the pending batch. The batch is flushed first if
// its column list differs from this row's, or if adding ", " and the tuple would pass the limit. A
// 999990-byte batch plus 2 plus a 20-byte tuple gives 1000012, so the batch is sent first. A
// failure of that flush goes to earlier instead of being thrown.
void sql_write_table::fast_append(const udb_record& record, std::unique_ptr<sql_exception>& earlier) {
    tk_log(2, "sql_table::fast_append");
    tk_log(1, "that.size=%d", static_cast<int>(record.size()));
    const std::vector<column_field> pairs = pair_fields(record);
    std::string head = column_part(pairs);
    std::string values = "(";
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0) values += ", ";
        // Passing false writes every value inline, with no placeholders, because the batch is sent
        // as plain text.
        values += get_fld_append_str(pairs[i].field, pairs[i].column, false);
    }
    values += ")";

    if (!pending_batch_.empty() &&
        (pending_head_ != head || pending_batch_.size() + 2 + values.size() > get_max_buffer_size())) {
        if (pending_head_ != head)
            tk_log(3, "cached_rec_size=%u, that.size=%u", pending_columns_, static_cast<unsigned>(record.size()));
        try {
            flush();
        } catch (const sql_exception& e) {
            earlier = std::make_unique<sql_exception>(e);
        }
        tk_log(2, "Initialize new query...");
    }
    tk_log(1, "*** FAST INSERT MODE ***");
    if (pending_batch_.empty()) {
        pending_batch_ = head + " VALUES";
        pending_head_ = std::move(head);
        pending_columns_ = static_cast<uint32_t>(record.size());
        pending_rows_ = 1;
    } else {
        pending_batch_ += ", ";
        ++pending_rows_;
    }
    // The tuple's start offset and the row's given_ number let flush cut out and name each row
    // later.
    pending_starts_.push_back(pending_batch_.size());
    pending_numbers_.push_back(given_);
    pending_batch_ += values;
    if (tk_log_wants(1)) tk_log(1, "sql_query=[%.4096s]", pending_batch_.c_str());
    // A non-transactional table keeps the rows before a refused one. If a refused multi-row batch
    // were then sent again row by row, those rows could be stored twice, so such a table sends
    // each row at once.
    if (!is_transactional()) {
        try {
            flush();
        } catch (const sql_exception& e) {
            earlier = std::make_unique<sql_exception>(e);
        }
    }
}

// Sends one row in its own statement. A row up to the buffer limit is sent as text. A bigger row
// uses placeholders for the values get_fld_append_str sends apart, bound in column order, and the
// row must still fit within the server's max_allowed_packet.
void sql_write_table::slow_append(const udb_record& record) {
    tk_log(2, "sql_table::slow_append");
    tk_log(2, "mysql_db.get_mode()=%d", static_cast<int>(owner_->get_mode()));
    const uint32_t size = record.get_total_size();
    const bool big = size > get_max_buffer_size();
    const std::vector<column_field> pairs = pair_fields(record);
    std::string statement = column_part(pairs) + " VALUES (";
    std::vector<const udb_field*> bound;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0) statement += ", ";
        std::string value = get_fld_append_str(pairs[i].field, pairs[i].column, big);
        if (big && value == "?") bound.push_back(pairs[i].field);
        statement += value;
    }
    statement += ")";
    if (tk_log_wants(1)) tk_log(1, "Run SQL query: %.4096s", statement.c_str());
    if (!big) {
        database().query_append(statement);
        // A value the server rounded or cut makes this row fail, even though the row was stored.
        throw_if_altered();
        return;
    }
    const uint32_t max_packet = engine().get_max_allowed_packet();
    tk_log(2, "get_max_allowed_packet=%u", max_packet);
    if (max_packet < size) {
        tk_log(2, "row_tot_size > max_allowed_packet");
        throw tk_exception(std::string("Row size exceeds 'max_allowed_packet'"), 0);
    }
    database().prepared_statement(statement, bound);
    throw_if_altered();
}

// Reads the warnings of the last statement on the connection, so it must run right after that
// statement, before another statement replaces them.
std::vector<sql_warning> sql_write_table::changed_values() {
    MYSQL* connection = database().get_connection().get();
    return sql_read_warnings(connection, mysql_warning_count(connection));
}

// For example, two warnings give "The server changed a value: w1; w2", and the first warning's
// code is kept.
void sql_write_table::throw_if_altered() {
    const std::vector<sql_warning> warnings = changed_values();
    if (warnings.empty()) return;
    std::string text = "The server changed a value:";
    for (const sql_warning& w : warnings) {
        text += ' ';
        text += sql_warning_text(w);
        text += ';';
    }
    text.pop_back();
    throw sql_exception(text, warnings.front().code);
}

// Update and delete report a failure, or a statement that finds no row, to
// the process's error reporter and return: the caller goes on.
void sql_write_table::report_change_failure(const tk_exception& e) const {
    sql_report_error(e, "Table '" + tk_to_utf8(name_) + "'");
}

// Sends an UPDATE or DELETE, as a prepared statement when fields are bound and as plain text
// otherwise. Changed values and a row count of zero both count as failures. The callers catch and
// report these failures, so the surrounding work goes on.
void sql_write_table::send_change(const std::wstring& statement_text, const std::vector<const udb_field*>& bound,
                            bool update) {
    const std::string statement = plat::utf8_encode(statement_text);  // zero characters kept
    tk_log(2, update ? "UPDATE QUERY: %s" : "DELETE QUERY: %s", statement.c_str());
    uint64_t found = 0;
    if (bound.empty()) {
        database().query_append(statement);
        // The connection counts the rows an UPDATE found, changed or not.
        found = mysql_affected_rows(database().get_connection().get());
    } else {
        found = database().prepared_statement_rows(statement, bound);
    }
    throw_if_altered();
    if (found == 0)
        throw tk_exception(std::string(update ? "No row matches the key of the update"
                                              : "No row matches the key of the delete"),
                           0);
}

// Updates by the table's primary or unique key: fields on key columns become the WHERE conditions,
// and all other fields the SET list. Every key column needs a field, and a record with only key
// fields updates nothing. Errors are reported, not thrown.
void sql_write_table::update(const udb_record& record) {
    tk_log(2, "sql_table::update");
    try {
        // Queued inserts are sent first, because the row being updated may be one of them.
        flush();
        if (key_pos_ < 0) {
            tk_log(2, "There's no primary/unique key");
            throw tk_exception(std::string("There's no primary/unique key"), 0);
        }
        if (static_cast<size_t>(key_pos_) >= indexes_.size()) throw tk_mail_assertion(tab_source, 696);
        const udb_index& key = indexes_[static_cast<size_t>(key_pos_)];

        const std::vector<const t_ftd*> columns = columns_of(record);
        std::wstring assignments, conditions;
        std::vector<const udb_field*> bound;
        std::vector<bool> key_seen(key.fields.size(), false);
        for (size_t i = 0; i < record.size(); ++i) {
            const udb_field* f = record.at(i);
            if (!f) continue;
            if (!columns[i]) {
                if (tk_log_wants(2)) tk_wlog(2, L"Field '%s' is not found in schema", f->get_name().c_str());
                continue;
            }
            const t_ftd& column = *columns[i];
            size_t k = 0;
            while (k < key.fields.size() && !plat::equal_nocase(key.fields[k], column.name)) ++k;
            if (k < key.fields.size()) {
                if (tk_log_wants(1)) tk_wlog(1, L"Field %s is a part of UKey", column.name.c_str());
                if (!conditions.empty()) conditions += L" AND ";
                conditions += condition(column, *f);
                key_seen[k] = true;
                continue;
            }
            if (tk_log_wants(1)) tk_wlog(1, L"Field %s is NOT a part of UKey", column.name.c_str());
            add_assignment(assignments, bound, f, column);
        }
        // A WHERE without every key column could match several rows, so a missing key column stops
        // the update.
        for (size_t k = 0; k < key_seen.size(); ++k) {
            if (!key_seen[k]) {
                tk_log(2, "Missing primary/unique key");
                throw tk_exception("The record has no value for the key column '" + tk_to_utf8(key.fields[k]) + "'",
                                   0);
            }
        }
        if (assignments.empty()) {
            tk_log(2, "Nothing to update");
            return;
        }
        send_change(L"UPDATE " + sql_engine::get_safe_name(name_) + L" SET " + assignments + L" WHERE " + conditions,
                    bound, true);
    } catch (const tk_exception& e) {
        tk_log(2, "ERROR on UPDATE0: %s", e.what());
        report_change_failure(e);
    }
}

// Updates by a synchronisation key rather than the table's key. Every paired field goes into SET,
// including one that also appears in the key, and the WHERE comes from make_filter.
void sql_write_table::update(const udb_record& record, const std::wstring& key) {
    if (tk_log_wants(2)) tk_wlog(2, L"sql_table::update(key=%s)", key.c_str());
    try {
        flush();
        const std::vector<sql_sync::key_part> parts = sql_sync::parse(key);
        if (parts.empty()) {
            tk_log(2, "Missing key for update");
            throw tk_exception(std::string("Missing key for update"), 0);
        }
        const std::vector<const t_ftd*> columns = columns_of(record);
        std::wstring assignments;
        std::vector<const udb_field*> bound;
        for (size_t i = 0; i < record.size(); ++i) {
            const udb_field* f = record.at(i);
            if (!f) continue;
            if (!columns[i]) {
                if (tk_log_wants(2)) tk_wlog(2, L"Field '%s' is not found in schema", f->get_name().c_str());
                continue;
            }
            add_assignment(assignments, bound, f, *columns[i]);
        }
        if (assignments.empty()) {
            tk_log(2, "Nothing to update");
            return;
        }
        send_change(L"UPDATE " + sql_engine::get_safe_name(name_) + L" SET " + assignments + L" WHERE " +
                        sql_sync::make_filter(schema_, parts),
                    bound, true);
    } catch (const tk_exception& e) {
        tk_log(3, "ERROR on UPDATE: %s", e.what());
        report_change_failure(e);
    }
}

// Deletes by a synchronisation key. Every part is checked against the schema first, so a name that
// is not a column stops the delete before any statement is sent.
void sql_write_table::delete_key(const std::wstring& key) {
    if (tk_log_wants(2)) tk_wlog(2, L"sql_table::delete_key(%s)", key.c_str());
    try {
        flush();
        const std::vector<sql_sync::key_part> parts = sql_sync::parse(key);
        if (parts.empty()) throw tk_exception(std::string("Missing key for delete"), 0);
        for (const sql_sync::key_part& part : parts) {
            if (!schema_.find_field(part.name)) {
                if (tk_log_wants(2)) tk_wlog(2, L"Field '%s' is not found in schema", part.name.c_str());
                throw tk_exception("The key field '" + tk_to_utf8(part.name) + "' is not a column; nothing is deleted",
                                   0);
            }
        }
        send_change(L"delete from " + sql_engine::get_safe_name(name_) + L" where " +
                        sql_sync::make_filter(schema_, parts),
                    {}, false);
    } catch (const tk_exception& e) {
        tk_log(2, "ERROR on DELETE: %s", e.what());
        report_change_failure(e);
    }
}

// Deletes the row that matches every non-null field of the record. A field with no column stops
// the delete instead of being left out, which would widen the match.
void sql_write_table::delete_key(const udb_record& record) {
    tk_log(2, "sql_table::delete_key");
    try {
        flush();
        const std::vector<const t_ftd*> columns = columns_of(record);
        std::wstring conditions;
        for (size_t i = 0; i < record.size(); ++i) {
            const udb_field* f = record.at(i);
            if (!f) continue;
            if (!columns[i]) {
                if (tk_log_wants(2)) tk_wlog(2, L"Field '%s' is not found in schema", f->get_name().c_str());
                throw tk_exception("The field '" + tk_to_utf8(f->get_name()) + "' is not a column; nothing is deleted",
                                   0);
            }
            if (!conditions.empty()) conditions += L" AND ";
            conditions += condition(*columns[i], *f);
        }
        // A record with no usable field would give an empty WHERE, so it is refused.
        if (conditions.empty()) throw tk_exception(std::string("Missing key for delete"), 0);
        send_change(L"DELETE FROM " + sql_engine::get_safe_name(name_) + L" WHERE " + conditions, {}, false);
    } catch (const tk_exception& e) {
        tk_log(2, "ERROR on DELETE: %s", e.what());
        report_change_failure(e);
    }
}

// Takes the last field of each SHOW CREATE TABLE row as the text for sql_fk_parser, which adds the
// foreign keys it finds to the relationship list.
void sql_write_table::read_foreign_keys() {
    tk_log(2, "Extracting foreign keys");
    std::vector<udb_relationship>* list = get_relationships();
    std::unique_ptr<udb_recordset> rs = run(L"SHOW CREATE TABLE " + sql_engine::get_safe_name(name_));
    // Without a result or a relationship list, there is nowhere to put the keys.
    if (!rs || !list) return;
    rs->reset();
    while (!rs->is_eof()) {
        const size_t n = record_size(*rs);
        if (n == 0) throw std::out_of_range("invalid vector subscript");
        sql_fk_parser parser(name_, record_field(*rs, n - 1).to_string());
        parser.do_parse(*list);
        rs->next();
    }
}
