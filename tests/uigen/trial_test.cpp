// Smoke test of uigen_trial: its flow lines equal the layout made in-process,
// its page JSON the page generated in-process.
#include "cells/cells.h"
#include "curves/curvemath.h"
#include "flowlayout.h"
#include "iq_test_paths.h"
#include "iqobject.h"
#include "uigentest_util.h"

#include "iqtest_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Runs one trial process to its end and returns its standard output as non-empty lines, so an
// empty list means that nothing but line breaks was printed. Standard error stays on its own
// channel and is not part of the result. Joining the list with line breaks gives back parseable
// JSON, since only blank lines are lost.
QStringList runTrial(const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(QString::fromUtf8(UIGEN_TRIAL_BIN), arguments);
    // This check is not fatal: after a minute's timeout the function still returns what was
    // printed so far, and the QProcess destructor kills a process that is still running.
    EXPECT_TRUE(process.waitForFinished(60000));
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Builds the expected flow output by driving FlowLayout directly: one "item index x y width
// height" line per box in insertion order, then one "scroll" line with the two values of the size
// signal. The single gap value is passed for both spacing arguments, just as the program gets a
// single --gap.
QStringList inProcess(int columns, int width, int margin, int gap, const QVector<int> &heights)
{
    QWidget page;
    auto *layout = new FlowLayout(&page, margin, gap, gap);
    QList<QWidget *> boxes;
    for (int h : heights) {
        auto *box = new QWidget(&page);
        // Only the height is fixed, so the width in the result is the layout's own choice.
        box->setFixedHeight(h);
        // Showing a child of a page that is itself not shown clears the child's hidden state
        // without opening a window. Qt's standard layout items count a hidden widget as empty.
        box->show();
        layout->addWidget(box);
        boxes.append(box);
    }
    // The spy must be attached before changelayout runs, because the scroll line below reads the
    // first recorded emission and needs it to exist.
    QSignalSpy spy(layout, &FlowLayout::signalupdateScrollAreaSize);
    // The column argument here is one less than the count on the command line: --columns 3
    // corresponds to 2. The rectangle's height is 0, so only the width carries information.
    layout->changelayout(QRect(0, 0, width, 0), columns - 1);
    QStringList lines;
    for (int i = 0; i < boxes.size(); ++i) {
        const QRect g = boxes[i]->geometry();
        lines << QStringLiteral("item %1 %2 %3 %4 %5").arg(i).arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    }
    lines << QStringLiteral("scroll %1 %2").arg(spy.at(0).at(0).toInt()).arg(spy.at(0).at(1).toInt());
    return lines;
}

} // namespace

// Feeds the same geometry to the program and to inProcess and compares the lines as text, so any
// difference in order, rounding or format fails.
TEST(UigenTrial, FlowPrintsTheInProcessLayout)
{
    // The rows cover one, two and three columns, widths that do not divide evenly, zero margin and
    // gap, and no boxes at all. For the last row no heights are appended and the expected output
    // is the scroll line alone.
    const struct
    {
        int columns, width, margin, gap;
        QVector<int> heights;
    } rows[] = {
        {1, 400, 0, 6, {50, 30, 20}},
        {2, 800, 9, 6, {100, 200, 300, 400}},
        {3, 500, 9, 6, {100, 200, 300, 400, 500, 600, 700}},
        {3, 1200, 0, 0, {150, 100, 100, 100}},
        {2, 300, 4, 3, {}},
    };
    for (const auto &row : rows) {
        QStringList arguments{"flow", "--columns", QString::number(row.columns), "--width", QString::number(row.width),
                              "--margin", QString::number(row.margin), "--gap", QString::number(row.gap)};
        // Heights are positional arguments after the options; their order is the item order in the
        // output.
        for (int h : row.heights)
            arguments << QString::number(h);
        SCOPED_TRACE(arguments.join(' ').toStdString());
        // Starts at a value that is not success, so the check below passes only if the process
        // really reported 0.
        int exitCode = -1;
        EXPECT_EQ(runTrial(arguments, &exitCode), inProcess(row.columns, row.width, row.margin, row.gap, row.heights));
        EXPECT_EQ(exitCode, 0);
    }
}

