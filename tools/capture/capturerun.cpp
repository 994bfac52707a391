/*
 * Binds a job to its channel, stop token, sink and clock, and carries its results out. The
 * snapshot is a copy, while the other four are references that must outlive the run. During the
 * job setField keeps snapshot and form in step; at the end postResult gathers the state into a
 * CapturePost and hands it to the sink.
 */
#include "capturerun.h"

#include "platform/atomic_save.h"

QString captureKindName(CaptureKind kind)
{
    switch (kind) {
    case CaptureKind::DeviceStatus:
        return QStringLiteral("ping");
    case CaptureKind::Manual:
    case CaptureKind::Auto:
    case CaptureKind::Ynr:
        return QStringLiteral("raw");
    case CaptureKind::Online:
        return QStringLiteral("online");
    case CaptureKind::Yuv:
        return QStringLiteral("yuv");
    case CaptureKind::Dump:
        return QStringLiteral("dump");
    }
    return QString();
}

CaptureRun::CaptureRun(ByteChannel &channel_, const StopToken &stop_, CaptureSink &sink_, const CaptureClock &clock_,
                       const CaptureSettings &settings_)
    : channel(channel_)
    , stop(stop_)
    , sink(sink_)
    , clock(clock_)
    , settings(settings_)
    , writeFile([](const QString &path, const void *data, size_t size, std::string *error) {
        return iq_platform::save_file(path.toStdString(), data, size, error);
    })
{
}

void CaptureRun::setField(const QString &objectName, const QString &text)
{
    // The reason for a refusal is dropped: the snapshot then keeps its old value, while the sink
    // still receives the text.
    setCaptureSetting(settings, objectName, text, nullptr);
    sink.setField(objectName, text);
}

bool CaptureRun::connect()
{
    return !connectBoard || connectBoard();
}

void CaptureRun::close()
{
    if (closeBoard)
        closeBoard();
}

void CaptureRun::postResult(CaptureKind kind)
{
    CapturePost post;
    post.kind = kind;
    post.names = state.capturedRawNames;
    post.formats = state.capturedRawFormats;
    post.rawWidth = state.rawWidth;
    post.rawHeight = state.rawHeight;
    post.rawBits = state.rawBits;
    post.rawFormatCode = state.rawFormatCode;
    post.yuvWidth = state.yuvWidth;
    post.yuvHeight = state.yuvHeight;
    post.yuvFormat = settings.YUV_FORMAT;
    post.vxRawV2 = settings.vxRawV2;
    // The step gets the post by reference and may change its names, so it runs before the sink
    // sees them. A stopped job skips the step but still posts.
    if (fileStep && !stopped())
        fileStep(post, settings, sink);
    posted = true;
    sink.post(post);
}
