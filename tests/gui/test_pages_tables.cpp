// The table selection page and the query dialog against the test server:
// the lists, moving entries, stored queries, the converter's lists on Next,
// and testing a query without running it.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>

#include "g_err_dlg.h"
#include "g_err_tab.h"
#include "kvr_busy.h"
#include "kvr_query_dlg.h"
#include "kvr_tables_pg.h"
#include "page_test_support.h"
#include "param_names.h"

namespace {

using namespace page_test;
using name_query = std::pair<std::wstring, std::wstring>;

// Opening text of the box shown when the tables cannot be listed; the tests expect it to be
// followed by a blank line and then the server's reason, so they compare it as a prefix rather
// than the whole text.
const std::string not_listed =
    "The tables of the source database could not be listed.\n"
    "Go back and check the connection and the database name.";

// Fixture for a wizard of three pages: a script page, the tables page and a tail page. It runs
// against a fresh test database, so each test starts with the same four tables and with whatever
// it puts into conv before the page is opened.
class TablesPage : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        // The tables are created out of order and one name is capitalised, so the sorted list
        // alpha, Beta, delta, gamma shows that the page sorts without regard to case. Only delta
        // has rows and a v column, which the queries below read.
        db.conn().exec(
            "CREATE TABLE alpha (id INT PRIMARY KEY);"
            "CREATE TABLE Beta (id INT PRIMARY KEY);"
            "CREATE TABLE gamma (id INT PRIMARY KEY);"
            "CREATE TABLE delta (id INT PRIMARY KEY, v VARCHAR(10));"
            "INSERT INTO delta VALUES (1, 'one'), (2, 'two')");
        // The connection is made first. conv.source then names the test database, which is the one
        // the page lists; a source naming no database makes the listing fail.
        connect_to_server();
        conv.source = QString::fromStdString(db.name()).toStdWString();
        // The order of add calls is the order of the pages. start() shows the page with id 105,
        // one Next reaches the tables page (127), and Next from there reaches the tail page 108.
        first = add(std::make_unique<script_page>(*shell, 105, wizb_back | wizb_next, psp_has_help, log));
        page = add(std::make_unique<kvr_sel_tables_page>());
        add_tail(108);
    }
    // An ASSERT failure here returns only from this helper, not from the calling test, so later
    // expectations in that test still run against whatever page is shown.
    void open_page() {
        start();
        press(idc_next);
        ASSERT_EQ(active_id(), 127u);
    }
    // Texts of each list in display order, so a comparison also checks the sort.
    QStringList available() { return list_texts(page->available_list()); }
    QStringList selected() { return list_texts(page->selected_list()); }
    void click(int id) { child<QAbstractButton>(page, id)->click(); }
    // Selects these entries of the available list.
    void pick(const QStringList& names) {
        gui_list_box* list = page->available_list();
        list->clearSelection();
        for (const QString& n : names) list->item(list->find_exact_case(n))->setSelected(true);
    }
    // Fills the query dialog and presses one of its buttons.
    static void fill(QDialog& d, const QString& name, const QString& query, int button) {
        child<QLineEdit>(&d, idc_query_name)->setText(name);
        child<QPlainTextEdit>(&d, idc_query_text)->setPlainText(query);
        click_control(d, button);
    }

    // One database per fixture; its name() is both the source the page lists and the schema that
    // names stored functions in the refusal text.
    fennrow_test::test_database db{"pages_tables"};
    script_page* first = nullptr;
    kvr_sel_tables_page* page = nullptr;
};

FENNROW_SERVER_TESTS(TablesPage);

// A fresh visit with empty converter lists: every table is available, nothing is selected, row 0
// is highlighted, and Add Query is shown while the up button is hidden.
TEST_F(TablesPage, OffersTheDatabasesTablesSortedWithTheFirstHighlighted) {
    open_page();
    EXPECT_EQ(available(), (QStringList{"alpha", "Beta", "delta", "gamma"}));
    EXPECT_TRUE(selected().isEmpty());
    EXPECT_EQ(page->available_list()->selected_indexes(), QList<int>{0});
    EXPECT_FALSE(child<QPushButton>(page, idc_tables_add_query)->isHidden());
    EXPECT_TRUE(child<QPushButton>(page, idc_tables_up)->isHidden());
    EXPECT_EQ(child<QLabel>(page, idc_tables_text)->text(), "Select MySQL tables to convert into CSV format.");
    EXPECT_EQ(child<QLabel>(page, idc_tables_available_label)->text(), "&Available tables:");
    EXPECT_EQ(child<QLabel>(page, idc_tables_selected_label)->text(), "&Selected tables:");
}

