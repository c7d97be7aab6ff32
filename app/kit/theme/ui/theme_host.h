#pragma once
// Where the theme lives in the widget tree. A theme host (the root view, RuvoChrome,
// RuvoDeskScope) gives its subtree a theme; RuvoContext::of(widget) reads the nearest one's, or
// clearDeskLight with the desktop type set under no host. When a host's theme changes, every
// widget below it gets its palette and fonts and then a RuvoThemeChangeEvent.

#include "kit/theme/ui/theme_builder.h"

#include <QEvent>
#include <QWidget>

namespace ruvo {

// A widget that gives its subtree a theme: the one it inherits, or one it derives from it.
class RuvoThemeHost : public QWidget {
    Q_OBJECT
public:
    explicit RuvoThemeHost(QWidget *parent = nullptr);
    ~RuvoThemeHost() override;

    // The theme in force here. Reading it re-derives it when what the host inherits has changed
    // (an ancestor was put into another window, which Qt tells only that ancestor).
    RuvoThemePtr theme() const;

signals:
    void themeChanged();

protected:
    // This host's theme for the theme it inherits; the default passes it on.
    virtual RuvoThemePtr deriveTheme(const RuvoThemePtr &inherited);
    // Recomputes the theme; when it changed, re-themes the subtree and emits themeChanged().
    void refreshTheme();
    bool event(QEvent *e) override;

private:
    friend void propagateTheme(QWidget *, const RuvoTheme &);
    mutable RuvoThemePtr m_theme;
    RuvoThemePtr m_inherited; // what the theme was derived from
    bool m_refreshing = false;
};

// How screens read the theme: RuvoContext::of(this).ruvo().ink, .type().body.font(), ...
class RuvoContext {
public:
    static RuvoContext of(const QWidget *widget);
    static RuvoThemePtr themeOf(const QWidget *widget);

    const RuvoTheme &theme() const { return *m_theme; }
    const RuvoTokens &ruvo() const { return m_theme->tokens; }
    const RuvoType &type() const { return m_theme->type; }
    RuvoThemePtr themePtr() const { return m_theme; }

private:
    explicit RuvoContext(RuvoThemePtr theme) : m_theme(std::move(theme)) {}
    RuvoThemePtr m_theme;
};

// Shorthands for painting and sizing code.
inline const RuvoTokens &tokensOf(const QWidget *widget) { return RuvoContext::of(widget).ruvo(); }
inline const RuvoType &typeOf(const QWidget *widget) { return RuvoContext::of(widget).type(); }
// Whether the phone type set is in force (touch sizes).
inline bool phoneOf(const QWidget *widget) { return RuvoContext::of(widget).type().phone; }

// Delivered to every widget below a host whose theme changed.
class RuvoThemeChangeEvent : public QEvent {
public:
    RuvoThemeChangeEvent() : QEvent(eventType()) {}
    static QEvent::Type eventType();
};

// The theme in force may differ after a change of theme or once the widget sits in its window.
inline bool isThemeChange(const QEvent *e)
{
    return e->type() == RuvoThemeChangeEvent::eventType() || e->type() == QEvent::Polish;
}

} // namespace ruvo
