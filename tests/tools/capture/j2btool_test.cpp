// The JSON-to-binary tool against the fake board: one conversion with its progress and texts,
// the version list, the dialogs, busy clicks, and failures that leave no file (an existing .bin
// stays byte for byte).
#include "boardtooltest_util.h"
#include "iq_test_paths.h"
#include "prompts.h"
#include "save_faults.h"
#include "toolexchanges.h"
#include "vxj2bprocessthread.h"
#include "vxj2btool.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

using namespace boardtooltest;

namespace {

// The ASSERT leaves this helper only, so the calling test runs on after a failed open. WriteOnly
// truncates, so a longer old file leaves no tail behind, and the file is closed on return.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker tells a missing file from an empty one, which the checks for "no file left" rely
    // on.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

class J2bToolTest : public ToolBoardTest
{
protected:
    void SetUp() override
    {
        ToolBoardTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        // Must be read before the switch, as TearDown goes back to it.
        previous = QDir::currentPath();
        QDir::setCurrent(folder.path());
        QDir().mkpath("config");
        programPath = folder.filePath("j2s_v5");
        jsonPath = folder.filePath("in.json");
        binPath = folder.filePath("out.bin");
        writeFile(programPath, "#!j2s v5");
        writeFile(jsonPath, R"({"main_scene":[1,2,3]})");
        // The board's default version is "AIQ v5.0.2", which matches the Name of the second entry,
        // so a lookup that simply took the first one would fail. The v6 program is never written
        // and v7 has no J2S entry at all.
        writeConfig(QStringLiteral("[AIQ_Version_List]\nVersion0=v6\nVersion1=v5\nVersion2=v7\n"
                                   "[v6]\nName=AIQ v6.0.0\nJ2S=%1/j2s_v6\n[v5]\nName=AIQ v5.0.2\nJ2S=%2\n[v7]\nName=AIQ v7\n")
                        .arg(folder.path(), programPath));
    }
    void TearDown() override
    {
        // The window goes first, while the working folder and the base fixture's board are still
        // there. It also has to go before the members: progress is declared after tool and would
        // be destroyed earlier, though the window's lambda appends to it.
        tool.reset();
        QDir::setCurrent(previous);
        ToolBoardTest::TearDown();
    }
    void writeConfig(const QString &text) { writeFile("config/j2s_config.ini", text.toUtf8()); }
    void open()
    {
        tool.reset(new VXJ2BTool(QStringLiteral("127.0.0.1")));
        // valueChanged fires only when the value differs from the last one, so a step that repeats
        // a value is not recorded. The list grows over several runs until a test clears it.
        QObject::connect(tool->ui.progressBar, &QProgressBar::valueChanged, [this](int v) { progress << v; });
    }
    // Each name is queued before the click that opens its dialog. The final clear drops the
    // records of both dialogs, so that a later boxes() holds only what the conversion showed.
    void chooseFiles()
    {
        prompts.queueFileName(jsonPath);
        tool->ui.pushButtonInput->click();
        prompts.queueFileName(binPath);
        tool->ui.pushButtonOutput->click();
        prompts.clear();
    }
    void convert()
    {
        tool->ui.pushButtonConvert->click();
        // Waits for the worker to finish, so boxes, log and file can be checked straight
        // afterwards. A failure ends only this helper, not the test.
        ASSERT_TRUE(finishRun(tool->processThread));
    }
    QStringList boxes()
    {
        QStringList texts;
        for (const ScriptedPrompts::Shown &s : prompts.shown())
            texts << s.title + ": " + s.text;
        // Reading also empties the record: each call returns what was shown since the last clear,
        // and a second call in a row returns nothing.
        prompts.clear();
        return texts;
    }
    QStringList log() const { return tool->ui.textEdit->toPlainText().split('\n', Qt::SkipEmptyParts); }

