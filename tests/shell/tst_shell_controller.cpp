// Navigation model: history, panes, tabs, removal, landing and the visible order.

#include "shell/shell_controller.h"
#include "support/changes.h"

#include <QSignalSpy>
#include <QtTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// "inbox", "people", "a" (conversation from the list), "a@inbox" (through a pane); the current
// entry in brackets.
QString describe(const ShellController &c)
{
    // Entries are joined by single spaces, so one string comparison checks the order, the length
    // and the current position of the history together. After "open:a open:b back" the result is
    // "inbox [a] b".
    QStringList parts;
    for (int i = 0; i < c.history().size(); ++i) {
        const ShellLocation &l = c.history().at(i);
        QString s = l.isPane() ? nameOf(l.paneValue()) : l.conversationId();
        // The via part is written out because it is part of what makes an entry distinct: "a" and
        // "a@inbox" are two entries for the same conversation.
        if (l.isConversation() && l.via())
            s += QLatin1Char('@') + nameOf(*l.via());
        parts << (i == c.historyIndex() ? QLatin1Char('[') + s + QLatin1Char(']') : s);
    }
    return parts.join(QLatin1Char(' '));
}

// Runs a script of operations: "pane:people", "open:a", "open:a@inbox", "back", "forward",
// "remove:a", "tab:chats", "land:conversation:a", "show:a". Answers what back and forward said.
QString run(ShellController &c, const QString &script)
{
    // Only back and forward add an answer, so the result can be shorter than the script: "open:a
    // back" yields just "moved".
    QStringList answers;
    for (const QString &op : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Delivers what the previous step left pending, so that changes of two steps cannot merge
        // into one notification. The last step's change is still pending when run returns, and a
        // caller that counts notifications has to deliver it.
        test::deliverChanges(); // one notification per step at most
        // Takes everything after the first colon, not just the next field, so
        // "land:conversation:a" hands on "conversation:a" whole.
        const QString arg = op.section(QLatin1Char(':'), 1);
        if (op.startsWith(QLatin1String("pane:"))) {
            // The optional is dereferenced unchecked: a script must use an exact pane name.
            c.openPane(*shellPaneFromName(arg));
        } else if (op.startsWith(QLatin1String("open:"))) {
            // The via option stays empty unless the argument has an "@". For "a@inbox" the id is
            // the part before the sign and the pane the part after it; for a plain "a" the section
            // below returns the whole argument.
            ShellController::OpenOptions o;
            if (arg.contains(QLatin1Char('@')))
                o.via = shellPaneFromName(arg.section(QLatin1Char('@'), 1));
            c.openConversation(arg.section(QLatin1Char('@'), 0, 0), o);
        } else if (op == QLatin1String("back")) {
            answers << (c.back() ? QStringLiteral("moved") : QStringLiteral("stuck"));
        } else if (op == QLatin1String("forward")) {
            answers << (c.forward() ? QStringLiteral("moved") : QStringLiteral("stuck"));
        } else if (op.startsWith(QLatin1String("remove:"))) {
            c.removeConversation(arg);
        } else if (op.startsWith(QLatin1String("tab:"))) {
            // The position in this list is cast straight to PhoneTab, so the names must stay in
            // the order of that enum's values. A tab inserted in the middle of the enum has to be
            // inserted here at the same place.
            static const QStringList tabs{"inbox", "calendar", "chats", "people", "search", "you"};
            c.selectTab(PhoneTab(tabs.indexOf(arg)));
        } else if (op.startsWith(QLatin1String("land:"))) {
            // The argument is in stored form, such as "people" or "conversation:a", and must
            // parse, since the result is dereferenced at once.
            c.land(*ShellLocation::parse(arg));
        } else {
            // An operation that matches no branch ends the process, so a misspelt script cannot
            // pass as one that did nothing.
            qFatal("unknown op %s", qPrintable(op));
        }
    }
    return answers.join(QLatin1Char(' '));
}

} // namespace

