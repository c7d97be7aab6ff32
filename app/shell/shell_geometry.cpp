/*
 * Works out the widths of the shell's columns from the window size, the open right pane and the
 * folded tray. ShellGeometry::of picks the layout first, then fills in the widths and decides
 * whether the right pane stands beside the conversation or replaces it. The conversation has no
 * stored width: conversation() takes what the other columns leave.
 */
#include "shell/shell_geometry.h"

#include <charconv>
#include <cmath>

namespace ruvo {

namespace {

// Shortest text that reads back to the same double, always with a decimal point ("1440.0").
QString shortestDouble(double v)
{
    // NaN and infinities are handled first, since to_chars would spell them "nan" and "inf" and
    // the suffix below would be added to them.
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminating null, so the length comes from res.ptr.
    QString s = QString::fromLatin1(buf, res.ptr - buf);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')))
        s += QStringLiteral(".0");
    return s;
}

} // namespace

ShellLayout ShellGeometry::layoutFor(QSizeF size)
{
    // Tested on the whole size and before the width, so a phone size wins whatever its width.
    if (RuvoBreakpoints::isPhone(size))
        return ShellLayout::phone;
    if (size.width() < desktopFrom)
        return ShellLayout::mid;
    return ShellLayout::desktop;
}

ShellGeometry ShellGeometry::of(QSizeF size, bool rightPaneOpen, bool trayFolded)
{
    ShellGeometry g;
    g.layout = layoutFor(size);
    g.width = size.width();
    g.rightPaneOpen = rightPaneOpen;
    switch (g.layout) {
    case ShellLayout::phone:
        g.rightPaneMode = RightPaneMode::replace;
        break;
    case ShellLayout::mid:
        // The mid layout shows the list or the conversation beside the sidebar: no tray column.
        g.sidebarWidth = 232;
        g.trayWidth = 0;
        g.openTrayWidth = 296;
        g.rightPaneWidth = 340;
        g.rightPaneMode = RightPaneMode::replace;
        break;
    case ShellLayout::desktop: {
        const double w = g.width;
        const double sidebar = w >= 1280 ? 240 : 232;
        const double openTray = w >= 1280 ? 320 : 296;
        const double pane = w >= 1440 ? 360 : 340;
        // The room left for the conversation with everything open: at 1440 it is 1440 - 240 - 320
        // - 360 = 520, at 1280 it is 1280 - 240 - 320 - 340 = 380.
        const bool roomWithTray = w - sidebar - openTray - pane >= minConversationBesidePane;
        const bool roomWithFoldedTray = w - sidebar - foldedTrayWidth - pane >= minConversationBesidePane;
        // The automatic fold lasts only while the pane is open; the user's own fold is separate.
        const bool autoFold = rightPaneOpen && !roomWithTray && roomWithFoldedTray;
        g.sidebarWidth = sidebar;
        g.trayWidth = (trayFolded || autoFold) ? foldedTrayWidth : openTray;
        g.openTrayWidth = openTray;
        g.rightPaneWidth = pane;
        // Room beside a folded tray is enough for side mode, because autoFold folds the tray under
        // that same condition once the pane opens. The mode is set even while the pane is closed.
        g.rightPaneMode = (roomWithTray || roomWithFoldedTray) ? RightPaneMode::side : RightPaneMode::replace;
        break;
    }
    }
    return g;
}

double ShellGeometry::conversation() const
{
    double c = width;
    if (layout == ShellLayout::desktop)
        c -= sidebarWidth + trayWidth;
    else if (layout == ShellLayout::mid)
        c -= sidebarWidth;
    // In replace mode the pane takes the conversation's own space, so nothing is subtracted.
    if (rightPaneOpen && rightPaneMode == RightPaneMode::side)
        c -= rightPaneWidth;
    return c;
}

QString ShellGeometry::toString() const
{
    QString s = QStringLiteral("ShellGeometry(") + nameOf(layout);
    s += QStringLiteral(", w ") + shortestDouble(width);
    s += QStringLiteral(", A ") + shortestDouble(sidebarWidth);
    s += QStringLiteral(", B ") + shortestDouble(trayWidth);
    s += QStringLiteral(", C ") + QString::number(conversation(), 'f', 0);
    s += QStringLiteral(", D ") + shortestDouble(rightPaneWidth);
    s += QLatin1Char(' ') + nameOf(rightPaneMode);
    if (rightPaneOpen)
        s += QStringLiteral(" open");
    return s + QLatin1Char(')');
}

} // namespace ruvo
