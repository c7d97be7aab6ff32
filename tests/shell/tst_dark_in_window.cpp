// Pages built while the dark theme is in force show their texts in the dark colours: every text
// takes its colour from the theme where it stands, also the parts a page makes on their own and
// places afterwards (settings rows, a page's body, queued messages' rows). Checked in the
// signed-in window, and on the sign-in page under the root view, in dark and in light; the
// pictures are saved in the test's data folder.

#include "account/ui/account_page.h"
#include "base/async.h"
#include "conversation/ui/outbox_views.h"
#include "kit/theme/ui/brand_mark.h"
#include "kit/ui/link_text.h"
#include "kit/ui/post_frame.h"
#include "lists/ui/workspace_sidebar.h"
#include "ruvo_app.h"
#include "session/ui/auth_page.h"
#include "shell/shell_navigation.h"
#include "shell/pages_over_shell.h"
#include "shell/ui/phone_shell.h"
#include "support/changes.h"
#include "support/run_sync.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

bool near(const QColor &a, const QColor &b, int within)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= within;
}

// Whether the widget's picture holds a few pixels of that colour (text drawn in it).
bool drawsIn(QWidget *w, const QColor &colour)
{
    const QImage image = w->grab().toImage();
    int hits = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(image.pixelColor(x, y), colour, 24) && ++hits >= 3)
                return true;
    return false;
}

// What on `page` is not in its colour of the theme in force where it stands: a label in its
// token's colour, a message text drawn in ink; in dark, no text under a light theme or in a
// light-set ink, no ground in a light-set colour and no button glyph in a light-set ink.
QStringList wrongColours(QWidget *page, bool dark)
{
    const RuvoTokens &light = RuvoTokens::clearDeskLight();
    QStringList wrong;
    for (QLabel *l : page->findChildren<QLabel *>()) {
        if (!l->isVisible() || l->text().isEmpty())
            continue;
        const RuvoTokens &t = RuvoContext::of(l).ruvo();
        const QString what = QStringLiteral("\"%1\"").arg(l->text().left(40));
        if (dark && !t.dark)
            wrong << what + QStringLiteral(" stands under a light theme");
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            const QColor shown = l->palette().color(group, QPalette::WindowText);
            if (const std::optional<Token> token = textColourOf(l); token && shown != t.colour(*token))
                wrong << what + QStringLiteral(" in %1, not %2").arg(shown.name(), t.colour(*token).name());
            else if (dark && (shown == light.ink || shown == light.inkMuted || shown == light.inkFaint))
                wrong << what + QStringLiteral(" in the light set's %1").arg(shown.name());
        }
    }
    // Grounds set on a widget (a tile, a chip, a code box) come from the theme in force too.
    const QList<QColor> lightGrounds{light.canvas, light.surface, light.fillSubtle, light.fillStrong, light.line};
    for (QWidget *w : page->findChildren<QWidget *>())
        if (dark && w->isVisible() && w->autoFillBackground()
            && lightGrounds.contains(w->palette().color(QPalette::Window)))
            wrong << QStringLiteral("%1 \"%2\" on the light set's %3")
                         .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                              w->palette().color(QPalette::Window).name());
    // So do the glyphs on buttons and in fields.
    const QList<QColor> lightInks{light.ink, light.inkMuted, light.inkFaint, light.accent};
    for (QAbstractButton *b : page->findChildren<QAbstractButton *>()) {
        if (!dark || !b->isVisible() || b->icon().isNull())
            continue;
        const QImage icon = b->icon().pixmap(QSize(16, 16)).toImage();
        bool lightInk = false;
        for (int y = 0; y < icon.height() && !lightInk; ++y)
            for (int x = 0; x < icon.width() && !lightInk; ++x) {
                const QColor c = icon.pixelColor(x, y);
                lightInk = c.alpha() == 255 && lightInks.contains(QColor(c.rgb()));
            }
        if (lightInk)
            wrong << QStringLiteral("the icon of %1 \"%2\" in a light-set ink")
                         .arg(b->accessibleName().isEmpty() ? b->objectName() : b->accessibleName(), b->text());
    }
    for (LinkText *text : page->findChildren<LinkText *>())
        if (text->isVisible() && !drawsIn(text, RuvoContext::of(text).ruvo().ink))
            wrong << QStringLiteral("a message text is not drawn in ink");
    wrong.removeDuplicates();
    return wrong;
}

