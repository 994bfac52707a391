/*
 * Prints a cJSON tree to bytes in memory before the atomic writer is called, so a print that
 * yields nothing never touches the file already at the path.
 */
#include "jsonfilewriter.h"

#include "jsontext.h"
#include "platform/atomic_save.h"

#include <QDebug>
#include <QFile>

#include <string>

namespace iqjson {

bool writeFormattedJson(const QString &path, const cJSON *document)
{
    const QByteArray bytes = iqjson::print(document, iqjson::PrintForm::Formatted);
    // No JSON value prints as nothing, so empty bytes mean failure.
    if (bytes.isEmpty()) {
        qDebug() << "Can not open file: " << path;
        return false;
    }

    std::string error;
    if (!iq_platform::save_file(QFile::encodeName(path).toStdString(), bytes.constData(), size_t(bytes.size()),
                                &error)) {
        qDebug() << "Can not open file: " << path << QString::fromLocal8Bit(error.c_str());
        return false;
    }
    return true;
}

} // namespace iqjson
