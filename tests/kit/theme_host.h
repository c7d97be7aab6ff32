#pragma once
// A theme host with a theme set from outside, standing in for the root view in tests.

#include "kit/theme/ui/ruvo_theme.h"

namespace ruvo::test {

class FixedHost : public RuvoThemeHost {
public:
    explicit FixedHost(RuvoThemePtr theme, QWidget *parent = nullptr) : RuvoThemeHost(parent), m_fixed(std::move(theme))
    {
        setAutoFillBackground(true);
        refreshTheme();
    }
    void setFixed(RuvoThemePtr theme)
    {
        m_fixed = std::move(theme);
        refreshTheme();
    }

protected:
    RuvoThemePtr deriveTheme(const RuvoThemePtr &) override { return m_fixed; }

private:
    RuvoThemePtr m_fixed;
};

} // namespace ruvo::test
