// Escape on a full page pushed over the signed-in window goes back, as the page's back button
// does; with the focus in a text field the field keeps it.
#include "conversation/ui/outbox_views.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/post_frame.h"
#include "shell/pages_over_shell.h"
#include "support/changes.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

RuvoPage *topPage(SignedInWindow &w)
{
    const QList<Route *> routes = w.nav->routes();
    return routes.size() < 2 ? nullptr : routes.last()->findChild<RuvoPage *>();
}

// Opens one of the pages over the shell.
void open(SignedInWindow &w, const QString &which)
{
    if (which == QLatin1String("outbox"))
        w.nav->push(
            [outbox = w.shell->state()->outbox()](QWidget *parent) { return makeOutboxPage(outbox, {}, parent); });
    else
        openShellPage(w, which);
}

} // namespace

class TestPageEscape : public QObject {
    Q_OBJECT
private slots:
    void escapeGoesBack_data()
    {
        QTest::addColumn<QString>("page");
        for (const char *page : {"admin", "invites", "guide", "activity", "outbox", "agent"})
            QTest::newRow(page) << QString::fromLatin1(page);
    }
    void escapeGoesBack()
    {
        QFETCH(QString, page);
        AdminAlone world;
        SignedInWindow w(world.server, world.root, QSize(1280, 800));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(
            QTest::qWaitFor([&] { return w.shell->state()->draftsReady() && !w.shell->state()->loading(); }, 10000));
        frames();

        open(w, page);
        QVERIFY(QTest::qWaitFor([&] { return topPage(w) != nullptr; }));
        RuvoPage *shown = topPage(w);
        QVERIFY(shown->backButton() && shown->backButton()->isVisible());
        frames();
        if (page == QLatin1String("admin")) {
            const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
            QVERIFY(w.window.grab().save(dir + QStringLiteral("/page-escape-admin.png")));
        }

        // A text field keeps Escape.
        if (auto *field = shown->findChild<QLineEdit *>()) {
            if (field->isVisible() && !field->isReadOnly()) {
                field->setFocus();
                QVERIFY(field->hasFocus());
                QTest::keyClick(field, Qt::Key_Escape);
                frames();
                QCOMPARE(topPage(w), shown);
            }
        }
        shown->backButton()->setFocus();
        // A resize on the way keeps the page's focus, so the key still reaches it.
        w.window.resize(900, 800);
        frames();
        w.window.resize(1280, 800);
        frames();
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus && shown->isAncestorOf(focus), "the page lost the focus");
        QTest::keyClick(focus, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return w.nav->routes().size() == 1; }));
        // The focus goes back into the shell.
        QVERIFY(QTest::qWaitFor([&] { return w.shell->isAncestorOf(QApplication::focusWidget()); }));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestPageEscape)
#include "tst_page_escape.moc"
