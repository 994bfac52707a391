// The offline-RAW configuration: the raw-format lookup in container bytes and the ini rewrite.
// Byte 0 splits the rest into the container and an existing ini.
#include "offlineraw.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t rest = size - 1;
    const size_t containerSize = rest * data[0] / 255;
    const uint8_t *container = data + 1;
    const OfflineRawFormat format = offlineRawFormatFromBytes(containerSize ? container : nullptr, qint64(containerSize));
    if (format.ok != format.failure.isEmpty())
        std::abort();
    OfflineRawFormat written = format;
    if (!written.ok) {
        written.width = 1;
        written.height = 2;
        written.format = QStringLiteral("BG10");
    }
    const QByteArray ini(reinterpret_cast<const char *>(container + containerSize), int(rest - containerSize));
    const QByteArray out = composeOfflineIni(ini, written);
    if (!out.contains("[vxaiq]") || !out.contains(written.format.toUtf8()))
        std::abort();
    return 0;
}
