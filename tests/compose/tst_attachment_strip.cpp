// The composer strip offscreen: its chips, the upload row while files and a voice note upload,
// and the error row; a picture of the strip while uploading.

#include "compose/attachment_drafts.h"
#include "compose/ui/attachment_composer_strip.h"
#include "kit/theme_host.h"
#include "server/tst_api_support.h"
#include "support/changes.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using ruvo::testing::Reply;

namespace {

// Many chunks, so the upload is still running a few event-loop turns after it started.
class SlowFile : public AttachableFile {
public:
    SlowFile(QString name, int chunks) : m_name(std::move(name)), m_chunks(chunks) {}
    std::function<void(int)> beforeRead;
    QString name() const override { return m_name; }
    std::optional<qint64> lengthSync() const override { return qint64(m_chunks) * kChunk; }
    QCoro::Task<std::optional<qint64>> length() override { co_return lengthSync(); }
    ChunkSourcePtr openRead() override { return std::make_unique<Source>(this); }
    QCoro::Task<QByteArray> readAsBytes() override { co_return QByteArray(int(*lengthSync()), 'x'); }

private:
    static constexpr int kChunk = 64 * 1024;
    class Source : public ChunkSource {
    public:
        explicit Source(SlowFile *file) : m_file(file) {}
        std::optional<QByteArray> next() override
        {
            if (m_file->beforeRead)
                m_file->beforeRead(m_index);
            if (m_index >= m_file->m_chunks)
                return std::nullopt;
            ++m_index;
            return QByteArray(kChunk, 'x');
        }

    private:
        SlowFile *m_file;
        int m_index = 0;
    };
    QString m_name;
    int m_chunks;
};

Attachment held(const QString &id, const QString &name, const QString &type, qint64 size, bool image = false)
{
    return Attachment({.id = id, .name = name, .contentType = type, .size = size, .isImage = image});
}

struct Screen {
    SignedIn w;
    QString channel;
    std::unique_ptr<AttachmentDraftController> controller;
    std::unique_ptr<FixedHost> host;
    AttachmentComposerStrip *strip = nullptr;

    explicit Screen(QList<Attachment> initial)
    {
        channel = w.server.workspace().addChannel(QStringLiteral("general"), {w.aliceId});
        AttachmentDraftController::Chooser none = []() -> QCoro::Task<AttachableFiles> { co_return AttachableFiles(); };
        controller = std::make_unique<AttachmentDraftController>(*w.api, channel, none, initial, Clock::system());
        host = std::make_unique<FixedHost>(ruvoTheme(RuvoTokens::clearDeskLight()));
        auto *column = new QVBoxLayout(host.get());
        column->setContentsMargins(16, 16, 16, 8);
        strip = new AttachmentComposerStrip(controller.get(), host.get());
        column->addWidget(strip);
        column->addStretch();
        host->resize(520, 150);
        host->show();
        QApplication::setActiveWindow(host.get());
    }
    QString uploadText() const { return strip->findChild<QLabel *>(QStringLiteral("attachmentUploadText"))->text(); }
    bool uploadRowShown() const
    {
        return strip->findChild<QWidget *>(QStringLiteral("attachmentUploadRow"))->isVisible();
    }
    QList<QToolButton *> removeButtons() const
    {
        QList<QToolButton *> out;
        for (QToolButton *b : strip->findChildren<QToolButton *>(QStringLiteral("attachmentRemove")))
            if (b->isVisible())
                out << b;
        return out;
    }
};

} // namespace

class TestAttachmentStrip : public QObject {
    Q_OBJECT

private slots:
    void uploadTexts_data();
    void uploadTexts();
    void whileUploading();
    void voiceNoteTurnsWithoutPercentage();
    void chipsRemoveAndError();
    void keysStayInTheirPlace();
};

void TestAttachmentStrip::uploadTexts_data()
{
    QTest::addColumn<std::optional<QString>>("name");
    QTest::addColumn<std::optional<double>>("progress");
    QTest::addColumn<QString>("text");
    const std::optional<QString> report = QStringLiteral("report.pdf");
    QTest::newRow("choosing") << std::optional<QString>() << std::optional<double>()
                              << QStringLiteral("Choosing files…");
    QTest::newRow("started") << report << std::optional<double>(0.0) << QStringLiteral("Uploading report.pdf… 0%");
    QTest::newRow("rounded down") << report << std::optional<double>(0.999)
                                  << QStringLiteral("Uploading report.pdf… 99%");
    QTest::newRow("sent, answer awaited")
        << report << std::optional<double>(1.0) << QStringLiteral("Finishing report.pdf…");
    QTest::newRow("unknown progress") << std::optional<QString>(QStringLiteral("Voice message"))
                                      << std::optional<double>() << QStringLiteral("Uploading Voice message…");
}

void TestAttachmentStrip::uploadTexts()
{
    QFETCH(std::optional<QString>, name);
    QFETCH(std::optional<double>, progress);
    QFETCH(QString, text);
    QCOMPARE(attachmentUploadText(name, progress), text);
}

