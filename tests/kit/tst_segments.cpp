/*
 * Tests a row of exclusive segments: selection by value, keys, focus, painting, sizes and
 * accessibility. Most tests build an Owner, which places the control between two other focusable
 * widgets and answers each report by setting the selection, so input goes from a segment through
 * the callback to Owner and back into the control. The painting tests grab the control and compare
 * single pixels with the light tokens, which works because ThemeHost fixes the theme and
 * initTestCase has installed the style and fonts.
 */
#include "kit/ui/ruvo_segments.h"
#include "kit/theme/ui/fonts.h"
#include "kit/theme/ui/ruvo_theme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// A host with a theme fixed when it is built, so colours and sizes are known to the tests. Its
// layout has no margins, so an expanding control gets the host's full width.
class ThemeHost : public RuvoThemeHost {
public:
    explicit ThemeHost(const RuvoType &type = RuvoType::desktopSet(),
                       const RuvoTokens &tokens = RuvoTokens::clearDeskLight())
        : m_theme(ruvoTheme(tokens, type))
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

protected:
    // The theme from above is ignored on purpose: the host gives its children the one it was built
    // with.
    RuvoThemePtr deriveTheme(const RuvoThemePtr &) override { return m_theme; }

private:
    RuvoThemePtr m_theme;
};

enum class Mode { system, light, dark };

// The order counts: the tests name segments by position, with system at 0, light at 1 and dark at
// 2.
const QList<RuvoSegment<Mode>> kModes{{Mode::system, QStringLiteral("System")},
                                      {Mode::light, QStringLiteral("Light")},
                                      {Mode::dark, QStringLiteral("Dark")}};

// An owner that does what owners do: records the value and shows it.
struct Owner {
    // Takes ownership of the three widgets below when they are added to its layout, so the plain
    // pointers need no delete.
    ThemeHost host;
    QLineEdit *before = nullptr;
    RuvoSegments<Mode> *control = nullptr;
    QPushButton *after = nullptr;
    QList<Mode> reported;

    // Without interactive the callback stays empty, which is what disables the control. The
    // callback holds this, so an Owner must stay where it was built.
    explicit Owner(Mode selected, bool interactive = true, const RuvoType &type = RuvoType::desktopSet()) : host(type)
    {
        before = new QLineEdit;
        after = new QPushButton(QStringLiteral("Next"));
        RuvoSegments<Mode>::OnChanged changed;
        if (interactive)
            changed = [this](const Mode &m) {
                // Recorded before the selection is set, and also when the value is the one already
                // selected, so reported shows each call in order.
                reported << m;
                control->setSelected(m);
            };
        control = new RuvoSegments<Mode>(kModes, selected, changed, QStringLiteral("Theme"));
        host.layout()->addWidget(before);
        host.layout()->addWidget(control);
        host.layout()->addWidget(after);
        // The stretch takes the spare part of the 600 pixels, so the segments are not widened to
        // fill the row.
        static_cast<QHBoxLayout *>(host.layout())->addStretch();
        host.resize(600, 80);
        host.show();
    }
    // Asked of the control each time, since setSegments may replace the segment widgets.
    QWidget *seg(int i) const { return control->segment(i); }
    void tap(int i) const { QTest::mouseClick(seg(i), Qt::LeftButton, {}, seg(i)->rect().center()); }
};

// The grab is in device pixels: at a ratio of 2, a 200 x 24 widget gives 400 x 48. Scaled back,
// image coordinates equal widget coordinates. The fast transformation picks existing pixels and
// blends none, so colours can still be compared exactly.
QImage shot(QWidget *w)
{
    QImage img = w->grab().toImage();
    return img.scaled(w->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Looks for an exact match; a blended pixel at the edge of a letter does not count. QRect's right
// and bottom lie inside the rectangle, hence the <=. The area must lie within the image.
bool hasColour(const QImage &img, const QRect &area, const QColor &c)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (img.pixelColor(x, y) == c)
                return true;
    return false;
}

} // namespace

