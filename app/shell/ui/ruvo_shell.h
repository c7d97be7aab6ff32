#pragma once
// The clear-desk frame of the desktop and mid layouts: the sidebar (region A), the tray
// (region B) and the main column (region C), or the sidebar and a full page. It only arranges
// what the shell gives it, at the widths of the shell's geometry.

#include "shell/shell_geometry.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace ruvo {

class ShellRegions;

class RuvoShell : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        QWidget *sidebar = nullptr;
        QWidget *tray = nullptr;
        QWidget *conversation = nullptr;
        QWidget *page = nullptr; // none: no page can be shown
    };

    RuvoShell(ShellRegions *regions, Parts parts, QWidget *parent = nullptr);

    // One build: which columns show and how wide.
    void arrange(const ShellGeometry &geometry, bool pageShown, bool conversationShown, const QString &trayLabel,
                 const QString &pageLabel);

    QWidget *regionBox(int region) const;
    bool trayShown() const;
    bool conversationShown() const;
    bool pageShown() const;
    bool trayDivider() const { return m_divider; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    ShellRegions *m_regions;
    Parts m_parts;
    QWidget *m_a = nullptr;
    QWidget *m_b = nullptr;
    QWidget *m_c = nullptr;
    bool m_divider = false;
};

} // namespace ruvo
