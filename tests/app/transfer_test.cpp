// The file and RAW transfer windows against the fake board: the send loops, the status column
// from "FileTransfer" messages, the offline configuration, the offline-RAW packets and the frame
// hold.
#include "apptest_util.h"

#include "../support/save_faults.h"

#include "blockstream.h"
#include "commandpacket.h"
#include "fakeboard.h"
#include "rawfixtures.h"
#include "toolservermessage.h"
#include "transferwindows.h"
#include "windowbases.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpSocket>

using namespace apptest;

namespace {

// WriteOnly truncates, so an existing file is replaced as a whole. The ASSERT only leaves this
// helper: it marks the test as failed, but the calling test runs on. The handle closes on return,
// so the bytes are on disk before the application opens the file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as "<missing>", so a comparison tells it apart from an empty
// file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The explicit size keeps zero bytes inside the data; a conversion from a plain C string would
// stop at the first one.
QByteArray bytesOf(const fixtures::Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
}

// A container whose raw-format record says width x height, depth and Bayer code.
QByteArray formatOnly(int width, int height, int depth, int bayer)
{
    // Only the raw-format block stands between the begin and end tags. There is no frame-info
    // block and no image data, so whatever passes with this container needed the format record
    // alone.
    return bytesOf(fixtures::ContainerBuilder()
                       .begin()
                       .block(kTagRawFormat, fixtures::encode(fixtures::rawFormat(width, height, depth, 1, 1, bayer)))
                       .end()
                       .bytes());
}

// Turns column 1 into strings that a test can compare in one go. "-" means that no cell item
// exists, which differs from an item with empty text: that one still gets a colour suffix.
QStringList statusColumn(const QTableWidget *table)
{
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *cell = table->item(row, 1);
        if (!cell) {
            out << QStringLiteral("-");
            continue;
        }
        const QColor color = cell->background().color();
        // The suffix comes from the background: a green "Success" reads "Success/green", and any
        // colour other than green or yellow, including an unset background, ends in "/?".
        out << cell->text() + (color == QColor(Qt::green) ? "/green" : color == QColor(Qt::yellow) ? "/yellow" : "/?");
    }
    return out;
}

// Column 0 in row order, with "-" for a row without a path item, so that both order and gaps show
// up in a comparison.
QStringList pathColumn(const QTableWidget *table)
{
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row)
        out << (table->item(row, 0) ? table->item(row, 0)->text() : QStringLiteral("-"));
    return out;
}

// Commands as "tag folder/name" or "OffRAW mode".
QStringList commandLines(const QList<FakeBoardCommand> &commands)
{
    // The payload is left out of the text: a send of aiq_offline.ini into /tmp reads "SendFile
    // /tmp aiq_offline.ini" whatever the bytes are. Tests that care about the content compare the
    // command's data separately.
    QStringList out;
    for (const FakeBoardCommand &c : commands) {
        if (c.tag == "OffRAW")
            out << QStringLiteral("OffRAW %1").arg(c.mode);
        else
            out << QString::fromLatin1(c.tag) + ' ' + QString::fromUtf8(c.folder) + ' ' + QString::fromUtf8(c.name);
    }
    return out;
}

// Drives the transfer windows from both ends: button clicks on one side, a fake board or hand-made
// server messages on the other. A test calls either linked(), for a connected board, or
// writeConfig() and window(), when no packet has to leave. The windows are then looked up by title
// and their widgets by object name.
class TransferTest : public AppTest
{
protected:
    // The delays live in one global object, so they are set here, before the test body opens any
    // window. Most shrink to 1 ms; the re-enabling of the prepare button and the frame hold stay
    // longer, which leaves a test time to look at the state in between.
    TransferTest()
    {
        transfer::timings.perFileMs = 1;
        transfer::timings.afterSendModeMs = 1;
        transfer::timings.afterConfigMs = 1;
        transfer::timings.stopGapMs = 1;
        transfer::timings.prepareMs = 1;
        transfer::timings.prepareEnableMs = 20;
        transfer::timings.frameHoldMs = 300;
    }
    // Puts the default timings back, because the global outlives the fixture and would otherwise
    // carry the short delays into later tests.
    ~TransferTest() override { transfer::timings = TransferTimings(); }

