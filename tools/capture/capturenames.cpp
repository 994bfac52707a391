/*
 * Builds the names captures are saved under and empties capture folders. A caller joins folder,
 * sensor and exposure values into a prefix, then gives freeCaptureName a callback that wraps a
 * time text in that prefix; the callback runs again for each later millisecond until the disk has
 * no such file. Nothing here creates a file or keeps state between calls.
 */
#include "capturenames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const char kTryFolder[] = "./try_exp/";
const char kTryPrefix[] = "./try_exp/try_";

QString cleanCapturePath(const QString &path)
{
    QString clean = path;
    clean.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // One pass can leave doubles behind: "a////b" becomes "a//b", so the replacement repeats until
    // none is left.
    while (clean.contains(QLatin1String("//")))
        clean.replace(QLatin1String("//"), QLatin1String("/"));
    return clean;
}

QString captureTimeText(const QTime &time)
{
    return time.toString(QStringLiteral("hhmmsszzz"));
}

QString conversionGainName(int dcgMode)
{
    switch (dcgMode) {
    case 0:
        return QStringLiteral("lcg");
    case 1:
        return QStringLiteral("hcg");
    default:
        return QStringLiteral("normal");
    }
}

QString lightModeName(int lightMode)
{
    switch (lightMode) {
    case 0:
        return QStringLiteral("lowL");
    case 1:
        return QStringLiteral("highL");
    default:
        return QStringLiteral("normL");
    }
}

QString vxispCapturePrefix(const QString &folder, const QString &sensor, const QString &light, int width, int height,
                           int bits, double gain, double time, const QString &conversionGain, const QString &lightMode)
{
    // printf's own rounding of "%.2f" and "%.4f".
    return folder + QStringLiteral("/vxisp_") + sensor + QLatin1Char('_') + light
        + QString::asprintf("_%d_%d_%dbpp_%.2fx_%.4fs_", width, height, bits == 8 ? 10 : bits, gain, time)
        + conversionGain + QLatin1Char('_') + lightMode + QLatin1Char('_');
}

QString frameCapturePrefix(const QString &folder, const QString &sensor, int width, int height)
{
    return folder + QLatin1Char('/') + sensor + QStringLiteral("_frame_%1_%2_").arg(width).arg(height);
}

bool isTrialPrefix(const QString &prefix)
{
    // kTryPrefix matches at index 2; a match at index 0 alone does not count.
    return prefix.indexOf(QLatin1String("try_exp"), 1) > 0;
}

QString freeCaptureName(const QTime &start, const std::function<QString(const QString &)> &nameAt)
{
    constexpr int kMillisecondsPerDay = 24 * 60 * 60 * 1000;
    QTime time = start.isValid() ? start : QTime(0, 0);
    QString name = nameAt(captureTimeText(time));
    // addMSecs wraps at midnight, so the step limit ends the search after one whole day of taken
    // names; an invalid start counts from 00:00.
    for (int step = 0; step < kMillisecondsPerDay && QFileInfo::exists(name); ++step) {
        time = time.addMSecs(1);
        name = nameAt(captureTimeText(time));
    }
    return name;
}

bool clearFolderFiles(const QString &folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return false;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System
                                                    | QDir::NoDotAndDotDot | QDir::Readable | QDir::Writable);
    for (const QFileInfo &entry : entries) {
        if (entry.isFile())
            QFile::remove(entry.filePath());
    }
    // True says the folder was there; the result of each removal is not looked at.
    return true;
}
