// The libraries the first frame does not need come in modules loaded on first use: a module is
// found where it is looked for, a missing or broken one is reported as absent, and neither the
// audio chain nor the keyring's client is in the process before something asks for it.
#include "platform/audio_player.h"
#include "platform/module_loader.h"
#include "platform/secret_items.h"
#include "platform/secure_storage.h"
#include "platform/sound_devices.h"
#include "platform/voice_capture.h"

#include "keyring/secret_service.h"
#include "support/mapped_libraries.h"
#include "support/run_sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::platform;
using ruvo::test::mapped;

namespace {

// The built module's file, wherever the loader finds it.
QString builtModule(const QString &name)
{
    for (const QString &folder : moduleFolders()) {
        const QString path = QDir(folder).filePath(QStringLiteral("lib%1.so").arg(name));
        if (QFile::exists(path))
            return path;
    }
    return {};
}

// A short silent WAV: 16-bit mono at 16 kHz.
QByteArray silentWav()
{
    const QByteArray samples(3200, '\0');
    QByteArray wav;
    const auto u32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char(v >> (8 * i)));
    };
    const auto u16 = [&wav](quint16 v) {
        wav.append(char(v));
        wav.append(char(v >> 8));
    };
    wav.append("RIFF");
    u32(36 + quint32(samples.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    wav.append("data");
    u32(quint32(samples.size()));
    return wav + samples;
}

} // namespace

class TestPlatformModules : public QObject {
    Q_OBJECT

private slots:
    // These two run first: the process has loaded no module yet.

    // Making a player or a recorder brings no audio library in; the first question to the device
    // does.
    void theAudioChainLoadsAtTheFirstUse()
    {
        QVERIFY(!mapped("libQt6Multimedia"));
        AudioPlayerPtr player = systemAudioPlayers()();
        DeviceVoiceCapture capture;
        QVERIFY(!mapped("libQt6Multimedia"));
        test::runSync(capture.hasPermission());
        QVERIFY(mapped("libruvo_audio"));
        QVERIFY(mapped("libQt6Multimedia"));
        player->release();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 test::runSync(player->play(silentWav(), QStringLiteral("audio/wav"))));
    }

    // A voice note plays through the machine's media back-end until it stops, or is reported failed
    // (a machine without sound): making the back-end's player crashed when its plugins were missing.
    void aSoundPlaysThroughTheMediaBackEnd()
    {
        const SoundDevices *devices = soundDevices();
        QVERIFY(devices);
        bool ended = false;
        SoundOutputEvents events;
        events.state = [&ended](SoundOutputEvents::State s) {
            ended |= s == SoundOutputEvents::State::completed || s == SoundOutputEvents::State::stopped;
        };
        events.position = [](qint64) {};
        events.duration = [](qint64) {};
        events.failed = [&ended] { ended = true; };
        std::unique_ptr<SoundOutput> output = devices->output(std::move(events));
        output->play(silentWav());
        QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
    }

    // The store's first use asks the keyring, which brings its client in; choosing it does not.
    void theKeyringClientLoadsAtTheFirstUse()
    {
        std::unique_ptr<testing::DesktopKeyring> desktop;
        testing::desktopKeyringIn(desktop);
        QVERIFY(!mapped("libsecret"));
        const std::shared_ptr<Keyring> keyring = systemKeyring();
        QVERIFY(keyring);
        QVERIFY(!mapped("libsecret"));
        QTemporaryDir dir;
        auto store = makeProfileStorage(dir.path(), keyring);
        test::runSync(store->write(QStringLiteral("ruvo.layout.v1"), QStringLiteral("classic")));
        QVERIFY(mapped("libruvo_keyring"));
        QVERIFY(mapped("libsecret"));
        QCOMPARE(desktop->service().secretsWhere({{QStringLiteral("key"), QStringLiteral("ruvo.layout.v1")}}).size(),
                 1);
    }

    void aModuleComesFromTheFirstFolderThatHoldsIt_data()
    {
        QTest::addColumn<QStringList>("contents"); // per folder: "", "module" or "junk"
        QTest::addColumn<bool>("found");
        QTest::newRow("nowhere") << QStringList{QString()} << false;
        QTest::newRow("not a library") << QStringList{QStringLiteral("junk")} << false;
        QTest::newRow("beside") << QStringList{QStringLiteral("module")} << true;
        QTest::newRow("in a later folder")
            << QStringList{QString(), QStringLiteral("junk"), QStringLiteral("module")} << true;
    }

    void aModuleComesFromTheFirstFolderThatHoldsIt()
    {
        QFETCH(QStringList, contents);
        QFETCH(bool, found);
        const QString built = builtModule(QLatin1String(soundDevicesModule));
        QVERIFY2(!built.isEmpty(), "the audio module is built beside the application library");
        QTemporaryDir root;
        QStringList folders;
        for (int i = 0; i < contents.size(); ++i) {
            const QString folder = root.filePath(QString::number(i));
            QVERIFY(QDir().mkpath(folder));
            const QString file = QDir(folder).filePath(QFileInfo(built).fileName());
            if (contents[i] == QLatin1String("module"))
                QVERIFY(QFile::copy(built, file));
            if (contents[i] == QLatin1String("junk")) {
                QFile junk(file);
                QVERIFY(junk.open(QIODevice::WriteOnly));
                junk.write("not a shared object");
            }
            folders << folder;
        }
        void *entry = moduleEntry(QLatin1String(soundDevicesModule), soundDevicesEntry, folders);
        QCOMPARE(entry != nullptr, found);
        if (found)
            QVERIFY(reinterpret_cast<SoundDevicesEntry>(entry)()->output);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestPlatformModules)
#include "tst_platform_modules.moc"
