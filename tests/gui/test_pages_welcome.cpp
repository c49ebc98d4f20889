// The welcome page: "&Load Settings..." loads a settings profile into the
// converter; the MySQL page then shows the loaded settings.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "g_f_dlg.h"
#include "kvr_mysql_pg.h"
#include "kvr_welcome.h"
#include "page_test_support.h"

namespace {

using namespace page_test;

class WelcomePage : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        gui_forget_chosen_folder();
        // The extension given here shapes the open dialog's filter checked below, so "kvr" yields
        // the "Profile Files (.kvr)" entry.
        welcome = add(std::make_unique<welcome_page>(L"kvr"));
        mysql = add(std::make_unique<sql_settings_page2<kellvar_converter, 1010, 1015>>());
        add_tail();
        start();
    }
    // Clicking Load asks the seam for a file, so each test must queue its answer in
    // seam.file_answers before calling this.
    void load() { child<QAbstractButton>(welcome, idc_welcome_load)->click(); }

    temp_dir dir;
    welcome_page* welcome = nullptr;
    sql_settings_page2<kellvar_converter, 1010, 1015>* mysql = nullptr;
};

TEST_F(WelcomePage, LoadedProfileShowsOnTheConnectionPage) {
    const std::string profile = dir.sub("shop.kvr");
    write_file(profile,
               "[Generic settings]\r\nsrc=shop\r\ndest=/srv/export\r\n"
               "[MySQL settings]\r\nhost=db.example\r\nuser=report\r\npassword=s3cret\r\nport=3307\r\n"
               "[CSV settings]\r\nInclude field names=0\r\nCSV delimiter=2\r\n"
               "[Selected Tables]\r\norders\r\nbig=SELECT * FROM orders WHERE total > 100\r\n");
    // The seam answers the open dialog with this path and records the request in
    // seam.file_requests.
    seam.file_answers = {QString::fromStdString(profile)};
    load();

    ASSERT_EQ(seam.file_requests.size(), 1u);
    const gui_file_request& r = seam.file_requests[0];
    EXPECT_FALSE(r.save);
    EXPECT_TRUE(r.must_exist);
    EXPECT_EQ(r.title, "Select Profile");
    // The pipe-separated filter from welcome_profile_filter arrives as name and pattern pairs:
    // "Profile Files (.kvr)|*.kvr" becomes "Profile Files (.kvr) (*.kvr)".
    EXPECT_EQ(r.filters, (QStringList{"Profile Files (.kvr) (*.kvr)", "All Files (*.*) (*)"}));
    EXPECT_TRUE(seam.boxes.empty());
    EXPECT_EQ(conv.source, L"shop");
    EXPECT_EQ(conv.destination, L"/srv/export");
    // "CSV delimiter=2" gives index 2 and "Include field names=0" gives false.
    EXPECT_EQ(conv.delimiter_index, 2u);
    EXPECT_FALSE(conv.include_field_names);
    // Both lines under [Selected Tables] become entries: the bare "orders" and the "big=" query,
    // which is entry 1.
    ASSERT_EQ(conv.table_queries.size(), 2u);
    EXPECT_EQ(conv.table_queries[1].first, L"big");

    press(idc_next);
    // Next leads to page 123, the MySQL page, whose remote choice and fields show the loaded host,
    // port and login.
    EXPECT_EQ(active_id(), 123u);
    EXPECT_TRUE(child<QRadioButton>(mysql, idc_mysql_remote)->isChecked());
    EXPECT_EQ(child<QLineEdit>(mysql, idc_mysql_host)->text(), "db.example");
    EXPECT_EQ(child<QLineEdit>(mysql, idc_mysql_port)->text(), "3307");
    EXPECT_EQ(child<QLineEdit>(mysql, idc_mysql_user)->text(), "report");
    EXPECT_EQ(child<QLineEdit>(mysql, idc_mysql_password)->text(), "s3cret");
}

TEST_F(WelcomePage, CancellingTheOpenDialogChangesNothing) {
    conv.source = L"before";
    // An empty answer acts as a cancelled dialog; the converter keeps its earlier values and the
    // wizard stays on page 103.
    seam.file_answers = {QString()};
    load();
    EXPECT_EQ(seam.file_requests.size(), 1u);
    EXPECT_EQ(conv.source, L"before");
    EXPECT_TRUE(conv.table_queries.empty());
    EXPECT_TRUE(seam.boxes.empty());
    EXPECT_EQ(active_id(), 103u);
}

TEST_F(WelcomePage, ARefusedProfileIsReportedAndChangesNothing) {
    const std::string profile = dir.sub("bad.kvr");
    write_file(profile, "[Generic settings]\nsrc=other\n[CSV settings]\nCSV delimiter=7\n");
    conv.source = L"before";
    seam.file_answers = {QString::fromStdString(profile)};
    load();
    ASSERT_EQ(seam.boxes.size(), 1u);
    EXPECT_EQ(seam.boxes[0].text,
              QString::fromStdString("Invalid CSV delimiter in the profile " + profile + ", line 4: CSV delimiter=7"));
    EXPECT_EQ(seam.boxes[0].flags, mb_iconerror);
    EXPECT_EQ(conv.source, L"before");
    EXPECT_EQ(active_id(), 103u);
    // A refused profile leaves the wizard open on the welcome page.
    EXPECT_TRUE(shell->isVisible());
}

TEST_F(WelcomePage, AChosenFileThatIsGoneIsNotLoaded) {
    // The open dialog accepts only existing files.
    seam.file_answers = {QString::fromStdString(dir.sub("gone.kvr"))};
    // The chosen path does not exist, so nothing is read and no message box appears.
    load();
    EXPECT_TRUE(seam.boxes.empty());
    EXPECT_TRUE(conv.table_queries.empty());
}

TEST_F(WelcomePage, TitleUsesTheTitleFontAndTheFilterNeedsAShortExtension) {
    auto* title = child<QLabel>(welcome, idc_welcome_title);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Welcome to Fennrow\nConversion Wizard\n");
    EXPECT_EQ(title->font().family(), "Segoe UI");
    EXPECT_EQ(welcome_profile_filter(L"kvr"), L"Profile Files (.kvr)|*.kvr|All Files (*.*)|*.*|");
    // An extension of other than 3 or 4 characters is an internal error,
    // raised before any dialog is shown.
    try {
        // "kv" has two characters, so the call throws before the callback or any dialog is used.
        welcome_load_profile(welcome, L"kv", [](const std::wstring&) { return true; });
        FAIL() << "no assertion";
    } catch (const tk_mail_assertion& e) {
        // The expected text is built from the same module name and number that the assertion uses.
        EXPECT_EQ(e.message(), make_err_meggase("g_finish", 266));
    }
    // No file request means the dialog was never opened.
    EXPECT_TRUE(seam.file_requests.empty());
}

}  // namespace
