// The Tools menu: preconditions, the launch records and arguments each factory receives, the
// calibration tools' AWB image connections and the analyzer's document across platform loads.
#include "apptest_util.h"

#include "calibrationtool.h"
#include "fakeboard.h"
#include "faketools.h"
#include "iqgroupfilter.h"
#include "toolfactories.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QLineEdit>
#include <QTextEdit>
#include <QElapsedTimer>
#include <QApplication>
#include <QKeySequence>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>

using namespace apptest;

namespace {

// Flattens the record into a map so that one EXPECT_EQ covers the whole hand-over. QVariantMap
// equality needs the same keys as well as the same values, so a key renamed here must be renamed
// in the expected maps of the first test too.
QVariantMap recordOf(const CalibrationToolInfo &i)
{
    return {{"uiFilePath", i.uiFilePath}, {"iqFilePath", i.iqFilePath}, {"scenePath", i.scenePath},
            {"spare1", i.spare1},         {"spare2", i.spare2},         {"platformIndex", i.platformIndex}};
}

// Overload picked by the record type; the capture record carries a sensor list and the board
// address where the calibration record has scene and platform fields.
QVariantMap recordOf(const CaptureToolInfo &i)
{
    return {{"uiFilePath", i.uiFilePath}, {"sensorListPath", i.sensorListPath}, {"boardIp", i.boardIp},
            {"boardPort", i.boardPort}};
}

// Serves both Lut3DToolInfo and AnalyzerToolInfo, which share these six field names. The callers
// add what is passed beside the record afterwards: socket and autoWrite for the one, document for
// the other.
template <typename Info>
QVariantMap sixFields(const Info &i)
{
    return {{"uiFilePath", i.uiFilePath}, {"iqFilePath", i.iqFilePath}, {"scenePath", i.scenePath},
            {"spare", i.spare},           {"boardIp", i.boardIp},       {"boardPort", i.boardPort}};
}

// Fixture for launches seen from the factory's side. A test calls configured(), loads a platform
// with choose(), triggers a menu action and then reads last()->arguments, where the fake factory
// stored what it was given. Tests of the real tools call installToolFactories afterwards, which
// replaces the fakes.
class LaunchersTest : public AppTest
{
protected:
    // Fake factories for all seven tools; every window made is kept in `made`.
    void installFakes(IqStudio &w)
    {
        // A reference, so that the assignments land in the window's own table and not in a copy.
        // The lambdas capture the fixture and append to `made`, so they may run only while the
        // fixture exists.
        ToolFactories &f = w.m_ToolFactories;
        // Makes the calibration fake and not the plain one, because the AWB image test needs its
        // openedImages list and its request signal. keep() returns the base type, so that test
        // casts back.
        f.calibrationTool = [this](const CalibrationToolInfo &info) {
            auto *tool = new FakeCalibrationTool;
            tool->arguments = recordOf(info);
            return keep(tool);
        };
        f.captureTool = [this](const CaptureToolInfo &info) {
            auto *tool = new FakeToolWindow;
            tool->arguments = recordOf(info);
            return keep(tool);
        };
        // This factory gets no arguments, so the fake's map stays empty; the first test expects
        // exactly that for entry 2.
        f.imageViewer = [this] { return keep(new FakeToolWindow); };
        f.lut3DTool = [this](const Lut3DToolInfo &info, QTcpSocket *socket, bool autoWrite) {
            auto *tool = new FakeToolWindow;
            tool->arguments = sixFields(info);
            // Stored as void*, a type QVariant knows by itself, so that comparing two maps
            // compares the addresses: the tool must have received the very same socket object.
            tool->arguments["socket"] = QVariant::fromValue(static_cast<void *>(socket));
            tool->arguments["autoWrite"] = autoWrite;
            return keep(tool);
        };
        f.analyzerTool = [this](const AnalyzerToolInfo &info, IQGroupFilter *document) {
            auto *tool = new FakeToolWindow;
            tool->arguments = sixFields(info);
            tool->arguments["document"] = QVariant::fromValue(static_cast<void *>(document));
            return keep(tool);
        };
        f.i2cTool = [this](const QString &ip, QWidget *parent) {
            auto *tool = new FakeToolWindow(parent);
            // A widget with a parent is embedded in it by default. Qt::Window makes it a separate
            // top-level window, while the parent still owns and deletes it.
            tool->setWindowFlags(Qt::Window);
            tool->arguments = {{"boardIp", ip}};
            return keep(tool);
        };
        f.json2BinTool = [this](const QString &ip, QWidget *parent) {
            auto *tool = new FakeToolWindow(parent);
            tool->setWindowFlags(Qt::Window);
            tool->arguments = {{"boardIp", ip}};
            return keep(tool);
        };
    }
    FakeToolWindow *keep(FakeToolWindow *tool)
    {
        // The entry stays in the list when the tool is deleted, only its QPointer turns null.
        // made.size() therefore counts launches since the last clear, not windows still open.
        made << tool;
        return tool;
    }
    // Null in two cases: nothing was launched since `made` was last cleared, or the newest tool
    // has been deleted.
    FakeToolWindow *last() const { return made.isEmpty() ? nullptr : made.last().data(); }

