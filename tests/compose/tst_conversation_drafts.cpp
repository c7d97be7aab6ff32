// Conversation drafts: one save per burst of edits, the delivery id fixed before a send and kept
// until the draft changes, the merge with what another window stored, and a stored document that
// cannot be read left exactly as it is.
#include "compose/conversation_drafts.h"

#include "base/errors.h"
#include "compose/outbox_support.h"
#include "keyring/secret_service.h"
#include "platform/memory_secure_storage.h"
#include "server/api.h"
#include "support/changes.h"
#include "support/run_sync.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// The literal JSON in aBurstOfEditsIsSavedOnce spells this origin out again, so the two must
// change together.
const QString kOrigin = QStringLiteral("https://ruvo.example");
// What prepareSend is expected to answer while the stored document cannot be read; the edits
// themselves stay readable in memory then.
const QString kUnreadableSend =
    QStringLiteral("Your draft could not be saved. Keep Ruvo open, then reopen before sending.");

// Built through User::fromJson, as if it came from the server. arg() replaces both places of %1,
// so the id "u1" gives the username "uu1".
User user(const QString &id)
{
    return User::fromJson(json::parseObject(QStringLiteral(R"({"id":"%1","username":"u%1"})").arg(id).toUtf8()));
}

// One device with its storage and its time. Drafts objects made from the same world share both, so
// a second one acts as another window while the first lives, and as a restart once the first is
// gone. The services are raw pointers into this struct, so a test declares the world before its
// drafts, and the drafts are destroyed first.
struct DraftsWorld {
    FakeTime time;
    platform::MemorySecureStorage storage;
    // The api gets the system timers, so advancing the fake time moves the drafts and not the api.
    RuvoApi api{kOrigin, Timers::system()};

    // A stored document names the account it belongs to. store() writes "u1" to match this user; a
    // document naming "u2" counts as unreadable.
    DraftsWorld() { api.setMe(user(QStringLiteral("u1"))); }
    Services services() { return Services{&time, &time, &storage, nullptr, nullptr}; }
    std::unique_ptr<ConversationDrafts> make() { return std::make_unique<ConversationDrafts>(api, services()); }
    // Opened does not have to mean loaded: takeOver also comes to its end when another window
    // holds the drafts or the document cannot be read, so tests of those cases look at isLoaded()
    // or notice() afterwards.
    std::unique_ptr<ConversationDrafts> opened()
    {
        auto drafts = make();
        runSync(drafts->takeOver());
        return drafts;
    }
    // Asks a throwaway object that never takes over, so the key is the one the code itself
    // computes and an open window is not disturbed by the question.
    QString key() { return make()->storageKey(); }
    // Looks straight into the storage's map. An absent key gives nullopt, which tells a removed
    // value from an empty one; the tests use this to see that the last draft takes the whole value
    // with it.
    std::optional<QString> stored()
    {
        const auto it = storage.values.constFind(key());
        return it == storage.values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    // Takes just the drafts object and wraps it for this origin and account. The two-argument
    // arg() fills both places in one pass, so a percent sign followed by a digit inside the drafts
    // is not taken for a placeholder.
    void store(const QString &drafts)
    {
        storage.values.insert(key(),
                              QStringLiteral(R"({"origin":"%1","user_id":"u1","drafts":%2})").arg(kOrigin, drafts));
    }
    void settle() { time.advance(ConversationDrafts::kSaveDelay); }
};

} // namespace

class TestConversationDrafts : public QObject {
    Q_OBJECT

