// The program's start-up and tear-down: the error handler, the converter
// with the remembered settings, a profile named on the command line, the
// frame with its six pages in order, the run of the sheet, and the settings
// stored when it closes. Last, the whole wizard walked through against the
// test server (the README's screenshots come from this walk).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>

#include "error_handler.h"
#include "g_finish.h"
#include "g_f_dlg.h"
#include "kvr_app.h"
#include "kvr_conv.h"
#include "kvr_db_pg.h"
#include "kvr_finish.h"
#include "kvr_mysql_pg.h"
#include "kvr_progress.h"
#include "kvr_tables_pg.h"
#include "kvr_welcome.h"
#include "page_test_support.h"
#include "sql_excep.h"
#include "tk_utils.h"

namespace {

using namespace page_test;

// Opens in binary mode so the "\r\n" line ends and the leading byte-order mark reach the
// comparison unchanged. If the file cannot be opened, nothing is copied and the result is empty,
// so a CSV check fails instead of crashing.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Shared by the missing-profile test and the quoted-path test: both must end in this same single
// message box.
const QString profile_missing = "Profile does not exist. Please verify the correct path/name was given.";

// The remembered settings live in a folder of the test's own.
class StartUp : public ::testing::Test {
protected:
    // Points XDG_CONFIG_HOME at the test's own folder before any kellvar_main call, so settings
    // stored by one run are read by the next and never touch the real user's. The previous value
    // is kept to be put back. Forgetting the chosen folder clears what an earlier test left in
    // this process.
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        had_config = old != nullptr;
        if (old) saved_config = old;
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        gui_forget_chosen_folder();
    }
    // Restores the variable exactly: unset stays unset, and a set value comes back even when it
    // was empty. The three checks then prove that kellvar_main released the converter, the error
    // handler and the frame before returning.
    void TearDown() override {
        if (had_config)
            ::setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(kellvar_converter::peek(), nullptr);
        EXPECT_EQ(error_handler::peek(), nullptr);
        EXPECT_EQ(wizard_shell::peek(), nullptr);
    }

    // Each temp_dir is its own folder. config only receives the remembered settings; files holds
    // profiles, export folders and screenshots' sources.
    temp_dir config;
    temp_dir files;
    // Records every message box and file-dialog request, and hands out the queued answers in
    // box_answers and file_answers.
    script_seam seam;
    // Kept apart from saved_config because an unset variable and an empty one must be restored
    // differently.
    bool had_config = false;
    std::string saved_config;
};

FENNROW_SERVER_TESTS(StartUp);

// The lambda stands for running the sheet; sheets staying 0 shows the wizard never started after
// the profile failed to load, yet the program still returns 0.
TEST_F(StartUp, AMissingProfileIsReportedOnceAndNoWizardIsShown) {
    int sheets = 0;
    const int rc = kellvar_main(files.wsub("missing.kvr"), [&](kellvar_wizard&) { return ++sheets; });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(sheets, 0);
    ASSERT_EQ(seam.boxes.size(), 1u);
    EXPECT_EQ(seam.boxes[0].text, profile_missing);
    // No frame yet: the plain caption and no owner.
    EXPECT_EQ(seam.boxes[0].caption, "Error");
    EXPECT_EQ(seam.boxes[0].owner, nullptr);
    EXPECT_EQ(seam.boxes[0].flags, mb_ok | mb_iconerror);
}

// The file exists, but the quotes stay part of the path, so the name with the quote characters
// matches nothing and the same missing-profile box follows.
TEST_F(StartUp, TheCommandLineIsTakenWholeQuotesAndAll) {
    write_file(files.sub("p.kvr"), "[MySQL settings]\r\nhost=db.example\r\n");
    int sheets = 0;
    const int rc =
        kellvar_main(L"\"" + files.wsub("p.kvr") + L"\"", [&](kellvar_wizard&) { return ++sheets; });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(sheets, 0);
    ASSERT_EQ(seam.boxes.size(), 1u);
    EXPECT_EQ(seam.boxes[0].text, profile_missing);
}

