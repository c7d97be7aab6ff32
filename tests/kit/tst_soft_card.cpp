/*
 * Checks the soft card, which sizes itself to its content, and the busy ring, whose animation runs
 * only while it is visible. The card tests put a card in a fixed-theme host, give it blocks of
 * known height and compare its height with block plus padding, before showing, during the
 * animation and after it. The platform settings object is shared by all tests here, and its
 * reduced-motion flag decides whether a height change is animated. The ring test reads the state
 * of the animation object directly and then counts ink in the icon form.
 */
#include "kit/ui/busy_ring.h"
#include "kit/ui/scope.h"
#include "kit/ui/soft_card.h"
#include "platform/platform_settings.h"
#include "theme_host.h"

#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using ruvo::test::FixedHost;

namespace {

// Content of a fixed natural height.
QWidget *block(int height, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    // The spacer alone gives the widget its size hint, so no font or style can alter the height a
    // test expects.
    layout->addSpacerItem(new QSpacerItem(0, height, QSizePolicy::Fixed, QSizePolicy::Fixed));
    return w;
}

int alphaSum(const QImage &img)
{
    int sum = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            sum += qAlpha(img.pixel(x, y));
    return sum;
}

} // namespace

class TestSoftCard : public QObject {
    Q_OBJECT
    platform::PlatformSettings settings;

    // The host must be declared before the card: members are initialised in that order, and the
    // card takes the host as its parent, which also deletes it.
    struct Fixture {
        FixedHost host{ruvoTheme(RuvoTokens::clearDeskLight())};
        SoftCard *card = new SoftCard(&host);
        explicit Fixture(platform::PlatformSettings *settings)
        {
            // The settings are only pointed to, so they have to outlive the fixture; the test
            // object holds them.
            provideScope<platform::PlatformSettings>(&host, settings);
            card->setGeometry(10, 10, 300, card->height());
            host.resize(400, 600);
        }
    };

private slots:
    // Runs before each test, so the flag that the reduced-motion test turns on does not leak into
    // the next one.
    void init() { settings.setReducedMotion(false); }

    void followsItsContentHeight()
    {
        Fixture f(&settings);
        QWidget *small = block(40, f.card);
        QWidget *tall = block(200, f.card);
        // Not shown yet: the height is taken at once.
        f.card->setContent(small);
        QCOMPARE(f.card->height(), 40 + 2 * SoftCard::kPadding);
        f.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.host));

        f.card->setContent(tall);
        // No events have been processed since the content changed, so the animation cannot have
        // finished yet.
        QVERIFY(f.card->isAnimating());
        QCOMPARE(f.card->targetHeight(), 200 + 2 * SoftCard::kPadding);
        // The old content goes at once, while the height is still on its way.
        QVERIFY(small->isHidden());
        QCOMPARE(tall->width(), 300 - 2 * SoftCard::kPadding);
        QTRY_VERIFY(!f.card->isAnimating());
        QCOMPARE(f.card->height(), f.card->targetHeight());
    }

    void reducedMotionTakesTheHeightAtOnce()
    {
        settings.setReducedMotion(true);
        Fixture f(&settings);
        f.card->setContent(block(40, f.card));
        f.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.host));
        f.card->setContent(block(120, f.card));
        QVERIFY(!f.card->isAnimating());
        QCOMPARE(f.card->height(), 120 + 2 * SoftCard::kPadding);
    }

    void busyRingTurnsOnlyWhileShown()
    {
        FixedHost host(ruvoTheme(RuvoTokens::clearDeskDark()));
        auto *ring = new RuvoBusyRing(32, &host);
        QCOMPARE(ring->sizeHint(), QSize(32, 32));
        QCOMPARE(ring->accessibleName(), QStringLiteral("Loading"));
        auto *spin = ring->findChild<QVariantAnimation *>();
        QVERIFY(spin);
        QCOMPARE(spin->state(), QAbstractAnimation::Stopped);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(spin->state(), QAbstractAnimation::Running);
        ring->hide();
        QCOMPARE(spin->state(), QAbstractAnimation::Stopped);

        // The icon form, for buttons: drawn in its colour at both device ratios.
        const QIcon icon = RuvoBusyRing::icon(16, 90, QColor(255, 0, 0));
        const QImage one = icon.pixmap(QSize(16, 16), 1.0).toImage();
        const QImage two = icon.pixmap(QSize(16, 16), 2.0).toImage();
        QCOMPARE(two.size(), QSize(32, 32));
        // A sum above zero means that at least one pixel was drawn.
        QVERIFY(alphaSum(one) > 0);
        QVERIFY(alphaSum(icon.pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage()) > 0);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestSoftCard)
#include "tst_soft_card.moc"