    // The desktop's keyring, made at its first use (one per process).
    std::unique_ptr<testing::DesktopKeyring> m_desktop;
    testing::FakeSecretService &desktopKeyring() { return testing::desktopKeyringIn(m_desktop); }

private slots:
    // The edits come 100 ms apart, each before the save delay has run out, so each one starts the
    // wait again. The reply in the thread belongs to another draft but must share the same single
    // save.
    void aBurstOfEditsIsSavedOnce()
    {
        DraftsWorld f;
        auto drafts = f.opened();
        QCOMPARE(drafts->statusLabel(), QStringLiteral("Drafts save on this device"));
        // Counted after the open, so that the storage work of opening is left out of the
        // comparison.
        const int before = f.storage.operationCount();
        for (const char *text : {"h", "he", "hel", "hell", "hello"}) {
            drafts->write(QStringLiteral("c1"), QString::fromLatin1(text));
            f.time.advance(Millis(100));
        }
        drafts->write(QStringLiteral("c1"), QStringLiteral("reply"), QStringLiteral("root"));
        QCOMPARE(drafts->statusLabel(), QStringLiteral("Saving draft…"));
        // The delay runs from the last write: one millisecond short of it nothing may have been
        // stored, and the next millisecond brings exactly one operation.
        f.time.advance(ConversationDrafts::kSaveDelay - Millis(1));
        QCOMPARE(f.storage.operationCount(), before);
        f.time.advance(Millis(1));
        QCOMPARE(f.storage.operationCount(), before + 1);
        // Comparing the whole text fixes the stored format: a key is the conversation, a slash and
        // the thread's root, so "c1/" is the conversation itself and "c1/root" the thread. No
        // client_id appears, because no send was prepared.
        QCOMPARE(f.stored(),
                 std::optional<QString>(QStringLiteral(R"({"origin":"https://ruvo.example","user_id":"u1","drafts":{)"
                                                       R"("c1/":{"text":"hello","attachments":[]},)"
                                                       R"("c1/root":{"text":"reply","attachments":[]}}})")));
        QCOMPARE(drafts->statusLabel(), QStringLiteral("Draft saved on this device"));
        QCOMPARE(drafts->read(QStringLiteral("c1"), QStringLiteral("root")), QStringLiteral("reply"));

        // The same text again is no change; deleting the last characters deletes the value.
        drafts->write(QStringLiteral("c1"), QStringLiteral("hello"));
        QVERIFY(!drafts->isSaving());
        drafts->write(QStringLiteral("c1"), QString());
        drafts->write(QStringLiteral("c1"), QString(), QStringLiteral("root"));
        f.settle();
        QCOMPARE(f.stored(), std::nullopt);
        QVERIFY(!drafts->hasDrafts());
        QCOMPARE(drafts->statusLabel(), QStringLiteral("Drafts save on this device"));
    }

    // An edit every 100 ms would put off the save for ever if the pause alone counted. The write
    // at 0 ms is therefore expected to be stored at 2000, the write at 2000 starts the next
    // period, and so on; the last second of typing is left for the pause.
    void typingWithoutAPauseStillSavesEveryTwoSeconds()
    {
        DraftsWorld f;
        auto drafts = f.opened();
        const int before = f.storage.operationCount();
        QString text;
        QList<int> savesAt; // ms since typing began
        for (int ms = 0; ms < 7000; ms += 100) {
            text += QLatin1Char('x');
            drafts->write(QStringLiteral("c1"), text);
            // Read after the write and before the time moves, so savesAt lists what the timers
            // saved. A save made by write() itself would show up in the total of three below
            // instead.
            const int operations = f.storage.operationCount();
            f.time.advance(Millis(100));
            if (f.storage.operationCount() > operations)
                savesAt.append(ms + 100);
        }
        QCOMPARE(savesAt, (QList<int>{2000, 4000, 6000}));
        QCOMPARE(f.storage.operationCount(), before + 3);
        // The pause after the last keystroke saves what was typed since.
        f.settle();
        QCOMPARE(f.storage.operationCount(), before + 4);
        // The save at 6000 ms held 60 characters, so finding all 70 proves that the last save took
        // the newest text.
        QVERIFY(f.stored()->contains(text));
    }

    // The merge goes by conversation: c1 was edited in memory and wins over its stored text, while
    // c2 was not touched and comes from the store. The edit must reach memory before takeOver
    // runs, hence make() and not opened().
    void editsMadeBeforeTheOpenWinForTheirConversation()
    {
        DraftsWorld f;
        f.store(QStringLiteral(
            R"({"c1/":{"text":"stored one","attachments":[]},"c2/":{"text":"stored two","attachments":[]}})"));
        auto drafts = f.make();
        QCOMPARE(drafts->statusLabel(), QStringLiteral("Opening saved drafts…"));
        drafts->write(QStringLiteral("c1"), QStringLiteral("typed early"));
        runSync(drafts->takeOver());
        QCOMPARE(drafts->read(QStringLiteral("c1")), QStringLiteral("typed early"));
        QCOMPARE(drafts->read(QStringLiteral("c2")), QStringLiteral("stored two"));
        // Saved as soon as the open finished.
        QVERIFY(f.stored()->contains(QLatin1String("typed early")));
        QVERIFY(f.stored()->contains(QLatin1String("stored two")));
    }

