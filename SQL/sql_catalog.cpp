/*
 * Reads the visible columns of every table in one database, and which base tables the server
 * estimates as small, from one UNION statement. load clears both sets, then walks rows sorted by
 * table name and position. A row with a null column name marks a small table; any other row
 * appends a column to its table's list. find then looks up a table's list by name.
 */
#include "sql_catalog.h"

#include <string_view>

#include <errmsg.h>

#include "sql_excep.h"
#include "sql_run.h"
#include "tk_log.h"
#include "tk_utils.h"

namespace {

// The spatial types, which a result describes as geometry.
bool is_geometry_type(std::string_view type) {
    static constexpr std::string_view spatial[] = {"geometry",        "point",           "linestring",
                                                   "polygon",         "multipoint",      "multilinestring",
                                                   "multipolygon",    "geometrycollection", "geomcollection"};
    for (std::string_view s : spatial) {
        // Only names of the same length are compared letter by letter.
        if (s.size() != type.size()) continue;
        bool same = true;
        for (size_t i = 0; same && i < s.size(); ++i) {
            char c = type[i];
            // Only ASCII A–Z is folded, so "POINT" matches "point".
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            same = c == s[i];
        }
        if (same) return true;
    }
    return false;
}

}  // namespace

void sql_catalog::load(MYSQL* connection, const std::wstring& database) {
    tk_log(2, "sql_catalog::load");
    tables_.clear();
    small_.clear();
    const std::string escaped = sql_escape_for(connection, tk_to_utf8(database));
    // Invisible columns are not part of SELECT *. The small tables come in
    // the same statement, each as a row without a column (position 0): the
    // storage engine's estimates, not counts, so a table may hold more.
    const std::string statement =
        "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, ORDINAL_POSITION FROM information_schema.COLUMNS "
        "WHERE TABLE_SCHEMA='" + escaped + "' AND EXTRA NOT LIKE '%INVISIBLE%' "
        "UNION ALL SELECT TABLE_NAME, NULL, NULL, 0 FROM information_schema.TABLES WHERE TABLE_SCHEMA='" +
        escaped + "' AND TABLE_TYPE='BASE TABLE' AND TABLE_ROWS <= " + std::to_string(small_rows) +
        " AND DATA_LENGTH <= " + std::to_string(small_bytes) + " ORDER BY 1, 4";
    sql_result_ptr result = sql_open_stream(connection, std::string_view(statement));
    // A null result or one not of four columns throws rather than leaving an empty catalog.
    if (!result || mysql_num_fields(result.get()) != 4)
        throw sql_exception(std::string("The column list returned no rows"), CR_UNKNOWN_ERROR);
    std::string last_table;
    sql_catalog_columns* columns = nullptr;
    while (MYSQL_ROW row = sql_fetch_row(connection, result.get())) {
        const unsigned long* lengths = sql_fetch_lengths(result.get());
        if (!row[0]) continue;
        const std::string_view table(row[0], lengths[0]);
        // A null column name marks a TABLES row (position 0, sorting before that table's columns).
        if (!row[1]) {
            small_.insert(tk_from_utf8(std::string(table)));
            continue;
        }
        // Rows come sorted by table, so each table's entry is looked up once. The pointer survives
        // later insertions because unordered_map keeps element references stable.
        if (!columns || table != last_table) {
            last_table.assign(table);
            columns = &tables_[tk_from_utf8(last_table)];
        }
        sql_catalog_column c;
        c.name = tk_from_utf8(std::string(row[1], lengths[1]));
        // A null DATA_TYPE counts as not geometry.
        c.geometry = row[2] && is_geometry_type(std::string_view(row[2], lengths[2]));
        columns->push_back(std::move(c));
    }
    tk_log(2, "sql_catalog::load - %d tables, %d small", static_cast<int>(tables_.size()),
           static_cast<int>(small_.size()));
}

const sql_catalog_columns* sql_catalog::find(const std::wstring& table) const {
    const auto it = tables_.find(table);
    // The pointer stays valid until the next load clears the map.
    return it == tables_.end() ? nullptr : &it->second;
}
