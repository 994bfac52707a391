// The player on tiny media written at test time with libavcodec's own encoders.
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

// Writes `frames` flat pictures (luma y, chroma 128) with the codec, optionally after an audio
// stream (or audio only); false when a step fails.
bool writeMedia(const QString &path, AVCodecID videoCodec, AVPixelFormat format, int width, int height, int frames,
                bool audioFirst, bool videoToo = true, int y = 128)
{
    AVFormatContext *out = nullptr;
    const QByteArray name = path.toUtf8();
    if (avformat_alloc_output_context2(&out, nullptr, nullptr, name.constData()) < 0)
        return false;
    AVCodecContext *audio = nullptr;
    AVStream *audioStream = nullptr;
    if (audioFirst) {
        const AVCodec *pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        audio = avcodec_alloc_context3(pcm);
        audio->sample_rate = 8000;
        audio->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&audio->ch_layout, 1);
        audio->time_base = AVRational{1, 8000};
        if (avcodec_open2(audio, pcm, nullptr) < 0)
            return false;
        audioStream = avformat_new_stream(out, nullptr);
        avcodec_parameters_from_context(audioStream->codecpar, audio);
        audioStream->time_base = audio->time_base;
    }
    AVCodecContext *video = nullptr;
    AVStream *videoStream = nullptr;
    if (videoToo) {
        const AVCodec *codec = avcodec_find_encoder(videoCodec);
        video = avcodec_alloc_context3(codec);
        video->width = width;
        video->height = height;
        video->pix_fmt = format;
        video->time_base = AVRational{1, 10};
        video->framerate = AVRational{10, 1};
        video->gop_size = 1;
        video->max_b_frames = 0;
        video->global_quality = FF_QP2LAMBDA * 2;
        video->flags |= AV_CODEC_FLAG_QSCALE;
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(video, codec, nullptr) < 0)
            return false;
        videoStream = avformat_new_stream(out, nullptr);
        avcodec_parameters_from_context(videoStream->codecpar, video);
        videoStream->time_base = video->time_base;
    }
    if (avio_open(&out->pb, name.constData(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0)
        return false;
    AVPacket *packet = av_packet_alloc();
    auto drain = [&](AVCodecContext *ctx, AVStream *stream) {
        while (avcodec_receive_packet(ctx, packet) >= 0) {
            av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(out, packet);
        }
    };
    if (audio) {
        AVFrame *samples = av_frame_alloc();
        samples->nb_samples = 800;
        samples->format = AV_SAMPLE_FMT_S16;
        av_channel_layout_copy(&samples->ch_layout, &audio->ch_layout);
        av_frame_get_buffer(samples, 0);
        for (int k = 0; k < 3; ++k) {
            memset(samples->data[0], 0, 1600);
            samples->pts = k * 800;
            avcodec_send_frame(audio, samples);
            drain(audio, audioStream);
        }
        av_frame_free(&samples);
    }
    if (video) {
        AVFrame *picture = av_frame_alloc();
        picture->width = width;
        picture->height = height;
        picture->format = format;
        av_frame_get_buffer(picture, 0);
        for (int k = 0; k < frames; ++k) {
            av_frame_make_writable(picture);
            for (int row = 0; row < height; ++row)
                memset(picture->data[0] + row * picture->linesize[0], y, size_t(width));
            for (int plane = 1; plane < 3; ++plane)
                for (int row = 0; row < (height + 1) / 2; ++row)
                    memset(picture->data[plane] + row * picture->linesize[plane], 128, size_t((width + 1) / 2));
            picture->pts = k;
            avcodec_send_frame(video, picture);
            drain(video, videoStream);
        }
        avcodec_send_frame(video, nullptr);
        drain(video, videoStream);
        av_frame_free(&picture);
    }
    av_write_trailer(out);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return true;
}

struct PlayerRun
{
    explicit PlayerRun(const QString &url) : player(url, &widget)
    {
        QObject::connect(&player, &VideoPlayer::signalClosertsp, [this] { order << QStringLiteral("close"); });
        QObject::connect(&player, &VideoPlayer::signalSendMsg, [this](const QString &m) { order << m; });
        QObject::connect(&player, &VideoPlayer::sigYuv, [this] {
            if (Nv12PicturePtr p = widget.mailbox()->take())
                pictures << p;
        });
    }
    bool runToEnd(int ms = 15000)
    {
        player.start();
        QElapsedTimer clock;
        clock.start();
        while (!order.contains(QStringLiteral("close")) && clock.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        player.stopPlay();
        QCoreApplication::processEvents();
        return order.contains(QStringLiteral("close"));
    }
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
    ASSERT_TRUE(writeMedia(path, AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 64, 48, 3, false));
    PlayerRun run(path);
    ASSERT_TRUE(run.runToEnd());
    EXPECT_EQ(run.order, QStringList{QStringLiteral("close")}); // the end of file says nothing
    ASSERT_FALSE(run.pictures.isEmpty());
    const Nv12PicturePtr p = run.pictures.last();
    EXPECT_EQ(p->width, 64);
    EXPECT_EQ(p->height, 48);
    ASSERT_EQ(p->bytes.size(), 64 * 48 * 3 / 2);
    // Full-range grey scaled as limited range: luma 128 stays near 128 after the JPEG range
    // is read as the ordinary one; chroma at 128.
    for (int i : {0, 64 * 24 + 32, 64 * 48 - 1})
        EXPECT_NEAR(uchar(p->bytes.at(i)), 128, 3) << i;
    for (int i : {64 * 48, 64 * 48 + 1, 64 * 48 * 3 / 2 - 1})
        EXPECT_NEAR(uchar(p->bytes.at(i)), 128, 3) << i;
}

TEST_F(VideoPlayerTest, Mpeg4BehindAnAudioStreamDecodesTheVideo)
{
    const QString path = dir.filePath(QStringLiteral("av.mkv"));
    ASSERT_TRUE(writeMedia(path, AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 48, 32, 4, true, true, 90));
    PlayerRun run(path);
    ASSERT_TRUE(run.runToEnd());
    EXPECT_EQ(run.order, QStringList{QStringLiteral("close")});
    ASSERT_FALSE(run.pictures.isEmpty());
    EXPECT_EQ(run.pictures.last()->width, 48);
    EXPECT_NEAR(uchar(run.pictures.last()->bytes.at(10)), 90, 3);
}

TEST_F(VideoPlayerTest, FailuresCloseFirstThenSayWhy)
{
    const QString audioOnly = dir.filePath(QStringLiteral("a.wav"));
    ASSERT_TRUE(writeMedia(audioOnly, AV_CODEC_ID_NONE, AV_PIX_FMT_NONE, 0, 0, 0, true, false));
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
    ASSERT_TRUE(writeMedia(path, AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 16, 16, 1, false));
    {
        PlayerRun run(path);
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
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("rtsp://127.0.0.1:%1/live/0").arg(silent.serverPort());
    {
        PlayerRun run(url);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(run.runToEnd(10000));
        EXPECT_EQ(run.order, (QStringList{"close", "Failed to open video!"}));
        EXPECT_LT(clock.elapsed(), 6000);
    }
    PlayerRun stopped(url);
    stopped.player.start();
    QThread::msleep(300);
    QElapsedTimer clock;
    clock.start();
    stopped.player.stopPlay();
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_FALSE(stopped.player.isRunning());
}

} // namespace
