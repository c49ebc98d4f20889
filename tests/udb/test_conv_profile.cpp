/*
 * Checks how udb_converter reads and writes profiles: the fields of a fresh converter, a table of
 * Generic settings cases, refusal of a bad mode without any change, list sections appended to what
 * is already held, empty source and destination keeping their values, the order of stored
 * settings, a store-then-load round trip, and the log file being passed to the logger. The fixture
 * gives each test its own temporary folder, and load_text writes the profile text to a file there
 * and loads it first into a udb_profile and then into the converter.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tk_excep.h"
#include "tk_log.h"
#include "udb_conv.h"
#include "udb_prof.h"
#include "utf8.h"

namespace {

struct test_converter : udb_converter {
    // Accepts every query, so the lists loaded depend only on the profile text.
    bool check_query(const std::wstring&) override { return true; }
};

using entries = std::vector<udb_converter::name_query>;

class ConverterProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in tmpl itself, so dir names the folder it created.
        char tmpl[] = "/tmp/fennrow-conv-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/p.kvr";
    }
    // Removes the test's folder and everything in it. The quotes keep the path as one shell word.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Loads the text as a profile file into conv.
    void load_text(udb_converter& conv, const std::string& text) {
        // Binary mode writes the \r\n line ends exactly as given.
        std::ofstream(path, std::ios::binary) << text;
        udb_profile p;
        ASSERT_TRUE(p.load(plat::utf8_decode(path)));
        ASSERT_TRUE(conv.load_profile(p));
    }

    std::string dir, path;
};

TEST(ConverterFields, FreshConverter) {
    test_converter c;
    EXPECT_EQ(c.mode, 0);
    EXPECT_FALSE(c.definitions_only);
    EXPECT_FALSE(c.skip_indexes);
    EXPECT_EQ(c.progress.table_count, 0u);
    EXPECT_EQ(c.progress.record_count, 0u);
    EXPECT_EQ(c.progress.current_table.get(), L"");
    EXPECT_TRUE(c.table_queries.empty());
    c.set_mode(2);
    EXPECT_EQ(c.mode, 2);
}

struct generic_case {
    const char* name;
    std::string lines;  // after the section line
    int mode;
    bool definitions_only;
    bool skip_indexes;
};

class GenericSettings : public ConverterProfileTest, public ::testing::WithParamInterface<generic_case> {};

// Every case starts from mode 1, definitions only on, skip indexes off.
TEST_P(GenericSettings, AreReadAsTheTableSays) {
    const generic_case& c = GetParam();
    test_converter conv;
    // Mode 1 and definitions-only on differ from a fresh converter's 0 and off, so a "keeps" case
    // cannot pass just by getting the defaults.
    conv.mode = 1;
    conv.definitions_only = true;
    load_text(conv, "[Generic settings]\r\n" + c.lines);
    EXPECT_EQ(conv.mode, c.mode);
    EXPECT_EQ(conv.definitions_only, c.definitions_only);
    EXPECT_EQ(conv.skip_indexes, c.skip_indexes);
}

// The cases show that only 0 clears a flag and any other non-empty text, even "no", sets it. Empty
// or blank-only values keep the field, and blanks and tabs around a value are ignored. The section
// name must match its case exactly: "[generic settings]" is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, GenericSettings,
    ::testing::Values(generic_case{"Nothing", "", 1, true, false},
                      generic_case{"Mode2", "mode=2\r\n", 2, true, false},
                      generic_case{"Mode0", "mode=0\r\n", 0, true, false},
                      generic_case{"EmptyModeKeeps", "mode=\r\n", 1, true, false},
                      generic_case{"EmptyFlagKeeps", "only definitions=\r\nskip indexes=\r\n", 1, true, false},
                      generic_case{"ZeroClears", "only definitions=0\r\n", 1, false, false},
                      generic_case{"AnyOtherTextSets", "only definitions=no\r\nskip indexes=no\r\n", 1, true, true},
                      generic_case{"OneSets", "skip indexes=1\r\n", 1, true, true},
                      // Blanks and tabs around a number or a yes/no value do not count.
                      generic_case{"ModeWithBlanks", "mode = 2 \r\n", 2, true, false},
                      generic_case{"ModeWithTabs", "mode=\t0\t\r\n", 0, true, false},
                      generic_case{"FlagsWithBlanks", "only definitions = 0 \r\nskip indexes =\t1\r\n", 1, false,
                                   true},
                      generic_case{"BlanksOnlyKeep", "mode=  \r\nonly definitions= \t\r\n", 1, true, false},
                      generic_case{"OtherSectionIgnored", "\r\n[generic settings]\r\nmode=2\r\nskip indexes=1\r\n", 1,
                                   true, false}),
    [](const ::testing::TestParamInfo<generic_case>& info) { return std::string(info.param.name); });

TEST_F(ConverterProfileTest, ModeOutOfRangeIsRefusedAndChangesNothing) {
    // The values cover out-of-range numbers ("3", "12"), non-digits, a sign, blanks inside the
    // value (" 1 2"), and a tab before an out-of-range number.
    for (const char* bad : {"3", "12", "a", "-1", "/", " 1 2", "\t3"}) {
        test_converter conv;
        conv.mode = 1;
        std::ofstream(path, std::ios::binary)
            << "[Selected Tables]\r\norders\r\n[Generic settings]\r\nsrc=shop\r\nmode=" << bad << "\r\n";
        udb_profile p;
        ASSERT_TRUE(p.load(plat::utf8_decode(path)));
        try {
            conv.load_profile(p);
            ADD_FAILURE() << "mode " << bad << " accepted";
        } catch (const tk_exception& e) {
            EXPECT_EQ(e.level(), 1u);
            // The message names the file, the line and what it says.
            EXPECT_EQ(std::string(e.what()),
                      "Invalid merge/overwrite mode in the profile " + path + ", line 5: mode=" + bad);
        }
        EXPECT_EQ(conv.mode, 1);
        EXPECT_EQ(conv.source, L"");
        EXPECT_TRUE(conv.table_queries.empty());
    }
}

TEST_F(ConverterProfileTest, ListSectionsAreAppended) {
    test_converter conv;
    // The existing entry stays first: loading appends to the list.
    conv.table_queries = {{L"first", L""}};
    load_text(conv,
              "[Selected Tables]\r\norders\r\ntop10=select * from orders limit 10\r\n\r\n"
              "[Available Queries]\r\ntop10=select * from orders limit 10\r\n\r\n"
              "[Selected Views]\r\nv_sales=\r\n\r\n");
    // A line without "=" ("orders") becomes a name with an empty query, and "top10=..." keeps the
    // text after "=" as its query.
    EXPECT_EQ(conv.table_queries,
              (entries{{L"first", L""}, {L"orders", L""}, {L"top10", L"select * from orders limit 10"}}));
    EXPECT_EQ(conv.available_queries, (entries{{L"top10", L"select * from orders limit 10"}}));
    EXPECT_EQ(conv.selected_views, (entries{{L"v_sales", L""}}));

    // A table is stored again as its name alone.
    udb_profile out;
    ASSERT_TRUE(conv.store_profile(out));
    // When stored, an entry with an empty query is written as its name alone, and the others are
    // written as name=query.
    EXPECT_NE(out.to_text().find("[Selected Tables]\r\nfirst\r\norders\r\ntop10=select * from orders limit 10\r\n\r\n"),
              std::string::npos)
        << out.to_text();
}

TEST_F(ConverterProfileTest, EmptySourceAndDestinationKeepTheFields) {
    test_converter conv;
    conv.source = L"old";
    conv.destination = L"/old";
    load_text(conv, "[Generic settings]\r\nsrc=\r\ndest=\r\n");
    EXPECT_EQ(conv.source, L"old");
    EXPECT_EQ(conv.destination, L"/old");
    load_text(conv, "[Generic settings]\r\nsrc=new\r\ndest=/new\r\n");
    EXPECT_EQ(conv.source, L"new");
    EXPECT_EQ(conv.destination, L"/new");
}

TEST_F(ConverterProfileTest, GenericSettingsAreStoredInOrder) {
    test_converter conv;
    conv.source = L"shop";
    conv.destination = L"/tmp/out";
    conv.skip_indexes = true;
    conv.mode = 2;
    udb_profile p;
    ASSERT_TRUE(conv.store_profile(p));
    // The expected order is src, dest, logfile (empty here), skip indexes, only definitions, mode,
    // with the flags as 1 and 0 and a blank line after the section.
    EXPECT_NE(p.to_text().find("[Generic settings]\r\nsrc=shop\r\ndest=/tmp/out\r\nlogfile=\r\n"
                               "skip indexes=1\r\nonly definitions=0\r\nmode=2\r\n\r\n"),
              std::string::npos)
        << p.to_text();
}

TEST_F(ConverterProfileTest, StoreThenLoadGivesBackTheSettings) {
    test_converter a;
    // Non-ASCII characters in the source and destination test the UTF-8 round trip. The query
    // "big" below has embedded CR LF and LF line ends that must survive too.
    a.source = L"sh\u00F6p";
    a.destination = L"/data/\u20AC exports";
    a.mode = 1;
    a.definitions_only = true;
    a.skip_indexes = false;
    a.table_queries = {{L"orders", L""}, {L"big", L"select a\r\nfrom b\nwhere c"}, {L"items", L""}};
    a.available_queries = {{L"big", L"select 1"}, {L"small", L"select 2"}};
    a.selected_views = {{L"v1", L""}};
    udb_profile p;
    ASSERT_TRUE(a.store_profile(p));
    ASSERT_TRUE(p.store(plat::utf8_decode(path)));
    EXPECT_EQ(a.table_queries.size(), 3u);  // storing leaves the lists as they are

    udb_profile q;
    ASSERT_TRUE(q.load(plat::utf8_decode(path)));
    test_converter b;
    ASSERT_TRUE(b.load_profile(q));
    EXPECT_EQ(b.source, a.source);
    EXPECT_EQ(b.destination, a.destination);
    EXPECT_EQ(b.mode, 1);
    EXPECT_TRUE(b.definitions_only);
    EXPECT_FALSE(b.skip_indexes);
    EXPECT_EQ(b.table_queries, a.table_queries);
    EXPECT_EQ(b.available_queries, a.available_queries);
    EXPECT_EQ(b.selected_views, a.selected_views);
}

TEST_F(ConverterProfileTest, LogFileIsHandedToTheLogger) {
    // While this logger exists, a logfile setting in a loaded profile is expected to turn on
    // logging and set its path.
    tk_logger logger(nullptr, false, 3, false);
    test_converter conv;
    std::string log = dir + "/run.log";
    load_text(conv, "[Generic settings]\r\nlogfile=" + log + "\r\n");
    EXPECT_EQ(conv.log_file, log);
    EXPECT_TRUE(logger.enabled);
    EXPECT_EQ(logger.path, log);

    // Stored back as it is, and a folder is refused by the logger's checks.
    udb_profile p;
    conv.store_profile(p);
    EXPECT_EQ(p.get_value(L"Generic settings", L"logfile"), plat::utf8_decode(log));
    test_converter other;
    // A folder given as the log file is refused by the logger, and load_profile throws
    // tk_exception.
    std::ofstream(path, std::ios::binary) << "[Generic settings]\r\nlogfile=" << dir << "\r\n";
    udb_profile bad;
    ASSERT_TRUE(bad.load(plat::utf8_decode(path)));
    EXPECT_THROW(other.load_profile(bad), tk_exception);
}

}  // namespace
