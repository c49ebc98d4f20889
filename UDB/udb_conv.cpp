/*
 * Moves a converter's settings between its members and a udb_profile. load_profile reads the
 * table, query and view lists, plus the generic section's source, destination, log file, flags and
 * mode; store_profile writes the same back. The mode and path checks run before any member
 * changes.
 */
#include "udb_conv.h"

#include "tk_excep.h"
#include "tk_log.h"
#include "tk_utils.h"
#include "udb_prof.h"

namespace {

// Empty: unchanged; "0": false; any other text: true.
void read_flag(const std::wstring& value, bool& flag) {
    // The value comes from get_setting, so " 0 " has already become "0" and reads as false; a text
    // such as "no" reads as true.
    if (!value.empty()) flag = value != L"0";
}

const wchar_t* flag_text(bool flag) { return flag ? L"1" : L"0"; }

}  // namespace

udb_converter::udb_converter() { tk_log(2, "udb_converter::ctor"); }

udb_converter::~udb_converter() = default;

void udb_converter::set_mode(int value) {
    tk_log(2, "udb_converter::set_mode(%d)", value);
    mode = value;
}

bool udb_converter::load_profile(const udb_profile& profile) {
    tk_wlog(2, L"udb_converter::load_profile");
    const std::wstring generic = udb_section_generic;

    // Checked before anything is taken, so a refused profile changes nothing.
    const std::wstring mode_text = profile.get_setting(generic, L"mode");
    // Only a single digit 0, 1 or 2 passes; refuse_value throws, and names the profile line when
    // the pair came from a file.
    if (!mode_text.empty() && (mode_text.size() != 1 || mode_text[0] < L'0' || mode_text[0] > L'2'))
        profile.refuse_value("Invalid merge/overwrite mode", generic, L"mode");
    // A path read with U+FFFD would name another file or folder.
    for (const wchar_t* key : {L"dest", L"logfile"}) {
        const udb_profile::origin from = profile.origin_of(generic, key);
        // not_utf8 is set only for a pair read from a file whose value held bytes that are not
        // UTF-8. Such a path is refused rather than used with U+FFFD in it.
        if (from.not_utf8.empty()) continue;
        throw tk_exception("The path of " + tk_to_utf8(key) + "= in the profile " + tk_to_utf8(profile.path()) +
                               ", line " + std::to_string(from.line) + ", is not valid UTF-8: " + from.not_utf8,
                           1);
    }

    for (const name_query& e : profile.get_selected_tables()) {
        tk_wlog(2, e.second.empty() ? L"Loading table '%s'" : L"Loading query '%s'", e.first.c_str());
        // The lists are appended to, not replaced, so loading a second profile adds its entries
        // after those already held.
        table_queries.push_back(e);
    }
    for (const name_query& e : profile.get_available_queries()) available_queries.push_back(e);
    for (const name_query& e : profile.get_selected_views()) selected_views.push_back(e);

    std::wstring src = profile.get_value(generic, L"src");
    tk_wlog(2, L"source='%s'", src.c_str());
    // An empty or missing src or dest keeps the member's previous value.
    if (!src.empty()) source = src;

    std::wstring dest = profile.get_value(generic, L"dest");
    tk_wlog(2, L"dest='%s'", dest.c_str());
    if (!dest.empty()) destination = dest;

    std::wstring logfile = profile.get_value(generic, L"logfile");
    if (!logfile.empty()) {
        std::string narrow;
        tk_unicode_to_ansi3(logfile.c_str(), narrow);
        tk_log(1, "Logfile=%s", narrow.c_str());
        set_logfile(narrow);
    }

    read_flag(profile.get_setting(generic, L"only definitions"), definitions_only);
    // The digit was checked above, so mode becomes 0, 1 or 2.
    if (!mode_text.empty()) set_mode(mode_text[0] - L'0');
    read_flag(profile.get_setting(generic, L"skip indexes"), skip_indexes);
    return true;
}

bool udb_converter::store_profile(udb_profile& profile) const {
    tk_wlog(2, L"udb_converter::store_profile");
    for (const name_query& e : available_queries) {
        tk_wlog(2, L"Available Query: (%s,%s)", e.first.c_str(), e.second.c_str());
        // set_value appends a pair and get_value answers a key's first pair. On a profile that
        // already holds these keys, the earlier values are the ones read back.
        profile.set_value(udb_section_available_queries, e.first, e.second);
    }
    for (const name_query& e : table_queries) {
        tk_wlog(2, L"Selected Query: (%s,%s)", e.first.c_str(), e.second.c_str());
        profile.set_value(udb_section_selected_tables, e.first, e.second);
    }
    for (const name_query& e : selected_views) {
        tk_wlog(2, L"Selected View: (%s,%s)", e.first.c_str(), e.second.c_str());
        profile.set_value(udb_section_selected_views, e.first, e.second);
    }
    const std::wstring generic = udb_section_generic;
    profile.set_value(generic, L"src", source);
    profile.set_value(generic, L"dest", destination);
    profile.set_value(generic, L"logfile", tk_from_utf8(log_file));
    profile.set_value(generic, L"skip indexes", flag_text(skip_indexes));
    profile.set_value(generic, L"only definitions", flag_text(definitions_only));
    // Written as the one character '0' + mode, which load_profile reads back only for modes 0 to
    // 2.
    profile.set_value(generic, L"mode", std::wstring(1, static_cast<wchar_t>(L'0' + mode)));
    return true;
}