    // The first object to open holds the drafts. The second may be typed into, but it must not
    // save, send or clear until the first is gone; then it reads the store afresh and lays its own
    // edits over it.
    void aSecondWindowWaitsThenFollowsTheStoredDrafts()
    {
        DraftsWorld f;
        f.store(QStringLiteral(R"({"c1/":{"text":"one","attachments":[]},"c2/":{"text":"two","attachments":[]}})"));
        auto first = f.opened();
        // takeOver ends here without the drafts being loaded; the second window goes on trying by
        // timer, which is what advancing by kLockRetry sets off further down.
        auto second = f.opened();
        QCOMPARE(second->notice(), std::optional<QString>(ConversationDrafts::kLockedElsewhere));
        QCOMPARE(second->statusLabel(), ConversationDrafts::kLockedElsewhere);
        second->write(QStringLiteral("c3"), QStringLiteral("edited here"));
        f.settle();
        QVERIFY(!f.stored()->contains(QLatin1String("edited here")));
        QCOMPARE(said(second->prepareSend(QStringLiteral("c3"), {}, QStringLiteral("edited here"))),
                 QStringLiteral("Ruvo is open in another window or tab. Close that window to send here."));
        QCOMPARE(said(second->clear()), QStringLiteral("Close the other Ruvo window first."));
        QCOMPARE(second->notice(),
                 std::optional<QString>(QStringLiteral("Saved drafts could not be removed from this device.")));

        // The first window removes a draft and closes (its last change is saved on the way out).
        first->write(QStringLiteral("c2"), QString());
        // Destroying the object both stores the pending removal of c2 and gives up the drafts.
        // Without that last save the second window would read "two" back from the store.
        first.reset();
        f.time.advance(ConversationDrafts::kLockRetry);
        QVERIFY(second->isLoaded());
        QCOMPARE(second->read(QStringLiteral("c1")), QStringLiteral("one"));
        QCOMPARE(second->read(QStringLiteral("c2")), QString());
        QCOMPARE(second->read(QStringLiteral("c3")), QStringLiteral("edited here"));
        // No settle() comes before this check: the edit for c3 is saved as part of the late open.
        QVERIFY(f.stored()->contains(QLatin1String("edited here")));
        QVERIFY(!f.stored()->contains(QLatin1String("two")));
    }

    // The id is stored with the draft, so repeating a send of unchanged text, even after a
    // restart, gives the same id, and any change to the draft gives a new one. Completing a send
    // takes away the sent part and its id.
    void aPreparedSendKeepsItsIdUntilTheDraftChanges()
    {
        DraftsWorld f;
        auto drafts = f.opened();
        drafts->write(QStringLiteral("c1"), QStringLiteral("hello"));
        const PreparedDraft first = runSync(drafts->prepareSend(QStringLiteral("c1"), {}, QStringLiteral("hello")));
        QVERIFY(QRegularExpression(QStringLiteral("^[a-f0-9]{32}$")).match(first.clientId).hasMatch());
        // Saved before prepareSend returned.
        QVERIFY(f.stored()->contains(QStringLiteral(R"("client_id":"%1")").arg(first.clientId)));
        QCOMPARE(runSync(drafts->prepareSend(QStringLiteral("c1"), {}, QStringLiteral("hello"))).clientId,
                 first.clientId);
        // The text handed to prepareSend must equal the draft exactly; here one blank at the end
        // is enough for a refusal.
        QCOMPARE(said(drafts->prepareSend(QStringLiteral("c1"), {}, QStringLiteral("hello "))),
                 QStringLiteral("Your draft changed. Review it before sending again."));

        drafts->write(QStringLiteral("c1"), QStringLiteral("hello!"));
        const PreparedDraft second = runSync(drafts->prepareSend(QStringLiteral("c1"), {}, QStringLiteral("hello!")));
        QVERIFY(second.clientId != first.clientId);

        // A crash before the send completed: the reopened draft still carries the id.
        drafts.reset();
        // The old object has to be gone before this line. The right side runs before the
        // assignment, so otherwise the new object would open while the old one still held the
        // drafts, and would be treated as a second window.
        drafts = f.opened();
        QCOMPARE(runSync(drafts->prepareSend(QStringLiteral("c1"), {}, QStringLiteral("hello!"))).clientId,
                 second.clientId);

        // Typed more while the send was going: that stays as the draft, without the sent text (it
        // would go out again with it) and without the old id.
        drafts->write(QStringLiteral("c1"), QStringLiteral("hello! more"));
        // "hello!" is cut from the front of "hello! more", which leaves " more" with its leading
        // blank, and the next prepareSend must pass that blank too. The result is already stored
        // when the task ends, so no settle() is needed.
        runSync(drafts->completeSend(second));
        QCOMPARE(drafts->read(QStringLiteral("c1")), QStringLiteral(" more"));
        QVERIFY(!f.stored()->contains(QLatin1String("client_id")));
        const PreparedDraft third = runSync(drafts->prepareSend(QStringLiteral("c1"), {}, QStringLiteral(" more")));
        runSync(drafts->completeSend(third));
        QCOMPARE(drafts->read(QStringLiteral("c1")), QString());
        QCOMPARE(f.stored(), std::nullopt);
    }

