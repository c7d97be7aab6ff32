// The agents section of a channel's info pane over a real test workspace: when it shows nothing
// at all, what a manager and a member see, an agent without a mode, the confirmation before an
// agent reads everything (from the menu and from the picker) and before a removal, and the
// picker's starting state.

#include "kit/ui/agent_tag.h"
#include "admin/ui/channel_agents_section.h"
#include "agent_world.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/popup_menu.h"
#include "workspace/faults.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::Reply;

namespace {

// Drives the real agents section and its dialogs inside an overlay window and checks both what is
// on screen and what reached the test server. A test first fills an AgentWorld, then builds a Pane
// with a signed-in api, because the section loads by itself once it is pushed. From there the
// helpers find widgets by object name, click them and wait for dialogs to come and go, while the
// world answers the requests and records them. A lookup that matches nothing gives null, which the
// tests use to assert that a control is absent.
template <typename T>
T *named(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

// Visibility is judged relative to root, so a root that is hidden itself makes no difference. A
// hidden section that still held unhidden labels would return their texts, which makes an empty
// list a stronger result than a hidden section.
QStringList shownTexts(QWidget *root)
{
    QStringList out;
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->isVisibleTo(root))
            out << l->text();
    return out;
}

// A window whose navigator holds one page with the section in it. Menus and dialogs opened from
// the section are found below win.nav, not below the section, so the lookups for them start there.
// The tests declare it after the world, so it is destroyed before the world it talks to.
struct Pane {
    OverlayWindow win;
    // Owned by its page through the Qt parent and set by the builder in the constructor.
    ChannelAgentsSection *section = nullptr;

    Pane(RuvoApi &api, const QString &channelId, RuvoThemePtr theme = fallbackTheme())
        : win(std::move(theme), {900, 760})
    {
        // The builder captures the constructor's arguments by reference and sets section, so it
        // has to run before push returns: the tests read section straight after construction.
        win.nav->push([&](QWidget *parent) {
            auto *page = new QWidget(parent);
            auto *column = new QVBoxLayout(page);
            section = new ChannelAgentsSection(api, channelId, QStringLiteral("general"), page);
            column->addWidget(section);
            // The stretch takes the spare height, so the section keeps its own height at the top
            // of the page.
            column->addStretch(1);
            return page;
        });
        win.show();
    }
    QPushButton *button(const QString &name) const { return named<QPushButton>(win.nav, name); }
    // Opens the agent's menu and chooses an item.
    void choose(const QString &agentId, const QString &item)
    {
        // The button's name ends in the agent's id, so the menu that opens belongs to that agent
        // even with several rows.
        named<QToolButton>(section, QStringLiteral("channel-agent-more:") + agentId)->click();
        QTRY_VERIFY(named<MenuRow>(win.nav, item));
        named<MenuRow>(win.nav, item)->click();
    }
    // Presses one of the confirmation's two buttons and returns once the dialog has left the
    // widget tree. The confirmations share their object names, so without the second wait a later
    // lookup could find the old dialog's button.
    void answer(bool yes)
    {
        QTRY_VERIFY(button(QStringLiteral("agent-confirm-yes")));
        button(yes ? QStringLiteral("agent-confirm-yes") : QStringLiteral("agent-confirm-cancel"))->click();
        QTRY_VERIFY(!button(QStringLiteral("agent-confirm-yes")));
    }
};

// Adding an agent and changing its mode are both a PUT on the agent below the channel, so this
// counts the two together, whatever the channel and agent ids are.
int puts(AgentWorld &w)
{
    return w.server.requestCount(QStringLiteral("PUT"), QStringLiteral("/api/channels/*/agents/*"));
}

} // namespace