// In {alpha, Beta, delta, gamma}, Beta and delta (rows 1 and 2) are moved. gamma, which was row 3,
// becomes row 1 of {alpha, gamma}, and that row is highlighted. Next copies the selected list in
// its order into conv.selected_tables and shows no box, because something is selected.
TEST_F(TablesPage, AddMovesTheSelectedEntriesAndNextFillsTheConverter) {
    open_page();
    pick({"Beta", "delta"});
    click(idc_tables_add);
    EXPECT_EQ(available(), (QStringList{"alpha", "gamma"}));
    EXPECT_EQ(selected(), (QStringList{"Beta", "delta"}));
    // The entry after the moved ones is highlighted.
    EXPECT_EQ(page->available_list()->selected_indexes(), QList<int>{1});
    press(idc_next);
    EXPECT_EQ(active_id(), 108u);
    EXPECT_EQ(conv.selected_tables, (std::vector<std::wstring>{L"Beta", L"delta"}));
    EXPECT_TRUE(conv.table_queries.empty());
    EXPECT_TRUE(seam.boxes.empty());
}

// Row 2 of the fully selected list is delta. Remove All returns every entry into sorted position,
// not in the order they arrive.
TEST_F(TablesPage, AddAllAndRemoveAll) {
    open_page();
    click(idc_tables_add_all);
    EXPECT_TRUE(available().isEmpty());
    EXPECT_EQ(selected(), (QStringList{"alpha", "Beta", "delta", "gamma"}));
    page->selected_list()->select_only(2);
    click(idc_tables_remove);
    EXPECT_EQ(available(), QStringList{"delta"});
    click(idc_tables_remove_all);
    EXPECT_EQ(available(), (QStringList{"alpha", "Beta", "delta", "gamma"}));
    EXPECT_TRUE(selected().isEmpty());
    // Double-clicking an available table adds the selection.
    pick({"gamma"});
    QListWidget* list = page->available_list();
    // Emitting the signal directly drives the page's double-click handler without mouse events;
    // row 3 is gamma in the restored sorted list.
    emit list->itemDoubleClicked(list->item(3));
    EXPECT_EQ(selected(), QStringList{"gamma"});
}

// The stale entry shows that answering No leaves conv untouched. Answering Yes stores the empty
// selection. The box's flags make No the default button, and seam.box_answers supplies the answers
// in order.
TEST_F(TablesPage, NextWithNothingSelectedAsksAndNoStays) {
    conv.selected_tables = {L"stale"};
    open_page();
    seam.box_answers = {id_no};
    press(idc_next);
    EXPECT_EQ(active_id(), 127u);
    ASSERT_EQ(seam.boxes.size(), 1u);
    EXPECT_EQ(seam.boxes[0].text, "There are no tables selected. Continue anyway?");
    EXPECT_EQ(seam.boxes[0].flags, mb_yesno | mb_iconquestion | mb_defbutton2);
    EXPECT_EQ(conv.selected_tables, std::vector<std::wstring>{L"stale"});
    seam.box_answers = {id_yes};
    press(idc_next);
    EXPECT_EQ(active_id(), 108u);
    EXPECT_TRUE(conv.selected_tables.empty());
}

// table_queries entries with empty text act as plain tables: Beta exists, so it is shown selected,
// while missing is not in the database and is dropped. big has text, so it is a selected query,
// and spare goes to the available list. After the moves, Next splits the lists into tables (Beta,
// gamma), selected queries (spare) and available queries (big).
TEST_F(TablesPage, TheConvertersQueriesAndTablesAreRestored) {
    conv.table_queries = {{L"Beta", L""}, {L"big", L"SELECT * FROM delta"}, {L"missing", L""}};
    conv.available_queries = {{L"spare", L"SELECT id FROM alpha"}};
    conv.selected_tables = {L"gamma"};
    open_page();
    EXPECT_EQ(selected(), (QStringList{"Beta", "big", "gamma"}));
    EXPECT_EQ(available(), (QStringList{"alpha", "delta", "spare"}));

    // A query moved back is an available query; an available one selected
    // becomes a selected query.
    page->selected_list()->select_only(page->selected_list()->find_exact_case("big"));
    click(idc_tables_remove);
    pick({"spare"});
    click(idc_tables_add);
    press(idc_next);
    EXPECT_EQ(conv.selected_tables, (std::vector<std::wstring>{L"Beta", L"gamma"}));
    EXPECT_EQ(conv.table_queries, (std::vector<name_query>{{L"spare", L"SELECT id FROM alpha"}}));
    EXPECT_EQ(conv.available_queries, (std::vector<name_query>{{L"big", L"SELECT * FROM delta"}}));

    // Another visit shows the same, each query once.
    press(idc_back);
    press(idc_next);
    EXPECT_EQ(selected(), (QStringList{"Beta", "gamma", "spare"}));
    EXPECT_EQ(available(), (QStringList{"alpha", "big", "delta"}));
    press(idc_next);
    EXPECT_EQ(conv.available_queries.size(), 1u);
    EXPECT_EQ(conv.table_queries.size(), 1u);
}

