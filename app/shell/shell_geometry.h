#pragma once
// Column widths of the clear-desk screen for one window width: sidebar (A), tray (B),
// conversation (C) and the conversation's right pane (D).

#include "kit/theme/breakpoints.h"
#include "conversation/right_pane_mode.h"
#include "workspace/shell_types.h"

#include <QHashFunctions>
#include <QSizeF>
#include <QString>

namespace ruvo {

struct ShellGeometry {
    static constexpr double desktopFrom = RuvoBreakpoints::desktopFrom;
    static constexpr double foldedTrayWidth = 48;
    // The narrowest the message column may become while the right pane stands beside it.
    static constexpr double minConversationBesidePane = 480;

    ShellLayout layout = ShellLayout::desktop;
    double width = 0;
    double sidebarWidth = 0;
    double trayWidth = 0;
    double openTrayWidth = 0;
    double rightPaneWidth = 0;
    RightPaneMode rightPaneMode = RightPaneMode::replace;
    bool rightPaneOpen = false;

    static ShellLayout layoutFor(QSizeF size);
    static ShellGeometry of(QSizeF size, bool rightPaneOpen, bool trayFolded);

    // Width left to the conversation column.
    double conversation() const;

    // "ShellGeometry(desktop, w 1440.0, A 240.0, B 320.0, C 520, D 360.0 side open)"
    QString toString() const;

    friend bool operator==(const ShellGeometry &, const ShellGeometry &) = default;
    friend size_t qHash(const ShellGeometry &g, size_t seed = 0)
    {
        return qHashMulti(seed, int(g.layout), g.width, g.sidebarWidth, g.trayWidth, g.openTrayWidth, g.rightPaneWidth,
                          int(g.rightPaneMode), g.rightPaneOpen);
    }
};

} // namespace ruvo
