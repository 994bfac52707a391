// The main window's board link against the fake board on 127.0.0.1: connecting and dropping,
// the write slots, the receive path with the board's faults, the "SendFile" handler and the
// command packets.
#include "apptest_util.h"

#include "commandpacket.h"
#include "fakeboard.h"
#include "generatortrace.h"
#include "hanging_listener.h"
#include "iq_test_paths.h"
#include "iqgroupfilter.h"
#include "networkconfigwindow.h"
#include "parampacket.h"
#include "toolservermessage.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>

#include <cjson/cJSON.h>

using namespace apptest;

namespace {

// Gives "<missing>" for a file that cannot be opened, so a comparison tells an absent file from an
// empty one, which reads as "".
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A void function because ASSERT_TRUE needs one. A failed open leaves only this helper; the
// calling test is marked failed but goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every hand-over to a generator: the text and onlyUpdateUI.
class HandOvers
{
public:
    // The sink is set through a free function and captures this object, so a test keeps one
    // HandOvers at a time; a second one would take over the calls. Calls to other slots are
    // ignored, and a missing argument reads as an empty text or 0.
    HandOvers()
    {
        generatortrace::setSink([this](const generatortrace::Call &call) {
            if (call.slot == QLatin1String("slotReceiveFromToolServer"))
                calls << qMakePair(call.args.value(0).toString(), call.args.value(1).toInt());
        });
    }
    // An empty function replaces the sink, because the lambda points at this object and a later
    // call would use it after its end.
    ~HandOvers() { generatortrace::setSink({}); }
    QList<QPair<QString, int>> calls;
};

// Searches the top-level widgets by type, title and visibility, so a dialog that is closed but not
// yet deleted counts as absent. The result is nullptr then, and the tests use that to prove that
// no dialog opened.
NetworkConfigWindow *networkDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<NetworkConfigWindow *>(widget);
        if (dialog && dialog->windowTitle() == QLatin1String("Connection") && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// A test calls linkedWindow() first, which prepares the settings but does not connect, and then
// either connectNow() or the control it wants to examine. The other helpers go through mainWindow
// and need the window to exist.
class BoardLinkWindowTest : public AppTest
{
protected:
    // Prepares a window whose stored address is ip and whose port is the fake board's. The order
    // matters: the board must be started before its port is read, and the configuration is written
    // before window() is called.
    IqStudio &linkedWindow(const QString &ip = QStringLiteral("127.0.0.1"))
    {
        // EXPECT and not ASSERT, since the function returns a reference and ASSERT can only be
        // used where the function returns void.
        EXPECT_TRUE(board.start());
        ConfigSpec spec;
        spec.ip = ip;
        spec.platforms = {{QStringLiteral("VX7308"), {alpha()}}};
        writeConfig(spec);
        IqStudio &w = window();
        // Set after window() because the settings are reached through the window. Tests that need
        // another port overwrite this value afterwards.
        w.m_Settings->setValue(QStringLiteral("NetworkConfig/PORT"), QString::number(board.port()));
        w.m_LinkTimes.connectWaitMs = 2000;
        w.m_LinkTimes.quietMs = 30;
        return w;
    }
    // Shows the window's side of the link only. The board may accept the connection a little
    // later, which is why connectNow() also waits for the board.
    bool connected() const { return mainWindow->m_Socket->state() == QAbstractSocket::ConnectedState; }
    bool iconIs(const QIcon &icon) const
    {
        // QIcon has no comparison operator. Copies of one icon share a cache key, so equal keys
        // mean that the action shows that very icon.
        return mainWindow->ui.actionState->icon().cacheKey() == icon.cacheKey();
    }
    // Needs a link that is down, because the same action disconnects when the link is up. The
    // state is checked right after trigger() without pumping events, so the handler itself has to
    // wait for the connection.
    void connectNow()
    {
        mainWindow->ui.actionNetworkConnect->trigger();
        ASSERT_TRUE(connected());
        ASSERT_TRUE(board.waitForConnection(5000));
    }
    // The document's node at a path of the current scene, printed.
    QByteArray docAt(const QString &path) const
    {
        // Starts at the root of the open document, so a test must have chosen one before calling
        // this.
        cJSON *node = IQGroupFilter::GetJsonNode(path, mainWindow->m_IQDocument->rootGroup->jsonRoot);
        char *text = node ? cJSON_PrintUnformatted(node) : nullptr;
        const QByteArray out(text ? text : "<none>");
        cJSON_free(text);
        return out;
    }
    // For "/alpha" the payload is [{"op":"get","path":"/alpha"}]. The path goes in unescaped, so
    // it must not hold quotes or backslashes.
    QByteArray readPacket(const QString &path) const
    {
        return encodeParamPacket(kParamPacketRead, QStringLiteral(R"([{"op":"get","path":"%1"}])").arg(path).toUtf8());
    }

    // A member of the fixture, and googletest builds a new fixture for each test, so scripted
    // answers, faults and recorded commands do not carry over.
    FakeBoard board;
};

TEST_F(BoardLinkWindowTest, ConnectionActionConnectsAndDisconnects)
{
    IqStudio &w = linkedWindow();
    // Kept to show that connecting through the action leaves the title alone, whereas the network
    // dialog's button adds the address to it.
    const QString title = w.windowTitle();
    w.ui.actionNetworkConnect->trigger();
    EXPECT_TRUE(connected());
    EXPECT_TRUE(iconIs(w.m_ConnectedIcon));
    EXPECT_TRUE(prompts.shown().isEmpty());
    EXPECT_EQ(networkDialog(), nullptr);
    EXPECT_EQ(w.windowTitle(), title);

    // The same action again, now with the link up, takes the other branch and drops it. Only this
    // direction shows a box.
    w.ui.actionNetworkConnect->trigger();
    EXPECT_FALSE(connected());
    EXPECT_TRUE(iconIs(w.m_DisconnectedIcon));
    EXPECT_EQ(boxes(), QStringList{"notice|Warning|Network disconnected."});
    EXPECT_TRUE(log.contains(QStringLiteral("ToolServer disconnected.")));
}

TEST_F(BoardLinkWindowTest, UnreachableAddressOpensTheNetworkDialog)
{
    // No name lookup: a host name never connects.
    IqStudio &w = linkedWindow(QStringLiteral("board.local"));
    // The failed attempt reports nothing in a box; the dialog it opens is the answer to the user.
    w.ui.actionNetworkConnect->trigger();
    EXPECT_FALSE(connected());
    EXPECT_TRUE(iconIs(w.m_DisconnectedIcon));
    NetworkConfigWindow *dialog = networkDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(w.m_NetworkConfigWidget.data(), dialog);
    // The form asks 487 x 111; the layout's minimum height may be larger with the style.
    EXPECT_EQ(dialog->width(), 487);
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->ui.IPAddrLE->text(), QStringLiteral("board.local"));
    EXPECT_EQ(dialog->ui.networkConnectBtn->text(), QStringLiteral("Connect"));

    // Not numeric: nothing happens but the stored text.
    dialog->ui.IPAddrLE->setText(QStringLiteral("other.local"));
    // The text is stored although no connection is tried, and the button stays enabled so that the
    // address can be corrected and tried again in the same dialog.
    dialog->ui.networkConnectBtn->click();
    EXPECT_TRUE(prompts.shown().isEmpty());
    EXPECT_TRUE(dialog->ui.networkConnectBtn->isEnabled());
    EXPECT_EQ(w.m_Settings->value("NetworkConfig/IP").toString(), QStringLiteral("other.local"));

    dialog->ui.IPAddrLE->setText(QStringLiteral("127.0.0.1"));
    // Unlike the action, this button confirms with a box, logs the saved address and puts it into
    // the title.
    dialog->ui.networkConnectBtn->click();
    EXPECT_TRUE(connected());
    EXPECT_EQ(boxes(), QStringList{"information|Info|Connected."});
    EXPECT_EQ(dialog->ui.networkConnectBtn->text(), QStringLiteral("Disconnect"));
    EXPECT_EQ(w.windowTitle(), w.m_TitleBase + " dev[127.0.0.1]");
    EXPECT_TRUE(log.contains(QStringLiteral("Connected!")));
    EXPECT_TRUE(log.contains(QStringLiteral("Save network IP. IP:127.0.0.1")));
    EXPECT_TRUE(iconIs(w.m_ConnectedIcon));

    prompts.clear();
    // The button toggles as the action does: its label follows the link, and a click while
    // connected drops it.
    dialog->ui.networkConnectBtn->click();
    EXPECT_FALSE(connected());
    EXPECT_EQ(dialog->ui.networkConnectBtn->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(iconIs(w.m_DisconnectedIcon));

    // OK stores the address and shows it, connected or not.
    dialog->ui.IPAddrLE->setText(QStringLiteral("10.0.0.9"));
    dialog->ui.saveConfigBtn->click();
    // Runs the pending deferred deletions by hand. They otherwise wait for an event loop, and the
    // test body is not running one at this point.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(networkDialog(), nullptr);
    EXPECT_EQ(w.m_Settings->value("NetworkConfig/IP").toString(), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(w.windowTitle(), w.m_TitleBase + " dev[10.0.0.9]");
}

// Covers a failure and then a success in the same platform window. The failed try must leave the
// window open and its button enabled, since the second half clicks it again. A port cut to 16 bits
// would be 70000 - 65536 = 4464, a valid number that would hide the wrong setting.
TEST_F(BoardLinkWindowTest, PlatformWindowConnectFailsOnPort70000AndRunsTheAfterConnectStepsOnSuccess)
{
    IqStudio &w = linkedWindow();
    // 70000 cast to 16 bits would be 4464.
    w.m_Settings->setValue(QStringLiteral("NetworkConfig/PORT"), QStringLiteral("70000"));
    w.ShowFirstRunWidget();
    FirstRunWindow *config = configWindow();
    ASSERT_NE(config, nullptr);
    config->ui.IPAddrLE->setText(QStringLiteral("127.0.0.1"));
    config->ui.connectToDeviceBtn->click();
    EXPECT_FALSE(connected());
    EXPECT_EQ(boxes(), QStringList{"warning|Warning|Connect timeout."});
    EXPECT_EQ(outputLines().last(), QStringLiteral("Connect timeout!"));
    EXPECT_TRUE(config->ui.connectToDeviceBtn->isEnabled());
    // The socket must be back at rest and not still connecting, or the next click would start from
    // a half-open state.
    EXPECT_EQ(w.m_Socket->state(), QAbstractSocket::UnconnectedState);

    prompts.clear();
    w.m_Settings->setValue(QStringLiteral("NetworkConfig/PORT"), QString::number(board.port()));
    config->ui.platformSettingComboPlatform->setCurrentIndex(0);
    // setCurrentIndex() does not emit activated(), which Qt sends only for a user's choice. It is
    // emitted by hand here, before a version is picked, so that its handlers run as they would
    // after a click.
    emit config->ui.platformSettingComboPlatform->activated(0);
    config->ui.platformSettingComboVersion->setCurrentIndex(0);
    config->ui.connectToDeviceBtn->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(connected());
    EXPECT_EQ(boxes(), QStringList{"information|Info|Connected."});
    EXPECT_TRUE(outputLines().contains(QStringLiteral("Connected!")));
    // Success closes the platform window, and the title then names platform, version and address
    // together.
    EXPECT_EQ(configWindow(), nullptr);
    EXPECT_EQ(w.windowTitle(), w.m_Title + " for VX7308 isp21 dev[127.0.0.1]");
}

// Uses a listener on which the connection is never completed, so the wait itself has to end the
// attempt. This differs from port 70000, which cannot be connected to at all.
TEST_F(BoardLinkWindowTest, AConnectWaitThatRunsOutLeavesTheSocketUnconnected)
{
    HangingListener hanging;
    IqStudio &w = linkedWindow();
    // Shortened from the 2000 ms of linkedWindow(), as the test sits through this wait three
    // times.
    w.m_LinkTimes.connectWaitMs = 200;
    // Replaces the fake board's port that linkedWindow() stored, so the window meets the hanging
    // listener instead.
    w.m_Settings->setValue(QStringLiteral("NetworkConfig/PORT"), QString::number(hanging.port()));
    w.ShowFirstRunWidget();
    FirstRunWindow *config = configWindow();
    config->ui.IPAddrLE->setText(QStringLiteral("127.0.0.1"));
    config->ui.connectToDeviceBtn->click();
    EXPECT_EQ(boxes(), QStringList{"warning|Warning|Connect timeout."});
    EXPECT_EQ(w.m_Socket->state(), QAbstractSocket::UnconnectedState);
    // A later click tries again, and no late connection turns the icon green.
    prompts.clear();
    config->ui.connectToDeviceBtn->click();
    EXPECT_EQ(boxes(), QStringList{"warning|Warning|Connect timeout."});
    // 300 ms is longer than the 200 ms wait, which leaves time for a connection that completes
    // late to be delivered and change the icon.
    pumpFor(300);
    EXPECT_TRUE(iconIs(w.m_DisconnectedIcon));

    // The action's wait: the network dialog, the socket unconnected.
    prompts.clear();
    // The same timeout by the other route: the action opens the network dialog where the platform
    // window shows a box.
    w.ui.actionNetworkConnect->trigger();
    EXPECT_EQ(w.m_Socket->state(), QAbstractSocket::UnconnectedState);
    ASSERT_NE(networkDialog(), nullptr);
    networkDialog()->close();
}

// Uses window() without linkedWindow(), so no board runs and nothing is connected. The write slots
// return 1 in that state and 0 after a write.
TEST_F(BoardLinkWindowTest, WriteSlotsWhileDisconnectedAskWithTheAutoWriteBox)
{
    IqStudio &w = window();
    w.ui.autoWriteCheckbox->setChecked(true);
    // slotTcpWriteData presets the main window's state; the box's state when it closes wins.
    prompts.queueCheckBoxState(false);
    // The box opens ticked, copied from the window, and the queued answer unticks it before it
    // closes. The window's check box must take over that last state.
    EXPECT_EQ(w.tcpWriteData("abc", 3), 1);
    ASSERT_EQ(prompts.shown().size(), 1);
    ScriptedPrompts::Shown box = prompts.shown().first();
    EXPECT_EQ(box.kind + "|" + box.title + "|" + box.text + "|" + box.filter,
              QStringLiteral("warning-check|Warning|Network not connected.|Auto Write"));
    EXPECT_TRUE(box.checked);
    EXPECT_FALSE(w.ui.autoWriteCheckbox->isChecked());

    // slotTcpWriteDataNew presets it unticked: OK alone turns Auto Write off.
    w.ui.autoWriteCheckbox->setChecked(true);
    prompts.clear();
    // No state is queued here, so the box closes as it opened. The preset alone therefore changes
    // the window's check box from ticked to unticked.
    EXPECT_EQ(w.slotTcpWriteDataNew("abc"), 1);
    ASSERT_EQ(prompts.shown().size(), 1);
    EXPECT_FALSE(prompts.shown().first().checked);
    EXPECT_FALSE(w.ui.autoWriteCheckbox->isChecked());
    EXPECT_FALSE(w.autoWriteChecked());

    // GetAWBp while disconnected: the box and nothing else.
    prompts.clear();
    w.slotGetAWBOnlineImage();
    EXPECT_EQ(boxes(), QStringList{"warning-check|Warning|Network not connected."});
}

// Sends a read for each row and checks the whole way of the answer: packet, Read.json, document
// and hand-over. All rows share one connection, so the two answers expected after the refused rows
// also show that those left no bytes behind that spoil later packets.
TEST_F(BoardLinkWindowTest, AnswersReachTheDocumentUnderEveryFaultScript)
{
    IqStudio &w = linkedWindow();
    // Opens a document, which must exist before docAt() is called and before an answer can change
    // a node.
    choose(0, 0);
    ASSERT_NE(w.m_IQDocument, nullptr);
    connectNow();
    HandOvers handOvers;

    struct Row {
        const char *what;
        QList<FakeBoardFault> faults;
        bool arrives;
    };
    const Row rows[] = {
        {"plain", {}, true},
        {"delayed chunks of 7 bytes", {{FakeBoardFault::DelayedChunks, 7, 2}}, true},
        {"chunks of 1 byte", {{FakeBoardFault::DelayedChunks, 1, 0}}, true},
        {"delayed", {{FakeBoardFault::Delay, 1, 50}}, true},
        {"bad magic", {{FakeBoardFault::BadMagic, 0, 0}}, false},
        {"size 0", {{FakeBoardFault::SizeZero, 0, 0}}, false},
        {"size over the limit", {{FakeBoardFault::SizeOverLimit, 0, 0}}, false},
        {"second size past the packet", {{FakeBoardFault::SecondSizePastPacket, 0, 0}}, false},
        {"silence", {{FakeBoardFault::Silence, 0, 0}}, false},
    };
    // Raised before each row, so the first answer carries 11 and the fourth 14. No number repeats,
    // and a value left from an earlier row cannot pass for a new one.
    int value = 10;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        handOvers.calls.clear();
        const QByteArray before = docAt("/alpha/gain");
        const QByteArray readJsonBefore = readFile("Read.json");
        ++value;
        board.scriptAnswer("/alpha", QStringLiteral(R"({"gain":%1,"exp":2.5,"sub":{"x":3}})").arg(value).toUtf8());
        for (const FakeBoardFault &fault : row.faults)
            board.scriptFault(fault);
        // The kind of the pending read comes back as the hand-over's second argument. The arrival
        // uses it up: the checks below expect 2 in the hand-over and 0 in the member afterwards.
        w.m_PendingReadKind = 2;
        const QByteArray read = readPacket("/alpha");
        ASSERT_EQ(w.tcpWriteData(read.constData(), qulonglong(read.size())), 0);
        if (row.arrives) {
            ASSERT_TRUE(pumpUntil([&] { return !handOvers.calls.isEmpty(); }));
            EXPECT_EQ(handOvers.calls.first().second, 2);
            EXPECT_EQ(docAt("/alpha/gain"), QByteArray::number(value));
            EXPECT_TRUE(readFile("Read.json").contains(QByteArray::number(value)));
            EXPECT_EQ(w.m_PendingReadKind, 0);
        } else {
            // A refused answer gives no event to wait for, so events run for a fixed time and then
            // nothing may have changed. A shorter time could miss an answer that is wrongly
            // accepted late.
            pumpFor(150);
            EXPECT_TRUE(handOvers.calls.isEmpty());
            EXPECT_EQ(docAt("/alpha/gain"), before);
            EXPECT_EQ(readFile("Read.json"), readJsonBefore);
        }
        // None of these faults may cost the link; the next row writes to the same socket.
        EXPECT_TRUE(connected());
    }

    // Two answers in one write both arrive, in order; no read pending: onlyUpdateUI 0.
    handOvers.calls.clear();
    board.scriptFault({FakeBoardFault::TwoInOneWrite, 0, 0});
    board.scriptAnswer("/beta", R"({"level":5})");
    for (const QString &path : {QStringLiteral("/alpha"), QStringLiteral("/beta")}) {
        const QByteArray read = readPacket(path);
        ASSERT_EQ(w.tcpWriteData(read.constData(), qulonglong(read.size())), 0);
    }
    // Waits for both hand-overs, because stopping at the first would not show that the rest of the
    // same write was parsed too.
    ASSERT_TRUE(pumpUntil([&] { return handOvers.calls.size() == 2; }));
    EXPECT_TRUE(handOvers.calls[0].first.contains("/alpha"));
    EXPECT_TRUE(handOvers.calls[1].first.contains("/beta"));
    // Only the second flag is checked: a pending kind serves one hand-over, so it cannot reach
    // this one.
    EXPECT_EQ(handOvers.calls[1].second, 0);
    EXPECT_EQ(docAt("/beta/level"), QByteArray("5"));
    EXPECT_TRUE(readFile("Read.json").contains("level"));
}

// The demo board program started with its faults, one per answer after the first: what the
// board link logs of each, and the link itself going on until the close.
TEST_F(BoardLinkWindowTest, TheDemoBoardsFaultsAsTheBoardLinkLogsThem)
{
    // The port comes from the program's first output line, the faults run in the order given, and
    // closing the link is last because no row could follow it.
    QProcess program;
    program.start(FAKEBOARD_PROGRAM, {"--fault", "bad-magic", "--fault", "size-zero", "--fault", "oversize", "--fault",
                                      "second-size", "--fault", "close-mid-answer:10", "--fault-after", "1"});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(program.waitForReadyRead(10000));
    // Trimmed because readLine() keeps the line end, which would otherwise become part of the port
    // text below.
    const QString first = QString::fromUtf8(program.readLine()).trimmed();
    ASSERT_TRUE(first.startsWith(QStringLiteral("listening 127.0.0.1:"))) << first.toStdString();
    IqStudio &w = linkedWindow();
    w.m_Settings->setValue(QStringLiteral("NetworkConfig/PORT"), first.section(QLatin1Char(':'), 1));
    w.ui.actionNetworkConnect->trigger();
    ASSERT_TRUE(connected());
    HandOvers handOvers;
    const QByteArray answer = R"([{"path":"/alpha","value":[]}])";
    // The answer is 30 bytes long, so the second-size row expects "second size 31 above the first
    // 30". The oversize row expects 5242881, one byte above 5 * 1024 * 1024.
    const int size = answer.size();
    struct Row {
        const char *what;
        QString logged; // empty: the answer arrives
    };
    const Row rows[] = {
        {"the first answer", {}},
        {"bad magic", QStringLiteral("INET receive : packet magic check failed. return")},
        {"size 0", QStringLiteral("remainDataSize==0 or > 5M break.")},
        {"size over the limit", QStringLiteral("payload_size: %1").arg(5 * 1024 * 1024 + 1)},
        {"second size past the packet",
         QStringLiteral("second size %1 above the first %2: answer dropped").arg(size + 1).arg(size)},
        {"close mid-answer", QStringLiteral("ToolServer disconnected.")},
    };
    const QByteArray read = readPacket(QStringLiteral("/alpha"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        handOvers.calls.clear();
        // Cleared for each row, so that a line logged for an earlier fault cannot satisfy the wait
        // below.
        log.clear();
        ASSERT_EQ(w.tcpWriteData(read.constData(), qulonglong(read.size())), 0);
        if (row.logged.isEmpty()) {
            ASSERT_TRUE(pumpUntil([&] { return !handOvers.calls.isEmpty(); }));
            EXPECT_EQ(handOvers.calls.first().first, QString::fromUtf8(answer));
            continue;
        }
        // The log line shows that the fault was met, so no fixed delay is needed before checking
        // that nothing was handed over.
        ASSERT_TRUE(pumpUntil([&] { return log.contains(row.logged); })) << log.text().toStdString();
        EXPECT_TRUE(handOvers.calls.isEmpty());
    }
    // The last row closed the connection in the middle of its answer, which makes the next trigger
    // of the action a connect again.
    EXPECT_FALSE(connected());
    EXPECT_TRUE(boxes().contains(QStringLiteral("notice|Warning|Network disconnected.")));
    // The faults are spent: connected again, the next answer arrives.
    w.ui.actionNetworkConnect->trigger();
    ASSERT_TRUE(connected());
    handOvers.calls.clear();
    ASSERT_EQ(w.tcpWriteData(read.constData(), qulonglong(read.size())), 0);
    ASSERT_TRUE(pumpUntil([&] { return !handOvers.calls.isEmpty(); }));
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
}

// The board sends payloads nobody asked for, so each row tests the checks on the content alone. A
// payload may be refused as JSON, be written to Read.json without a hand-over, or pass both steps.
TEST_F(BoardLinkWindowTest, AnswerChecksAndReadJson)
{
    IqStudio &w = linkedWindow();
    connectNow();
    HandOvers handOvers;
    writeFile("Read.json", "old");
    struct Row {
        const char *what;
        QByteArray payload;
        QByteArray readJson; // "<same>": unchanged
        int handOvers;
        const char *refusal = nullptr; // the log line of an answer that is not one whole value
    };
    // Columns count from 1: the first array in the two-answer row is 25 bytes long, so the extra
    // text starts at 26, and /0/value names member value of element 0. Read.json gets the array's
    // element and not the array, and is emptied when there is none. A missing path stops only the
    // hand-over, while "PATH" is accepted as the path.
    const Row rows[] = {
        {"empty array", "[]", "", 0},
        {"not JSON", "{nope", "", 0,
         "Board answer is not valid JSON at line 1, column 3: a syntax error, near `{nope`"},
        {"two answers in one payload", R"([{"path":"/a","value":1}][{"path":"/a","value":2}])", "", 0,
         "Board answer is not valid JSON at line 1, column 26: text after the end of the value, near "
         "`...{\"path\":\"/a\",\"value\":1}][{\"path\":\"/a\",\"value\":2}...`"},
        {"an overflowing value", R"([{"path":"/a","value":1e999}])", "", 0,
         "Board answer is not valid JSON at line 1, column 23: the number 1e999 at /0/value is beyond the range of "
         "a double, near `[{\"path\":\"/a\",\"value\":1e999}]`"},
        {"an object", R"({"path":"/a"})", "", 0},
        {"no path member", R"([{"value":1}])", "{\n\t\"value\":\t1\n}", 0},
        {"PATH in capitals", R"([{"PATH":"/a","value":1}])", "{\n\t\"PATH\":\t\"/a\",\n\t\"value\":\t1\n}", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        handOvers.calls.clear();
        // Known content before each row shows that Read.json was really rewritten, even where the
        // expected result is an empty file.
        writeFile("Read.json", "old");
        log.clear();
        ASSERT_TRUE(board.sendUnsolicited(row.payload));
        // This line is logged for every row, also for a payload refused later. The checks below
        // rely on the handler having run to its end once the wait sees the line.
        ASSERT_TRUE(pumpUntil([&] { return log.contains(QStringLiteral("INET receive : packet magic check pass.")); }));
        EXPECT_EQ(readFile("Read.json"), row.readJson);
        EXPECT_EQ(handOvers.calls.size(), row.handOvers);
        // count() compares whole messages, so a refusal must match exactly and appear once. Rows
        // without a refusal look for an empty message and expect none.
        EXPECT_EQ(log.messages().count(QString::fromUtf8(row.refusal ? row.refusal : "")), row.refusal ? 1 : 0)
            << log.text().toStdString();
    }
    // A dead reply target: logged, nothing handed over.
    w.m_ReplyGenerator = nullptr;
    handOvers.calls.clear();
    ASSERT_TRUE(board.sendUnsolicited(R"([{"path":"/a","value":2}])"));
    ASSERT_TRUE(pumpUntil([&] { return log.contains(QStringLiteral("null generator")); }));
    EXPECT_TRUE(handOvers.calls.isEmpty());
}

TEST_F(BoardLinkWindowTest, DropMidAnswerThenReconnectAndTheNextAnswerArrivesIntact)
{
    IqStudio &w = linkedWindow();
    connectNow();
    HandOvers handOvers;
    // The link breaks while the answer is under way, so the window is left with part of a packet.
    board.scriptFault({FakeBoardFault::CloseBefore, 30, 0});
    const QByteArray read = readPacket("/x");
    ASSERT_EQ(w.tcpWriteData(read.constData(), qulonglong(read.size())), 0);
    ASSERT_TRUE(pumpUntil([&] { return !connected(); }));
    EXPECT_TRUE(boxes().contains("notice|Warning|Network disconnected."));
    EXPECT_TRUE(iconIs(w.m_DisconnectedIcon));

    // Works only because the wait above saw the link go down; with the link up the action would
    // disconnect.
    connectNow();
    board.scriptAnswer("/x", "[1,2,3]");
    ASSERT_EQ(w.tcpWriteData(read.constData(), qulonglong(read.size())), 0);
    ASSERT_TRUE(pumpUntil([&] { return !handOvers.calls.isEmpty(); }));
    // One call in all: the partial answer was not handed over, and its bytes were not put in front
    // of the new one, as the full text below confirms.
    EXPECT_EQ(handOvers.calls.size(), 1);
    EXPECT_EQ(handOvers.calls.first().first, QStringLiteral(R"([{"path":"/x","value":[1,2,3]}])"));
}

// Checks the splitting of the byte stream into messages. The signal must carry one complete
// message each time, however the bytes were cut or joined on the way.
TEST_F(BoardLinkWindowTest, MessagesAreEmittedWholeUnderTheirFaults)
{
    IqStudio &w = linkedWindow();
    connectNow();
    QSignalSpy spy(&w, &IqStudio::signalProcessToolServerMessage);
    const QByteArray m = buildToolServerMessage("FileTransfer", {"Success", "a.bin"});
    struct Row {
        const char *what;
        QList<FakeBoardMessageFault> faults;
    };
    const Row rows[] = {
        {"plain", {}},
        {"split in 5-byte pieces", {{FakeBoardMessageFault::Split, 5, 3}}},
        {"garbage before it", {{FakeBoardMessageFault::GarbagePrefix, 9, 0}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        spy.clear();
        for (const FakeBoardMessageFault &fault : row.faults)
            board.scriptMessageFault(fault);
        ASSERT_TRUE(board.sendMessage("FileTransfer", {"Success", "a.bin"}));
        ASSERT_TRUE(pumpUntil([&] { return spy.size() == 1; }));
        // Compared with the complete message, so garbage kept in front or a missing piece would
        // both fail.
        EXPECT_EQ(spy.first().first().toByteArray(), m);
    }
    // Several in one write, an answer behind them: each alone, in order.
    spy.clear();
    HandOvers handOvers;
    // Each of these joins a message to the one after it, so two of them put all three messages
    // into one write.
    board.scriptMessageFault({FakeBoardMessageFault::JoinNext, 0, 0});
    board.scriptMessageFault({FakeBoardMessageFault::JoinNext, 0, 0});
    board.sendMessage("ENQUEUEVXRAWFILE", {"Success", "0"});
    board.sendMessage("FileTransfer", {"Failed", "no space"});
    board.sendMessage("Other", {});
    ASSERT_TRUE(pumpUntil([&] { return spy.size() == 3; }));
    EXPECT_EQ(spy[0].first().toByteArray(), buildToolServerMessage("ENQUEUEVXRAWFILE", {"Success", "0"}));
    EXPECT_EQ(spy[1].first().toByteArray(), buildToolServerMessage("FileTransfer", {"Failed", "no space"}));
    EXPECT_EQ(spy[2].first().toByteArray(), buildToolServerMessage("Other", {}));
}

// Feeds messages straight to the handler, without a board. It must reduce any name to a plain file
// name in the working folder, store the data unchanged and signal the stored name; a message it
// refuses gives no signal.
TEST_F(BoardLinkWindowTest, SendFileHandlerTable)
{
    IqStudio &w = window();
    // The working folder nested in a parent: nothing may land beside it.
    QDir().mkpath("parent/wd");
    QDir().mkpath("outside");
    writeFile("outside/target", "keep");
    // Made absolute before the working folder changes, because a relative path would mean another
    // place afterwards.
    const QString parent = QDir::current().filePath("parent");
    QDir::setCurrent(parent + "/wd");
    // Returns to the starting folder in its destructor, so this also happens when an ASSERT leaves
    // the test early. Otherwise later tests would use relative paths from the wrong folder.
    struct Restore {
        QString to;
        ~Restore() { QDir::setCurrent(to); }
    } restore{QFileInfo(parent).path()};
    ASSERT_TRUE(QFile::link(QFileInfo(parent).path() + "/outside/target", "link.raw"));
    QDir().mkpath("adir.raw");

    QSignalSpy spy(&w, &IqStudio::signalOpenAWBOnlineImage);
    // Holds a NUL, the field separator and the end marker as plain data. The length 7 is given
    // because a C string would end at the leading NUL; the whole is 7 + 8 + 3 = 18 bytes and must
    // be stored complete.
    const QByteArray binary = QByteArray("\x00\x01#&#^\xff", 7) + "@`#`@`#`" + QByteArray(3, '\0');
    struct Row {
        const char *what;
        QByteArray message;
        QString stored; // empty: nothing stored, no signal
        QByteArray data;
    };
    const QString nonAscii = QStringLiteral("\u00e9t\u00e9.raw");
    // In the long-name row "#&#^ToolServerMsg#&#^SendFile#&#^" takes 33 bytes, so a name of 90
    // ends at byte 123, past the first 100, and is refused. Empty data is valid and makes an empty
    // file, whereas a message without the data field stores nothing.
    const Row rows[] = {
        {"folders with /", buildToolServerMessage("SendFile", {"a/b/awb.raw", "one"}), "awb.raw", "one"},
        {"folders with \\", buildToolServerMessage("SendFile", {"a\\b\\b.raw", "two"}), "b.raw", "two"},
        {"climbing out", buildToolServerMessage("SendFile", {"../../c.raw", "three"}), "c.raw", "three"},
        {"empty name", buildToolServerMessage("SendFile", {"", "x"}), "", ""},
        {"dot", buildToolServerMessage("SendFile", {".", "x"}), "", ""},
        {"dot dot", buildToolServerMessage("SendFile", {"..", "x"}), "", ""},
        {"NUL", buildToolServerMessage("SendFile", {QByteArray("n\0.raw", 6), "x"}), "", ""},
        {"non-ASCII name", buildToolServerMessage("SendFile", {nonAscii.toUtf8(), binary}), nonAscii, binary},
        {"name beyond the first 100 bytes", buildToolServerMessage("SendFile", {QByteArray(90, 'n'), "x"}), "", ""},
        {"four pieces", QByteArray("#&#^ToolServerMsg#&#^SendFile#&#^d.raw@`#`@`#`"), "", ""},
        {"another kind", buildToolServerMessage("FileTransfer", {"e.raw", "x"}), "", ""},
        {"empty data", buildToolServerMessage("SendFile", {"empty.raw", ""}), "empty.raw", ""},
        {"no data field", buildToolServerMessage("SendFile", {"nodata.raw"}), "", ""},
        {"a link pointing outside is replaced", buildToolServerMessage("SendFile", {"link.raw", "new"}), "link.raw",
         "new"},
        {"a folder of the name", buildToolServerMessage("SendFile", {"adir.raw", "x"}), "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        spy.clear();
        // The handler has finished when emit returns, so the results are checked at once without
        // pumping events.
        emit w.signalProcessToolServerMessage(row.message);
        if (row.stored.isEmpty()) {
            EXPECT_EQ(spy.size(), 0);
            continue;
        }
        ASSERT_EQ(spy.size(), 1);
        EXPECT_EQ(spy.first().first().toString(), row.stored);
        EXPECT_EQ(readFile(row.stored), row.data);
    }
    // The link must have been replaced by a plain file. Writing through it would have changed
    // outside/target, which still has to read "keep".
    EXPECT_FALSE(QFileInfo("link.raw").isSymLink());
    EXPECT_EQ(readFile(QFileInfo(parent).path() + "/outside/target"), QByteArray("keep"));
    EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"wd"});
    // From parent/wd the name ../../c.raw points to the folder that holds parent, so that place is
    // checked as well as parent itself.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(parent).path() + "/c.raw"));
}

// Runs the whole exchange: the request goes out, the board answers with a SendFile message, and
// the handler stores the image and emits its signal.
TEST_F(BoardLinkWindowTest, GetAwbImageRoundTrip)
{
    IqStudio &w = linkedWindow();
    connectNow();
    QByteArray image(5000, '\0');
    // Multiplying by 7 and cutting to a byte passes through all 256 values before repeating; i =
    // 37 gives 259, stored as 3. The separator and end marker are appended so that the image
    // cannot be cut where its own data looks like the end of the message.
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7);
    image += "#&#^@`#`@`#`tail";
    board.scriptAwbImage("/data/awb/awb_online.raw", image);
    QSignalSpy spy(&w, &IqStudio::signalOpenAWBOnlineImage);
    w.slotGetAWBOnlineImage();
    ASSERT_TRUE(board.waitForCommands(1, 5000));
    EXPECT_EQ(board.commands().first().tag, QByteArray("GetAWBp"));
    EXPECT_EQ(board.commands().first().raw, CommandPacket::buildGetAwb());
    ASSERT_TRUE(pumpUntil([&] { return spy.size() == 1; }));
    // Leaves time for a second signal, which would appear if the marker inside the image had split
    // the message in two.
    pumpFor(100);
    EXPECT_EQ(spy.size(), 1);
    // Only the last part of the board's path is used, so the file lands in the working folder.
    EXPECT_EQ(spy.first().first().toString(), QStringLiteral("awb_online.raw"));
    EXPECT_EQ(readFile("awb_online.raw"), image);
}

TEST_F(BoardLinkWindowTest, CommandPacketsReachTheBoard)
{
    IqStudio &w = linkedWindow();
    connectNow();
    QSignalSpy messages(&w, &IqStudio::signalProcessToolServerMessage);
    writeFile("five.bin", "12345");
    EXPECT_EQ(w.SendFileToDevice("five.bin", "/tmp/dst"), 0);
    ASSERT_TRUE(board.waitForCommands(1, 5000));
    FakeBoardCommand got = board.commands().first();
    EXPECT_EQ(got.tag, QByteArray("SendFile"));
    EXPECT_EQ(got.folder, QByteArray("/tmp/dst"));
    EXPECT_EQ(got.name, QByteArray("five.bin"));
    EXPECT_EQ(got.data, QByteArray("12345"));
    EXPECT_TRUE(got.hashOk);
    EXPECT_EQ(readFile(board.storeFolder() + "/five.bin"), QByteArray("12345"));
    // The board's reply comes back through the message signal, so one send covers both directions
    // of the link.
    ASSERT_TRUE(pumpUntil([&] { return messages.size() == 1; }));
    EXPECT_EQ(messages.first().first().toByteArray(), buildToolServerMessage("FileTransfer", {"Success", "five.bin"}));
    EXPECT_TRUE(log.contains(QStringLiteral("FileTransfer send: packetSize 433")));

    // Refused before anything is sent.
    board.clearRecords();
    writeFile(QString(129, 'n'), "x");
    writeFile("big.bin", "123456789");
    // Lowered so that a 9-byte file is over the limit; the 5-byte file stays under it, so the long
    // folder row fails for its folder alone.
    w.m_LinkTimes.sendFileLimit = 8;
    struct Row {
        const char *what;
        QString src, dst;
        QString box;
    };
    const Row rows[] = {
        {"folder of 257 bytes", "five.bin", QString(257, 'd'), "warning|Warning|Target dir path too long. (>256)"},
        {"name over 128 bytes", QString(129, 'n'), "/tmp", "warning|Warning|File name too long. (>128)"},
        {"unreadable source", "missing.bin", "/tmp", ""},
        {"over the size limit", "big.bin", "/tmp", "warning|Warning|File too large. (>8 bytes)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        prompts.clear();
        // Each refusal returns 1. The unreadable source is the one case that shows no box.
        EXPECT_EQ(w.SendFileToDevice(row.src, row.dst), 1);
        EXPECT_EQ(boxes(), row.box.isEmpty() ? QStringList() : QStringList{row.box});
    }
    // Raised to 1 GiB so that the size limit plays no part in the sends that follow.
    w.m_LinkTimes.sendFileLimit = qint64(1) << 30;
    // A folder of exactly 256 bytes goes.
    EXPECT_EQ(w.SendFileToDevice("five.bin", QString(256, 'd')), 0);
    ASSERT_TRUE(board.waitForCommands(1, 5000));
    EXPECT_EQ(board.commands().first().folder, QByteArray(256, 'd'));

    // Offline RAW: the modes, and the dump on the standard output after each good write.
    board.clearRecords();
    board.setEnqueueDelay(-1);
    // The dump goes to the standard output and not to the log, so it has to be captured. The
    // capture must be ended before its text can be compared.
    testing::internal::CaptureStdout();
    EXPECT_EQ(w.StartOfflineRAW(), 0);
    EXPECT_EQ(w.StopOfflineRAW(), 0);
    EXPECT_EQ(w.OfflineRAWRemoveConfigFile(), 0);
    EXPECT_EQ(w.StartOfflineRAW(4), 0);
    const std::string dumped = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(board.waitForCommands(4, 5000));
    QList<int> modes;
    for (const FakeBoardCommand &c : board.commands())
        modes << c.mode;
    // Start without an argument sends mode 1, stop sends 0, removing the configuration file sends
    // 2, and an explicit argument goes out as given. The board must receive them in the order of
    // the calls.
    EXPECT_EQ(modes, (QList<int>{1, 0, 2, 4}));
    // The whole output is compared, so a dump that is missing, repeated or out of order fails, and
    // so does any other text printed in between.
    EXPECT_EQ(QString::fromStdString(dumped),
              hexDump(CommandPacket::buildOffRaw(1)) + hexDump(CommandPacket::buildOffRaw(0))
                  + hexDump(CommandPacket::buildOffRaw(2)) + hexDump(CommandPacket::buildOffRaw(4)));
    // Checked at the end so that it covers the file packets as well as the mode packets.
    EXPECT_TRUE(board.protocolErrors().isEmpty());
}

} // namespace
