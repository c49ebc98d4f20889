// Converter settings: defaults, the port rule, connection settings, the
// registry and settings profiles.
#include <clocale>
#include <cstdlib>
#include <optional>
#include <tuple>

#include "conv_test_util.h"
#include "param_names.h"
#include "tk_log.h"
#include "tk_regk.h"
#include "udb_prof.h"

namespace {

using conv_test::read_file;
using conv_test::temp_dir;

// Points XDG_CONFIG_HOME at a temporary folder for the test's life.
class temp_config_home {
public:
    // Saves any existing XDG_CONFIG_HOME before overriding it so the destructor can put it back;
    // the overwrite flag 1 makes the temporary folder win even when the variable is already set.
    temp_config_home() {
        if (const char* v = std::getenv("XDG_CONFIG_HOME")) saved_ = v;
        ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    }
    // Restores the saved value, or unsets the variable when there was none, so later tests see the
    // environment as it was before this object existed.
    ~temp_config_home() {
        if (saved_)
            ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    // The tests only check whether this file exists under the temporary folder, never what it
    // contains.
    std::string key_file() const { return dir_.path() + "/Software/Vantorel/Fennrow.reg"; }

private:
    // Declared before saved_, so it is constructed first and its path is ready for the
    // constructor's setenv; because members are destroyed after the destructor body, the variable
    // is reset before the folder goes away.
    temp_dir dir_;
    // Empty when the variable was unset at construction, which keeps "unset" apart from "set to an
    // empty string".
    std::optional<std::string> saved_;
};

FENNROW_SERVER_TESTS(ConverterSettings);

TEST(ConverterSettings, FreshConverterHasTheDefaults) {
    temp_config_home home;  // no key: the wizard starts from the defaults too
    // Both program kinds share every checked default except console_run and remember_settings,
    // which follow the kind: only console marks a console run, and only gui remembers settings.
    for (kellvar_program program : {kellvar_program::console, kellvar_program::gui}) {
        conv_test::recording_handler c_handler;
        kellvar_converter c(program, c_handler);
        EXPECT_EQ(c.mode, 0);
        EXPECT_TRUE(c.include_field_names);
        EXPECT_EQ(c.delimiter_index, 1u);
        EXPECT_EQ(c.port, "3306");
        EXPECT_FALSE(c.blob2text);
        EXPECT_FALSE(c.definitions_only);
        EXPECT_FALSE(c.done.load());
        EXPECT_EQ(c.errors_reported.load(), 0u);
        EXPECT_EQ(c.console_run, program == kellvar_program::console);
        EXPECT_EQ(c.remember_settings, program == kellvar_program::gui);
    }
}

// The converter and the error handler act as single instances: constructing a second of either
// throws tk_mail_assertion while the first stays registered, and peek returns null once the only
// converter is destroyed.
TEST(ConverterSettings, SecondConverterOrHandlerIsRefused) {
    conv_test::recording_handler handler;
    auto first = std::make_unique<kellvar_converter>(kellvar_program::console, handler);
    EXPECT_EQ(&first->handler(), &handler);
    EXPECT_THROW(kellvar_converter(kellvar_program::console, handler), tk_mail_assertion);
    EXPECT_EQ(kellvar_converter::peek(), first.get());
    // A second handler is no longer ignored in silence.
    EXPECT_THROW(conv_test::recording_handler(), tk_mail_assertion);
    EXPECT_EQ(error_handler::peek(), &handler);
    first.reset();
    EXPECT_EQ(kellvar_converter::peek(), nullptr);
}

// One parse_port case, shared by the PortRule table and the connect test.
struct port_case {
    const char* text;
    int32_t number;  // 0: "Invalid port number"
};

// Prints only the text, so gtest messages name a case by its input.
std::ostream& operator<<(std::ostream& os, const port_case& c) { return os << "'" << c.text << "'"; }

// Leading blanks are skipped and digits are read up to the first non-digit, with leading zeros
// allowed; results outside 1..65535 give 0. For example "3306abc" gives 3306, "65536" gives 0,
// "000" gives 0 because zero is out of range, and "+3306" gives 0 because a sign is not a digit.
const port_case port_cases[] = {
    {"3306", 3306},   {"  3306", 3306}, {"\t80", 80},      {"3306abc", 3306}, {"1", 1},
    {"65535", 65535}, {"00080", 80},    {"3306 ", 3306},   {"65536", 0},      {"0", 0},
    {"000", 0},       {"", 0},          {"abc", 0},        {"-1", 0},         {"+3306", 0},
    {"99999999999999999999", 0},        {" ", 0},          {"x3306", 0},
};

class PortRule : public ::testing::TestWithParam<port_case> {};

TEST_P(PortRule, ReadsLeadingDigitsFrom1To65535) {
    const port_case& c = GetParam();
    EXPECT_EQ(mysql_converter_impl::parse_port(c.text), c.number) << "port text '" << c.text << "'";
}

// Only the failing cases (number 0) reach connect_mysql_server, which must throw before any server
// is tried; is_connected staying false confirms this.
TEST(ConverterSettings, ConnectRefusesABadPortBeforeTryingTheServer) {
    for (const port_case& c : port_cases) {
        if (c.number != 0) continue;
        // Built inside the loop so each pair is destroyed at the end of its iteration; a second
        // living converter or handler would be refused.
        conv_test::recording_handler conv_handler;
        kellvar_converter conv(kellvar_program::console, conv_handler);
        conv.port = c.text;  // set as it stands: even a blank text reaches the rule
        try {
            conv.connect_mysql_server();
            ADD_FAILURE() << "no exception for port '" << c.text << "'";
        } catch (const tk_exception& e) {
            EXPECT_STREQ(e.what(), "Invalid port number") << c.text;
            EXPECT_EQ(e.level(), 1u);
        }
        EXPECT_FALSE(conv.engine.is_connected());
    }
}

// In the German locale '.' groups thousands, so "3.306" giving 3 shows the parse stops at the dot
// instead of reading it as grouping.
TEST(ConverterSettings, PortRuleIgnoresTheUserLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied because the string setlocale returns may be overwritten by the next setlocale call.
    const std::string saved = old ? old : "C";
    // A failed setlocale leaves the locale unchanged, so skipping here needs no restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    EXPECT_EQ(mysql_converter_impl::parse_port(" 3306"), 3306);
    EXPECT_EQ(mysql_converter_impl::parse_port("3.306"), 3);
    std::setlocale(LC_ALL, saved.c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, PortRule, ::testing::ValuesIn(port_cases),
                         [](const auto& info) { return test_names::indexed(info.index, info.param.text); });

// Surrounding whitespace is trimmed from each field while inner spaces stay, as in "pass word"; a
// port that is empty after trimming becomes "3306", while an empty host stays empty.
TEST(ConverterSettings, StoreMysqlSettingsTrimsAndDefaultsThePort) {
    conv_test::recording_handler conv_handler;
    kellvar_converter conv(kellvar_program::console, conv_handler);
    conv.store_mysql_settings("  db.example ", " user  ", " pass word ", " 3307 ");
    EXPECT_EQ(conv.host, "db.example");
    EXPECT_EQ(conv.user, "user");
    EXPECT_EQ(conv.password, "pass word");
    EXPECT_EQ(conv.port, "3307");
    conv.store_mysql_settings("h", "u", "p", "   ");
    EXPECT_EQ(conv.port, "3306");
    conv.store_mysql_settings("", "", "", "");
    EXPECT_EQ(conv.host, "");
    EXPECT_EQ(conv.port, "3306");
}

// A gui converter stores its settings when destroyed, and a new gui converter reads them at
// construction. The values carry non-ASCII letters, a backslash, '=' and a space to show they come
// back unchanged. The first converter's scope must close before the second is built.
TEST(ConverterSettings, RegistryRoundTrip) {
    temp_config_home home;
    {
        conv_test::recording_handler conv_handler;
        kellvar_converter conv(kellvar_program::gui, conv_handler);
        conv.host = "db.example";
        conv.user = "Jörg";
        conv.password = "pw=1\\2";
        conv.port = "3307";
        conv.source = L"Lager_ü";
        conv.destination = L"/tmp/some folder/out";
        conv.delimiter_index = 2;
        conv.include_field_names = false;
        conv.blob2text = true;
    }  // stored when destroyed
    ASSERT_TRUE(conv_test::exists(home.key_file()));
    conv_test::recording_handler again_handler;
    kellvar_converter again(kellvar_program::gui, again_handler);
    EXPECT_EQ(again.host, "db.example");
    EXPECT_EQ(again.user, "Jörg");
    EXPECT_EQ(again.password, "pw=1\\2");
    EXPECT_EQ(again.port, "3307");
    EXPECT_EQ(again.source, L"Lager_ü");
    EXPECT_EQ(again.destination, L"/tmp/some folder/out");
    EXPECT_EQ(again.delimiter_index, 2u);
    EXPECT_FALSE(again.include_field_names);
    EXPECT_TRUE(again.blob2text);
}

// Writes the key directly: n_comma 7 is past the delimiter table, so the converter falls back to
// index 1 while still taking inc_fnames; port was never written, so it keeps its default.
TEST(ConverterSettings, RegistryDelimiterOutOfRangeReadsAsDefault) {
    temp_config_home home;
    {
        tk_reg_key key;
        // create and set_value return 0 on success; the inner scope closes the key before the
        // converter reads it.
        ASSERT_EQ(key.create(tk_hkey_current_user(), kellvar_registry_key), 0u);
        ASSERT_EQ(key.set_value(7u, "n_comma"), 0u);
        ASSERT_EQ(key.set_value(0u, "inc_fnames"), 0u);
    }
    conv_test::recording_handler conv_handler;
    kellvar_converter conv(kellvar_program::gui, conv_handler);
    EXPECT_EQ(conv.delimiter_index, 1u);
    EXPECT_FALSE(conv.include_field_names);  // the other values are read
    EXPECT_EQ(conv.port, "3306");            // missing: the default
}

// A console converter does not store settings when destroyed, so no key file appears even after a
// field has changed.
TEST(ConverterSettings, ConsoleConverterLeavesTheRegistryAlone) {
    temp_config_home home;
    {
        conv_test::recording_handler conv_handler;
        kellvar_converter conv(kellvar_program::console, conv_handler);
        conv.host = "somewhere";
    }
    EXPECT_FALSE(conv_test::exists(home.key_file()));
}

// A profile file's text as the converter stores it.
std::string stored_profile(kellvar_converter& conv, const temp_dir& dir, const std::string& name) {
    // EXPECT rather than ASSERT, so a failed store still returns whatever the file holds.
    const std::string path = dir.file(name);
    EXPECT_TRUE(conv.store_profile_file(tk_from_utf8(path)));
    return read_file(path);
}

// Query text with CR, LF or CRLF is escaped so each entry fits on one line. Selected tables are
// written in name order, with an entry that has an empty query written as a bare name. Storing
// leaves the converter's own queries untouched, and loading restores the original text.
TEST(ConverterProfile, StoreKeepsQueriesAndWritesEachOnOneLine) {
    temp_dir dir;
    conv_test::recording_handler handler;
    // Held on the heap so it can be destroyed before loaded is built, since a second converter is
    // refused.
    auto saved = std::make_unique<kellvar_converter>(kellvar_program::console, handler);
    kellvar_converter& conv = *saved;
    // Mixes CRLF, LF and a lone CR, so each of the three escapes shows up in the file.
    const std::wstring query = L"SELECT a\r\nFROM b\nWHERE c\rAND d";
    conv.table_queries = {{L"q1", query}, {L"t1", L""}, {L"q2", L"SELECT 1"}};
    conv.source = L"src";
    conv.destination = L"/tmp/out";
    conv.store_mysql_settings("h", "u", "p w", "3310");
    conv.include_field_names = false;
    conv.delimiter_index = 0;

    const std::string first = stored_profile(conv, dir, "a.prf");
    ASSERT_EQ(conv.table_queries.size(), 3u);
    EXPECT_EQ(conv.table_queries[0].second, query);
    // A second save writes the same file.
    EXPECT_EQ(stored_profile(conv, dir, "b.prf"), first);

    // One line per entry; the line breaks are escaped, so the file says so.
    EXPECT_EQ(first.rfind("escaped texts\r\n", 0), 0u) << first;
    // q2 comes before t1 although it was added after it, which shows the order is by name; t1 has
    // no '=' because its query is empty.
    EXPECT_NE(first.find("[Selected Tables]\r\nq1=SELECT a\\r\\nFROM b\\nWHERE c\\rAND d\r\nq2=SELECT 1\r\nt1\r\n"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("[CSV settings]\r\nInclude field names=0\r\nCSV delimiter=0\r\n"), std::string::npos)
        << first;
    EXPECT_NE(first.find("password=p w\r\n"), std::string::npos) << first;

    // One converter at a time.
    saved.reset();
    // Reuses the one registered handler, since constructing a second handler would throw.
    kellvar_converter loaded(kellvar_program::console, handler);
    ASSERT_TRUE(loaded.load_profile_file(tk_from_utf8(dir.file("a.prf"))));
    // The expected order is the file's name order, not the order set before saving.
    const std::vector<udb_converter::name_query> want = {
        {L"q1", query}, {L"q2", L"SELECT 1"}, {L"t1", L""}};
    EXPECT_EQ(loaded.table_queries, want);
    EXPECT_EQ(loaded.source, L"src");
    EXPECT_EQ(loaded.destination, L"/tmp/out");
    EXPECT_EQ(loaded.host, "h");
    EXPECT_EQ(loaded.user, "u");
    EXPECT_EQ(loaded.password, "p w");
    EXPECT_EQ(loaded.port, "3310");
    EXPECT_FALSE(loaded.include_field_names);
    EXPECT_EQ(loaded.delimiter_index, 0u);
}

// Builds an in-memory profile from (section, key, value) triples so load_profile can be tested
// without a file.
udb_profile profile_with(const std::vector<std::tuple<std::wstring, std::wstring, std::wstring>>& values) {
    udb_profile p;
    for (const auto& [section, key, value] : values) p.set_value(section, key, value);
    return p;
}

struct delimiter_case {
    const wchar_t* text;
    int index;  // -1: refused
};

std::ostream& operator<<(std::ostream& os, const delimiter_case& c) { return os << "'" << tk_to_utf8(c.text) << "'"; }

// Blanks around the number and trailing non-digits are ignored ("2x" gives 2), but only 0..2 is
// accepted. "4294967298" is 2^32 + 2 and is still refused, so an oversized number is not wrapped
// down to 2.
const delimiter_case delimiter_cases[] = {
    {L"0", 0}, {L"1", 1}, {L"2", 2}, {L" 2", 2}, {L"2 ", 2}, {L"\t0\t", 0}, {L"2x", 2}, {L"3", -1}, {L"-1", -1},
    {L"x", -1}, {L"12", -1}, {L" 3 ", -1}, {L"4294967298", -1},
};

class ProfileDelimiter : public ::testing::TestWithParam<delimiter_case> {};

// A valid delimiter applies along with the profile's other values. A refused one throws "Invalid
// CSV delimiter" and leaves both delimiter_index and source as they were, so the whole profile is
// checked before any value is applied.
TEST_P(ProfileDelimiter, SelectsTheTableEntryOrRefusesTheProfile) {
    const delimiter_case& c = GetParam();
    conv_test::recording_handler conv_handler;
    kellvar_converter conv(kellvar_program::console, conv_handler);
    conv.source = L"before";
    // Starts at 1, which no accepted case in the table sets.
    conv.delimiter_index = 1;
    const udb_profile p = profile_with({{L"CSV settings", L"CSV delimiter", c.text},
                                        {L"Generic settings", L"src", L"after"}});
    if (c.index >= 0) {
        EXPECT_TRUE(conv.load_profile(p));
        EXPECT_EQ(conv.delimiter_index, static_cast<uint32_t>(c.index));
        EXPECT_EQ(conv.source, L"after");
        return;
    }
    try {
        conv.load_profile(p);
        ADD_FAILURE() << "no exception";
    } catch (const tk_exception& e) {
        EXPECT_STREQ(e.what(), "Invalid CSV delimiter");
        EXPECT_EQ(e.level(), 1u);
    }
    EXPECT_EQ(conv.delimiter_index, 1u);
    EXPECT_EQ(conv.source, L"before");  // a refused profile changes nothing
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileDelimiter, ::testing::ValuesIn(delimiter_cases),
                         [](const auto& info) { return test_names::indexed(info.index, info.param.text); });

// Within a section that is present, a missing host is cleared while user and port keep their
// values; an absent section such as "CSV settings" leaves all of its fields alone.
TEST(ConverterProfile, MissingKeysKeepOrClearAsTheSectionsSay) {
    conv_test::recording_handler conv_handler;
    kellvar_converter conv(kellvar_program::console, conv_handler);
    conv.store_mysql_settings("oldhost", "olduser", "oldpw", "3311");
    conv.include_field_names = false;
    conv.delimiter_index = 2;
    // Each dump flag starts opposite to the profile's value, so every change is visible.
    conv.dump.dump_create_db = false;
    conv.dump.dump_new_version = true;
    const udb_profile p = profile_with({{L"MySQL settings", L"password", L"newpw"},
                                        {L"MySQL settings", L"dump create database", L"1"},
                                        {L"MySQL settings", L"dump new version", L"0"}});
    ASSERT_TRUE(conv.load_profile(p));
    EXPECT_EQ(conv.host, "");  // no "host" key: cleared
    EXPECT_EQ(conv.user, "olduser");
    EXPECT_EQ(conv.password, "newpw");
    EXPECT_EQ(conv.port, "3311");
    EXPECT_TRUE(conv.dump.dump_create_db);
    EXPECT_FALSE(conv.dump.dump_new_version);
    EXPECT_FALSE(conv.include_field_names);  // no "CSV settings": unchanged
    EXPECT_EQ(conv.delimiter_index, 2u);
}

// A path whose folder does not exist makes load_profile_file throw tk_exception rather than return
// false.
TEST(ConverterProfile, MissingProfileFileThrows) {
    conv_test::recording_handler conv_handler;
    kellvar_converter conv(kellvar_program::console, conv_handler);
    EXPECT_THROW(conv.load_profile_file(L"/tmp/fn-conv-no-such-dir/none.prf"), tk_exception);
}

// The password reaches neither the log nor anything the log writes about
// settings, the registry or a connection.
TEST(ConverterSettings, PasswordNeverReachesTheLog) {
    temp_dir dir;
    temp_config_home home;
    conv_test::use_empty_home();
    const std::string log_path = dir.file("run.log");
    const fennrow_test::test_server s = fennrow_test::require_test_server();
    {
        // The inner scope closes the logger and the gui converter before the log is read;
        // destroying the converter also stores its settings, so the registry path is covered too.
        tk_logger logger(log_path.c_str(), true, 1, false);
        conv_test::recording_handler conv_handler;
        kellvar_converter conv(kellvar_program::gui, conv_handler);
        conv.store_mysql_settings(s.host, s.user, s.password, std::to_string(s.port));
        conv.connect_mysql_server();
        // Both serialize calls and a profile store and load run, so every settings path that logs
        // gets the chance to write the password.
        conv.serialize(true);
        conv.serialize(false);
        udb_profile p;
        conv.store_profile(p);
        conv.load_profile(p);
    }
    const std::string log = read_file(log_path);
    // Checked first, because an empty or missing log would otherwise pass the password check
    // trivially.
    EXPECT_NE(log.find("store_mysql_settings"), std::string::npos) << "the log was not written";
    EXPECT_EQ(log.find(s.password), std::string::npos) << log;
}

}  // namespace
