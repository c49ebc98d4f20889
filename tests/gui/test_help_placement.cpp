// Where the help window goes: within the screen's available area, beside the
// dialog it explains when there is room, with and without the frame's
// extents; and under a real window manager (an X server and openbox that
// the test starts), where the extents are known only after a window is
// mapped, it stays on the screen and keeps its place when handed on, as the
// X server shows it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include "g_help.h"
#include "gui_test_support.h"

extern char** environ;

namespace {

struct placement_case {
    const char* name;
    QRect owner;  // the owner's frame; null: none
    QSize client;
    QMargins extents;
    bool room_beside;  // the frame fits beside the owner
};

// A screen of 1600 x 900 with a panel of 24 at its bottom.
const QRect area(0, 0, 1600, 876);
const QMargins openbox_like(1, 22, 1, 5);

TEST(HelpPlacement, TheFrameIsWithinTheAreaAndBesideTheOwnerWhenThereIsRoom) {
    const placement_case cases[] = {
        {"right of a dialog low on the screen", QRect(430, 560, 422, 199), QSize(640, 520), openbox_like, true},
        {"the same without extents", QRect(430, 560, 422, 199), QSize(640, 520), QMargins(), true},
        {"left of a dialog on the right", QRect(1100, 300, 422, 199), QSize(640, 520), openbox_like, true},
        {"below a dialog at the top", QRect(0, 0, 1600, 200), QSize(640, 520), openbox_like, true},
        {"no room beside a dialog as wide as the screen", QRect(0, 150, 1600, 600), QSize(640, 520), openbox_like,
         false},
        {"larger than the screen", QRect(430, 560, 422, 199), QSize(2000, 1200), openbox_like, false},
        {"without an owner", QRect(), QSize(640, 520), openbox_like, true},
    };
    for (const placement_case& c : cases) {
        const QRect client = gui_help_placement(c.owner, c.client, c.extents, area);
        const QRect frame = client.marginsAdded(c.extents);
        EXPECT_TRUE(area.contains(frame)) << c.name;
        EXPECT_LE(client.width(), c.client.width()) << c.name;
        EXPECT_LE(client.height(), c.client.height()) << c.name;
        if (c.room_beside) {
            EXPECT_EQ(client.size(), c.client) << c.name;
            if (!c.owner.isNull()) {
                EXPECT_FALSE(frame.intersects(c.owner)) << c.name;
            }
        }
    }
}

// Placing the window again where it is leaves it there.
TEST(HelpPlacement, APlacedWindowPlacedAgainStays) {
    const QRect owner(430, 560, 422, 199);
    const QRect first = gui_help_placement(owner, QSize(640, 520), openbox_like, area);
    EXPECT_EQ(gui_help_placement(owner, first.size(), openbox_like, area), first);
}

// The X server's own view of the windows, on a connection of its own: what
// the user sees, whatever Qt has last read of it.
class x_view {
public:
    x_view() : m_c(xcb_connect(nullptr, nullptr)) {}
    ~x_view() { xcb_disconnect(m_c); }
    x_view(const x_view&) = delete;
    x_view& operator=(const x_view&) = delete;
    bool ok() const { return xcb_connection_has_error(m_c) == 0; }

    // The window's frame in root coordinates: the window manager's window
    // around it, a child of the root; null until the window is reparented
    // into a frame that reaches around it.
    QRect frame(const QWidget* w) {
        if (!w || !w->isVisible()) return QRect();
        const auto window = static_cast<xcb_window_t>(w->winId());
        xcb_window_t top = window;
        for (;;) {
            const reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_c, xcb_query_tree(m_c, top), nullptr));
            if (!tree) return QRect();
            if (tree->parent == tree->root || tree->parent == XCB_NONE) break;
            top = tree->parent;
        }
        if (top == window) return QRect();
        const reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, top), nullptr));
        const QRect client = on_root(window);
        if (!g || client.isNull()) return QRect();
        const QRect frame(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
        return frame.contains(client) && frame != client ? frame : QRect();
    }

private:
    template <class T>
    struct reply : std::unique_ptr<T, decltype(&std::free)> {
        explicit reply(T* r) : std::unique_ptr<T, decltype(&std::free)>(r, &std::free) {}
    };
    QRect on_root(xcb_window_t window) {
        const reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr));
        if (!g) return QRect();
        const reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
            m_c, xcb_translate_coordinates(m_c, window, g->root, 0, 0), nullptr));
        if (!at) return QRect();
        return QRect(at->dst_x, at->dst_y, g->width, g->height);
    }

    xcb_connection_t* m_c;
};

