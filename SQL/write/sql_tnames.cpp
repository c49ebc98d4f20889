/*
 * Keeps one process-wide map from a small type index to its MySQL type text, and looks names up in
 * it. The map is filled lazily from an array whose order fixes each index, so that array and the
 * enum in the header must change together. A lookup of an index outside 0..27 is logged at level 1
 * and returns a fixed text whose reference stays valid.
 */
#include "sql_tnames.h"

#include "tk_log.h"

std::map<int32_t, std::wstring>& sql_type_names() {
    static std::map<int32_t, std::wstring> names;
    // Filled only while empty, so every later call returns the same 28 entries without rebuilding
    // them.
    if (names.empty()) {
        static const wchar_t* const texts[] = {
            L"BINARY",   L"BIT",      L"TINYINT",    L"TINYINT UNSIGNED", L"SMALLINT", L"SMALLINT UNSIGNED",
            L"INT",      L"INT UNSIGNED", L"BIGINT", L"BIGINT UNSIGNED",  L"FLOAT",    L"DECIMAL",
            L"DOUBLE",   L"CHAR",     L"VARBINARY",  L"VARCHAR",          L"DATETIME", L"DATE",
            L"TIME",     L"TIMESTAMP", L"LONGBLOB",  L"TINYBLOB",         L"BLOB",     L"MEDIUMBLOB",
            L"TEXT",     L"LONGTEXT", L"MEDIUMTEXT", L"TINYTEXT",
        };
        int32_t index = 0;
        for (const wchar_t* text : texts) names.emplace(index++, text);
    }
    return names;
}

const std::wstring& get_sql_type_name(int32_t index) {
    static const std::wstring unknown = L"<Unknown type>";
    const auto& names = sql_type_names();
    auto it = names.lower_bound(index);
    if (it != names.end() && it->first == index) return it->second;
    tk_log(1, "Type %d wasn't found", static_cast<int>(index));
    return unknown;
}
