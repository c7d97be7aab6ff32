#include "kit/ui/scope.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

class Source : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

class Other : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

// An owner that is a widget: found as an ancestor.
class Owner : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

class Counter : public QWidget {
public:
    using QWidget::QWidget;
    int changes = 0;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == ScopeChangeEvent::eventType())
            ++changes;
        return QWidget::event(e);
    }
};

} // namespace

class TestScope : public QObject {
    Q_OBJECT
private slots:
    void nearestProviderWins()
    {
        QWidget root;
        auto *middle = new QWidget(&root);
        auto *leaf = new QWidget(middle);
        Source outer, inner;
        Other other;
        provideScope<Source>(&root, &outer);
        provideScope<Other>(&root, &other);
        QCOMPARE(scopeOf<Source>(leaf), &outer);
        provideScope<Source>(middle, &inner);
        QCOMPARE(scopeOf<Source>(leaf), &inner);
        QCOMPARE(scopeOf<Source>(&root), &outer); // the host itself provides
        QCOMPARE(scopeOf<Other>(leaf), &other);
        // Withdrawn: the next one up shows through.
        provideScope<Source>(middle, nullptr);
        QCOMPARE(scopeOf<Source>(leaf), &outer);
    }

    void goneObjectsAndHostsAreNotFound()
    {
        QWidget root;
        auto *leaf = new QWidget(&root);
        {
            Source gone;
            provideScope<Source>(&root, &gone);
            QCOMPARE(scopeOf<Source>(leaf), &gone);
        }
        QCOMPARE(scopeOf<Source>(leaf), nullptr);
        Source kept;
        auto *host = new QWidget(&root);
        auto *under = new QWidget(host);
        provideScope<Source>(host, &kept);
        QCOMPARE(scopeOf<Source>(under), &kept);
        delete host;
        QCOMPARE(scopeOf<Source>(leaf), nullptr);
    }

    void widgetOwnersAreAncestors()
    {
        Owner owner;
        auto *leaf = new QWidget(new QWidget(&owner));
        QCOMPARE(scopeOf<Owner>(leaf), &owner);
        QWidget loose;
        QCOMPARE(scopeOf<Owner>(&loose), nullptr);
        QCOMPARE(scopeOf<Owner>(nullptr), nullptr);
    }

    // A widget that looks up while its host deletes its children (a focused field losing the
    // focus as the window goes) passes the places of the children already gone.
    void lookUpWhileTheHostDeletesItsChildren()
    {
        struct Looker : QWidget {
            using QWidget::QWidget;
            Source **found = nullptr;
            ~Looker() override { *found = scopeOf<Source>(this); }
        };
        Source source;
        Source *found = nullptr;
        auto *root = new QWidget;
        new QWidget(root); // gone before the looker
        auto *looker = new Looker(new QWidget(root));
        looker->found = &found;
        provideScope<Source>(root, &source);
        delete root;
        QCOMPARE(found, &source);
    }

    // Widgets that keep what they found hear when it changes above them.
    void changesAreAnnounced()
    {
        QWidget root;
        auto *host = new Counter(&root);
        auto *below = new Counter(new QWidget(host));
        auto *beside = new Counter(&root);
        Source a, b;
        provideScope<Source>(host, &a);
        QCOMPARE(host->changes, 1);
        QCOMPARE(below->changes, 1);
        QCOMPARE(beside->changes, 0);
        provideScope<Source>(host, &a); // the same again: nothing changes
        QCOMPARE(below->changes, 1);
        provideScope<Source>(host, &b);
        QCOMPARE(below->changes, 2);
        provideScope<Source>(host, nullptr);
        QCOMPARE(below->changes, 3);
        QCOMPARE(scopeOf<Source>(below), nullptr);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestScope)
#include "tst_scope.moc"