// The entries that are queries carry the list's "(query)" mark wherever they
// go; their texts stay their names.
QStringList marked(gui_list_box* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->is_marked(i)) out << list->text_at(i);
    return out;
}

// A query keeps its mark as Add All and Remove All move it, and a query just made in the dialog is
// marked too. The width check shows the mark takes room beyond the text, while text_at still
// returns the bare name.
TEST_F(TablesPage, QueriesAreMarkedInBothLists) {
    conv.table_queries = {{L"big", L"SELECT * FROM delta"}};
    conv.available_queries = {{L"spare", L"SELECT id FROM alpha"}};
    open_page();
    EXPECT_EQ(marked(page->selected_list()), QStringList{"big"});
    EXPECT_EQ(marked(page->available_list()), QStringList{"spare"});
    click(idc_tables_add_all);
    EXPECT_EQ(marked(page->selected_list()), (QStringList{"big", "spare"}));
    EXPECT_TRUE(selected().contains("spare"));
    click(idc_tables_remove_all);
    EXPECT_EQ(marked(page->available_list()), (QStringList{"big", "spare"}));
    seam.on_dialog = [&](QDialog& d) { fill(d, "fresh", "SELECT 1", idc_query_ok); };
    click(idc_tables_add_query);
    EXPECT_EQ(marked(page->selected_list()), QStringList{"fresh"});
    // The mark is drawn after the name, as no part of it.
    gui_list_box* list = page->selected_list();
    // The option takes the list's font and style, so the two size hints differ only by the mark.
    QStyleOptionViewItem option;
    option.initFrom(list);
    const QModelIndex index = list->model()->index(0, 0);
    const int marked_width = list->itemDelegate()->sizeHint(option, index).width();
    list->set_marked(0, false);
    EXPECT_GT(marked_width, list->itemDelegate()->sizeHint(option, index).width());
}

// Back stores the current selection into conv without asking, even though the page would ask on
// Next with nothing selected, and the next visit restores it.
TEST_F(TablesPage, BackKeepsTheSelectionForTheNextVisit) {
    open_page();
    pick({"alpha"});
    click(idc_tables_add);
    press(idc_back);
    EXPECT_EQ(active_id(), 105u);
    EXPECT_TRUE(seam.boxes.empty());
    EXPECT_EQ(conv.selected_tables, std::vector<std::wstring>{L"alpha"});
    press(idc_next);
    EXPECT_EQ(selected(), QStringList{"alpha"});
}

// Names are checked against the selected entries without regard to case, so BETA clashes with the
// selected table Beta. The dialog then reopens with what was typed. gamma is still only available,
// so a query may take its name; it then becomes a query entry, not the table. round stays at 2,
// which shows the dialog is not reopened after an accepted name.
TEST_F(TablesPage, AddQueryAddsANewNameAndRefusesADuplicateOfASelectedOne) {
    open_page();
    pick({"Beta"});
    click(idc_tables_add);
    std::vector<std::pair<QString, QString>> shown;
    int round = 0;
    seam.on_dialog = [&](QDialog& d) {
        shown.emplace_back(child<QLineEdit>(&d, idc_query_name)->text(),
                           child<QPlainTextEdit>(&d, idc_query_text)->toPlainText());
        ++round;
        if (round == 1)
            fill(d, "BETA", "select id from Beta", idc_query_ok);  // taken by a selected table
        else if (round == 2)
            fill(d, "gamma", "  select id from Beta", idc_query_ok);  // a table still available: fine
    };
    click(idc_tables_add_query);
    EXPECT_EQ(round, 2);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], (std::pair<QString, QString>{"", ""}));
    // The dialog opened again with what was typed.
    EXPECT_EQ(shown[1], (std::pair<QString, QString>{"BETA", "select id from Beta"}));
    ASSERT_EQ(seam.boxes.size(), 1u);
    EXPECT_EQ(seam.boxes[0].text, "Duplicate table name. Try again.");
    EXPECT_EQ(selected(), (QStringList{"Beta", "gamma"}));
    EXPECT_TRUE(page->is_query(L"gamma"));

    // gamma leaves selected_tables, because a query named like a table is stored as a query.
    press(idc_next);
    EXPECT_EQ(conv.selected_tables, std::vector<std::wstring>{L"Beta"});
    // Leading blanks are gone from the stored query.
    EXPECT_EQ(conv.table_queries, (std::vector<name_query>{{L"gamma", L"select id from Beta"}}));
}