    // Builds a window with one platform of two entries, so choose(0, 0) loads the alpha files and
    // choose(0, 1) the omega files. Nothing is loaded yet on return; a test that needs a UI file
    // must still call choose().
    IqStudio &configured(const QString &platformName)
    {
        ConfigSpec spec;
        spec.platforms = {{platformName, {alpha(), omega()}}};
        // The configuration must be on disk before window() constructs the main window, which
        // consults it while starting.
        writeConfig(spec);
        IqStudio &w = window();
        installFakes(w);
        return w;
    }

    // In launch order. QPointer, because the tools delete themselves on close and a plain pointer
    // would be left dangling.
    QList<QPointer<FakeToolWindow>> made;
};

// Maps the entry numbers 0 to 6 used in the loops to the menu actions. The order must match
// kMenuTexts, and there is no range check, so callers stay within 0 to 6.
QAction *toolAction(IqStudio &w, int index)
{
    QAction *const actions[] = {w.ui.actionCalibration_Tool_for_ISP21, w.ui.actionVX_Capture_Tool,
                                w.ui.actionVX_Image_Viewer,            w.ui.actionVX_3DLUT_Tool,
                                w.ui.actionVX_3AAnalayzer_Tool,        w.ui.actionVX_I2C_Tool,
                                w.ui.actionVX_Json2Bin_Tool};
    return actions[index];
}

// Same order as toolAction(). The texts label failures and are also part of the message expected
// when a factory is absent, so they must equal the names the program prints.
const char *const kMenuTexts[] = {"Calibration Tool", "Capture Tool", "VXRaw Tool", "3D-LUT Tool",
                                  "3AAnalyzer Tool",  "I2C Tool",     "Json2Bin Tool"};

} // namespace

