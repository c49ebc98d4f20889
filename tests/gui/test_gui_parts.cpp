// Message boxes before the frame exists and their set-up, the help window,
// the shipped help file, the pictures and calls across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <QClipboard>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include "g_help.h"
#include "g_res.h"
#include "g_thread.h"
#include "gui_test_support.h"
#include "tk_clipb.h"

namespace {

// Tests the wizard's message boxes, help window, help file, pictures, clipboard and cross-thread
// calls against a live Qt application. Boxes go through script_seam, which supplies scripted
// answers and records each box's caption, text, flags, owner and thread. Help tests nest modal
// event loops with zero-delay timers: each step runs inside the dialog's exec. Results are kept in
// local flags and checked only after the loops return. Worker-thread tests keep the GUI thread
// handling events with pump_until until the worker sets its atomic flag.
TEST(MessageBoxes, BeforeTheFrameCaptionsArePlainAndNoWindowOwnsThem) {
    script_seam seam;
    // The four answers match the four calls in order: error and message take id_ok, the first
    // question gets id_no (false) and the second id_yes (true).
    seam.box_answers = {id_ok, id_ok, id_no, id_yes};
    wizard_shell::error(std::string("Gr\xc3\xb6\xc3\x9f" "e fehlt"));
    wizard_shell::message(L"Done");
    // With mb_defbutton2 the recorded flags are 0x124; the same question without it records 0x24.
    EXPECT_FALSE(wizard_shell::question(L"Sure?", mb_defbutton2));
    EXPECT_TRUE(wizard_shell::question(L"Sure?"));
    // Checked with ASSERT so the indexing below never reads past the recorded boxes.
    ASSERT_EQ(seam.boxes.size(), 4u);
    EXPECT_EQ(seam.boxes[0].caption, "Error");
    EXPECT_EQ(seam.boxes[0].text, QString::fromUtf8("Gr\xc3\xb6\xc3\x9f" "e fehlt"));
    EXPECT_EQ(seam.boxes[0].flags, 0x10u);
    EXPECT_EQ(seam.boxes[1].caption, "Message");
    EXPECT_EQ(seam.boxes[1].flags, 0x40u);
    EXPECT_EQ(seam.boxes[2].caption, "Question");
    EXPECT_EQ(seam.boxes[2].flags, 0x124u);
    EXPECT_EQ(seam.boxes[3].flags, 0x24u);
    // No frame exists yet, so every box must be recorded without an owner window.
    for (const auto& b : seam.boxes) EXPECT_EQ(b.owner, nullptr);
}

TEST(MessageBoxes, ABoxAskedForByAWorkerIsShownOnTheGuiThread) {
    script_seam seam;
    seam.box_answers = {id_yes};
    bool answer = false;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        answer = wizard_shell::question(L"Go on?");
        finished = true;
    });
    // The main thread waits for the worker's flag through pump_until rather than join. A join
    // would block the thread the box is expected to appear on (boxes[0].on_gui_thread), so the
    // worker could never be answered.
    EXPECT_TRUE(pump_until([&] { return finished.load(); }));
    worker.join();
    // Reading answer after join is ordered by the join; it needs no atomic.
    EXPECT_TRUE(answer);
    ASSERT_EQ(seam.boxes.size(), 1u);
    EXPECT_TRUE(seam.boxes[0].on_gui_thread);
}

// One row per flags value: the icon, the button set and the default button that
// gui_make_message_box must produce for it.
struct box_case {
    uint32_t flags;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton def;
};

// gtest prints a failing parameter with this, as its flags in hex, instead of raw bytes.
void PrintTo(const box_case& c, std::ostream* os) { *os << "flags 0x" << std::hex << c.flags; }

class MessageBoxSetup : public ::testing::TestWithParam<box_case> {};

TEST_P(MessageBoxSetup, FlagsChooseIconButtonsAndDefault) {
    const box_case c = GetParam();
    // The box has no parent, so the unique_ptr is its only owner and deletes it.
    std::unique_ptr<QMessageBox> box(gui_make_message_box(nullptr, "cap", "text", c.flags));
    EXPECT_EQ(box->windowTitle(), "cap");
    EXPECT_EQ(box->text(), "text");
    EXPECT_EQ(box->icon(), c.icon);
    EXPECT_EQ(box->standardButtons(), c.buttons);
    // Guarded so standardButton() below is never given a null button.
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->standardButton(box->defaultButton()), c.def);
}