    // Returns the main window with its socket connected to the fake board. The configuration is
    // written before the window is fetched, and the board starts before its port is read. The
    // checks are EXPECT because ASSERT needs a function returning void, so after a failed
    // connection the test still continues.
    IqStudio &linked()
    {
        writeConfig(ConfigSpec());
        IqStudio &w = window();
        w.m_LinkTimes.quietMs = 20;
        EXPECT_TRUE(board.start());
        board.setEnqueueDelay(-1);
        // The socket is connected directly, without the network action of the main window, so no
        // connect dialog or setting is involved.
        w.m_Socket->connectToHost(QStringLiteral("127.0.0.1"), board.port());
        EXPECT_TRUE(w.m_Socket->waitForConnected(3000));
        EXPECT_TRUE(board.waitForConnection(3000));
        return w;
    }
    // Searches the whole tree below the window. A wrong name or a wrong type both give null, and
    // callers use the result unchecked in most places, so a renamed widget ends in a crash and not
    // in a failed check.
    template <typename T>
    T *child(QWidget *window, const char *name)
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    // Finds the nth window with this title, counting from 0 in list order. The counter moves only
    // on a title match: with nth = 1 the first match compares 0 with 1 and goes on, the second
    // compares 1 with 1 and is returned. Entries whose window has been destroyed are null and are
    // skipped.
    QWidget *windowTitled(const QString &title, int nth = 0)
    {
        int seen = 0;
        for (const QPointer<QWidget> &w : qAsConst(mainWindow->m_TransferWindows)) {
            if (w && w->windowTitle() == title && seen++ == nth)
                return w;
        }
        return nullptr;
    }
    // Emits the main window's signal directly, with no socket in between, so it works without a
    // board. The main window must already exist.
    void message(const QByteArray &kind, const QList<QByteArray> &fields)
    {
        emit mainWindow->signalProcessToolServerMessage(buildToolServerMessage(kind, fields));
    }

    // One board per test, since each test gets its own fixture object; its recorded commands
    // therefore start empty.
    FakeBoard board;
};

} // namespace

// Nothing is queued in prompts, so the file dialog answers like a cancelled one. The warning
// follows, and neither the list nor the target window may be created.
TEST_F(TransferTest, FileTransferCancelledOpensNothing)
{
    writeConfig(ConfigSpec());
    IqStudio &w = window();
    w.ui.actionSend_File_To_Device->trigger();
    EXPECT_EQ(boxes(), (QStringList{"open-files|Select files|" + QFileInfo(QStringLiteral(".")).absolutePath(),
                                    "warning|Warning|Failed to open the file."}));
    // value(0) yields a default entry when no prompt was shown, so this check fails cleanly where
    // an index access would not.
    EXPECT_EQ(prompts.shown().value(0).filter, QStringLiteral("All files(*.*)"));
    EXPECT_TRUE(w.m_TransferWindows.isEmpty());
}

