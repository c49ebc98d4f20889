#include "g_help.h"

#include <optional>

#include <QApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "g_frame.h"
#include "tk_log.h"

namespace {

QPointer<gui_help_window> the_window;

}  // namespace

gui_help_window::gui_help_window(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("help"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("help_text"));
    m_browser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(640, 520);
    // Escape and the platform's close keys close it, as its close box does.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)})
        new QShortcut(keys, this, this, &QWidget::close);
}

void gui_help_window::show_topic(const QString& file, uint32_t topic) {
    QUrl url = QUrl::fromLocalFile(file);
    if (topic) url.setFragment(QString::number(topic));
    // Loading the same file again only moves to the anchor.
    m_browser->setSource(url);
    if (topic) m_browser->scrollToAnchor(QString::number(topic));
    setWindowTitle(m_browser->documentTitle().isEmpty() ? QStringLiteral("Help") : m_browser->documentTitle());
}

namespace {

// Gap between the help window and the window it explains.
constexpr int beside_gap = 8;
// The least room that still makes a usable help window.
constexpr int least_width = 280;
constexpr int least_height = 200;

// The window at size (frame included) beside the owner's frame within area:
// right, left, below, above, in that order; a null rect when none fits.
QRect beside(const QRect& owner, const QSize& size, const QRect& area) {
    const int y = qBound(area.top(), owner.top(), area.bottom() + 1 - size.height());
    const int x = qBound(area.left(), owner.left(), area.right() + 1 - size.width());
    const QRect tries[] = {
        QRect(QPoint(owner.right() + 1 + beside_gap, y), size),
        QRect(QPoint(owner.left() - beside_gap - size.width(), y), size),
        QRect(QPoint(x, owner.bottom() + 1 + beside_gap), size),
        QRect(QPoint(x, owner.top() - beside_gap - size.height()), size),
    };
    for (const QRect& r : tries)
        if (area.contains(r)) return r;
    return QRect();
}

// The largest strip of the area beside the owner, smaller than the window
// but large enough to use; a null rect when there is none.
QRect largest_strip(const QRect& owner, const QSize& size, const QRect& area) {
    const QRect strips[] = {
        QRect(QPoint(owner.right() + 1 + beside_gap, area.top()), area.bottomRight()),
        QRect(area.topLeft(), QPoint(owner.left() - 1 - beside_gap, area.bottom())),
        QRect(QPoint(area.left(), owner.bottom() + 1 + beside_gap), area.bottomRight()),
        QRect(area.topLeft(), QPoint(area.right(), owner.top() - 1 - beside_gap)),
    };
    QRect best;
    for (const QRect& strip : strips) {
        if (strip.width() < least_width || strip.height() < least_height) continue;
        const QSize fitted = size.boundedTo(strip.size());
        if (fitted.width() * fitted.height() > best.width() * best.height()) {
            QRect r(strip.topLeft(), fitted);
            // Level with the owner where the strip allows.
            if (strip.height() > fitted.height())
                r.moveTop(qBound(strip.top(), owner.top(), strip.bottom() + 1 - fitted.height()));
            if (strip.width() > fitted.width())
                r.moveLeft(qBound(strip.left(), owner.left(), strip.right() + 1 - fitted.width()));
            best = r;
        }
    }
    return best;
}

// A corner of the area for the window, where it covers least of the owner.
QRect least_covering_corner(const QRect& owner, const QSize& size, const QRect& area) {
    const QPoint corners[] = {area.topLeft(), QPoint(area.right() + 1 - size.width(), area.top()),
                              QPoint(area.left(), area.bottom() + 1 - size.height()),
                              QPoint(area.right() + 1 - size.width(), area.bottom() + 1 - size.height())};
    QRect best;
    long long best_cover = -1;
    for (const QPoint& corner : corners) {
        const QRect r(corner, size);
        const QRect cover = r.intersected(owner);
        const long long covered = cover.isEmpty() ? 0 : 1LL * cover.width() * cover.height();
        if (best_cover < 0 || covered < best_cover) {
            best = r;
            best_cover = covered;
        }
    }
    return best;
}

// The frame's extents as the window manager has told them; none before the
// window is framed. Where the X server tells none, Qt's own view, in which a
// frame that does not yet reach around the window (a side comes out
// negative) is none too.
std::optional<QMargins> told_extents(const QWidget& w) {
    if (const auto told = gui_wm_frame_extents(w)) return told;
    const QRect frame = w.frameGeometry();
    const QRect client = w.geometry();
    const QMargins m(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                     frame.bottom() - client.bottom());
    if (m.isNull() || m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0) return std::nullopt;
    return m;
}

// The frame's extents around the window: its own once told, else those of
// another window of the program that the same window manager has framed
// alike: the owner's, the windows below it, any other on show. (Qt may not
// know a window's frame yet for a while after it was shown.)
QMargins frame_extents(const QWidget& window, const QWidget* owner) {
    if (const auto own = told_extents(window)) return *own;
    for (const QWidget* w = owner ? owner->window() : nullptr; w;
         w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w->isVisible())
            if (const auto theirs = told_extents(*w)) return *theirs;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w != &window && w->isVisible())
            if (const auto theirs = told_extents(*w)) return *theirs;
    return QMargins();
}

