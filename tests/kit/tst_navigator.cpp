#include "kit/ui/navigator.h"
#include "overlay_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

QWidget *labelled(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(name, parent);
    label->setObjectName(name);
    return label;
}

// An overlay route with two buttons, as dialogs have.
Route *overlayWithButtons(const QString &name)
{
    auto *route = new Route(Route::Kind::dialog);
    route->setObjectName(name);
    auto *layout = new QVBoxLayout(route);
    for (const QString &b : {QStringLiteral("first"), QStringLiteral("second")}) {
        auto *button = new QPushButton(b, route);
        button->setObjectName(name + "-" + b);
        layout->addWidget(button);
    }
    return route;
}

QString nameOf(const Route *route)
{
    if (route->isOverlay())
        return route->objectName();
    const auto *screen = route->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    return screen ? screen->objectName() : QString();
}

QCoro::Task<> waitTyped(Route *route, std::shared_ptr<std::optional<std::optional<int>>> out)
{
    QCoro::Task<std::optional<int>> waiting = routeResult<int>(route);
    *out = co_await std::move(waiting);
}

} // namespace

class TestNavigator : public QObject {
    Q_OBJECT
private slots:
    void pagesStackAndAnswer()
    {
        OverlayWindow w;
        w.show();
        Route *home = w.nav->top();
        QVERIFY(home->isCurrent());
        QCOMPARE(Route::of(w.field), home);
        QCOMPARE(Navigator::of(w.field), w.nav);

        Route *second = w.nav->push([](QWidget *parent) { return labelled("second", parent); });
        QCOMPARE(w.nav->depth(), 2);
        QVERIFY(second->isCurrent() && !home->isCurrent() && home->isActive());
        QVERIFY(!home->isVisible()); // a page covers what lies below

        auto answer = awaitAnswer(second);
        w.nav->pop(42);
        QVERIFY(answer->done);
        QCOMPARE(std::any_cast<int>(answer->value), 42);
        QVERIFY(second->isFinished() && !second->isActive());
        QVERIFY(home->isCurrent() && home->isVisible());

        // The first route stays, whatever pops it.
        w.nav->pop();
        QVERIFY(!w.nav->maybePop());
        QCOMPARE(w.nav->depth(), 1);

        // Replacing finishes every route it replaces, with no answer.
        auto replaced = awaitAnswer(home);
        Route *fresh = w.nav->replaceAll([](QWidget *parent) { return labelled("fresh", parent); });
        QCOMPARE(w.nav->routes(), QList<Route *>{fresh});
        QVERIFY(replaced->done && !replaced->value.has_value());

        // A typed answer of another type reads as none.
        Route *typed = w.nav->push([](QWidget *parent) { return labelled("typed", parent); });
        auto got = std::make_shared<std::optional<std::optional<int>>>();
        waitTyped(typed, got);
        typed->close(QStringLiteral("text"));
        QVERIFY(got->has_value());
        QCOMPARE(**got, std::nullopt);
    }

    void nestedNavigatorsAndRemoval()
    {
        OverlayWindow w;
        w.show();
        Navigator *inner = nullptr;
        w.nav->push([&inner](QWidget *parent) {
            inner = new Navigator(parent);
            inner->push([](QWidget *p) { return labelled("tab-page", p); });
            return inner;
        });
        QWidget *tabPage = inner->findChild<QWidget *>("tab-page");
        QCOMPARE(Navigator::of(tabPage), inner);
        QCOMPARE(Navigator::rootOf(tabPage), w.nav);

        // Removing a route below the top leaves the top alone and answers none.
        Route *middle = w.nav->top();
        Route *top = w.nav->push([](QWidget *parent) { return labelled("top", parent); });
        auto answer = awaitAnswer(middle);
        w.nav->remove(middle, 5);
        QVERIFY(answer->done);
        QCOMPARE(std::any_cast<int>(answer->value), 5);
        QVERIFY(top->isCurrent());
        QCOMPARE(w.nav->depth(), 2);

        // A route deleted while on the stack is forgotten; its waiter hears none, and the page it
        // covered shows again.
        auto gone = awaitAnswer(top);
        RouteObserver observer;
        w.nav->addObserver(&observer);
        QSignalSpy uncovered(&observer, &RouteObserver::uncovered);
        delete top;
        QCOMPARE(w.nav->depth(), 1);
        QVERIFY(gone->done && !gone->value.has_value());
        QVERIFY(w.nav->top()->isVisible());
        QCOMPARE(uncovered.count(), 1);
        w.nav->removeObserver(&observer);

        // popUntil leaves the given route on top.
        Route *base = w.nav->top();
        w.nav->push([](QWidget *parent) { return labelled("a", parent); });
        w.nav->push(overlayWithButtons("b"));
        w.nav->popUntil(base);
        QCOMPARE(w.nav->top(), base);
    }

