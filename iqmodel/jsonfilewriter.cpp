#include "jsonfilewriter.h"

#include <QDebug>
#include <QSaveFile>

#include <cjson/cJSON.h>

namespace iqjson {

bool writeFormattedJson(const QString &path, const cJSON *document)
{
    char *printed = document ? cJSON_Print(document) : nullptr;
    if (!printed) {
        qDebug() << "Can not open file: " << path;
        return false;
    }
    const QByteArray bytes = QString::fromLatin1(printed).toUtf8();
    cJSON_free(printed);

    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        file.cancelWriting();
        qDebug() << "Can not open file: " << path;
        return false;
    }
    return true;
}

} // namespace iqjson
