// The create-channel and direct-message dialogs offscreen: their texts and rules, keyboard use, what they answer, and pictures in the light and the dark set
// (nav-*.png in the test's data folder).
#include "kit/overlay_window.h"
#include "support/run_sync.h"
#include "kit/theme/tokens.h"
#include "kit/theme/ui/ruvo_style.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/ui/modal.h"
#include "shell/ui/new_conversation_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Leaving out the name keeps the display name empty, which the direct-message test relies on for
// carol.
User person(const QString &id, const QString &username, const QString &name = {})
{
    User::Data d;
    d.id = id;
    d.username = username;
    d.displayName = name;
    return User(d);
}

// The order matters: the keyboard test goes down one row from bob and expects carol.
QList<User> people()
{
    return {person(QStringLiteral("u2"), QStringLiteral("bob"), QStringLiteral("Bob Marsh")),
            person(QStringLiteral("u3"), QStringLiteral("carol"))};
}

Channel channel(const QString &id, const QString &name, bool dm = false)
{
    Channel::Data d;
    d.id = id;
    d.name = name;
    d.isDm = dm;
    return Channel(d);
}

// The folder is created first because saving an image does not create missing folders.
QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

void shoot(QWidget &w, const QString &name)
{
    QVERIFY(waitForStillness()); // the route places the panel again once the body's layout settled
    // Delivers the layout requests still queued for all widgets, so the grab shows the final
    // geometry.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    w.grab().toImage().save(shotPath(name));
}

// Any name other than "dark" gives the light set.
RuvoThemePtr themeFor(const QString &set)
{
    return ruvoTheme(set == QLatin1String("dark") ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight());
}

// A dialog opened from a window; its answer is collected.
struct Opened {
    OverlayWindow window;
    Route *route = nullptr;
    // Collects how the dialog ended: done says that it closed, and value stays empty when it was
    // dismissed without a result.
    std::shared_ptr<Answer> answer;

    explicit Opened(RuvoThemePtr theme = fallbackTheme()) : window(std::move(theme), {900, 700}) {}
    void open(QWidget *panel, DialogOptions options = {})
    {
        // The window is shown and active before the dialog opens, because the tests send keys to
        // whatever widget holds the focus.
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        route = openDialog(window.button, panel, options);
        answer = awaitAnswer(route);
    }
    bool closed() const { return answer->done; }
};

} // namespace

