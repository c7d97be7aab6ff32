// The one router every domain adds its routes to: a literal segment wins over a parameter
// whatever order the domains added their routes in, and the same route twice is refused.

#include "workspace/core/api_router.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::testing;

namespace {

// The handler puts its own name and the captured parameters into the response, so one body shows
// both which route won and what it extracted. The parameters are joined with commas: "c1" and "u2"
// come back as "c1,u2". The lambda holds the bare pointer, so who has to outlive the router; the
// tests pass string literals.
ApiRouter::Handler answer(const char *who)
{
    return [who](ApiCall &c) {
        json::Object o;
        o["who"] = who;
        o["params"] = json::value(c.params.join(u','));
        return jsonResponse(o);
    };
}

// Hands the request straight to the router, with no socket or server in between. The other request
// fields keep their defaults.
HttpResponse send(const ApiRouter &router, const QByteArray &method, const QString &path)
{
    HttpRequest request;
    request.method = method;
    request.path = path;
    return router.handle(request);
}

} // namespace

class TestApiRouter : public QObject {
    Q_OBJECT

private slots:
    void literalBeatsParameterInAnyOrder_data()
    {
        QTest::addColumn<bool>("reversed");
        QTest::newRow("parameters first") << false;
        QTest::newRow("literals first") << true;
    }
    void literalBeatsParameterInAnyOrder()
    {
        QFETCH(bool, reversed);
        // Parameter routes stand before the literals they compete with, so reversing the list
        // yields the opposite registration order.
        QList<std::pair<QString, const char *>> routes{{"/api/channels/{}", "channel"},
                                                       {"/api/channels/browse", "browse"},
                                                       {"/api/channels/{}/members/{}", "member"},
                                                       {"/api/channels/{}/members/me", "me"}};
        if (reversed)
            std::reverse(routes.begin(), routes.end());
        ApiRouter router;
        for (const auto &r : routes)
            router.add("GET", r.first, ApiRouter::Open, answer(r.second));

        // "a%2Fb" must be split into segments before it is decoded. Decoded first, it would become
        // two segments and match none of the four routes.
        const QList<std::tuple<QString, QString, QString>> cases{
            {"/api/channels/browse", "browse", ""},
            {"/api/channels/c1", "channel", "c1"},
            {"/api/channels/a%2Fb", "channel", "a/b"},
            {"/api/channels/c1/members/me", "me", "c1"},
            {"/api/channels/c1/members/u2", "member", "c1,u2"},
        };
        for (const auto &[path, who, params] : cases) {
            const HttpResponse r = send(router, "GET", path);
            QCOMPARE(r.status, 200);
            const json::Object o = json::parseObject(r.body);
            QCOMPARE(json::str(o.at("who").as_string()), who);
            QCOMPARE(json::str(o.at("params").as_string()), params);
        }
        // A known path with an unregistered method answers 405, while a path that matches no route
        // answers 404.
        QCOMPARE(send(router, "POST", QStringLiteral("/api/channels/c1")).status, 405);
        QCOMPARE(send(router, "GET", QStringLiteral("/api/channels/")).status, 404); // an empty id is no id
        QCOMPARE(send(router, "GET", QStringLiteral("/api/elsewhere")).status, 404);
    }

    void refusesARouteAddedTwice()
    {
        ApiRouter router;
        router.add("GET", QStringLiteral("/api/saved/{}"), ApiRouter::Open, answer("first"));
        // The same pattern under another method is a different route, so this add must not throw.
        router.add("DELETE", QStringLiteral("/api/saved/{}"), ApiRouter::Open, answer("other method"));
        QVERIFY_THROWS_EXCEPTION(std::logic_error,
                                 router.add("GET", QStringLiteral("/api/saved/{}"), ApiRouter::Open, answer("second")));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestApiRouter)
#include "tst_api_router.moc"