// Every refused command line must leave standard output empty and exit with 2, so a caller never
// takes partial output for a layout.
TEST(UigenTrial, FlowRefusesBadArguments)
{
    // In order: a column count of 4, where 1 to 3 are accepted above; no width; a negative height;
    // an option without its value; and an unknown command.
    const QStringList rows[] = {
        {"flow", "--columns", "4", "--width", "100"},
        {"flow", "--columns", "2"},
        {"flow", "--columns", "2", "--width", "100", "-5"},
        {"flow", "--columns", "2", "--width"},
        {"nothing"},
    };
    for (const QStringList &arguments : rows) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        int exitCode = 0;
        EXPECT_TRUE(runTrial(arguments, &exitCode).isEmpty());
        EXPECT_EQ(exitCode, 2);
    }
}

namespace {

// Per cell "kind tag": then the widget tags its requests named, in order.
QStringList inProcessPage(const QString &ui, const QString &iq, const QString &module)
{
    iqtest::WorkDir dir;
    // The fake window supplies the loaded documents and the page layout; the generator borrows
    // that layout, so the window is declared first and outlives the generator.
    uigentest::FakeMainWindow fake;
    EXPECT_TRUE(fake.load(ui, iq));
    UIGenerator generator(&fake);
    generator.pageLayout = fake.pageLayout;
    // Recorder and finish handler are attached before generation starts, since signals emitted
    // earlier would be lost to them.
    uigentest::SignalRecorder recorder(&generator);
    bool finished = false;
    QObject::connect(&generator, &UIGenerator::generationFinished, [&] { finished = true; });
    generator.GenerateGroupUI(fake.iqDocument()->FindObject(module));
    // Generation may end after GenerateGroupUI has returned, so the wait polls the flag that the
    // signal handler sets instead of reading the layout at once.
    EXPECT_TRUE(uigentest::pumpUntil([&] { return finished; }, 60000));
    QStringList out;
    for (int i = 0; i < fake.pageLayout->count(); ++i) {
        // The layout holds group boxes, not cells, so each one is mapped back to its cell before
        // its type and tag can be read.
        GeneratedCell *cell = GeneratedCell::ofGroupBox(fake.pageLayout->itemAt(i)->widget());
        // The two combo types are tested by cast, and whatever matches neither is printed as plain
        // "Cell". These words must equal the "kind" strings in the program's JSON.
        const char *kind = qobject_cast<DataCellOneCombo *>(cell)   ? "CellOneCombo"
                           : qobject_cast<DataCellTwoCombo *>(cell) ? "CellTwoCombo"
                                                                    : "Cell";
        QStringList requests;
        // An emission belongs to this cell when its first argument is a widget pointer equal to
        // the cell; value(0) yields a default for signals without arguments, so they simply do not
        // match. The tag is argument 2, and shorter signals are named by their own name without
        // the leading "Signal", for example "SignalAbc" becomes "Abc".
        for (const uigentest::SignalRecorder::Emission &e : recorder.emissions())
            if (e.types.value(0) == "QWidget*" && e.args.value(0).value<void *>() == cell)
                requests << (e.args.size() > 2 ? e.args[2].toString() : e.signal.mid(QStringLiteral("Signal").size()));
        // The three-string form of arg substitutes in one pass, so a percent sign inside a tag is
        // not taken for another placeholder.
        out << QStringLiteral("%1 %2: %3").arg(kind, cell->widgetTag, requests.join(' '));
    }
    return out;
}

} // namespace

