// Times the board link's receive path: the extractor alone on a 5 MiB answer and a 48 MiB
// "SendFile" in 4 KiB chunks and on 100 000 merged 60-byte messages in one chunk, MurmurHash2
// over 64 MiB, and the longest run of slotTcpReadData while a 5 MiB answer arrives from the
// fake board over loopback (no generator takes it). Usage: boardlink_bench [runs]
//
// One extractor per case lives through all runs, as the window's lives through a connection:
// the first run (the first frame after connecting) writes fresh memory, the later ones reuse
// it. Both are printed, with the page faults of each, beside plain copies into fresh and into
// written memory.
#include "fakeboard.h"
#include "frameextractor.h"
#include "iqstudio.h"
#include "murmurhash2.h"
#include "parampacket.h"
#include "prompts.h"
#include "toolservermessage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeMs(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e6;
}

void report(const char *what, const std::vector<double> &runs, double budget)
{
    const double m = median(runs);
    std::printf("%-52s median %8.2f ms  (budget %5.1f ms)%s\n", what, m, budget, m <= budget ? "" : "  OVER");
}

long minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Runs of one case: the first apart, the median of the others against the budget.
struct Case {
    std::vector<double> ms;
    std::vector<long> faults;

    void time(const std::function<void()> &fn)
    {
        const long before = minorFaults();
        ms.push_back(timeMs(fn));
        faults.push_back(minorFaults() - before);
    }
    void print(const char *what, double budget) const
    {
        std::printf("%-52s first  %8.2f ms  (%ld page faults)\n", what, ms.front(), faults.front());
        const std::vector<double> later(ms.begin() + 1, ms.end());
        std::vector<long> laterFaults(faults.begin() + 1, faults.end());
        std::sort(laterFaults.begin(), laterFaults.end());
        const double m = median(later);
        const auto range = std::minmax_element(later.begin(), later.end());
        std::printf("%-52s later  %8.2f ms  [%.2f..%.2f] (%ld page faults)  (budget %5.1f ms)%s\n", "", m,
                    *range.first, *range.second, laterFaults[laterFaults.size() / 2], budget,
                    m <= budget ? "" : "  OVER");
    }
};