    QTemporaryDir folder;
    QString previous;
    QString programPath, jsonPath, binPath;
    ScriptedPrompts prompts;
    std::unique_ptr<VXJ2BTool> tool;
    QList<int> progress;
};

TEST_F(J2bToolTest, ConvertsOnTheBoardAndStoresTheBinary)
{
    open();
    // The order is that of the VersionN numbers in the file, not alphabetical.
    EXPECT_EQ(tool->aiqVersionList, (QStringList{"v6", "v5", "v7"}));
    EXPECT_EQ(tool->j2sToolMap.value("v5"), programPath);
    chooseFiles();
    EXPECT_EQ(tool->ui.lineEditInput->text(), jsonPath);
    EXPECT_EQ(tool->ui.lineEditOutput->text(), binPath);
    convert();
    EXPECT_EQ(progress, (QList<int>{10, 20, 30, 50, 70, 100}));
    EXPECT_EQ(log(), (QStringList{"AIQ Version = AIQ v5.0.2", "Send j2s file success.", "Send json file success.",
                                  "Convert json to bin success!"}));
    EXPECT_EQ(boxes(), QStringList{"Info: Convert json to bin success!"});
    EXPECT_EQ(board.j2sProgram(), QByteArray("#!j2s v5"));
    // The expected bytes are computed from the input file, so damage on the way to the board or
    // back would both show up here.
    EXPECT_EQ(readFile(binPath), FakeBoard::j2sBinaryOf(readFile(jsonPath)));

    // Manual choice: no version asked, no 30.
    board.clearRecords();
    progress.clear();
    // A click, not setChecked(), so that slots tied to the clicked signal run as they do for a
    // user.
    tool->ui.checkBoxAiqVerManual->click();
    EXPECT_TRUE(tool->ui.comboBoxAiqVersion->isEnabled());
    tool->ui.comboBoxAiqVersion->setCurrentText("v5");
    convert();
    EXPECT_EQ(progress, (QList<int>{10, 20, 50, 70, 100}));
    // The automatic run asks for the version first. Here the program upload 0x3002 is the very
    // first frame, which proves the question was left out; clearRecords() above keeps the first
    // run's frames from being looked at.
    EXPECT_EQ(board.controlFrames().first().command, 0x3002);
}

TEST_F(J2bToolTest, VersionListEdgeCases)
{
    // A board version with line feeds is compared without them.
    board.setJ2sVersion("AIQ v5.0.2\n");
    open();
    chooseFiles();
    convert();
    EXPECT_EQ(boxes(), QStringList{"Info: Convert json to bin success!"});

    // A key without a J2S entry, chosen by hand.
    tool->ui.textEdit->clear();
    tool->ui.checkBoxAiqVerManual->click();
    tool->ui.comboBoxAiqVersion->setCurrentText("v7");
    convert();
    // The text ends with the path of the file that failed. Without a J2S entry that path is empty,
    // hence the blank at the end.
    EXPECT_EQ(boxes(), QStringList{"Error: Open file failed! "});

    // No Version0: an empty list, an empty combo box, and an automatic run finds nothing.
    writeConfig("[AIQ_Version_List]\nVersion1=v5\n");
    open();
    EXPECT_TRUE(tool->aiqVersionList.isEmpty());
    tool->ui.checkBoxAiqVerManual->click();
    EXPECT_EQ(tool->ui.comboBoxAiqVersion->count(), 0);
    // The second click returns to automatic choice, which locks the box again and lets the
    // conversion below ask the board.
    tool->ui.checkBoxAiqVerManual->click();
    EXPECT_FALSE(tool->ui.comboBoxAiqVersion->isEnabled());
    chooseFiles();
    convert();
    EXPECT_EQ(boxes(), QStringList{"Error: AIQ Version(AIQ v5.0.2) not found! Please check the j2s_config.ini"});
}

TEST_F(J2bToolTest, DialogsFieldsAndBusyClicks)
{
    open();
    // Each Convert click fails on the next missing field: address, then input, then output. Only
    // one field is supplied between clicks, so the three log lines also prove the order of the
    // checks.
    tool->ui.lineEditIP->clear();
    tool->ui.pushButtonConvert->click();
    tool->ui.lineEditIP->setText("127.0.0.1");
    tool->ui.pushButtonConvert->click();
    prompts.queueFileName(jsonPath);
    tool->ui.pushButtonInput->click();
    tool->ui.pushButtonConvert->click();
    EXPECT_EQ(log(), (QStringList{"IP address is empty!", "Input file path is empty!", "Output file path is empty!"}));
    // A refused click must not even create the thread object.
    EXPECT_EQ(tool->processThread, nullptr);

    // The dialogs open at the last file with its extension swapped, also after a cancel.
    prompts.clear();
    // One answer for two dialogs: the output dialog takes it, and the input dialog finds none and
    // counts as cancelled.
    prompts.queueFileName(folder.filePath("x.bin"));
    tool->ui.pushButtonOutput->click();
    tool->ui.pushButtonInput->click();
    const QList<ScriptedPrompts::Shown> shown = prompts.shown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].title, QString("Select output IQ file"));
    // Cutting 5 characters removes ".json", so in.json is offered as in.bin.
    EXPECT_EQ(shown[0].text, jsonPath.left(jsonPath.size() - 5) + ".bin");
    EXPECT_EQ(shown[0].filter, QString("bin(*.bin)"));
    EXPECT_EQ(shown[1].title, QString("Select input IQ file"));
    EXPECT_EQ(shown[1].text, folder.filePath("x.json"));
    EXPECT_EQ(shown[1].filter, QString("json(*.json)"));
    // The swapped path is stored before the dialog is answered, so it stays x.json although the
    // user cancelled.
    EXPECT_EQ(tool->lastFilePath, folder.filePath("x.json"));
    EXPECT_EQ(log().last(), QString("Cancel."));
    prompts.clear();

    // A second Convert while one runs does nothing.
    board.scriptControlFault({FakeControlFault::Delay, 0, 150});
    tool->ui.pushButtonConvert->click();
    ASSERT_TRUE(tool->processThread->isRunning());
    tool->ui.pushButtonConvert->click();
    ASSERT_TRUE(finishRun(tool->processThread));
    EXPECT_EQ(boxes(), QStringList{"Info: Convert json to bin success!"});
    EXPECT_EQ(board.controlFrames().size(), 5) << "version, program, JSON, convert, fetch: one run";
}

