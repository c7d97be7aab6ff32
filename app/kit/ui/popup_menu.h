#pragma once
// Pop-up menus: a panel of entries opened at a point or under an anchor, above everything in the
// window, answering the chosen entry's value (none when dismissed). Arrow keys move between the
// entries, Enter chooses, Escape or a click outside dismisses. A check item toggles and leaves the
// menu open.
//
//     auto *menu = new PopupMenu;
//     menu->addItem(QStringLiteral("New message"), QStringLiteral("message"));
//     menu->addItem(QStringLiteral("Create channel"), QStringLiteral("channel"));
//     if (!menu->openBelow(button))
//         co_return;                      // the anchor is not laid out: no menu
//     QCoro::Task<std::optional<QString>> choosing = routeResult<QString>(menu);
//     const std::optional<QString> choice = co_await std::move(choosing);

#include "kit/theme/icons.h"
#include "kit/theme/type.h"
#include "base/guard.h"
#include "kit/ui/navigator.h"

#include <QAbstractButton>
#include <functional>
#include <optional>

class QVBoxLayout;
class QVariantAnimation;

namespace ruvo {

// Paints an icon into its box in the colour given.
using IconPainter = std::function<void(QPainter &painter, const QRectF &box, const QColor &colour)>;
// A glyph of the icon set, optionally mirrored left to right.
IconPainter glyphIcon(RuvoGlyph glyph, bool mirrored = false);

struct MenuItemLook {
    IconPainter icon{};
    // Label and icon in the danger colour.
    bool danger = false;
    // Text at the row's end, in the meta role with tabular figures, muted.
    QString trailing{};
    QString name{};
    bool enabled = true;
};

// One entry: a label with an optional icon and trailing text, or a check item.
class MenuRow : public QAbstractButton {
    Q_OBJECT
public:
    MenuRow(const QString &label, const MenuItemLook &look, int height, QWidget *parent = nullptr);

    void setCheckItem(bool checked);
    bool isCheckItem() const { return m_checkItem; }
    void setLabelRole(TextRole role) { m_role = role; }
    void setIconSize(int size) { m_iconSize = size; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void nextCheckState() override;

private:
    MenuItemLook m_look;
    int m_height;
    int m_iconSize = 16;
    TextRole m_role = TextRole::body;
    bool m_checkItem = false;
};

class PopupMenu : public Route {
    Q_OBJECT
public:
    explicit PopupMenu(QWidget *parent = nullptr);

    // Heights of the rows added afterwards (default 48).
    void setItemHeight(int height) { m_itemHeight = height; }
    // The panel's width range (default 112 to 280).
    void setWidthRange(int minimum, int maximum);
    // Labels of the rows added afterwards (default: the body role).
    void setLabelRole(TextRole role) { m_role = role; }

    MenuRow *addItem(const QString &label, const QString &value, const MenuItemLook &look = {});
    // Toggles its mark and reports the new state; the menu stays open.
    MenuRow *addCheckItem(const QString &label, bool checked, std::function<void(bool)> onToggled,
                          const QString &name = {});
    void addDivider(int height = 9);
    // A component that is not an entry itself (it may choose a value with choose()).
    void addWidget(QWidget *widget);
    // Closes the menu with value.
    void choose(const QString &value);

    // Opens on the window of context with its top-left corner at a global position (the middle
    // of the window when none), kept inside the window. False (and closed with no answer) when
    // context stands in no navigator.
    bool openAt(QWidget *context, std::optional<QPoint> globalPos);
    // Opens under anchor: the panel's top-left corner gap px below the anchor's bottom-left
    // corner. False (and closed with no answer) when the anchor is not laid out.
    bool openBelow(QWidget *anchor, int gap = 4);

    QRect panelRect() const;
    QWidget *panel() const { return m_panel; }

protected:
    void entering() override;
    void leaving() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool open(Navigator *nav, QPoint at);
    void place();
    void setShown(double shown);
    QList<QWidget *> stops() const;

    QWidget *m_panel;
    QVBoxLayout *m_layout;
    QPoint m_at;
    int m_itemHeight = 48;
    int m_minWidth = 112, m_maxWidth = 280;
    TextRole m_role = TextRole::body;
    double m_shown = 1;
    QVariantAnimation *m_anim = nullptr;
};

// Calls chosen with the value the menu answers, unless nothing was chosen or the guard has ended
// by then (the owner of the menu went away).
void onMenuChoice(PopupMenu *menu, Guard guard, std::function<void(QString)> chosen);

} // namespace ruvo