// A cancelled dialog changes no list. Double-clicking a selected query opens the dialog with its
// stored text, and the dialog's new name and text replace that entry; big becomes all_delta.
TEST_F(TablesPage, CancelledAddQueryAddsNothingAndAQueryCanBeEdited) {
    conv.table_queries = {{L"big", L"SELECT * FROM delta"}};
    open_page();
    seam.on_dialog = [&](QDialog& d) { click_control(d, idc_query_cancel); };
    click(idc_tables_add_query);
    EXPECT_EQ(selected(), QStringList{"big"});

    QString shown_query;
    seam.on_dialog = [&](QDialog& d) {
        shown_query = child<QPlainTextEdit>(&d, idc_query_text)->toPlainText();
        fill(d, "all_delta", "SELECT v FROM delta", idc_query_ok);
    };
    // The current row and the signal's item point at the same entry, so the test holds whichever
    // of the two the page reads.
    gui_list_box* list = page->selected_list();
    list->setCurrentRow(0);
    emit list->itemDoubleClicked(list->item(0));
    EXPECT_EQ(shown_query, "SELECT * FROM delta");
    EXPECT_EQ(selected(), QStringList{"all_delta"});
    // A table is not edited.
    pick({"alpha"});
    click(idc_tables_add);
    // The record of opened dialogs is cleared first, so an empty record after the double-click
    // means no dialog opened for the table alpha.
    seam.dialog_names.clear();
    list->setCurrentRow(list->find_exact_case("alpha"));
    emit list->itemDoubleClicked(list->currentItem());
    EXPECT_TRUE(seam.dialog_names.empty());
    press(idc_next);
    EXPECT_EQ(conv.table_queries, (std::vector<name_query>{{L"all_delta", L"SELECT v FROM delta"}}));
}

// Every control on show has its own mnemonic; Alt+Q opens the query dialog.
TEST_F(TablesPage, MnemonicsAreUniqueAndAddQueryOpensByKeyboard) {
    // Each of the letters is also checked to occur exactly once, which catches a letter lost from
    // a label as well as a clash.
    open_page();
    EXPECT_EQ(clashing_mnemonics(shell.get()), QString());
    const std::map<QChar, int> letters = mnemonic_counts(shell.get());
    for (QChar c : QStringLiteral("asdlrmq")) EXPECT_EQ(letters.count(c), 1u) << c.toLatin1();
    // Keyboard shortcuts reach only the active window, so the test waits until the shell really
    // becomes active before sending Alt+Q.
    ASSERT_TRUE(pump_until([&] {
        if (QApplication::activeWindow() != shell.get()) shell->activateWindow();
        return QApplication::activeWindow() == shell.get();
    }));
    seam.on_dialog = [&](QDialog& d) { d.reject(); };
    // The handler rejects the dialog at once. The name recorded is 128, the query dialog's object
    // name, as the dialog case test also checks.
    QTest::keyClick(shell.get(), Qt::Key_Q, Qt::AltModifier);
    // A button's mnemonic clicks it as an animated click.
    EXPECT_TRUE(pump_until([&] { return !seam.dialog_names.empty(); }));
    EXPECT_EQ(seam.dialog_names, std::vector<QString>{"128"});
}

TEST_F(TablesPage, TheQueryDialogsControlsHaveTheirOwnMnemonics) {
    // The dialog is built directly with an empty name and query and no parent, and run() shows it.
    // clashes starts as a non-empty text, so the check fails if the handler never ran.
    set_query_dlg<kellvar_converter, 1025> dlg(L"", L"", nullptr);
    QString clashes = "-";
    std::map<QChar, int> letters;
    seam.on_dialog = [&](QDialog& d) {
        clashes = clashing_mnemonics(&d);
        letters = mnemonic_counts(&d);
        d.reject();
    };
    dlg.run();
    EXPECT_EQ(clashes, QString());
    for (QChar c : QStringLiteral("sqthkc")) EXPECT_EQ(letters.count(c), 1u) << c.toLatin1();
}

