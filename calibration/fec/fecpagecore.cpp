/*
 * Moves data between the FEC page's parameters and its files: a picked folder becomes appended
 * picture lists, and a finished run becomes the fixed-size LDCH record. The lists grow together,
 * path and name per picture, so an index means the same picture in both. The record's text goes
 * through utf8_record_text, which keeps it terminated.
 */
#include "fecpagecore.h"

#include "capturefiles.h"

#include <QDir>

#include <cstring>

const QStringList kFecImageFilters = {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png"),
                                      QStringLiteral("*.bmp")};

QStringList fec_append_folder_images(FecParameters &fec, const QString &folder)
{
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole text; a trailing slash gives
    // an empty name.
    fec.imageFolderName = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
    QStringList fileNames;
    QStringList added;
    if (!list_image_files(QDir(folder), kFecImageFilters, fec.imagePaths, fileNames))
        return added;
    for (const QString &name : fileNames) {
        added << file_base_name(name);
        fec.imageNames << added.last();
    }
    return added;
}

void utf8_record_text(const QString &text, char *out, int capacity)
{
    if (capacity <= 0)
        return;
    const QByteArray bytes = text.toUtf8();
    int length = std::min<int>(bytes.size(), capacity - 1);
    // Back off continuation bytes (10xxxxxx) so the cut falls before a character's lead byte.
    if (length < bytes.size()) {
        // With "é" (C3 A9) and capacity 2, length starts at 1, bytes[1] is a continuation byte,
        // and the result is empty.
        while (length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(out, bytes.constData(), static_cast<size_t>(length));
    out[length] = '\0';
}

LdchCalibData fec_ldch_calib_data(const FecRunResult &run)
{
    LdchCalibData data;
    std::memset(&data, 0, sizeof data);
    utf8_record_text(QStringLiteral("LDCH_mesh_") + run.imageFolderName, data.meshfile,
                     static_cast<int>(sizeof data.meshfile));
    data.correct_level = run.correctLevel;
    data.correct_level_max = run.ldchMaxLevel;
    data.light_center[0] = run.cx;
    data.light_center[1] = run.cy;
    data.coefficient[0] = run.a0;
    data.coefficient[1] = run.a2;
    data.coefficient[2] = run.a3;
    data.coefficient[3] = run.a4;
    return data;
}
