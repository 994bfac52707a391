/*
 * Runs the capture, dump and device-status jobs from connecting to the last frame or file. A job
 * connects first, then calls the board steps in a fixed order, because the later ones use what the
 * earlier replies left in run.state or in local records. A step that fails has normally written
 * its own line, so the job just returns; the frame loops of the online and YUV jobs are the
 * exception and still close the channel and hand over. The result is posted near the end, so a job
 * that leaves early posts nothing. The auto and YNR jobs share one search procedure, and the
 * manual job shares its frame transfer.
 */
#include "captureworkers.h"

#include "autoexposure.h"
#include "capturenames.h"
#include "capturesteps.h"
#include "controlframe.h"
#include "exposureregisters.h"

#include <QDir>
#include <QSet>
#include <QThread>

namespace {

// "Connect to device...", then the connection; false after the time-out line (none when stopped).
bool connectJob(CaptureRun &run, bool deviceStatus = false)
{
    // The status job passes deviceStatus to leave out the success line, since its own answer
    // follows, and to put its command line ahead of the time-out line.
    run.line(QStringLiteral("Connect to device..."));
    if (run.connect()) {
        if (!deviceStatus)
            run.line(QStringLiteral("Connect success!"));
        return true;
    }
    if (!run.stopped()) {
        if (deviceStatus)
            run.line(QStringLiteral("Command ID:1"));
        run.line(QStringLiteral("Waiting for a connection timeout!! > 3s"));
    }
    return false;
}

// Sleeps up to ms in slices; false when the stop token is set meanwhile.
bool pause(const CaptureRun &run, int ms)
{
    // The last slice is cut to what is left: with slices of 50 ms, a wait of 120 sleeps 50, 50 and
    // 20. The check after the loop catches a stop set during that last slice.
    for (int left = ms; left > 0; left -= kWaitSliceMs) {
        if (run.stopped())
            return false;
        QThread::msleep(unsigned(qMin(left, kWaitSliceMs)));
    }
    return !run.stopped();
}

// The transfers of one exposure: two (single, then multiple) for a multi-frame capture, else the
// record's frame count, each followed by its sum check. The manual job logs each step.
bool captureFrames(CaptureRun &run, double gain, double time, const RawCaptureParams &params,
                   const SensorParams &sensorParams, qint64 bytes, const QString &prefix, bool logSteps)
{
    // Each transfer writes its sum here and the check right after sends it, so the two calls must
    // stay paired and in this order.
    quint16 sum = 0;
    // A multi-frame capture ignores frameCount: it makes exactly two transfers, with multiple 0
    // and then 1. Otherwise a frameCount of 0 transfers nothing and still counts as success.
    if (params.multiFrame) {
        for (int multiple = 0; multiple < 2; ++multiple) {
            if (!rawStartCapture(run, gain, time, params, sensorParams, bytes, prefix, multiple, &sum)
                || !rawCheckDataSum(run, sum))
                return false;
        }
        return true;
    }
    for (int frame = 0; frame < params.frameCount; ++frame) {
        if (logSteps)
            run.log(QStringLiteral("Process3: Start capture and receive raw file"));
        if (!rawStartCapture(run, gain, time, params, sensorParams, bytes, prefix, 0, &sum)) {
            if (logSteps)
                run.log(QStringLiteral("Process3: failed"));
            return false;
        }
        if (logSteps) {
            run.log(QStringLiteral("Process3: success"));
            run.log(QStringLiteral("Process4: send check sum and wait for answer"));
        }
        if (!rawCheckDataSum(run, sum)) {
            if (logSteps)
                run.log(QStringLiteral("Process4: failed"));
            return false;
        }
        if (logSteps)
            run.log(QStringLiteral("Process4: success"));
    }
    return true;
}

// The auto and YNR captures: one procedure, two evaluation steps.
void searchCaptureProc(CaptureRun &run, bool ynr)
{
    // Must come before the sensor request, which sends the rawWidth and rawHeight set here.
    prepareRawCapture(run);
    if (!connectJob(run) || !rawCheckDevice(run))
        return;
    const CaptureSettings &s = run.settings;
    const QString folder = cleanCapturePath(s.savePath + QLatin1Char('/') + s.MODULE_NAME_LIST);
    QDir().mkpath(folder);
    QDir().mkpath(QString::fromLatin1(kTryFolder));
    SensorParams sensorParams;
    qint64 bytes = 0;
    if (!rawRequestSensorParams(run, &bytes, &sensorParams))
        return;
    // This can only be tested now, because rawRequestSensorParams is what sets rawFormatCode. Any
    // exposure bit in it ends the job before a try frame is taken.
    if (run.state.rawFormatCode & kFormatExposureMask) {
        run.line(QStringLiteral("Auto capture not supports HDR mode!"));
        return;
    }
    // Target and tolerance serve the auto search only; the YNR step is given its black and white
    // targets directly. When both auto modes are set, the maximum luma wins over the mean.
    double target = 0, tolerance = 0;
    if (ynr) {
        if (!s.SEARCH_EXP_BY_MAX_LUMA)
            return;
    } else if (s.SEARCH_EXP_BY_MAX_LUMA) {
        target = s.TARGET_MAX_LUMA;
        tolerance = s.TARGET_MAX_LUMA_TOL;
    } else if (s.SEARCH_EXP_BY_MEAN_LUMA) {
        target = s.TARGET_MEAN_LUMA;
        tolerance = s.TARGET_MEAN_LUMA_TOL;
    } else {
        return;
    }
    double gain = s.GAIN_RANGE_BEGIN;
    // The auto search starts at the long end of the exposure range. YNR does so only for low light
    // and otherwise starts at the short end.
    double time = (!ynr || s.LOW_LIGHT) ? s.EXP_RANGE_END : s.EXP_RANGE_BEGIN;
    for (int round = 0;; ++round) {
        if (run.stopped())
            return;
        // Tested before the frame is taken, so a limit of 3 allows the try frames of rounds 0, 1
        // and 2 and gives up on entering round 3. Without it, a target that cannot be met would
        // keep the loop running until a stop or a failed step.
        if (round == run.limits.searchRounds) {
            run.line(QStringLiteral("Exposure search stopped after %1 rounds!").arg(run.limits.searchRounds));
            return;
        }
        RawCaptureParams params;
        quint16 sum = 0;
        // One try is a full exchange: set the parameters, receive the frame, confirm its sum. Only
        // then is the frame judged.
        if (!rawSetTryCaptureParams(run, gain, time, sensorParams, &params)
            || !rawStartCapture(run, gain, time, params, sensorParams, bytes, QString::fromLatin1(kTryPrefix), 0, &sum)
            || !rawCheckDataSum(run, sum))
            return;
        // Nothing else in the loop changes gain and time, so the next try can differ from this one
        // only through these steps. On true the loop ends and the final capture uses the pair as
        // it stands.
        const bool met = ynr ? ynrExposureStep(s, run.state, run.sink, s.BLACK_TARGET_MEAN_LUMA,
                                               s.WHITE_TARGET_MEAN_LUMA, gain, time)
                             : autoExposureStep(s, run.state, run.sink, target, tolerance, gain, time);
        if (met)
            break;
    }
    // The try files and the name and format lists are cleared before the final capture, so that
    // nothing from the search is left among its frames.
    clearFolderFiles(QString::fromLatin1(kTryFolder));
    run.state.capturedRawNames.clear();
    run.state.capturedRawFormats.clear();
    RawCaptureParams params;
    QString prefix;
    if (!rawSetCaptureParams(run, gain, time, sensorParams, &params, folder, &prefix)
        || !captureFrames(run, gain, time, params, sensorParams, bytes, prefix, false))
        return;
    run.postResult(ynr ? CaptureKind::Ynr : CaptureKind::Auto);
}

// A name the board sent, with control characters shown as \xNN so it stays one line.
QString printableName(const QByteArray &name)
{
    QString text;
    for (char c : name) {
        // The cast matters where char is signed: a byte such as 0xE9 would be negative there and
        // pass the test for control characters. A line feed comes out as \x0a.
        const auto b = quint8(c);
        if (b < 0x20 || b == 0x7F)
            text += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
        else
            text += QChar(b);
    }
    return text;
}

} // namespace