// Rows 0x24 and 0x124 differ only in their default button, Yes versus No.
INSTANTIATE_TEST_SUITE_P(
    Flags, MessageBoxSetup,
    ::testing::Values(box_case{0x10, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok},
                      box_case{0x40, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok},
                      box_case{0x24, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes},
                      box_case{0x124, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
                      box_case{0x31, QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok}),
    [](const auto& info) {
        char name[32];
        // For example flags 0x124 gives "flags_0x124". %X writes upper-case hex, and the 32 bytes
        // hold the prefix plus any 32-bit value.
        std::snprintf(name, sizeof name, "flags_0x%X", static_cast<unsigned>(info.param.flags));
        return std::string(name);
    });

// Texts with line breaks of their own wrap as one paragraph per block
// between blank lines, so no short line is left alone.
TEST(MessageBoxSetup, TextsWrapAsOneParagraphPerBlock) {
    // Each row pairs a raw text with the text the box must show. "first\nline\n\nsecond block\n"
    // becomes "first line\n\nsecond block": a single break becomes a space, a blank line stays as
    // one paragraph break, and the trailing break goes. In "one\n\n\n  two  " the extra break and
    // the spaces around "two" are dropped.
    struct row {
        const char* text;
        const char* shown;
    } rows[] = {
        {"Access denied. Verify the user name and password are correct, and you have\nthe necessary privileges.",
         "Access denied. Verify the user name and password are correct, and you have the necessary privileges."},
        {"first\nline\n\nsecond block\n", "first line\n\nsecond block"},
        {"one\n\n\n  two  ", "one\n\ntwo"},
        {"plain", "plain"},
    };
    for (const row& r : rows) {
        std::unique_ptr<QMessageBox> box(gui_make_message_box(nullptr, "cap", r.text, mb_iconerror));
        EXPECT_EQ(box->text().toStdString(), r.shown);
        // Plain text, so markup-like characters in a message are never read as rich text.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
    }
}

// A short text: the box is still wide enough for its whole title in bold,
// with room for a title bar's icon and three buttons.
TEST(MessageBoxSetup, TheBoxIsWideEnoughForItsTitle) {
    for (const char* kind : {"Message", "Question", "Error", "Warning"}) {
        const QString caption = QStringLiteral("Fennrow 1.5  ") + QString::fromLatin1(kind);
        std::unique_ptr<QMessageBox> box(gui_make_message_box(nullptr, caption, "x", mb_iconinformation));
        // Shown and given one event pass so the box has its laid-out width before it is measured.
        box->show();
        QCoreApplication::processEvents();
        QFont bold = box->font();
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        // Four line heights leave room for the title bar's icon and its three buttons next to the
        // bold title.
        const int buttons = 4 * metrics.height();
        EXPECT_GE(box->width(), metrics.horizontalAdvance(caption) + buttons) << kind;
        EXPECT_GE(box->width(), gui_title_width(*box, caption)) << kind;
        box->hide();
    }
}

TEST(MessageBoxSetup, AnswersOfQtButtons) {
    EXPECT_EQ(gui_answer_of(QMessageBox::Yes), id_yes);
    EXPECT_EQ(gui_answer_of(QMessageBox::No), id_no);
    EXPECT_EQ(gui_answer_of(QMessageBox::Ok), id_ok);
    EXPECT_EQ(gui_answer_of(QMessageBox::Cancel), id_cancel);
}

// Gives an empty string when the file cannot be opened, which the ASSERT_FALSE in the help-file
// test turns into a failure.
std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(HelpFile, HasAnAnchorForEveryTopicThePagesAskFor) {
    const std::string html = read_all(FENNROW_HELP_SOURCE);
    ASSERT_FALSE(html.empty());
    // Each topic must appear in exactly the form <a name="N">, for example <a name="1014">.
    for (int topic : {1010, 1012, 1013, 1014, 1015, 1016, 1025})
        EXPECT_NE(html.find("<a name=\"" + std::to_string(topic) + "\">"), std::string::npos) << topic;
}

TEST(HelpWindow, OpensTheFileAtTheTopicsAnchorAndIsReused) {
    const QString file = QString::fromUtf8(FENNROW_HELP_SOURCE);
    gui_help_window* first = gui_open_help(file, 1014);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    // The topic number becomes the URL fragment of the browser's source.
    EXPECT_EQ(first->browser()->source().fragment(), "1014");
    EXPECT_EQ(first->browser()->source().toLocalFile(), file);
    EXPECT_EQ(first->windowTitle(), "Fennrow Conversion Wizard Help");
    EXPECT_TRUE(first->browser()->toPlainText().contains("Step 3: selecting tables"));
    // A second request returns the same window. Topic 0 leaves the source without a fragment.
    gui_help_window* second = gui_open_help(file, 0);
    EXPECT_EQ(second, first);
    EXPECT_TRUE(second->browser()->source().fragment().isEmpty());
    second->close();
    // Flushes deferred deletions, so a window that deletes itself on close is gone before
    // gui_help_window_if_open is asked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(gui_help_window_if_open(), nullptr);
}

// Help asked for while a modal dialog runs: the help window is in front, on
// the screen and takes input (it scrolls by keyboard and closes).
TEST(HelpWindow, OpenedFromAModalDialogTakesInputAndIsOnScreen) {
    const QString file = QString::fromUtf8(FENNROW_HELP_SOURCE);
    QDialog wizard;
    wizard.setModal(true);
    wizard.resize(600, 400);
    // Set inside the nested loops and checked only after wizard.exec() returns, once no modal loop
    // is running.
    bool visible = false, enabled = false, on_screen = false, scrolled = false, closed = false, survives = false;
    QPointer<gui_help_window> reopened;
    // A zero-delay timer runs only once wizard.exec() has started its loop, so the inner dialog is
    // opened from inside that modal loop.
    QTimer::singleShot(0, &wizard, [&] {
        QDialog dialog(&wizard);
        dialog.setModal(true);
        QTimer::singleShot(0, &dialog, [&] {
            gui_help_window* help = gui_open_help(file, 0);
            // Made small so the help text overflows and Page Down has something to scroll.
            help->resize(320, 160);
            // If the window is never exposed, these flags stay false and the expectations below
            // fail.
            if (QTest::qWaitForWindowExposed(help)) {
                visible = help->isVisible();
                enabled = help->isEnabled();
                const QRect area = help->screen()->availableGeometry();
                on_screen = area.contains(help->frameGeometry());
                help->browser()->setFocus();
                QTest::keyClick(help->windowHandle(), Qt::Key_PageDown);
                scrolled = help->browser()->verticalScrollBar()->value() > 0;
                QTest::keyClick(help->windowHandle(), Qt::Key_Escape);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                closed = gui_help_window_if_open() == nullptr;
                // Closes the window here if Escape did not, so the reopening below starts from no
                // window.
                if (!closed) help->close();
            }
            // Open again, then the dialog closes: the help stays with the wizard.
            reopened = gui_open_help(file, 1014);
            dialog.done(0);
        });
        dialog.exec();
        // After the inner dialog's exec returns, the same help window must still be open, visible
        // and reparented to the wizard.
        survives = gui_help_window_if_open() == reopened && reopened->isVisible() &&
                   reopened->parentWidget() == &wizard;
        if (reopened) reopened->close();
        wizard.done(0);
    });
    wizard.exec();
    EXPECT_TRUE(visible);
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(on_screen);
    EXPECT_TRUE(scrolled);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(survives);
}

// Help asked for in a small dialog is placed beside it, so that the dialog
// and its choices stay in view; when the dialog closes and the help goes to
// the window below, it stays where it was.
TEST(HelpWindow, IsPlacedBesideTheDialogItExplainsAndKeepsItsPlaceWhenHandedOn) {
    const QString file = QString::fromUtf8(FENNROW_HELP_SOURCE);
    QDialog wizard;
    wizard.setModal(true);
    wizard.resize(620, 460);
    bool exposed = false, apart = false, on_screen = false, handed_on = false;
    QRect before, after;
    QTimer::singleShot(0, &wizard, [&] {
        QDialog dialog(&wizard);
        dialog.setModal(true);
        // A small dialog leaves room on the screen for the help beside it.
        dialog.resize(420, 172);
        QTimer::singleShot(0, &dialog, [&] {
            exposed = QTest::qWaitForWindowExposed(&dialog);
            gui_help_window* help = gui_open_help(file, 1016);
            exposed = exposed && QTest::qWaitForWindowExposed(help);
            apart = !help->frameGeometry().intersects(dialog.frameGeometry());
            on_screen = help->screen()->availableGeometry().contains(help->frameGeometry());
            before = help->frameGeometry();
            dialog.done(0);
        });
        dialog.exec();
        // Gives the help window a chance to be handed to the wizard after the dialog closes,
        // before its parent and frame are read.
        QCoreApplication::processEvents();
        if (gui_help_window* help = gui_help_window_if_open()) {
            handed_on = help->parentWidget() == &wizard && help->isVisible();
            after = help->frameGeometry();
            help->close();
        }
        wizard.done(0);
    });
    wizard.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(exposed);
    EXPECT_TRUE(apart) << before.x() << "," << before.y() << " " << before.width() << "x" << before.height();
    EXPECT_TRUE(on_screen);
    EXPECT_TRUE(handed_on);
    // The frame recorded while the dialog was open must equal the frame after the help was handed
    // to the wizard.
    EXPECT_EQ(after, before);
}

TEST(Pictures, IconWatermarkAndHeaderExist) {
    EXPECT_FALSE(gui_picture(gui_icon_id).isNull());
    QPixmap watermark = gui_picture(gui_watermark_id);
    EXPECT_EQ(watermark.size(), QSize(164, 314));
    EXPECT_EQ(gui_picture(gui_header_id).size(), QSize(49, 49));
    // Ids 0 and 999 have no picture and must give null pixmaps, not a default one.
    EXPECT_TRUE(gui_picture(0).isNull());
    EXPECT_TRUE(gui_picture(999).isNull());
}

TEST(Clipboard, TheToolkitCopyReachesTheQtClipboardFromAnyThread) {
    tk_copy_to_clipboard2(L"first \u00e9");
    // The wide string with a non-ASCII character must arrive unchanged through the QString
    // conversion.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdWString(L"first \u00e9"));
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        tk_copy_to_clipboard2(L"from the worker");
        finished = true;
    });
    // As with the boxes, the clipboard write from the worker is expected to complete only while
    // the GUI thread handles events.
    EXPECT_TRUE(pump_until([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "from the worker");
}

TEST(CrossThreadCalls, RunOnTheGuiThreadAndCarryExceptionsBack) {
    EXPECT_TRUE(gui_on_gui_thread());
    bool on_gui = false;
    bool caught = false;
    bool ran = false;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        EXPECT_FALSE(gui_on_gui_thread());
        // gui_invoke returns true when the call ran. on_gui records which thread it ran on.
        ran = gui_invoke([&] { on_gui = gui_on_gui_thread(); });
        try {
            // An exception thrown on the GUI thread must be rethrown in the calling worker, with
            // its message intact.
            gui_invoke([] { throw std::runtime_error("inside"); });
        } catch (const std::runtime_error& e) {
            caught = std::string(e.what()) == "inside";
        }
        finished = true;
    });
    EXPECT_TRUE(pump_until([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(on_gui);
    EXPECT_TRUE(caught);
}

TEST(CrossThreadCalls, StoppingReleasesAWaitingWorker) {
    // Starts true, so the false checked later shows that gui_invoke reported the call as not run.
    bool ran = true;
    bool returned = false;
    int calls = 0;
    std::thread worker([&] {
        ran = gui_invoke([&] { ++calls; });
        returned = true;
    });
    // The worker waits: the GUI thread is not running its events. Stopping
    // must free it without the call ever running.
    while (gui_waiting_calls() == 0) std::this_thread::yield();
    gui_stop_cross_thread_calls();
    worker.join();
    // Events are handled after stopping to show the dropped call does not run late: calls stays 0.
    QCoreApplication::processEvents();
    // Cross-thread calls are allowed again so later tests in the same process can use them.
    gui_allow_cross_thread_calls();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(ran);
    EXPECT_EQ(calls, 0);
}

}  // namespace
