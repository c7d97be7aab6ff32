#pragma once
// A window set up as the root view sets up its own: a theme, platform settings, a navigator with
// a first page, and snack bars. Motion is reduced unless a test asks for it, so routes open and
// close at once.

#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/navigator.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "platform/platform_settings.h"
#include "theme_host.h"

#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <any>
#include <memory>
#include <optional>

namespace ruvo::test {

class OverlayWindow : public FixedHost {
public:
    explicit OverlayWindow(RuvoThemePtr theme = fallbackTheme(), QSize size = {900, 640})
        : FixedHost(std::move(theme)), nav(new Navigator(this)), bars(new SnackBarHost(this))
    {
        settings.setReducedMotion(true);
        provideScope<platform::PlatformSettings>(this, &settings);
        provideScope<SnackBarHost>(this, bars);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(nav);
        nav->push([this](QWidget *parent) {
            auto *page = new QWidget(parent);
            page->setObjectName(QStringLiteral("home"));
            auto *column = new QVBoxLayout(page);
            field = new QLineEdit(page);
            field->setObjectName(QStringLiteral("homeField"));
            button = new QPushButton(QStringLiteral("Open"), page);
            button->setObjectName(QStringLiteral("homeButton"));
            column->addWidget(field);
            column->addWidget(button);
            column->addStretch(1);
            return page;
        });
        resize(size);
    }

    platform::PlatformSettings settings;
    Navigator *nav;
    SnackBarHost *bars;
    QLineEdit *field = nullptr;
    QPushButton *button = nullptr;
};

// What a route answered, collected by a coroutine that waits for it.
struct Answer {
    bool done = false;
    std::any value;
};

inline QCoro::Task<> collectAnswer(std::shared_ptr<Answer> out, Route *route)
{
    QCoro::Task<std::any> waiting = routeAnswer(route);
    out->value = co_await std::move(waiting);
    out->done = true;
}

inline std::shared_ptr<Answer> awaitAnswer(Route *route)
{
    auto out = std::make_shared<Answer>();
    collectAnswer(out, route);
    return out;
}

} // namespace ruvo::test