    void observerHearsCoveredAndUncovered()
    {
        OverlayWindow w;
        w.show();
        RouteObserver observer;
        w.nav->addObserver(&observer);
        QStringList heard;
        connect(&observer, &RouteObserver::covered, this,
                [&heard](Route *route, Route *by) { heard << nameOf(route) + " covered by " + nameOf(by); });
        connect(&observer, &RouteObserver::uncovered, this,
                [&heard](Route *route) { heard << nameOf(route) + " uncovered"; });

        Route *page = w.nav->push([](QWidget *parent) { return labelled("page", parent); });
        Route *dialog = w.nav->push(overlayWithButtons("dialog"));
        QVERIFY(page->isVisible()); // an overlay lets the page show
        QVERIFY(!page->isCurrent());
        w.nav->remove(page); // below the top: nobody is uncovered
        dialog->close();
        QCOMPARE(heard, (QStringList{"home covered by page", "page covered by dialog", "home uncovered"}));

        w.nav->removeObserver(&observer);
        w.nav->push([](QWidget *parent) { return labelled("quiet", parent); });
        QCOMPARE(heard.size(), 3);
    }

    void backActionsCanBeRefused()
    {
        OverlayWindow w;
        w.show();
        Route *page = w.nav->push([](QWidget *parent) { return labelled("guarded", parent); });
        QSignalSpy refused(page, &Route::popRefused);
        page->setCanPop(false);
        QVERIFY(w.nav->maybePop()); // handled: refused
        QCOMPARE(refused.count(), 1);
        QVERIFY(page->isCurrent());

        // Closing in code still works; a refusing first route is told too.
        w.nav->pop();
        QVERIFY(page->isFinished());
        Route *home = w.nav->top();
        QSignalSpy homeRefused(home, &Route::popRefused);
        home->setCanPop(false);
        QVERIFY(w.nav->maybePop());
        QCOMPARE(homeRefused.count(), 1);

        // An overlay refuses Escape the same way, and closes on it once allowed.
        home->setCanPop(true);
        Route *dialog = w.nav->push(overlayWithButtons("busy"));
        dialog->setCanPop(false);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isCurrent());
        dialog->setCanPop(true);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isFinished());
        QVERIFY(home->isCurrent());
    }

    void focusStaysInTheTopRouteAndComesBack()
    {
        OverlayWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.field->setFocus(Qt::TabFocusReason);
        QVERIFY(w.field->hasFocus());

        Route *dialog = w.nav->push(overlayWithButtons("dialog"));
        auto *first = dialog->findChild<QPushButton *>("dialog-first");
        auto *second = dialog->findChild<QPushButton *>("dialog-second");
        QVERIFY(first->hasFocus());
        // Tab cycles inside the overlay: the page below is out of reach.
        for (QWidget *expected :
             {static_cast<QWidget *>(second), static_cast<QWidget *>(first), static_cast<QWidget *>(second)}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), first);

        dialog->close();
        QCOMPARE(QApplication::focusWidget(), w.field);

        // A page that chose its own focus keeps it; the one below gets its focus back later.
        Route *page = w.nav->push([](QWidget *parent) {
            auto *box = new QWidget(parent);
            auto *layout = new QVBoxLayout(box);
            auto *a = new QLineEdit(box);
            auto *b = new QLineEdit(box);
            b->setObjectName("chosen");
            layout->addWidget(a);
            layout->addWidget(b);
            b->setFocus();
            return box;
        });
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("chosen"));
        page->close();
        QCOMPARE(QApplication::focusWidget(), w.field);

        // The control that had the focus went while a dialog covered it: the focus goes to the
        // route's fallback, not to its first control.
        auto *writeHere = new QLineEdit(w.field->parentWidget());
        writeHere->show();
        Route::of(w.field)->addFocusFallback(writeHere);
        w.button->setFocus(Qt::TabFocusReason);
        Route *again = w.nav->push(overlayWithButtons("dialog"));
        w.button->hide();
        again->close();
        QCOMPARE(QApplication::focusWidget(), writeHere);
    }

    // A container that took the focus with a click (a list hearing its keys) is no stop: Tab goes
    // on from where it stands, not from the top of the page.
    void tabFromAClickedContainerGoesOnFromIt()
    {
        OverlayWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QWidget *list = nullptr;
        QLineEdit *before = nullptr, *after = nullptr;
        w.nav->push([&](QWidget *parent) {
            auto *box = new QWidget(parent);
            auto *layout = new QVBoxLayout(box);
            before = new QLineEdit(box);
            list = new QWidget(box);
            list->setFocusPolicy(Qt::ClickFocus);
            auto *rows = new QVBoxLayout(list);
            for (const char *name : {"row-1", "row-2"}) {
                auto *row = new QPushButton(QString::fromLatin1(name), list);
                row->setObjectName(QString::fromLatin1(name));
                rows->addWidget(row);
            }
            after = new QLineEdit(box);
            layout->addWidget(before);
            layout->addWidget(list);
            layout->addWidget(after);
            return box;
        });
        QTRY_VERIFY(list->isVisible());
        list->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(list, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("row-1"));
        list->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(list, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), before);
    }

    // A screen rebuilt while the focus was away (under a dialog) or on it: the control made in
    // the old one's place, by its name, takes the focus, not the fallback nor the first control;
    // with two of that name neither is guessed.
    void focusGoesToTheControlThatReplacedItsWidget_data()
    {
        QTest::addColumn<bool>("underDialog");
        QTest::addColumn<int>("made");
        QTest::newRow("under a dialog") << true << 1;
        QTest::newRow("on the shown page") << false << 1;
        QTest::newRow("two of the name") << true << 2;
    }
    void focusGoesToTheControlThatReplacedItsWidget()
    {
        QFETCH(bool, underDialog);
        QFETCH(int, made);
        OverlayWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        Route::of(w.field)->addFocusFallback(w.field);
        QWidget *pane = w.button->parentWidget();
        auto *box = new QWidget(pane);
        pane->layout()->addWidget(box);
        auto rebuild = [box](int count) {
            qDeleteAll(box->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
            delete box->layout();
            auto *l = new QVBoxLayout(box);
            for (int i = 0; i < count; ++i) {
                auto *b = new QPushButton(QStringLiteral("Add task"), box);
                b->setObjectName(QStringLiteral("add"));
                l->addWidget(b);
            }
            box->show();
            return box->findChild<QPushButton *>(QStringLiteral("add"));
        };
        rebuild(1)->setFocus(Qt::TabFocusReason);
        if (underDialog) {
            Route *dialog = w.nav->push(overlayWithButtons("dialog"));
            QPushButton *now = rebuild(made);
            dialog->close();
            QCOMPARE(QApplication::focusWidget(), made == 1 ? static_cast<QWidget *>(now) : w.field);
        } else {
            QPushButton *now = rebuild(made);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(now));
        }
    }

    // A control disabled while it works, with no fallback shown (the composer on another tab):
    // the focus stays in its card, not at the top of the window.
    void focusOfADisabledControlStaysInItsCard()
    {
        OverlayWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto *card = new QWidget(w.button->parentWidget());
        auto *row = new QHBoxLayout(card);
        auto *open = new QPushButton(QStringLiteral("launch-plan.pdf"), card);
        auto *review = new QPushButton(QStringLiteral("Request changes"), card);
        row->addWidget(open);
        row->addWidget(review);
        w.button->parentWidget()->layout()->addWidget(card);
        card->show();
        QTRY_VERIFY(review->isVisible());
        review->setFocus(Qt::TabFocusReason);
        review->setEnabled(false);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(open));
    }

    // The widget holding the focus in the top route goes away there (hidden, disabled or
    // deleted): the route's fallback takes the focus, never nothing, so keys still arrive.
    void focusThatLosesItsWidgetGoesToTheFallback_data()
    {
        QTest::addColumn<QString>("how");
        for (const char *how : {"hidden", "disabled", "deleted"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }
    void focusThatLosesItsWidgetGoesToTheFallback()
    {
        QFETCH(QString, how);
        OverlayWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        Route::of(w.field)->addFocusFallback(w.field);
        auto *leave = new QPushButton(QStringLiteral("Leave"), w.button->parentWidget());
        leave->show();
        leave->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), leave);
        if (how == QLatin1String("hidden"))
            leave->hide();
        else if (how == QLatin1String("disabled"))
            leave->setEnabled(false);
        else
            delete leave;
        QTRY_COMPARE(QApplication::focusWidget(), w.field);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestNavigator)
#include "tst_navigator.moc"
