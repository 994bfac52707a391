// The online image end to end: the simulation window asks, the main window sends the fake board
// "GetAWBp", the board answers with its dump as "SendFile", the main window stores it in the
// working folder and hands the name on, and the window shows the dump's statistics. The
// calibration tool only relays the two signals (its relay has its own tests); here they are
// connected the way it connects them.
#include "apptest_util.h"

#include "awbsim_fixture.h"
#include "boarddumpwriters.h"
#include "fakeboard.h"

#include "calibration/awbsim/awbsimulation.h"
#include "ui_awbsimulation.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTcpSocket>

#include <cstring>

using namespace apptest;

namespace {

class AwbSimOnline : public AppTest
{
protected:
    FakeBoard board;
};

QByteArray dumpBytes(const std::vector<uint32_t> &words)
{
    QByteArray bytes;
    for (uint32_t word : words)
        for (int b = 0; b < 4; ++b)
            bytes.append(char((word >> (8 * b)) & 0xff));
    return bytes;
}

} // namespace

TEST_F(AwbSimOnline, TheBoardsDumpRefreshesTheWindow)
{
    ASSERT_TRUE(board.start());
    ConfigSpec spec;
    spec.platforms = {{QStringLiteral("VX7308"), {alpha()}}};
    writeConfig(spec);
    IqStudio &w = window();
    w.m_Settings->setValue(QStringLiteral("NetworkConfig/PORT"), QString::number(board.port()));
    w.m_LinkTimes.connectWaitMs = 2000;
    w.m_LinkTimes.quietMs = 30;
    w.m_LinkTimes.receiveTimeoutMs = 300;
    w.ui.actionNetworkConnect->trigger();
    ASSERT_TRUE(pumpUntil([&] { return w.m_Socket->state() == QAbstractSocket::ConnectedState; }));
    ASSERT_TRUE(board.waitForConnection(5000));

    // A grey 16 x 16 dump of a 64 x 64 window at 4 x 4, as the board names it.
    const std::vector<uint32_t> words(16 * 16, pack_dump_word(2048, 2048, 2048));
    board.scriptAwbImage("/data/awb/awb_rgb_w64_h64_ds0_0.dat2", dumpBytes(words));

    AwbSimulation sim(4);
    BlcCalibData blc;
    std::memset(&blc, 0, sizeof blc);
    sim.setAwbParamV32(*awbsimtest::grey_record_v32(), blc);
    sim.setRawOptions(64, 64, 10, 3);
    QStringList simLog;
    QObject::connect(&sim, &AwbSimulation::signalSendDebugInfo, [&](const QString &line) { simLog << line; });
    QObject::connect(&sim, &AwbSimulation::signalGetAWBOnlineImage, &w, &IqStudio::slotGetAWBOnlineImage);
    QObject::connect(&w, &IqStudio::signalOpenAWBOnlineImage, &sim, &AwbSimulation::slotOpenAWBOnlineImage);

    sim.ui->btnGetOnlineImage->click();
    ASSERT_TRUE(board.waitForCommands(1, 5000));
    EXPECT_EQ(board.commands().first().tag, QByteArray("GetAWBp"));
    ASSERT_TRUE(pumpUntil([&] { return sim.trackingReady; }));
    EXPECT_TRUE(simLog.isEmpty()) << simLog.join('\n').toStdString();
    EXPECT_EQ(sim.imageKind, kAwbSimKindDat2);
    EXPECT_EQ(sim.dumpImage.size(), cv::Size(16, 16));
    EXPECT_TRUE(sim.ui->STATS_RESULT_GROUP->isEnabled());
    EXPECT_NE(sim.wpNumberEdits[0]->text(), "0, 0");
    EXPECT_EQ(sim.wpNumberEdits[1]->text(), "0, 0");
    const QImage map = sim.ui->AWB_SIMULATION_IMG->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(map.size(), QSize(16, 16));
}