// Turns the program's JSON into the same "kind tag: requests" lines that inProcessPage builds,
// then compares the two, with a few cells also checked against fixed values.
TEST(UigenTrial, PagePrintsTheInProcessPage)
{
    const QString ui = uigentest::dataPath("walk_ui.json");
    const QString iq = uigentest::dataPath("walk_iq.json");
    QProcess process;
    process.start(QString::fromUtf8(UIGEN_TRIAL_BIN), {"page", "--ui", ui, "--iq", iq, "--module", "/mod"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    const QJsonDocument document = QJsonDocument::fromJson(process.readAllStandardOutput());
    const QJsonArray cells = document.object().value("cells").toArray();
    QStringList printed;
    for (const QJsonValue &value : cells) {
        const QJsonObject cell = value.toObject();
        EXPECT_TRUE(cell.value("visible").toBool());
        QStringList requests;
        for (const QJsonValue &request : cell.value("requests").toArray()) {
            const QJsonArray args = request.toObject().value("args").toArray();
            // The index is one lower than in inProcessPage, whose argument 0 is the cell pointer:
            // the tag is args[1] here and args[2] there. Requests with too few arguments fall back
            // to the slot name on both sides.
            requests << (args.size() > 1 ? args[1].toVariant().toString()
                                         : request.toObject().value("slot").toString());
        }
        printed << QStringLiteral("%1 %2: %3")
                       .arg(cell.value("kind").toString(), cell.value("tag").toString(), requests.join(' '));
        if (cell.value("tag").toString() == "/mod/one") {
            // The list keeps its order rather than being sorted, and 3000000000 is above
            // 2147483647, so the entry would not survive a trip through a signed 32-bit integer.
            EXPECT_EQ(cell.value("combo1").toArray(), QJsonArray({"100", "3000000000", "300"}));
            EXPECT_EQ(cell.value("pages").toInt(), 3);
            EXPECT_EQ(cell.value("current1").toInt(), 0);
        }
        if (cell.value("tag").toString() == "/mod/two") {
            EXPECT_EQ(cell.value("combo1").toArray(), QJsonArray({"Day", "Night"}));
            EXPECT_EQ(cell.value("combo2").toArray(), QJsonArray({"100", "200"}));
            // The expected 6 pages exceed the 2 x 2 = 4 pairs of the labels above, so this count
            // cannot be derived from those two lists alone.
            EXPECT_EQ(cell.value("pages").toInt(), 6);
            EXPECT_EQ(cell.value("title").toString(), "Two");
        }
    }
    // Without a fixed count, two empty pages would compare equal and the tag checks in the loop
    // would silently be skipped.
    ASSERT_EQ(cells.size(), 8);
    EXPECT_EQ(printed.join('\n').toStdString(), inProcessPage(ui, iq, "/mod").join('\n').toStdString());

    // Bad input: a missing module is an error on stderr, nothing on stdout.
    int exitCode = 0;
    EXPECT_TRUE(runTrial({"page", "--ui", ui, "--iq", iq, "--module", "/nothing"}, &exitCode).isEmpty());
    EXPECT_EQ(exitCode, 1);
    // Leaving out --iq makes the command line itself incomplete, which is code 2; the complete
    // request for an absent module above is code 1.
    EXPECT_TRUE(runTrial({"page", "--ui", ui, "--module", "/mod"}, &exitCode).isEmpty());
    EXPECT_EQ(exitCode, 2);
}

// The two programs together: an edit and a cell read through the fake board.
TEST(UigenTrial, BoardOptionsTalkToTheFakeBoardProgram)
{
    iqtest::WorkDir dir;
    const QString model = dir.path("model.json");
    {
        // The inner scope closes the file, and so flushes it, before the board program is started
        // on it.
        QFile file(model);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"mod":{"u":7,"st":{"x":9,"in":{"y":0.5}}}})");
    }
    QProcess board;
    board.start(QString::fromUtf8(FAKEBOARD_PROGRAM), {"--model", model});
    // The board announces its address on its first line, so the trial cannot be started until that
    // line has arrived.
    ASSERT_TRUE(board.waitForReadyRead(20000));
    const QString first = QString::fromUtf8(board.readLine()).trimmed();
    ASSERT_TRUE(first.startsWith("listening 127.0.0.1:")) << qPrintable(first);
    const QString port = first.section(':', 1);

    int code = -1;
    const QStringList out = runTrial({"page", "--ui", uigentest::dataPath("board_ui.json"), "--iq",
                                      uigentest::dataPath("board_iq.json"), "--module", "/mod", "--board",
                                      "127.0.0.1:" + port, "--set", "/mod/u=42", "--read", "/mod/st"},
                                     &code);
    EXPECT_EQ(code, 0);
    QStringList lines;
    // The trial has ended by now, but the board's output reaches this process through the event
    // loop, so it has to be pumped. canReadLine leaves a half-received line in the buffer until
    // the rest arrives.
    ASSERT_TRUE(uigentest::pumpUntil([&] {
        while (board.canReadLine())
            lines << QString::fromUtf8(board.readLine()).trimmed();
        return lines.size() >= 2;
    }, 10000));
    board.terminate();
    board.waitForFinished(5000);
    // Whatever the board printed up to its end is added too, so the protocol-error check below
    // also covers late lines.
    lines << QString::fromUtf8(board.readAll()).split('\n', Qt::SkipEmptyParts);
    // 24 header bytes, the payload, a 4-byte trailer.
    EXPECT_EQ(lines.value(0), QString(R"(packet cmd=0 bytes=73 payload=[{"op":"replace","path":"/mod/u","value":42}])"));
    // The edit comes before the read. This payload has 31 characters, giving 24 + 31 + 4 = 59; the
    // edit's 45 give 73.
    EXPECT_EQ(lines.value(1), QString(R"(packet cmd=1 bytes=59 payload=[{"op":"get","path":"/mod/st"}])"));
    EXPECT_TRUE(lines.filter("protocol-error").isEmpty());

    // The rebuilt /mod/st cell shows the board's x.
    const QJsonObject page = QJsonDocument::fromJson(out.join('\n').toUtf8()).object();
    // The flag makes the test fail when no request names /mod/st/x, since the loops alone would
    // then check nothing.
    bool seen = false;
    for (const QJsonValue &cell : page["cells"].toArray())
        for (const QJsonValue &request : cell.toObject()["requests"].toArray()) {
            const QJsonArray args = request.toObject()["args"].toArray();
            // In these requests argument 1 is the path and argument 3 the value. QJsonArray::at
            // yields an undefined value past the end, so shorter requests are passed over.
            if (args.at(1).toString() == "/mod/st/x") {
                EXPECT_EQ(args.at(3).toDouble(), 9.0);
                seen = true;
            }
        }
    EXPECT_TRUE(seen);
}

