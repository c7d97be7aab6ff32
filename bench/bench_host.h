#pragma once
// The window a benchmark shows its screen in: the root view's light theme, so the screen paints
// with the fonts and colours a person sees.

#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/theme/ui/theme_host.h"

class BenchWindow : public ruvo::RuvoThemeHost {
public:
    explicit BenchWindow(QWidget *parent = nullptr) : RuvoThemeHost(parent)
    {
        setAutoFillBackground(true);
        refreshTheme();
    }

protected:
    ruvo::RuvoThemePtr deriveTheme(const ruvo::RuvoThemePtr &) override { return m_theme; }

private:
    ruvo::RuvoThemePtr m_theme = ruvo::ruvoTheme(ruvo::RuvoTokens::clearDeskLight());
};