// One table: the seven entries x (no platform; an unknown platform text; loaded).
TEST_F(LaunchersTest, EachEntryChecksItsPreconditionAndHandsOverItsArguments)
{
    enum State { NoPlatform, UnknownPlatform, Loaded };
    for (const State state : {NoPlatform, UnknownPlatform, Loaded}) {
        // Each state starts with a new window; otherwise the platform loaded, or the name
        // overwritten, in the round before would leak into the next one.
        closeWindow();
        IqStudio &w = configured(QStringLiteral("VX7308"));
        // Without this call the UI and IQ paths stay empty, which is what the NoPlatform state
        // stands for.
        if (state != NoPlatform) {
            choose(0, 0);
            ASSERT_FALSE(w.m_UIFilePath.isEmpty());
        }
        // Only the name is replaced; the alpha files stay loaded. The calibration entry thus
        // passes its UI file check and stops at the platform check, while the other six entries do
        // not look at the name and open as usual.
        if (state == UnknownPlatform) {
            // The platform window refuses such texts; the launcher checks again.
            w.m_PlatformName = QStringLiteral("VX7106");
        }
        // The values merely have to come back unchanged in the launch records; the fakes connect
        // to nothing.
        w.m_Settings->setValue(QStringLiteral("NetworkConfig/IP"), QStringLiteral("127.0.0.9"));
        w.m_Settings->setValue(QStringLiteral("NetworkConfig/PORT"), QStringLiteral("6123"));
        // Differs between the two states that reach the 3D-LUT entry, so autoWrite is seen as true
        // when Loaded and as false with UnknownPlatform. A constant passed by the launcher would
        // fail in one of them.
        w.ui.autoWriteCheckbox->setChecked(state == Loaded);
        for (int entry = 0; entry < 7; ++entry) {
            SCOPED_TRACE(QStringLiteral("state %1, %2").arg(int(state)).arg(kMenuTexts[entry]).toStdString());
            // Both lists are emptied for each entry, so that the boxes and the single window
            // checked below belong to this trigger alone.
            prompts.clear();
            made.clear();
            toolAction(w, entry)->trigger();
            // Calibration, Capture, 3D-LUT and 3AAnalyzer work on the loaded UI file. The viewer,
            // I2C and Json2Bin entries open in all three states, so NoPlatform gives four warnings
            // and three windows.
            const bool needsUi = entry == 0 || entry == 1 || entry == 3 || entry == 4;
            if (state == NoPlatform && needsUi) {
                EXPECT_EQ(boxes(), QStringList{"warning|Warning|Please load UI file first."});
                EXPECT_TRUE(made.isEmpty());
                continue;
            }
            // Entry 0 is the one launcher that turns the platform name into an index, hence the
            // only one refused for an unknown name.
            if (state == UnknownPlatform && entry == 0) {
                EXPECT_EQ(boxes(), QStringList{"warning|Warning|Platform selection error."});
                EXPECT_TRUE(made.isEmpty());
                continue;
            }
            EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
            ASSERT_EQ(made.size(), 1);
            FakeToolWindow *tool = last();
            EXPECT_TRUE(tool->testAttribute(Qt::WA_DeleteOnClose));
            EXPECT_TRUE(tool->isVisible());
            // The I2C and Json2Bin tools are children of the main window and go with it; the other
            // five have no parent.
            const bool parented = entry == 5 || entry == 6;
            EXPECT_EQ(tool->parentWidget(), parented ? static_cast<QWidget *>(&w) : nullptr);
            // With NoPlatform only entries 2, 5 and 6 get this far, and their expected maps use
            // none of these three paths. The condition still matters for the scene, because
            // m_IQDocument is null then and must not be dereferenced.
            const QString ui = state == NoPlatform ? QString() : dataPath("alpha_ui.json");
            const QString iq = state == NoPlatform ? QString() : dataPath("alpha_iq.json");
            const QString scene = state == NoPlatform ? QString() : w.m_IQDocument->currentScene.path;
            // Stays empty for entry 2, which falls to the default branch: the viewer is handed
            // nothing.
            QVariantMap expected;
            switch (entry) {
            case 0:
                // Index 1 belongs to VX7308, the platform loaded here; the full mapping is checked
                // in ThePlatformTextIsComparedExactly.
                expected = {{"uiFilePath", ui},  {"iqFilePath", iq}, {"scenePath", scene},
                            {"spare1", QString()}, {"spare2", QString()}, {"platformIndex", 1}};
                break;
            case 1:
                expected = {{"uiFilePath", ui},
                            {"sensorListPath", QStringLiteral("./config/SensorList.json")},
                            {"boardIp", QStringLiteral("127.0.0.9")},
                            {"boardPort", QStringLiteral("6123")}};
                break;
            case 3:
            case 4:
                expected = {{"uiFilePath", ui},
                            {"iqFilePath", iq},
                            {"scenePath", scene},
                            {"spare", QString()},
                            {"boardIp", QStringLiteral("127.0.0.9")},
                            {"boardPort", QStringLiteral("6123")}};
                if (entry == 3) {
                    // Compared by address: the tool has to share the main window's own socket, and
                    // in the other branch its own document, not an equal one.
                    expected["socket"] = QVariant::fromValue(static_cast<void *>(w.m_Socket));
                    expected["autoWrite"] = state == Loaded;
                } else {
                    expected["document"] = QVariant::fromValue(static_cast<void *>(w.m_IQDocument));
                }
                break;
            case 5:
            case 6:
                expected = {{"boardIp", QStringLiteral("127.0.0.9")}};
                break;
            default:
                break;
            }
            EXPECT_EQ(tool->arguments, expected);
            // Deleted at once and not closed, since a closed tool would wait for a deferred delete
            // event and stay among the windows during the next entries.
            delete tool;
        }
    }
    // The list still holds the entry of the last launch, yet last() is null because the QPointer
    // noticed the deletion.
    EXPECT_FALSE(last());
}

// Sets the document's flag and path by hand, without a loader, to show that the launchers read
// them at the moment of the launch and keep no earlier value.
TEST_F(LaunchersTest, TheScenePathIsTheCurrentSubSceneOrEmptyWithoutAnIqFile)
{
    IqStudio &w = configured(QStringLiteral("VX7308"));
    choose(0, 0);
    ASSERT_NE(w.m_IQDocument, nullptr);
    // A document without a loaded IQ file (a loader's later state): no scene path.
    w.m_IQDocument->iqLoaded = false;
    // The calibration and 3D-LUT tools receive different record types, so the empty path is
    // checked for both.
    w.ui.actionCalibration_Tool_for_ISP21->trigger();
    ASSERT_NE(last(), nullptr);
    EXPECT_EQ(last()->arguments.value("scenePath").toString(), QString());
    w.ui.actionVX_3DLUT_Tool->trigger();
    EXPECT_EQ(last()->arguments.value("scenePath").toString(), QString());
    // A later sub scene chosen: the next launch takes its path.
    w.m_IQDocument->iqLoaded = true;
    // Takes effect only together with iqLoaded, which was set back just before; with the flag
    // still false the launch would again pass an empty path.
    w.m_IQDocument->currentScene.path = QStringLiteral("/main_scene/1/sub_scene/2");
    w.ui.actionVX_3AAnalayzer_Tool->trigger();
    EXPECT_EQ(last()->arguments.value("scenePath").toString(), QStringLiteral("/main_scene/1/sub_scene/2"));
}

