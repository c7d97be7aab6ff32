// The device document one window holds at a time (the outbox's and the drafts' common part): a
// document whose account is gone while it opens keeps no lock, so the window of that account can
// take the document over; and the head every stored document starts with.
#include "compose/leased_document.h"

#include "platform/memory_secure_storage.h"
#include "server/api.h"
#include "server/tst_api_support.h"
#include "support/run_sync.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

const QString kOrigin = QStringLiteral("https://ruvo.example");

User user(const QString &id)
{
    return User::fromJson(json::parseObject(QStringLiteral(R"({"id":"%1","username":"u%1"})").arg(id).toUtf8()));
}

// The smallest document: remembers what it read.
class Notes final : public LeasedDocument {
public:
    Notes(RuvoApi &api, const Services &services)
        : LeasedDocument(api, services, QStringLiteral("ruvo.notes.v1."),
                         {QStringLiteral("locked"), QStringLiteral("unreadable")}, nullptr, nullptr)
    {}
    ~Notes() override { dispose(); }

    std::optional<QString> adopted;
    QString head() const { return json::toQString(documentHead()); }

private:
    void adopt(const std::optional<QString> &stored) override
    {
        if (stored)
            (void)readDocument(*stored);
        adopted = stored;
    }
    QCoro::Task<> afterOpen() override { co_return; }
};

struct NotesWorld {
    FakeTime time;
    platform::MemorySecureStorage storage;
    RuvoApi api{kOrigin, Timers::system()};

    NotesWorld() { api.setMe(user(QStringLiteral("u1"))); }
    Services services() { return Services{&time, &time, &storage, nullptr, nullptr}; }
    std::unique_ptr<Notes> make() { return std::make_unique<Notes>(api, services()); }
};

} // namespace

class TestLeasedDocument : public QObject {
    Q_OBJECT
private slots:
    void aDocumentWhoseAccountWentWhileOpeningLetsItsLockGo()
    {
        NotesWorld f;
        const QString stored = QStringLiteral(R"({"origin":"%1","user_id":"u1","notes":[]})").arg(kOrigin);
        f.storage.values.insert(f.make()->storageKey(), stored);

        f.storage.hold();
        auto gone = f.make();
        auto opening = inBackground(gone->takeOver());
        f.api.setMe(user(QStringLiteral("u2")));
        f.storage.release();
        QVERIFY(opening->wait());
        QVERIFY(!gone->isLoaded());
        QVERIFY(!gone->isLeased());
        QVERIFY(!gone->notice());

        // The account is back in another window: it opens at once, with no lock retry to wait for.
        f.api.setMe(user(QStringLiteral("u1")));
        auto back = f.make();
        runSync(back->takeOver());
        QVERIFY(back->isLeased());
        QVERIFY(back->isLoaded());
        QCOMPARE(back->adopted, std::optional<QString>(stored));
        // The first one, active again, waits for the lock like any other window.
        runSync(gone->takeOver());
        QCOMPARE(gone->notice(), std::optional<QString>(QStringLiteral("locked")));
        back.reset();
        f.time.advance(LeasedDocument::kLockRetry);
        QVERIFY(gone->isLoaded());
        QCOMPARE(gone->head(), QStringLiteral(R"({"origin":"%1","user_id":"u1"})").arg(kOrigin));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestLeasedDocument)
#include "tst_leased_document.moc"