QStringList shownTexts(QWidget *page)
{
    QStringList texts;
    for (QLabel *l : page->findChildren<QLabel *>())
        if (l->isVisible())
            texts << l->text();
    return texts;
}

RuvoThemePtr themeFor(bool dark)
{
    static const RuvoThemePtr light = ruvoTheme(RuvoTokens::clearDeskLight());
    static const RuvoThemePtr night = ruvoTheme(RuvoTokens::clearDeskDark());
    return dark ? night : light;
}

QWidget *topRoute(SignedInWindow &w)
{
    const QList<Route *> routes = w.nav->routes();
    return routes.size() < 2 ? nullptr : routes.last();
}

// Opens one page in the window and answers the widget that holds it, once it shows its content.
QWidget *open(SignedInWindow &w, AdminAlone &world, const QString &which)
{
    if (which == QLatin1String("account")) {
        w.shell->openAccount();
        AccountPage *page = nullptr;
        waitUntil([&] {
            page = w.window.findChild<AccountPage *>();
            return page && page->isVisible() && page->findChild<QWidget *>(QStringLiteral("quiet-day-7"));
        });
        return page;
    }
    if (which == QLatin1String("people")) {
        w.shell->sidebar()->args().onOpenPeople();
        QWidget *page = nullptr;
        waitUntil(
            [&] { return (page = w.window.findChild<QWidget *>(QStringLiteral("people-page"))) && page->isVisible(); });
        frames();
        return page;
    }
    if (which == QLatin1String("inbox"))
        return w.shell;
    if (which == QLatin1String("phone you")) {
        w.window.resize(420, 860);
        waitUntil([&] { return w.shell->phone() != nullptr; });
        frames();
        w.shell->phone()->select(PhoneTab::you);
        AccountPage *page = nullptr;
        waitUntil([&] {
            page = w.shell->phone()->findChild<AccountPage *>();
            return page && page->isVisible() && page->findChild<QWidget *>(QStringLiteral("quiet-day-7"));
        });
        return w.shell->phone();
    }
    if (which == QLatin1String("saved")) {
        w.shell->sidebar()->args().onOpenSaved();
        QWidget *empty = nullptr;
        waitUntil([&] {
            return (empty = w.window.findChild<QWidget *>(QStringLiteral("saved-empty"))) && empty->isVisible();
        });
        return w.window.findChild<QWidget *>(QStringLiteral("saved-page"));
    }
    if (which == QLatin1String("outbox") || which == QLatin1String("conversation")) {
        const Channel general = w.shell->state()->channels().first();
        if (which == QLatin1String("conversation")) {
            detach(w.shell->navigation()->openConversation(general));
            waitUntil([&] { return shownConversation(w.shell); });
        }
        // Two messages the workspace does not take: one not sent, one queued behind it.
        world.server.script(QStringLiteral("POST"), QStringLiteral("/api/channels/*/messages"),
                            testing::Reply::error(400, QStringLiteral("Not here.")));
        MessageOutbox *outbox = w.shell->state()->outbox();
        for (const char *text : {"first", "second"})
            runSync(outbox->enqueue({}, QString::fromLatin1(text), general.id(), general.name()));
        waitUntil(
            [&] { return outbox->items().size() == 2 && outbox->items().first().state() == PendingState::failed; });
        if (which == QLatin1String("conversation")) {
            QWidget *pending = nullptr;
            waitUntil([&] {
                return (pending = w.window.findChild<QWidget *>(QStringLiteral("pending-messages")))
                       && pending->isVisible();
            });
            return shownConversation(w.shell);
        }
        openOutboxPage(w.shell, outbox, OutboxViewer{nullptr, QStringLiteral("root")});
    } else if (which == QLatin1String("browse")) {
        w.shell->sidebar()->args().onBrowseChannels();
    } else {
        openShellPage(w, which);
    }
    waitUntil([&] { return topRoute(w) && topRoute(w)->isVisible(); });
    return topRoute(w);
}

} // namespace

class TestDarkInWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installRuvoStyle(); }

    void pagesShowTheirThemesColours_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("dark");
        // Texts the page must show, so that the colour check covers them.
        QTest::addColumn<QStringList>("texts");
        const QStringList account{"Profile photo", "Notifications",   "Quiet hours",      "Theme",
                                  "Layout",        "Change password", "Workspace address"};
        const QList<std::pair<const char *, QStringList>> pages{
            {"account", account},    {"saved", {"Keep the good stuff close."}},
            {"outbox", {"general"}}, {"conversation", {"Not sent"}},
            {"admin", {}},           {"invites", {}},
            {"guide", {}},           {"activity", {}},
            {"agent", {}},           {"people", {}},
            {"inbox", {}},           {"browse", {}},
            {"phone you", account},
        };
        for (const auto &[page, texts] : pages)
            for (const bool dark : {true, false})
                QTest::addRow("%s %s", page, dark ? "dark" : "light") << QString::fromLatin1(page) << dark << texts;
    }

    void pagesShowTheirThemesColours()
    {
        QFETCH(QString, page);
        QFETCH(bool, dark);
        QFETCH(QStringList, texts);
        AdminAlone world;
        // As the root view does: the appearance chosen, and the theme it gives from the start.
        AppearanceController appearance(dark ? RuvoAppearance::dark : RuvoAppearance::light, RuvoLayout::clearDesk,
                                        Brightness::light,
                                        [](QString, std::optional<QString>) -> QCoro::Task<> { co_return; });
        SignedInWindow w(world.server, world.root, QSize(1280, 860), &appearance, false, false, themeFor(dark));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(waitUntil([&] { return w.shell->state()->draftsReady() && !w.shell->state()->loading(); }));
        frames();
        QWidget *shown = open(w, world, page);
        QVERIFY(shown && shown->isVisible());
        frames();
        saveShot(&w.window,
                 QStringLiteral("theme-%1-%2").arg(page, dark ? QStringLiteral("dark") : QStringLiteral("light")));
        const QStringList seen = shownTexts(shown);
        for (const QString &text : texts)
            QVERIFY2(seen.contains(text), qPrintable(text));
        const QStringList wrong = wrongColours(shown, dark);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    }

    // The sign-in page under the root view, as the application starts it in dark or light.
    void signInPageShowsItsThemesColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void signInPageShowsItsThemesColours()
    {
        QFETCH(bool, dark);
        TestServices services;
        services.settings.setReducedMotion(true);
        AppearanceController controller(dark ? RuvoAppearance::dark : RuvoAppearance::light, RuvoLayout::clearDesk,
                                        Brightness::light,
                                        [](QString, std::optional<QString>) -> QCoro::Task<> { co_return; });
        RuvoApp app(&controller, services.services(), [s = services.services()](QWidget *parent) -> QWidget * {
            return new WorkspaceAuthPage(
                s, [](RuvoApiPtr, bool) -> QCoro::Task<> { co_return; }, std::nullopt, parent);
        });
        app.resize(1200, 800);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        frames();
        auto *page = app.findChild<WorkspaceAuthPage *>(QStringLiteral("workspaceAuthPage"));
        QVERIFY(page && page->isVisible());
        const RuvoTokens &t = dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight();
        QCOMPARE(RuvoContext::of(page).ruvo(), t);
        QVERIFY(shownTexts(page).contains(QStringLiteral("Chat and threads")));
        const QStringList wrong = wrongColours(page, dark);
        // The mark's tile in desk with the mark in desk ink.
        auto *mark = page->findChild<RuvoMark *>();
        QVERIFY(mark && mark->isVisible());
        QVERIFY(drawsIn(mark, t.desk));
        QVERIFY(drawsIn(mark, t.deskInk));
        saveShot(&app, QStringLiteral("theme-sign-in-%1").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestDarkInWindow)
#include "tst_dark_in_window.moc"