// Qt Test runs each private slot as a test and repeats it for each row of the _data slot with the
// same name. Each test builds its own world, so request counts start at zero and nothing carries
// over.
class TestChannelAgents : public QObject {
    Q_OBJECT

private slots:
    void nothingWithoutTheFeature_data()
    {
        QTest::addColumn<bool>("failedCheck");
        QTest::newRow("feature off") << false;
        QTest::newRow("check failed") << true;
    }
    void nothingWithoutTheFeature()
    {
        QFETCH(bool, failedCheck);
        AgentWorld w;
        // The channel does have an agent, so an empty section cannot be explained by there being
        // nothing to list.
        w.agents().grant(w.general, w.agent(QStringLiteral("helper")), QStringLiteral("all"));
        if (failedCheck)
            w.server.script(QStringLiteral("GET"), QStringLiteral("/api/config"),
                            Reply::error(500, QStringLiteral("Down.")));
        else
            w.ws().get<testing::SettingsDomain>().setFeature(QStringLiteral("agents"), false);
        Pane p(w.signIn(w.ada), w.general);
        QTRY_VERIFY(!p.section->isLoading());
        QVERIFY(!p.section->isVisible());
        QVERIFY(shownTexts(p.section).isEmpty());
        // Hiding the result would not be enough: the section must not even ask for the channel's
        // agents when the feature is off or its state is unknown.
        QCOMPARE(w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/channels/*/agents")), 0);
    }

    // The first three columns set the scene: who is signed in, whether an agent is in the channel,
    // and whether another one could be added. The others say what must show for it. In "member,
    // one in" a spare agent exists, yet there is neither an add button nor a menu, since both are
    // for managers.
    void whatShows_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<bool>("inChannel");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("addButton");
        QTest::addColumn<bool>("menus");
        QTest::newRow("manager, none to add")
            << true << false << false << true << "No agents are available to add." << false << false;
        QTest::newRow("manager, one to add")
            << true << false << true << true << "No agents in this channel yet." << true << false;
        QTest::newRow("manager, one in") << true << true << false << true << "" << false << true;
        QTest::newRow("member, none in") << false << false << true << false << "" << false << false;
        QTest::newRow("member, one in") << false << true << true << true << "" << false << false;
    }
    void whatShows()
    {
        QFETCH(bool, manager);
        QFETCH(bool, inChannel);
        QFETCH(bool, available);
        QFETCH(bool, visible);
        QFETCH(QString, note);
        QFETCH(bool, addButton);
        QFETCH(bool, menus);
        AgentWorld w;
        if (inChannel)
            w.agents().grant(w.general, w.agent(QStringLiteral("helper"), QStringLiteral("Helper")),
                             QStringLiteral("mentions"));
        if (available)
            w.agent(QStringLiteral("spare"));
        Pane p(w.signIn(manager ? w.ada : w.max), w.general);
        QTRY_VERIFY(!p.section->isLoading());
        QCOMPARE(p.section->isVisible(), visible);
        // An empty note means the label must not exist at all, not that it is blank.
        QCOMPARE(bool(named<QLabel>(p.section, QStringLiteral("channel-agents-empty"))), !note.isEmpty());
        if (!note.isEmpty())
            QCOMPARE(named<QLabel>(p.section, QStringLiteral("channel-agents-empty"))->text(), note);
        QCOMPARE(bool(named<QPushButton>(p.section, QStringLiteral("channel-agents-add"))), addButton);
        // The tool buttons are the rows' menu buttons, so finding one anywhere in the section
        // means a menu is offered.
        QCOMPARE(!p.section->findChildren<QToolButton *>().isEmpty(), menus);
        if (inChannel && visible) {
            QTRY_VERIFY(shownTexts(p.section).contains(QStringLiteral("@helper · Mentions only")));
            QVERIFY(p.section->findChild<AgentTag *>());
        }
    }

    // The scripted answer gives the agent no mode. The section then treats it as mentions: the row
    // says so, and the menu disables that entry as the current choice while the other one can
    // still be chosen.
    void agentWithoutMode()
    {
        AgentWorld w;
        w.server.script(
            QStringLiteral("GET"), QStringLiteral("/api/channels/*/agents"),
            Reply::json(200, json::parse(QByteArray(
                                 R"({"agents":[{"id":"a1","username":"bot"}],"available":[],"can_manage":true})"))));
        Pane p(w.signIn(w.ada), w.general);
        QTRY_VERIFY(p.section->loaded());
        QTRY_VERIFY(shownTexts(p.section).contains(QStringLiteral("@bot · Mentions only")));
        named<QToolButton>(p.section, QStringLiteral("channel-agent-more:a1"))->click();
        QTRY_VERIFY(named<MenuRow>(p.win.nav, QStringLiteral("agent-menu-mentions")));
        QVERIFY(!named<MenuRow>(p.win.nav, QStringLiteral("agent-menu-mentions"))->isEnabled());
        QVERIFY(named<MenuRow>(p.win.nav, QStringLiteral("agent-menu-all"))->isEnabled());
    }

