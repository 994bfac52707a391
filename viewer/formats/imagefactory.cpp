#include "imagefactory.h"

#include "blockstream.h"
#include "jpgparse.h"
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    const qint64 size = file.size();
    if (size <= 0 || size > INT_MAX)
        return refuse(QStringLiteral("%1 has an unusable size of %2 bytes").arg(path).arg(size));
    const QByteArray bytes = file.readAll();
    if (bytes.size() != size)
        return refuse(QStringLiteral("short read of %1").arg(path));
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.constData());
    const int64_t n = bytes.size();

    std::unique_ptr<imageObject> object;
    if (isPicture(b, n))
        object = std::make_unique<jpgParse>(path);
    else if (isVXRawV2(b, n))
        object = std::make_unique<VXRawV2Parse>(path);
    else if (isHeaderedRaw(b, n))
        object = std::make_unique<VXRawV1Parse>(path);
    else if (path.lastIndexOf(QLatin1String(".raw")) > 0)
        object = std::make_unique<RawParse>(path);
    else
        return refuse(QStringLiteral("%1 is of no known kind").arg(path));

    if (!object->loadFromMemory(b, n))
        return refuse(object->lastError());
    return object.release();
}
