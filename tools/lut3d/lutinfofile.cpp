/*
 * Writes a node grid to a LUT-Info record file and reads such a file back into the grid, with
 * dialogs and message boxes around both. Export turns the grid into a record, encodes it and
 * passes the bytes to the atomic writer. Import checks the size and then the decoded status, and
 * touches the grid only after the last refusal, so a refused file leaves it as it was.
 */
#include "lutinfofile.h"

#include "lutinfo.h"

#include "platform/atomic_save.h"
#include "prompts.h"

#include <QDebug>
#include <QFile>

namespace lut3d {

namespace {

const char kCaption[] = "Pick a LUT-Info File";
const char kFilter[] = "Lut-Info File(*.vxlut)";

void error(QWidget *parent, const QString &text) { prompts::warning(parent, QStringLiteral("Error"), text); }

} // namespace

bool exportLutInfo(const NodeGrid &grid, QString *lastDir, QWidget *parent)
{
    const QString path = prompts::saveFileNameWithSuffix(parent, QString::fromLatin1(kCaption), *lastDir,
                                                         QString::fromLatin1(kFilter));
    if (path.isEmpty()) {
        error(parent, QStringLiteral("Fail to save LUT-Info file!"));
        return false;
    }
    *lastDir = path;
    const std::vector<uint8_t> bytes = encodeLutInfo(lutInfoOf(grid));
    std::string reason;
    // The reason text picks the report: rfind(prefix, 0) == 0 is a starts-with test, and a reason
    // with one of the three prefixes gets a box. Other failures go only to the debug log, and the
    // caller learns of them from the false result.
    if (!iq_platform::save_file(path.toStdString(), bytes.data(), bytes.size(), &reason)) {
        // The old file stays whatever failed.
        if (reason.rfind("cannot create", 0) == 0 || reason.rfind("cannot replace", 0) == 0 ||
            reason.rfind("cannot open", 0) == 0)
            error(parent, QStringLiteral("Fail to open file:") + path);
        else
            qDebug() << "Fail to export LUT-Info file." << QString::fromStdString(reason);
        return false;
    }
    prompts::information(parent, QStringLiteral("Info"), QStringLiteral("Save LUT-Info file success!"));
    return true;
}

LutInfoImport importLutInfo(NodeGrid &grid, QString *lastDir, QWidget *parent)
{
    const QString path =
        prompts::openFileName(parent, QString::fromLatin1(kCaption), *lastDir, QString::fromLatin1(kFilter));
    if (path.isEmpty())
        return LutInfoImport::Cancelled;
    *lastDir = path;
    return importLutInfoFile(grid, path, parent);
}

LutInfoImport importLutInfoFile(NodeGrid &grid, const QString &path, QWidget *parent)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error(parent, QStringLiteral("Fail to open file:") + path);
        return LutInfoImport::Refused;
    }
    // Only a file of the record's size is read.
    const qint64 size = file.size();
    const QByteArray bytes = size == qint64(kLutInfoBytes) ? file.read(qint64(kLutInfoBytes)) : QByteArray();
    file.close();
    // Catches a file of another size and also a read that came up short. The message gives the
    // file's size in the first case and the number of bytes read in the second.
    if (size != qint64(kLutInfoBytes) || bytes.size() != int(kLutInfoBytes)) {
        error(parent, QStringLiteral("Data length does not match: file(%1) != struct(%2)")
                          .arg(size == qint64(kLutInfoBytes) ? qint64(bytes.size()) : size)
                          .arg(kLutInfoBytes));
        return LutInfoImport::Refused;
    }
    LutInfoRecord record;
    const LutInfoStatus status =
        decodeLutInfo(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()), &record);
    const bool newDivision = record.spokes != grid.spokes || record.positions != grid.positions;
    // An unsupported division is refused only when it differs from the grid's own; with an equal
    // one the import goes on.
    if (status == LutInfoStatus::UnsupportedDivision && newDivision) {
        error(parent, QStringLiteral("Unsupported radius or grid number!(%1,%2)").arg(record.spokes).arg(record.positions));
        return LutInfoImport::Refused;
    }
    if (status == LutInfoStatus::NonFinite) {
        error(parent, QStringLiteral("Invalid node coordinates in the LUT-Info file!"));
        return LutInfoImport::Refused;
    }
    if (newDivision)
        grid.setDivision(record.spokes, record.positions);
    grid.dropPlacedTable();
    // The division must be set by now, since the loop bounds come from the grid. The first and
    // last node of each spoke become fixed; the flags of the nodes between them are not touched
    // here.
    for (int s = 0; s < grid.spokes; ++s) {
        grid.fixed[size_t(nodeIndex(s, 0))] = true;
        grid.fixed[size_t(nodeIndex(s, grid.positions - 1))] = true;
        for (int p = 0; p < grid.positions; ++p) {
            const size_t i = size_t(nodeIndex(s, p));
            grid.posX[i] = record.a[i];
            grid.posY[i] = record.b[i];
        }
    }
    grid.refreshLut();
    return newDivision ? LutInfoImport::NewDivision : LutInfoImport::SameDivision;
}

} // namespace lut3d
