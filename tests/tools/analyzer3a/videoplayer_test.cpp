// The player on tiny media written at test time with libavcodec's own encoders.
#include "testmedia.h"
#include "videoplayer.h"
#include "videowidget.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Plays tiny written media files and local TCP ports through a VideoPlayer and checks the pictures
// it hands over and the order of its signals. PlayerRun joins one player to one widget: on sigYuv
// it takes the picture out of the widget's mailbox, while the close signal and the message texts
// go into one shared list, so their relative order can be compared. runToEnd starts the player,
// pumps events until the close arrives or time runs out, and stops the player. The tests read the
// two lists after that.
struct PlayerRun
{
    explicit PlayerRun(const QString &url) : player(url, &widget)
    {
        QObject::connect(&player, &VideoPlayer::signalClosertsp, [this] { order << QStringLiteral("close"); });
        QObject::connect(&player, &VideoPlayer::signalSendMsg, [this](const QString &m) { order << m; });
        QObject::connect(&player, &VideoPlayer::sigYuv, [this] {
            // An empty mailbox gives a null pointer; leaving it out lets the tests dereference
            // what is in the list.
            if (Nv12PicturePtr p = widget.mailbox()->take())
                pictures << p;
        });
    }
    // Returns whether the close signal came within ms. A false result means the wait ran out, so
    // callers assert on it before they look at the lists.
    bool runToEnd(int ms = 15000)
    {
        player.start();
        QElapsedTimer clock;
        clock.start();
        while (!order.contains(QStringLiteral("close")) && clock.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        // The failure text follows the close, so the loop can leave before it has arrived. One
        // more round of events after the stop delivers what is still queued.
        player.stopPlay();
        QCoreApplication::processEvents();
        return order.contains(QStringLiteral("close"));
    }
    // The player is built with a pointer to the widget, so the widget must be declared first; it
    // is then also destroyed after the player.
    VideoWidget widget;
    VideoPlayer player;
    QStringList order;
    QList<Nv12PicturePtr> pictures;
};

class VideoPlayerTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
};

TEST_F(VideoPlayerTest, MjpegPicturesComeAtStreamSizeAsFlatNv12)
{
    const QString path = dir.filePath(QStringLiteral("grey.avi"));
    ASSERT_TRUE(writeTestMedia(path, AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 64, 48, 3, false));
    PlayerRun run(path);
    ASSERT_TRUE(run.runToEnd());
    EXPECT_EQ(run.order, QStringList{QStringLiteral("close")}); // the end of file says nothing
    ASSERT_FALSE(run.pictures.isEmpty());
    const Nv12PicturePtr p = run.pictures.last();
    EXPECT_EQ(p->width, 64);
    EXPECT_EQ(p->height, 48);
    // 64 * 48 = 3072 luma bytes followed by 1536 bytes of interleaved chroma make 4608, which
    // leaves no room for row padding.
    ASSERT_EQ(p->bytes.size(), 64 * 48 * 3 / 2);
    // Full-range grey scaled as limited range: luma 128 stays near 128 after the JPEG range
    // is read as the ordinary one; chroma at 128.
    for (int i : {0, 64 * 24 + 32, 64 * 48 - 1})
        EXPECT_NEAR(uchar(p->bytes.at(i)), 128, 3) << i;
    // 3072 is the first U byte, 3073 the first V byte and 4607 the last V byte, so both chroma
    // components are sampled.
    for (int i : {64 * 48, 64 * 48 + 1, 64 * 48 * 3 / 2 - 1})
        EXPECT_NEAR(uchar(p->bytes.at(i)), 128, 3) << i;
}

TEST_F(VideoPlayerTest, Mpeg4BehindAnAudioStreamDecodesTheVideo)
{
    const QString path = dir.filePath(QStringLiteral("av.mkv"));
    ASSERT_TRUE(writeTestMedia(path, AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 48, 32, 4, true, true, 90));
    PlayerRun run(path);
    ASSERT_TRUE(run.runToEnd());
    EXPECT_EQ(run.order, QStringList{QStringLiteral("close")});
    ASSERT_FALSE(run.pictures.isEmpty());
    EXPECT_EQ(run.pictures.last()->width, 48);
    // The last argument given to writeTestMedia, 90, comes back as luma; byte 10 lies in the first
    // row of a 48-wide picture.
    EXPECT_NEAR(uchar(run.pictures.last()->bytes.at(10)), 90, 3);
}

TEST_F(VideoPlayerTest, FailuresCloseFirstThenSayWhy)
{
    const QString audioOnly = dir.filePath(QStringLiteral("a.wav"));
    ASSERT_TRUE(writeTestMedia(audioOnly, AV_CODEC_ID_NONE, AV_PIX_FMT_NONE, 0, 0, 0, true, false));
    // Listening on a port chosen by the system and closing again yields a port number where nobody
    // answers, so the connection is refused at once.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    struct Row {
        QString url;
        QString text;
    };
    const Row rows[] = {{audioOnly, QStringLiteral("Failed to get video stream index!")},
                        {QStringLiteral("rtsp://127.0.0.1:%1/live/0").arg(port), QStringLiteral("Failed to open video!")},
                        {dir.filePath(QStringLiteral("missing.mkv")), QStringLiteral("Failed to open video!")}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.url.toStdString());
        PlayerRun run(row.url);
        ASSERT_TRUE(run.runToEnd());
        EXPECT_EQ(run.order, (QStringList{QStringLiteral("close"), row.text}));
    }
}

TEST_F(VideoPlayerTest, OtherFailuresThroughTheSeams)
{
    const QString path = dir.filePath(QStringLiteral("grey.avi"));
    ASSERT_TRUE(writeTestMedia(path, AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 16, 16, 1, false));
    {
        PlayerRun run(path);
        // A seam has to be replaced before runToEnd, which starts the player.
        run.player.seams.findStreamInfo = [](AVFormatContext *) { return -1; };
        ASSERT_TRUE(run.runToEnd());
        EXPECT_EQ(run.order, (QStringList{"close", "Failed to get video stream information!"}));
    }
    {
        PlayerRun run(path);
        run.player.seams.findDecoder = [](int) -> const AVCodec * { return nullptr; };
        ASSERT_TRUE(run.runToEnd());
        EXPECT_EQ(run.order, (QStringList{"close", "Failed to open decoder!"}));
    }
}

TEST_F(VideoPlayerTest, SilentListenerFailsAfterTheTimeOutAndStopReturns)
{
    QTcpServer silent;
    // The system completes the TCP connection for a listening socket, but no RTSP answer follows,
    // so the open can end only by its own time-out.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("rtsp://127.0.0.1:%1/live/0").arg(silent.serverPort());
    {
        PlayerRun run(url);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(run.runToEnd(10000));
        EXPECT_EQ(run.order, (QStringList{"close", "Failed to open video!"}));
        // runToEnd may wait 10 s, yet the player must give up by itself in under 6 s.
        EXPECT_LT(clock.elapsed(), 6000);
    }
    PlayerRun stopped(url);
    stopped.player.start();
    // The pause lets the player get into the blocking open, so that stopPlay has to interrupt it
    // and not merely prevent it.
    QThread::msleep(300);
    QElapsedTimer clock;
    clock.start();
    stopped.player.stopPlay();
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_FALSE(stopped.player.isRunning());
}

} // namespace
