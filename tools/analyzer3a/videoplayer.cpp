/*
 * Runs one stream from open to close inside run(): open the input, find the first video stream,
 * open its decoder, then read, decode, convert and post until the stream ends or an interruption
 * is requested. Pictures travel through the mailbox shared with the widget, and a queued signal
 * tells the widget to fetch them. All FFmpeg objects live and die in the thread, so stopPlay only
 * has to raise the interruption flag and wait. Each way out of run() emits signalClosertsp.
 */
#include "videoplayer.h"

#include "videowidget.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <vector>

namespace {

// The J formats share their memory layout with the plain ones and differ only in the value range
// they imply. Passing the plain name keeps swscale from converting full range to limited range on
// the way to NV12.
AVPixelFormat scalerInputFormat(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    default:
        return format;
    }
}

// FFmpeg polls this during blocking network calls, and a non-zero result aborts the call. Without
// it stopPlay could wait for as long as a read hangs.
int interruptRequested(void *opaque)
{
    return static_cast<QThread *>(opaque)->isInterruptionRequested() ? 1 : 0;
}

// Buffers handed to the widget come back here once nobody else holds them.
class PicturePool
{
public:
    // A use count of 1 means that only the pool holds the picture, so its bytes may be
    // overwritten. The returned copy raises the count to 2 and keeps the buffer from being handed
    // out again until the mailbox and the widget let go. With four pictures remembered and all in
    // use, a fifth is made but not kept, and it is freed by its last holder.
    std::shared_ptr<Nv12Picture> next(int width, int height, int size)
    {
        for (const std::shared_ptr<Nv12Picture> &p : m_pictures)
            if (p.use_count() == 1 && p->width == width && p->height == height)
                return p;
        auto picture = std::make_shared<Nv12Picture>();
        picture->width = width;
        picture->height = height;
        picture->bytes.resize(size);
        // A few in flight at most: the widget's current one, the waiting one, the one written.
        if (m_pictures.size() < 4)
            m_pictures.push_back(picture);
        return picture;
    }

private:
    std::vector<std::shared_ptr<Nv12Picture>> m_pictures;
};

} // namespace

// Without a widget the player gets a mailbox of its own, so m_mailbox is never null in run().
VideoPlayer::VideoPlayer(const QString &url, VideoWidget *widget)
    : QThread(nullptr), m_url(url), m_mailbox(widget ? widget->mailbox() : std::make_shared<PictureMailbox>())
{
    if (widget)
        connect(this, &VideoPlayer::sigYuv, widget, &VideoWidget::slotShowYuv, Qt::QueuedConnection);
}

VideoPlayer::~VideoPlayer()
{
    stopPlay();
}

void VideoPlayer::stopPlay()
{
    // A thread that was never started or has already finished needs no waiting, which makes
    // repeated calls harmless.
    if (!isRunning())
        return;
    requestInterruption();
    quit();
    wait();
}

void VideoPlayer::fail(const char *text)
{
    emit signalClosertsp();
    emit signalSendMsg(QString::fromLatin1(text));
}