// Copies the RAW settings into the job state before any exchange. Size text that is not a number
// gives 0. If none of the three mode flags is set, dcgMode keeps its earlier value; LOW_LIGHT wins
// over HIGH_LIGHT, and with neither lightMode is 2.
void prepareRawCapture(CaptureRun &run)
{
    const CaptureSettings &s = run.settings;
    CaptureJobState &state = run.state;
    state.rawWidth = s.RES_W_TXT.toInt();
    state.rawHeight = s.RES_H_TXT.toInt();
    if (s.NORMAL_MODE)
        state.dcgMode = 2;
    else if (s.LCG_MODE)
        state.dcgMode = 0;
    else if (s.HCG_MODE)
        state.dcgMode = 1;
    state.lightMode = s.LOW_LIGHT ? 0 : (s.HIGH_LIGHT ? 1 : 2);
    state.onlineCapture = 0;
}

void prepareOnlineCapture(CaptureRun &run)
{
    const CaptureSettings &s = run.settings;
    CaptureJobState &state = run.state;
    onlineBlackLevels(s, state.onlineBlackLevel);
    state.onlineBayerOrder = s.ONLINE_BAYER_ORDER;
    state.onlineUseIspGain = s.ONLINE_USE_ISP_GAIN_ON_OFF;
    // Limited first, then cut to a whole number: 0.5 gives 1, 2.9 gives 2 and 200 gives 128.
    state.onlineIspGain = int(qBound(1.0, s.ONLINE_ISP_GAIN, 128.0));
    state.onlineCapture = 1;
}