// Alt+letter in the multi-line query field is left to the mnemonics: a letter
// that no control has is not typed, one that a button has presses it.
TEST_F(TablesPage, AltKeysAreNotTypedIntoTheQueryField) {
    // typed is read after Alt+X and Alt+Z but before Alt+C, which presses Cancel; run() therefore
    // returns idc_query_cancel.
    set_query_dlg<kellvar_converter, 1025> dlg(L"", L"", nullptr);
    QString typed;
    seam.on_dialog = [&](QDialog& d) {
        ASSERT_TRUE(pump_until([&] {
            if (QApplication::activeWindow() != &d) d.activateWindow();
            return QApplication::activeWindow() == &d;
        }));
        auto* edit = child<QPlainTextEdit>(&d, idc_query_text);
        edit->setFocus();
        QTest::keyClicks(edit, "SELECT * FROM nonexistent_tbl");
        QTest::keyClick(edit, Qt::Key_X, Qt::AltModifier);
        QTest::keyClick(edit, Qt::Key_Z, Qt::AltModifier);
        typed = edit->toPlainText();
        QTest::keyClick(edit, Qt::Key_C, Qt::AltModifier);
        pump_until([&] { return !d.isVisible(); });
    };
    EXPECT_EQ(dlg.run(), idc_query_cancel);
    EXPECT_EQ(typed, "SELECT * FROM nonexistent_tbl");
}

// A listing that fails is not entered: the page before stays, with the
// reason, and the converter's lists (a profile's selection) stay as they were.
TEST_F(TablesPage, ASourceThatCannotBeListedIsReportedAndKeepsThePreviousPage) {
    conv.source = L"no_such_database_here";
    conv.selected_tables = {L"alpha"};
    conv.table_queries = {{L"big", L"SELECT * FROM delta"}};
    start();
    press(idc_next);
    EXPECT_EQ(active_id(), 105u);
    EXPECT_EQ(shell->current_page(), first);
    EXPECT_TRUE(shell->button(idc_next)->isEnabled());
    EXPECT_TRUE(seam.dialog_names.empty());
    ASSERT_EQ(seam.boxes.size(), 1u);
    EXPECT_TRUE(seam.boxes[0].text.startsWith(QString::fromStdString(not_listed) + "\n\n"));
    EXPECT_TRUE(seam.boxes[0].text.contains("no_such_database_here")) << seam.boxes[0].text.toStdString();
    EXPECT_EQ(conv.selected_tables, std::vector<std::wstring>{L"alpha"});
    EXPECT_EQ(conv.table_queries.size(), 1u);
}

// The listing cut by Cancel, or by the time limit, while the server does not
// answer: the page before stays and the profile's tables are kept; once the
// server answers again, Next shows them selected and hands them on.
class TablesCut : public TablesPage, public ::testing::WithParamInterface<bool> {
protected:
    // The limit is put back in TearDown as well as in the test, so a test that fails part way does
    // not leave the shortened limit for later tests.
    void TearDown() override {
        kvr_server_call_limit_ms = saved_limit;
        TablesPage::TearDown();
    }
    // Captured when the fixture is built, before any test changes the global limit.
    int saved_limit = kvr_server_call_limit_ms;
};

FENNROW_SERVER_TESTS(TablesCut);

