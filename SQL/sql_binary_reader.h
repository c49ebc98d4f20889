// The rows of a prepared statement by the binary protocol: each value read
// straight from the received row, each row into one cell per column.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <mysql.h>

#include "sql_lone_array.h"
#include "sql_rec.h"
#include "sql_row_page.h"
#include "sql_run.h"
#include "sql_types.h"

class sql_connection;

class sql_binary_reader {
public:
    // Prepares and runs the statement when the server and every column
    // allow (sql_binary_protocol_fits); null to use the text protocol
    // instead, with any rows already run dropped. checked: set once the
    // prepared statement was seen to give rows; a statement checked already
    // (a table's) is prepared and run in one round trip. A failed run throws
    // sql_exception.
    static std::unique_ptr<sql_binary_reader> open(sql_connection& connection, const std::string& statement,
                                                   bool& checked);
    ~sql_binary_reader() { close(); }  // before the columns its rows are read into
    sql_binary_reader(const sql_binary_reader&) = delete;
    sql_binary_reader& operator=(const sql_binary_reader&) = delete;

    // The column descriptions (valid until the statement closes).
    const MYSQL_FIELD* fields() const { return fields_; }
    unsigned int field_count() const { return field_count_; }

    // The next row into cells() (columns: the described ones, whose rules
    // tell how a huge value is kept); false at the end. A broken stream
    // throws sql_exception.
    bool fetch(const sql_columns& columns, size_t& row_bytes);
    sql_cell* cells() { return cells_.data(); }
    // The next row packed straight into page by layout(); false at the
    // end. Read back by the layout, the page gives the cells fetch gives.
    bool fetch_into(const sql_columns& columns, sql_row_page& page);
    // How fetch_into packs the rows, made from the columns when opened.
    const sql_row_layout& layout() const { return layout_; }
    size_t size() const { return cells_.size(); }

    // The statement has not been closed.
    bool is_open() const { return stmt_ != nullptr; }
    // Closes the statement (unread rows are read and dropped). A statement
    // read to its end is kept for the connection's next one.
    void close();

private:
    // One column and what its value of the current row was read into.
    struct column {
        enum_field_types type = MYSQL_TYPE_NULL;
        unsigned int decimals = 0;
        sql_cell::kind_t kind = sql_cell::bytes;
        bool temporal = false;
        // How the value is read from the row: its bytes on the wire.
        enum read_t : uint8_t {
            read_int8, read_uint8, read_int16, read_uint16, read_int32, read_uint32, read_int64,
            read_real4, read_real8, read_time, read_bytes, read_nothing
        } read = read_bytes;
        long long integer = 0;  // an integer, widened by its sign
        double real = 0;
        float real4 = 0;
        MYSQL_TIME time{};
        // A bytes value: where it is in the received row (valid until the
        // next row is fetched).
        const char* data = nullptr;
        // A value beyond large_bytes, copied whole for the record to take.
        std::string huge_text;
        std::vector<uint8_t> huge_bytes;
        unsigned long length = 0;
        my_bool is_null = 0;
        // How fetch_into packs the value, and where its number or time is
        // in the row (the layout's slot).
        enum put_t : uint8_t {
            put_integer, put_real8, put_real4, put_time, put_bytes
        } put = put_bytes;
        uint32_t slot = 0;
    };

    explicit sql_binary_reader(sql_connection& connection) : connection_(connection) {}
    // The statement's row callback: column i's value (row null for NULL)
    // read and row moved past it.
    static void take_value(void* reader, unsigned int i, unsigned char** row);
    // What every non-null cell of column i is: its kind, and for a date or
    // time its type and fraction digits.
    sql_cell shape(size_t i) const;
    // Makes the layout from the columns' shapes, and each column's put and
    // slot from the layout.
    void plan_rows();
    // Fetches the next row; false at the end.
    bool next_row();
    void drop_huge();
    // Column i's huge value copied into a buffer of its own: the one set.
    void fetch_huge(size_t i, const sql_columns& columns, std::string*& text, std::vector<uint8_t>*& bytes);
    // Whether the huge value of column i reads as text.
    bool huge_reads_as_text(size_t i);

    sql_connection& connection_;  // keeps the statement read to its end
    sql_stmt_ptr stmt_;
    sql_result_ptr meta_;  // the column descriptions
    const MYSQL_FIELD* fields_ = nullptr;
    unsigned int field_count_ = 0;
    bool huge_held_ = false;   // a column holds a huge value of the last row
    bool ended_ = false;       // every row was read
    // The end of the last value read of the row.
    const unsigned char* row_end_ = nullptr;
    // Written for every row on the receiving thread: kept off the lines of
    // what the caller writes beside it.
    sql_lone_array<column> columns_;
    sql_lone_array<sql_cell> cells_;
    sql_row_layout layout_;
};
