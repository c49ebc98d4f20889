// The columns of every base table of a database, read in one statement, so
// that a run over many tables need not describe each table on its own.
#pragma once
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <mysql.h>

// One column as SELECT * gives it: its name, and whether it holds geometry
// (which is read as text).
struct sql_catalog_column {
    std::wstring name;
    bool geometry = false;
};
using sql_catalog_columns = std::vector<sql_catalog_column>;

class sql_catalog {
public:
    // A small table: its rows come with a stream's first page.
    static constexpr unsigned long long small_rows = 256;
    static constexpr unsigned long long small_bytes = 1ull << 20;

    // Reads the visible columns of every table of the database, in their
    // order, and which base tables are small, in one statement; throws
    // sql_exception when the server refuses it.
    void load(MYSQL* connection, const std::wstring& database);
    // The columns of the table (its name as the server lists it); null when
    // the catalog does not hold it.
    const sql_catalog_columns* find(const std::wstring& table) const;
    size_t size() const { return tables_.size(); }
    // Whether the server's estimate of the table (rows and data length)
    // says that its rows fit in a few pages; false when there is none.
    bool is_small(const std::wstring& table) const { return small_.count(table) != 0; }

private:
    std::unordered_map<std::wstring, sql_catalog_columns> tables_;
    std::unordered_set<std::wstring> small_;
};
