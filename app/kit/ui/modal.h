#pragma once
// Dialogs and bottom sheets: routes on the window's navigator that show a panel over a dimmed
// barrier and answer when they close. Open one, then wait for its answer from a coroutine (no
// nested event loop):
//
//     auto *panel = new DialogPanel(QStringLiteral("Delete this message?"));
//     panel->setText(QStringLiteral("This removes it for everyone in this conversation."));
//     panel->addAction(QStringLiteral("Keep message"), false);
//     panel->addAction(QStringLiteral("Delete message"), true, ActionLook::danger);
//     QCoro::Task<std::optional<bool>> asking = routeResult<bool>(openDialog(this, panel));
//     const std::optional<bool> yes = co_await std::move(asking);
//
// Escape, the back action and (unless barrierDismissible is off) a click on the barrier close it
// with no answer; a route that may not pop (Route::setCanPop, while busy) refuses all three.
// Under a phone-width window the panel's subtree takes the phone set of type roles.

#include "kit/ui/navigator.h"

#include <QMargins>
#include <QPushButton>
#include <QString>

class QLabel;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;
class QHBoxLayout;

namespace ruvo {

struct DialogOptions {
    bool barrierDismissible = true;
    // Room kept to the window's edges.
    QMargins inset{40, 24, 40, 24};
    // The panel's width: what the content asks when 0, never below 280 nor above maxWidth (when
    // set) or the window less the insets.
    int width = 0;
    int maxWidth = 0;
    // The panel's height as a share of the window's; 0: what the content asks at its width.
    double heightFraction = 0;
    // Caps on the height: in pixels, and as a share of the window's (0: none).
    int maxHeight = 0;
    double maxHeightFraction = 0;
    // The route's object name.
    QString name{};
};

struct SheetOptions {
    bool barrierDismissible = true;
    bool dragHandle = true;
    // The sheet's height as a share of the window's; 0: what the content asks, at most
    // maxHeightFraction of the window.
    double heightFraction = 0;
    double maxHeightFraction = 9.0 / 16.0;
    int maxWidth = 640;
    QString name{};
};

// A dialog or a sheet: the barrier, the panel and the content placed in it.
class ModalRoute : public Route {
    Q_OBJECT
public:
    ModalRoute(const DialogOptions &options, QWidget *content, QWidget *parent = nullptr);
    ModalRoute(const SheetOptions &options, QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    // The panel in the route's coordinates (a sheet's as it rests, without its drag).
    QRect panelRect() const { return m_panel; }

protected:
    RuvoThemePtr deriveTheme(const RuvoThemePtr &inherited) override;
    void entering() override;
    void leaving() override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void init(QWidget *content);
    void place();
    void setShown(double shown);
    bool isPhoneWidth() const;

    DialogOptions m_dialog;
    SheetOptions m_sheet;
    QWidget *m_content = nullptr;
    QRect m_panel;
    double m_shown = 1; // 0 hidden .. 1 in place
    int m_drag = 0;     // how far a sheet is dragged down
    std::optional<int> m_dragFrom;
    int m_width = -1;
    QVariantAnimation *m_anim = nullptr;
};

// Whether the window of context is narrower than 760 px (phone layouts, sheets instead of
// dialogs and popups).
bool isPhoneWindow(const QWidget *context);

// Open content over the window of context (its outermost navigator) and answer the route; a
// context outside any navigator gets a route that has already closed with no answer.
Route *openDialog(QWidget *context, QWidget *content, const DialogOptions &options = {});
Route *openSheet(QWidget *context, QWidget *content, const SheetOptions &options = {});
// A sheet in a phone-width window, a dialog otherwise.
Route *openDialogOrSheet(QWidget *context, QWidget *content, const DialogOptions &dialog, const SheetOptions &sheet);

enum class ActionLook { text, outlined, filled, danger };

// The standard content of a dialog: a title, a body that scrolls when the window is short, and
// actions at the end, each closing the route with its answer.
class DialogPanel : public QWidget {
    Q_OBJECT
public:
    // Around the title, body and actions, on every side.
    static constexpr int kPadding = 24;

    explicit DialogPanel(const QString &title = {}, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    void setBody(QWidget *body);
    // A body of plain text in the body role.
    QLabel *setText(const QString &text);
    QWidget *body() const { return m_body; }
    // An action that closes the dialog with value.
    QPushButton *addAction(const QString &label, std::any value, ActionLook look = ActionLook::text,
                           const QString &name = {});

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPushButton *makeAction(const QString &label, ActionLook look, const QString &name);

    QVBoxLayout *m_layout;
    QLabel *m_title = nullptr;
    QScrollArea *m_scroll;
    QWidget *m_body = nullptr;
    QWidget *m_actions;
    QHBoxLayout *m_actionRow;
};

// A push button drawn in the danger colours (destructive confirmations).
class DangerButton : public QPushButton {
    Q_OBJECT
public:
    explicit DangerButton(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Whether a widget's focus ring should show: it has focus and the window is being used from
// the keyboard.
bool showsFocusRing(const QWidget *widget);

// The widget that has keyboard focus now when it is inside container, else null. (A widget's own
// focusWidget() keeps naming its last focused child after focus moved on, into a dialog say, and
// a rebuild that restored it would pull focus out from under that dialog.)
QWidget *focusedInside(const QWidget *container);

} // namespace ruvo
