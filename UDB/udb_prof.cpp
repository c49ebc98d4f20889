/*
 * Keeps a profile as named sections of ordered key/value pairs, with a parallel list of origins
 * (source line and any bytes that are not UTF-8) for each pair, and reads and writes it as a UTF-8
 * text file. load parses a file line by line into sections_, origins_ and plain_lists_. get_value,
 * get_setting and origin_of look pairs up by section and key, and refuse_value turns a bad value
 * into an exception that names its line. to_text asks needs_escapes whether to write the escape
 * mark and escaped lines, and store writes that text to an owner-only file.
 */
#include "udb_prof.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "last_error.h"
#include "tk_bounded_read.h"
#include "tk_excep.h"
#include "tk_files.h"
#include "tk_log.h"
#include "tk_utils.h"
#include "udb_prof_line.h"
#include "unique_fd.h"
#include "utf8.h"

namespace {

// Repeats write until every byte is out: a partial write continues with the rest, an interrupted
// one is retried, and any other error answers false with errno set.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void append_line(std::string& out, const std::wstring& line) {
    plat::utf8_encode_append(out, line);
    out += "\r\n";
}

[[noreturn]] void throw_invalid(const std::wstring& path, size_t line_no) {
    throw tk_exception(L"Invalid profile file '" + path + L"': line " + std::to_wstring(line_no) +
                           L" is not inside a section.",
                       1);
}

bool has_kept_bytes(const std::wstring& text) {
    for (wchar_t c : text)
        if (plat::is_kept_byte(c)) return true;
    return false;
}

// The text as a decoding that replaces what is not UTF-8 gives it.
void replace_kept_bytes(std::wstring& text) {
    // Kept bytes stand for input bytes that are not UTF-8; encoding them back to those bytes and
    // decoding again puts U+FFFD where they were.
    if (has_kept_bytes(text)) text = plat::utf8_decode(plat::utf8_encode_bytes(text));
}

}  // namespace

// The four sections exist from the start, so the get_* lists and the generic section are found
// even in a profile that was never loaded.
udb_profile::udb_profile() {
    add_section(udb_section_available_queries);
    add_section(udb_section_selected_tables);
    add_section(udb_section_selected_views);
    add_section(udb_section_generic);
}

void udb_profile::add_section(const std::wstring& name) { sections_.try_emplace(name); }

void udb_profile::set_value(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    sections_[section].emplace_back(key, value);
    origins_[section].emplace_back();
}

std::wstring udb_profile::get_value(const std::wstring& section, const std::wstring& key) const {
    auto it = sections_.find(section);
    if (it == sections_.end()) return std::wstring();
    // The first pair with the key wins; a missing section or key gives an empty text, the same as
    // an empty value.
    for (const entry& e : it->second)
        if (e.first == key) return e.second;
    return std::wstring();
}

udb_profile::origin udb_profile::origin_of(const std::wstring& section, const std::wstring& key) const {
    auto it = sections_.find(section);
    auto at = origins_.find(section);
    if (it == sections_.end() || at == origins_.end()) return origin();
    for (size_t i = 0; i < it->second.size() && i < at->second.size(); ++i)
        if (it->second[i].first == key) return at->second[i];
    return origin();
}

std::wstring udb_profile::get_setting(const std::wstring& section, const std::wstring& key) const {
    const std::wstring value = get_value(section, key);
    const size_t first = value.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return std::wstring();
    // Blanks and tabs are cut at both ends: "  2\t" gives "2", and a value of only blanks gives an
    // empty text.
    return value.substr(first, value.find_last_not_of(L" \t") - first + 1);
}

void udb_profile::refuse_value(const std::string& text, const std::wstring& section, const std::wstring& key) const {
    const origin o = origin_of(section, key);
    if (o.line == 0) throw tk_exception(text, 1);
    throw tk_exception(text + " in the profile " + plat::utf8_encode(path_) + ", line " + std::to_string(o.line) +
                           ": " + plat::utf8_encode(key) + "=" + plat::utf8_encode(get_value(section, key)),
                       1);
}