// Makes one exchange and turns the first data byte of the reply into a line. A stop, or a reply
// with another id, ends the job without a line.
void deviceStatusProc(CaptureRun &run)
{
    if (!connectJob(run, true))
        return;
    ControlFrame request;
    QByteArray data(kControlFrameDataSize, '\0');
    data[0] = char(0x80);
    fillControlFrame(&request, "IGNORE", 2, 1, nullptr, data);
    ControlFrame reply;
    const ExchangeResult result = exchangeControlFrame(run.channel, request, run.times.replyMs, &reply, run.stop);
    if (result == ExchangeResult::Stopped)
        return;
    if (result != ExchangeResult::Ok) {
        run.line(QStringLiteral("Command ID:1"));
        run.line(result == ExchangeResult::NoReply ? QStringLiteral("Waiting for a response timeout!! > 3s")
                                                   : QStringLiteral("Check sum failed!"));
        return;
    }
    if (reply.id != 1)
        return;
    if (reply.data[0] == 0x81)
        run.line(QStringLiteral("Device is ready!"));
    else if (reply.data[0] == 0x82)
        run.line(QStringLiteral("Device is busy!"));
    else
        run.line(QStringLiteral("Unknow device status code: %1").arg(reply.data[0]));
}

void manualCaptureProc(CaptureRun &run)
{
    prepareRawCapture(run);
    const CaptureSettings &s = run.settings;
    // Refused before anything is sent.
    const ExposurePlan plan = manualExposurePlan(s, run.limits.planEntries);
    // The plan depends on settings alone, so it can be judged before connecting.
    if (plan.tooLong) {
        run.line(QStringLiteral("Exposure plan exceeds %1 gains or times!").arg(run.limits.planEntries));
        return;
    }
    if (!connectJob(run))
        return;
    run.log(QStringLiteral("Connect success!"));
    if (!rawCheckDevice(run))
        return;
    run.log(QStringLiteral("Process1: Request sensor parameters\n"));
    const QString folder = s.savePath + QLatin1Char('/') + s.MODULE_NAME_LIST;
    QDir().mkpath(folder);
    SensorParams sensorParams;
    qint64 bytes = 0;
    if (!rawRequestSensorParams(run, &bytes, &sensorParams)) {
        run.log(QStringLiteral("Process1: failed"));
        return;
    }
    run.log(QStringLiteral("Process1: success"));
    // Every gain is combined with every time, and the parameters are set anew for each pair: 2
    // gains and 3 times make 6 rounds. The first failure ends the whole job, and frames already
    // received are then not posted.
    for (double gain : plan.gains) {
        for (double time : plan.times) {
            run.log(QStringLiteral("Process2: Set capture parameters"));
            RawCaptureParams params;
            QString prefix;
            if (!rawSetCaptureParams(run, gain, time, sensorParams, &params, folder, &prefix)) {
                run.log(QStringLiteral("Process2: failed"));
                return;
            }
            run.log(QStringLiteral("Process2: success"));
            if (!captureFrames(run, gain, time, params, sensorParams, bytes, prefix, true))
                return;
        }
    }
    run.log(QStringLiteral("Raw image process\n"));
    run.postResult(CaptureKind::Manual);
    run.log(QStringLiteral("Raw image process success"));
}