// An empty command line loads no profile. The checks run inside the sheet callback, while the
// converter, the error handler and the frame are all alive.
TEST_F(StartUp, TheFrameHasItsTitleAndTheSixPagesInOrder) {
    int sheets = 0;
    const int rc = kellvar_main(L"", [&](kellvar_wizard& w) {
        ++sheets;
        wizard_shell& shell = w.shell();
        EXPECT_EQ(wizard_shell::peek(), &shell);
        EXPECT_NE(kellvar_converter::peek(), nullptr);
        EXPECT_NE(error_handler::peek(), nullptr);
        // The trailing blank is part of the expected title; the cancel caption later shows it as a
        // double space.
        EXPECT_EQ(shell.title(), L"Fennrow 1.5 ");
        EXPECT_EQ(shell.icon_id(), 501u);
        EXPECT_NE(shell.findChild<QLabel*>("311"), nullptr);
        EXPECT_NE(shell.findChild<QLabel*>("312"), nullptr);

        struct expected_page {
            uint32_t id, buttons, flags;
            const char* title;
            const char* subtitle;
        };
        const uint32_t headed = psp_has_help | psp_use_header_title | psp_use_header_subtitle;
        // One row per page in frame order. The first and last pages hide the header, the four
        // steps show it, and only the last page offers Finish instead of Next.
        const expected_page order[] = {
            {103, wizb_next, psp_hide_header | psp_has_help, "", ""},
            {123, wizb_back | wizb_next, headed, "Step 1 of 4", "Connect to MySQL server"},
            {105, wizb_back | wizb_next, headed, "Step 2 of 4", "Select databases"},
            {127, wizb_back | wizb_next, headed, "Step 3 of 4", "Select tables"},
            {108, wizb_back | wizb_next, headed, "Step 4 of 4", "Database conversion is in progress"},
            {116, wizb_finish, psp_hide_header, "", ""},
        };
        EXPECT_EQ(shell.page_count(), 6);
        // The bound also stops at 6 so that a frame with more pages cannot index past the end of
        // order[]; a wrong count is already reported by the check above.
        for (int i = 0; i < shell.page_count() && i < 6; ++i) {
            auto* page = dynamic_cast<wizard_page_common*>(shell.page_at(i));
            if (!page) {
                ADD_FAILURE() << "page " << i << " is no wizard page";
                continue;
            }
            EXPECT_EQ(page->dialog_id(), order[i].id) << i;
            EXPECT_EQ(page->buttons(), order[i].buttons) << i;
            EXPECT_EQ(page->page_flags(), order[i].flags) << i;
            EXPECT_EQ(page->header_title(), order[i].title) << i;
            EXPECT_EQ(page->header_subtitle(), order[i].subtitle) << i;
        }
        EXPECT_EQ(shell.page_at(0), &w.welcome());
        EXPECT_EQ(shell.page_at(4), &w.progress());
        EXPECT_EQ(w.welcome().extension(), L"kvr");
        EXPECT_EQ(w.finish().extension(), L"kvr");
        EXPECT_EQ(w.finish().success_text(),
                  L"Wizard has converted your MySQL database into\nCSV format successfully.\n\nClick 'Finish' to exit "
                  L"the wizard.");
        EXPECT_EQ(w.finish().error_text(),
                  L"There were some errors while converting the database.\nClick 'Finish' to exit the wizard.");
        EXPECT_EQ(w.tables().prompt(), L"There are no tables selected. Continue anyway?");
        EXPECT_FALSE(w.progress().owns_functor());
        // The friendly texts of the error table are in place.
        EXPECT_EQ(error_handler::peek()->report_text(sql_exception("raw", 2003)),
                  "Cannot connect to the MySQL server. Check to verify that MySQL server\nis launched and the correct "
                  "host/port values were given.");
        // An arbitrary value returned by the sheet; rc must come back as 7, proving kellvar_main
        // passes the sheet's result through unchanged.
        return 7;
    });
    EXPECT_EQ(sheets, 1);
    // The sheet's result is the program's.
    EXPECT_EQ(rc, 7);
    EXPECT_TRUE(seam.boxes.empty());
}