// Drives tables through step options and reads the outcome from the "state" object, which is keyed
// by table tag. Cells are addressed as tag@row,column, counted from 0.
TEST(UigenTrial, TableStepsEditLockAndReport)
{
    iqtest::WorkDir dir;
    int code = -1;
    const QStringList out = runTrial({"page", "--ui", uigentest::dataPath("tables/tables_ui.json"), "--iq",
                                      uigentest::dataPath("tables/tables_iq.json"), "--module", "/tab", "--lock",
                                      "/tab/ccm@0,2", "--cell", "/tab/ccm@0,0=0.6", "--cell", "/tab/u8r@1,0=300"},
                                     &code);
    EXPECT_EQ(code, 0);
    const QJsonObject page = QJsonDocument::fromJson(out.join('\n').toUtf8()).object();
    const QJsonObject ccm = page["state"].toObject()["/tab/ccm"].toObject();
    // Cell 0,2 is locked before 0,0 is set to 0.6. The expected row keeps a total of one: 0.6 +
    // 0.3 + 0.1.
    EXPECT_EQ(ccm["cells"].toArray().at(0).toArray(), QJsonArray({"0.6", "0.3", "0.1"}));
    // One locked cell, [0, 2]; appended, since a braced list of one array may copy it instead.
    QJsonArray locked;
    locked.append(QJsonArray{0, 2});
    EXPECT_EQ(ccm["locked"].toArray(), locked);
    EXPECT_TRUE(ccm["checkBox"].toBool());
    const QJsonObject u8 = page["state"].toObject()["/tab/u8r"].toObject();
    // The entry 300 is stored as 255, and the rest of row 1 stays as it was listed.
    EXPECT_EQ(u8["cells"].toArray().at(1).toArray(), QJsonArray({"255", "5", "6"}));
    EXPECT_TRUE(page["tableWindows"].toObject().isEmpty());

    // Steps that name nothing fail with a message; malformed ones are refused.
    runTrial({"page", "--ui", uigentest::dataPath("tables/tables_ui.json"), "--iq",
              uigentest::dataPath("tables/tables_iq.json"), "--module", "/tab", "--show", "/tab/none"},
             &code);
    EXPECT_EQ(code, 1);
    // The table tag is not the point here: "grow" is no valid button action, so the command line
    // is refused with 2 rather than failing with 1 like the unknown tag above.
    runTrial({"page", "--ui", uigentest::dataPath("tables/tables_ui.json"), "--iq",
              uigentest::dataPath("tables/tables_iq.json"), "--module", "/tab", "--table-button", "/tab/d3=grow"},
             &code);
    EXPECT_EQ(code, 2);
}