// Pins the mapping from platform text to index. A combined name such as VX7106/VX7108 gives 0 only
// as a whole: its first half alone, another letter case or an empty text is refused. An index of
// -1 in the table means that no tool opens.
TEST_F(LaunchersTest, ThePlatformTextIsComparedExactly)
{
    const struct {
        const char *text;
        int index;
    } rows[] = {{"VX7106/VX7108", 0}, {"VX7308", 1}, {"VM2204/VM2201", 2}, {"VX7102", 3}, {"VX7206", 4},
                {"VX7106", -1},       {"vx7308", -1}, {"", -1}};
    IqStudio &w = configured(QStringLiteral("VX7308"));
    // A UI file has to be loaded first, or the warning about the missing file would come before
    // the platform name is looked at.
    choose(0, 0);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        prompts.clear();
        made.clear();
        w.m_PlatformName = QString::fromLatin1(row.text);
        w.StartCalibrationTool();
        if (row.index < 0) {
            EXPECT_TRUE(made.isEmpty());
            EXPECT_EQ(boxes(), QStringList{"warning|Warning|Platform selection error."});
        } else {
            ASSERT_EQ(made.size(), 1);
            EXPECT_EQ(last()->arguments.value("platformIndex").toInt(), row.index);
            delete last();
        }
    }
}

// installToolFactories fills every entry (the tests below open each real tool through it); an
// entry left empty is a programming error that stops the program and names the tool.
TEST_F(LaunchersTest, AnEmptyEntryStopsTheProgramNamingTheTool)
{
    IqStudio &w = configured(QStringLiteral("VX7308"));
    // Loads the files so that the four entries with a UI file precondition get past it and reach
    // their factory.
    choose(0, 0);
    // A default-constructed table has all seven entries empty; it replaces the fakes.
    w.m_ToolFactories = ToolFactories();
    for (int entry = 0; entry < 7; ++entry) {
        SCOPED_TRACE(kMenuTexts[entry]);
        // EXPECT_DEATH runs the trigger in a child process, so this window survives and the loop
        // can go on to the next entry. The expected text is a regular expression matched against
        // the error output, hence the escaped full stop.
        EXPECT_DEATH(toolAction(w, entry)->trigger(),
                     std::string("No factory is installed for ") + kMenuTexts[entry] + "\\.");
    }
}

