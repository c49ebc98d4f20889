// The table-list file reader.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "agent_util.h"
#include "con_handler.h"
#include "con_tabfile.h"
#include "kvr_conv.h"
#include "tk_excep.h"

namespace {

using agent_test::temp_dir;
using agent_test::write_file;

// One case: the raw bytes of a table-list file, and the names read_table_list must return for
// them, in order; `what` labels the case in a failure message.
struct list_case {
    const char* what;
    std::string bytes;
    std::vector<std::wstring> names;
};

// The cases fix the reader's rules. LF, CR LF, or a CR at the very end of the file ends a line,
// while a CR anywhere else stays in the name. Empty lines are dropped, but lines of blanks or tabs
// are kept as they stand. A byte-order mark counts only at the start of the file. An ill-formed
// UTF-8 byte b becomes 0xDC00 + b, so 0xFF reads as 0xDCFF.
std::vector<list_case> list_cases() {
    const std::string bom = agent_test::bom;
    // At 1000 bytes, this name shows that a name is not cut at some short line buffer.
    const std::string long_name(1000, 'n');
    return {
        {"plain LF lines", "alpha\nbeta\n", {L"alpha", L"beta"}},
        {"CR LF lines", "alpha\r\nbeta\r\n", {L"alpha", L"beta"}},
        {"last line without end", "alpha\nbeta", {L"alpha", L"beta"}},
        {"last line with CR only", "alpha\r\nbeta\r", {L"alpha", L"beta"}},
        {"a CR inside a line stays", "al\rpha\n", {L"al\rpha"}},
        {"empty lines skipped", "\n\nalpha\n\r\n\nbeta\n\n", {L"alpha", L"beta"}},
        {"blanks kept as they stand", "  alpha \n\t\n", {L"  alpha ", L"\t"}},
        {"byte-order mark, CR LF, non-ASCII",
         bom + "caf\xC3\xA9\r\n\xD0\xB7\xD0\xB0\xD0\xBA\xD0\xB0\xD0\xB7\r\n\xF0\x9F\x98\x80 x\r\n",
         {L"caf\u00E9", L"\u0437\u0430\u043A\u0430\u0437", L"\U0001F600 x"}},
        {"same names without the mark", "caf\xC3\xA9\n\xD0\xB7\xD0\xB0\xD0\xBA\xD0\xB0\xD0\xB7\n",
         {L"caf\u00E9", L"\u0437\u0430\u043A\u0430\u0437"}},
        // The mark is removed before the empty-line test.
        {"mark alone on the first line", bom + "\r\nalpha\r\n", {L"alpha"}},
        {"mark only", bom, {}},
        {"only empty lines", "\n\r\n\n", {}},
        {"empty file", "", {}},
        // A mark that is not at the start of the file is part of the name.
        {"mark on a later line", "alpha\n" + bom + "beta\n", {L"alpha", L"\uFEFFbeta"}},
        {"ill-formed UTF-8 keeps its bytes", "a\xFF" "b\xE2\x82\n", {L"a\xDCFF" L"b\xDCE2\xDC82"}},
        {"line far longer than 254 bytes", "x\n" + long_name + "\r\ny\n",
         {L"x", std::wstring(1000, L'n'), L"y"}},
    };
}

// Every case writes to the same path, so each write replaces the previous case's bytes before the
// file is read.
void check_cases() {
    temp_dir dir;
    for (const list_case& c : list_cases()) {
        const std::string path = dir / "tables.txt";
        write_file(path, c.bytes);
        EXPECT_EQ(read_table_list(path), c.names) << c.what;
    }
}

TEST(table_list, reads_names_by_the_rules) { check_cases(); }

// The rules must not depend on the C locale. The old locale name is copied into a std::string
// because the pointer setlocale returns may be overwritten by the next setlocale call.
TEST(table_list, same_under_a_german_locale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    // If setlocale fails it leaves the locale unchanged, so a skipped test has nothing to restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    check_cases();
    std::setlocale(LC_ALL, saved.c_str());
}

// A missing file must raise a level-1 tk_exception whose text ends with the system's error
// message, not come back as an empty list.
TEST(table_list, unreadable_file_is_a_level_1_error) {
    temp_dir dir;
    try {
        read_table_list(dir / "missing.txt");
        ADD_FAILURE() << "no exception for a missing file";
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.level(), 1u);
        EXPECT_EQ(std::string(e.what()), "Cannot open table names file: No such file or directory");
    }
}

// A line of exactly table_list_max_line bytes is accepted with no ending, LF or CR LF; one byte
// more is refused. A file one byte over table_list_max_bytes is refused.
TEST(table_list, lines_up_to_64_KiB_and_files_up_to_16_MiB) {
    temp_dir dir;
    const std::string path = dir / "tables.txt";
    const std::string longest(table_list_max_line, 'n');
    for (const char* end : {"", "\n", "\r\n"}) {
        write_file(path, "a\n" + longest + end);
        EXPECT_EQ(read_table_list(path), (std::vector<std::wstring>{L"a", std::wstring(table_list_max_line, L'n')}));
    }
    struct refused_case {
        std::string bytes;
        off_t size;  // grown with zero bytes, when not 0
        std::string reason;
    };
    const std::vector<refused_case> refused = {
        {"a\n" + longest + "n", 0, "has a line longer than 64 KiB"},
        {"a\n" + longest + "n\r\nb\n", 0, "has a line longer than 64 KiB"},
        {longest + "\r\r\n", 0, "has a line longer than 64 KiB"},
        {std::string(), off_t(table_list_max_bytes) + 1, "is larger than 16 MiB"},
    };
    for (const refused_case& c : refused) {
        write_file(path, c.bytes);
        // truncate grows the empty file with zero bytes to max+1. The size check fires without 16
        // MiB of names being written.
        if (c.size) {
            ASSERT_EQ(truncate(path.c_str(), c.size), 0);
        }
        try {
            read_table_list(path);
            ADD_FAILURE() << "accepted: " << c.reason;
        } catch (const tk_exception& e) {
            EXPECT_EQ(e.level(), 1u);
            // The refusal message contains the file's path followed by the reason.
            EXPECT_EQ(std::string(e.what()), "The table names file " + path + " " + c.reason);
        }
    }
}

// process_tab_file replaces selected_tables outright with the file's names (here three old names
// become two) and leaves table_queries untouched.
TEST(table_list, process_replaces_selected_tables_and_keeps_queries) {
    temp_dir dir;
    console_error_handler handler;
    kellvar_converter conv(kellvar_program::console, handler);
    conv.selected_tables = {L"old1", L"old2", L"old3"};
    conv.table_queries = {{L"q", L"SELECT 1"}};
    write_file(dir / "t.txt", agent_test::bom + "one\r\ntw\xC3\xB6\r\n");
    process_tab_file(dir / "t.txt", conv);
    EXPECT_EQ(conv.selected_tables, (std::vector<std::wstring>{L"one", L"tw\u00F6"}));
    ASSERT_EQ(conv.table_queries.size(), 1u);
    EXPECT_EQ(conv.table_queries[0].first, L"q");

    // A file with only empty lines empties the list.
    write_file(dir / "e.txt", "\r\n\r\n");
    // A file that yields no names clears the list instead of keeping the previous names.
    process_tab_file(dir / "e.txt", conv);
    EXPECT_TRUE(conv.selected_tables.empty());
}

}  // namespace
