// Renders a dialog, a sheet, a menu and a snack bar over a page, in the light and the dark set,
// for review (overlay-*.png in the test's data folder), and checks the colours they stand on.

#include "kit/theme/ui/glyph.h"
#include "kit/ui/modal.h"
#include "kit/ui/popup_menu.h"
#include "kit/ui/text_label.h"
#include "overlay_window.h"

#include <QDir>
#include <QLabel>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// The folder comes from RUVO_DATA_DIR, or is the current directory when that is not set. mkpath()
// also makes missing parent folders and leaves an existing one as it is, so this can be called for
// each picture.
QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

void fillPage(OverlayWindow &w)
{
    // The casts are unchecked: the top route must hold a widget named "home" with a QVBoxLayout.
    // Call this before an overlay is pushed, since top() would then be the overlay and the lookup
    // would find nothing.
    auto *layout = static_cast<QVBoxLayout *>(w.nav->top()->findChild<QWidget *>("home")->layout());
    // Inserting at count() - 1 puts each line before the layout's last item, so that item stays
    // last.
    for (int i = 0; i < 6; ++i)
        layout->insertWidget(layout->count() - 1,
                             textLabel(QStringLiteral("A line of the page below, to see the barrier over it."),
                                       TextRole::body, Token::ink, nullptr));
}

QImage shoot(QWidget &w, const QString &name)
{
    // Layout requests are posted events, so a panel opened just now may not have its final place
    // yet. Sending them here, for all receivers, lets the picture and a panelRect() read
    // afterwards agree.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QImage img = w.grab().toImage();
    // A picture that cannot be written only warns; the caller still gets the image and runs its
    // colour checks on it.
    if (!img.save(shotPath(name)))
        qWarning("could not save %s", qPrintable(shotPath(name)));
    return img;
}

} // namespace

// One test run once for each token set. Every overlay gets a window of its own in its own block,
// so it is gone before the next picture is taken.
class TestOverlayGallery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installRuvoStyle(); }

    void overlays_data()
    {
        QTest::addColumn<QString>("set");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    void overlays()
    {
        QFETCH(QString, set);
        const RuvoThemePtr theme =
            ruvoTheme(set == "dark" ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight());
        // This refers into the theme, so theme has to live as long as the four blocks below.
        const RuvoTokens &t = theme->tokens;

        // A confirmation dialog, its first action focused from the keyboard.
        {
            OverlayWindow w(theme);
            fillPage(w);
            w.show();
            // The key clicks go to QApplication::focusWidget(), which is null until a window of
            // the application is active.
            QVERIFY(QTest::qWaitForWindowActive(&w));
            auto *panel = new DialogPanel(QStringLiteral("Delete this message?"));
            panel->setText(QStringLiteral("This removes it for everyone in this conversation."));
            panel->addAction(QStringLiteral("Keep message"), false);
            panel->addAction(QStringLiteral("Delete message"), true, ActionLook::danger);
            auto *route = qobject_cast<ModalRoute *>(openDialog(w.button, panel));
            // Tab moves on and Backtab moves back, so the focus ends where it began, but a key was
            // the last thing to move it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            const QImage img = shoot(w, QStringLiteral("overlay-dialog-%1.png").arg(set));
            const QRect box = route->panelRect();
            // The point lies 12 inside the panel's left edge at half height, beside the text
            // rather than on it.
            QCOMPARE(img.pixelColor(box.left() + 12, box.center().y()), t.raised);
            // The barrier dims the page.
            QVERIFY(img.pixelColor(4, 4).lightness() < t.canvas.lightness());
        }

        // A sheet in a phone-width window.
        {
            // 420 is narrow enough for the phone type set, which the check on the content's
            // context confirms below.
            OverlayWindow w(theme, {420, 760});
            fillPage(w);
            w.show();
            auto *content = new QWidget;
            auto *column = new QVBoxLayout(content);
            column->setContentsMargins(16, 0, 16, 16);
            column->addWidget(textLabel(QStringLiteral("Later"), TextRole::paneTitle, Token::ink, content));
            for (const QString &line :
                 {QStringLiteral("In an hour"), QStringLiteral("Tomorrow"), QStringLiteral("Monday")}) {
                auto *b = new QPushButton(line, content);
                setButtonKind(b, ButtonKind::menuItem);
                column->addWidget(b);
            }
            auto *route = qobject_cast<ModalRoute *>(openSheet(w.button, content));
            const QImage img = shoot(w, QStringLiteral("overlay-sheet-%1.png").arg(set));
            QVERIFY(RuvoContext::of(content).type().phone);
            QCOMPARE(img.pixelColor(route->panelRect().left() + 4, route->panelRect().top() + 30), t.raised);
        }

        // A message menu at a point, with icons, a danger entry and a check item.
        {
            OverlayWindow w(theme);
            fillPage(w);
            w.show();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            auto *menu = new PopupMenu;
            menu->setItemHeight(36);
            menu->setWidthRange(256, 320);
            menu->setLabelRole(TextRole::preview);
            menu->addItem(QStringLiteral("Forward"), QStringLiteral("forward"),
                          {.icon = glyphIcon(RuvoGlyph::reply, true)});
            menu->addItem(QStringLiteral("Save for later"), QStringLiteral("save"),
                          {.icon = glyphIcon(RuvoGlyph::saved)});
            menu->addItem(QStringLiteral("In an hour"), QStringLiteral("hour"), {.trailing = QStringLiteral("11:45")});
            menu->addDivider(16);
            menu->addCheckItem(QStringLiteral("Or sooner if someone replies"), true, nullptr);
            menu->addItem(QStringLiteral("Delete message"), QStringLiteral("delete"),
                          {.icon = glyphIcon(RuvoGlyph::close), .danger = true});
            // openAt() takes a point on the screen, so the page position is mapped first.
            menu->openAt(w.button, w.nav->mapToGlobal(QPoint(120, 60)));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            const QImage img = shoot(w, QStringLiteral("overlay-menu-%1.png").arg(set));
            const QRect box = menu->panelRect();
            // Counted from the panel's top: 4, then two items of 36 (72), then half of the third
            // (18), so 94 down is the middle of "In an hour". 6 from the right edge is clear of
            // its trailing text.
            QCOMPARE(img.pixelColor(box.right() - 6, box.top() + 4 + 72 + 18), t.raised); // after "11:45"
            QCOMPARE(img.pixelColor(4, 4), t.canvas); // a menu does not dim the page
        }

        // A snack bar with an action.
        {
            OverlayWindow w(theme);
            fillPage(w);
            w.show();
            w.bars->showSnackBar(QStringLiteral("Couldn’t save message: the server is busy."),
                                 SnackBarHost::standardDuration, {QStringLiteral("Retry"), [] {}});
            const QImage img = shoot(w, QStringLiteral("overlay-snack-%1.png").arg(set));
            // The host widget reaches 12 past the visible bar on each side, so the bar is its
            // geometry less that margin.
            const QRect bar = w.bars->geometry().adjusted(12, 12, -12, -12);
            QCOMPARE(img.pixelColor(bar.left() + 6, bar.center().y()), t.raised);
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestOverlayGallery)
#include "tst_overlay_gallery.moc"
