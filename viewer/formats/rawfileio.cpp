/*
 * Loads a file into memory in a single read and reports each failure as text that names the path.
 */
#include "rawfileio.h"

#include <QFile>

#include <climits>
#include <new>

bool readWholeFile(const QString &path, std::vector<uint8_t> &bytes, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    const qint64 size = file.size();
    // Empty files are refused here too, so success means at least one byte.
    if (size <= 0 || size > INT_MAX) {
        error = QStringLiteral("%1 has an unusable size of %2 bytes").arg(path).arg(size);
        return false;
    }
    try {
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc &) {
        error = QStringLiteral("no memory to read %1").arg(path);
        return false;
    }
    if (file.read(reinterpret_cast<char *>(bytes.data()), size) != size) {
        // A partial file must not pass for a whole one, so the bytes already read are dropped.
        bytes.clear();
        error = QStringLiteral("short read of %1").arg(path);
        return false;
    }
    return true;
}