// Under the window manager: a wizard low on the screen, a dialog over it and
// help for the dialog. The help's frame, as the X server has it, is on the
// screen beside the dialog's; when the dialog closes, the help goes to the
// wizard and its frame stays where it was.
void placed_with_its_frame() {
    const QString file = QString::fromUtf8(FENNROW_HELP_SOURCE);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    x_view x;
    ASSERT_TRUE(x.ok());
    auto framed = [&x](QWidget* w) { return !x.frame(w).isNull(); };
    // The window manager may still be starting: a window mapped before it
    // manages the display is shown again until it gets its frame.
    {
        QWidget probe;
        probe.resize(100, 100);
        bool ready = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ready && std::chrono::steady_clock::now() < until) {
            probe.show();
            for (int i = 0; i < 25 && !ready; ++i) {
                QTest::qWait(20);
                ready = framed(&probe);
            }
            probe.hide();
            QTest::qWait(20);
        }
        ASSERT_TRUE(ready) << "no window manager frames the windows";
    }
    QDialog wizard;
    wizard.setModal(true);
    wizard.resize(620, 460);
    wizard.move(330, available.bottom() - 500);
    bool wizard_framed = false, dialog_framed = false, help_framed = false, handed_on = false;
    QRect dialog_frame, before, after;
    QTimer::singleShot(0, &wizard, [&] {
        wizard_framed = pump_until([&] { return framed(&wizard); });
        QDialog dialog(&wizard);
        dialog.setModal(true);
        dialog.resize(420, 172);
        QTimer::singleShot(0, &dialog, [&] {
            dialog_framed = pump_until([&] { return framed(&dialog); });
            dialog_frame = x.frame(&dialog);
            QPointer<gui_help_window> help = gui_open_help(file, 1016);
            help_framed = pump_until([&] { return framed(help); });
            // Whatever the window manager does once it has framed it.
            QTest::qWait(300);
            before = x.frame(help);
            dialog.done(0);
        });
        dialog.exec();
        QPointer<gui_help_window> help = gui_help_window_if_open();
        handed_on = help && help->parentWidget() == &wizard && pump_until([&] { return framed(help); });
        QTest::qWait(300);
        after = x.frame(help);
        if (help) help->close();
        wizard.done(0);
    });
    wizard.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(wizard_framed) << "no window manager frames the windows";
    ASSERT_TRUE(dialog_framed);
    ASSERT_TRUE(help_framed);
    auto text = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    };
    EXPECT_TRUE(available.contains(before)) << "help " << text(before) << " area " << text(available);
    EXPECT_FALSE(before.intersects(dialog_frame)) << "help " << text(before) << " dialog " << text(dialog_frame);
    EXPECT_TRUE(handed_on);
    EXPECT_EQ(after, before) << "after " << text(after) << ", before " << text(before);
}

// Starts a program with its own environment, its output into a file (and
// pass_fd as its descriptor 3); -1 when it cannot be started.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& output,
            int pass_fd = -1) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The descriptor given is the program's descriptor 3.
    if (pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, pass_fd, 3);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A process the test started: ended and reaped when the test ends.
class child_process {
public:
    explicit child_process(pid_t pid) : m_pid(pid) {}
    ~child_process() {
        if (m_pid <= 0 || m_reaped) return;
        ::kill(m_pid, SIGTERM);
        if (wait(std::chrono::seconds(5)) < 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;
    pid_t pid() const { return m_pid; }
    bool running() {
        if (m_pid <= 0 || m_reaped) return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
        m_reaped = true;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return false;
    }
    // The exit status once the process has ended within the limit; else -1.
    int wait(std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return m_reaped ? m_status : -1;
    }

private:
    pid_t m_pid;
    bool m_reaped = false;
    int m_status = -1;
};

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The environment with the variables given replaced.
std::vector<std::string> environment_with(const std::vector<std::string>& replaced) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool keep = true;
        for (const std::string& r : replaced)
            if (entry.compare(0, r.find('=') + 1, r, 0, r.find('=') + 1) == 0) keep = false;
        if (keep) env.push_back(entry);
    }
    env.insert(env.end(), replaced.begin(), replaced.end());
    return env;
}

constexpr const char* inner_marker = "FENNROW_HELP_UNDER_WM";

TEST(HelpPlacement, UnderAWindowManagerTheHelpStaysOnTheScreenAndKeepsItsPlace) {
    if (qEnvironmentVariableIsSet(inner_marker)) return placed_with_its_frame();
    const std::string xvfb = "/usr/bin/Xvfb", openbox = "/usr/bin/openbox";
    ASSERT_TRUE(exists(xvfb) && exists(openbox)) << "Xvfb and openbox are installed by scripts/install-deps.sh";
    char dir_name[] = "/tmp/fn_wm_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_name), nullptr);
    const std::string dir = dir_name;
    const std::string log = dir + "/output.txt";

    // The X server takes a display number nobody uses and tells it.
    int told[2];
    ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
    auto server = std::make_unique<child_process>(
        spawn({xvfb, "-displayfd", "3", "-screen", "0", "1600x900x24", "-nolisten", "tcp", "-noreset"},
              environment_with({}), log, told[1]));
    ::close(told[1]);
    std::string number;
    for (;;) {
        pollfd p{told[0], POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        char c = 0;
        if (::read(told[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(told[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb told no display number\n" << read_all(log);
    const std::string display = ":" + number;
    ASSERT_TRUE(server->running()) << read_all(log);
    {
        child_process manager(
            spawn({openbox, "--sm-disable"}, environment_with({"DISPLAY=" + display, "HOME=" + dir}), log));
        ASSERT_GT(manager.pid(), 0);
        // The test again, as a client of that display.
        char self[4096] = {};
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        // In a sanitizer build the X client libraries are let be: they read
        // strings by length and keep memory to the end of the process (the
        // program's own code is checked by the offscreen tests).
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string sanitizer = "ASAN_OPTIONS=" + std::string(asan ? asan : "") +
                                      ":strict_string_checks=0:detect_leaks=0";
        child_process client(spawn({std::string(self, static_cast<size_t>(n)),
                                    "--gtest_filter=HelpPlacement.UnderAWindowManagerTheHelpStaysOnTheScreenAndKeepsItsPlace"},
                                   environment_with({"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
                                                     std::string(inner_marker) + "=1", sanitizer}),
                                   log));
        ASSERT_GT(client.pid(), 0);
        const int status = client.wait(std::chrono::seconds(90));
        EXPECT_EQ(status, 0) << read_all(log);
    }
    server.reset();
    std::remove(log.c_str());
    ::rmdir(dir.c_str());
}

}  // namespace