// Drives ShellController without a window. Each case builds its own controllers, so nothing
// carries over between them. Changes are announced when test::deliverChanges runs, not at the call
// itself, which is why a case that counts notifications delivers before it reads the spy.
class TestShellController : public QObject {
    Q_OBJECT
private slots:
    // Each row starts from a fresh controller whose history is the single entry inbox. The last
    // column counts the steps that announced something: "open:a forward" has two steps but one
    // notification, because a forward that cannot move stays silent.
    void history_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("history");
        QTest::addColumn<QString>("answers");
        QTest::addColumn<int>("notifications");

        QTest::newRow("start") << ""
                               << "[inbox]"
                               << "" << 0;
        // Opening the pane that is already current adds no entry but still notifies, as the same
        // call also brings the list to the front.
        QTest::newRow("inbox at start repeats but notifies") << "pane:inbox"
                                                             << "[inbox]"
                                                             << "" << 1;
        QTest::newRow("same conversation twice from the list") << "open:a open:a"
                                                               << "inbox [a]"
                                                               << "" << 2;
        // The same id reached another way is a new location, so it is recorded instead of being
        // taken for a repeat.
        QTest::newRow("from the list and through the inbox") << "open:a open:a@inbox"
                                                             << "inbox a [a@inbox]"
                                                             << "" << 2;
        // Going back from b makes a current with b still ahead. Recording c then drops b, the
        // whole part after the current entry.
        QTest::newRow("new location after back cuts the forward part") << "open:a open:b back open:c"
                                                                       << "inbox a [c]"
                                                                       << "moved" << 4;
        // The repeat is compared with the current entry before anything is cut, so b stays
        // reachable with forward.
        QTest::newRow("reopening the current entry cuts nothing") << "open:a open:b back open:a"
                                                                  << "inbox [a] b"
                                                                  << "moved" << 4;
        QTest::newRow("back at the first entry") << "back"
                                                 << "[inbox]"
                                                 << "stuck" << 0;
        QTest::newRow("forward at the last entry") << "open:a forward"
                                                   << "inbox [a]"
                                                   << "stuck" << 1;
        QTest::newRow("back and forward") << "open:a pane:people back back forward"
                                          << "inbox [a] people"
                                          << "moved moved moved" << 5;
        // The history is inbox, a, people, a with the last entry current. Both a entries go, and
        // the nearest surviving entry before the current one, people, takes over.
        QTest::newRow("remove: current kept after removed entries") << "open:a pane:people open:a remove:a"
                                                                    << "inbox [people]"
                                                                    << "" << 4;
        // Dropping a from inbox, a, inbox, a leaves two inbox entries side by side. They become
        // one; otherwise back would seem to move without changing the location.
        QTest::newRow("remove: repeats left by the removal collapse") << "open:a pane:inbox open:a remove:a"
                                                                      << "[inbox]"
                                                                      << "" << 4;
        // The landing replaces the start entry, so both entries belong to a, with and without via.
        // Removing them would leave nothing, and the history falls back to inbox: it does not
        // become empty.
        QTest::newRow("remove: only entries of that conversation") << "land:conversation:a open:a@inbox remove:a"
                                                                   << "[inbox]"
                                                                   << "" << 3;
        // The entries lost lie after the current one, so its index must not shift: inbox stays
        // current and b remains ahead.
        QTest::newRow("remove: current entry before the removed ones") << "open:a open:b back back remove:a"
                                                                       << "[inbox] b"
                                                                       << "moved moved" << 5;
        // Here the removed entry is in the middle: inbox, people, [a], saved. The current position
        // moves back to people, while saved is kept as the forward part.
        QTest::newRow("remove: current entry removed, earlier one becomes current")
            << "pane:people open:a pane:saved back remove:a"
            << "inbox [people] saved"
            << "moved" << 5;
        QTest::newRow("remove: unknown id changes nothing but notifies") << "open:a remove:zz"
                                                                         << "inbox [a]"
                                                                         << "" << 2;
        // Selecting the tab that is already selected is silent, unlike opening the current pane
        // again, so two steps give one notification.
        QTest::newRow("tab with a pane records it") << "tab:people tab:people"
                                                    << "inbox [people]"
                                                    << "" << 1;
        // Neither chats nor search adds an entry, but each switch of tab is announced. The
        // repeated chats is not, which leaves two notifications for three steps.
        QTest::newRow("tab without a pane records nothing") << "tab:chats tab:chats tab:search"
                                                            << "[inbox]"
                                                            << "" << 2;
        QTest::newRow("land replaces the start entry") << "land:people"
                                                       << "[people]"
                                                       << "" << 1;
        // A tab switch counts as navigation even though it records nothing, so a landing that
        // arrives later is dropped without a notification.
        QTest::newRow("land after navigation is ignored") << "tab:chats land:people"
                                                          << "[inbox]"
                                                          << "" << 1;
    }

    void history()
    {
        QFETCH(QString, script);
        QFETCH(QString, history);
        QFETCH(QString, answers);
        QFETCH(int, notifications);
        ShellController c;
        // The spy has to exist before the script runs, because it counts only the signals emitted
        // after it is connected.
        QSignalSpy spy(&c, &ChangeNotifier::changed);
        QCOMPARE(run(c, script), answers);
        test::deliverChanges();
        QCOMPARE(describe(c), history);
        // Describing the controller only reads it, so this delivery should add nothing. A
        // notification set off by the first delivery would show up in the count below.
        test::deliverChanges();
        QCOMPARE(spy.count(), notifications);
    }

    void historyIsCappedAtFifty()
    {
        ShellController c;
        // The fifty-first location pushes out the oldest, the start entry inbox. Entries "1" to
        // "50" remain, with "50" current at index 49.
        for (int i = 1; i <= 50; ++i) // with the start entry: 51 distinct locations
            c.openConversation(QString::number(i));
        QCOMPARE(c.history().size(), 50);
        QCOMPARE(c.history().first(), ShellLocation::conversation("1"));
        QCOMPARE(c.historyIndex(), 49);
        int steps = 0;
        // Back answers false at the first entry, which ends the loop after 49 moves and leaves "1"
        // open.
        while (c.back())
            ++steps;
        QCOMPARE(steps, 49);
        QCOMPARE(c.conversationId(), std::optional<QString>("1"));
        // A new location from the oldest entry cuts everything after it.
        c.openConversation("new");
        QCOMPARE(describe(c), "1 [new]");
    }

    void removeClosesTheOpenConversation()
    {
        // The history is inbox, people, a. Removing a falls back to people, and everything tied to
        // the open conversation goes with it: the right pane, the item it was opened for and its
        // place in front of the list.
        ShellController c;
        run(c, "pane:people open:a");
        c.setRightPaneOpen(true);
        c.removeConversation("a");
        QCOMPARE(c.conversationId(), std::nullopt);
        QVERIFY(!c.rightPaneOpen());
        QVERIFY(!c.item());
        QCOMPARE(c.pane(), ShellPane::people);
        QCOMPARE(c.listPane(), ShellPane::people);
        QVERIFY(!c.conversationShown());

        // The new current entry is another conversation: it is applied, then sent to the list.
        ShellController d;
        run(d, "open:b open:a");
        d.removeConversation("a");
        QCOMPARE(d.conversationId(), std::optional<QString>("b"));
        QVERIFY(!d.conversationShown());

        // A you or calendar entry changes neither pane.
        ShellController e;
        // Back from a makes the you entry current while a is still the conversation to be closed.
        // The removal must clear it and leave both the page and the saved list behind the page as
        // they were.
        run(e, "pane:saved pane:you open:a back");
        QCOMPARE(e.pane(), ShellPane::you);
        e.removeConversation("a");
        QCOMPARE(describe(e), "inbox saved [you]");
        QCOMPARE(e.pane(), ShellPane::you);
        QCOMPARE(e.listPane(), ShellPane::saved);
        QCOMPARE(e.conversationId(), std::nullopt);
    }

    void removeOfAnotherConversationKeepsTheOpenOne()
    {
        // The right pane belongs to the open conversation b. Removing a edits the history only, so
        // neither the pane nor what is in front may change.
        ShellController c;
        run(c, "open:a open:b");
        c.setRightPaneOpen(true);
        c.removeConversation("a");
        QCOMPARE(describe(c), "inbox [b]");
        QCOMPARE(c.conversationId(), std::optional<QString>("b"));
        QVERIFY(c.rightPaneOpen());
        QVERIFY(c.conversationShown());
    }

    void panesTabsAndSelection()
    {
        ShellController c;
        QCOMPARE(c.selectedPane(), std::optional(ShellPane::inbox));

        c.openPane(ShellPane::saved);
        QCOMPARE(c.phoneTab(), PhoneTab::chats);
        QCOMPARE(c.listPane(), ShellPane::saved);

        c.openConversation("a", {.via = ShellPane::inbox});
        // A conversation opened through a pane leaves the selection on that pane. Opened from the
        // list, as done next, the selection moves to the conversation itself; in both cases one of
        // the two is empty.
        QCOMPARE(c.selectedPane(), std::optional(ShellPane::inbox));
        QCOMPARE(c.selectedConversationId(), std::nullopt);
        QVERIFY(c.conversationShown());
        QCOMPARE(c.phoneTab(), PhoneTab::chats); // opening a conversation keeps the tab

        c.openConversation("a");
        QCOMPARE(c.selectedPane(), std::nullopt);
        QCOMPARE(c.selectedConversationId(), std::optional<QString>("a"));

        // You and calendar are pages: they never become the list pane, and a conversation
        // opened from them goes back to the list pane.
        c.openPane(ShellPane::calendar);
        QCOMPARE(c.pane(), ShellPane::calendar);
        QCOMPARE(c.listPane(), ShellPane::saved);
        QCOMPARE(c.phoneTab(), PhoneTab::calendar);
        QCOMPARE(c.conversationId(), std::optional<QString>("a")); // stays open behind the page
        QVERIFY(!c.conversationShown());
        c.openConversation("b");
        QCOMPARE(c.pane(), ShellPane::saved);

        // Re-opening the current pane still brings the list to front.
        c.openPane(ShellPane::people);
        // With remember off the conversation opens without a history entry, so the current
        // location is still people. Opening people again is therefore a repeat, and it must still
        // put the list in front.
        c.openConversation("c", {.remember = false});
        QCOMPARE(c.current(), ShellLocation::pane(ShellPane::people));
        QVERIFY(c.conversationShown());
        c.openPane(ShellPane::people);
        QVERIFY(!c.conversationShown());
    }

    void conversationFocusAndRightPane()
    {
        ShellController c;
        // The item says what the conversation was opened for. It lasts until the next opening,
        // even one of the same conversation, whereas the right pane closes only when the
        // conversation changes.
        const InboxItemTarget item{"a", "a|g", "mention", "m1", "m1", "", InboxItemIntent::reply};
        c.openConversation("a", {.item = item});
        QCOMPARE(c.item(), std::optional(item));
        c.setRightPaneOpen(true);

        // The same conversation again keeps the pane but replaces what it was opened for.
        c.openConversation("a");
        QVERIFY(c.rightPaneOpen());
        QVERIFY(!c.item());
        c.openConversation("b");
        QVERIFY(!c.rightPaneOpen());

        // showInConversation puts a conversation in place without navigation.
        ShellController d;
        // Putting a conversation in place changes what is open, and that is announced, but the
        // history, the navigated flag and the list in front are left alone. A landing can
        // therefore still follow.
        QSignalSpy spy(&d, &ChangeNotifier::changed);
        d.showInConversation("a", item);
        test::deliverChanges();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(d.conversationId(), std::optional<QString>("a"));
        QVERIFY(!d.userNavigated());
        QVERIFY(!d.conversationShown());
        QCOMPARE(describe(d), "[inbox]");
        d.showInConversation("a", item);
        test::deliverChanges();
        QCOMPARE(spy.count(), 1); // nothing changed, nobody told
        d.showInConversation("a", std::nullopt);
        test::deliverChanges();
        QCOMPARE(spy.count(), 2);
        QVERIFY(!d.item());
    }

    void settersNotifyOnlyOnChange()
    {
        ShellController c;
        QSignalSpy spy(&c, &ChangeNotifier::changed);
        // These three calls ask for the state a new controller already has: right pane closed,
        // tray unfolded, list in front. None may notify.
        c.setRightPaneOpen(false);
        c.setTrayFolded(false);
        c.showList();
        test::deliverChanges();
        QCOMPARE(spy.count(), 0);
        c.setTrayFolded(true);
        test::deliverChanges();
        QCOMPARE(spy.count(), 1);
        // toggleTray answers the new folded state. The tray was folded just above, so the first
        // call gives false and the second true, with one notification each.
        QCOMPARE(c.toggleTray(), false);
        test::deliverChanges();
        QCOMPARE(c.toggleTray(), true);
        test::deliverChanges();
        QCOMPARE(spy.count(), 3);
        c.openConversation("a");
        test::deliverChanges();
        c.showList();
        QVERIFY(!c.conversationShown());
        test::deliverChanges();
        QCOMPARE(spy.count(), 5);
        // The order is set while the list is being built, so a notification here could make the
        // list build again in answer to its own write.
        c.setVisibleOrder({"a", "b"}); // written by the list while it builds
        test::deliverChanges();
        QCOMPARE(spy.count(), 5);
        c.setTrayFolded(false); // several changes in one turn are heard once
        c.setRightPaneOpen(true);
        test::deliverChanges();
        QCOMPARE(spy.count(), 6);
    }

    void landing()
    {
        ShellController c;
        // Leaves a conversation open without counting as navigation, so the landing after it still
        // takes effect and replaces x with a.
        c.showInConversation("x", std::nullopt); // not navigation
        c.land(ShellLocation::conversation("a"));
        QCOMPARE(describe(c), "[a]");
        QCOMPARE(c.conversationId(), std::optional<QString>("a"));
        QVERIFY(c.conversationShown());
        QVERIFY(!c.userNavigated());

        // One step of each kind is enough to count, even "pane:inbox", which repeats the start
        // entry, and "tab:chats", which records none.
        for (const char *op : {"pane:inbox", "open:a", "tab:chats"}) {
            ShellController d;
            run(d, op);
            QVERIFY2(d.userNavigated(), op);
        }
        // back and forward count only when they move.
        ShellController e;
        run(e, "back forward");
        QVERIFY(!e.userNavigated());
        // Neither move succeeded, so this landing is accepted. The unremembered opening then
        // counts as navigation without adding an entry, and the second landing is ignored: people
        // stays the sole entry.
        e.land(ShellLocation::pane(ShellPane::people));
        e.openConversation("a", {.remember = false}); // still navigation
        e.land(ShellLocation::pane(ShellPane::saved));
        QCOMPARE(describe(e), "[people]");
    }

    // With no open conversation in the order, stepping forward enters at the first id and stepping
    // back at the last. From a listed one the step stops at either end.
    void adjacentConversation_data()
    {
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("open");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("expected"); // "-" for none

        const QStringList abc{"a", "b", "c"};
        QTest::newRow("empty list") << QStringList() << "a" << 1 << "-";
        QTest::newRow("none open, next") << abc << "" << 1 << "a";
        QTest::newRow("none open, previous") << abc << "" << -1 << "c";
        QTest::newRow("unlisted open, next") << abc << "z" << 1 << "a";
        QTest::newRow("unlisted open, previous") << abc << "z" << -1 << "c";
        QTest::newRow("next") << abc << "a" << 1 << "b";
        QTest::newRow("previous") << abc << "b" << -1 << "a";
        QTest::newRow("end does not wrap") << abc << "c" << 1 << "-";
        QTest::newRow("start does not wrap") << abc << "a" << -1 << "-";
    }

    void adjacentConversation()
    {
        QFETCH(QStringList, order);
        QFETCH(QString, open);
        QFETCH(int, offset);
        QFETCH(QString, expected);
        ShellController c;
        c.setVisibleOrder(order);
        // An empty id in the row stands for no open conversation, so nothing is opened.
        if (!open.isEmpty())
            c.openConversation(open);
        const auto got = c.adjacentConversation(offset);
        QCOMPARE(got.value_or("-"), expected);
    }

    void locationForms_data()
    {
        QTest::addColumn<QString>("text");   // "<null>" for none
        QTest::addColumn<QString>("parsed"); // toString, or "-" for none

        QTest::newRow("null") << "<null>"
                              << "-";
        QTest::newRow("pane") << "people"
                              << "ShellLocation.people";
        QTest::newRow("pane names are exact") << "Inbox"
                                              << "-";
        // "chats" is a phone tab but not a pane, so it has no location.
        QTest::newRow("unknown") << "chats"
                                 << "-";
        QTest::newRow("conversation") << "conversation:c1"
                                      << "ShellLocation.conversation(c1)";
        QTest::newRow("empty id") << "conversation:"
                                  << "-";
        // An id may have up to 128 characters; one more and the text is refused whole, not
        // shortened.
        QTest::newRow("128 characters") << "conversation:" + QString(128, 'x')
                                        << "ShellLocation.conversation(" + QString(128, 'x') + ")";
        QTest::newRow("129 characters") << "conversation:" + QString(129, 'x') << "-";
        // Only the first colon separates the kind from the id, so an id may itself contain colons.
        QTest::newRow("id with a colon") << "conversation:a:b"
                                         << "ShellLocation.conversation(a:b)";
    }

    void locationForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        // A QString column cannot hold an absent optional, so the text "<null>" is turned into one
        // here.
        const auto l = ShellLocation::parse(text == "<null>" ? std::nullopt : std::optional(text));
        QCOMPARE(l ? l->toString() : QStringLiteral("-"), parsed);
        // What was parsed must be written back unchanged, or a location saved and read again would
        // differ from the first.
        if (l)
            QCOMPARE(l->storedForm(), text);
    }

    void locationEquality()
    {
        const auto viaInbox = ShellLocation::conversation("a", ShellPane::inbox);
        QCOMPARE(viaInbox.toString(), "ShellLocation.conversation(a via inbox)");
        QCOMPARE(viaInbox.storedForm(), "conversation:a"); // via is not stored
        // Via counts in equality, which is what lets the history hold "a" and "a@inbox" as
        // separate entries. Equal locations must also hash alike, as Qt's hash containers require.
        QVERIFY(!(viaInbox == ShellLocation::conversation("a")));
        QCOMPARE(viaInbox, ShellLocation::conversation("a", ShellPane::inbox));
        QCOMPARE(qHash(viaInbox), qHash(ShellLocation::conversation("a", ShellPane::inbox)));
        // The kind counts too: a conversation whose id happens to be "inbox" is not the inbox
        // pane.
        QVERIFY(!(ShellLocation::pane(ShellPane::inbox) == ShellLocation::conversation("inbox")));
    }
};

} // namespace RUVO_TEST_FILE

// Nothing here builds a widget, so the main without a GUI is enough. A test that needs widgets
// belongs under the other main.
RUVO_TEST_GUILESS_MAIN(TestShellController)
#include "tst_shell_controller.moc"