// Two separate runs share only the settings folder from SetUp. Whatever the first run leaves on
// the converter must therefore be written out on close and read back when the second converter is
// built.
TEST_F(StartUp, SettingsAreStoredWhenTheWizardClosesAndReadAtTheNextStart) {
    kellvar_main(L"", [&](kellvar_wizard&) {
        kellvar_converter* conv = kellvar_converter::ptr();
        conv->store_mysql_settings("db.example", "report", "s3cret", "3307");
        conv->source = L"shop";
        conv->destination = L"/srv/export/shop";
        conv->delimiter_index = 2;
        conv->include_field_names = false;
        return 1;
    });
    kellvar_main(L"", [&](kellvar_wizard&) {
        const kellvar_converter* conv = kellvar_converter::ptr();
        EXPECT_EQ(conv->host, "db.example");
        EXPECT_EQ(conv->user, "report");
        EXPECT_EQ(conv->password, "s3cret");
        EXPECT_EQ(conv->port, "3307");
        EXPECT_EQ(conv->source, L"shop");
        EXPECT_EQ(conv->destination, L"/srv/export/shop");
        // Written as 2u because delimiter_index is compared as an unsigned value.
        EXPECT_EQ(conv->delimiter_index, 2u);
        EXPECT_FALSE(conv->include_field_names);
        return 1;
    });
    EXPECT_TRUE(seam.boxes.empty());
}

// The file dialogs start in the folder last used, also in a later run of the
// program; a folder that is gone by then is not offered.
TEST_F(StartUp, TheFileDialogsFolderIsRememberedWithTheSettingsOfTheLastRun) {
    // The folder must exist when the dialog returns the file, and again at the second start, for
    // it to be offered.
    const std::string folder = files.sub("profiles");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    write_file(folder + "/p.kvr", "[Generic settings]\r\n");
    const std::wstring filter = gui_bar_filter(L"Profile Files (.kvr)|*.kvr|");
    // The scripted answer makes the first dialog succeed with p.kvr, so its folder becomes the one
    // to remember.
    seam.file_answers = {QString::fromStdString(folder + "/p.kvr")};
    kellvar_main(L"", [&](kellvar_wizard&) {
        open_file_dialog dlg(nullptr, filter, L"Select Profile", L"");
        EXPECT_TRUE(dlg.show());
        return 1;
    });
    // Clearing the in-process folder before each later run means only the stored settings can
    // supply it, just as for a fresh program start.
    auto next_start = [&] {
        gui_forget_chosen_folder();
        kellvar_main(L"", [&](kellvar_wizard&) {
            open_file_dialog dlg(nullptr, filter, L"Select Profile", L"");
            dlg.show();
            return 1;
        });
    };
    next_start();
    // Requests accumulate across runs: index 0 is the first run, 1 the second and 2 the third. The
    // remembered folder comes back with a trailing slash.
    ASSERT_EQ(seam.file_requests.size(), 2u);
    EXPECT_EQ(seam.file_requests[1].directory.toStdString(), folder + "/");
    // Once the folder is removed, the third start falls back to the home directory instead of
    // offering it.
    std::filesystem::remove_all(folder);
    next_start();
    ASSERT_EQ(seam.file_requests.size(), 3u);
    EXPECT_EQ(seam.file_requests[2].directory, QDir::homePath());
}