    // Attachments follow the same rules as text: the list passed to prepareSend must match the
    // draft's, order included, and completing the send removes f1 and f2 but not f3. A draft of
    // files alone is stored with an empty text and still gets an id.
    void sentFilesLeaveTheDraft()
    {
        DraftsWorld f;
        auto drafts = f.opened();
        const QList<Attachment> files{file(QStringLiteral("f1")), file(QStringLiteral("f2"))};
        drafts->attachmentsChanged(QStringLiteral("c1"), files);
        QCOMPARE(said(drafts->prepareSend(QStringLiteral("c1"), {files[1], files[0]}, QString())),
                 QStringLiteral("Your draft changed. Review it before sending again."));
        const PreparedDraft prepared = runSync(drafts->prepareSend(QStringLiteral("c1"), files, QString()));
        QVERIFY(f.stored()->contains(QLatin1String(R"("text":"","client_id")")));
        // A file added while sending stays.
        drafts->attachmentsChanged(QStringLiteral("c1"), files + QList<Attachment>{file(QStringLiteral("f3"))});
        runSync(drafts->completeSend(prepared));
        QCOMPARE(drafts->savedAttachments(QStringLiteral("c1")).size(), 1);
        QCOMPARE(drafts->savedAttachments(QStringLiteral("c1")).first().id(), QStringLiteral("f3"));
        QVERIFY(drafts->hasDrafts());

        // Eight days in microseconds, 691,200,000,000, does not fit 32 bits; the LL makes the
        // whole product 64-bit. The time is counted back from the fake clock, the same one the
        // expected message is worked out with.
        const Timestamp old = Timestamp::fromUs(f.time.nowUs() - 8LL * 24 * 3600 * 1'000'000);
        const QList<Attachment> expired{file(QStringLiteral("f4"), old)};
        drafts->attachmentsChanged(QStringLiteral("c2"), expired);
        QCOMPARE(said(drafts->prepareSend(QStringLiteral("c2"), expired, QString())),
                 *expiredDraftAttachmentError(expired, f.time));
    }

    // A document with a single bad entry is refused as a whole, not loaded without that entry.
    // Typing goes on in memory, but neither the timer, flush() nor the destructor may write over
    // what is stored.
    void anUnreadableDocumentIsLeftAsItIs()
    {
        DraftsWorld f;
        const QString prepared = QStringLiteral(R"({"c1/":{"text":"x","client_id":"%1","attachments":[]}})");
        // Each row has one fault: text that does not parse, an id in capitals, an id under the key
        // "c1" that lacks its slash, a foreign user id, an array in place of the object, and a
        // draft without its attachments list.
        const QList<std::pair<const char *, QString>> documents{
            {"not JSON", QStringLiteral("{\"drafts\":")},
            {"upper-case identifier",
             QStringLiteral(R"({"origin":"%1","user_id":"u1","drafts":%2})")
                 .arg(kOrigin, prepared.arg(QStringLiteral("ABCDEF0123456789ABCDEF0123456789")))},
            {"identifier on a key without a conversation",
             QStringLiteral(
                 R"({"origin":"%1","user_id":"u1","drafts":{"c1":{"text":"x","client_id":"%2","attachments":[]}}})")
                 .arg(kOrigin, QStringLiteral("abcdef0123456789abcdef0123456789"))},
            {"another account", QStringLiteral(R"({"origin":"%1","user_id":"u2","drafts":{}})").arg(kOrigin)},
            {"drafts not an object", QStringLiteral(R"({"origin":"%1","user_id":"u1","drafts":[]})").arg(kOrigin)},
            {"attachments missing",
             QStringLiteral(R"({"origin":"%1","user_id":"u1","drafts":{"c1/":{"text":"x"}}})").arg(kOrigin)},
        };
        for (const auto &[name, document] : documents) {
            f.storage.values.insert(f.key(), document);
            auto drafts = f.opened();
            QVERIFY2(!drafts->isLoaded(), name);
            QCOMPARE(drafts->statusLabel(), ConversationDrafts::kUnreadable);
            drafts->write(QStringLiteral("c1"), QStringLiteral("kept in memory"));
            f.settle();
            runSync(drafts->flush());
            QCOMPARE(drafts->read(QStringLiteral("c1")), QStringLiteral("kept in memory"));
            // A send needs its id stored first, and nothing may be stored here, so it is refused
            // although the text matches the draft.
            QCOMPARE(said(drafts->prepareSend(QStringLiteral("c1"), {}, QStringLiteral("kept in memory"))),
                     kUnreadableSend);
            // Destruction is the last chance for a pending edit to be saved, so the document is
            // compared after it.
            drafts.reset();
            QVERIFY2(f.stored() == document, name);
        }
    }