// The parameter picks how the listing is cut: Cancel pressed by a timer, or a 300 ms call limit.
// Either way the listing must be cut while the silent server holds the connection.
TEST_P(TablesCut, ACutListingKeepsThePreviousPageAndTheProfilesSelection) {
    const bool by_cancel = GetParam();
    const fennrow_test::test_server server = fennrow_test::require_test_server();
    silent_server silent;
    ASSERT_GT(silent.port(), 0);
    conv.selected_tables = {L"alpha", L"gamma"};
    conv.table_queries = {{L"big", L"SELECT * FROM delta"}};
    start();
    // The listing has to connect again, to a server that never answers.
    conv.store_mysql_settings("127.0.0.1", server.user, server.password, std::to_string(silent.port()));
    conv.mark_connection_cut();
    if (by_cancel)
        QTimer::singleShot(300, shell.get(), [&] { press(idc_cancel); });
    else
        kvr_server_call_limit_ms = 300;
    press(idc_next);
    kvr_server_call_limit_ms = saved_limit;
    EXPECT_EQ(active_id(), 105u);
    EXPECT_EQ(shell->current_page(), first);
    EXPECT_TRUE(shell->button(idc_next)->isEnabled());
    // Cancel is the user's own choice and shows no box; the time limit shows the fixed no-answer
    // text.
    if (by_cancel) {
        EXPECT_TRUE(seam.boxes.empty());
    } else {
        ASSERT_EQ(seam.boxes.size(), 1u);
        EXPECT_EQ(seam.boxes[0].text.toStdString(), gui_no_answer_text);
    }
    EXPECT_EQ(conv.selected_tables, (std::vector<std::wstring>{L"alpha", L"gamma"}));
    ASSERT_EQ(conv.table_queries.size(), 1u);

    // With the real server back, the profile's tables alpha and gamma and its query big come up
    // selected, and Next hands them on unchanged.
    conv.store_mysql_settings(server.host, server.user, server.password, std::to_string(server.port));
    press(idc_next);
    ASSERT_EQ(active_id(), 127u);
    EXPECT_EQ(selected(), (QStringList{"alpha", "big", "gamma"}));
    press(idc_next);
    EXPECT_EQ(active_id(), 108u);
    EXPECT_EQ(conv.selected_tables, (std::vector<std::wstring>{L"alpha", L"gamma"}));
    ASSERT_EQ(conv.table_queries.size(), 1u);
    EXPECT_EQ(conv.table_queries[0].first, L"big");
}

// The suffixes name the two cases by how the listing was cut.
INSTANTIATE_TEST_SUITE_P(By, TablesCut, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "cancel" : "time_limit"); });

// A server that hangs up before its greeting, after an earlier call was cut:
// the listing and Test Query say that the server does not answer, never that
// the query is wrong, and never the client's own text alone.
TEST_F(TablesPage, AServerThatDoesNotAnswerIsReportedAsSuchByTheListingAndTestQuery) {
    // The tables page is opened while the real server answers. Only then are the settings pointed
    // at a port that hangs up before its greeting.
    const fennrow_test::test_server server = fennrow_test::require_test_server();
    open_page();
    hang_up_server gone;
    ASSERT_GT(gone.port(), 0);
    conv.store_mysql_settings("127.0.0.1", server.user, server.password, std::to_string(gone.port()));
    conv.mark_connection_cut();
    set_query_dlg<kellvar_converter, 1025> dlg(L"", L"", nullptr);
    seam.on_dialog = [&](QDialog& d) {
        // Test Query runs and shows its box before the handler rejects the dialog.
        fill(d, "q", "SELECT v FROM delta", idc_query_test);
        d.reject();
    };
    dlg.run();
    ASSERT_EQ(seam.boxes.size(), 1u);
    EXPECT_EQ(seam.boxes[0].text.toStdString(), gui_no_answer_text);
    EXPECT_EQ(seam.boxes[0].flags, mb_iconerror);
    press(idc_back);
    ASSERT_EQ(active_id(), 105u);
    // The box list is emptied so that the listing's box is the only one counted; its text puts
    // not_listed before the same no-answer text.
    seam.boxes.clear();
    press(idc_next);
    EXPECT_EQ(active_id(), 105u);
    ASSERT_EQ(seam.boxes.size(), 1u);
    EXPECT_EQ(seam.boxes[0].text.toStdString(), not_listed + "\n\n" + gui_no_answer_text);
}

// The query dialog's own checks and its test against the server.
struct dialog_case {
    const char* name;
    const char* query;
    int button;
    bool closes;
    const char* box;  // the box shown, or null
    uint32_t flags;
    const char* reason = nullptr;  // the server's reason under the box's text
};

class QueryDialog : public TablesPage, public ::testing::WithParamInterface<dialog_case> {};

FENNROW_SERVER_TESTS(QueryDialog);