const udb_profile::entry_list& udb_profile::get_list(const wchar_t* section) const {
    auto it = sections_.find(section);
    if (it == sections_.end())
        throw tk_exception_ex("Profile section '" + plat::utf8_encode(section) + "' is missing: ", 1);
    return it->second;
}

const udb_profile::entry_list& udb_profile::get_available_queries() const {
    return get_list(udb_section_available_queries);
}

const udb_profile::entry_list& udb_profile::get_selected_tables() const {
    return get_list(udb_section_selected_tables);
}

const udb_profile::entry_list& udb_profile::get_selected_views() const {
    return get_list(udb_section_selected_views);
}

bool udb_profile::load(const std::wstring& path) {
    tk_wlog(2, L"udb_profile::load(%s)", path.c_str());
    if (!tk_is_file_exist2(path, tk_fmode_not_folder))
        throw tk_exception(std::wstring(L"Profile does not exist. Please verify the correct path/name was given."), 1);

    std::string native;
    // A path that cannot be converted to the native form answers false without an exception; every
    // later failure throws.
    if (!tk_unicode_to_ansi3(path.c_str(), native)) return false;
    // A profile that cannot be read fails as a missing one does, with the
    // system's reason.
    std::string bytes;
    int err = 0;
    switch (tk_read_bounded(native, udb_profile_max_bytes, 0, bytes, err)) {
    case tk_read_status::ok:
        break;
    case tk_read_status::open_failed:
    case tk_read_status::read_failed:
        plat::set_last_error(static_cast<uint32_t>(err));
        throw tk_exception_ex("Cannot read profile " + native + ": ", 1);
    case tk_read_status::too_large:
    case tk_read_status::line_too_long:
        throw tk_exception("The profile " + native + " is larger than 16 MiB", 1);
    case tk_read_status::no_data:
        throw tk_exception("The profile " + native + " gave nothing to read for " +
                               std::to_string(tk_input_wait_seconds) + " seconds",
                           1);
    }

    // path_ is set only once the bytes are read, so a load that throws before here leaves it
    // unchanged.
    path_ = path;
    std::string_view rest(bytes);
    // A leading UTF-8 byte order mark is skipped, so the first line can still be the escape mark.
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);

    const std::wstring* section_name = nullptr;
    entry_list* section = nullptr;
    std::vector<origin>* origins = nullptr;
    // Escapes are read only in a profile that begins with the mark.
    bool escaped = false;
    bool first = true;
    size_t line_no = 0;
    while (!rest.empty()) {
        // Blank lines count too, so line_no matches the file's own line numbers in messages.
        ++line_no;
        size_t end = rest.find('\n');
        std::string_view raw = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Only a line followed by LF loses a CR before it; a last line without LF keeps any CR at
        // this step.
        if (end != std::string_view::npos && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

        // Bytes that are not UTF-8 are kept until the pair's origin holds
        // them; the texts themselves get U+FFFD.
        std::wstring line = tk_trim(plat::utf8_decode_keeping_bytes(raw));
        if (line.empty()) continue;
        // Only the first non-blank line may be the mark; the same text further down is parsed as
        // an ordinary line.
        if (first) {
            first = false;
            if (line == udb_profile_escape_mark) {
                escaped = true;
                continue;
            }
        }
        udb_profile_line read = udb_parse_profile_line(line, escaped);
        origin from{line_no, std::string()};
        // Only the value's bytes go into the origin, taken before replace_kept_bytes turns them
        // into U+FFFD; bytes in the key just become U+FFFD.
        if (has_kept_bytes(read.value)) from.not_utf8 = plat::utf8_encode_bytes(read.value);
        replace_kept_bytes(read.key);
        replace_kept_bytes(read.value);
        if (read.what == udb_profile_line::kind::section) {
            // A section named a second time reuses the existing one, so its later pairs are
            // appended after the earlier ones.
            auto it = sections_.try_emplace(std::move(read.key)).first;
            section_name = &it->first;
            section = &it->second;
            origins = &origins_[*section_name];
            // A section made by the constructor or by set_value has an
            // origin for each of its pairs.
            origins->resize(section->size());
            continue;
        }
        // A pair or plain line before the first section header throws with its line number.
        if (!section) throw_invalid(path, line_no);
        if (read.what == udb_profile_line::kind::pair) {
            section->emplace_back(std::move(read.key), std::move(read.value));
        } else {
            // A plain line is stored twice: once in plain_lists_ under its section, and once as a
            // key with an empty value in the section itself.
            plain_lists_[*section_name].push_back(read.key);
            section->emplace_back(std::move(read.key), std::wstring());
        }
        origins->push_back(std::move(from));
    }
    return true;
}