    // Runs twice: first the storage itself refuses to read the key, then it returns text that does
    // not parse. Both must end in the same state, and only setAsideUnreadable() may clear the way
    // for new saves.
    void unreadableStoredDraftsWaitUntilSetAside()
    {
        DraftsWorld f;
        for (bool storeCannotRead : {true, false}) {
            if (storeCannotRead)
                f.storage.unreadable.insert(f.key());
            else
                f.storage.values.insert(f.key(), QStringLiteral("{\"drafts\":"));
            // Every start says so again; nothing replaces the stored drafts.
            for (int start = 0; start < 2; ++start) {
                auto drafts = f.opened();
                QVERIFY(!drafts->isLoaded());
                QVERIFY(drafts->storedDraftsUnreadable());
                QCOMPARE(drafts->notice(), std::optional<QString>(ConversationDrafts::kUnreadable));
            }
            auto drafts = f.opened();
            drafts->write(QStringLiteral("c1"), QStringLiteral("typed meanwhile"));
            // Setting aside also loads the drafts and saves what was typed meanwhile, so the
            // stored text is checked at once without a pause.
            runSync(drafts->setAsideUnreadable());
            QVERIFY(drafts->isLoaded());
            QVERIFY(!drafts->storedDraftsUnreadable());
            QVERIFY(!drafts->notice());
            QVERIFY(f.stored() && f.stored()->contains(QLatin1String("typed meanwhile")));
            // The list grows over both rounds: one key after the first, two after the second.
            QCOMPARE(f.storage.asideKeys.size(), storeCannotRead ? 1 : 2);
            QCOMPARE(f.storage.asideKeys.last(), f.key());
            // Removes the last draft, so the stored value is gone before the next round puts its
            // own in place.
            drafts->write(QStringLiteral("c1"), QString());
            f.settle();
        }
        // Nothing to set aside once the drafts could be read.
        auto drafts = f.opened();
        const int operations = f.storage.operationCount();
        runSync(drafts->setAsideUnreadable());
        QCOMPARE(f.storage.operationCount(), operations);
    }