// Follows one list from the file dialog to the marked rows. The second file vanishes between
// listing and sending, so the loop has to warn about it and still reach the third.
TEST_F(TransferTest, FileTransferSendsTheListOnceAndMarksItsRows)
{
    IqStudio &w = linked();
    const QStringList files = {work.path("one.bin"), work.path("two.bin"), work.path("three.bin")};
    // Each file contains its own name, which lets the payload check further down prove that the
    // right file was read.
    for (const QString &f : files)
        writeFile(f, QFileInfo(f).fileName().toUtf8());
    // The answer has to be queued before the action is triggered, because the dialog takes it
    // during the trigger.
    prompts.queueFileNames(files);
    w.ui.actionSend_File_To_Device->trigger();
    QWidget *list = windowTitled(QStringLiteral("FileTransfer"));
    QWidget *target = windowTitled(QStringLiteral("Set Target Directory"));
    ASSERT_TRUE(list && target);
    // Without this attribute cleared, a list window left open would keep the application from
    // quitting when the main window closes.
    EXPECT_FALSE(list->testAttribute(Qt::WA_QuitOnClose));
    auto *table = child<QTableWidget>(list, "fileTransferTableEdit");
    EXPECT_EQ(pathColumn(table), files);
    EXPECT_EQ(statusColumn(table), (QStringList{"-", "-", "-"}));
    auto *send = child<QPushButton>(target, "sendFilesBtn");
    auto *field = child<QLineEdit>(target, "targetPathLE");
    pumpFor(20);
    // On a platform where no window is active there is no focus widget at all; the second half
    // accepts that case.
    EXPECT_TRUE(field->hasFocus() || !QApplication::focusWidget()) << "the folder field takes the focus";

    // Empty folder: the box, nothing sent, the target window still there.
    prompts.clear();
    send->click();
    EXPECT_EQ(boxes(), QStringList{"warning|Warning|Please input target path."});
    EXPECT_TRUE(target->isVisible());

    // The list was filled while the file still existed, so the warning expected below proves that
    // existence is checked at send time.
    QFile::remove(files.at(1));
    field->setText(QStringLiteral("/data/in"));
    send->click();
    EXPECT_FALSE(target->isVisible());
    EXPECT_EQ(boxes().last(), QStringLiteral("warning|Warning|File %1 not exist.").arg(files.at(1)));
    ASSERT_TRUE(board.waitForCommands(2, 3000));
    // The comparison is exact: a command for the missing two.bin would fail it, and so would a
    // second round of sends.
    EXPECT_EQ(commandLines(board.commands()),
              (QStringList{"SendFile /data/in one.bin", "SendFile /data/in three.bin"}));
    EXPECT_EQ(board.commands().value(1).data, QByteArray("three.bin"));
    // The green cells appear only when the board's answers have come back through the event loop,
    // hence the pumping. Row 1 was not sent, gets no answer and stays "-".
    ASSERT_TRUE(pumpUntil([&] { return statusColumn(table).count("Success/green") == 2; }));
    EXPECT_EQ(statusColumn(table), (QStringList{"Success/green", "-", "Success/green"}));
    auto *progress = child<QProgressBar>(list, "fileTransferProgressBar");
    // The bar reaches its end although one of the three files was skipped.
    EXPECT_EQ(progress->value(), progress->maximum());

    // Closing only hides; the list still marks rows later.
    list->close();
    EXPECT_EQ(windowTitled(QStringLiteral("FileTransfer")), list);
    // A "Failed" message carries a reason and no file name, so it lands on the current row. Here
    // that is the last row, whose earlier "Success/green" is replaced.
    message("FileTransfer", {"Failed", "disk full"});
    EXPECT_EQ(statusColumn(table).last(), QStringLiteral("disk full/yellow"));
}

