// The work pane kit offscreen over the test workspace: which file chips open and which save,
// opening that falls back to the save dialog with a safe name, the chip's detail threshold, the
// "View message" button's failures and account check, the reveal dropping input at once, and
// the task row's words; pictures of the parts in both themes.

#include "attachments/ui/message_attachments.h"
#include "base/async.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/ruvo_style.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/ui/outlined_controls.h"
#include "kit/ui/row_group.h"
#include "platform/url_launcher.h"
#include "server/api.h"
#include "server/attachment_api.h"
#include "server/tst_api_support.h"
#include "support/run_sync.h"
#include "work/middle_ellipsis.h"
#include "work/ui/work_file_chip.h"
#include "work/ui/work_pane_controls.h"
#include "work/workspace_work.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QFontMetricsF>
#include <QTest>
#include <QToolButton>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Opens nothing: every URL asked for is written down and `answer` is given back, so a test can
// play a system that has a program for the file or one that has none.
class FakeLauncher : public platform::UrlLauncher {
public:
    // Starts as a successful open. Setting it to false is how a test drives a chip on to the save
    // dialog.
    bool answer = true;
    QList<QUrl> opened;
    QCoro::Task<bool> openExternal(QUrl url) override
    {
        // Noted before the answer is given, so a refused open counts too: with `answer` false the
        // list still grows by one.
        opened << url;
        co_return answer;
    }
};

// A save dialog that replies without showing anything. Each call adds one entry to both lists, so
// titles and suggested names at the same index belong to the same call.
class FakeSaveDialog : public SaveFileDialog {
public:
    // An empty optional plays a cancelled dialog and is the starting state; a path plays a place
    // picked by the user.
    std::optional<QString> answer;
    QStringList titles, suggested;
    QCoro::Task<std::optional<QString>> choosePlace(QString title, QString name) override
    {
        titles << title;
        suggested << name;
        co_return answer;
    }
};

// A signed-in account, a channel and an offscreen window holding the widget under test. Members
// are destroyed in reverse order, so the window and its widgets go first, while the api, folder,
// launcher and dialog they point to still exist. Keep `window` declared after those.
struct Screen {
    SignedIn w;
    QString channel;
    QTemporaryDir dir;
    FakeLauncher launcher;
    FakeSaveDialog saver;
    std::unique_ptr<OverlayWindow> window;
    QWidget *page = nullptr;

    explicit Screen(const RuvoTokens &tokens = RuvoTokens::clearDeskLight(), QSize size = {520, 700},
                    const RuvoType &type = RuvoType::desktopSet())
    {
        channel = w.server.workspace().addChannel(QStringLiteral("general"), {w.aliceId});
        window = std::make_unique<OverlayWindow>(ruvoTheme(tokens, type), size);
        // Provided on the window before anything is added to the page, so a chip placed below it
        // finds the fake dialog and the temporary folder instead of the real ones.
        auto *env = new AttachmentEnvironment(window.get());
        env->saveDialog = &saver;
        env->openBase = dir.path();
        provideScope<AttachmentEnvironment>(window.get(), env);
        // Found by object name inside the top page. The pointer is borrowed from the window, and
        // add() uses it without a null check, so the name has to match.
        page = window->nav->top()->findChild<QWidget *>(QStringLiteral("home"));
        window->show();
    }
    // The chips open files through the fake launcher.
    Services services() { return {.clock = &Clock::system(), .urlLauncher = &launcher}; }
    // Blocks until the upload has finished. The attachment that comes back has an id the test
    // server knows, unlike the ones built by hand with the id "missing".
    Attachment upload(const QString &name, const QByteArray &bytes)
    {
        return runSync(uploadAttachment(*w.api, channel, name, bytes));
    }
    // Puts the widget at the top of the page, above those added earlier, and hands it to the page
    // as its parent. The page's layout must be a QVBoxLayout, since the cast is unchecked. One
    // turn of the event loop follows, so pending layout work can run before the caller looks at
    // sizes.
    template <typename W>
    W *add(W *widget)
    {
        widget->setParent(page);
        static_cast<QVBoxLayout *>(page->layout())->insertWidget(0, widget);
        oneTurn();
        return widget;
    }
    // Empty when no bar is showing, so comparing with QString() also proves that nothing was
    // announced.
    QString snack() const { return window->bars->isShowing() ? window->bars->text() : QString(); }
};