TEST_F(LaunchersTest, NetworkSettingsAreReadAtEveryLaunch)
{
    IqStudio &w = configured(QStringLiteral("VX7308"));
    choose(0, 0);
    w.m_Settings->setValue(QStringLiteral("NetworkConfig/IP"), QStringLiteral("127.0.0.2"));
    w.ui.actionVX_Capture_Tool->trigger();
    // Held apart from last(), because the second launch must open another window and leave the
    // address stored in this one untouched.
    QPointer<FakeToolWindow> first = last();
    w.m_Settings->setValue(QStringLiteral("NetworkConfig/IP"), QStringLiteral("127.0.0.3"));
    w.ui.actionVX_Capture_Tool->trigger();
    EXPECT_EQ(first->arguments.value("boardIp").toString(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(last()->arguments.value("boardIp").toString(), QStringLiteral("127.0.0.3"));
    EXPECT_NE(first.data(), last());

    // Removes the address and the port together. Missing settings reach the tools as empty strings
    // and do not keep them from opening.
    w.m_Settings->remove(QStringLiteral("NetworkConfig"));
    w.ui.actionVX_3DLUT_Tool->trigger();
    EXPECT_EQ(last()->arguments.value("boardIp").toString(), QString());
    EXPECT_EQ(last()->arguments.value("boardPort").toString(), QString());
    w.ui.actionVX_I2C_Tool->trigger();
    EXPECT_EQ(last()->arguments.value("boardIp").toString(), QString());

    first->close();
    // A window with WA_DeleteOnClose is deleted through a deferred delete event. No event loop
    // runs in the test body, so the event has to be sent by hand before the QPointer can be
    // expected to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    // Two capture tools, one 3D-LUT and one I2C tool; the closed one still counts, as its list
    // entry remains.
    EXPECT_EQ(made.size(), 4);
}

// Follows the AWB image both ways: from the main window's signal to each open calibration tool,
// and from a tool's request over the main window's socket to the board and back.
TEST_F(LaunchersTest, CalibrationToolsGetTheAwbImageAndAskForIt)
{
    FakeBoard board;
    ASSERT_TRUE(board.start());
    IqStudio &w = configured(QStringLiteral("VX7308"));
    choose(0, 0);
    w.m_Socket->connectToHost(QStringLiteral("127.0.0.1"), board.port());
    ASSERT_TRUE(w.m_Socket->waitForConnected(3000));
    // waitForConnected() covers the client's end only; the board must have accepted the connection
    // too before it can take commands.
    ASSERT_TRUE(board.waitForConnection(3000));

    w.ui.actionCalibration_Tool_for_ISP21->trigger();
    // The list holds the base type. A cast that fails gives null, which the assertion after both
    // launches catches.
    QPointer<FakeCalibrationTool> one = qobject_cast<FakeCalibrationTool *>(last());
    w.ui.actionCalibration_Tool_for_ISP21->trigger();
    QPointer<FakeCalibrationTool> two = qobject_cast<FakeCalibrationTool *>(last());
    ASSERT_TRUE(one && two && one != two);

    // Emitted directly, without the board, to test the path from main window to tools by itself.
    emit w.signalOpenAWBOnlineImage(QStringLiteral("awb_a.raw"));
    EXPECT_EQ(one->openedImages, QStringList{"awb_a.raw"});
    EXPECT_EQ(two->openedImages, QStringList{"awb_a.raw"});

    w.m_LinkTimes.quietMs = 20;
    // Only the second tool asks, and the board must see the command tagged GetAWBp.
    emit two->signalGetAWBOnlineImage();
    ASSERT_TRUE(board.waitForCommands(1, 3000));
    EXPECT_EQ(board.commands().value(0).tag, QByteArray("GetAWBp"));
    // The board's answer file, once stored, reaches both tools, also the one that did not ask.
    ASSERT_TRUE(pumpUntil([&] { return one->openedImages.size() == 2 && two->openedImages.size() == 2; }, 5000));
    // Only the file name at the end is compared; the directory is left open. Both tools must then
    // hold the same complete path.
    EXPECT_TRUE(one->openedImages.last().endsWith(QStringLiteral("awb.raw"))) << one->openedImages.last().toStdString();
    EXPECT_EQ(one->openedImages.last(), two->openedImages.last());

    one->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(one.isNull());
    // Qt drops a connection with its receiver, so the signal now reaches the remaining tool alone.
    // Its list holds three images: awb_a.raw, the board's file and awb_b.raw.
    emit w.signalOpenAWBOnlineImage(QStringLiteral("awb_b.raw"));
    EXPECT_EQ(two->openedImages.last(), QStringLiteral("awb_b.raw"));
    EXPECT_EQ(two->openedImages.size(), 3);
    EXPECT_TRUE(log.text().contains("not connected") == false) << log.text().toStdString();
}

// Checks how long a replaced document lives. While an analyzer still reads it, it waits in
// m_RetiredDocuments; the last reader to close frees it.
TEST_F(LaunchersTest, AnAnalyzerKeepsItsDocumentAcrossAPlatformLoad)
{
    IqStudio &w = configured(QStringLiteral("VX7308"));
    choose(0, 0);
    w.ui.actionVX_3AAnalayzer_Tool->trigger();
    QPointer<FakeToolWindow> first = last();
    // A second reader of the same document, so that the first close can be told apart from the
    // last.
    w.ui.actionVX_3AAnalayzer_Tool->trigger();
    QPointer<FakeToolWindow> second = last();
    // The raw address is needed to compare and to read the document, while the QPointer made from
    // it tells whether the object has been deleted.
    auto *held = static_cast<IQGroupFilter *>(first->arguments.value("document").value<void *>());
    QPointer<IQGroupFilter> watch(held);
    ASSERT_EQ(held, w.m_IQDocument);

    // Loading the omega files gives the main window a new document. The alpha one has two readers
    // left and must survive the change.
    choose(0, 1);
    ASSERT_NE(w.m_IQDocument, held);
    ASSERT_TRUE(watch);
    // Still readable (ASan would report a freed document).
    EXPECT_NE(held->FindObject(QStringLiteral("/alpha")), nullptr);

    // Two readers become one, so the document stays; the second close leaves none, so it is
    // deleted and the retired list becomes empty.
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch) << "the second analyzer still reads it";
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(w.m_RetiredDocuments.isEmpty());

    // An analyzer of the current document closing frees nothing.
    w.ui.actionVX_3AAnalayzer_Tool->trigger();
    // The main window still works with this document, so it must outlive its last analyzer;
    // closing frees retired documents alone.
    QPointer<IQGroupFilter> current(w.m_IQDocument);
    last()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(current);

    // One still open when the main window goes: freed with it (LeakSanitizer checks).
    w.ui.actionVX_3AAnalayzer_Tool->trigger();
    // Going back to alpha replaces the omega document, which the analyzer just opened still reads.
    // It is the single retired entry, since the earlier one was freed above.
    choose(0, 0);
    EXPECT_EQ(w.m_RetiredDocuments.size(), 1);
    QPointer<FakeToolWindow> open = last();
    closeWindow();
    // Correct whether or not the window took the analyzer with it: the QPointer is null once the
    // tool is gone, and deleting null does nothing.
    delete open.data();
}

// Uses the table installed by the program in place of the fakes. No platform is chosen, because
// the viewer needs no UI file.
TEST_F(LaunchersTest, TheProgramsTableOpensTheRealImageViewer)
{
    writeConfig(ConfigSpec());
    IqStudio &w = window();
    installToolFactories(w);
    EXPECT_TRUE(w.m_ToolFactories.calibrationTool);
    EXPECT_TRUE(w.m_ToolFactories.captureTool);
    // Snapshot of the windows that exist before the launch. The factories' windows are not
    // returned to the test, so it finds them as the difference to this set.
    const QSet<QWidget *> before = QSet<QWidget *>::fromList(QApplication::topLevelWidgets());
    w.ui.actionVX_Image_Viewer->trigger();
    w.ui.actionVX_Image_Viewer->trigger();
    QList<QPointer<QWidget>> viewers;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // inherits() compares class names, so the viewer's header is not needed. The name also
        // leaves out other top-level widgets that may have appeared, such as menus.
        if (!before.contains(widget) && widget->inherits("VXImageViewer"))
            viewers << widget;
    }
    ASSERT_EQ(viewers.size(), 2) << "one new window per use";
    for (const QPointer<QWidget> &viewer : viewers) {
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_TRUE(viewer->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_EQ(viewer->parentWidget(), nullptr);
    }
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
    // Closing one viewer must delete that one and leave the other on screen.
    viewers.first()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewers.first().isNull());
    EXPECT_TRUE(viewers.last()->isVisible());
    viewers.last()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Checks with the real window what the fakes cannot show: its title, the platform index it keeps
// and both signal connections to the main window.
TEST_F(LaunchersTest, TheProgramsTableOpensTheRealCalibrationTool)
{
    ConfigSpec spec;
    spec.platforms = {{QStringLiteral("VX7308"), {alpha(), omega()}}};
    writeConfig(spec);
    IqStudio &w = window();
    installToolFactories(w);
    choose(0, 0);
    ASSERT_FALSE(w.m_UIFilePath.isEmpty());
    // The delay is static and thus shared by all calibration tools, so it is set before the launch
    // and put back right after it; otherwise later tests would run with an hour's delay.
    CalibrationTool::optionsDelayMs = 3600 * 1000; // no options dialog while the test runs
    prompts.clear();
    // Emptied after the platform load, so that the log and box checks below speak about this
    // launch alone.
    log.clear();
    const QSet<QWidget *> before = QSet<QWidget *>::fromList(QApplication::topLevelWidgets());
    w.ui.actionCalibration_Tool_for_ISP21->trigger();
    CalibrationTool::optionsDelayMs = 200;
    QPointer<CalibrationTool> tool;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (!before.contains(widget) && qobject_cast<CalibrationTool *>(widget))
            tool = qobject_cast<CalibrationTool *>(widget);
    ASSERT_FALSE(tool.isNull());
    EXPECT_TRUE(tool->isVisible());
    EXPECT_TRUE(tool->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(tool->parentWidget(), nullptr);
    EXPECT_EQ(tool->windowTitle(), "VXISP Calibration Tool for VX7308 v2.0") << "the platform's title";
    EXPECT_EQ(tool->platformIndex, 1);
    EXPECT_FALSE(log.contains(QStringLiteral("not connected"))) << log.text().toStdString();
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
    // Both AWB image connections: the board's image reaches the tool, which relays it.
    QSignalSpy relayed(tool.data(), &CalibrationTool::signalOpenAWBOnlineImage);
    // Emitted on the main window but observed on the tool's own signal, so exactly one relay also
    // shows that the connection was not made twice.
    emit w.signalOpenAWBOnlineImage(QStringLiteral("awb_online.raw"));
    ASSERT_EQ(relayed.count(), 1);
    EXPECT_EQ(relayed.at(0).at(0).toString(), "awb_online.raw");
    // And the tool's request reaches the main window, which sends the board its command.
    emit tool->signalGetAWBOnlineImage();
    // No board is connected in this test. The log line is enough to show that the request arrived
    // in the main window.
    EXPECT_TRUE(log.contains(QStringLiteral("GetAWBParaFile send"))) << log.text().toStdString();
    tool->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tool.isNull());
}

TEST_F(LaunchersTest, TheProgramsTableOpensTheReal3DLutTool)
{
    FakeBoard board;
    ASSERT_TRUE(board.start());
    IqStudio &w = configured(QStringLiteral("VX7308"));
    choose(0, 0);
    // Has to follow configured(), which puts the fakes in the table; in the other order the fake
    // 3D-LUT window would open.
    installToolFactories(w);
    w.m_Settings->setValue(QStringLiteral("NetworkConfig/IP"), QStringLiteral("127.0.0.1"));
    w.m_Settings->setValue(QStringLiteral("NetworkConfig/PORT"), QString::number(board.port()));
    // Checked for the launch and unchecked again before Connect is clicked. The tool's own box
    // must still be checked then, which shows that it took the value at launch and does not follow
    // the main window.
    w.ui.autoWriteCheckbox->setChecked(true);
    prompts.clear();
    const QWidgetList topLevel = QApplication::topLevelWidgets();
    const QSet<QWidget *> before(topLevel.begin(), topLevel.end());
    w.ui.actionVX_3DLUT_Tool->trigger();
    QList<QPointer<QWidget>> tools;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // The class lives in a namespace, and Qt's class name includes it, so the bare name would
        // not match.
        if (!before.contains(widget) && widget->inherits("VX3DLutToolSpace::VX3DLutTool"))
            tools << widget;
    }
    ASSERT_EQ(tools.size(), 1);
    QWidget *tool = tools.first();
    EXPECT_TRUE(tool->isVisible());
    EXPECT_EQ(tool->parentWidget(), nullptr);
    EXPECT_TRUE(tool->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
    // Connect reaches the board at the configured port on the main window's socket, with Auto Write as at launch.
    auto *connectButton = tool->findChild<QPushButton *>(QStringLiteral("btnConnectToDevice"));
    auto *autoWrite = tool->findChild<QCheckBox *>(QStringLiteral("checkAutoWrite"));
    ASSERT_NE(connectButton, nullptr);
    ASSERT_NE(autoWrite, nullptr);
    w.ui.autoWriteCheckbox->setChecked(false);
    connectButton->click();
    EXPECT_EQ(connectButton->text(), QStringLiteral("Disconnect to Device"));
    EXPECT_TRUE(autoWrite->isChecked());
    EXPECT_EQ(w.m_Socket->state(), QAbstractSocket::ConnectedState);
    // The port is read from the main window's socket: the tool connected that socket and did not
    // open one of its own.
    EXPECT_EQ(w.m_Socket->peerPort(), board.port());
    EXPECT_TRUE(board.waitForConnection(3000));
    tool->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tools.first().isNull());
    EXPECT_EQ(w.m_Socket->state(), QAbstractSocket::ConnectedState) << "the tool leaves the socket alone";
}