    // Reading everything and leaving the channel ask first; a no sends nothing.
    void menuAsksFirst()
    {
        AgentWorld w;
        const QString helper = w.agent(QStringLiteral("helper"), QStringLiteral("Helper"));
        w.agents().grant(w.general, helper, QStringLiteral("mentions"));
        Pane p(w.signIn(w.ada), w.general);
        QTRY_VERIFY(p.section->loaded());

        p.choose(helper, QStringLiteral("agent-menu-all"));
        QTRY_VERIFY(p.button(QStringLiteral("agent-confirm-yes")));
        QCOMPARE(p.button(QStringLiteral("agent-confirm-yes"))->text(), "Give all messages");
        p.answer(false);
        QCOMPARE(puts(w), 0);

        p.choose(helper, QStringLiteral("agent-menu-all"));
        p.answer(true);
        QTRY_COMPARE(p.win.bars->text(), "Helper reads every message in #general.");
        // The whole body is compared, so another key beside the mode would fail the test.
        QCOMPARE(json::toQString(
                     w.server.lastRequest(QStringLiteral("PUT"), QStringLiteral("/api/channels/*/agents/*"))->json()),
                 R"({"mode":"all"})");
        QCOMPARE(w.agents().modeOf(w.general, helper), "all");
        // The server already has the new mode here, but the section may still be finishing the
        // change. The next menu choice waits until it is no longer busy.
        QTRY_VERIFY(p.section->busyAgentId().isEmpty());

        // Back to mentions: no question.
        p.choose(helper, QStringLiteral("agent-menu-mentions"));
        QTRY_COMPARE(w.agents().modeOf(w.general, helper), "mentions");
        // Checked after the mode has changed on the server, so the change went through without
        // anyone answering a question.
        QVERIFY(!p.button(QStringLiteral("agent-confirm-yes")));

        QTRY_VERIFY(p.section->busyAgentId().isEmpty());
        p.choose(helper, QStringLiteral("agent-menu-remove"));
        // The removal's confirm button has the same object name as the other one, so its type is
        // what tells that this is the dangerous variant.
        QTRY_VERIFY(p.win.nav->findChild<DangerButton *>(QStringLiteral("agent-confirm-yes")));
        p.answer(false);
        QCOMPARE(w.server.requestCount(QStringLiteral("DELETE"), QStringLiteral("/api/channels/*/agents/*")), 0);
        QCOMPARE(w.agents().modeOf(w.general, helper), "mentions");
    }

    void pickerThenConfirmation()
    {
        AgentWorld w;
        const QString helper = w.agent(QStringLiteral("helper"), QStringLiteral("Helper"));
        w.agent(QStringLiteral("other"));
        Pane p(w.signIn(w.ada), w.general);
        QTRY_VERIFY(p.section->loaded());

        // The same picks are declined first and confirmed second. The second turn repeats the
        // checks on the picker's starting state, so it also shows that a declined choice is not
        // remembered.
        for (const bool yes : {false, true}) {
            p.button(QStringLiteral("channel-agents-add"))->click();
            auto *picker = named<AgentPickerDialog>(p.win.nav, QStringLiteral("agent-picker"));
            QVERIFY(picker);
            QCOMPARE(picker->titleLabel()->text(), "Add an agent to #general");
            QVERIFY(!picker->picked());
            QCOMPARE(picker->mode(), "mentions");
            // A mode is preselected but an agent is not, so Add has to wait for a pick.
            QVERIFY(!picker->addButton()->isEnabled());
            named<QAbstractButton>(picker, QStringLiteral("agent-pick:") + helper)->click();
            named<QAbstractButton>(picker, QStringLiteral("agent-mode:all"))->click();
            QVERIFY(named<QAbstractButton>(picker, QStringLiteral("agent-pick:") + helper)->isChecked());
            QVERIFY(picker->addButton()->isEnabled());
            picker->addButton()->click();
            // The picker closes before the question is answered, so from here on only the
            // confirmation is open.
            QTRY_VERIFY(!named<AgentPickerDialog>(p.win.nav, QStringLiteral("agent-picker")));
            p.answer(yes);
        }
        QTRY_COMPARE(p.win.bars->text(), "Helper was added to #general.");
        // One PUT over both turns: the declined turn sent none.
        QCOMPARE(puts(w), 1);
        QCOMPARE(w.agents().modeOf(w.general, helper), "all");
        QTRY_COMPARE(p.section->loaded()->agents.size(), 1);
    }

