/*
 * Encodes generated pictures, silence or both into a media file whose container is guessed from
 * the path's extension. Each encoder is opened before its stream copies the parameters, and the
 * streams must all exist before the header is written. The audio and then the video pass through
 * one shared packet to the muxer, and the trailer follows the last packet.
 */
#include "testmedia.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>

// Writes `frames` flat pictures (luma y, chroma 128) with the codec, optionally after an audio
// stream (or audio only); false when a step fails.
bool writeTestMedia(const QString &path, AVCodecID videoCodec, AVPixelFormat format, int width, int height, int frames,
                bool audioFirst, bool videoToo, int y, bool textured)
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
        // Streams are numbered in order of creation, so the audio takes index 0 and pushes the
        // video to 1.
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
        // Every picture is a key frame and none is reordered, so each one decodes on its own.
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
            // Writing the header may change a stream's time base, so it is read here for each
            // packet and not assumed equal to the encoder's.
            av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves it blank, ready for the next
            // receive.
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
            // 800 mono samples of 2 bytes are 1600 bytes; three such frames at 8000 Hz make 0.3 s.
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
            // The encoder may still hold the last picture's buffer, in which case this gives the
            // frame its own copy before drawing.
            av_frame_make_writable(picture);
            for (int row = 0; row < height; ++row) {
                uint8_t *line = picture->data[0] + row * picture->linesize[0];
                if (!textured) {
                    memset(line, y, size_t(width));
                    continue;
                }
                for (int x = 0; x < width; ++x)
                    line[x] = uint8_t((x * 3 + row * 5 + k * 7 + ((x * row) >> 6)) & 0xFF);
            }
            // This layout needs 8-bit planar 4:2:0. Halves round up, so a width of 5 has 3 chroma
            // samples.
            for (int plane = 1; plane < 3; ++plane)
                for (int row = 0; row < (height + 1) / 2; ++row)
                    memset(picture->data[plane] + row * picture->linesize[plane], 128, size_t((width + 1) / 2));
            picture->pts = k;
            avcodec_send_frame(video, picture);
            drain(video, videoStream);
        }
        // A null picture ends the input and releases packets the encoder still holds.
        avcodec_send_frame(video, nullptr);
        drain(video, videoStream);
        av_frame_free(&picture);
    }
    av_write_trailer(out);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    // The file handle is reached through out, so it is closed before out is freed.
    avio_closep(&out->pb);
    avformat_free_context(out);
    return true;
}