// Runs the event loop while it waits, which lets pending coroutines and replies go on, and returns
// as soon as the condition holds. After ten seconds the result is false, so callers wrap it in
// QVERIFY.
bool waitFor(const std::function<bool()> &pred) { return QTest::qWaitFor(pred, 10'000); }

} // namespace

// Tests that need a server or a window build their own Screen, so recorded calls, messages and
// sign-ins never carry over from one test to the next.
class TestWorkPaneControls : public QObject {
    Q_OBJECT
private slots:
    // The style is installed once for the whole run, before any test makes a widget.
    void initTestCase() { installRuvoStyle(); }

    // A chip whose main press opens the file has a second button for saving. Where the main press
    // already saves, a second button would repeat it, so none is expected.
    void fileChipVerbs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<bool>("saveButton");
        QTest::newRow("pdf") << "Plan.pdf"
                             << "Open Plan.pdf" << true;
        QTest::newRow("image") << "photo.png"
                               << "Save photo.png" << false;
        QTest::newRow("unknown kind") << "archive.zip"
                                      << "Save archive.zip" << false;
    }
    void fileChipVerbs()
    {
        QFETCH(QString, name);
        QFETCH(QString, tooltip);
        QFETCH(bool, saveButton);
        Screen s;
        // The archive row is uploaded with these same bytes and is still expected to offer saving
        // only. Only the .png row swaps them for a real encoded image.
        QByteArray bytes = "%PDF-1.7 body";
        if (name.endsWith(QStringLiteral(".png"))) {
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(Qt::red);
            QBuffer buffer(&bytes);
            // Emptied before the buffer opens for writing, so the array ends up holding the PNG
            // alone and bytes.size() below is the size that was uploaded.
            bytes.clear();
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        const Attachment a = s.upload(name, bytes);
        auto *chip = s.add(new WorkFileChip(s.w.api.get(), s.services(), a));
        QCOMPARE(chip->chip()->toolTip(), tooltip);
        // The size is in the accessible name but not in the tooltip: for Plan.pdf it is "Open
        // Plan.pdf, " followed by the text for 13 bytes.
        QCOMPARE(chip->chip()->accessibleName(), tooltip + QStringLiteral(", ") + attachmentSize(bytes.size()));
        QCOMPARE(chip->saveButton() != nullptr, saveButton);
        if (saveButton)
            QCOMPARE(chip->saveButton()->toolTip(), QStringLiteral("Save ") + name);
    }

    // Covers both ways to the dialog: the fallback after the launcher refuses, then the save
    // button, which asks for a place directly.
    void openWithoutAProgramSavesUnderASafeName()
    {
        Screen s;
        // A name that would climb two folders up if it were joined to a path as it is.
        const Attachment a = s.upload(QStringLiteral("../../x.pdf"), "%PDF-1.7 body");
        auto *chip = s.add(new WorkFileChip(s.w.api.get(), s.services(), a));
        s.launcher.answer = false;
        // Cancelling the save dialog is no failure.
        chip->chip()->click();
        // Both conditions are needed: the dialog is asked while the run is still going, so waiting
        // for the title alone could read the error and the snack bar too early.
        QVERIFY(waitFor([&] { return !s.saver.titles.isEmpty() && !chip->busy(); }));
        // The launcher was tried exactly once before the chip fell back to saving.
        QCOMPARE(s.launcher.opened.size(), 1);
        QCOMPARE(s.saver.titles, QStringList{kSaveDialogTitle});
        const QString offered = s.saver.suggested.value(0);
        // The exact replacement name is left open. What counts is that it has neither kind of
        // separator and is not "..", so it cannot point outside the folder the user picks.
        QVERIFY2(!offered.contains(QLatin1Char('/')) && !offered.contains(QLatin1Char('\\'))
                     && offered != QStringLiteral(".."),
                 qPrintable(offered));
        QVERIFY(!chip->error());
        QCOMPARE(s.snack(), QString());

        // A place picked: the bytes are written there and the snack bar says so.
        const QString target = s.dir.path() + QStringLiteral("/picked.pdf");
        s.saver.answer = target;
        // The launcher still refuses, but this button does not involve it. The dialog's second
        // call brings the titles to two, which is what the wait looks for.
        chip->saveButton()->click();
        QVERIFY(waitFor([&] { return s.saver.titles.size() == 2 && !chip->busy(); }));
        // Read back from disk, so the check covers the written content and not just the message.
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("%PDF-1.7 body"));
        QCOMPARE(s.snack(), QStringLiteral("File saved."));
    }

    void busyChipRefusesASecondRunAndShowsTheFailure()
    {
        Screen s;
        // The server never issued this id, so fetching the file has to fail; the name and type
        // still make it a chip that opens and has a save button.
        const Attachment gone({.id = "missing", .name = "Gone.pdf", .contentType = "application/pdf", .size = 4});
        auto *chip = s.add(new WorkFileChip(s.w.api.get(), s.services(), gone));
        // Started without waiting for it. The coroutine runs up to its first suspension inside
        // this call, so the busy state can be checked next without a turn of the event loop.
        detach(chip->open());
        QVERIFY(chip->busy());
        QVERIFY(!chip->saveButton()->isEnabled());
        QVERIFY(!chip->chip()->tappable());
        detach(chip->save()); // refused while busy
        QVERIFY(waitFor([&] { return !chip->busy(); }));
        QVERIFY(chip->error());
        // The chip must pass on the reason it was given; the general text would hide what went
        // wrong.
        QVERIFY(*chip->error() != QStringLiteral("Could not open this file. Please try again."));
        // Asks whether the label would show if the chip does, so the answer does not depend on the
        // state of the window around it.
        QVERIFY(chip->errorLabel()->isVisibleTo(chip));
        // No dialog came up, neither from the refused save() nor as a fallback for the failed
        // open(): falling back is for a missing program, not for a file that could not be fetched.
        QVERIFY(s.saver.titles.isEmpty());
        QVERIFY(chip->saveButton()->isEnabled());
    }

    // Checks both sides of the limit: 176 wide leaves 160 for the content and shows the detail,
    // 175 leaves 159 and hides it.
    void chipDetailNeedsAWidthOf160()
    {
        Screen s;
        WorkChip::Args args;
        args.label = QStringLiteral("quarterly-report-final.pdf");
        args.detail = QStringLiteral("2 MB");
        auto *chip = s.add(new WorkChip(args));
        // The chip's insets are 8 on each side; the rest is offered to the content.
        chip->setFixedWidth(160 + 16);
        QVERIFY(chip->showsDetail());
        chip->setFixedWidth(159 + 16);
        QVERIFY(!chip->showsDetail());
        // Leaves 104 for the content, too little for the full name. The cut goes in the middle, so
        // the ending that tells the file's kind stays readable.
        chip->setFixedWidth(120);
        QVERIFY(chip->shownLabel().contains(QStringLiteral("…")));
        QVERIFY(chip->shownLabel().endsWith(QStringLiteral(".pdf")));
    }

    // In a font the name is shortened from one layout of it: the answer is what measuring every
    // candidate gives, for plain names, spaces beside the cut, emoji and accents.
    void middleEllipsisInAFontMatchesMeasuring_data()
    {
        QTest::addColumn<QFont>("font");
        QFont plain = QApplication::font();
        // A size in pixels keeps the widths the same whatever the screen's resolution setting.
        plain.setPixelSize(13);
        QTest::newRow("application font") << plain;
        // The chips' label font, whose kerning the sums must follow.
        QFont label = fallbackTheme()->type.meta.font();
        label.setWeight(QFont::Medium);
        QTest::newRow("chip label") << label;
    }
    void middleEllipsisInAFontMatchesMeasuring()
    {
        // Compares the two forms of middleEllipsis: one takes a font and works from a single
        // layout, the other calls a function to measure each candidate. The second is slower but
        // simple, so it serves as the reference.
        QFETCH(QFont, font);
        const QFontMetricsF fm(font);
        const TextMeasure measure = [&fm](const QString &s) { return fm.horizontalAdvance(s); };
        // Chosen for what breaks sums of single character widths: kerned pairs as in "AVATAR
        // WAVE", emoji made of several code points, flags, keycaps and accents. ".profile" and "x"
        // cover a name without an extension and one too short to cut.
        const QStringList names{QStringLiteral("quarterly-report-final-2024.pdf"),
                                QStringLiteral("annual budget review notes"),
                                QStringLiteral("🎉 launch photos 👨‍👩‍👧 from the offsite.jpeg"),
                                QStringLiteral(".profile"),
                                QStringLiteral("Crème brûlée recipe — final (2).docx"),
                                QStringLiteral("x"),
                                QStringLiteral("AVATAR WAVE Tokyo.tar.gz"),
                                QStringLiteral("🇯🇵 flags 1️⃣2️⃣ keycaps ❤️ heart.png"),
                                QStringLiteral("👍🏽 thumbs 👍🏽 up 👍🏽.gif"),
                                QStringLiteral("Tax Year '24 — “Final” draft, v7.xlsx"),
                                QStringLiteral("Wöchentliche Übersicht · Ä Ö Ü ß.odt")};
        // Each name is laid out once and kept: later widths use the kept layout.
        for (const QString &name : names)
            for (const qreal width : {0.0, 12.0, 40.0, 80.0, 120.0, 160.0, 400.0}) {
                const QString shown = middleEllipsis(name, width, font);
                // The message names the text and the width, since one data row runs through every
                // combination and a bare failure would not tell which one differed.
                QVERIFY2(shown == middleEllipsis(name, width, measure),
                         qPrintable(name + QStringLiteral(" at ") + QString::number(width)));
                // A lone ellipsis may be wider than the space, as at width 0, because there is
                // nothing shorter to show. Any other answer has to fit.
                QVERIFY(shown == QString(QChar(0x2026)) || fm.horizontalAdvance(shown) <= width);
            }
    }

    void sourceButton()
    {
        Screen s;
        auto &ws = s.w.server.workspace();
        const QString message = ws.postMessage(s.channel, s.w.aliceId, QStringLiteral("Ship it"));
        QStringList opened;
        // Notes the id of each message handed over, so the list shows both whether the button
        // opened something and which message it was.
        auto open = [&opened](const Message &m) { opened << m.id(); };

        // Without a message id there is nothing to open, so the button is disabled from the start.
        auto *none = s.add(new WorkSourceButton(s.w.api.get(), QString(), open));
        QVERIFY(!none->isEnabled());

        auto *missing = s.add(new WorkSourceButton(s.w.api.get(), QStringLiteral("no-such-message"), open));
        missing->click();
        // Text and disabled state change inside the click itself, before any reply, so a second
        // press cannot start another run.
        QCOMPARE(missing->text(), QStringLiteral("Opening…"));
        QVERIFY(!missing->isEnabled());
        QVERIFY(waitFor([&] { return !missing->opening(); }));
        QVERIFY(!s.snack().isEmpty());
        QVERIFY(missing->isEnabled());
        QCOMPARE(missing->text(), QStringLiteral("View message"));
        QVERIFY(opened.isEmpty());
        // Pressed from the keyboard: disabled while it opens, it has the keys back after the refusal.
        s.window->activateWindow();
        // Qt gives keyboard focus only within the active window, so without this wait the focus
        // check below could fail for reasons outside the button.
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        missing->setFocus(Qt::TabFocusReason);
        QTest::keyClick(missing, Qt::Key_Space);
        QVERIFY(missing->opening());
        QVERIFY(waitFor([&] { return !missing->opening(); }));
        // Qt takes the focus from a widget that gets disabled and does not return it on enabling,
        // so the button has to take it back itself.
        QCOMPARE(QApplication::focusWidget(), missing);

        auto *source = s.add(new WorkSourceButton(s.w.api.get(), message, open));
        source->click();
        QVERIFY(waitFor([&] { return !source->opening(); }));
        QCOMPARE(opened, QStringList{message});

        // Another person signed in meanwhile: nothing opens.
        const QString bob =
            ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        // The click sends the request and the account changes before the event loop runs again, so
        // the reply arrives for someone who is no longer signed in.
        source->click();
        s.w.api->setMe(s.w.user(bob));
        QVERIFY(waitFor([&] { return !source->opening(); }));
        // Still the single entry from the earlier press: the message exists, but it was not handed
        // over.
        QCOMPARE(opened, QStringList{message});
        QVERIFY(source->isEnabled());
    }

    void revealDropsInputAtOnce()
    {
        Screen s;
        // Motion has to be on, or there would be no running fade to look at right after hiding.
        s.window->settings.setReducedMotion(false);
        auto *field = new QLineEdit;
        auto *reveal = s.add(new WorkspaceReveal(true, field, Qt::Vertical, Qt::AlignTop | Qt::AlignHCenter));
        QCOMPARE(reveal->progress(), 1.0);
        field->setFocus();
        QVERIFY(waitFor([&] { return field->hasFocus(); }));
        reveal->setRevealed(false);
        // Still fading out, but no longer reachable.
        QVERIFY(reveal->progress() > 0);
        QVERIFY(!field->hasFocus());
        QCOMPARE(field->focusPolicy(), Qt::NoFocus);
        // Mouse events pass to whatever lies behind the field, so a click during the fade cannot
        // land in it.
        QVERIFY(field->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(waitFor([&] { return reveal->progress() == 0 && !field->isVisible(); }));
        // Once hidden it takes no height, so the widgets around it close the gap.
        QCOMPARE(reveal->sizeHint().height(), 0);
        reveal->setRevealed(true);
        // The focus policy returns as soon as showing starts, not when the animation ends.
        // StrongFocus is what a QLineEdit has by default, so this also proves the old value was
        // kept.
        QCOMPARE(field->focusPolicy(), Qt::StrongFocus);
        QVERIFY(waitFor([&] { return reveal->progress() == 1; }));
        QCOMPARE(reveal->sizeHint().height(), field->sizeHint().height());
    }

    void taskTileWords_data()
    {
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("meta");
        QTest::addColumn<QString>("badge");
        QTest::newRow("owned, due")
            << R"({"id":"t1","title":"Draft","owner_id":"@alice","status":"in_progress","due_at":"2026-03-12T10:00:00Z"})"
            << "Alice Liddell · Due 12 Mar 2026"
            << "In progress";
        // Here the status and due date are missing altogether, while the next row has a null due
        // date; both must read the same. An owner who is nobody and an owner who is not known get
        // different words.
        QTest::newRow("nobody, no date, no status") << R"({"id":"t2","title":"Spare","owner_id":null})"
                                                    << "Unassigned · No due date"
                                                    << "To do";
        QTest::newRow("stranger, null due") << R"({"id":"t3","owner_id":"x9","status":"done","due_at":null})"
                                            << "Workspace member · No due date"
                                            << "Done";
    }
    void taskTileWords()
    {
        QFETCH(QString, task);
        QFETCH(QString, meta);
        QFETCH(QString, badge);
        Screen s;
        auto *data = new WorkspaceWorkData(*s.w.api, s.services(), s.channel, s.page);
        // Loaded before the tile is built, so the owner's name can be found from the id when the
        // tile makes its words.
        runSync(data->refresh());
        // The id of alice is known only once the server runs, so "@alice" in a row's JSON is
        // swapped for it here.
        json::Object o = json::parse(task.replace(QStringLiteral("@alice"), s.w.aliceId).toUtf8()).as_object();
        auto *tile = s.add(new WorkTaskTile(*data, o, {}));
        QCOMPARE(tile->metaText(), meta);
        QCOMPARE(tile->badge()->label(), badge);
        // Compares two yes-or-no answers, so it also fails when a task that is not done carries
        // the "done" status.
        QCOMPARE(tile->badge()->status() == QLatin1String("done"), badge == QLatin1String("Done"));
    }

    // Writes images for a person to look at. Nothing compares them; the test fails only if one of
    // the two waits runs out.
    void pictures()
    {
        const QString dir = QDir::temp().filePath(QStringLiteral("ruvo-shots/work-kit"));
        QDir().mkpath(dir);
        struct Look {
            const char *name;
            const RuvoTokens &tokens;
            const RuvoType &type;
            QSize size;
        };
        const Look looks[] = {{"light-desktop", RuvoTokens::clearDeskLight(), RuvoType::desktopSet(), {520, 560}},
                              {"dark-desktop", RuvoTokens::clearDeskDark(), RuvoType::desktopSet(), {520, 560}},
                              {"light-phone", RuvoTokens::clearDeskLight(), RuvoType::phoneSet(), {390, 640}},
                              {"dark-phone", RuvoTokens::clearDeskDark(), RuvoType::phoneSet(), {390, 640}}};
        for (const Look &look : looks) {
            Screen s(look.tokens, look.size, look.type);
            const Attachment pdf = s.upload(QStringLiteral("quarterly-report-final.pdf"), "%PDF-1.7 body");
            const Attachment png = s.upload(QStringLiteral("whiteboard.png"), "not really");
            const Attachment gone({.id = "missing", .name = "Gone.pdf", .contentType = "application/pdf", .size = 4});
            auto *column = new QWidget;
            auto *v = new QVBoxLayout(column);
            v->addWidget(new WorkPaneHeader(QStringLiteral("Info"), QStringLiteral("#general"), {},
                                            QStringLiteral("Close info")));
            v->addWidget(new WorkFact(QStringLiteral("Owner"), QStringLiteral("Alice Liddell")));
            v->addWidget(
                new WorkFact(QStringLiteral("Access"), QStringLiteral("Visible to everyone in the workspace")));
            // These two are kept by pointer because they are run only after the column is on the
            // page, so the picture can show a run in progress next to a failed one.
            auto *busy = new WorkFileChip(s.w.api.get(), s.services(), pdf);
            auto *failed = new WorkFileChip(s.w.api.get(), s.services(), gone);
            v->addWidget(new RowGroup({new WorkFileChip(s.w.api.get(), s.services(), pdf),
                                       new WorkFileChip(s.w.api.get(), s.services(), png), busy, failed}));
            auto *badges = new QHBoxLayout;
            badges->addWidget(
                new WorkStatusBadge(QStringLiteral("approved"), QStringLiteral("Approved"), RuvoGlyph::approval));
            badges->addWidget(
                new WorkStatusBadge(QStringLiteral("changes_requested"), QStringLiteral("Changes requested")));
            badges->addWidget(new WorkStatusBadge(QStringLiteral("pending"), QStringLiteral("Pending approval")));
            badges->addStretch();
            v->addLayout(badges);
            v->addWidget(workHelperText(QStringLiteral("Link up to 50 sources, 50 files and 50 tasks to one decision."),
                                        nullptr));
            v->addWidget(new QPushButton(QStringLiteral("Outlined")));
            auto *off = new QPushButton(QStringLiteral("Disabled"));
            off->setEnabled(false);
            v->addWidget(off);
            v->addWidget(new QLineEdit(QStringLiteral("A field")));
            v->addWidget(new WorkSourceButton(s.w.api.get(), QStringLiteral("m1"), {}));
            s.add(new OutlinedControls(column));
            detach(busy->open());
            detach(failed->save());
            QVERIFY(waitFor([&] { return failed->error().has_value(); }));
            // Taken as soon as the failure is shown, without waiting for the other chip's run to
            // end.
            s.window->grab().save(dir + QStringLiteral("/") + QLatin1String(look.name) + QStringLiteral(".png"));
            // The run has to end before this round's Screen goes away, since it uses the api and
            // the launcher that belong to it.
            QVERIFY(waitFor([&] { return !busy->busy(); }));
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestWorkPaneControls)
#include "tst_work_pane_controls.moc"
