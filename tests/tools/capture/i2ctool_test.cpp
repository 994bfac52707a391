// The I2C register tool against the fake board: reads, edits, Write and AutoWrite change the
// board's registers; field checks, failures from fault scripts, busy clicks and closing mid-run.
#include "boardtooltest_util.h"
#include "i2cregisters.h"
#include "log_capture.h"
#include "prompts.h"
#include "vxi2cprocessthread.h"
#include "vxi2ctool.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

using namespace boardtooltest;

namespace {

// Drives the real tool window against a fake board and compares three views of a run: the message
// boxes, the commands the board received, and the registers it holds afterwards. A test fills the
// fields, clicks a button and waits for the process thread to finish, then reads the boxes, which
// also empties their record. A read builds the table that later edits, writes and regrouping work
// on, so those steps need a read first. A run that reads makes three requests in order: check,
// read, fetch. Fault scripts disturb chosen replies in that sequence.
class I2cToolTest : public ToolBoardTest
{
protected:
    void SetUp() override
    {
        ToolBoardTest::SetUp();
        tool.reset(new VXI2CTool(QStringLiteral("127.0.0.1")));
        // The lambda writes to this fixture's list and stays connected until the progress bar dies
        // with the tool.
        QObject::connect(tool->ui.progressBar, &QProgressBar::valueChanged, [this](int v) { progress << v; });
        tool->ui.lineEditBusID->setText("4");
        tool->ui.lineEditDevAddr->setText("0x1a");
    }
    void TearDown() override
    {
        // The tool goes while the fixture still exists. Left to the members' own destruction,
        // progress would be destroyed ahead of tool, and a late valueChanged would write to a dead
        // list.
        tool.reset();
        ToolBoardTest::TearDown();
    }

    // Fills the read fields and clicks Read (or the button given); waits for the run's result.
    void run(QPushButton *button)
    {
        button->click();
        // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
        // checks.
        ASSERT_TRUE(finishRun(tool->processThread));
    }
    // regLenIndex 0, 1 and 2 choose registers of 1, 2 and 4 bytes; count is in bytes, not
    // registers.
    void read(const QString &offset, const QString &count, int regLenIndex)
    {
        tool->ui.comboBoxRegLen->setCurrentIndex(regLenIndex);
        tool->ui.lineEditOffset->setText(offset);
        tool->ui.lineEditDataLen->setText(count);
        run(tool->ui.pushButtonRead);
    }
    // Takes the boxes shown since the last call, as "title: text", and forgets them. A test that
    // skips this call after a run finds the old box mixed with the next one.
    QStringList boxes()
    {
        QStringList texts;
        for (const ScriptedPrompts::Shown &s : prompts.shown())
            texts << s.title + ": " + s.text;
        prompts.clear();
        return texts;
    }
    // Gives the register cells in table order. Disabled cells, the fillers of the last row, come
    // out as "-" so that a list also shows where the data ends.
    QStringList cells() const
    {
        QStringList texts;
        for (QLineEdit *editor : tool->regEditList)
            texts << (editor->isEnabled() ? editor->text() : QStringLiteral("-"));
        return texts;
    }
    // Null when no line edit sits at that place, so callers need a table from an earlier read that
    // covers the cell.
    QLineEdit *cell(int row, int column) const
    {
        return qobject_cast<QLineEdit *>(tool->ui.tableWidget->cellWidget(row, column));
    }
    bool fieldsEnabled() const
    {
        return tool->ui.comboBoxAddrLen->isEnabled() && tool->ui.comboBoxRegLen->isEnabled()
            && tool->ui.lineEditOffset->isEnabled() && tool->ui.lineEditDataLen->isEnabled();
    }