// Tools > Capture Tool opens the capture window on the configured board; Device Status reaches it.
TEST_F(LaunchersTest, TheProgramsTableOpensTheRealCaptureTool)
{
    // The board listens before the tool opens, and its port goes into the settings as text, so the
    // launcher picks it up as it would a configured one.
    FakeBoard board;
    ASSERT_TRUE(board.start());
    IqStudio &w = configured(QStringLiteral("VX7308"));
    choose(0, 0);
    installToolFactories(w);
    w.m_Settings->setValue(QStringLiteral("NetworkConfig/IP"), QStringLiteral("127.0.0.1"));
    w.m_Settings->setValue(QStringLiteral("NetworkConfig/PORT"), QString::number(board.port()));
    prompts.clear();
    const QWidgetList topLevel = QApplication::topLevelWidgets();
    const QSet<QWidget *> before(topLevel.begin(), topLevel.end());
    w.ui.actionVX_Capture_Tool->trigger();
    QList<QPointer<QWidget>> tools;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (!before.contains(widget) && widget->inherits("VXCaptureTool"))
            tools << widget;
    ASSERT_EQ(tools.size(), 1);
    QWidget *tool = tools.first();
    EXPECT_TRUE(tool->isVisible());
    EXPECT_EQ(tool->parentWidget(), nullptr);
    EXPECT_TRUE(tool->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(tool->windowTitle(), QStringLiteral("VXISP Capture Tool v2.2"));
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
    auto *ip = tool->findChild<QLineEdit *>(QStringLiteral("TXT_IP"));
    auto *ping = tool->findChild<QPushButton *>(QStringLiteral("PING"));
    auto *info = tool->findChild<QTextEdit *>(QStringLiteral("INFO_WINDOW"));
    // The three widgets are found by object name. If one is renamed, the test stops here and does
    // not go on with a null pointer.
    ASSERT_TRUE(ip && ping && info);
    EXPECT_EQ(ip->text(), QStringLiteral("127.0.0.1"));
    ping->click();
    QElapsedTimer timer;
    timer.start();
    // The answer comes through the event loop, so the wait has to process events. It ends as soon
    // as the text appears or after ten seconds; the check that follows decides and prints what the
    // window did show.
    while (!info->toPlainText().contains(QStringLiteral("Device is ready!")) && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(info->toPlainText().contains(QStringLiteral("Device is ready!"))) << info->toPlainText().toStdString();
    tool->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tools.first().isNull());
}

// File > Quit of a viewer inside IqStudio closes that viewer as its close button does;
// the main window with its document and any other viewer stay.
TEST_F(LaunchersTest, TheViewersQuitClosesThatViewerOnly)
{
    writeConfig(ConfigSpec());
    IqStudio &w = window();
    installToolFactories(w);
    // isVisible() is false for a window never shown, so without this the later check that the main
    // window stays would fail for the wrong reason.
    w.show();
    const QSet<QWidget *> before = QSet<QWidget *>::fromList(QApplication::topLevelWidgets());
    w.ui.actionVX_Image_Viewer->trigger();
    w.ui.actionVX_Image_Viewer->trigger();
    QList<QPointer<QWidget>> viewers;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!before.contains(widget) && widget->inherits("VXImageViewer"))
            viewers << widget;
    }
    ASSERT_EQ(viewers.size(), 2);
    QAction *quit = nullptr;
    // The action has no name known here, so it is found by its text, which includes the ampersand
    // of the keyboard mnemonic.
    for (QAction *action : viewers.first()->findChildren<QAction *>())
        if (action->text() == QStringLiteral("&Quit"))
            quit = action;
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(QKeySequence::Quit));
    // Asks for a key that appears once a viewer has closed. A new QSettings is made per call, so
    // no object with an older view of the file is kept.
    auto viewerSettingsWritten = [] {
        return QSettings(QStringLiteral("./config/config.ini"), QSettings::IniFormat)
            .contains(QStringLiteral("VXImageViewer/width"));
    };
    // The key must be absent now; otherwise its presence after Quit would not prove that Quit went
    // through the viewer's close handling.
    ASSERT_FALSE(viewerSettingsWritten());

    // Deletion is deferred as with a normal close, so the event is sent before the viewer is
    // expected to be gone.
    quit->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewers.first().isNull()) << "deleted, as its close button does";
    EXPECT_TRUE(viewerSettingsWritten());
    EXPECT_TRUE(w.isVisible());
    ASSERT_FALSE(viewers.last().isNull());
    EXPECT_TRUE(viewers.last()->isVisible());
    viewers.last()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Covers the two tools that belong to the main window. No platform is loaded, as they take nothing
