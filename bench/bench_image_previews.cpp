// A channel of 40 image messages (3000 x 2000 pixels each) scrolled down and back up with eight
// messages on screen: prints how many downloads the previews made (each image once is the goal),
// the decode width, the resident memory at the end and its peak while scrolling, and the time taken.
// Prints figures only.
#include "attachments/ui/message_attachments.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/theme/ui/theme_host.h"
#include "server/api.h"
#include "server/attachment_api.h"
#include "workspace/domains/attachments.h"
#include "workspace/workspace_server.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>
#include <deque>

using namespace ruvo;

namespace {

class Host : public RuvoThemeHost {
public:
    // A virtual call made while the base constructor runs would not reach the override below, so
    // the refresh waits for this constructor's body.
    Host() { refreshTheme(); }

protected:
    RuvoThemePtr deriveTheme(const RuvoThemePtr &) override { return ruvoTheme(RuvoTokens::clearDeskLight()); }
};

// Takes the field name with its colon and returns the number after it: "VmRSS:   204800 kB" gives
// 204800. Returns -1 when the status file cannot be opened or has no such line.
qint64 residentKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of 0, so the text is read in one go instead of looping until
    // atEnd().
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QByteArray photo(int i)
{
    QImage image(3000, 2000, QImage::Format_RGB32);
    // 37 shares no factor with 360, so the 40 images get 40 different hues and no two are stored
    // with the same bytes.
    image.fill(QColor::fromHsv((i * 37) % 360, 120, 200));
    QPainter p(&image);
    p.setPen(QPen(Qt::white, 12));
    // Twenty lines, all crossing at the centre (1500, 1000): x = 0 runs from corner to corner, x =
    // 150 from (150, 0) to (2850, 2000).
    for (int x = 0; x < 3000; x += 150)
        p.drawLine(x, 0, 3000 - x, 2000);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Only the loading state holds a row back. A preview that ended in any other state counts as
// ready, and so does a row without cards, so a failed download does not use up the whole wait in
// showRow.
bool allReady(const MessageAttachments *cards)
{
    for (const AttachmentCard *card : cards->cards()) {
        if (card->previewState() == AttachmentCard::PreviewState::loading)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication is constructed, which is when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int kMessages = 40;
    constexpr int kOnScreen = 8;

    testing::WorkspaceServer server;
    if (!server.listen())
        return 1;
    const QString me = server.workspace().addUser(
        {.username = QStringLiteral("myself"), .password = QStringLiteral("correct horse battery")});
    const QString channel = server.workspace().addChannel(QStringLiteral("photos"), {me});
    RuvoApi api(server.origin(), Timers::system());
    api.setToken(server.workspace().createSession(me));
    api.setMe(User::fromJson(server.workspace().user(me)));
    QList<Attachment> files;
    qint64 stored = 0;
    for (int i = 0; i < kMessages; ++i) {
        const QByteArray bytes = photo(i);
        stored += bytes.size();
        // Stored by a direct call into the workspace, not over HTTP, so uploads do not show up in
        // the request count read at the end.
        const QString id = server.workspace().get<testing::AttachmentsDomain>().upload(
            me, channel, QStringLiteral("photo-%1.png").arg(i), bytes);
        files << Attachment({.id = id,
                             .name = QStringLiteral("photo-%1.png").arg(i),
                             .contentType = QStringLiteral("image/png"),
                             .size = bytes.size(),
                             .width = 3000,
                             .height = 2000,
                             .isImage = true});
    }
    // Taken after the uploads, so this baseline already includes whatever making and storing the
    // images left resident.
    const qint64 before = residentKiB("VmRSS:");
    // The peak from here on only: making the images is not what is measured.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // On Linux, writing 5 here resets VmHWM to the current resident size. If the file cannot be
    // opened, the peak printed at the end covers the whole process, image making included.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    // QFile buffers writes, so the reset reaches the kernel at the latest here, before scrolling
    // starts.
    clear.close();

    Host host;
    auto *column = new QVBoxLayout(&host);
    host.resize(900, 900);
    host.show();

    // The rows on screen, top first; a row scrolled out is destroyed with its cards.
    std::deque<MessageAttachments *> rows;
    // Adds the row at the chosen end of both the layout and the deque, which have to stay in the
    // same order, then runs the event loop until its previews settle. After 30 s it gives up
    // without a message and the scroll goes on.
    const auto showRow = [&](int i, bool atTop) {
        auto *cards = new MessageAttachments(&api, Services{}, {files[i]}, &host);
        column->insertWidget(atTop ? 0 : column->count(), cards);
        if (atTop)
            rows.push_front(cards);
        else
            rows.push_back(cards);
        QElapsedTimer wait;
        wait.start();
        while (!allReady(cards) && wait.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    const auto dropRow = [&](bool top) {
        MessageAttachments *gone = top ? rows.front() : rows.back();
        top ? rows.pop_front() : rows.pop_back();
        delete gone;
    };

    QElapsedTimer clock;
    clock.start();
    // Each row is added before one is dropped, so nine exist for a moment. The way down ends with
    // messages 32 to 39 on screen.
    for (int i = 0; i < kMessages; ++i) {
        showRow(i, false);
        if (int(rows.size()) > kOnScreen)
            dropRow(true);
    }
    // Starts at 31, the first message above those still shown, and ends with 0 to 7 on screen.
    // That makes 40 + 32 = 72 rows built in all, so meeting the goal of 40 downloads means the 32
    // rebuilt rows fetched nothing.
    for (int i = kMessages - kOnScreen - 1; i >= 0; --i) {
        showRow(i, true);
        dropRow(false);
    }
    QCoreApplication::processEvents();
    const double elapsed = double(clock.elapsed());

    const int downloads = server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/attachments/*"));
    std::printf("images: %d of 3000 x 2000 (%.1f MB as stored)\n", kMessages, stored / 1048576.0);
    std::printf("preview downloads, down and back up: %d (goal: %d)\n", downloads, kMessages);
    std::printf("previews decoded at width:         %d px\n", rows.front()->cards().value(0)->previewDecodeWidth());
    std::printf("resident before the screen:        %.1f MB\n", before / 1024.0);
    std::printf("resident at the end:               %.1f MB\n", residentKiB("VmRSS:") / 1024.0);
    std::printf("resident peak while scrolling:     %.1f MB\n", residentKiB("VmHWM:") / 1024.0);
    std::printf("scroll down and back up:           %.0f ms\n", elapsed);
    return 0;
}
