// Uploads a 100 MiB file from disk to a loopback server that discards what it reads, and prints
// the resident memory the upload adds (sampled at every progress report) next to the chunk size,
// and the rate. The streamed upload should stay near a few chunks, never near the file size.

#include "compose/attachable_file.h"
#include "server/api.h"
#include "server/attachment_api.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdio>

using namespace ruvo;

namespace {

qint64 residentKiB(const char *field = "VmRSS:")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Reads each request's head, throws its body away as it arrives, and answers with an attachment.
class DiscardServer : public QTcpServer {
public:
    DiscardServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
    }

private:
    void serve(QTcpSocket *socket)
    {
        auto head = std::make_shared<QByteArray>();
        auto left = std::make_shared<qint64>(-1);
        connect(socket, &QTcpSocket::readyRead, socket, [socket, head, left] {
            if (*left < 0) {
                *head += socket->read(64 * 1024);
                const qsizetype end = head->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const qsizetype at = head->toLower().indexOf("content-length:");
                const qint64 length = head->mid(at + 15, head->indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                *left = length - (head->size() - end - 4);
            }
            *left -= socket->skip(socket->bytesAvailable());
            if (*left == 0) {
                const QByteArray body =
                    R"({"id":"f1","name":"big.bin","content_type":"application/octet-stream","size":104857600})";
                socket->write("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
                *left = -2;
            }
        });
    }
};

// Runs the upload to its end on a loop of the benchmark's own.
QCoro::Task<> drive(QCoro::Task<Attachment> task, std::optional<Attachment> *out, QString *error, QEventLoop *loop)
{
    try {
        *out = co_await std::move(task);
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
    }
    loop->quit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 length = kAttachmentMaxBytes;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        const QByteArray block(1 << 20, 'x');
        for (qint64 written = 0; written < length; written += block.size())
            file.write(block);
    }

    DiscardServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 1;
    RuvoApi api(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()), Timers::system());

    const qint64 before = residentKiB();
    qint64 peak = before;
    int reports = 0;
    UploadProgress progress = [&](qint64, qint64) {
        ++reports;
        peak = std::max(peak, residentKiB());
    };
    LocalAttachableFile file(path);
    QElapsedTimer timer;
    timer.start();
    std::optional<Attachment> result;
    QString error;
    QEventLoop loop;
    drive(uploadAttachmentStream(api, QStringLiteral("general"), file.name(), file.openRead(), length, progress),
          &result, &error, &loop);
    if (!result && error.isEmpty())
        loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!result) {
        std::printf("upload failed: %s\n", qPrintable(error));
        return 1;
    }
    const Attachment &uploaded = *result;

    std::printf("upload of %lld bytes (%s) in %.2f s: %.1f MiB/s, %d progress reports\n", (long long)length,
                qPrintable(attachmentSize(uploaded.size())), seconds, length / 1048576.0 / seconds, reports);
    std::printf("resident memory: %lld KiB before, %lld KiB at most during the upload (+%lld KiB); chunk %lld KiB\n",
                (long long)before, (long long)peak, (long long)(peak - before),
                (long long)(LocalAttachableFile::kChunkBytes / 1024));
    return 0;
}