// Applies an edit, an added column and a removed column in one run, then checks cells, labels,
// filler positions, message boxes and undo count together.
TEST(UigenTrial, ArrayTableStepsEditAddRemoveAndReport)
{
    // The shared base is never modified: each run below appends to a copy and starts a new
    // process, so no step carries over from one run to the next.
    const QStringList page{"page", "--ui", uigentest::dataPath("curves/arraytable_ui.json"), "--iq",
                           uigentest::dataPath("curves/arraytable_iq.json"), "--module", "/arr"};
    int code = -1;
    const QStringList out = runTrial(page + QStringList{"--cell", "/arr/tab@0,3=300", "--table-button", "/arr/tab=+",
                                                        "--table-button", "/arr/tab=-@1,0"},
                                     &code);
    ASSERT_EQ(code, 0);
    const QJsonObject doc = QJsonDocument::fromJson(out.join('\n').toUtf8()).object();
    const QJsonObject tab = doc["state"].toObject()["/arr/tab"].toObject();
    const QJsonArray cells = tab["cells"].toArray();
    ASSERT_EQ(cells.size(), 8);
    // The steps trace as follows: 300 at column 3 is clamped to 255, "+" adds an empty column at
    // the end, and "-@1,0" removes column 0. Everything moves one place left, so the 255 ends at
    // column 2 with the empty cell after it.
    EXPECT_EQ(cells.at(0).toArray(), QJsonArray({"2", "3", "255", ""}));
    EXPECT_EQ(cells.at(3).toArray(), QJsonArray({"8", "", "", ""}));
    EXPECT_EQ(tab["rows"].toArray().at(3).toString(), "Short");
    // Row 3 has one value only, so its position 3,1 is filler: it exists to square the grid and
    // holds no data.
    EXPECT_TRUE(tab["filler"].toArray().contains(QJsonArray{3, 1}));
    EXPECT_TRUE(tab["columnButtons"].toBool());
    EXPECT_FALSE(doc["state"].toObject()["/arr/fixed"].toObject()["columnButtons"].toBool());
    // The clamp's box; the edit (1) and "+" and "-" (7 and 7 array members) recorded.
    QStringList boxes;
    for (const QJsonValue &box : doc["boxes"].toArray())
        boxes.append(box.toObject()["text"].toString());
    EXPECT_EQ(boxes, QStringList({"Value out of range [0.000000 - 255.000000]"}));
    EXPECT_EQ(doc["undo"].toInt(), 15);

    // A filler cell takes no hand edit; a group without table and a bad button are refused.
    runTrial(page + QStringList{"--cell", "/arr/tab@3,2=5"}, &code);
    EXPECT_EQ(code, 1);
    runTrial(page + QStringList{"--table-button", "/arr/none=+"}, &code);
    EXPECT_EQ(code, 1);
    // Only the form of the action is wrong here, so the code is 2, whereas the missing table above
    // gives 1.
    runTrial(page + QStringList{"--table-button", "/arr/tab=*"}, &code);
    EXPECT_EQ(code, 2);
}

