/*
 * Builds the list of things that can be shared: screens from Qt first, then, under X11, the
 * windows in the window manager's list on the root window. The X11 part reads properties over Qt's
 * own connection, waiting for each reply, and a missing piece shortens the list instead of failing
 * it. The scripted source returns prepared answers, with an optional delay or failure.
 */
#include "platform/desktop_capture.h"

#include "base/errors.h"

#include <QGuiApplication>
#include <QScreen>

#ifdef RUVO_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace ruvo::platform {

namespace {

#ifdef RUVO_HAVE_XCB
xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    // The 1 asks only for an existing atom, so a name no program has registered gives
    // XCB_ATOM_NONE instead of being created.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

QByteArray property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    // The length is in 32-bit units: 65536 of them are 262144 bytes, and a longer value is cut
    // there. A missing property gives empty bytes.
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1 << 16), nullptr);
    QByteArray bytes;
    if (reply) {
        bytes =
            QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        free(reply);
    }
    return bytes;
}

QList<CaptureSource> x11Windows()
{
    QList<CaptureSource> out;
    xcb_connection_t *c = x11Connection();
    if (!c)
        return out;
    const xcb_setup_t *setup = xcb_get_setup(c);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem)
        return out;
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t wmName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    if (clientList == XCB_ATOM_NONE)
        return out;
    const QByteArray ids = property(c, root, clientList, XCB_ATOM_WINDOW);
    const auto *windows = reinterpret_cast<const xcb_window_t *>(ids.constData());
    // Each id takes 4 bytes, so 12 bytes give 3 windows.
    const qsizetype count = ids.size() / qsizetype(sizeof(xcb_window_t));
    for (qsizetype i = 0; i < count; ++i) {
        QByteArray name = wmName != XCB_ATOM_NONE ? property(c, windows[i], wmName, utf8) : QByteArray();
        // Windows without the UTF-8 title fall back to the older WM_NAME; one with neither is
        // still listed, with an empty name.
        if (name.isEmpty())
            name = property(c, windows[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        out << CaptureSource{QStringLiteral("window:") + QString::number(windows[i]), QString::fromUtf8(name),
                             CaptureSource::Kind::window};
    }
    return out;
}
#endif

} // namespace

bool SystemCaptureSources::listsWindows()
{
#ifdef RUVO_HAVE_XCB
    return QGuiApplication::platformName() == QLatin1String("xcb");
#else
    return false;
#endif
}

QCoro::Task<QList<CaptureSource>> SystemCaptureSources::list()
{
    QList<CaptureSource> out;
    // The id is the position in this list, so "screen:1" is the second screen at the time of the
    // read.
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i)
        out << CaptureSource{QStringLiteral("screen:") + QString::number(i), screens[i]->name(),
                             CaptureSource::Kind::screen};
#ifdef RUVO_HAVE_XCB
    if (listsWindows())
        out << x11Windows();
#endif
    co_return out;
}

QCoro::Task<QList<CaptureSource>> ScriptedCaptureSources::list()
{
    ++m_reads;
    Answer answer;
    if (!m_answers.empty()) {
        // Copied before the wait, so a push meanwhile cannot change this read. With answers A and
        // B, three reads give A, B, B; with none scripted the list is empty.
        answer = m_answers.front();
        if (m_answers.size() > 1)
            m_answers.pop_front();
    }
    if (answer.delay > Millis{0}) {
        auto pause = sleep(m_timers, answer.delay);
        co_await std::move(pause);
    }
    if (answer.fails)
        throw StateError(QStringLiteral("The sources could not be listed."));
    co_return answer.sources;
}

} // namespace ruvo::platform
