/*
 * Turns the numbered platform and version keys of the settings into a list, and turns selection
 * codes into places in that list. Reading follows the keys from 0 upward and ends at the first
 * missing or empty one, for platforms and for versions alike. A code is platform * 10 + version;
 * the window's preselection clamps it, while the exact lookup gives null for a code outside the
 * list.
 */
#include "platformlist.h"

#include <QDebug>
#include <QSettings>

QList<PlatformEntry> readPlatformList(QSettings &settings)
{
    QList<PlatformEntry> list;
    for (int i = 0;; ++i) {
        const QString platformPath =
            settings.value(QStringLiteral("PlatformSettings/Platform") + QString::number(i)).toString();
        if (platformPath.isEmpty())
            break;
        // Goes on instead of stopping, so each surplus platform gets its debug line and the empty
        // key still ends the loop.
        if (i >= kMaxPlatforms) {
            qDebug() << "Platform list: only the first" << kMaxPlatforms << "platforms are shown, skipped"
                     << platformPath;
            continue;
        }
        PlatformEntry entry;
        entry.name = settings.value(platformPath + QStringLiteral("/Name")).toString();
        for (int k = 0;; ++k) {
            const QString versionPath =
                settings.value(platformPath + QStringLiteral("/Version") + QString::number(k)).toString();
            if (versionPath.isEmpty())
                break;
            if (k >= kMaxVersions) {
                qDebug() << "Platform list: only the first" << kMaxVersions << "versions of" << entry.name
                         << "are shown, skipped" << versionPath;
                continue;
            }
            PlatformVersion version;
            version.name = settings.value(versionPath + QStringLiteral("/Name")).toString();
            version.uiFilePath = settings.value(versionPath + QStringLiteral("/UIFilePath")).toString();
            version.iqFilePath = settings.value(versionPath + QStringLiteral("/DefaultIQPath")).toString();
            entry.versions.append(version);
        }
        list.append(entry);
    }
    return list;
}

PlatformPick preselectPlatform(int code, const QList<PlatformEntry> &list)
{
    PlatformPick pick;
    if (list.isEmpty())
        return pick;
    // C++ division truncates toward zero, as the stored code is read.
    int p = code / 10;
    int v = code % 10;
    if (p >= list.size())
        p = list.size() - 1;
    else if (p < 0)
        p = 0;
    const int versions = list.at(p).versions.size();
    // Code 23 asks for platform 2, version 3: with three versions there, version becomes 2. A
    // platform without versions turns a digit of 0 or more into -1, which selects nothing.
    if (v >= versions)
        v = versions - 1;
    else if (v < 0)
        v = 0;
    pick.platform = p;
    pick.version = v;
    return pick;
}

const PlatformVersion *versionForCode(int code, const QList<PlatformEntry> &list, int *platform)
{
    if (code < 0)
        return nullptr;
    const int p = code / 10;
    const int v = code % 10;
    if (p >= list.size() || v >= list.at(p).versions.size())
        return nullptr;
    if (platform)
        *platform = p;
    // Points into the caller's list, so it holds only while that list lives unchanged.
    return &list.at(p).versions.at(v);
}

int platformIndexOf(const QString &platformText)
{
    static const char *const kPlatforms[] = {"VX7106/VX7108", "VX7308", "VM2204/VM2201", "VX7102", "VX7206"};
    for (int i = 0; i < 5; ++i) {
        if (platformText == QLatin1String(kPlatforms[i]))
            return i;
    }
    return -1;
}
