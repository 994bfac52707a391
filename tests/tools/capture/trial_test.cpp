// Smoke test of capture_trial: each sub-command once against the fake board, exact output lines.
#include "fakeboard.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QStringList runTrial(const QStringList &arguments, const QString &folder = QString())
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(QStringLiteral(CAPTURE_TRIAL_BIN), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST(CaptureTrial, DrivesTheBoardToolsAgainstTheFakeBoard)
{
    FakeBoard board;
    ASSERT_TRUE(board.start());
    ASSERT_TRUE(board.startToolPort());
    board.setI2cRegisters(4, 0x1a, 0x10, QByteArray::fromHex("01020304"));
    board.setAiqMode(255);
    const QString toolPort = QString::number(board.toolPort());

    EXPECT_EQ(runTrial({"i2c", "--board", "127.0.0.1", "--tool-port", toolPort, "--set", "lineEditBusID=4", "--set",
                        "lineEditDevAddr=0x1a", "--set", "comboBoxRegLen=2 Byte", "--set", "lineEditOffset=0x0010",
                        "--set", "lineEditDataLen=4", "--set", "checkBoxAutoWrite=1", "read", "cell", "0,1=abcd"}),
              (QStringList{"progress 10", "progress 30", "progress 100", "box Info Read I2C success!", "row 0x10 0201 0403",
                           "progress 10", "progress 30", "progress 100", "box Info Write I2C success!"}));
    EXPECT_EQ(board.i2cRegisters(4, 0x1a, 0x10, 4).toHex(), QByteArray("0102cdab"));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QDir(folder.path()).mkdir("config");
    QFile config(folder.filePath("config/j2s_config.ini"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("[AIQ_Version_List]\nVersion0=v5\n[v5]\nName=AIQ v5.0.2\nJ2S=%1\n")
                     .arg(folder.filePath("j2s"))
                     .toUtf8());
    config.close();
    for (const char *name : {"j2s", "in.json"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    EXPECT_EQ(runTrial({"j2b", "--board", "127.0.0.1", "--tool-port", toolPort, "--input", "in.json", "--output", "out.bin"},
                       folder.path()),
              (QStringList{"progress 10", "progress 20", "line AIQ Version = AIQ v5.0.2", "progress 30", "progress 50",
                           "line Send j2s file success.", "progress 70", "line Send json file success.",
                           "box Info Convert json to bin success!", "line Convert json to bin success!", "progress 100"}));
    QFile bin(folder.filePath("out.bin"));
    ASSERT_TRUE(bin.open(QIODevice::ReadOnly));
    EXPECT_EQ(bin.readAll(), FakeBoard::j2sBinaryOf("in.json"));

    EXPECT_EQ(runTrial({"aiq-stop", "--board", QStringLiteral("127.0.0.1:%1").arg(board.port())}),
              QStringList{"box Info Tool Server Mode: Stand By"});
    EXPECT_TRUE(board.protocolErrors().isEmpty()) << board.protocolErrors().join('\n').toStdString();
}

} // namespace
