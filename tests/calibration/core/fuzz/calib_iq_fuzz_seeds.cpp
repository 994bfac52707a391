// Writes the seed corpus of the calib_iq fuzz target into a folder: per platform the IQ file of
// its calibration tables, and for platform 1 one whose first LSC resolution has sector sizes of a
// 1920 x 1080 RAW, so the table selection runs.
#include "calibdoc.h"

#include <QFile>

#include <cstdio>
#include <string>

namespace {

bool writeSeed(const std::string &folder, const std::string &name, int platform, int size, const QString &iqPath)
{
    QFile in(iqPath);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    bytes.prepend(char(size));
    bytes.prepend(char(platform));
    QFile out(QString::fromStdString(folder + "/" + name));
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

std::string repeated(int count, int a, int b)
{
    std::string s = "[";
    for (int i = 0; i < count; ++i)
        s += (i ? "," : "") + std::to_string(i % 2 ? b : a);
    return s + "]";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    for (int p = 0; p < 5; ++p) {
        iqtest::CalibDocument document(iqtest::calibPlatformRows(p));
        if (!writeSeed(folder, "platform" + std::to_string(p), p, 0, document.iqPath))
            return 1;
    }
    iqtest::CalibRows rows = iqtest::calibPlatformRows(1);
    for (iqtest::CalibRow &r : rows) {
        if (r.path == "/lsc_v2/common/resolutionAll/0/lsc_sect_size_x")
            r.value = repeated(16, 120, 120);
        if (r.path == "/lsc_v2/common/resolutionAll/0/lsc_sect_size_y")
            r.value = repeated(16, 67, 68);
        if (r.path.find("/lsc_v2/tbl/tableAll/") == 0 && r.path.find("/illumination") != std::string::npos)
            r.value = "\"D65\"";
        if (r.path.find("/lsc_v2/alscCoef/illAll/") == 0 && r.path.find("/name") != std::string::npos &&
            r.path.find("tableUsed") == std::string::npos)
            r.value = "\"D65\"";
    }
    iqtest::CalibDocument lsc(rows);
    return writeSeed(folder, "platform1-lsc", 1, 0, lsc.iqPath) ? 0 : 1;
}