// The first run seeds remembered settings. The profile then overrides host, user, port, source,
// destination, delimiter and tables, but it has no password line.
TEST_F(StartUp, AProfileOnTheCommandLineIsLoadedOverTheRememberedSettings) {
    kellvar_main(L"", [&](kellvar_wizard&) {
        kellvar_converter::ptr()->store_mysql_settings("remembered.example", "old", "pw", "3306");
        return 1;
    });
    write_file(files.sub("shop.kvr"),
               "[Generic settings]\r\nsrc=shop\r\ndest=/srv/export\r\n"
               "[MySQL settings]\r\nhost=profile.example\r\nuser=report\r\nport=3307\r\n"
               "[CSV settings]\r\nCSV delimiter=0\r\n[Selected Tables]\r\norders\r\n");
    int sheets = 0;
    kellvar_main(files.wsub("shop.kvr"), [&](kellvar_wizard&) {
        ++sheets;
        const kellvar_converter* conv = kellvar_converter::ptr();
        EXPECT_EQ(conv->host, "profile.example");
        EXPECT_EQ(conv->user, "report");
        EXPECT_EQ(conv->password, "pw");  // not in the profile: the remembered one
        EXPECT_EQ(conv->source, L"shop");
        EXPECT_EQ(conv->delimiter_index, 0u);
        // Each line under [Selected Tables] becomes a name with an empty query.
        EXPECT_EQ(conv->table_queries, (std::vector<udb_converter::name_query>{{L"orders", L""}}));
        return 1;
    });
    EXPECT_EQ(sheets, 1);
    EXPECT_TRUE(seam.boxes.empty());
}

TEST_F(StartUp, TheSheetRunsModallyUntilTheUserCancels) {
    // A zero-delay timer fires only once the event loop is running, which happens while
    // kellvar_main shows the sheet modally. That makes it the only way to act on the frame in this
    // callback-free form.
    QTimer::singleShot(0, [&] {
        wizard_shell* shell = wizard_shell::peek();
        ASSERT_NE(shell, nullptr);
        EXPECT_TRUE(shell->isVisible());
        EXPECT_EQ(shell->windowTitle(), "Fennrow 1.5 ");
        EXPECT_EQ(shell->active_index(), 0);
        // Queued before pressing Cancel, so the confirmation box is answered Yes and the sheet
        // ends with 0.
        seam.box_answers = {id_yes};
        shell->press_button(idc_cancel);
    });
    const int rc = kellvar_main(L"");
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(seam.boxes.size(), 1u);
    EXPECT_EQ(seam.boxes[0].text, "Are you sure you want to exit the wizard?");
    // The caption is the frame title (with its trailing blank) followed by " Question", which
    // gives the double space.
    EXPECT_EQ(seam.boxes[0].caption, "Fennrow 1.5  Question");
}

// kellvar_command_line joins argv[1] to argv[argc-1] with single blanks. It keeps quotes as they
// are and decodes UTF-8 into a wide string; with no arguments the result is empty.
TEST(KellvarCommandLine, ArgumentsAreJoinedByBlanks) {
    char prog[] = "kellvar", a[] = "/tmp/my", b[] = "profile.kvr", c[] = "\"q\"";
    char* none[] = {prog, nullptr};
    EXPECT_EQ(kellvar_command_line(1, none), L"");
    char* one[] = {prog, b, nullptr};
    EXPECT_EQ(kellvar_command_line(2, one), L"profile.kvr");
    char* three[] = {prog, a, b, c, nullptr};
    EXPECT_EQ(kellvar_command_line(4, three), L"/tmp/my profile.kvr \"q\"");
    char u[] = "/tmp/Z\xc3\xa4hler.kvr";
    char* utf8[] = {prog, u, nullptr};
    EXPECT_EQ(kellvar_command_line(2, utf8), L"/tmp/Z\u00e4hler.kvr");
}

// Against the test server.

