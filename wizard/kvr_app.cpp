/*
 * Builds the six-page conversion wizard in a wizard_shell and holds the program's start-up.
 * kellvar_main sets up the GUI error handler and a converter, loads a profile named by the command
 * line, and runs the wizard. When remember_settings is set, it loads the chosen folder before the
 * run and stores it after a normal end. Exceptions from any of these steps are reported or logged,
 * and 0 is returned. The wizard owns each page through its own unique_ptr and tears them down in a
 * fixed order.
 */
#include "kvr_app.h"

#include <memory>
#include <string>
#include <vector>

#include "g_clipb.h"
#include "g_err_hand.h"
#include "g_err_tab.h"
#include "g_f_dlg.h"
#include "g_finish.h"
#include "g_res.h"
#include "g_wiz_sh.h"
#include "kvr_conv.h"
#include "kvr_db_pg.h"
#include "kvr_finish.h"
#include "kvr_mysql_pg.h"
#include "kvr_progress.h"
#include "kvr_tables_pg.h"
#include "kvr_welcome.h"
#include "tk_excep.h"
#include "tk_log.h"
#include "tk_utils.h"
#include "wformat.h"

namespace {

constexpr const wchar_t* profile_extension = L"kvr";
constexpr const wchar_t* no_tables_prompt = L"There are no tables selected. Continue anyway?";
constexpr const wchar_t* finish_error_text =
    L"There were some errors while converting the database.\nClick 'Finish' to exit the wizard.";
constexpr const wchar_t* finish_success_text =
    L"Wizard has converted your MySQL database into\nCSV format successfully.\n\nClick 'Finish' to exit the wizard.";

// The slot keeps ownership and the shell only gets the raw pointer. A page already in the slot is
// destroyed. The header is set only when a title is given.
template <class Page>
Page* add_page(wizard_shell& shell, std::unique_ptr<Page>& slot, std::unique_ptr<Page> page, const char* title = nullptr,
               const char* subtitle = nullptr) {
    slot = std::move(page);
    if (title) slot->set_header(QString::fromUtf8(title), QString::fromUtf8(subtitle));
    shell.add_page(slot.get());
    return slot.get();
}

// The start-up's catch clauses: the handler reports, no abort is offered.
void report_start_failure(const tk_exception& e) noexcept {
    // Any exception thrown while reporting is logged instead, so nothing escapes a noexcept
    // function called from a catch clause.
    try {
        error_handler::ptr()->handle(e, true);
    } catch (const std::exception& again) {
        tk_log(3, "The error could not be reported: %s", again.what());
    } catch (...) {
        tk_log(3, "The error could not be reported");
    }
}

void report_start_failure(const std::exception& e) noexcept {
    try {
        // Reports only the message text; if reporting throws, the message goes to the log.
        wizard_shell::error(std::string(e.what()));
    } catch (...) {
        tk_log(3, "The error could not be reported: %s", e.what());
    }
}

}  // namespace

std::wstring kellvar_title() { return plat::wformat(L"Fennrow %d.%d %s", 1, 5, L""); }

// The shell receives the pages in the order of these calls: welcome, MySQL connection, folder,
// tables, progress, finish.
kellvar_wizard::kellvar_wizard() {
    tk_log(2, "kellvar_wizard::ctor");
    m_shell = std::make_unique<wizard_shell>(kellvar_title(), gui_icon_id, gui_watermark_id, gui_header_id);
    wizard_shell& shell = *m_shell;
    add_page(shell, m_welcome, std::make_unique<welcome_page>(profile_extension));
    add_page(shell, m_mysql, std::make_unique<mysql_page>(), "Step 1 of 4", "Connect to MySQL server");
    add_page(shell, m_folder, std::make_unique<sel_file_page>(), "Step 2 of 4", "Select databases");
    add_page(shell, m_tables, std::make_unique<kvr_sel_tables_page>(no_tables_prompt, false), "Step 3 of 4",
             "Select tables");
    add_page(shell, m_progress, std::make_unique<progress_page>(), "Step 4 of 4",
             "Database conversion is in progress");
    add_page(shell, m_finish, std::make_unique<finish_page>(finish_error_text, finish_success_text, profile_extension));
}

kellvar_wizard::~kellvar_wizard() {
    tk_log(2, "kellvar_wizard::dtor");
    // The destinations are read while the progress page still exists. The folder page outlives the
    // later pages so it can remove its unused folders, and the shell goes last.
    const std::vector<std::wstring> run_into = m_progress->run_destinations();
    m_finish.reset();
    m_progress.reset();
    m_tables.reset();
    // The folders the wizard created for nothing go with it.
    m_folder->remove_unused_folders(run_into);
    m_folder.reset();
    m_mysql.reset();
    m_welcome.reset();
    m_shell.reset();
}

int kellvar_wizard::run() { return m_shell->run(); }

int kellvar_main(const std::wstring& command_line, const kellvar_sheet_runner& run_sheet) {
    tk_log(2, "kellvar_main");
    gui_error_handler handler(gui_error_table_size, gui_error_table);
    int result = 0;
    try {
        gui_install_clipboard_writer();
        kellvar_converter converter(kellvar_program::gui, handler);
        // The whole text names the profile: no options, no quote removal.
        if (!command_line.empty()) converter.load_profile_file(command_line);
        if (converter.remember_settings) gui_load_chosen_folder(kellvar_registry_key);
        kellvar_wizard wizard;
        // A given sheet runner takes the place of the wizard's own run.
        result = run_sheet ? run_sheet(wizard) : wizard.run();
        tk_log(2, "The wizard ended with %d", result);
        if (converter.remember_settings) gui_store_chosen_folder(kellvar_registry_key);
    } catch (const tk_final_exception&) {
        tk_log(2, "The start-up ends at the user's request");
    } catch (const tk_exception& e) {
        // Everything built in the block is gone by now; the settings of a
        // converter that was built have been stored.
        report_start_failure(e);
    } catch (const std::exception& e) {
        report_start_failure(e);
    }
    // After any exception the result is 0.
    return result;
}

std::wstring kellvar_command_line(int argc, char** argv) {
    std::string text;
    // Arguments after the program name are joined with single spaces, so a path split into several
    // arguments comes back whole.
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    if (text.empty()) return std::wstring();
    wchar_t* wide = nullptr;
    // On failed conversion the buffer is still freed and the result is empty; a null buffer after
    // success also gives an empty string.
    if (!tk_ansi_to_unicode(text.c_str(), &wide)) {
        delete[] wide;
        return std::wstring();
    }
    std::wstring out = wide ? std::wstring(wide) : std::wstring();
    delete[] wide;
    return out;
}
