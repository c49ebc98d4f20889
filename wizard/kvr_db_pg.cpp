/*
 * Lets the user pick the source database from the server's list, the CSV destination folder, the
 * delimiter and two options, and keeps them in the converter singleton. page_init copies the
 * converter's values into the controls and fills the list through list_databases. store_settings
 * and on_back write the controls back. on_next checks the entries, then either asks how to treat
 * an existing folder or creates a missing one. m_listed records whether the list came from the
 * server and decides whether the selection is trusted. m_created records every folder level the
 * page made, so remove_unused_folders can later delete the ones that stayed empty.
 */
#include "kvr_db_pg.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "csv_util.h"
#include "g_err_tab.h"
#include "g_f_dlg.h"
#include "g_text.h"
#include "g_wiz_sh.h"
#include "kvr_busy.h"
#include "kvr_conv.h"
#include "over_dlg.h"
#include "tk_excep.h"
#include "tk_files.h"
#include "tk_log.h"
#include "tk_utils.h"

namespace {

// The position in this table is the converter's delimiter_index: 0 is pipes, 1 semicolon and 2
// comma; page_init and store_settings both map through it.
constexpr int delimiter_ids[] = {idc_db_delim_pipes, idc_db_delim_semicolon, idc_db_delim_comma};

// The folder's path without a trailing separator, "." and ".." parts.
std::filesystem::path folder_path(const std::wstring& text) {
    // Normalizing first lets differently written paths compare equal, e.g. "/a/./b/../c/" becomes
    // "/a/c/", and the trailing separator is then dropped to give "/a/c".
    std::filesystem::path p = std::filesystem::path(text).lexically_normal();
    // A bare root such as "/" has no filename either but is kept as it is, since its parent is
    // itself.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

bool is_empty_folder(const std::filesystem::path& p) {
    std::error_code ec;
    // An error from either query makes the result false, so a folder that cannot be inspected is
    // never treated as empty.
    return std::filesystem::is_directory(p, ec) && std::filesystem::is_empty(p, ec) && !ec;
}

}  // namespace

sel_file_page::sel_file_page(QWidget* parent) : wizard_page(parent) {
    auto* root = new QVBoxLayout(this);
    root->addWidget(gui_make_static(this, 0,
                                    QStringLiteral("Enter source and destination names. Click 'Browse' to find the destination")));
    root->addWidget(gui_make_static(this, 0, QStringLiteral("file through directory tree.")));

    QLabel* list_label = gui_make_static(this, 0, QStringLiteral("My&SQL database name:"));
    m_list = new gui_list_box(idc_db_list, true, false, this);
    list_label->setBuddy(m_list);
    root->addWidget(list_label);
    root->addWidget(m_list, 1);

    QLabel* folder_label = gui_make_static(this, 0, QStringLiteral("Path to CS&V folder:"));
    QLineEdit* folder = gui_make_edit(this, idc_db_folder);
    folder_label->setBuddy(folder);
    root->addWidget(folder_label);
    auto* folder_row = new QHBoxLayout();
    folder_row->addWidget(folder, 1);
    folder_row->addWidget(gui_make_button(this, idc_db_browse, QStringLiteral("B&rowse...")));
    root->addLayout(folder_row);

    auto* lower = new QHBoxLayout();
    QGroupBox* delimiter = gui_make_group(this, QStringLiteral(" Select CSV d&elimiter: "));
    auto* delimiter_col = new QVBoxLayout(delimiter);
    delimiter_col->addWidget(gui_make_radio(delimiter, idc_db_delim_pipes, QStringLiteral("&Pipe and plus (|+)")));
    delimiter_col->addWidget(gui_make_radio(delimiter, idc_db_delim_semicolon, QStringLiteral("Semi&colon")));
    delimiter_col->addWidget(gui_make_radio(delimiter, idc_db_delim_comma, QStringLiteral("Co&mma")));
    lower->addWidget(delimiter);
    auto* options = new QVBoxLayout();
    options->addWidget(gui_make_check(this, idc_db_field_names, QStringLiteral("&Include field names in CSV file")));
    options->addWidget(gui_make_check(this, idc_db_no_data, QStringLiteral("&Do not migrate the data")));
    options->addStretch(1);
    lower->addLayout(options, 1);
    root->addLayout(lower);

    on_click(idc_db_browse, [this] { on_browse_dest(); });
    on_click(idc_db_field_names, [this] { invert_chbox(idc_db_field_names); });
    on_click(idc_db_no_data, [this] { invert_chbox(idc_db_no_data); });
}

bool sel_file_page::page_init() {
    kellvar_converter* conv = kellvar_converter::instance();
    control<QLineEdit>(idc_db_folder)->setText(gui_qstr(conv->destination));

    list_databases();

    // The converter keeps the index within the table; an index outside it
    // checks nothing.
    if (conv->delimiter_index < 3) set_check(delimiter_ids[conv->delimiter_index], true);
    set_check(idc_db_no_data, conv->definitions_only);
    set_check(idc_db_field_names, conv->include_field_names);
    return true;
}

bool sel_file_page::list_databases() {
    kellvar_converter* conv = kellvar_converter::instance();
    m_list->clear();
    // This is reset before the call, so a thrown failure or a false result leaves the page without
    // a server list.
    m_listed = false;
    std::vector<std::wstring> databases;
    try {
        // databases is filled inside the call; only a true result marks the list as the server's.
        m_listed = kvr_server_call(
            [&] {
                conv->reconnect_if_cut();
                databases = conv->engine.get_contents();
            },
            {});
    } catch (const tk_exception& e) {
        tk_log(3, "The databases cannot be listed: %s", e.what());
        wizard_shell::error(gui_server_failure_text(e));
    }
    if (!m_listed) return false;
    for (const std::wstring& name : databases) m_list->add_string(gui_qstr(name));
    // With no database chosen yet, nothing is selected.
    if (!conv->source.empty()) {
        int index = m_list->find_string_exact(gui_qstr(conv->source));
        // A chosen name the server lacks falls back to the first entry, e.g. "shop" against ["a",
        // "b"] selects "a"; an empty list leaves the index at -1.
        if (index < 0 && m_list->count() > 0) index = 0;
        m_list->select_only(index);
    }
    return true;
}

void sel_file_page::on_browse_dest() {
    tk_log(1, "sel_file_page::on_browse_dest");
    kellvar_converter* conv = kellvar_converter::instance();
    std::wstring chosen;
    // The chooser starts at the stored destination; a cancel or an empty choice leaves the edit
    // field unchanged.
    if (!browse_for_folder(nullptr, L"Select CSV files folder", conv->destination, chosen)) {
        tk_log(2, "SHBrowseFolder failed");
        return;
    }
    if (tk_log_wants(2)) tk_wlog(2, L"Got path: %s", chosen.c_str());
    if (!chosen.empty()) control<QLineEdit>(idc_db_folder)->setText(gui_qstr(chosen));
}

void sel_file_page::store_settings() {
    kellvar_converter* conv = kellvar_converter::instance();
    // Without the server's list the chosen database stays as it was.
    std::wstring database = m_listed ? std::wstring() : conv->source;
    // Without a server list, any selection is ignored.
    QList<int> selected = m_listed ? m_list->selected_indexes() : QList<int>();
    if (!m_listed) {
        tk_log(2, "No database list: the chosen database is kept");
    } else if (selected.isEmpty()) {
        // With the list shown but nothing selected, database stays empty and on_next refuses it
        // with the "enter MySQL database name" message.
        tk_log(2, "Failed to exract select item from list");
    } else {
        QString text;
        if (m_list->get_text(selected.front(), text))
            database = gui_wstr(text);
        else
            tk_log(2, "Failed to exract text of selected item");
    }
    const std::wstring folder = gui_wstr(control<QLineEdit>(idc_db_folder)->text());

    // Both names are trimmed, so a name of spaces alone counts as empty in on_next.
    conv->source = tk_trim(database);
    conv->destination = tk_trim(folder);
    conv->definitions_only = is_checked(idc_db_no_data);
    conv->include_field_names = is_checked(idc_db_field_names);
    // The first checked radio wins; if none is checked, delimiter_index keeps its earlier value.
    for (uint32_t i = 0; i < 3; ++i) {
        if (is_checked(delimiter_ids[i])) {
            conv->delimiter_index = i;
            break;
        }
    }
}

int sel_file_page::on_next() {
    tk_log(1, "sel_file_page::on_next");
    // A list the server did not give is asked for again; the page stays
    // until there is one that holds the chosen database.
    if (!m_listed) {
        const std::wstring chosen = kellvar_converter::instance()->source;
        if (!list_databases()) return page_refuse;
        // The new list is checked against the name stored before, e.g. stored "shop" and a list
        // without "shop" keep the page, even after a successful reload.
        if (chosen.empty() || m_list->find_string_exact(gui_qstr(chosen)) < 0) return page_refuse;
    }
    // m_listed is true by now, so the list's selection is what gets stored.
    store_settings();
    kellvar_converter* conv = kellvar_converter::instance();
    if (conv->source.empty()) {
        wizard_shell::message(L"You should enter MySQL database name");
        return page_refuse;
    }
    if (conv->destination.empty()) {
        wizard_shell::message(L"You should enter path to CSV folder");
        return page_refuse;
    }
    const std::wstring& dest = conv->destination;
    try {
        // A folder this page made is new to the user as long as it is empty.
        if (is_created(dest) && is_empty_folder(folder_path(dest))) return page_go_on;
        if (tk_is_path_exist(dest)) {
            // A folder the run could not write into is refused here, before
            // anything is asked or deleted.
            const std::string native = tk_to_utf8(dest);
            // Read access is needed as well as write access.
            if (!tk_has_access(native, tk_generic_write) || !tk_has_access(native, tk_generic_read)) {
                wizard_shell::error(std::wstring(L"Cannot write into the destination folder. Make sure you have sufficient\n"
                                                 L"privileges to create files in the directory."));
                return page_refuse;
            }
            overwrite_dlg2<idd_overwrite> dlg(L"The destination folder already exists. Select one of the\n"
                                              L"options below. Click 'Help' button for more information.",
                                              idh_overwrite, window());
            // Any answer other than OK keeps the page and leaves the folder untouched.
            if (dlg.run() != idc_over_ok) return page_refuse;
            const uint32_t mode = dlg.mode();
            if (mode == over_mode_entire_folder) {
                tk_log(1, "Overwrite entire folder");
                // Only the folder's own CSV files go, and only for a source
                // the server has.
                if (!kvr_server_call(
                        [conv] {
                            conv->reconnect_if_cut();
                            conv->check_source();
                        },
                        {}))
                    return page_refuse;
                // This runs only after the server call succeeded; a failed call has already
                // returned.
                conv->empty_destination();
            }
            // The chosen mode goes to the converter in every case, the entire-folder one included.
            conv->set_mode(static_cast<int>(mode));
            return page_go_on;
        }
        if (tk_is_file_exist2(dest, tk_fmode_not_folder)) {
            wizard_shell::error(std::wstring(L"You should enter path to CSV folder, not a file name"));
            return page_refuse;
        }
        // The levels that are missing, outermost last.
        std::vector<std::filesystem::path> missing;
        std::error_code ec;
        // Walks outward until an existing level, e.g. for "/d/out/csv" with only "/d" present it
        // collects "/d/out/csv" and then "/d/out".
        for (std::filesystem::path p = folder_path(dest); !p.empty() && !std::filesystem::exists(p, ec);
             p = p.parent_path()) {
            missing.push_back(p);
            // A root's parent is itself; without this stop, a missing root would loop forever.
            if (p == p.parent_path()) break;
        }
        // If creation throws, nothing is recorded and the catch below refuses the page.
        common_create_path(dest);
        // Reversed so m_created stays outermost first: "/d/out" and then "/d/out/csv".
        m_created.insert(m_created.end(), missing.rbegin(), missing.rend());
        return page_go_on;
    } catch (const tk_exception& e) {
        wizard_shell::error(gui_server_failure_text(e));
        return page_refuse;
    }
}

bool sel_file_page::is_created(const std::wstring& folder) const {
    // The comparison uses normalized paths, so "out/" and "out" both match a recorded "out".
    return std::find(m_created.begin(), m_created.end(), folder_path(folder)) != m_created.end();
}

void sel_file_page::remove_unused_folders(const std::vector<std::wstring>& kept) noexcept {
    std::vector<std::filesystem::path> keep;
    for (const std::wstring& folder : kept) keep.push_back(folder_path(folder));
    // The innermost first: a folder whose new subfolder went is empty then.
    for (auto it = m_created.rbegin(); it != m_created.rend(); ++it) {
        // A folder that a run wrote into is kept even when it is empty.
        if (std::find(keep.begin(), keep.end(), *it) != keep.end()) continue;
        if (!is_empty_folder(*it)) continue;
        // A failed rmdir is skipped without a message; the folder then stays on disk.
        if (::rmdir(it->c_str()) == 0)
            tk_log(2, "Removed the unused folder %s", it->c_str());
    }
    // The record is cleared whether or not each removal succeeded.
    m_created.clear();
}

int sel_file_page::on_back() {
    // Going back keeps the entries, because page_init refills the controls from the converter on
    // the next visit.
    store_settings();
    return page_go_on;
}

void sel_file_page::on_help() { wizard_shell::display_help(1013); }