// Closing the wizard while a conversion waits on the server: every page and
// the converter go, the worker is stopped and joined, the settings are kept.
TEST_F(StartUp, ClosingDuringARunStopsItAndStillStoresTheSettings) {
    // A second connection holds a write lock, so the conversion blocks on its only table and is
    // still running when the callback returns 0 and kellvar_main tears everything down.
    fennrow_test::test_database db("gui_close");
    db.conn().exec("CREATE TABLE locked_t (id INT); INSERT INTO locked_t VALUES (1)");
    fennrow_test::test_sql_conn locker(db.name());
    locker.exec("LOCK TABLES locked_t WRITE");
    const fennrow_test::test_server s = fennrow_test::require_test_server();
    bool waited = false;
    kellvar_main(L"", [&](kellvar_wizard& w) {
        kellvar_converter* conv = kellvar_converter::ptr();
        conv->store_mysql_settings(s.host, s.user, s.password, std::to_string(s.port));
        conv->connect_mysql_server();
        conv->source = tk_from_utf8(db.name());
        ::mkdir(files.sub("out").c_str(), 0700);
        conv->destination = files.wsub("out");
        conv->selected_tables = {L"locked_t"};
        w.shell().show();
        // Jumping straight to page 108 starts the conversion without walking the earlier steps,
        // since the converter was filled in by hand.
        EXPECT_TRUE(w.shell().set_cur_sel_by_id(108));
        waited = pump_until([&] {
            return w.progress().findChild<QLabel*>(QString::number(idc_progress_status))->text() ==
                   "Processing table 'locked_t'";
        });
        EXPECT_TRUE(w.progress().is_running());
        return 0;
    });
    // The lock is released only after kellvar_main has returned, so teardown cannot have waited
    // for the table to finish; the missing CSV confirms the run was cut off.
    locker.exec("UNLOCK TABLES");
    EXPECT_TRUE(waited);
    EXPECT_FALSE(exists(files.sub("out/locked_t.csv")));
    gui_error_handler handler(gui_error_table_size, gui_error_table);
    // A fresh converter built after the run reads the stored settings, showing they were written
    // despite the interrupted conversion.
    kellvar_converter probe(kellvar_program::gui, handler);
    EXPECT_EQ(probe.host, s.host);
    EXPECT_EQ(probe.port, std::to_string(s.port));
    EXPECT_EQ(probe.source, tk_from_utf8(db.name()));
    EXPECT_EQ(probe.destination, files.wsub("out"));
    probe.remember_settings = false;
}

// The frame's Cancel has an Alt key that no page uses: on every page with
// Cancel, Alt+X asks the cancel question (No keeps the page).
TEST_F(StartUp, CancelHasAnAltKeyOfItsOwnOnEveryPage) {
    fennrow_test::test_database db("gui_alt");
    const fennrow_test::test_server s = fennrow_test::require_test_server();
    kellvar_main(L"", [&](kellvar_wizard& w) {
        kellvar_converter* conv = kellvar_converter::ptr();
        conv->store_mysql_settings(s.host, s.user, s.password, std::to_string(s.port));
        conv->connect_mysql_server();
        conv->source = tk_from_utf8(db.name());
        conv->destination = files.wsub("out");
        wizard_shell& shell = w.shell();
        shell.show();
        // Key clicks only reach the frame once it is the active window, so activation is retried
        // until it sticks.
        EXPECT_TRUE(pump_until([&] {
            if (QApplication::activeWindow() != &shell) shell.activateWindow();
            return QApplication::activeWindow() == &shell;
        }));
        EXPECT_EQ(shell.button(idc_cancel)->text(), "Cancel");
        EXPECT_EQ(shell.button(idc_cancel)->toolTip(), "Alt+X");
        // These are the four pages with a Cancel button that are checked here. On each, no control
        // may use x as its mnemonic, and no two mnemonics may clash.
        for (uint32_t id : {103u, 123u, 105u, 127u}) {
            EXPECT_TRUE(shell.set_cur_sel_by_id(id)) << id;
            EXPECT_EQ(shell.active_page()->dialog_id(), id);
            EXPECT_EQ(page_test::mnemonic_counts(&shell).count(QChar('x')), 0u) << id;
            EXPECT_EQ(page_test::clashing_mnemonics(&shell), QString()) << id;
            const size_t asked = seam.boxes.size();
            // Answering No must leave the frame open on the same page, which the visibility check
            // confirms after each round.
            seam.box_answers = {id_no};
            QTest::keyClick(&shell, wizard_cancel_key, Qt::AltModifier);
            EXPECT_TRUE(pump_until([&] { return seam.boxes.size() == asked + 1; })) << id;
            if (seam.boxes.size() == asked + 1) {
                EXPECT_EQ(seam.boxes.back().text, "Are you sure you want to exit the wizard?");
            }
            EXPECT_TRUE(shell.isVisible());
        }
        return 0;
    });
}