void autoCaptureProc(CaptureRun &run)
{
    searchCaptureProc(run, false);
}

void ynrCaptureProc(CaptureRun &run)
{
    searchCaptureProc(run, true);
}

void onlineRawCaptureProc(CaptureRun &run)
{
    prepareOnlineCapture(run);
    if (!connectJob(run) || !onlineCheckDevice(run))
        return;
    const QString folder = cleanCapturePath(run.settings.savePath);
    QDir().mkpath(folder);
    OnlineSensorParams params;
    if (!onlineRequestSensorParams(run, &params))
        return;
    const quint16 format = params.formatCode;
    // Only packed lines are held to this limit: an align value of 4 passes and 5 is refused.
    // Unpacked formats go straight to the size check.
    if ((format & kFormatPackedLines) && (format & kFormatAlignMask) > 4) {
        run.line(QStringLiteral("Raw Format Error: align < 0!  Format Code: %1").arg(format));
        return;
    }
    qint64 bytes = 0;
    if (!checkRawStream(run, params.width, params.height, params.bits, format, &bytes))
        return;
    // Stored only after checkRawStream has accepted the format. The accepted bit depths end at 16,
    // so the mask loses nothing.
    run.state.rawBits = int(params.bits & 0xFF);
    run.state.rawFormatCode = format;
    FrameCountParams frames;
    // Limited before the narrowing, which would otherwise wrap: 65536 would become 0 and -1 would
    // become 65535.
    frames.frameCount = quint16(qBound(0, run.settings.YUV_FRAME_NUM_VAL, 0xFFFF));
    QString prefix;
    if (!onlineSetCaptureParams(run, frames, params, folder, &prefix))
        return;
    // There must be no return between this call and the matching one with false, or the sink would
    // be left showing a capture in progress.
    run.sink.setCaptureInProgress(true);
    quint16 sum = 0;
    // A failed frame ends the reception only; what came is still handed over.
    onlineStartCapture(run, params, frames.frameCount, bytes, prefix, &sum);
    // The channel is closed before the result is posted; after a stop nothing is posted.
    run.close();
    if (!run.stopped())
        run.postResult(CaptureKind::Online);
    run.sink.setCaptureInProgress(false);
}