// Each message reaches both lists, and each list decides for itself which rows it marks. The files
// need not exist because nothing is sent.
TEST_F(TransferTest, StatusMessagesOnTwoLists)
{
    writeConfig(ConfigSpec());
    IqStudio &w = window();
    prompts.queueFileNames({"/x/a.bin", "/y/a.bin", "/z/A.bin"});
    w.ui.actionSend_File_To_Device->trigger();
    prompts.queueFileNames({"/q/a.bin"});
    w.ui.actionSend_File_To_Device->trigger();
    auto *first = child<QTableWidget>(windowTitled(QStringLiteral("FileTransfer"), 0), "fileTransferTableEdit");
    auto *second = child<QTableWidget>(windowTitled(QStringLiteral("FileTransfer"), 1), "fileTransferTableEdit");
    ASSERT_TRUE(first && second && first != second);
    // The current row decides where a "Failed" message goes: row 2 in the first list, nowhere in
    // the second.
    first->setCurrentCell(2, 0);
    second->setCurrentCell(-1, -1); // nothing sent from it: no current row

    // A usable message splits at "#&#^" into six pieces: an empty one, the marker, the kind, the
    // status, the name or reason, and the tail. The first six rows break one of these conditions
    // each and must leave both lists alone. The last two build on each other: the green cells of
    // the success row are still expected after the failed one.
    const struct {
        const char *what;
        QByteArray message;
        QStringList first;
        QStringList second;
    } rows[] = {
        {"five pieces", "#&#^ToolServerMsg#&#^FileTransfer#&#^Success#&#^@`#`@`#`", {"-", "-", "-"}, {"-"}},
        {"seven pieces", buildToolServerMessage("FileTransfer", {"Success", "a.bin", "x"}), {"-", "-", "-"}, {"-"}},
        {"another kind", buildToolServerMessage("SendFileX", {"Success", "a.bin"}), {"-", "-", "-"}, {"-"}},
        {"another marker", "#&#^ToolServerMs#&#^FileTransfer#&#^Success#&#^a.bin#&#^@`#`@`#`", {"-", "-", "-"}, {"-"}},
        {"another status", buildToolServerMessage("FileTransfer", {"Pending", "a.bin"}), {"-", "-", "-"}, {"-"}},
        {"empty", QByteArray(), {"-", "-", "-"}, {"-"}},
        {"success by file name, case-sensitive, on both lists",
         buildToolServerMessage("FileTransfer", {"Success", "a.bin"}),
         {"Success/green", "Success/green", "-"},
         {"Success/green"}},
        {"failed: the current row", buildToolServerMessage("FileTransfer", {"Failed", "no space"}),
         {"Success/green", "Success/green", "no space/yellow"},
         {"Success/green"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Emitted as raw bytes, since the malformed rows could not be produced through message().
        emit w.signalProcessToolServerMessage(row.message);
        EXPECT_EQ(statusColumn(first), row.first);
        EXPECT_EQ(statusColumn(second), row.second);
    }
}

// Runs the list buttons on a single table whose state carries over from step to step, so the order
// of the rows below matters.
TEST_F(TransferTest, RawListEditing)
{
    writeConfig(ConfigSpec());
    IqStudio &w = window();
    w.ui.actionSend_RAW_Image_To_Device->trigger();
    QWidget *raw = windowTitled(QStringLiteral("RAW Image Transfer"));
    ASSERT_NE(raw, nullptr);
    auto *table = child<QTableWidget>(raw, "fileTransferTableEdit");
    auto click = [&](const char *name) { child<QPushButton>(raw, name)->click(); };
    EXPECT_EQ(child<QLineEdit>(raw, "targetDirectoryLE")->text(), QStringLiteral("/data/OfflineRAW/"));

    click("addBtn");
    EXPECT_EQ(boxes().last(), QStringLiteral("warning|Warning|Failed to open the file."));
    prompts.queueFileNames({"/r/a.vxraw", "/r/b.vxraw"});
    click("addBtn");
    // The second add appends to the list; the expected paths a, b, c depend on that.
    prompts.queueFileNames({"/r/c.vxraw"});
    click("addBtn");
    // Only row 0 gets a status cell. If moving a row took its cells along, the green cell would
    // turn up in another row.
    table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("Success")));
    table->item(0, 1)->setBackground(QBrush(Qt::green));

    const struct {
        const char *button;
        int current; // -1: none
        QStringList paths;
        // The row that must be current after the click; -2 leaves it unchecked, as for the two
        // steps that shorten the list.
        int currentAfter;
    } rows[] = {
        {"moveUpBtn", 0, {"/r/a.vxraw", "/r/b.vxraw", "/r/c.vxraw"}, 0},
        {"moveDownBtn", 2, {"/r/a.vxraw", "/r/b.vxraw", "/r/c.vxraw"}, 2},
        {"moveUpBtn", -1, {"/r/a.vxraw", "/r/b.vxraw", "/r/c.vxraw"}, -1},
        {"moveDownBtn", -1, {"/r/a.vxraw", "/r/b.vxraw", "/r/c.vxraw"}, -1},
        {"removeBtn", -1, {"/r/a.vxraw", "/r/b.vxraw", "/r/c.vxraw"}, -1},
        {"moveDownBtn", 0, {"/r/b.vxraw", "/r/a.vxraw", "/r/c.vxraw"}, 1},
        {"moveUpBtn", 2, {"/r/b.vxraw", "/r/c.vxraw", "/r/a.vxraw"}, 1},
        {"removeBtn", 1, {"/r/b.vxraw", "/r/a.vxraw"}, -2},
        {"removeAllBtn", 0, {}, -2},
    };
    // Traced from a, b, c: the steps at the edges and without a current row change nothing. Moving
    // row 0 down gives b, a, c, moving row 2 up gives b, c, a, and removing row 1 takes out c and
    // leaves b, a. After a move the current row follows the moved path, which is why both moves
    // end on row 1.
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.button) + " at " + std::to_string(row.current));
        // Row and column -1 together make the current index invalid, which is the "none" case.
        table->setCurrentCell(row.current, row.current < 0 ? -1 : 0);
        click(row.button);
        EXPECT_EQ(pathColumn(table), row.paths);
        if (row.currentAfter != -2)
            EXPECT_EQ(table->currentRow(), row.currentAfter);
        if (row.paths.size() == 3) {
            // Texts are exchanged, cells neither made nor moved: the status cell stays on row 0,
            // green, and took the empty text of a row without one.
            ASSERT_NE(table->item(0, 1), nullptr);
            EXPECT_EQ(table->item(0, 1)->background().color(), QColor(Qt::green));
            EXPECT_EQ(table->item(1, 1), nullptr);
            EXPECT_EQ(table->item(2, 1), nullptr);
        }
    }
}