    // The picker is as tall as what it holds where the window has room: "All messages" was
    // below a scroll in a window with room to spare.
    void pickerShowsEverythingWhereThereIsRoom()
    {
        AgentWorld w;
        w.agent(QStringLiteral("helper"), QStringLiteral("Helper"));
        w.agent(QStringLiteral("other"));
        Pane p(w.signIn(w.ada), w.general, ruvoTheme(RuvoTokens::clearDeskLight()));
        QTRY_VERIFY(p.section->loaded());
        p.button(QStringLiteral("channel-agents-add"))->click();
        auto *picker = named<AgentPickerDialog>(p.win.nav, QStringLiteral("agent-picker"));
        QVERIFY(picker);
        auto *scroll = named<QScrollArea>(picker, QStringLiteral("dialogBody"));
        // Sizes mean nothing before the body has been laid out, so the scroll range is read only
        // after this and after the entrance has ended.
        QTRY_VERIFY(scroll->isVisible() && scroll->widget()->height() > 0);
        QVERIFY(waitForStillness()); // the dialog's entrance
        QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
        // A picker stretched over the whole window would pass the scroll check too. With a window
        // 760 high the picker must stay below 684.
        QVERIFY(picker->height() < p.win.height() * 0.9);
    }

    // Renders the section and the picker, light and dark (ruvo-shots/agents in the temp folder).
    void pictures()
    {
        const QString dir = QDir::temp().filePath(QStringLiteral("ruvo-shots/agents"));
        QDir().mkpath(dir);
        for (const bool dark : {false, true}) {
            const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
            AgentWorld w;
            w.agents().grant(w.general, w.agent(QStringLiteral("build-bot"), QStringLiteral("Build Bot")),
                             QStringLiteral("all"));
            w.agents().grant(w.general, w.agent(QStringLiteral("standup"), QStringLiteral("Standup Helper")),
                             QStringLiteral("mentions"));
            w.agent(QStringLiteral("triage"), QStringLiteral("Triage Assistant With A Long Name"));
            w.agent(QStringLiteral("notes"), QStringLiteral("Notes"));
            Pane p(
                w.signIn(w.ada), w.general,
                ruvoTheme(dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight(), RuvoType::desktopSet()));
            // The section is pictured at a narrow width and the window is widened again below for
            // the picker.
            p.win.resize(380, 520);
            QTRY_VERIFY(p.section->loaded());
            QVERIFY(waitForStillness());
            QVERIFY(p.win.grab().save(dir + QStringLiteral("/channel-agents-") + look + QStringLiteral(".png")));
            p.button(QStringLiteral("channel-agents-add"))->click();
            QTRY_VERIFY(named<AgentPickerDialog>(p.win.nav, QStringLiteral("agent-picker")));
            auto *picker = named<AgentPickerDialog>(p.win.nav, QStringLiteral("agent-picker"));
            // Picks the first button in the picker's object tree, so the picture shows a choice
            // made.
            picker->findChildren<QAbstractButton *>().first()->click();
            p.win.resize(900, 760);
            QVERIFY(waitForStillness());
            QVERIFY(p.win.grab().save(dir + QStringLiteral("/picker-") + look + QStringLiteral(".png")));
            picker->findChild<QPushButton *>(QStringLiteral("agent-picker-cancel"))->click();
        }
    }
};

} // namespace RUVO_TEST_FILE

// The class with Q_OBJECT is declared in this source file and not in a header, so the generated
// moc code has to be included after it.
RUVO_TEST_MAIN(TestChannelAgents)
#include "tst_channel_agents.moc"
