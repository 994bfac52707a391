// The README's trial: the working folder scripts/make-workdir.sh makes, the shipped
// board model served by the fakeboard program, and assistant_trial clicking each Read.
#include "iq_test_paths.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The script and the board model are both found from this root, so the tests do not depend on the
// folder they are started in.
const QString kTop = QString::fromUtf8(IQ_SOURCE_DIR);

// Runs the trial to its end and returns its standard output as lines. Only wholly empty lines are
// dropped: a field without text still prints its name and a space, so it stays in the list.
QStringList runTrial(const QString &workDir, const QStringList &arguments, int *exitCode)
{
    QProcess process;
    // The trial looks up config/VevuzAssistant.ini and the ./platforms paths of baseArguments
    // relative to this folder.
    process.setWorkingDirectory(workDir);
    process.start(QString::fromUtf8(ASSISTANT_TRIAL_BIN), arguments);
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void.
    EXPECT_TRUE(process.waitForFinished(90000));
    *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

class WorkingFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QProcess make;
        make.start(QStringLiteral("bash"), {kTop + "/scripts/make-workdir.sh", work.path()});
        ASSERT_TRUE(make.waitForFinished(30000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().constData();
        ASSERT_TRUE(QFile::exists(work.filePath("config/VevuzAssistant.ini")));
    }
    QStringList baseArguments(const QString &board) const
    {
        return {"--ui", "./platforms/isp21/isp21_ui.json", "--iq", "./platforms/isp21/isp21_iq.json", "--platform",
                "VX7308", "--board", board};
    }
    // Each test gets its own fixture object and so a fresh folder, removed again when the test
    // ends.
    QTemporaryDir work;
};

} // namespace

TEST_F(WorkingFolder, EachReadFillsItsFieldsFromTheShippedModel)
{
    QProcess board;
    board.start(QString::fromUtf8(FAKEBOARD_PROGRAM), {"--model", kTop + "/data/platforms/isp21/isp21_board_model.json"});
    // The port is known only from the first line the board prints, so the trial cannot be started
    // before that line is there.
    ASSERT_TRUE(board.waitForReadyRead(20000));
    const QString first = QString::fromUtf8(board.readLine()).trimmed();
    ASSERT_TRUE(first.startsWith("listening 127.0.0.1:")) << qPrintable(first);

    int code = -1;
    QStringList args = baseArguments("127.0.0.1:" + first.section(':', 1));
    for (const char *read : {"linear", "hdr", "awb", "system"})
        args << "--read" << read;
    const QStringList lines = runTrial(work.path(), args, &code);
    board.kill();
    board.waitForFinished();
    EXPECT_EQ(code, 0);
    // The whole output is compared, order included. Output lines come first because they are
    // printed during the Reads, the fields only after the last one. The trailing space in lines
    // such as "field editFpsHDR " is part of the match.
    const QStringList expected = {
        "output LSC:D65(2.0500,1.4500)",
        "output CCM:D50(1.9500,1.5500)",
        "field editWorkModeLinear VX_AIQ_WORKING_MODE_NORMAL",
        "field editFpsLinear 30.00",
        "field editMeanLuma 118.00",
        "field editCISTime 0.016667",
        "field editAGain 2.500(ISO 125.00)",
        "field editDGain 1.000",
        "field editISPDGain 1.250",
        "field editISPISO 156.25",
        "field editDCGMode LCG",
        "field editEnvlv 7.500000",
        "field editWorkModeHDR VX_AIQ_WORKING_MODE_NORMAL",
        "field editFpsHDR ",
        "field editMeanLumaHdr ",
        "field editCISTimeHdr ",
        "field editAGainHdr ",
        "field editAgainISOHdr ",
        "field editDGainHdr ",
        "field editISPDGainHdr ",
        "field editISPISOHdr ",
        "field editDCGModeHdr ",
        "field editAwbMode AUTO",
        "field editRGain 2.000000",
        "field editGrGain 1.000000",
        "field editGbGain 1.000000",
        "field editBGain 1.500000",
        "field editLSCillu D65",
        "field editCCMillu D50",
        "field editMainscene normal",
        "field editSubscene day",
        "field editWorkMode VX_AIQ_WORKING_MODE_NORMAL",
        "caption labelHdr ( L/ M / S )",
    };
    EXPECT_EQ(lines, expected) << lines.join('\n').toStdString();
}

TEST_F(WorkingFolder, NoBoardGivesTheErrorBox)
{
    // Listening and closing again yields a port number that was free a moment ago, so the
    // connection finds nobody there.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    probe.close();
    int code = -1;
    const QStringList lines =
        runTrial(work.path(), baseArguments("127.0.0.1:" + QString::number(closed)) << "--read" << "awb", &code);
    // A Read that fails is still a trial that worked: the failure shows in the box line, not in
    // the exit code.
    EXPECT_EQ(code, 0);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "box Error / Waiting for a connection timeout!! > 1.5s");
    EXPECT_TRUE(lines.contains("field editRGain "));
}