class TestSegments : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        installRuvoStyle();
        registerRuvoFonts();
    }

    void selectionByValue()
    {
        Owner o(Mode::light);
        // QApplication::focusWidget() gives a widget only while one of the application's windows
        // is active, so the focus checks must wait for this.
        QVERIFY(QTest::qWaitForWindowActive(&o.host));
        QCOMPARE(o.control->count(), 3);
        QCOMPARE(o.control->selectedIndex(), 1);
        o.control->setSelected(Mode::dark);
        QCOMPARE(o.control->selectedIndex(), 2);
        // Controlled: a tap reports, the owner's answer moves the selection. The tap leaves the
        // keys where they were (no ring on a tapped segment); with the keys on the control, they
        // go to the tapped segment.
        o.before->setFocus();
        o.tap(0);
        QCOMPARE(o.reported, QList<Mode>{Mode::system});
        QCOMPARE(o.control->selectedIndex(), 0);
        QCOMPARE(QApplication::focusWidget(), o.before);
        o.seg(0)->setFocus();
        o.tap(1);
        QCOMPARE(QApplication::focusWidget(), o.seg(1));
    }

    // A tap on the selected segment is not swallowed: two taps on it give two reports, and it is
    // up to the owner to ignore them.
    void tapOnSelectedReportsAgain()
    {
        Owner o(Mode::light);
        o.tap(1);
        o.tap(1);
        QCOMPARE(o.reported, (QList<Mode>{Mode::light, Mode::light}));
    }

    void noMatchingValue()
    {
        // No segment selected and none filled; a tap still reports the tapped value.
        ThemeHost host;
        QList<Mode> reported;
        auto *control = new RuvoSegments<Mode>(
            {{Mode::light, QStringLiteral("Light")}, {Mode::dark, QStringLiteral("Dark")}}, Mode::system,
            [&](const Mode &m) { reported << m; }, QStringLiteral("Theme"));
        host.layout()->addWidget(control);
        host.show();
        // -1 stands for a value that none of the segments has.
        QCOMPARE(control->selectedIndex(), -1);
        const QImage img = shot(control);
        QVERIFY(!hasColour(img, img.rect(), RuvoTokens::clearDeskLight().fillStrong));
        QTest::mouseClick(control->segment(1), Qt::LeftButton);
        QCOMPARE(reported, QList<Mode>{Mode::dark});
    }

    // With n = 3: arrows wrap, Home and End jump, other keys pass on.
    void keyboard_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        // -1 marks a key the control must leave alone.
        QTest::addColumn<int>("chosen");
        QTest::newRow("right from first") << 0 << int(Qt::Key_Right) << 1;
        QTest::newRow("right from last wraps") << 2 << int(Qt::Key_Right) << 0;
        QTest::newRow("down from middle") << 1 << int(Qt::Key_Down) << 2;
        QTest::newRow("left from middle") << 1 << int(Qt::Key_Left) << 0;
        QTest::newRow("up from first wraps") << 0 << int(Qt::Key_Up) << 2;
        QTest::newRow("home") << 2 << int(Qt::Key_Home) << 0;
        QTest::newRow("end from first") << 0 << int(Qt::Key_End) << 2;
        // The target is where the focus already is; the key is still accepted and the value
        // reported again.
        QTest::newRow("end from last") << 2 << int(Qt::Key_End) << 2;
        QTest::newRow("other key") << 1 << int(Qt::Key_A) << -1;
        QTest::newRow("enter is not ours") << 1 << int(Qt::Key_Return) << -1;
    }
    void keyboard()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, chosen);
        Owner o(kModes[from].value);
        QVERIFY(QTest::qWaitForWindowActive(&o.host));
        o.seg(from)->setFocus();
        // Built by hand and sent directly, so that its accepted flag can be read afterwards. An
        // unaccepted key goes on to the parents, which is how Enter can still reach a dialog's
        // default button.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(o.seg(from), &press);
        if (chosen < 0) {
            QVERIFY(o.reported.isEmpty());
            QVERIFY(!press.isAccepted());
            QCOMPARE(QApplication::focusWidget(), o.seg(from));
        } else {
            QVERIFY(press.isAccepted());
            QCOMPARE(o.reported, QList<Mode>{kModes[chosen].value});
            QCOMPARE(QApplication::focusWidget(), o.seg(chosen));
        }
    }

    // Each step moves the focus, so the next key goes to whichever segment has it now. Four steps
    // from 0 give 1, 2, 0, 1: repeats wrap just as single presses do.
    void heldArrowKeepsCycling()
    {
        Owner o(Mode::system);
        QVERIFY(QTest::qWaitForWindowActive(&o.host));
        o.seg(0)->setFocus();
        for (int i = 0; i < 4; ++i) {
            QWidget *focused = QApplication::focusWidget();
            // The first event is a real press, the later ones are repeats.
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), /*autorep*/ i > 0);
            QApplication::sendEvent(focused, &repeat);
        }
        QCOMPARE(o.reported, (QList<Mode>{Mode::light, Mode::dark, Mode::system, Mode::light}));
        QCOMPARE(QApplication::focusWidget(), o.seg(1));
    }

    // The control is a single stop for Tab in both directions. With dark selected, Tab skips
    // segments 0 and 1 and lands on 2, and the next Tab leaves the control.
    void tabReachesOnlyTheSelectedSegment()
    {
        Owner o(Mode::dark);
        QVERIFY(QTest::qWaitForWindowActive(&o.host));
        o.before->setFocus();
        QTest::keyClick(o.before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), o.seg(2));
        QTest::keyClick(o.seg(2), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), o.after);
        QTest::keyClick(o.after, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), o.seg(2));
        QCOMPARE(o.seg(0)->focusPolicy(), Qt::NoFocus);
        QCOMPARE(o.seg(1)->focusPolicy(), Qt::NoFocus);
    }

    // An empty callback is enough to disable the whole control: taps and arrows do nothing, the
    // selection stays at 1, and no segment can take the focus.
    void disabledWithoutCallback()
    {
        Owner o(Mode::light, /*interactive*/ false);
        QVERIFY(QTest::qWaitForWindowActive(&o.host));
        QVERIFY(!o.control->isEnabled());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(o.seg(i)->focusPolicy(), Qt::NoFocus);
        o.tap(0);
        QVERIFY(o.reported.isEmpty());
        QCOMPARE(o.control->selectedIndex(), 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(o.seg(1), &press);
        QVERIFY(!press.isAccepted());
        // Tab passes it by.
        o.before->setFocus();
        QTest::keyClick(o.before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), o.after);

        // Looks: no fill on the selected one, labels muted, border and separators in line.
        const RuvoTokens &t = RuvoTokens::clearDeskLight();
        const QImage img = shot(o.control);
        QVERIFY(!hasColour(img, img.rect(), t.fillStrong));
        QVERIFY(!hasColour(img, img.rect(), t.inkFaint));
        QVERIFY(!hasColour(img, img.rect(), t.ink));
        QVERIFY(hasColour(img, img.rect(), t.inkMuted));
        // right() is the segment's last column, so one further is the one-pixel separator.
        const int sep = o.seg(0)->geometry().right() + 1;
        QCOMPARE(img.pixelColor(sep, img.height() / 2), t.line);
        // Row 0 is the top border of the track.
        QCOMPARE(img.pixelColor(img.width() / 2, 0), t.line);
    }

    void enabledLooks()
    {
        Owner o(Mode::light);
        QVERIFY(QTest::qWaitForWindowActive(&o.host));
        const RuvoTokens &t = RuvoTokens::clearDeskLight();
        QImage img = shot(o.control);
        const QRect selected = o.seg(1)->geometry();
        // Three pixels in is clear of both the label and the two-pixel focus ring.
        QCOMPARE(img.pixelColor(selected.left() + 3, img.height() / 2), t.fillStrong);
        QCOMPARE(img.pixelColor(o.seg(0)->geometry().left() + 3, img.height() / 2), t.surface);
        const int sep = o.seg(0)->geometry().right() + 1;
        // When enabled, separators and border are drawn in inkFaint; the disabled control has them
        // in line.
        QCOMPARE(img.pixelColor(sep, img.height() / 2), t.inkFaint);
        QCOMPARE(img.pixelColor(img.width() / 2, 0), t.inkFaint);
        QVERIFY(hasColour(img, selected, t.ink));
        QVERIFY(!hasColour(img, selected, t.emphasis));
        // Focus from the keyboard draws the 2-pixel emphasis ring; other focus, none.
        o.seg(1)->setFocus();
        // Qt sets this attribute on a window when the focus is moved by the keyboard. The test
        // switches it by hand, so the same focused segment is seen with and without the ring.
        o.host.setAttribute(Qt::WA_KeyboardFocusChange, false);
        QVERIFY(!hasColour(shot(o.control), selected, t.emphasis));
        o.host.setAttribute(Qt::WA_KeyboardFocusChange);
        img = shot(o.control);
        // The segment's box is h - 2 = 22 tall, one pixel inside the track's border.
        const int mid = selected.left() + selected.width() / 2;
        // The box covers rows 1 to 22: rows 1 and 2 are the ring's upper edge, row 3 is the fill
        // inside it, and row 22 is the last row of the lower edge.
        QCOMPARE(img.pixelColor(mid, 1), t.emphasis);
        QCOMPARE(img.pixelColor(mid, 2), t.emphasis);
        QCOMPARE(img.pixelColor(mid, 3), t.fillStrong);
        QCOMPARE(img.pixelColor(mid, 22), t.emphasis);
    }

    // The control is h tall on the desktop and 44 on the phone, with an h-tall track.
    void sizes_data()
    {
        QTest::addColumn<bool>("phone");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("track");
        QTest::newRow("desktop") << false << 24 << 24;
        QTest::newRow("phone") << true << 44 << 32;
    }
    void sizes()
    {
        QFETCH(bool, phone);
        QFETCH(int, height);
        QFETCH(int, track);
        Owner o(Mode::light, true, phone ? RuvoType::phoneSet() : RuvoType::desktopSet());
        QCOMPARE(o.control->height(), height);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(o.seg(i)->height(), height);
        const QImage img = shot(o.control);
        const RuvoTokens &t = RuvoTokens::clearDeskLight();
        // The track is centred in the control: (44 - 32) / 2 = 6 on the phone, so its borders are
        // rows 6 and 37. On the desktop it is 0 and there is nothing above the track to check.
        const int top = (height - track) / 2;
        const int x = o.seg(0)->geometry().center().x();
        QCOMPARE(img.pixelColor(x, top), t.inkFaint);
        QCOMPARE(img.pixelColor(x, top + track - 1), t.inkFaint);
        if (top > 0)
            QCOMPARE(img.pixelColor(x, top - 1), t.canvas);
        // Segments and separators tile the row inside the border.
        QCOMPARE(o.seg(0)->x(), 1);
        // right() + 1 is the separator, so the next segment starts at right() + 2.
        QCOMPARE(o.seg(1)->x(), o.seg(0)->geometry().right() + 2);
        // Here right() + 1 is the border's column, and the width is one more than that index.
        QCOMPARE(o.control->width(), o.seg(2)->geometry().right() + 2);
    }

    void expandSharesByLabelLength()
    {
        ThemeHost host;
        // The last argument makes the control fill the width it is given.
        auto *control = new RuvoSegments<int>(
            {{0, QStringLiteral("Sign in")}, {1, QStringLiteral("Join workspace")}}, 0, [](const int &) {},
            QStringLiteral("Sign in or join"), true);
        host.layout()->addWidget(control);
        host.resize(503, 60);
        host.show();
        // Lays out at once; otherwise the widths could still be the old ones, as a layout request
        // waits in the event queue.
        host.layout()->activate();
        QCOMPARE(control->width(), 503);
        const int a = control->segment(0)->width();
        const int b = control->segment(1)->width();
        // Two border columns and one separator are taken off, which leaves 500 to share.
        QCOMPARE(a + b, 503 - 2 - 1);
        // The labels have 7 and 14 characters, and the shares are 9 to 16, two more for each: 500
        // * 9 / 25 = 180. Moving one pixel across changes the difference by 16 + 9 = 25, so with a
        // sum of 500 the tolerance of 16 lets no other split through.
        QVERIFY2(qAbs(a * 16 - b * 9) <= 16, qPrintable(QStringLiteral("%1 : %2").arg(a).arg(b)));
        QCOMPARE(a, 180);
    }

    void focusNodesKeptOrReplaced()
    {
        Owner o(Mode::light);
        QVERIFY(QTest::qWaitForWindowActive(&o.host));
        QWidget *first = o.seg(0);
        QWidget *second = o.seg(1);
        o.seg(1)->setFocus();
        // Same number, new labels: the same nodes, focus where it was.
        o.control->setSegments({{Mode::system, QStringLiteral("Auto")},
                                {Mode::light, QStringLiteral("Day")},
                                {Mode::dark, QStringLiteral("Night")}});
        QCOMPARE(o.seg(0), first);
        QCOMPARE(o.seg(1), second);
        QCOMPARE(QApplication::focusWidget(), second);
        QCOMPARE(o.control->label(1), QStringLiteral("Day"));
        // The name read out must follow the new label, although the widget is the same.
        QCOMPARE(QAccessible::queryAccessibleInterface(second)->text(QAccessible::Name), QStringLiteral("Day"));
        // Another number: a new set, the old ones gone from the control.
        QPointer<QWidget> old(second);
        o.control->setSegments({{Mode::light, QStringLiteral("Light")}, {Mode::dark, QStringLiteral("Dark")}});
        QCOMPARE(o.control->count(), 2);
        QVERIFY(o.seg(0) != first && o.seg(1) != second);
        QCOMPARE(o.control->findChildren<detail::RuvoSegmentButton *>().size(), 2);
        // The selected value is still light, which is now at 0: the selection is kept by value and
        // not by position.
        QCOMPARE(o.control->selectedIndex(), 0);
        // The old segments are deleted later, not inside setSegments. This carries out the waiting
        // deletions now, without running the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(old.isNull());
        // The new nodes work.
        o.tap(1);
        QCOMPARE(o.reported.last(), Mode::dark);
    }

    // The callback runs while the control is still handling the key. The owner may schedule the
    // control's deletion from there, and the control must finish its work and report just once.
    void ownerMayReplaceControlInCallback()
    {
        ThemeHost host;
        QPointer<RuvoSegmentsBase> control;
        int calls = 0;
        control = new RuvoSegments<int>(
            {{0, QStringLiteral("A")}, {1, QStringLiteral("B")}}, 0,
            [&](const int &) {
                ++calls;
                // control is captured by reference and read when the callback runs, by which time
                // the assignment above is done.
                control->deleteLater();
            },
            QStringLiteral("Pick"));
        host.layout()->addWidget(control);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        control->segment(0)->setFocus();
        QTest::keyClick(control->segment(0), Qt::Key_End);
        QCOMPARE(calls, 1);
        // The deletion happens in the event loop, so it has to be waited for.
        QTRY_VERIFY(control.isNull());
    }

    void accessibility()
    {
        Owner o(Mode::light);
        QVERIFY(QTest::qWaitForWindowActive(&o.host));
        QAccessibleInterface *group = QAccessible::queryAccessibleInterface(o.control);
        QCOMPARE(group->role(), QAccessible::Grouping);
        QCOMPARE(group->text(QAccessible::Name), QStringLiteral("Theme"));
        // The separators are not children here; a screen reader meets three radio buttons in a
        // group.
        QCOMPARE(group->childCount(), 3);
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface *s = group->child(i);
            QCOMPARE(s->role(), QAccessible::RadioButton);
            QCOMPARE(s->text(QAccessible::Name), kModes[i].label);
            QCOMPARE(bool(s->state().checked), i == 1);
            QVERIFY(s->state().checkable);
            QVERIFY(s->state().focusable);
            QVERIFY(!s->state().disabled);
            QCOMPARE(s->childCount(), 0);
        }
        QAccessibleInterface *dark = group->child(2);
        QVERIFY(!dark->state().focused);
        // A press from assistive technology takes the same way as a tap: it reports the value, and
        // Owner's answer checks the segment. It also brings the focus to it.
        dark->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(o.reported, QList<Mode>{Mode::dark});
        QVERIFY(dark->state().checked);
        QVERIFY(dark->state().focused);

        Owner off(Mode::light, false);
        QAccessibleInterface *s = QAccessible::queryAccessibleInterface(off.seg(0));
        QVERIFY(s->state().disabled);
        QVERIFY(!s->state().focusable);
        // A disabled segment offers no action at all, so assistive technology has nothing to
        // press.
        QVERIFY(s->actionInterface()->actionNames().isEmpty());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestSegments)
#include "tst_segments.moc"