int feedChunks(FrameExtractor &x, const QByteArray &stream, bool quiet)
{
    int frames = 0;
    for (int at = 0; at < stream.size(); at += 4096) {
        x.feed(stream.constData() + at, qMin(4096, stream.size() - at));
        frames += x.takeFrames().size();
    }
    if (quiet)
        x.quietTimePassed();
    return frames + x.takeFrames().size();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 7;

    const QByteArray answer = encodeParamPacket(kParamPacketRead, QByteArray(int(kParamPacketMaxPayload), ' '));
    QByteArray data48(48 << 20, '\0');
    for (int i = 0; i < data48.size(); ++i)
        data48[i] = char((i * 131) >> 3);
    const QByteArray sendFile = buildToolServerMessage("SendFile", {"awb.raw", data48});
    QByteArray merged;
    // 60 bytes on the wire: the filler takes what the framing leaves.
    const int framing = buildToolServerMessage("FileTransfer", {"Success", QByteArray()}).size();
    const QByteArray one = buildToolServerMessage("FileTransfer", {"Success", QByteArray(60 - framing, 'n')});
    for (int i = 0; i < 100000; ++i)
        merged += one;

    volatile uint32_t sink = 0;
    std::vector<double> h;
    Case a, s, m;
    FrameExtractor forAnswer, forSendFile, forMerged;
    for (int r = 0; r < runs; ++r) {
        int n = 0;
        a.time([&] { n = feedChunks(forAnswer, answer, false); });
        if (n != 1)
            std::printf("answer: %d frames\n", n);
        s.time([&] { n = feedChunks(forSendFile, sendFile, true); });
        if (n != 1)
            std::printf("SendFile: %d frames\n", n);
        m.time([&] {
            forMerged.feed(merged);
            n = forMerged.takeFrames().size();
        });
        if (n != 100000)
            std::printf("merged: %d frames\n", n);
    }
    // What the machine takes to copy the same bytes into a fresh buffer in 4 KiB steps.
    std::vector<double> refA, refS;
    for (int r = 0; r < runs; ++r) {
        for (auto [stream, out] : {std::pair{&answer, &refA}, std::pair{&sendFile, &refS}}) {
            out->push_back(timeMs([&] {
                QByteArray copy;
                for (int at = 0; at < stream->size(); at += 4096)
                    copy.append(stream->constData() + at, qMin(4096, stream->size() - at));
                sink += uint32_t(copy.size());
            }));
        }
    }
    // The same copies into memory written before: what is left when no page is touched first.
    std::vector<double> warmS;
    std::vector<char> warm(size_t(sendFile.size()), '\0');
    for (int r = 0; r < runs; ++r) {
        warmS.push_back(timeMs([&] {
            for (int at = 0; at < sendFile.size(); at += 4096)
                std::memcpy(warm.data() + at, sendFile.constData() + at, size_t(qMin(4096, sendFile.size() - at)));
        }));
        sink += uint32_t(warm[size_t(r)]);
    }
    std::printf("message size %d bytes\n", one.size());
    std::printf("reference: 5 MiB appended in 4 KiB steps to a fresh buffer   median %8.2f ms\n", median(refA));
    std::printf("reference: 48 MiB appended in 4 KiB steps to a fresh buffer  median %8.2f ms\n", median(refS));
    std::printf("reference: 48 MiB copied in 4 KiB steps to written memory    median %8.2f ms\n", median(warmS));
    a.print("extractor: 5 MiB answer, 4 KiB chunks", 5);
    s.print("extractor: 48 MiB SendFile, 4 KiB chunks", 50);
    m.print("extractor: 100 000 60-byte messages, one chunk", 50);

    const QByteArray data64(64 << 20, 'h');
    for (int r = 0; r < runs; ++r)
        h.push_back(timeMs([&] { sink = sink + MurmurHash2(data64.constData(), size_t(data64.size()), 0x61); }));
    report("MurmurHash2 over 64 MiB", h, 60);

    // The receive slot over loopback.
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    ScriptedPrompts prompts;
    FakeBoard board;
    board.start();
    IqStudio w;
    w.m_ReplyGenerator = nullptr;
    QObject::disconnect(w.m_Socket, &QTcpSocket::readyRead, &w, &IqStudio::slotTcpReadData);
    double longest = 0, last = 0;
    int calls = 0;
    // The call that completes the answer also parses it and writes "Read.json": kept apart.
    QObject::connect(w.m_Socket, &QTcpSocket::readyRead, &w, [&] {
        const double ms = timeMs([&] { w.slotTcpReadData(); });
        if (QFileInfo::exists("Read.json"))
            last = ms;
        else
            longest = std::max(longest, ms);
        ++calls;
    });
    w.m_Socket->connectToHost(QStringLiteral("127.0.0.1"), board.port());
    w.m_Socket->waitForConnected(5000);
    board.waitForConnection(5000);
    const QByteArray head = R"([{"path":"/x","value":")";
    const QByteArray tail = "\"}]";
    const QByteArray text = head + QByteArray(int(kParamPacketMaxPayload) - head.size() - tail.size(), 'v') + tail;
    std::vector<double> slot, final;
    for (int r = 0; r < runs; ++r) {
        longest = 0;
        last = 0;
        calls = 0;
        // From another thread: the answer is larger than the socket buffers.
        std::thread sender([&] { board.sendUnsolicited(text); });
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists("Read.json") && t.elapsed() < 20000)
            app.processEvents(QEventLoop::AllEvents, 5);
        sender.join();
        QFile::remove("Read.json");
        slot.push_back(longest);
        final.push_back(last);
    }
    std::printf("receive calls per answer (last run): %d\n", calls);
    report("slotTcpReadData longest run while a 5 MiB answer arrives", slot, 20);
    std::printf("slotTcpReadData completing run (text, parse, Read.json)   median %8.2f ms\n", median(final));
    board.stop();
    return 0;
}
