#pragma once
// The offline-RAW configuration: the format of the first frame of a VXRAW container and the
// "aiq_offline.ini" that carries it to the board. No widgets; files are mapped, never read whole.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct OfflineRawFormat
{
    bool ok = false;
    QStringList failure; // the debug lines when not ok
    int width = 0;
    int height = 0;
    QString format; // Bayer order text and bit depth, e.g. "BG10"
};

// "BG" for 0, "GB" for 1, "GR" for 2, "RG" for any other code.
QString bayerOrderText(int code);

// The format from the raw-format block (0xFF01) of container bytes; a payload shorter than the
// record counts as missing, a depth outside 8..16 is refused.
OfflineRawFormat offlineRawFormatFromBytes(const uint8_t *bytes, qint64 length);
// The same from a file, mapped read-only; "Cannot open file <path>" when it cannot be opened.
OfflineRawFormat offlineRawFormatFromFile(const QString &path);

// The ini bytes: `existing` with, in its first [vxaiq] group, offline, width, height and format
// set (values replaced in place, missing keys added at the group's end, the group appended when
// absent); every other byte stays.
QByteArray composeOfflineIni(const QByteArray &existing, const OfflineRawFormat &format);