void TestAttachmentStrip::whileUploading()
{
    Screen s({held(QStringLiteral("f1"), QStringLiteral("Quarterly plan with a long name.pdf"),
                   QStringLiteral("application/pdf"), 245'760),
              held(QStringLiteral("f2"), QStringLiteral("photo.png"), QStringLiteral("image/png"), 1'572'864, true)});
    auto file = std::make_shared<SlowFile>(QStringLiteral("report.pdf"), 60);
    QString seen;
    bool buttonsDisabled = false;
    QImage picture;
    file->beforeRead = [&](int index) {
        if (index != 20)
            return;
        // Looked at on a later turn, once the strip has taken the progress in.
        QTimer::singleShot(0, s.strip, [&] {
            seen = s.uploadText();
            buttonsDisabled = !s.removeButtons().isEmpty();
            for (QToolButton *b : s.removeButtons())
                buttonsDisabled = buttonsDisabled && !b->isEnabled();
            picture = s.host->grab().toImage();
        });
    };
    runSync(s.controller->addFiles({file}));
    QVERIFY2(QRegularExpression(QStringLiteral("^Uploading report\\.pdf… \\d+%$")).match(seen).hasMatch(),
             qPrintable(seen));
    QVERIFY(buttonsDisabled);
    QVERIFY(!picture.isNull());
    const QString out = QDir::temp().filePath(QStringLiteral("ruvo-attachment-strip-uploading.png"));
    QVERIFY(picture.save(out));

    deliverChanges();
    QVERIFY(!s.uploadRowShown());
    QCOMPARE(s.removeButtons().size(), 3);
    for (QToolButton *b : s.removeButtons())
        QVERIFY(b->isEnabled());
}

void TestAttachmentStrip::voiceNoteTurnsWithoutPercentage()
{
    Screen s({});
    s.w.server.script(QStringLiteral("POST"), QStringLiteral("/api/channels/*/attachments"), Reply::real().after(300));
    const auto running = inBackground(s.controller->attachVoiceNote("RIFF...."));
    deliverChanges();
    QVERIFY(s.uploadRowShown());
    QCOMPARE(s.uploadText(), QStringLiteral("Uploading Voice message…"));
    const QImage picture = s.host->grab().toImage();
    QVERIFY(picture.save(QDir::temp().filePath(QStringLiteral("ruvo-attachment-strip-voice.png"))));
    QVERIFY(running->wait());
    QCOMPARE(running->result, QStringLiteral("ok"));
}

void TestAttachmentStrip::chipsRemoveAndError()
{
    Screen s({held(QStringLiteral("f1"), QStringLiteral("a.txt"), QStringLiteral("text/plain"), 3),
              held(QStringLiteral("f2"), QStringLiteral("b.wav"), QStringLiteral("audio/wav"), 2048)});
    const QList<QToolButton *> buttons = s.removeButtons();
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(buttons[0]->toolTip(), QStringLiteral("Remove a.txt"));
    const auto *label = s.strip->findChild<QLabel *>(QStringLiteral("attachmentChipLabel"));
    QCOMPARE(label->accessibleName(), QStringLiteral("a.txt · 3 B"));

    // Keyboard alone: focus the first remove button and press space.
    buttons[0]->setFocus();
    QTest::keyClick(buttons[0], Qt::Key_Space);
    deliverChanges();
    QCOMPARE(s.controller->attachments().size(), 1);
    QCOMPARE(s.removeButtons().size(), 1);
    QCOMPARE(s.removeButtons()[0]->toolTip(), QStringLiteral("Remove b.wav"));
    QVERIFY(s.removeButtons()[0]->hasFocus()); // the keyboard stays on the strip

    s.controller->reportDropError(QStringLiteral("You can share up to 5 files per message."));
    deliverChanges();
    QVERIFY(s.removeButtons()[0]->hasFocus());
    const auto *error = s.strip->findChild<QLabel *>(QStringLiteral("attachmentErrorText"));
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("You can share up to 5 files per message."));
    QVERIFY(s.host->grab().toImage().save(QDir::temp().filePath(QStringLiteral("ruvo-attachment-strip-error.png"))));
}

// The keys stay on the chip in their place: the same file through any other change (a sentence
// shown, a resize), the next one after a removal.
void TestAttachmentStrip::keysStayInTheirPlace()
{
    Screen s({held(QStringLiteral("f1"), QStringLiteral("a.txt"), QStringLiteral("text/plain"), 3),
              held(QStringLiteral("f2"), QStringLiteral("b.txt"), QStringLiteral("text/plain"), 3),
              held(QStringLiteral("f3"), QStringLiteral("c.txt"), QStringLiteral("text/plain"), 3)});
    s.removeButtons()[2]->setFocus(Qt::TabFocusReason);
    s.controller->reportDropError(QStringLiteral("You can share up to 5 files per message."));
    deliverChanges();
    QCOMPARE(QApplication::focusWidget()->toolTip(), QStringLiteral("Remove c.txt"));
    s.host->resize(480, 150);
    deliverChanges();
    QCOMPARE(QApplication::focusWidget()->toolTip(), QStringLiteral("Remove c.txt"));

    s.removeButtons()[1]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(s.removeButtons()[1], Qt::Key_Space);
    deliverChanges();
    QCOMPARE(QApplication::focusWidget()->toolTip(), QStringLiteral("Remove c.txt"));
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestAttachmentStrip)
#include "tst_attachment_strip.moc"