TEST_F(J2bToolTest, FailuresLeaveNoFileAndKeepAnOldOne)
{
    // The text says 5s whatever the real limit is: the stall row runs with short waits and still
    // expects it. A closed stream and surplus bytes end in the same text without waiting.
    const QString timeout = "ProcessRecvBinFile: (2)Waiting for a response timeout!! > 5s";
    // The two AnnouncedTotal rows lie about the size: one byte over the cap is refused from the
    // number alone, while 4 is less than what the board then sends.
    const struct {
        const char *what;
        FakeControlFault fault;
        bool waitsOut; // the conversion ends by a wait running out
        QString box;
    } rows[] = {
        {"wrong CRC-32", {FakeControlFault::WrongCrc}, false, "ProcessRecvBinFile: CRC Check Failed!"},
        {"size over the cap", {FakeControlFault::AnnouncedTotal, int(kJ2sFileCap + 1)}, false,
         "ProcessRecvBinFile: Convert failed!"},
        {"bytes past the size", {FakeControlFault::AnnouncedTotal, 4}, false, timeout},
        {"stalls", {FakeControlFault::StreamStall, 5}, true, timeout},
        {"closes mid-stream", {FakeControlFault::CloseMidStream, 5}, false, timeout},
    };
    open();
    chooseFiles();
    for (const bool existing : {false, true}) {
        for (const auto &row : rows) {
            SCOPED_TRACE(std::string(row.what) + (existing ? " over an existing file" : ""));
            // The starting state is rebuilt for every row, so one row's leftovers cannot hide the
            // next one's.
            if (existing)
                writeFile(binPath, "OLD BIN");
            else
                QFile::remove(binPath);
            board.scriptControlFault(row.fault);
            // Only the stall has to sit out a wait, so only it gets short ones. The others keep
            // the full limits, so a slow machine cannot turn their failure into a timeout.
            row.waitsOut ? shortWaits() : fullWaits();
            convert();
            EXPECT_EQ(boxes(), QStringList{"Error: " + row.box});
            EXPECT_EQ(readFile(binPath), existing ? QByteArray("OLD BIN") : QByteArray("<none>"));
            // The trailing star also catches temporary names such as out.bin.abc, so a
            // half-written helper file would fail the check.
            EXPECT_EQ(QDir(folder.path()).entryList({"*.bin*"}, QDir::Files), existing ? QStringList{"out.bin"} : QStringList());
        }
    }

    // The writer fails: the old file stays and the reason follows the text.
    fullWaits();
    {
        // The limit lives in this block only and is lifted before the results are read.
        savefaults::FileSizeLimit limit(8);
        convert();
    }
    const QStringList shown = boxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("Error: ProcessRecvBinFile: Create bin file failed! ")) << shown[0].toStdString();
    // The reason's wording comes from the system, so only its presence is checked: the box must be
    // longer than the fixed text.
    EXPECT_GT(shown[0].size(), QString("Error: ProcessRecvBinFile: Create bin file failed! ").size());
    EXPECT_EQ(readFile(binPath), QByteArray("OLD BIN"));
}