    // Declared ahead of tool and therefore destroyed after it.
    ScriptedPrompts prompts;
    std::unique_ptr<VXI2CTool> tool;
    // Progress values pile up over several runs; clear the list before checking a later run by
    // itself.
    QList<int> progress;
};

TEST_F(I2cToolTest, ReadEditWriteAndAutoWriteChangeTheBoardsRegisters)
{
    // Sixteen bytes from 0x10. Read as 2-byte registers with the low byte first, 01 02 shows as
    // 0201.
    board.setI2cRegisters(4, 0x1a, 0x10, QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10"));
    read("0x0010", "16", 1);
    EXPECT_EQ(boxes(), QStringList{"Info: Read I2C success!"});
    EXPECT_EQ(progress, (QList<int>{10, 30, 100}));
    EXPECT_EQ(board.i2cCommands(), QStringList{" /data/i2ctransfer -f -y 4 w2@0x1a 0x0 0x10 r16"});
    EXPECT_EQ(cells(), (QStringList{"0201", "0403", "0605", "0807", "0a09", "0c0b", "0e0d", "100f"}));
    EXPECT_EQ(tool->ui.tableWidget->verticalHeaderItem(0)->text(), QString("0x10"));
    // The eighth column starts at byte 7 * 2 = 14, or 0xe.
    EXPECT_EQ(tool->ui.tableWidget->horizontalHeaderItem(7)->text(), QString("0xe"));
    EXPECT_TRUE(fieldsEnabled());

    // Edits are stored when the cell is left; Write sends the first byte-count registers.
    cell(0, 0)->setText("1234");
    // setText does not emit editingFinished, so the test emits it to have the edit stored in
    // regValueList, the list compared below.
    emit cell(0, 0)->editingFinished();
    cell(0, 1)->setText("ff");
    emit cell(0, 1)->editingFinished();
    EXPECT_EQ(cell(0, 1)->text(), QString("ff")) << "the cell keeps what was typed";
    EXPECT_EQ(tool->regValueList.mid(0, 2), (QStringList{"1234", "00ff"}));
    // Four bytes are two 2-byte registers, so just the two edited cells are sent. The offset stays
    // as it was read; a changed one would be refused.
    tool->ui.lineEditDataLen->setText("4");
    progress.clear();
    run(tool->ui.pushButtonWrite);
    EXPECT_EQ(boxes(), QStringList{"Info: Write I2C success!"});
    EXPECT_EQ(progress, (QList<int>{10, 30, 100}));
    EXPECT_EQ(board.i2cCommands().last(), QString(" /data/i2ctransfer -f -y 4 w6@0x1a 0x0 0x10 0x34 0x12 0xff 0x00"));
    // Reads one byte more than was written: the fifth is still 05, so the write ended after four
    // bytes.
    EXPECT_EQ(board.i2cRegisters(4, 0x1a, 0x10, 5).toHex(), QByteArray("3412ff0005"));

    // AutoWrite: Return in a cell writes that one register.
    tool->ui.checkBoxAutoWrite->setChecked(true);
    // Column 3 of the row at 0x10 is address 0x10 + 3 * 2 = 0x16, the address expected in the
    // command below.
    cell(0, 3)->setText("beef");
    QTest::keyClick(cell(0, 3), Qt::Key_Return);
    // The key press starts the run, not a button, so the test waits here instead of calling run().
    ASSERT_TRUE(finishRun(tool->processThread));
    EXPECT_EQ(boxes(), QStringList{"Info: Write I2C success!"});
    EXPECT_EQ(board.i2cCommands().last(), QString(" /data/i2ctransfer -f -y 4 w4@0x1a 0x0 0x16 0xef 0xbe"));
    EXPECT_EQ(board.i2cRegisters(4, 0x1a, 0x16, 2).toHex(), QByteArray("efbe"));
    EXPECT_EQ(tool->regValueList.at(3), QString("beef"));

    // A read again shows what the board holds now.
    read("0x0010", "8", 1);
    // Eight bytes fill four of the eight columns. 0605 was never edited and shows that the
    // single-register write left its neighbour alone.
    EXPECT_EQ(cells(), (QStringList{"1234", "00ff", "0605", "beef", "-", "-", "-", "-"}));
}

TEST_F(I2cToolTest, CheckAndRegisterLengthChanges)
{
    run(tool->ui.pushButtonCheckDev);
    EXPECT_EQ(boxes(), QStringList{"Info: Check I2C-Transfer success!"});
    // A check ends after its first step, so the 30 of a read or write is missing.
    EXPECT_EQ(progress, (QList<int>{10, 100}));
    EXPECT_TRUE(board.i2cCommands().isEmpty());

    board.setI2cRegisters(4, 0x1a, 0x100, QByteArray::fromHex("1234"));
    read("0x0100", "2", 0);
    EXPECT_EQ(boxes(), QStringList{"Info: Read I2C success!"});
    EXPECT_EQ(cells(), (QStringList{"12", "34", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}));
    tool->ui.comboBoxRegLen->setCurrentIndex(1);
    // The new length regroups the bytes already shown without asking the board: 12 and 34 join as
    // 3412, and the row shrinks from 16 cells to 8.
    EXPECT_EQ(cells(), (QStringList{"3412", "-", "-", "-", "-", "-", "-", "-"}));
    tool->ui.comboBoxRegLen->setCurrentIndex(0);
    EXPECT_EQ(cells().mid(0, 2), (QStringList{"12", "34"}));
    EXPECT_EQ(tool->ui.tableWidget->verticalHeaderItem(0)->text(), QString("0x100"));

    // Return on an emptied cell: one box, nothing sent; leaving it empty stores 0. (The cell's
    // validator holds both signals back for an empty text; the slots are driven directly.)
    const int sent = board.i2cCommands().size();
    tool->ui.checkBoxAutoWrite->setChecked(true);
    cell(0, 1)->clear();
    emit cell(0, 1)->returnPressed();
    emit cell(0, 1)->editingFinished();
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes(), QStringList{"Error: Reg data is empty!"});
    EXPECT_EQ(board.i2cCommands().size(), sent);
    // An empty text counts as 0 and is stored with two digits for a 1-byte register.
    EXPECT_EQ(tool->regValueList.at(1), QString("00"));

    tool->ui.lineEditOffset->setText("0x0100");
    // The earlier commands carry two address bytes, so index 0, one byte, is a real change and the
    // change signal fires.
    tool->ui.comboBoxAddrLen->setCurrentIndex(0);
    EXPECT_TRUE(tool->ui.lineEditOffset->text().isEmpty()) << "a new address length clears the offset";
}

TEST_F(I2cToolTest, ReadFieldChecks)
{
    // Each refused row breaks one field and leaves the others valid, so the box names the check
    // that fired. The length limits are tried on both sides: 1024 bytes run and 1025 do not. Six
    // bytes fail for 4-byte registers because 6 leaves a remainder of 2. A count may be hex or
    // decimal: 0x00000010 and 16 send the same r16.
    const struct {
        const char *what;
        const char *bus, *device, *offset, *count;
        int regLenIndex;
        const char *box;      // null: the read runs
        const char *command;  // what the board runs then
    } rows[] = {
        {"no bus", "", "0x1a", "0x0010", "16", 0, "I2C Bus ID is empty!", nullptr},
        {"no device", "4", "", "0x0010", "16", 0, "I2C Device Addr is empty!", nullptr},
        {"no offset", "4", "0x1a", "", "16", 0, "I2C Addr Offset is empty!", nullptr},
        {"offset with a comma", "4", "0x1a", "0x00,1", "16", 0, "I2C Addr Offset: fail to convert string!", nullptr},
        {"offset above 0x7fffffff", "4", "0x1a", "0x80000000", "16", 0, "I2C Addr Offset: fail to convert string!", nullptr},
        {"no count", "4", "0x1a", "0x0010", "", 0, "I2C Data Len is empty!", nullptr},
        {"count with a comma", "4", "0x1a", "0x0010", "0x0000,010", 0, "I2C data length: fail to convert string!", nullptr},
        {"6 bytes of 4-byte registers", "4", "0x1a", "0x0010", "6", 2, "RegLen(4): Data Length must align to reg length!", nullptr},
        {"1025 bytes", "4", "0x1a", "0x0010", "1025", 0, "The data length must be less than 1024!", nullptr},
        {"hex count", "4", "0x1a", "0x0010", "0x00000010", 0, nullptr, " /data/i2ctransfer -f -y 4 w2@0x1a 0x0 0x10 r16"},
        {"decimal count", "4", "0x1a", "0x0010", "16", 0, nullptr, " /data/i2ctransfer -f -y 4 w2@0x1a 0x0 0x10 r16"},
        {"1024 bytes", "4", "0x1a", "0x0010", "1024", 0, nullptr, " /data/i2ctransfer -f -y 4 w2@0x1a 0x0 0x10 r1024"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // The rows that run compare the whole command list with one command, so earlier commands
        // must be gone.
        board.clearRecords();
        tool->ui.lineEditBusID->setText(row.bus);
        tool->ui.lineEditDevAddr->setText(row.device);
        tool->ui.comboBoxRegLen->setCurrentIndex(row.regLenIndex);
        tool->ui.lineEditOffset->setText(row.offset);
        tool->ui.lineEditDataLen->setText(row.count);
        tool->ui.pushButtonRead->click();
        if (row.box) {
            EXPECT_EQ(boxes(), QStringList{QString("Error: ") + row.box});
            // No thread exists until a first run has started, hence the null check before
            // isRunning().
            EXPECT_TRUE(!tool->processThread || !tool->processThread->isRunning()) << "nothing started";
        } else {
            ASSERT_TRUE(finishRun(tool->processThread));
            EXPECT_EQ(boxes(), QStringList{"Info: Read I2C success!"});
            EXPECT_EQ(board.i2cCommands(), QStringList{row.command});
        }
        EXPECT_TRUE(fieldsEnabled());
    }
    // A 1-byte address: the offset is one element.
    board.clearRecords();
    // Choose the address length before the offset is typed, since a change of length clears that
    // field.
    tool->ui.comboBoxAddrLen->setCurrentIndex(0);
    read("0x7f", "1", 0);
    EXPECT_EQ(board.i2cCommands(), QStringList{" /data/i2ctransfer -f -y 4 w1@0x1a 0x7f r1"});
}

TEST_F(I2cToolTest, WriteFieldChecks)
{
    // Most refusals of Write go to the debug log instead of a box, so the log has to be captured.
    LogCapture log;
    // Before any read, Write of 0 bytes at address 0 sends the address alone.
    tool->ui.lineEditOffset->setText("0x0000");
    tool->ui.lineEditDataLen->setText("0");
    run(tool->ui.pushButtonWrite);
    EXPECT_EQ(boxes(), QStringList{"Info: Write I2C success!"});
    EXPECT_EQ(board.i2cCommands(), QStringList{" /data/i2ctransfer -f -y 4 w2@0x1a 0x0 0x0"});

    // Gives the table that the rows below are checked against: four 2-byte registers read from
    // 0x10. Ten bytes would need five registers, and offset 0x20 no longer matches the address
    // that was read.
    read("0x0010", "8", 1);
    boxes();
    board.clearRecords();
    const struct {
        const char *what;
        const char *bus, *offset, *count;
        int regLenIndex;
        const char *line; // a debug line, no box
        const char *box;
    } rows[] = {
        {"no bus", "", "0x0010", "4", 1, "I2C Bus ID is empty!", nullptr},
        {"no count", "4", "0x0010", "", 1, "I2C Data Len is empty!", nullptr},
        {"misaligned", "4", "0x0010", "3", 1, nullptr, "Error: RegLen(2): Data Length must align to reg length!"},
        {"1026 bytes", "4", "0x0010", "1026", 1, "The data length must be less than 1024!", nullptr},
        {"more than the table", "4", "0x0010", "10", 1, "The data length( 10 ) exceeds the actual length( 4 )!", nullptr},
        {"no offset", "4", "", "4", 1, "I2C Addr Offset is empty!", nullptr},
        {"offset changed", "4", "0x0020", "4", 1, "I2C Addr Offset: addr changed, please read again!", nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Without this, a line logged for an earlier row could satisfy the check of a later one.
        log.clear();
        tool->ui.lineEditBusID->setText(row.bus);
        tool->ui.lineEditOffset->setText(row.offset);
        tool->ui.lineEditDataLen->setText(row.count);
        tool->ui.pushButtonWrite->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(boxes(), row.box ? QStringList{row.box} : QStringList());
        if (row.line)
            EXPECT_TRUE(log.contains(row.line)) << log.text().toStdString();
        EXPECT_TRUE(!tool->processThread->isRunning());
    }
    // Looked at after the loop, so one command from any of the refused rows fails the test.
    EXPECT_TRUE(board.i2cCommands().isEmpty());
}

TEST_F(I2cToolTest, FailuresFromTheBoard)
{
    // Answers with the status bytes 81 01, which form 0x0181 when the low byte comes first. The
    // length 2 is given explicitly.
    FakeControlFault refused {FakeControlFault::Status};
    refused.status = QByteArray("\x81\x01", 2);
    // Faults are used up in the order of the replies. A plain Delay without a time lets its reply
    // through, so two of them put the next fault on the third reply, the fetch. The announced
    // total of 16 * 1024 + 1 lies one byte above the cap.
    const struct {
        const char *what;
        QList<FakeControlFault> faults;
        const char *count;
        // Decides which waits the row uses, so it must be true just for rows where the missing
        // data is never sent.
        bool waitsOut; // the run ends by a wait running out
        const char *box;
    } rows[] = {
        {"0x0181 is no transfer program", {refused}, "4", false, "ProcessCheckI2C: I2C Transfer not found!"},
        {"empty output", {}, "0", false, "Read I2C failed, empty buffer!"},
        {"a short first reply", {{FakeControlFault::Delay}, {FakeControlFault::Short, 71}}, "4", true,
         "ProcessReadI2C: Check sum failed!"},
        {"the first reply in two writes", {{FakeControlFault::Delay}, {FakeControlFault::SplitWrite, 40, 30}}, "4",
         false, nullptr},
        // A board slower than the short waits of the failing rows: a reply within the wait counts.
        {"the second reply late",
         {{FakeControlFault::Delay}, {FakeControlFault::Delay}, {FakeControlFault::Delay, 0, 2 * kShortWaitMs}}, "4", false,
         nullptr},
        {"count past total", {{FakeControlFault::AnnouncedTotal, 5}}, "4", false,
         "ProcessReadI2C: (2)Waiting for a response timeout!! > 3s"},
        {"total over the cap", {{FakeControlFault::AnnouncedTotal, 16 * 1024 + 1}}, "4", false,
         "ProcessReadI2C: Read command failed!"},
        {"output stalls", {{FakeControlFault::StreamStall, 6}}, "4", true,
         "ProcessReadI2C: (2)Waiting for a response timeout!! > 3s"},
        {"output cut by a close", {{FakeControlFault::CloseMidStream, 6}}, "4", false,
         "ProcessReadI2C: (2)Waiting for a response timeout!! > 3s"},
        {"wrong CRC-32", {{FakeControlFault::WrongCrc}}, "4", false, "ProcessReadI2C: CRC Check Failed!"},
        {"no second reply", {{FakeControlFault::Delay}, {FakeControlFault::Delay}, {FakeControlFault::Silence}}, "4", true,
         "ProcessReadI2C: (2)Waiting for a response timeout!! > 3s!"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Rows that end in a timeout use short waits to keep the test quick. The others need the
        // full waits: the late reply comes after 2 * kShortWaitMs and would be lost with short
        // ones.
        row.waitsOut ? shortWaits() : fullWaits();
        for (const FakeControlFault &fault : row.faults)
            board.scriptControlFault(fault);
        read("0x0010", row.count, 0);
        EXPECT_EQ(boxes(), QStringList{row.box ? QString("Error: ") + row.box : QString("Info: Read I2C success!")});
        EXPECT_TRUE(fieldsEnabled());
    }
    // A board that does not answer the connection.
    boardToolTimes().toolPort = board.port();
    board.stop();
    read("0x0010", "4", 0);
    EXPECT_EQ(boxes(), QStringList{"Error: Connection failed"});
}

TEST_F(I2cToolTest, ClicksWhileRunningAreIgnored)
{
    // Holds the first reply back for 150 ms so that the run is still going when the extra clicks
    // arrive.
    board.scriptControlFault({FakeControlFault::Delay, 0, 150});
    tool->ui.lineEditOffset->setText("0x0010");
    tool->ui.lineEditDataLen->setText("2");
    tool->ui.pushButtonRead->click();
    ASSERT_TRUE(tool->processThread->isRunning());
    EXPECT_FALSE(fieldsEnabled());
    tool->ui.pushButtonRead->click();
    tool->ui.pushButtonWrite->click();
    tool->ui.pushButtonCheckDev->click();
    ASSERT_TRUE(finishRun(tool->processThread));
    EXPECT_EQ(boxes(), QStringList{"Info: Read I2C success!"});
    EXPECT_EQ(board.i2cCommands().size(), 1);
    // A click that got through would add frames of its own to these three.
    EXPECT_EQ(board.controlFrames().size(), 3) << "check, read, fetch of one run";
}

TEST_F(I2cToolTest, ClosingWithAFocusedCellRunsNoSlot)
{
    board.setI2cRegisters(4, 0x1a, 0x10, QByteArray::fromHex("0102"));
    read("0x0010", "2", 0);
    tool->show();
    // A cell can hold the keyboard focus only in an active window, and without focus the close
    // would not exercise this case.
    QApplication::setActiveWindow(tool.get());
    cell(0, 1)->setFocus();
    // Leaves an edit pending: a line edit that loses focus while being destroyed can emit
    // editingFinished towards a window already partly gone.
    cell(0, 1)->setText("7");
    ASSERT_TRUE(settle([&] { return cell(0, 1)->hasFocus(); }, 2000));
    tool.reset(); // the sanitizers see any slot run on the half-destroyed window
    // The one command is the read; closing sent nothing for the pending edit.
    EXPECT_EQ(board.i2cCommands().size(), 1);
}

TEST_F(I2cToolTest, ClosingDuringAStalledRunReturnsPromptly)
{
    board.scriptControlFault({FakeControlFault::StreamStall, 3});
    // With a reply wait of 20 s, a close within 2 s shows that the wait was cut short and not sat
    // out. It has to be set before the run starts.
    boardToolTimes().replyMs = 20000;
    tool->ui.lineEditOffset->setText("0x0010");
    tool->ui.lineEditDataLen->setText("4");
    tool->ui.pushButtonRead->click();
    // The third frame is the fetch, so from here the thread is waiting in the stalled stream.
    ASSERT_TRUE(board.waitForControlFrames(3, 5000)) << "the fetch went out; the stream stalls";
    QPointer<VXI2CTool> window = tool.get();
    QElapsedTimer timer;
    timer.start();
    tool.reset();
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_TRUE(window.isNull());
    // Delivers what was still queued when the window went; a slot that ran late would show up as a
    // box.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes().isEmpty()) << "no late slot";
}

} // namespace