// Fits the window into the screen's free area beside its owner. The client
// area is set, so that the frame lands where it was planned also before the
// window manager has told its extents.
void place_on_screen(QWidget& window, QWidget* owner) {
    QScreen* screen = owner ? owner->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QMargins extents = frame_extents(window, owner);
    QRect owner_frame;
    if (owner && owner->isVisible()) {
        // The owner's client area with its frame's extents; while those are
        // not told, with the ones this window is planned with.
        const QWidget& owner_window = *owner->window();
        owner_frame = owner_window.geometry().marginsAdded(told_extents(owner_window).value_or(extents));
    }
    window.setGeometry(gui_help_placement(owner_frame, window.size(), extents, screen->availableGeometry()));
}

}  // namespace

QRect gui_help_placement(const QRect& owner_frame, const QSize& client_size, const QMargins& extents,
                         const QRect& area) {
    const QSize frame_extra(extents.left() + extents.right(), extents.top() + extents.bottom());
    const QSize size = (client_size + frame_extra).boundedTo(area.size() - QSize(40, 60));
    QRect frame;
    if (!owner_frame.isNull()) {
        frame = beside(owner_frame, size, area);
        if (frame.isNull()) frame = largest_strip(owner_frame, size, area);
        if (frame.isNull()) frame = least_covering_corner(owner_frame, size, area);
    } else {
        frame = QRect(QPoint(0, 0), size);
        frame.moveCenter(area.center());
    }
    frame.moveLeft(qBound(area.left(), frame.left(), area.right() + 1 - frame.width()));
    frame.moveTop(qBound(area.top(), frame.top(), area.bottom() + 1 - frame.height()));
    return frame.marginsRemoved(extents);
}

void gui_help_window::adopt_owner(QWidget* owner) {
    if (QWidget* old = parentWidget()) old->removeEventFilter(this);
    const bool was_visible = isVisible();
    // The client area stays where it is: the new native window's frame,
    // which the window manager draws alike, lands where the old one was.
    // (Placed by its frame, the new window, whose extents are not known yet,
    // would move by the height of the title bar.)
    const QRect client = geometry();
    setParent(owner, Qt::Window);
    if (was_visible) {
        setGeometry(client);
        show();
    }
    if (owner) owner->installEventFilter(this);
}

bool gui_help_window::eventFilter(QObject* watched, QEvent* event) {
    // A dialog that closes hands the help window on to the window below it,
    // so the help stays open.
    if (event->type() == QEvent::Hide && watched == parentWidget()) {
        QWidget* below = parentWidget()->parentWidget();
        if (below) adopt_owner(below->window());
    }
    return QWidget::eventFilter(watched, event);
}

gui_help_window* gui_open_help(const QString& file, uint32_t topic) {
    tk_log(2, "gui_open_help(%u)", topic);
    // A window of the modal dialog on show takes input while that dialog
    // runs; any other window would be blocked behind it.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner) owner = QApplication::activeWindow();
    if (owner && owner == the_window) owner = the_window->parentWidget();
    const bool fresh = !the_window;
    if (fresh) {
        the_window = new gui_help_window(nullptr);
        the_window->adopt_owner(owner);
    }
    // Help for another window that it would cover is placed anew beside it.
    bool covers_owner = false;
    if (the_window->parentWidget() != owner) {
        the_window->adopt_owner(owner);
        covers_owner = owner && the_window->isVisible() &&
                       the_window->frameGeometry().intersects(owner->window()->frameGeometry());
    }
    the_window->show_topic(file, topic);
    const bool place = fresh || !the_window->isVisible() || covers_owner;
    if (place) place_on_screen(*the_window, owner);
    the_window->show();
    // Once shown the window knows its frame: placed again with it.
    if (place) place_on_screen(*the_window, owner);
    the_window->raise();
    the_window->activateWindow();
    return the_window;
}

gui_help_window* gui_help_window_if_open() { return the_window; }