// Performs one edit per kind of control, opens a nested window twice, and then checks the report;
// a second part lists steps that must be refused.
TEST(UigenTrial, UserStepsEditOpenAndReport)
{
    const QString ui = uigentest::dataPath("controls_ui.json");
    const QString iq = uigentest::dataPath("controls_iq.json");
    int exitCode = -1;
    const QStringList out =
        runTrial({"page", "--ui", ui, "--iq", iq, "--module", "/ctl", "--click", "/ctl/b=False", "--click",
                  "/ctl/e=C", "--spin", "/ctl/u16=1234", "--line", "/ctl/s=hello", "--open", "/ctl/hold/items",
                  "--open", "/ctl/hold/items"},
                 &exitCode);
    ASSERT_EQ(exitCode, 0);
    const QJsonObject doc = QJsonDocument::fromJson(out.join('\n').toUtf8()).object();
    // Two clicks, one spin and one line edit make 4 undo entries; the two --open steps add none.
    EXPECT_EQ(doc["undo"].toInt(), 4);
    EXPECT_TRUE(doc["boxes"].toArray().isEmpty());
    // Collects the control states by path, taken from argument 1 of each request. A path that
    // occurs twice would keep the later state.
    QMap<QString, QJsonObject> states;
    for (const QJsonValue &cell : doc["cells"].toArray())
        for (const QJsonValue &request : cell.toObject()["requests"].toArray())
            states.insert(request.toObject()["args"].toArray().at(1).toString(),
                          request.toObject()["state"].toObject());
    EXPECT_EQ(states["/ctl/b"]["checked"].toString(), "False");
    EXPECT_EQ(states["/ctl/e"]["current"].toString(), "C");
    EXPECT_EQ(states["/ctl/u16"]["value"].toDouble(), 1234);
    // 65535 is the largest unsigned 16-bit value, so the limit follows the width of the field.
    EXPECT_EQ(states["/ctl/u16"]["maximum"].toDouble(), 65535);
    EXPECT_EQ(states["/ctl/s"]["text"].toString(), "hello");
    EXPECT_FALSE(states["/ctl/bro"]["enabled"].toBool());
    EXPECT_EQ(states["/ctl/hold/items"]["button"].toString(), "Items");
    // The second --open raised the first window.
    const QJsonArray windows = doc["windows"].toArray();
    ASSERT_EQ(windows.size(), 1);
    const QJsonObject window = windows.at(0).toObject();
    EXPECT_EQ(window["title"].toString(), "/ctl/hold/items");
    EXPECT_EQ(window["tag"].toString(), "/ctl/hold/items");
    const QJsonArray requests = window["requests"].toArray();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests.at(1).toObject()["slot"].toString(), "AppendDataBoolButtonOneCombo");
    EXPECT_EQ(requests.at(1).toObject()["state"].toObject()["checked"].toString(), "True");

    // A paste needs a table on the row; unknown tags and bad forms are refused.
    const struct
    {
        // Each row needs two pairs of braces, one for the struct and one for its list. The paste
        // text holds a backslash followed by the letter t, not a tab character.
        QStringList arguments;
    } refused[] = {{{"--paste", "/ctl/u16@0,0=1\\t2"}},
                   {{"--click", "/ctl/nothing=True"}},
                   {{"--click", "/ctl/b=Maybe"}},
                   {{"--paste", "/ctl/arr@x,0=1"}},
                   {{"--spin", "/ctl/u16"}}};
    for (const auto &row : refused) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        EXPECT_TRUE(runTrial(QStringList{"page", "--ui", ui, "--iq", iq, "--module", "/ctl"} + row.arguments,
                             &exitCode)
                        .isEmpty());
        // The rows mix steps that match nothing with malformed ones, so any failure code is
        // accepted, as long as nothing was printed.
        EXPECT_NE(exitCode, 0);
    }
}