// Leaving the wizard without a conversion removes the empty folders that
// step 2 created for it.
TEST_F(StartUp, FoldersTheWizardCreatedGoWhenItEndsWithoutAConversion) {
    // The destination is two levels below a folder that does not exist yet, so leaving step 2 has
    // to create both made and made/deeper.
    fennrow_test::test_database db("gui_made");
    const fennrow_test::test_server s = fennrow_test::require_test_server();
    const std::string made = files.sub("made");
    kellvar_main(L"", [&](kellvar_wizard& w) {
        kellvar_converter* conv = kellvar_converter::ptr();
        conv->store_mysql_settings(s.host, s.user, s.password, std::to_string(s.port));
        conv->connect_mysql_server();
        conv->source = tk_from_utf8(db.name());
        conv->destination = tk_from_utf8(made + "/deeper");
        w.shell().show();
        EXPECT_TRUE(w.shell().set_cur_sel_by_id(105));
        // Next on page 105 is the step that creates the destination. Returning 0 right after,
        // without any run, must remove every level it created, which is why made itself is gone.
        w.shell().press_button(idc_next);
        EXPECT_EQ(w.shell().active_page()->dialog_id(), 127u);
        EXPECT_TRUE(exists(made + "/deeper"));
        return 0;
    });
    EXPECT_FALSE(exists(made));
    EXPECT_TRUE(seam.boxes.empty());
}

// Saves the window as a PNG into $FENNROW_SCREENSHOT_DIR (when set); the
// picture must show the whole frame.
void shoot(wizard_shell& shell, const char* name) {
    // Pending layout and paint events are handled first so the grab shows the page just switched
    // to. When the size matches, the picture covers the whole frame.
    QCoreApplication::processEvents();
    const QPixmap picture = shell.grab();
    EXPECT_FALSE(picture.isNull()) << name;
    EXPECT_EQ(picture.size(), shell.size()) << name;
    const QByteArray dir = qgetenv("FENNROW_SCREENSHOT_DIR");
    // Without the variable only the picture checks run and nothing is written.
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromUtf8(dir));
    EXPECT_TRUE(picture.save(QString::fromUtf8(dir) + "/kellvar-" + name + ".png")) << name;
}