class TestNewConversationDialogs : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the other tests, so the style is in place before the first
    // dialog is built.
    void initTestCase() { installRuvoStyle(); }

    // Follows one form through its linked switches to the answer. The steps build on each other:
    // the member chosen while the channel was private, and the spaces typed in the blank-name
    // step, are both still there when the form is sent.
    void newChannelSwitchesAndMembers()
    {
        Opened o;
        // The flag allows people from outside. With true the dialog has the outside switch; the
        // next test passes false and gets none.
        ShellNavigation::NewChannelAsk ask{people(), true};
        DialogPanel *panel = NewChannelDialog::makePanel(ask);
        o.open(panel);
        auto *d = panel->findChild<NewChannelDialog *>();
        QCOMPARE(panel->titleLabel()->text(), QStringLiteral("Create a channel"));
        QCOMPARE(d->nameField()->placeholderText(), QStringLiteral("e.g. launch"));
        auto *note = panel->findChild<QLabel *>(QStringLiteral("newChannelPrivateNote"));
        QCOMPARE(note->text(), QStringLiteral("Everyone in this workspace can access this channel."));
        QVERIFY(!d->membersBlock()->isVisible());
        QVERIFY(d->outsideSwitch());
        QCOMPARE(d->outsideSwitch()->objectName(), QStringLiteral("new-channel-outside"));

        // Outside on: private on and the members shown, in the server's order.
        d->outsideSwitch()->click();
        QVERIFY(d->privateSwitch()->isChecked());
        QCOMPARE(note->text(), QStringLiteral("Only invited members can read messages, files and decisions."));
        QVERIFY(d->membersBlock()->isVisible());
        QVERIFY(panel->findChild<QLabel *>(QStringLiteral("newChannelInviteHeading")));
        // Member boxes are named by user id, so u3 is carol.
        auto *carol = panel->findChild<QCheckBox *>(QStringLiteral("newChannelMember:u3"));
        carol->click();

        // Private off: outside off too, the member stays chosen.
        d->privateSwitch()->click();
        QVERIFY(!d->outsideSwitch()->isChecked());
        QVERIFY(!d->membersBlock()->isVisible());

        // A blank name: the button does nothing.
        auto *create = panel->findChild<QPushButton *>(QStringLiteral("newChannelCreate"));
        // These spaces stay in the field, so the next typing is added after them.
        QTest::keyClicks(d->nameField(), QStringLiteral("   "));
        create->click();
        QVERIFY(!o.closed());

        // The field now holds three spaces, "launch" and two more. The answer must be "launch", so
        // the name is trimmed at both ends. Return in the field sends the form just as the button
        // would.
        QTest::keyClicks(d->nameField(), QStringLiteral("launch  "));
        QTest::keyClick(d->nameField(), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return o.closed(); }));
        // The pointer form of any_cast gives null for another type instead of throwing, so the
        // check below also covers the type of the answer.
        const auto *r = std::any_cast<NewChannelForm::Result>(&o.answer->value);
        QVERIFY(r);
        QCOMPARE(r->name, QStringLiteral("launch"));
        QVERIFY(!r->isPrivate && !r->outside);
        // The choice is reported even though the channel is no longer private, so whoever reads
        // the result cannot take a filled member list to mean a private channel.
        QCOMPARE(r->memberIds, QStringList{QStringLiteral("u3")});
    }

    void newChannelWithoutOutsideAndDismissed()
    {
        Opened o;
        DialogPanel *panel = NewChannelDialog::makePanel({people(), false});
        o.open(panel);
        auto *d = panel->findChild<NewChannelDialog *>();
        QVERIFY(!d->outsideSwitch());
        QVERIFY(!panel->findChild<QCheckBox *>(QStringLiteral("new-channel-outside")));
        // The name field has the focus as soon as the dialog opens. The cast gives both sides the
        // same pointer type, which QCOMPARE needs.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(d->nameField()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return o.closed(); }));
        // A dismissed dialog is done but carries no value; that is what separates it from a sent
        // form.
        QVERIFY(!o.answer->value.has_value());
    }

    void directMessagePicksByKeyboard()
    {
        Opened o;
        DialogPanel *panel = DirectMessageDialog::makePanel(people(), nullptr);
        o.open(panel);
        QCOMPARE(panel->titleLabel()->text(), QStringLiteral("Direct message"));
        // These rows are named by username, unlike the member boxes of the channel dialog, which
        // use the id.
        auto *bob = panel->findChild<PersonPickRow *>(QStringLiteral("directMessagePerson:bob"));
        QVERIFY(bob);
        // carol has no display name: her username stands in.
        QCOMPARE(panel->findChild<PersonPickRow *>(QStringLiteral("directMessagePerson:carol"))->accessibleName(),
                 QStringLiteral("carol"));
        bob->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bob, Qt::Key_Down);
        // Sent to the widget that has the focus now, not to bob: Down must have moved the focus to
        // carol's row for Return to pick her.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return o.closed(); }));
        const auto *u = std::any_cast<User>(&o.answer->value);
        QVERIFY(u);
        QCOMPARE(u->username(), QStringLiteral("carol"));
    }

    // With an empty list the dialog explains itself and offers no way forward: Cancel is the only
    // button in the panel.
    void directMessageWithNobody()
    {
        Opened o;
        DialogPanel *panel = DirectMessageDialog::makePanel({}, nullptr);
        o.open(panel);
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("directMessageNobody"))->text(),
                 QStringLiteral("Nobody else has signed up yet."));
        const auto buttons = panel->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QStringLiteral("Cancel"));
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("set");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }
    void pictures()
    {
        QFETCH(QString, set);
        {
            // Each dialog has its own scope, so the first window is destroyed before the second
            // one opens and takes the focus.
            Opened o(themeFor(set));
            DialogPanel *panel = NewChannelDialog::makePanel({people(), true});
            DialogOptions options;
            options.width = 468;
            o.open(panel, options);
            auto *d = panel->findChild<NewChannelDialog *>();
            QTest::keyClicks(d->nameField(), QStringLiteral("launch"));
            // Turned on so that the picture shows the switch in its checked state.
            d->privateSwitch()->click();
            // From the keyboard: the focus ring on the private switch.
            d->nameField()->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            shoot(o.window, QStringLiteral("nav-new-channel-%1.png").arg(set));
        }
        {
            Opened o(themeFor(set));
            DialogPanel *panel = DirectMessageDialog::makePanel(people(), nullptr);
            DialogOptions options;
            options.width = 368;
            o.open(panel, options);
            panel->findChild<PersonPickRow *>()->setFocus(Qt::TabFocusReason);
            // Tab and then Backtab leave the row and come back by real key events, so the focus
            // ring in the picture comes from keyboard use.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            // Confirms that the two keys ended on a person row again before the ring is checked
            // and the picture taken.
            QVERIFY(qobject_cast<PersonPickRow *>(QApplication::focusWidget()));
            QVERIFY(showsFocusRing(QApplication::focusWidget()));
            shoot(o.window, QStringLiteral("nav-direct-message-%1.png").arg(set));
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestNewConversationDialogs)
#include "tst_new_conversation_dialogs.moc"