TEST_P(QueryDialog, ChecksAndTests) {
    const dialog_case c = GetParam();
    open_page();
    set_query_dlg<kellvar_converter, 1025> dlg(L"", L"", nullptr);
    int result = 0;
    seam.on_dialog = [&](QDialog& d) { fill(d, c.name, c.query, c.button); };
    result = dlg.run();
    // run() returns idc_query_ok when OK closed the dialog and -1 otherwise, as the cases expect.
    EXPECT_EQ(result, c.closes ? idc_query_ok : -1);
    EXPECT_EQ(dlg.objectName(), "128");
    EXPECT_EQ(dlg.windowTitle(), "Add Query");
    if (c.box) {
        ASSERT_EQ(seam.boxes.size(), 1u);
        if (c.reason) {
            EXPECT_TRUE(seam.boxes[0].text.startsWith(QString(c.box) + "\n\n")) << seam.boxes[0].text.toStdString();
            // The reason is searched only in the text after the box's own words, so it has to come
            // from the server's part of the message.
            EXPECT_TRUE(seam.boxes[0].text.mid(static_cast<qsizetype>(strlen(c.box))).contains(c.reason))
                << seam.boxes[0].text.toStdString();
        } else {
            EXPECT_EQ(seam.boxes[0].text, c.box);
        }
        EXPECT_EQ(seam.boxes[0].flags, c.flags);
    } else {
        EXPECT_TRUE(seam.boxes.empty());
    }
}

// Test Query reports a missing table under the same syntax-error text as a syntax error, with the
// server's words after it. DELETE and UPDATE are refused by the SELECT check. A blank name counts
// as empty. A query with leading tab and space passes and closes the dialog.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryDialog,
    ::testing::Values(
        dialog_case{"q", "SELECT v FROM delta", idc_query_test, false, "The query is correct.", mb_iconinformation},
        dialog_case{"q", "SELECT v FRM delta WHERE", idc_query_test, false,
                    "The query has a syntax error. It must be a correct SQL SELECT statement.", mb_iconerror,
                    "You have an error in your SQL syntax"},
        dialog_case{"q", "SELECT nothing FROM no_such_table", idc_query_test, false,
                    "The query has a syntax error. It must be a correct SQL SELECT statement.", mb_iconerror,
                    "no_such_table' doesn't exist"},
        dialog_case{"q", "DELETE FROM delta", idc_query_test, false, "The query must start with SELECT.", mb_iconerror},
        dialog_case{"", "SELECT 1", idc_query_ok, false, "Table name is empty!", mb_iconinformation},
        dialog_case{"  ", "SELECT 1", idc_query_ok, false, "Table name is empty!", mb_iconinformation},
        dialog_case{"q", "UPDATE delta SET v = 'x'", idc_query_ok, false, "The query must start with SELECT.",
                    mb_iconerror},
        dialog_case{"q", "", idc_query_ok, false, "Query is empty!", mb_iconerror},
        dialog_case{"q", "\t SELECT 1", idc_query_ok, true, nullptr, 0}),
    [](const auto& info) {
        // The index keeps the names unique even when two cases share a button, name and query; an
        // empty name is shown as no name.
        const dialog_case& c = info.param;
        return test_names::indexed(info.index, std::string(c.button == idc_query_test ? "test " : "ok ") +
                                                   (*c.name ? c.name : "no name") + " " + c.query);
    });

TEST_F(TablesPage, TestingAQueryNeverRunsIt) {
    // bump writes a row into hits, so any count above zero would show the query was run. The test
    // is skipped with the server's reason when the function cannot be created.
    db.conn().exec("CREATE TABLE hits (n INT)");
    std::string why;
    if (db.conn().try_exec("CREATE FUNCTION bump() RETURNS INT MODIFIES SQL DATA "
                           "BEGIN INSERT INTO hits VALUES (1); RETURN 1; END",
                           &why) != 0)
        GTEST_SKIP() << "cannot create a function: " << why;
    // A view hides the call from the query's text.
    db.conn().exec("CREATE VIEW bumped AS SELECT bump() AS b");
    open_page();
    set_query_dlg<kellvar_converter, 1025> dlg(L"", L"", nullptr);
    seam.on_dialog = [&](QDialog& d) {
        fill(d, "q", "SELECT bump() AS b", idc_query_test);
        fill(d, "q", "SELECT b FROM bumped", idc_query_test);
    };
    dlg.run();
    ASSERT_EQ(seam.boxes.size(), 2u);
    // A query that calls a stored function is refused, one that reads a view
    // is correct; neither runs.
    EXPECT_EQ(seam.boxes[0].text,
              QString::fromStdString("The query has a syntax error. It must be a correct SQL SELECT statement.\n\n"
                                     "The query is refused: it calls the stored function " +
                                     db.name() +
                                     ".bump, whose body may do more than read (write a file, change a global "
                                     "setting, end a session)"));
    EXPECT_EQ(seam.boxes[1].text, "The query is correct.");
    // hits stays empty, so neither the refused query nor the one accepted through the view ran
    // bump.
    EXPECT_EQ(db.conn().scalar("SELECT COUNT(*) FROM hits"), std::optional<std::string>("0"));
}