// The user's road through the wizard: connection, database and folder,
// tables, the run, the finish page, the saved profile.
TEST_F(StartUp, TheWholeWizardConvertsADatabase) {
    // Three tables; products is write-locked below. Tables are processed customers, orders,
    // products, so the run stalls on the third with two done.
    fennrow_test::test_database db("gui_walk");
    db.conn().exec(
        "CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(40));"
        "INSERT INTO customers VALUES (1, 'Anna'), (2, 'Zo\xc3\xab');"
        "CREATE TABLE orders (id INT PRIMARY KEY, customer INT, total INT);"
        "INSERT INTO orders VALUES (10, 1, 9950), (11, 2, 500);"
        "CREATE TABLE products (id INT, title TEXT); INSERT INTO products VALUES (1, 'Tea')");
    fennrow_test::test_sql_conn locker(db.name());
    locker.exec("LOCK TABLES products WRITE");
    const fennrow_test::test_server s = fennrow_test::require_test_server();
    const std::string out = files.sub("export");
    bool walked = false;
    const int rc = kellvar_main(L"", [&](kellvar_wizard& w) {
        wizard_shell& shell = w.shell();
        // A fixed size keeps the screenshots the same from run to run.
        shell.resize(640, 480);
        shell.show();
        auto at = [&](uint32_t id) { return shell.active_page() && shell.active_page()->dialog_id() == id; };
        EXPECT_TRUE(at(103));
        shoot(shell, "welcome");

        shell.press_button(idc_next);
        EXPECT_TRUE(at(123));
        w.mysql().findChild<QRadioButton*>(QString::number(idc_mysql_remote))->click();
        w.mysql().findChild<QLineEdit*>(QString::number(idc_mysql_host))->setText(QString::fromStdString(s.host));
        w.mysql().findChild<QLineEdit*>(QString::number(idc_mysql_port))->setText(QString::number(s.port));
        w.mysql().findChild<QLineEdit*>(QString::number(idc_mysql_user))->setText(QString::fromStdString(s.user));
        w.mysql().findChild<QLineEdit*>(QString::number(idc_mysql_password))->setText(QString::fromStdString(s.password));
        shoot(shell, "connection");

        shell.press_button(idc_next);
        // If the connection step failed, the last box's text is printed to show why the page did
        // not change.
        EXPECT_TRUE(at(105)) << (seam.boxes.empty() ? std::string() : seam.boxes.back().text.toStdString());
        auto* databases = w.folder().findChild<gui_list_box*>(QString::number(idc_db_list));
        const int index = databases->find_exact_case(QString::fromStdString(db.name()));
        EXPECT_GE(index, 0);
        databases->select_only(index);
        w.folder().findChild<QLineEdit*>(QString::number(idc_db_folder))->setText(QString::fromStdString(out));
        // Comma is chosen so the expected CSV files below use "," between fields.
        w.folder().findChild<QRadioButton*>(QString::number(idc_db_delim_comma))->click();
        shoot(shell, "database");

        shell.press_button(idc_next);
        EXPECT_TRUE(at(127));
        w.tables().findChild<QAbstractButton*>(QString::number(idc_tables_add_all))->click();
        shoot(shell, "tables");

        shell.press_button(idc_next);
        EXPECT_TRUE(at(108));
        // The run waits for the locked table; the page shows where it is.
        auto* status = w.progress().findChild<QLabel*>(QString::number(idc_progress_status));
        EXPECT_TRUE(pump_until([&] { return status->text() == "Processing table 'products'"; }));
        // Two of three tables done: 2 * 100 / 3 = 66 with integer division.
        EXPECT_EQ(w.progress().findChild<QProgressBar*>(QString::number(idc_progress_bar))->value(), 66);
        shoot(shell, "progress");
        locker.exec("UNLOCK TABLES");

        EXPECT_TRUE(pump_until([&] { return at(116); }));
        EXPECT_EQ(w.finish().findChild<QLabel*>(QString::number(idc_finish_result))->text(),
                  QString::fromWCharArray(finish_default_success_text));
        shoot(shell, "finish");
        // The store button asks for a file name; the queued answer "walk" produces walk.kvr, which
        // is checked at the end.
        seam.file_answers = {QString::fromStdString(files.sub("walk"))};
        w.finish().findChild<QAbstractButton*>(QString::number(idc_finish_store))->click();
        shell.press_button(idc_finish);
        walked = true;
        // -1 reports a frame that Finish left open; otherwise the frame's result is returned,
        // which must be 1.
        return shell.isVisible() ? -1 : shell.result();
    });
    EXPECT_TRUE(walked);
    EXPECT_EQ(rc, 1);
    // The message is built only when the check fails, so front() is reached only when at least one
    // box exists.
    EXPECT_TRUE(seam.boxes.empty()) << seam.boxes.front().text.toStdString();
    const std::string bom = "\xEF\xBB\xBF";
    // Every file starts with the UTF-8 byte-order mark, holds a header row of column names and
    // ends each row with "\r\n". The non-ASCII name comes out byte for byte as it went in.
    EXPECT_EQ(read_all(out + "/customers.csv"), bom + "id,name\r\n1,Anna\r\n2,Zo\xc3\xab\r\n");
    EXPECT_EQ(read_all(out + "/orders.csv"), bom + "id,customer,total\r\n10,1,9950\r\n11,2,500\r\n");
    EXPECT_EQ(read_all(out + "/products.csv"), bom + "id,title\r\n1,Tea\r\n");
    EXPECT_TRUE(exists(files.sub("walk.kvr")));
}

}  // namespace