// but the board address.
TEST_F(LaunchersTest, TheProgramsTableOpensTheRealBoardTools)
{
    writeConfig(ConfigSpec());
    IqStudio &w = window();
    installToolFactories(w);
    w.m_Settings->setValue(QStringLiteral("NetworkConfig/IP"), QStringLiteral("127.0.0.7"));
    const struct {
        QAction *action;
        const char *className;
    } rows[] = {{w.ui.actionVX_I2C_Tool, "VXI2CTool"}, {w.ui.actionVX_Json2Bin_Tool, "VXJ2BTool"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.className);
        // Taken anew in each round, so that only the window opened by this row's action is
        // counted.
        const QWidgetList topLevel = QApplication::topLevelWidgets();
        const QSet<QWidget *> before(topLevel.begin(), topLevel.end());
        row.action->trigger();
        QList<QPointer<QWidget>> tools;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!before.contains(widget) && widget->inherits(row.className))
                tools << widget;
        }
        ASSERT_EQ(tools.size(), 1);
        QWidget *tool = tools.first();
        EXPECT_TRUE(tool->isVisible());
        // Having a parent and being a window at once takes the window flag; without it the tool
        // would be drawn inside the main window.
        EXPECT_TRUE(tool->isWindow()) << "a window of its own";
        EXPECT_TRUE(tool->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_EQ(tool->parentWidget(), &w);
        // Both tools name their address field lineEditIP, which lets one loop check that the
        // configured address arrived.
        auto *ip = tool->findChild<QLineEdit *>(QStringLiteral("lineEditIP"));
        ASSERT_NE(ip, nullptr);
        EXPECT_EQ(ip->text(), QString("127.0.0.7"));
        tool->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(tools.first().isNull());
    }
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
}