// Test Query on a server that keeps it waiting (a table change queued behind
// another session's transaction holds the table): the dialog stays usable,
// Cancel ends the wait and not the dialog, the time limit shows the friendly
// text, and a later test connects again.
TEST_F(TablesPage, TestQueryWaitingForTheServerCanBeCancelledAndHasATimeLimit) {
    open_page();
    // reader's open transaction has read delta, so changer's ALTER waits for the table's metadata
    // lock in its own thread. The poll waits until the server shows that wait, and a SELECT on
    // delta then queues behind the ALTER.
    fennrow_test::test_sql_conn reader(db.name());
    fennrow_test::test_sql_conn changer(db.name());
    reader.exec("START TRANSACTION");
    reader.scalar("SELECT COUNT(*) FROM delta");
    std::thread change([&] { changer.exec("ALTER TABLE delta COMMENT 'queued'"); });
    ASSERT_TRUE(pump_until([&] {
        return db.conn().scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE LIKE "
                                "'Waiting for table metadata lock%' AND DB = '" +
                                db.name() + "'") != std::optional<std::string>("0");
    }));
    const int saved_limit = kvr_server_call_limit_ms;
    set_query_dlg<kellvar_converter, 1025> dlg(L"", L"", nullptr);
    bool busy = false, edits_blocked = false, still_open = false;
    seam.on_dialog = [&](QDialog& d) {
        // The timer runs during the first test's wait. It records the busy cursor and the disabled
        // query field, then rejects the dialog; the dialog stays visible, because the reject ends
        // only the wait.
        QTimer::singleShot(300, &d, [&] {
            busy = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
            edits_blocked = !child<QWidget>(&d, idc_query_text)->isEnabled();
            d.reject();  // Escape or Cancel
            still_open = d.isVisible();
        });
        fill(d, "q", "SELECT v FROM delta", idc_query_test);
        // Now the time limit.
        kvr_server_call_limit_ms = 300;
        click_control(d, idc_query_test);
        kvr_server_call_limit_ms = saved_limit;
        // Committing frees the lock; once the ALTER finishes, the third test connects again and
        // finds the query correct.
        reader.exec("COMMIT");
        change.join();
        click_control(d, idc_query_test);
        d.reject();
    };
    dlg.run();
    kvr_server_call_limit_ms = saved_limit;
    // If the handler stopped early, the ALTER thread is still blocked. Committing and joining it
    // here avoids destroying a joinable std::thread, which would call std::terminate.
    if (change.joinable()) {
        reader.exec("COMMIT");
        change.join();
    }
    EXPECT_TRUE(busy);
    EXPECT_TRUE(edits_blocked);
    EXPECT_TRUE(still_open);
    ASSERT_EQ(seam.boxes.size(), 2u);
    EXPECT_EQ(seam.boxes[0].text.toStdString(), gui_no_answer_text);
    EXPECT_EQ(seam.boxes[1].text, "The query is correct.");
    // The busy cursor is taken off once every wait has ended.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// is_select_text looks only at the start of the text, so SELECTx passes and SELEC fails,
// regardless of case. Leading whitespace is stripped from the text in place only when it passes;
// failing texts, including all-blank ones, are left as they were. The empty text passes and stays
// empty. The last row shows that a non-ASCII letter is not read as S.
TEST(QueryCheck, SelectTexts) {
    struct row {
        const wchar_t* in;
        bool pass;
        const wchar_t* kept;
    } rows[] = {
        {L"", true, L""},
        {L"  select x", true, L"select x"},
        {L"\t\r\n SeLeCt 1", true, L"SeLeCt 1"},
        {L"SELECTx", true, L"SELECTx"},
        {L"SELEC", false, L"SELEC"},
        {L"   ", false, L"   "},
        {L"UPDATE t", false, L"UPDATE t"},
        {L"\u017FELECT", false, L"\u017FELECT"},
    };
    for (const row& r : rows) {
        std::wstring q = r.in;
        EXPECT_EQ(query_dlg_base::is_select_text(q), r.pass) << QString::fromStdWString(r.in).toStdString();
        EXPECT_EQ(q, r.kept);
    }
}

}  // namespace