TEST_F(J2bToolTest, FilesAboveTheCapAreRefusedBeforeAnythingIsSent)
{
    open();
    chooseFiles();
    {
        QFile big(jsonPath);
        ASSERT_TRUE(big.resize(kJ2sFileCap + 1)); // sparse: no real 64 MiB written
    }
    convert();
    EXPECT_EQ(boxes(), QStringList{"Error: Open file failed! " + jsonPath});
    // Version and program frames may have gone out already, so the check looks for the JSON
    // command 0x3003 instead of expecting an empty list.
    for (const FakeControlFrame &frame : board.controlFrames())
        EXPECT_NE(frame.command, 0x3003) << "the JSON file was never announced";

    QFile::remove(jsonPath);
    convert();
    EXPECT_EQ(boxes(), QStringList{"Error: Open file failed! " + jsonPath});

    // The port is read while the board still listens; after stop() the tool dials a port nobody
    // answers. The JSON file is still missing here, so the box also shows that connecting comes
    // before opening it.
    boardToolTimes().toolPort = board.port();
    board.stop();
    convert();
    EXPECT_EQ(boxes(), QStringList{"Error: Connection failed"});
}

TEST_F(J2bToolTest, ClosingDuringAStalledConversionReturnsPromptly)
{
    open();
    chooseFiles();
    board.scriptControlFault({FakeControlFault::StreamStall, 3});
    // A chunk wait of 20 s is far above the 2 s allowed below, so a close that merely waited for
    // the thread to time out would fail.
    boardToolTimes().j2sChunkMs = 20000;
    tool->ui.pushButtonConvert->click();
    // Five frames are a whole run up to the fetch, so the thread is now waiting inside the stalled
    // stream.
    ASSERT_TRUE(board.waitForControlFrames(5, 5000));
    QElapsedTimer timer;
    timer.start();
    tool.reset();
    EXPECT_LT(timer.elapsed(), 2000);
    // Delivers whatever is still queued, so that a late result box would appear before the check.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_FALSE(QFile::exists(binPath));
}

// The working folder scripts/make-workdir.sh prepares converts the sample as it stands: its
// j2s_config.ini names the demo board's version and the sample's conversion program. A later
// run of the script keeps a j2s_config.ini the user changed.
TEST_F(J2bToolTest, TheWorkingFolderConvertsTheSample)
{
    const QString work = folder.filePath("work");
    // The ASSERTs leave only the lambda. It is called twice: once for a fresh folder and once over
    // a changed configuration.
    auto makeWorkdir = [&] {
        QProcess make;
        make.start(QStringLiteral("bash"), {QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/scripts/make-workdir.sh"), work});
        ASSERT_TRUE(make.waitForFinished(30000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().constData();
    };
    makeWorkdir();
    // Switched after the script has run and before open(), because the window looks for its
    // configuration in the current directory.
    QDir::setCurrent(work);
    open();
    EXPECT_EQ(tool->aiqVersionList, QStringList{"isp21"});
    // The fixture's paths are redirected so that chooseFiles() and the later checks use the
    // sample.
    jsonPath = work + "/platforms/isp21/isp21_iq.json";
    binPath = work + "/isp21_iq.bin";
    chooseFiles();
    convert();
    EXPECT_EQ(log(), (QStringList{"AIQ Version = AIQ v5.0.2", "Send j2s file success.", "Send json file success.",
                                  "Convert json to bin success!"}));
    // Compared with the source tree, not with the prepared copy, so a script that altered the
    // files while copying would be noticed.
    EXPECT_EQ(board.j2sProgram(), readFile(QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/j2s_isp21")));
    EXPECT_EQ(readFile(binPath),
              FakeBoard::j2sBinaryOf(readFile(QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/isp21_iq.json"))));

    // The path is relative, so this now overwrites the file inside the work folder.
    writeConfig("[AIQ_Version_List]\nVersion0=mine\n");
    makeWorkdir();
    EXPECT_EQ(readFile(work + "/config/j2s_config.ini"), QByteArray("[AIQ_Version_List]\nVersion0=mine\n"));
}

} // namespace
