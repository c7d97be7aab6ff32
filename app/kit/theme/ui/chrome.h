#pragma once
// Between the theme and the screens: RuvoDeskScope gives a subtree the desk theme (the navy frame
// of sidebars, rail, phone tab bar and call views); RuvoChrome wraps every route, switches to the
// phone type set on a phone-width window and tells the host the theme's brightness; SoftPress is
// the tile surface with soft hover, focus, selection and press feedback.

#include "kit/theme/ui/ruvo_theme.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>

namespace ruvo {

class ScaleEffect;
template <class Look>
class EasedLook;

class RuvoDeskScope : public RuvoThemeHost {
    Q_OBJECT
public:
    explicit RuvoDeskScope(QWidget *parent = nullptr);
    // Places `child` so that it fills the scope (the previous child is deleted).
    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }

    // The desk theme of a theme: built once per source theme while that theme lives.
    static RuvoThemePtr deskTheme(const RuvoThemePtr &source);

protected:
    RuvoThemePtr deriveTheme(const RuvoThemePtr &inherited) override;

private:
    QWidget *m_child = nullptr;
};

// How the host is told of a brightness: sends "sync" with {"brightness": name} on the
// "ruvo/appearance" channel. A missing handler or a host error is answered as such; any other
// failure throws.
enum class HostAnswer { done, missingHandler, hostError };
using AppearanceSync = std::function<QCoro::Task<HostAnswer>(QString brightnessName)>;

struct RuvoWindowChrome {
    // Sends the brightness; a missing handler or a host error ends quietly. Without a sender
    // (no channel) it does nothing.
    static QCoro::Task<> sync(AppearanceSync sender, Brightness brightness);
};

// The system bars' look (only platforms with system bars use it).
struct SystemOverlayStyle {
    QColor statusBarColour, navigationBarColour, navigationBarDividerColour;
    bool statusBarContrastEnforced = false, navigationBarContrastEnforced = false;
    Brightness statusBarBrightness = Brightness::light;
    Brightness statusBarIconBrightness = Brightness::dark;
    Brightness navigationBarIconBrightness = Brightness::dark;
    friend bool operator==(const SystemOverlayStyle &, const SystemOverlayStyle &) = default;
};

class RuvoChrome : public RuvoThemeHost {
    Q_OBJECT
public:
    explicit RuvoChrome(QWidget *parent = nullptr);
    // A page's chrome under parent, around the screen that factory makes in it (an empty box of
    // no size when it makes none).
    static RuvoChrome *around(QWidget *parent, const std::function<QWidget *(QWidget *parent)> &factory);

    QWidget *child() const { return m_child; }
    // Places the route's content (the previous content is deleted).
    void setChild(QWidget *child);
    void setAppearanceSync(AppearanceSync sync);
    // The brightness last sent to the host (none before the first report).
    std::optional<Brightness> reportedBrightness() const { return m_reported; }
    SystemOverlayStyle overlay() const { return m_overlay; }

    static RuvoThemePtr phoneTheme(const RuvoThemePtr &source);
    static SystemOverlayStyle overlayStyle(Brightness brightness, bool deskAtBottom = false);

protected:
    RuvoThemePtr deriveTheme(const RuvoThemePtr &inherited) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void report();
    bool isPhoneWidth() const;

    QWidget *m_child = nullptr;
    AppearanceSync m_sync;
    std::optional<Brightness> m_reported;
    SystemOverlayStyle m_overlay;
    int m_width = -1; // unknown until the route is laid out
};

// A tappable tile with soft feedback: fillStrong when selected, fillSubtle while hovered,
// surface otherwise; a 2-pixel emphasis ring while focused; it shrinks to 0.97 while pressed.
// Reads its colours from the theme unless a token set is given.
class SoftPress : public QAbstractButton {
    Q_OBJECT
public:
    explicit SoftPress(QWidget *parent = nullptr);
    ~SoftPress() override;

    // The tile's content, filling it (the previous content is deleted).
    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }
    void setOnTap(std::function<void()> onTap);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setRadius(qreal radius);
    void setTokens(std::optional<RuvoTokens> tokens);

    bool isHovered() const { return m_hovered; }
    bool isPressedNow() const { return m_pressed; }
    bool isFocusedNow() const { return m_focused; }
    // What is drawn now (mid-transition values while animating).
    QColor currentFill() const;
    QColor currentBorder() const;
    qreal currentScale() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void nextCheckState() override {}

private:
    struct Look {
        QColor fill, border;
        qreal scale = 1;
        friend bool operator==(const Look &, const Look &) = default;
        static Look mix(const Look &a, const Look &b, qreal t);
    };
    Look targetLook() const;
    Look currentLook() const;
    void syncFlags();
    void retarget();
    RuvoTokens tokens() const;

    class FocusRing;
    // Made in the constructor's body: events arrive while the members are still being built.
    FocusRing *m_ring = nullptr;
    QWidget *m_child = nullptr;
    ScaleEffect *m_effect = nullptr;
    std::unique_ptr<EasedLook<Look>> m_look;
    std::function<void()> m_onTap;
    std::optional<RuvoTokens> m_tokens;
    qreal m_radius = 12;
    bool m_selected = false, m_hovered = false, m_pressed = false, m_focused = false;
};

} // namespace ruvo