    // The drafts opened while the keyring was locked (its prompt dismissed), and the keyring was
    // then unlocked by something else: the next save reads the stored drafts first, then saves,
    // keeping what was stored; it asks the person for nothing.
    void aKeyringUnlockedElsewhereLetsTheNextSaveThrough()
    {
        testing::FakeSecretService &keyring = desktopKeyring();
        DraftsWorld f;
        QTemporaryDir dir;
        // Same fake time as the world, but with the storage passed in, because this test goes
        // through the profile storage and the keyring and not through the one in memory.
        const auto services = [&](platform::SecureStorage &storage) {
            return Services{&f.time, &f.time, &storage, nullptr, nullptr};
        };
        const auto storedText = [&](platform::SecureStorage &storage, const QString &key) {
            return runSync(storage.read(key)).value_or(QString());
        };
        {
            // The inner scope is the earlier run of the program: its drafts and storage are gone
            // before the keyring is locked and opened again.
            auto storage = platform::makeProfileStorage(dir.path(), platform::systemKeyring());
            ConversationDrafts drafts(f.api, services(*storage));
            runSync(drafts.takeOver());
            drafts.write(QStringLiteral("c1"), QStringLiteral("stored before"));
            runSync(drafts.flush());
            QVERIFY(storedText(*storage, drafts.storageKey()).contains(QLatin1String("stored before")));
        }
        keyring.locked = true;
        keyring.unlockAccepted = false;
        auto storage = platform::makeProfileStorage(dir.path(), platform::systemKeyring());
        ConversationDrafts drafts(f.api, services(*storage));
        runSync(drafts.takeOver());
        QVERIFY(!drafts.isLoaded());
        QCOMPARE(drafts.notice(), std::optional<QString>(platform::StorageTexts::keyringLocked));
        drafts.write(QStringLiteral("c2"), QStringLiteral("typed while locked"));
        int changes = 0;
        // Connected after the write above, so that edit's own notice is not counted and a change
        // means that the repeated read has been answered. waitUntil is needed since advancing the
        // fake time starts the read but does not finish it.
        connect(&drafts, &ChangeNotifier::changed, this, [&] { ++changes; });
        f.settle(); // read again, and refused again
        QVERIFY(waitUntil([&] { return changes > 0; }));
        QVERIFY(!drafts.isLoaded());
        QCOMPARE(drafts.notice(), std::optional<QString>(platform::StorageTexts::keyringLocked));
        // Taken after both refusals; the same number at the end shows that the successful read and
        // save raised no further prompt.
        const int prompts = keyring.prompts;

        keyring.locked = false;
        drafts.write(QStringLiteral("c2"), QStringLiteral("typed while locked, and after"));
        f.settle();
        // Waits for both, because the read comes first and the save follows it; loaded alone would
        // be too early to look at the stored text.
        QVERIFY(waitUntil([&] { return drafts.isLoaded() && !drafts.isSaving(); }));
        QVERIFY(!drafts.notice());
        QCOMPARE(drafts.statusLabel(), QStringLiteral("Draft saved on this device"));
        QCOMPARE(drafts.read(QStringLiteral("c1")), QStringLiteral("stored before"));
        const QString stored = storedText(*storage, drafts.storageKey());
        QVERIFY(stored.contains(QLatin1String("stored before")));
        QVERIFY(stored.contains(QLatin1String("typed while locked, and after")));
        QCOMPARE(keyring.prompts, prompts);
    }

    // Goes from a failed save to a failed clear, a clear that works, and a sign-out that is called
    // off. After a clear the texts are hidden from read() and hasDrafts() but still held, so that
    // they can come back.
    void saveFailuresAndSignOut()
    {
        DraftsWorld f;
        auto drafts = f.opened();
        f.storage.failWrites = true;
        drafts->write(QStringLiteral("c1"), QStringLiteral("hello"));
        f.settle();
        QCOMPARE(drafts->statusLabel(), ConversationDrafts::kSaveFailed);
        QCOMPARE(said(drafts->prepareSend(QStringLiteral("c1"), {}, QStringLiteral("hello"))),
                 QStringLiteral("Your draft could not be saved on this device. Keep it open and try again."));
        f.storage.failWrites = false;
        // The next edit is what brings the next try at saving, and its success takes the notice
        // away.
        drafts->write(QStringLiteral("c1"), QStringLiteral("hello again"));
        f.settle();
        QVERIFY(!drafts->notice());
        QVERIFY(f.stored()->contains(QLatin1String("hello again")));

        f.storage.failWrites = true;
        // The caller gets the store's own message, while notice() keeps a general sentence for the
        // person.
        QCOMPARE(said(drafts->clear()), QStringLiteral("The secure store could not be written."));
        QCOMPARE(drafts->notice(),
                 std::optional<QString>(QStringLiteral("Saved drafts could not be removed from this device.")));
        f.storage.failWrites = false;
        runSync(drafts->clear());
        QCOMPARE(f.stored(), std::nullopt);
        QCOMPARE(drafts->read(QStringLiteral("c1")), QString());
        QVERIFY(!drafts->hasDrafts());
        QCOMPARE(drafts->statusLabel(), QStringLiteral("Drafts save on this device"));
        // Edits after a successful clear are dropped for good: the draft that returns below is
        // "hello again", not this one.
        drafts->write(QStringLiteral("c1"), QStringLiteral("ignored"));
        f.settle();
        QCOMPARE(f.stored(), std::nullopt);

        // Signing out failed later on: what is still held is saved again.
        drafts->resumeAfterFailedSignOut();
        f.settle();
        QVERIFY(f.stored()->contains(QLatin1String("hello again")));
        QCOMPARE(drafts->read(QStringLiteral("c1")), QStringLiteral("hello again"));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestConversationDrafts)
#include "tst_conversation_drafts.moc"