// Run reads the raw format of the first listed file, merges it into aiq_offline.ini, sends that
// file to /tmp and then sends mode 1. When any step before the send fails, only log lines appear
// and the board receives nothing. The button changes to Stop in both cases, and Stop then sends
// modes 2 and 0.
TEST_F(TransferTest, OfflineConfigurationFromTheFirstFile)
{
    IqStudio &w = linked();
    w.ui.actionSend_RAW_Image_To_Device->trigger();
    QWidget *raw = windowTitled(QStringLiteral("RAW Image Transfer"));
    auto *table = child<QTableWidget>(raw, "fileTransferTableEdit");
    auto *run = child<QPushButton>(raw, "runBtn");

    // The format name is a Bayer prefix followed by the depth: code 2 with depth 12 gives GR12.
    // The rows below also pin 0 to BG, 1 to GB and the out-of-line code 7 to RG.
    fixtures::ContainerSpec full;
    full.width = 16;
    full.height = 8;
    full.depth = 12;
    full.bayer = 2;
    // Shows that the ini is merged and not rewritten. The width changes in place and keeps its
    // spacing, extra=7 survives, the missing keys go to the end of [vxaiq], and the format key
    // under [tail] is left alone.
    const QByteArray otherBytes = "; kept\n[General]\nname=x\n\n[vxaiq]\nwidth = 1\nextra=7\n[tail]\nformat=keep\n";
    const struct {
        const char *what;
        // Null and empty differ here: QByteArray() means that no file is created, while
        // QByteArray("") creates one of zero length. The unreadable and the empty row rely on
        // this.
        QByteArray bytes; // null: no file
        QByteArray ini;   // null: no ini before; "<dir>": a folder at its place
        QStringList log;  // empty: a good row
        QByteArray expectedIni;
    } rows[] = {
        {"full container GR12", bytesOf(fixtures::container(full)), QByteArray(), {},
         "[vxaiq]\noffline=1\nwidth=16\nheight=8\nformat=GR12\n"},
        {"BG10 over an existing file", formatOnly(1920, 1080, 10, 0), otherBytes, {},
         "; kept\n[General]\nname=x\n\n[vxaiq]\nwidth = 1920\nextra=7\noffline=1\nheight=1080\nformat=BG10\n[tail]\nformat=keep\n"},
        {"GB8", formatOnly(64, 32, 8, 1), QByteArray(), {}, "[vxaiq]\noffline=1\nwidth=64\nheight=32\nformat=GB8\n"},
        {"RG16 for code 7", formatOnly(4096, 2160, 16, 7), QByteArray(), {},
         "[vxaiq]\noffline=1\nwidth=4096\nheight=2160\nformat=RG16\n"},
        {"depth 7", formatOnly(64, 32, 7, 0), QByteArray(), {"bpp not expected"}, {}},
        {"depth 17", formatOnly(64, 32, 17, 0), QByteArray(), {"bpp not expected"}, {}},
        {"no 0xFF01", bytesOf(fixtures::ContainerBuilder().begin().block(kTagFrameInfo, fixtures::encode(fixtures::sampleFrameInfo())).end().bytes()),
         QByteArray(), {"Can not find Raw Format Block! "}, {}},
        {"short 0xFF01", bytesOf(fixtures::ContainerBuilder().begin().block(kTagRawFormat, fixtures::Bytes(40, 9)).end().bytes()),
         QByteArray(), {"Can not find Raw Format Block! "}, {}},
        {"no begin tag", QByteArray("not a container at all"), QByteArray(),
         {"Can not find file begin tag!", "Can not find Raw Format Block! "}, {}},
        {"empty file", QByteArray(""), QByteArray(), {"Can not find file begin tag!"}, {}},
        {"unreadable file", QByteArray(), QByteArray(), {"Cannot open file "}, {}},
        {"ini cannot be written", formatOnly(64, 32, 10, 0), QByteArray("<dir>"), {"Can not write aiq_offline.ini"}, {}},
    };
    int index = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // A new name for each row, so the row without a file cannot pick up one written by an
        // earlier row.
        const QString path = work.path(QStringLiteral("cap%1.vxraw").arg(index++));
        if (!row.bytes.isNull())
            writeFile(path, row.bytes);
        // removeRecursively() handles a folder and remove() a plain file; the two together clear
        // the path whatever stands there.
        QDir(work.path("aiq_offline.ini")).removeRecursively();
        QFile::remove(work.path("aiq_offline.ini"));
        if (row.ini == "<dir>")
            QDir().mkpath(work.path("aiq_offline.ini"));
        else if (!row.ini.isNull())
            writeFile(work.path("aiq_offline.ini"), row.ini);
        // Emptied first, because the configuration comes from the first file in the list and that
        // has to be this row's file.
        table->setRowCount(0);
        prompts.queueFileNames({path});
        child<QPushButton>(raw, "addBtn")->click();
        board.clearRecords();
        log.clear();

        run->click(); // Run
        EXPECT_EQ(run->text(), QStringLiteral("Stop"));
        if (row.log.isEmpty()) {
            ASSERT_TRUE(board.waitForCommands(2, 3000));
            EXPECT_EQ(commandLines(board.commands()), (QStringList{"SendFile /tmp aiq_offline.ini", "OffRAW 1"}));
            // The bytes that went to the board and the bytes on disk must both match the expected
            // ini.
            EXPECT_EQ(board.commands().value(0).data, row.expectedIni);
            EXPECT_EQ(readFile(work.path("aiq_offline.ini")), row.expectedIni);
        } else {
            for (const QString &line : row.log)
                EXPECT_TRUE(log.text().contains(line)) << log.text().toStdString();
            // With most delays cut to 1 ms, 50 ms gives an unwanted send time to show up.
            pumpFor(50);
            EXPECT_TRUE(board.commands().isEmpty()) << commandLines(board.commands()).join(',').toStdString();
        }
        // Cleared again so that the two commands awaited next are those of Stop alone. They are
        // expected after a failed Run as well.
        board.clearRecords();
        run->click(); // Stop
        ASSERT_TRUE(board.waitForCommands(2, 3000));
        EXPECT_EQ(commandLines(board.commands()), (QStringList{"OffRAW 2", "OffRAW 0"}));
        EXPECT_EQ(run->text(), QStringLiteral("Run"));
    }
}

