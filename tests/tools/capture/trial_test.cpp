// Smoke test of capture_trial: each sub-command against the fake board, exact output lines.
#include "fakeboard.h"
#include "iq_test_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <ostream>

// Readable failure messages for lists of output lines.
void PrintTo(const QStringList &lines, std::ostream *os)
{
    *os << '\n' << lines.join('\n').toStdString();
}

namespace {

// Runs the tool as a child process and returns what it printed to standard output, one list entry
// per line. A folder given here becomes the child's working directory, so relative arguments such
// as in.json resolve there; an empty one leaves the directory of the test itself. The function
// returns a value, which rules out ASSERT_ macros, so a failed check is recorded and the caller
// still compares whatever output came back.
QStringList runTrial(const QStringList &arguments, const QString &folder = QString())
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(QString::fromUtf8(CAPTURE_TRIAL_BIN), arguments);
    // The wait blocks this thread without running its event loop, so FakeBoard has to serve its
    // connections independently of that loop. It must also come before exitCode(), which has a
    // meaning only once the process has ended.
    EXPECT_TRUE(process.waitForFinished(60000));
    // The streamed part runs only when the check fails, so standard error is read just for the
    // failure message.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    // SkipEmptyParts drops the empty piece after the final newline, and with it every blank line,
    // so the expected lists cannot show blank output.
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Covers three sub-commands in turn: i2c and j2b talk to the tool port, aiq-stop to the board's
// main port. Each is a process of its own, while the one board object keeps its registers across
// them.
TEST(CaptureTrial, DrivesTheBoardToolsAgainstTheFakeBoard)
{
    FakeBoard board;
    ASSERT_TRUE(board.start());
    ASSERT_TRUE(board.startToolPort());
    // Four bytes from offset 0x10 make two registers at the 2-byte length used below. The tool
    // shows the low byte first in memory, so 01 02 03 04 appears as 0201 0403.
    board.setI2cRegisters(4, 0x1a, 0x10, QByteArray::fromHex("01020304"));
    board.setAiqMode(255);
    const QString toolPort = QString::number(board.toolPort());

    // The read fills the row, then the cell edit replaces its second value, 0403, with abcd. With
    // checkBoxAutoWrite set, the edit alone triggers the write, which is why a second run of
    // progress lines and a write box follow without a write action.
    EXPECT_EQ(runTrial({"i2c", "--board", "127.0.0.1", "--tool-port", toolPort, "--set", "lineEditBusID=4", "--set",
                        "lineEditDevAddr=0x1a", "--set", "comboBoxRegLen=2 Byte", "--set", "lineEditOffset=0x0010",
                        "--set", "lineEditDataLen=4", "--set", "checkBoxAutoWrite=1", "read", "cell", "0,1=abcd"}),
              (QStringList{"progress 10", "progress 30", "progress 100", "box Info Read I2C success!", "row 0x10 0201 0403",
                           "progress 10", "progress 30", "progress 100", "box Info Write I2C success!"}));
    // Checks the board's memory rather than the tool's report: abcd is stored low byte first as cd
    // ab, and the first register keeps 01 02.
    EXPECT_EQ(board.i2cRegisters(4, 0x1a, 0x10, 4).toHex(), QByteArray("0102cdab"));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // QFile does not create missing directories, so config must exist before the ini file is
    // opened.
    QDir(folder.path()).mkdir("config");
    QFile config(folder.filePath("config/j2s_config.ini"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("[AIQ_Version_List]\nVersion0=v5\n[v5]\nName=AIQ v5.0.2\nJ2S=%1\n")
                     .arg(folder.filePath("j2s"))
                     .toUtf8());
    config.close();
    // Each file holds its own name as content, enough for the transfer because the fake board
    // computes the result itself.
    for (const char *name : {"j2s", "in.json"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    // Input and output are relative names, so this run needs the temporary folder as its working
    // directory; the config folder lies there too.
    EXPECT_EQ(runTrial({"j2b", "--board", "127.0.0.1", "--tool-port", toolPort, "--input", "in.json", "--output", "out.bin"},
                       folder.path()),
              (QStringList{"progress 10", "progress 20", "line AIQ Version = AIQ v5.0.2", "progress 30", "progress 50",
                           "line Send j2s file success.", "progress 70", "line Send json file success.",
                           "box Info Convert json to bin success!", "line Convert json to bin success!", "progress 100"}));
    QFile bin(folder.filePath("out.bin"));
    ASSERT_TRUE(bin.open(QIODevice::ReadOnly));
    // The string in.json is both the name and the content of the input file, so the expected
    // binary follows from what was really sent.
    EXPECT_EQ(bin.readAll(), FakeBoard::j2sBinaryOf("in.json"));

    EXPECT_EQ(runTrial({"aiq-stop", "--board", QStringLiteral("127.0.0.1:%1").arg(board.port())}),
              QStringList{"box Info Tool Server Mode: Stand By"});
    EXPECT_TRUE(board.protocolErrors().isEmpty()) << board.protocolErrors().join('\n').toStdString();
}

// Runs the manual, yuv, dump and auto jobs one after another against one board and one working
// folder. The last number of a "file" line is the size in bytes, so the small frame sizes set here
// can be followed into the expected output.
TEST(CaptureTrial, RunsCaptureJobsIntoAWorkingFolder)
{
    FakeBoard board;
    ASSERT_TRUE(board.start());
    FakeCaptureSetup setup;
    setup.width = 8;
    setup.height = 2;
    // A 4 by 2 NV12 frame takes 4 * 2 * 3 / 2 = 12 bytes, the size expected for the yuv file.
    setup.yuvWidth = 4;
    setup.yuvHeight = 2;
    // The content "dump" is four bytes long, hence the 4 that ends the dump job's last line.
    setup.dumpFiles = {{"d.raw", QByteArray("dump")}};
    board.setCaptureSetup(setup);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString boardAddress = QStringLiteral("127.0.0.1:%1").arg(board.port());
    const QString data = QString::fromUtf8(IQ_TEST_DATA_DIR) + QStringLiteral("/tools/capture/");
    // The fixed clock value ends up in the file and folder names; with the real time the exact
    // comparisons below could not hold.
    const QStringList common = {"--board", boardAddress, "--workdir", folder.path(), "--clock", "140327512"};

    // The settings can be traced into the file name: S1, D65, 8_2 for the size, 10bpp from the
    // reported BITS_VAL 10, and 2.00x from GAIN_BEGIN=2. The width and height set here match the
    // board's frame, not the 64x32 in the sensor's name. Paths are compared as text, so the double
    // slashes count.
    EXPECT_EQ(runTrial(QStringList{"manual"} + common
                       + QStringList{"--ui", data + "sensor_ui.json", "--sensor-list", data + "sensor_list.json", "--sensor",
                                     "linear_64x32", "--set", "RES_W_TXT=8", "--set", "RES_H_TXT=2", "--set",
                                     "SENSOR_NAME_LIST=S1", "--set", "LIGHT_NAME_LIST=D65", "--set", "MODULE_NAME_LIST=LSC",
                                     "--set", "GAIN_BEGIN=2", "--set", "vxRawV2=1"}),
              (QStringList{"line Connect to device...", "line Connect success!", "line The device is ready.",
                           "line Get sensor param success.", "field BITS_VAL 10", "line The device is ready to capture.",
                           "line ./raw_capture//LSC/vxisp_S1_D65_8_2_10bpp_2.00x_0.0100s_normal_normL_single_140327512.vxraw receive ok.",
                           "line Raw data check sum success!",
                           "post raw ./raw_capture//LSC/vxisp_S1_D65_8_2_10bpp_2.00x_0.0100s_normal_normL_single_140327512.vxraw",
                           "file ./raw_capture//LSC/vxisp_S1_D65_8_2_10bpp_2.00x_0.0100s_normal_normL_single_140327512.vxraw 695"}));
    EXPECT_EQ(runTrial(QStringList{"yuv"} + common + QStringList{"--set", "SENSOR_NAME_YUV=cam"}),
              (QStringList{"line Connect to device...", "line Connect success!", "line The device is ready.",
                           "line Get yuv param success.", "field YUV_RES_W_VAL 4", "field YUV_RES_H_VAL 2",
                           "field YUV_FORMAT NV12", "line The device is ready to capture.",
                           "line ./raw_capture/yuv/cam_frame_4_2__140327512.yuv receive ok.",
                           "post yuv ./raw_capture/yuv/cam_frame_4_2__140327512.yuv",
                           "file ./raw_capture/yuv/cam_frame_4_2__140327512.yuv 12"}));
    EXPECT_EQ(runTrial(QStringList{"dump"} + common),
              (QStringList{"line Connect to device...", "line Connect success!", "line Device is ready to dump raw: 1 frames",
                           "line Dump Raw Finished!", "line Dump Raw Files save in: ./raw_capture//DumpRaw/140327512/",
                           "line ./raw_capture//DumpRaw/140327512//d.raw receive ok.", "line d.raw ok.",
                           "line Receive Dump Raw File Finished!", "post dump ./raw_capture//DumpRaw/140327512//d.raw",
                           "file ./raw_capture//DumpRaw/140327512//d.raw 4"}));
    // The auto job needs an ROI1 from a manual capture. This new process has none, so it prints
    // the hint, posts nothing and still has to exit with 0, as runTrial checks.
    EXPECT_EQ(runTrial(QStringList{"auto"} + common + QStringList{"--set", "RES_W_TXT=8", "--set", "RES_H_TXT=2"}),
              (QStringList{"line Hint: Please capture a raw in manual and set ROI1 first.", "post none"}));
    EXPECT_TRUE(board.protocolErrors().isEmpty()) << board.protocolErrors().join('\n').toStdString();
}

// Plays a whole window session through one command line, whose actions take effect in the order
// given. The start of the output is compared exactly, later results by searching for single lines.
TEST(CaptureTrial, DrivesTheCaptureWindow)
{
    FakeBoard board;
    ASSERT_TRUE(board.start());
    FakeCaptureSetup setup;
    // With a height of 8, the pixel 0,7 asked for below lies in the last row of the frame.
    setup.yuvWidth = 16;
    setup.yuvHeight = 8;
    board.setCaptureSetup(setup);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString data = QString::fromUtf8(IQ_TEST_DATA_DIR) + QStringLiteral("/tools/capture/");
    ASSERT_TRUE(QDir(folder.path()).mkpath("config"));
    // No sensor list is passed to the window command; the two sensors it offers come from this
    // copy in the working folder's config directory.
    ASSERT_TRUE(QFile::copy(data + "sensor_list.json", folder.filePath("config/SensorList.json")));
    const QString boardAddress = QStringLiteral("127.0.0.1:%1").arg(board.port());
    // Each --wait-idle lets the preceding board job finish; without it, the list and pixel queries
    // could run before the frames have arrived. The merge box is clicked before YUV_CAPTURE so
    // that it applies to that capture.
    const QStringList lines = runTrial(
        {"window", "--board", boardAddress, "--workdir", folder.path(), "--ui", data + "sensor_ui.json", "--clock",
         "140327512", "--label", "160,80", "--print", "SENSOR_NAME_LIST", "--print", "RES_W_TXT", "--click", "PING",
         "--wait-idle", "--set", "SENSOR_NAME_YUV=cam", "--set", "YUV_FRAME_NUM_VAL=3", "--click", "checkYUVMerge",
         "--click", "YUV_CAPTURE", "--wait-idle", "--print", "CAPTURED_RAW_LIST", "--pixel", "0,7", "--click", "SET_ROI1",
         "--drag", "IMAGE", "10,20:110,70", "--print", "IMAGE", "--set", "SENSOR_NAME_LIST=db_1920x1080", "--print",
         "RES_W_TXT", "--close"});
    // Only the file name part is compared later; frame3 is the YUV_FRAME_NUM_VAL set above and
    // 16_8 the frame size.
    const QString merged = "./raw_capture/yuv/merge_cam_frame3_16_8_140327512.yuv";
    const QStringList expected = {
        "title VXISP Capture Tool v2.2",
        "value SENSOR_NAME_LIST linear_64x32",
        "items SENSOR_NAME_LIST linear_64x32|db_1920x1080",
        "enabled SENSOR_NAME_LIST 1",
        "value RES_W_TXT 64",
        "enabled RES_W_TXT 1",
        "line Connect to device...",
        "line Device is ready!",
    };
    ASSERT_GE(lines.size(), expected.size()) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.mid(0, expected.size()), expected);
    EXPECT_TRUE(lines.contains("value CAPTURED_RAW_LIST cam_frame_16_8__140327512.yuv")) << lines.join('\n').toStdString();
    // The fixed clock moves on by one per frame, 512, 513, 514 at the end, so the three names stay
    // distinct.
    EXPECT_TRUE(lines.contains("items CAPTURED_RAW_LIST cam_frame_16_8__140327512.yuv|cam_frame_16_8__140327513.yuv|"
                               "cam_frame_16_8__140327514.yuv"))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("pixel 0 7 130 130 130")) << lines.join('\n').toStdString();
    // The drag from 10,20 to 110,70 is reported as corner and size: 110 - 10 = 100 wide and 70 -
    // 20 = 50 high. The numbers are those of the drag itself, not scaled down to the 16 by 8
    // frame.
    EXPECT_TRUE(lines.contains("roi 0 0 10,20,100,50 -")) << lines.join('\n').toStdString();
    // Choosing db_1920x1080 replaces the 64 printed at the start, so the width field follows the
    // sensor choice.
    EXPECT_TRUE(lines.contains("value RES_W_TXT 1920")) << lines.join('\n').toStdString();
    // last() on an empty list is undefined, so this has to stop the test first.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith("closed ")) << lines.join('\n').toStdString();
    // With merging on, the folder holds the one merged file alone, although the window's list
    // still names the three single frames.
    EXPECT_EQ(QDir(folder.filePath("raw_capture/yuv")).entryList(QDir::Files), QStringList{QFileInfo(merged).fileName()});
    EXPECT_TRUE(board.protocolErrors().isEmpty()) << board.protocolErrors().join('\n').toStdString();
}

// --dialog-row answers the scene choice of an IQ file as a user does: the row, then OK
// (a negative row: Cancel). The black levels of the chosen scene reach the online page.
TEST(CaptureTrial, ADialogRowChoosesTheSceneOfTheIqFile)
{
    FakeBoard board;
    ASSERT_TRUE(board.start());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString data = QString::fromUtf8(IQ_TEST_DATA_DIR) + QStringLiteral("/tools/capture/");
    ASSERT_TRUE(QDir(folder.path()).mkpath("config"));
    ASSERT_TRUE(QFile::copy(data + "sensor_list.json", folder.filePath("config/SensorList.json")));
    // An ASSERT_ inside the lambda returns from the lambda only, so after a failed open the test
    // carries on. The file is closed when it goes out of scope, before the tool starts. Names are
    // relative to the temporary folder, and config must already exist.
    auto write = [&folder](const QString &name, const QByteArray &text) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // No member-difference window after the load.
    write("config/config.ini", "[Common]\nCheckDifferent=0\n");
    // The sensor description with the BLC data of one scene module.
    QFile sensorUi(data + "sensor_ui.json");
    ASSERT_TRUE(sensorUi.open(QIODevice::ReadOnly));
    QByteArray ui = sensorUi.readAll();
    QByteArray channels;
    // Each channel gets a descriptor under its name with a leading @, then two zeros to match the
    // size [1 2]. The comma is put in front of every entry but the first.
    for (const char *name : {"ISO", "R_Channel", "Gr_Channel", "Gb_Channel", "B_Channel"})
        channels += QByteArray(channels.isEmpty() ? "" : ",") + "\"@" + name + "\":\"type='f32', size='[1 2]'\",\"" + name
                    + "\":[0,0]";
    // The block goes in right after the opening brace and ends with a comma, so the members
    // already in the description follow it as valid JSON.
    ui.insert(ui.indexOf('{') + 1, "\"main_scene\":[{\"name\":\"n\",\"sub_scene\":[{\"name\":\"s\",\"scene_isp21\":{"
                                   "\"@ablc_calib\":\"type='struct'\",\"ablc_calib\":{\"@BlcTuningPara\":\"type='struct'\","
                                   "\"BlcTuningPara\":{\"@BLC_Data\":\"type='struct'\",\"BLC_Data\":{"
                                   + channels + "}}}}}]}],");
    write("ui.json", ui);
    // The two ISO values give the list entries 1x and 2x, and each channel has one level per
    // entry. All levels differ, so a value taken from a wrong channel or position would show: 2x
    // must give 20 for R, not 10 or 21.
    write("iq.json", "{\"main_scene\":[{\"name\":\"normal\",\"sub_scene\":[{\"name\":\"day\",\"scene_isp21\":{"
                     "\"ablc_calib\":{\"BlcTuningPara\":{\"BLC_Data\":{\"ISO\":[50,100],\"R_Channel\":[10,20],"
                     "\"Gr_Channel\":[11,21],\"Gb_Channel\":[12,22],\"B_Channel\":[13,23]}}}}}]}]}");
    // Two pairs of file and dialog answer are given before the clicks, and the two load clicks use
    // them in order: the first picks row 0, the second cancels. The 2x entry is set after the
    // first load because that load fills the list.
    const QStringList lines = runTrial(
        {"window", "--board", QStringLiteral("127.0.0.1:%1").arg(board.port()), "--workdir", folder.path(), "--ui",
         folder.filePath("ui.json"), "--file", "iq.json", "--dialog-row", "0", "--file", "iq.json", "--dialog-row", "-1",
         "--click", "ONLINE_USE_ISP_GAIN_ON_OFF", "--click", "ONLINE_LOAD_BLC_FROM_JSON", "--print", "ONLINE_BLC_ISO_LIST",
         "--set", "ONLINE_BLC_ISO_LIST=2x", "--print", "ONLINE_BLACK_LEVEL_R", "--click", "ONLINE_LOAD_BLC_FROM_JSON",
         "--print", "ONLINE_BLACK_LEVEL_R", "--close"});
    ASSERT_FALSE(lines.isEmpty());
    // Both prints of the R level expect 20: the first shows the second entry of the chosen scene,
    // the second that a cancelled load changes nothing.
    const QStringList expected = {"value ONLINE_BLC_ISO_LIST 1x", "items ONLINE_BLC_ISO_LIST 1x|2x",
                                  "enabled ONLINE_BLC_ISO_LIST 1", "value ONLINE_BLACK_LEVEL_R 20",
                                  "enabled ONLINE_BLACK_LEVEL_R 1",
                                  // The cancelled choice: the loader's box, the page's, the levels kept.
                                  "box Error Scene name is empty!", "box Error load IQ file failed.",
                                  "value ONLINE_BLACK_LEVEL_R 20", "enabled ONLINE_BLACK_LEVEL_R 1"};
    // Cuts off the first line and the closing line and compares all the rest, so an extra message
    // box would fail the test too.
    EXPECT_EQ(lines.mid(1, lines.size() - 2).join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_TRUE(lines.last().startsWith("closed ")) << lines.join('\n').toStdString();
}

} // namespace