// Checks the order of destruction with the real analyzer: it has to go before the main window,
// whose document it was given.
TEST_F(LaunchersTest, TheProgramsTableOpensTheRealAnalyzerAndTheMainWindowClosesIt)
{
    IqStudio &w = configured(QStringLiteral("VX7308"));
    choose(0, 0);
    installToolFactories(w);
    const QWidgetList topLevel = QApplication::topLevelWidgets();
    const QSet<QWidget *> before(topLevel.begin(), topLevel.end());
    w.ui.actionVX_3AAnalayzer_Tool->trigger();
    QPointer<QWidget> analyzer;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (!before.contains(widget) && widget->inherits("VX3AAnalyzerTool"))
            analyzer = widget;
    ASSERT_TRUE(analyzer);
    EXPECT_TRUE(analyzer->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(analyzer->windowTitle(), QStringLiteral("VXISP 3AAnalyzerTool v1.0.0 "));
    // Its AE polling runs (towards no board) while the main window goes: the analyzer goes first.
    QMetaObject::invokeMethod(analyzer, "slotShow3ADialog", Q_ARG(int, 0));
    // Nothing closes the analyzer by hand here. The QPointer has to be null once closeWindow()
    // returns, so the main window's end must take the tool with it.
    closeWindow();
    EXPECT_TRUE(analyzer.isNull());
}