// The curve editor operations once each, with the fake board program as board.
TEST(UigenTrial, CurveEditorOperations)
{
    iqtest::WorkDir dir;
    const QString ui = uigentest::dataPath("curves/curves_ui.json");
    const QString iq = uigentest::dataPath("curves/curves_iq.json");
    QFile iqFile(iq);
    ASSERT_TRUE(iqFile.open(QIODevice::ReadOnly));
    // Cuts out the first sub-scene's scene_isp21 object, so the board's model starts from the same
    // values as the page.
    const QJsonObject scene = QJsonDocument::fromJson(iqFile.readAll())
                                  .object()["main_scene"].toArray()[0].toObject()["sub_scene"].toArray()[0]
                                  .toObject()["scene_isp21"].toObject();
    const QString model = dir.path("model.json");
    {
        QFile file(model);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(scene).toJson());
    }
    QProcess board;
    board.start(QString::fromUtf8(FAKEBOARD_PROGRAM), {"--model", model});
    ASSERT_TRUE(board.waitForReadyRead(20000));
    const QString port = QString::fromUtf8(board.readLine()).trimmed().section(':', 1);

    const QString file = dir.path("gamma.txt");
    int code = -1;
    // Step order matters: --curve picks the editor that the following steps act on, so the first
    // drag and K go to drc and the rest to g45. The import reads the file that the export just
    // wrote, which leaves the gamma values as they were.
    const QStringList out = runTrial({"page", "--ui", ui, "--iq", iq, "--module", "/crv", "--board", "127.0.0.1:" + port,
                                      "--curve", "/crv/drc", "--drag", "3=4000", "--drc-spin", "K=0.5", "--curve",
                                      "/crv/g45", "--gamma-text", "coeff=1.0", "--drag", "36=100", "--export", file,
                                      "--import", file},
                                     &code);
    EXPECT_EQ(code, 0);
    QStringList lines;
    // A timeout is not checked here; the packet count below would fail instead and print the lines
    // received.
    uigentest::pumpUntil([&] {
        while (board.canReadLine())
            lines << QString::fromUtf8(board.readLine()).trimmed();
        return lines.size() >= 4;
    }, 10000);
    board.terminate();
    board.waitForFinished(5000);
    lines << QString::fromUtf8(board.readAll()).split('\n', Qt::SkipEmptyParts);
    // Drag release, K, coefficient, drag release; the import sends nothing.
    EXPECT_EQ(lines.filter("packet cmd=0").size(), 4) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter("protocol-error").isEmpty());
    // Two packets per editor show that each step reached the curve selected before it.
    EXPECT_EQ(lines.filter("/crv/drc/").size(), 2);
    EXPECT_EQ(lines.filter("/crv/g45/").size(), 2);

    const QJsonObject page = QJsonDocument::fromJson(out.join('\n').toUtf8()).object();
    const QJsonArray windows = page["windows"].toArray();
    ASSERT_EQ(windows.size(), 2);
    const QJsonObject drc = windows[0].toObject();
    EXPECT_EQ(drc["kind"].toString(), "drc");
    EXPECT_EQ(drc["title"].toString(), "Drc");
    EXPECT_EQ(drc["status"].toString(), "Correct Curve");
    EXPECT_EQ(drc["K"].toDouble(), 0.5);
    // Recomputes the expected curve with the same maths: x has to be filled before the curve is
    // computed from it. All 17 points are compared, including point 3, which was dragged to 4000;
    // the later K step therefore has to replace the dragged value by the formula's.
    std::vector<double> x(curvemath::kDrcSampleCount), y(curvemath::kDrcSampleCount);
    curvemath::fillDrcSampleX(x.data());
    curvemath::drcCompressCurve(0.5, 0.3, 2.0, x.data(), y.data());
    const std::vector<uint32_t> formula = curvemath::drcStoredValues(y.data(), 0xFFFF);
    ASSERT_EQ(drc["values"].toArray().size(), 17);
    for (int k = 0; k < 17; ++k)
        EXPECT_EQ(uint(drc["values"].toArray()[k].toDouble()), formula[size_t(k)]) << k;

    const QJsonObject gamma = windows[1].toObject();
    EXPECT_EQ(gamma["kind"].toString(), "gamma");
    EXPECT_EQ(gamma["mode"].toString(), "Num:45");
    EXPECT_EQ(gamma["lineEdits"].toObject()["gammaCoeffLineEdit"].toString(), "1");
    EXPECT_EQ(gamma["lineEdits"].toObject()["curvePointXLineEdit"].toString(), "1024");
    const QJsonArray values = gamma["values"].toArray();
    ASSERT_EQ(values.size(), 45);
    // A mouse drag moves in whole pixels, so the value can only come near 100; the window of 30 to
    // either side allows for that.
    EXPECT_NEAR(values[36].toDouble(), 100, 30) << "dragged by mouse to about 100";
    EXPECT_EQ(values[40].toDouble(), 2047) << "the power-law curve elsewhere";
    QJsonArray boxes;
    for (const QJsonValue &box : page["boxes"].toArray())
        boxes.append(box["kind"].toString() + ":" + box["title"].toString() + ":" + box["text"].toString());
    // The order of the boxes is part of the check. The export dialog starts in "./", while the
    // import dialog starts in the folder of the file just exported.
    EXPECT_EQ(boxes,
              QJsonArray({"save-file:Export to File:./", "information:Info:Export file succeeded.",
                          "open-file:Import Gamma Curve:" + QFileInfo(file).absolutePath(),
                          "information:Info:Import data succeeded."}));
    QFile exported(file);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    // Exactly 45 pieces means 44 commas: a trailing comma would add an empty piece and make it 46.
    EXPECT_EQ(exported.readAll().split(',').size(), 45);
}