bool udb_profile::needs_escapes() const {
    for (const auto& [name, pairs] : sections_) {
        if (!udb_section_reads_back(name)) return true;
        const bool tables = name == udb_section_selected_tables;
        for (const entry& e : pairs) {
            // In the selected-tables section an entry without a value is written as a plain line,
            // so it is checked as one; an empty name needs no check.
            const bool fits = tables && e.second.empty() ? e.first.empty() || udb_plain_reads_back(e.first)
                                                         : udb_pair_reads_back(e.first, e.second);
            if (!fits) return true;
        }
    }
    for (const auto& [name, lines] : plain_lists_) {
        if (!udb_section_reads_back(name)) return true;
        for (const std::wstring& line : lines)
            if (!line.empty() && !udb_plain_reads_back(line)) return true;
    }
    return false;
}

std::string udb_profile::to_text() const {
    // The mark line is written only when some section name or line would not read back plainly,
    // and load then reads every line with escapes.
    const bool escaped = needs_escapes();
    std::string out;
    if (escaped) append_line(out, udb_profile_escape_mark);
    for (const auto& [name, pairs] : sections_) {
        const bool tables = name == udb_section_selected_tables;
        append_line(out, udb_section_line(name, escaped));
        for (const entry& e : pairs) {
            if (tables && e.second.empty())
                append_line(out, udb_plain_line(e.first, escaped));
            else
                append_line(out, udb_pair_line(e.first, e.second, escaped));
        }
        // Each section of sections_ ends with a blank line; the plain_lists_ sections that follow
        // are written without one.
        out += "\r\n";
    }
    for (const auto& [name, lines] : plain_lists_) {
        append_line(out, udb_section_line(name, escaped));
        for (const std::wstring& line : lines) append_line(out, udb_plain_line(line, escaped));
    }
    return out;
}

bool udb_profile::store(const std::wstring& path) const {
    tk_wlog(2, L"udb_profile::store)");
    std::string native;
    if (!tk_unicode_to_ansi3(path.c_str(), native)) return false;

    // The profile may hold a password: a new file is private to its owner.
    plat::unique_fd fd(::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (fd.get() < 0) {
        uint32_t err = plat::set_last_error_from_errno();
        tk_log(3, "Cannot create profile %s: %s", native.c_str(), plat::system_error_text(err).c_str());
        return false;
    }
    // An existing file that others could read is made private too (regular
    // files only: a device or pipe keeps its mode).
    struct stat st {};
    // A failed fchmod is only logged, and the profile is still written.
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) != (S_IRUSR | S_IWUSR) &&
        ::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0)
        tk_log(1, "fchmod failed: %s", std::strerror(errno));

    if (!write_all(fd.get(), to_text())) {
        uint32_t err = plat::set_last_error_from_errno();
        tk_log(3, "Cannot write profile %s: %s", native.c_str(), plat::system_error_text(err).c_str());
        return false;
    }
    // Closing can report a write error of its own, so its failure answers false just as a failed
    // write does.
    if (fd.close() != 0) {
        uint32_t err = plat::set_last_error_from_errno();
        tk_log(3, "Cannot close profile %s: %s", native.c_str(), plat::system_error_text(err).c_str());
        return false;
    }
    return true;
}
