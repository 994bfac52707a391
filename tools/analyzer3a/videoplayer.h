#pragma once
// The analyzer's stream: on a thread of its own it opens the URL with FFmpeg (RTSP over TCP,
// 2 s socket time-out, interruptible), decodes the first video stream and converts every
// picture to NV12 at the stream's size (bicubic), each into a buffer of its own that it posts
// into the widget's mailbox.

#include "nv12picture.h"

#include <QString>
#include <QThread>

#include <functional>
#include <memory>

struct AVCodec;
struct AVFormatContext;

// Where tests reach into the opening steps.
struct VideoPlayerSeams
{
    // avformat_find_stream_info; negative fails.
    std::function<int(AVFormatContext *)> findStreamInfo;
    // avcodec_find_decoder for the stream's codec id; null fails.
    std::function<const AVCodec *(int codecId)> findDecoder;
};

class VideoWidget;

class VideoPlayer : public QThread
{
    Q_OBJECT
public:
    // Pictures go into the widget's mailbox; the widget may go first (the mailbox is shared).
    VideoPlayer(const QString &url, VideoWidget *widget);
    ~VideoPlayer() override;

    // Interrupts the thread and waits for it.
    void stopPlay();

    VideoPlayerSeams seams;

signals:
    // A picture waits in the widget's mailbox.
    void sigYuv();
    void signalClosertsp();
    void signalSendMsg(QString strmsg);

protected:
    void run() override;

private:
    void fail(const char *text);

    QString m_url;
    std::shared_ptr<PictureMailbox> m_mailbox;
};