// Pins the order of packets for Run, Stop and Send, and what Send does with no selection, with a
// missing file and without a connection.
TEST_F(TransferTest, RawSendRunAndStopPacketOrder)
{
    IqStudio &w = linked();
    w.ui.actionSend_RAW_Image_To_Device->trigger();
    QWidget *raw = windowTitled(QStringLiteral("RAW Image Transfer"));
    auto *table = child<QTableWidget>(raw, "fileTransferTableEdit");
    auto *run = child<QPushButton>(raw, "runBtn");
    auto *prepare = child<QPushButton>(raw, "oneFrameBtn");
    auto *send = child<QPushButton>(raw, "sendBtn");

    // Run on an empty list: Stop state, nothing sent; Stop sends remove-configuration and stop.
    run->click();
    EXPECT_EQ(run->text(), QStringLiteral("Stop"));
    // The prepare button is blocked for as long as Run is active, even when Run had nothing to
    // send, and Stop releases it.
    EXPECT_FALSE(prepare->isEnabled());
    pumpFor(50);
    EXPECT_TRUE(board.commands().isEmpty());
    run->click();
    EXPECT_TRUE(prepare->isEnabled());
    ASSERT_TRUE(board.waitForCommands(2, 3000));
    EXPECT_EQ(commandLines(board.commands()), (QStringList{"OffRAW 2", "OffRAW 0"}));

    const QStringList files = {work.path("a.vxraw"), work.path("b.vxraw"), work.path("c.vxraw")};
    // Only the first file needs a readable format record, since the configuration is taken from
    // it. The other two are plain bytes and are merely sent.
    writeFile(files.at(0), formatOnly(64, 32, 10, 0));
    writeFile(files.at(1), "bbb");
    writeFile(files.at(2), "ccc");
    prompts.queueFileNames(files);
    child<QPushButton>(raw, "addBtn")->click();

    // No row selected: mode 4 and the configuration only.
    board.clearRecords();
    table->clearSelection();
    send->click();
    ASSERT_TRUE(board.waitForCommands(2, 3000));
    EXPECT_EQ(commandLines(board.commands()), (QStringList{"OffRAW 4", "SendFile /tmp aiq_offline.ini"}));

    // Rows 2 and 1 selected (the second one deleted meanwhile): each once, in selection order.
    board.clearRecords();
    prompts.clear();
    table->clearSelection();
    table->selectRow(2);
    // Row 1 now holds two cells, so its selection covers two items; the single warning box
    // expected below shows that the row is still handled once.
    table->setItem(1, 1, new QTableWidgetItem(QStringLiteral("Success")));
    // Select adds row 1 to the selection, whereas another selectRow() can replace what is already
    // selected.
    table->selectionModel()->select(table->model()->index(1, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QFile::remove(files.at(1));
    send->click();
    ASSERT_TRUE(board.waitForCommands(3, 3000));
    // c.vxraw was selected first and goes first. b.vxraw yields only its warning, and the
    // configuration from the unselected a.vxraw closes the sequence.
    EXPECT_EQ(commandLines(board.commands()),
              (QStringList{"OffRAW 4", "SendFile /data/OfflineRAW/ c.vxraw", "SendFile /tmp aiq_offline.ini"}));
    EXPECT_EQ(boxes(), QStringList{QStringLiteral("warning|Warning|File %1 not exist.").arg(files.at(1))});

    // Disconnected: the first failing send ends the loop; the configuration step still follows.
    w.m_Socket->abort();
    prompts.clear();
    table->selectAll();
    send->click();
    // If the loop went on after the failed send of the first file, the remaining rows would add
    // boxes of their own and the count would exceed 3.
    EXPECT_EQ(prompts.shown().size(), 3) << boxes().join('\n').toStdString(); // mode 4, first file, configuration
}

// The prepare button sets a hold that either the board's "Success" answer or a timer releases.
// Every press has a number, and a timer may only release the press it belongs to. The test
// overlaps two presses to tell their timers apart.
TEST_F(TransferTest, FrameHold)
{
    IqStudio &w = linked();
    // Raised from 300 ms so that the second press fits well inside the first press's timer.
    transfer::timings.frameHoldMs = 1000;
    w.ui.actionSend_RAW_Image_To_Device->trigger();
    QWidget *raw = windowTitled(QStringLiteral("RAW Image Transfer"));
    auto *prepare = child<QPushButton>(raw, "oneFrameBtn");
    writeFile(work.path("a.vxraw"), formatOnly(64, 32, 10, 0));
    prompts.queueFileNames({work.path("a.vxraw")});
    child<QPushButton>(raw, "addBtn")->click();

    QElapsedTimer sinceFirst;
    sinceFirst.start();
    prepare->click();
    EXPECT_TRUE(w.m_OfflineRawHeld);
    EXPECT_FALSE(prepare->isEnabled());
    EXPECT_TRUE(log.contains(QStringLiteral("Process one frame.")));
    ASSERT_TRUE(board.waitForCommands(1, 3000));
    EXPECT_EQ(commandLines(board.commands()), QStringList{"SendFile /tmp aiq_offline.ini"});
    // The button comes back after about 20 ms while the hold lasts on; these are two separate
    // states.
    ASSERT_TRUE(pumpUntil([&] { return prepare->isEnabled(); }, 1000));

    // A second press while held only logs.
    log.clear();
    prepare->click();
    EXPECT_TRUE(log.contains(QStringLiteral("in process, return.")));
    EXPECT_FALSE(log.contains(QStringLiteral("Process one frame.")));

    // The board's answer frees it; another status does not.
    message("ENQUEUEVXRAWFILE", {"Failed", "0"});
    EXPECT_TRUE(w.m_OfflineRawHeld);
    message("ENQUEUEVXRAWFILE", {"Success", "0"});
    EXPECT_FALSE(w.m_OfflineRawHeld);

    // A later press takes it again; the first press's timer (1000 ms after it) leaves it held.
    pumpUntil([&] { return sinceFirst.elapsed() > 500; }, 1000);
    log.clear();
    prepare->click();
    EXPECT_TRUE(log.contains(QStringLiteral("Process one frame.")));
    EXPECT_TRUE(w.m_OfflineRawHeld);
    // Press two falls shortly after 500 ms, so its own timer ends past 1500 ms. The check at 1050
    // ms therefore lies after the first timer, due at about 1000 ms, and before the second.
    const quint64 second = w.m_OfflineRawPress;
    pumpUntil([&] { return sinceFirst.elapsed() > 1050; }, 2000);
    EXPECT_TRUE(w.m_OfflineRawHeld) << "an earlier press's timer does not free a later press";
    // An unchanged number shows that the hold still belongs to the second press and was not taken
    // anew.
    EXPECT_EQ(w.m_OfflineRawPress, second);
    // Its own timer frees it.
    ASSERT_TRUE(pumpUntil([&] { return !w.m_OfflineRawHeld; }, 4000));
}

// A server message must reach every RAW window in the list, including one that the user has
// closed.
TEST_F(TransferTest, TwoRawWindowsBothMarkAndRelease)
{
    writeConfig(ConfigSpec());
    IqStudio &w = window();
    w.ui.actionSend_RAW_Image_To_Device->trigger();
    w.ui.actionSend_RAW_Image_To_Device->trigger();
    QWidget *one = windowTitled(QStringLiteral("RAW Image Transfer"), 0);
    QWidget *two = windowTitled(QStringLiteral("RAW Image Transfer"), 1);
    ASSERT_TRUE(one && two && one != two);
    for (QWidget *raw : {one, two}) {
        prompts.queueFileNames({"/r/a.vxraw"});
        child<QPushButton>(raw, "addBtn")->click();
    }
    one->close();
    // Closing hides the window and keeps it in the list, which is why its row can still be marked
    // below.
    EXPECT_TRUE(w.m_TransferWindows.contains(one));
    log.clear();
    message("FileTransfer", {"Success", "a.vxraw"});
    EXPECT_EQ(statusColumn(child<QTableWidget>(one, "fileTransferTableEdit")), QStringList{"Success/green"});
    EXPECT_EQ(statusColumn(child<QTableWidget>(two, "fileTransferTableEdit")), QStringList{"Success/green"});
    // One log line from each window, so a window that missed the message would show here too.
    EXPECT_EQ(log.messages().filter(QStringLiteral("##@@## message:")).size(), 2);
}

// Run must not send a configuration it could not write completely, and the previous ini must
// survive the failed write.
TEST_F(TransferTest, AnIniCutByTheFileSizeLimitSendsNothing)
{
    IqStudio &w = linked();
    w.ui.actionSend_RAW_Image_To_Device->trigger();
    QWidget *raw = windowTitled(QStringLiteral("RAW Image Transfer"));
    writeFile(work.path("a.vxraw"), formatOnly(64, 32, 10, 0));
    writeFile(work.path("aiq_offline.ini"), "[vxaiq]\n");
    prompts.queueFileNames({work.path("a.vxraw")});
    child<QPushButton>(raw, "addBtn")->click();
    board.clearRecords();
    {
        // 16 bytes are too few: "[vxaiq]" and "offline=1" with their line ends already take 18.
        // The braces end the limit's lifetime right after the click, before the checks run.
        savefaults::FileSizeLimit limit(16);
        child<QPushButton>(raw, "runBtn")->click();
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Can not write aiq_offline.ini")));
    pumpFor(50);
    EXPECT_TRUE(board.commands().isEmpty()) << commandLines(board.commands()).join(',').toStdString();
    // The 8 bytes written at the start are still there, neither truncated nor mixed with the new
    // content.
    EXPECT_EQ(readFile(work.path("aiq_offline.ini")), QByteArray("[vxaiq]\n"));
}
