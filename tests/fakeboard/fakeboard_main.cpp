// fakeboard [--port N] [--model FILE]: the fake tool server as a program, one flushed line
// per packet received and per protocol error.
#include "fakeboard.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

int usage()
{
    std::fprintf(stderr, "usage: fakeboard [--port N] [--model FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    uint16_t port = 0;
    QString modelFile;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--port") && i + 1 < args.size()) {
            bool ok = false;
            const uint value = args[++i].toUInt(&ok);
            if (!ok || value > 65535)
                return usage();
            port = uint16_t(value);
        } else if (args[i] == QLatin1String("--model") && i + 1 < args.size()) {
            modelFile = args[++i];
        } else {
            return usage();
        }
    }

    FakeBoard board;
    if (!modelFile.isEmpty()) {
        QFile file(modelFile);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(modelFile));
            return 1;
        }
        if (!board.setModelJson(file.readAll())) {
            std::fprintf(stderr, "model is not JSON: %s\n", qPrintable(modelFile));
            return 1;
        }
    }
    board.setPacketListener([](const FakeBoardPacket &packet) {
        std::printf("packet cmd=%d bytes=%d payload=%s\n", packet.commandID, packet.raw.size(), packet.payload.constData());
        std::fflush(stdout);
    });
    board.setProtocolErrorListener([](const QString &what) {
        std::printf("protocol-error %s\n", qPrintable(what));
        std::fflush(stdout);
    });
    if (!board.start(port)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    std::printf("listening 127.0.0.1:%u\n", unsigned(board.port()));
    std::fflush(stdout);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!g_stop)
        ::usleep(50 * 1000);
    board.stop();
    return 0;
}
