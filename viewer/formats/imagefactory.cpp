/*
 * Chooses a parser by content first and by name last, hands it the file's bytes and passes
 * ownership of the loaded object to the caller. When the answer is null, the reason is left in one
 * shared string, which the next openImageFile call clears.
 */
#include "imagefactory.h"

#include "blockstream.h"
#include "jpgparse.h"
#include "rawfileio.h"
#include "rawparse.h"
#include "vxrawv1parse.h"
#include "vxrawv2parse.h"

#include <QDebug>
#include <QFile>

#include <climits>

namespace {

QString g_lastOpenError;

imageObject *refuse(const QString &text)
{
    g_lastOpenError = text;
    qDebug().noquote() << "openImageFile:" << text;
    return nullptr;
}

} // namespace

QString lastOpenImageError() { return g_lastOpenError; }

imageObject *openImageFile(const QString &path)
{
    g_lastOpenError.clear();
    if (path.isEmpty())
        return refuse(QStringLiteral("empty path"));
    std::vector<uint8_t> bytes;
    QString error;
    if (!readWholeFile(path, bytes, error))
        return refuse(error);
    const uint8_t *b = bytes.data();
    const int64_t n = int64_t(bytes.size());

    // Pictures are decoded once, here.
    const QImage picture = decodePicture(b, n);
    if (!picture.isNull()) {
        auto jpg = std::make_unique<jpgParse>(path);
        if (!jpg->loadPicture(picture)) {
            g_lastOpenError = jpg->lastError();
            return nullptr;
        }
        return jpg.release();
    }

    std::unique_ptr<imageObject> object;
    // Content tests come before the name, so a container named .raw still gets its own parser. The
    // name test is case-sensitive and matches .raw anywhere in the path except at its start.
    if (isVXRawV2(b, n))
        object = std::make_unique<VXRawV2Parse>(path);
    else if (isHeaderedRaw(b, n))
        object = std::make_unique<VXRawV1Parse>(path);
    else if (path.lastIndexOf(QLatin1String(".raw")) > 0)
        object = std::make_unique<RawParse>(path);
    else
        return refuse(QStringLiteral("%1 is of no known kind").arg(path));

    // The move gives the bytes away, so b and n must not be used from here on.
    if (!object->loadFromBuffer(std::move(bytes))) {
        g_lastOpenError = object->lastError(); // the parser has logged it
        return nullptr;
    }
    return object.release();
}
