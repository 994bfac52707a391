#include "jsonfilewriter.h"

#include "platform/atomic_save.h"

#include <QDebug>
#include <QFile>

#include <cjson/cJSON.h>

#include <string>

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

    std::string error;
    if (!iq_platform::save_file(QFile::encodeName(path).toStdString(), bytes.constData(), size_t(bytes.size()),
                                &error)) {
        qDebug() << "Can not open file: " << path << QString::fromLocal8Bit(error.c_str());
        return false;
    }
    return true;
}

} // namespace iqjson