void VideoPlayer::run()
{
    const QByteArray url = m_url.toUtf8();
    avformat_network_init();
    // The context is allocated by hand because the interrupt callback must be in place before the
    // open call, which can already block.
    AVFormatContext *input = avformat_alloc_context();
    if (!input) {
        fail("Failed to open video!");
        return;
    }
    input->interrupt_callback.callback = interruptRequested;
    input->interrupt_callback.opaque = this;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "rtsp_transport", "tcp", 0);
    av_dict_set(&options, "timeout", "2000000", 0);
    const int opened = avformat_open_input(&input, url.constData(), nullptr, &options);
    // The open call leaves the options it did not use in the dictionary, so it is freed on success
    // and failure alike.
    av_dict_free(&options);
    if (opened < 0) { // the context is freed on failure
        fail("Failed to open video!");
        return;
    }
    AVCodecContext *decoder = nullptr;
    AVFrame *frame = av_frame_alloc();
    AVFrame *nv12 = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    SwsContext *scaler = nullptr;
    // The captures are by reference, so this frees whatever has been set by the time it runs; the
    // FFmpeg free functions used here accept pointers that are still null. codecpar belongs to the
    // input and must not be used afterwards.
    auto release = [&] {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&nv12);
        av_frame_free(&frame);
        avcodec_free_context(&decoder);
        avformat_close_input(&input);
    };
    const int info = seams.findStreamInfo ? seams.findStreamInfo(input) : avformat_find_stream_info(input, nullptr);
    if (info < 0) {
        release();
        fail("Failed to get video stream information!");
        return;
    }
    int videoIndex = -1;
    for (unsigned i = 0; i < input->nb_streams && videoIndex < 0; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            videoIndex = int(i);
    if (videoIndex < 0) {
        release();
        fail("Failed to get video stream index!");
        return;
    }
    const AVCodecParameters *parameters = input->streams[videoIndex]->codecpar;
    const AVCodec *codec = seams.findDecoder ? seams.findDecoder(int(parameters->codec_id))
                                             : avcodec_find_decoder(parameters->codec_id);
    decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    // The allocations made above are checked here too, so one branch covers them all. The size
    // must be known by now because the scaler and the buffers are built from it once.
    if (!decoder || avcodec_parameters_to_context(decoder, parameters) < 0 || avcodec_open2(decoder, codec, nullptr) < 0
        || decoder->width <= 0 || decoder->height <= 0 || !frame || !nv12 || !packet) {
        release();
        fail("Failed to open decoder!");
        return;
    }
    const int width = decoder->width;
    const int height = decoder->height;
    const AVPixelFormat inputFormat = scalerInputFormat(decoder->pix_fmt);
    // With alignment 1 the rows carry no padding, which is the layout the widget uploads. A 5 x 3
    // picture takes 15 bytes of luma and 2 x 3 x 2 = 12 of chroma, 27 in all.
    const int size = av_image_get_buffer_size(AV_PIX_FMT_NV12, width, height, 1);
    av_dump_format(input, 0, url.constData(), 0);
    scaler = sws_getContext(width, height, inputFormat, width, height, AV_PIX_FMT_NV12, SWS_BICUBIC, nullptr, nullptr,
                            nullptr);
    if (size <= 0 || !scaler) {
        release();
        fail("Failed to open decoder!");
        return;
    }
    PicturePool pool;
    auto deliver = [&]() {
        // A decoder may change the picture size mid-stream; such pictures are skipped.
        if (frame->width != width || frame->height != height)
            return;
        std::shared_ptr<Nv12Picture> picture = pool.next(width, height, size);
        // Only points nv12 at the picture's own bytes, so the scaler writes straight into the
        // buffer that is posted and no further copy is made.
        av_image_fill_arrays(nv12->data, nv12->linesize, reinterpret_cast<uint8_t *>(picture->bytes.data()),
                             AV_PIX_FMT_NV12, width, height, 1);
        sws_scale(scaler, frame->data, frame->linesize, 0, height, nv12->data, nv12->linesize);
        // The pool still holds its reference after the move. The signal is sent only when post
        // returns true.
        if (m_mailbox->post(std::move(picture)))
            emit sigYuv();
    };
    // A negative read result covers the end of the stream, an error and an interrupted wait.
    while (!isInterruptionRequested() && av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == videoIndex && avcodec_send_packet(decoder, packet) >= 0) {
            // One packet can yield no picture or several, so the decoder is drained before the
            // next packet is sent.
            while (avcodec_receive_frame(decoder, frame) >= 0)
                deliver();
        }
        av_packet_unref(packet);
    }
    // The pictures the decoder still holds at the end of the stream.
    if (!isInterruptionRequested() && avcodec_send_packet(decoder, nullptr) >= 0) {
        while (avcodec_receive_frame(decoder, frame) >= 0)
            deliver();
    }
    emit signalClosertsp();
    release();
}