void yuvCaptureProc(CaptureRun &run)
{
    if (!connectJob(run) || !yuvCheckDevice(run))
        return;
    const QString folder = cleanCapturePath(run.settings.savePath + QStringLiteral("/yuv"));
    QDir().mkpath(folder);
    YuvParams params;
    if (!yuvRequestParams(run, &params))
        return;
    // Worked out in double so that a fractional factor counts: 1920 x 1080 at 1.5 bytes gives
    // 3110400. It needs yuvBytesPerPixel, which yuvRequestParams has just set.
    const qint64 bytes = qint64(double(params.width) * params.height * run.state.yuvBytesPerPixel);
    if (bytes > run.limits.transferCap) {
        run.line(QStringLiteral("Sensor parameters out of range!"));
        return;
    }
    FrameCountParams frames;
    frames.frameCount = quint16(qBound(0, run.settings.YUV_FRAME_NUM_VAL, 0xFFFF));
    QString prefix;
    if (!yuvSetCaptureParams(run, frames, params, folder, &prefix))
        return;
    run.sink.setCaptureInProgress(true);
    // A failed frame has been reported; the next one is still asked for.
    for (int frame = 0; frame < frames.frameCount && !run.stopped(); ++frame) {
        // Starts from 0 for each frame, so a failed frame leaves nothing behind for the next.
        quint16 sum = 0;
        yuvStartCapture(run, bytes, prefix, &sum);
    }
    run.close();
    if (!run.stopped())
        run.postResult(CaptureKind::Yuv);
    run.sink.setCaptureInProgress(false);
}

void dumpRawWorker(CaptureRun &run)
{
    if (!connectJob(run) || !dumpRequestFrameNum(run, 1))
        return;
    bool finished = false;
    // Asks at most kDumpPolls times and pauses only between polls, so 3 polls make 2 pauses. An
    // unknown code is reported and polled again like a busy one.
    for (int poll = 0; poll < kDumpPolls && !finished; ++poll) {
        quint8 status = 0;
        if (!dumpWaitFinish(run, &status))
            return;
        if (status == 0x81) {
            run.line(QStringLiteral("Dump Raw Finished!"));
            finished = true;
        } else {
            run.line(status == 0x82 ? QStringLiteral("Waiting for dump finished(%1): BUSY").arg(poll)
                                    : QStringLiteral("Waiting for dump finished(%1): Unknown Code(%2)").arg(poll).arg(status));
            if (poll + 1 < kDumpPolls && !pause(run, run.times.dumpPollMs))
                return;
        }
    }
    if (!finished)
        return;
    const QString base = run.settings.savePath + QStringLiteral("/DumpRaw/");
    const QString folder = freeCaptureName(run.clock.timeOfDay(), [&](const QString &time) { return base + time + QLatin1Char('/'); });
    QDir().mkpath(folder);
    run.line(QStringLiteral("Dump Raw Files save in: %1").arg(folder));
    // Lives for the whole dump, so a board that keeps sending the same name ends the job instead
    // of overwriting a file or looping on.
    QSet<QByteArray> received;
    for (;;) {
        if (run.stopped())
            return;
        DumpFileRecord record;
        if (!dumpRequestFileName(run, &record))
            return;
        // The only way out that posts the dump. After an error the files already received stay in
        // the folder, but no result is sent.
        if (record.kind == DumpFileRecord::NoFileLeft) {
            run.line(QStringLiteral("Receive Dump Raw File Finished!"));
            run.postResult(CaptureKind::Dump);
            return;
        }
        if (record.kind == DumpFileRecord::BoardError) {
            run.line(QStringLiteral("Receive Dump Raw File Error! (0xFF)"));
            return;
        }
        // The board's name is joined to the dump folder: it must name a file there, once.
        if (!isSafeDumpName(record.name) || received.contains(record.name)) {
            run.line(QStringLiteral("Dump file name refused: %1").arg(printableName(record.name)));
            return;
        }
        received.insert(record.name);
        quint32 length = 0;
        if (!dumpRequestFileLength(run, record.name, &length))
            return;
        // Checked before any data is requested; a length equal to the cap is still accepted.
        if (length == 0 || length > run.limits.dumpFileCap) {
            run.line(QStringLiteral("Request File Length Error! len = %1").arg(length));
            return;
        }
        quint16 sum = 0;
        if (!dumpReceiveFile(run, record.name, length, &sum, folder) || !dumpCheckFileSum(run, sum))
            return;
        run.line(QStringLiteral("%1 ok.").arg(QString::fromLatin1(record.name)));
    }
}
