// The main window's edit history: counting steps, Undo and Redo through the tool-bar
// actions, the Output echo and the page rebuilt after a walk.
#include "apptest_util.h"

#include "fakeboard.h"
#include "flowlayout.h"
#include "generatortrace.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "uigenerator.h"

#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMutex>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTcpSocket>
#include <QTest>

#include <cjson/cJSON.h>

using namespace apptest;

namespace {

// An unsigned value that is 7 in the loaded document; most history checks count from there.
const QString kGain = QStringLiteral("/alpha/gain");

// Paths of every page walk (WalkGroup without a parent cell).
class PageWalks
{
public:
    // The sink is global and the lambda keeps a pointer to this object, so only one PageWalks can
    // listen at a time.
    PageWalks()
    {
        generatortrace::setSink([this](const generatortrace::Call &call) {
            // A non-null first argument is a parent cell, meaning a nested walk, which is dropped.
            // What remains is one entry for each top-level walk.
            if (call.slot != QLatin1String("WalkGroup") || call.args.value(0).value<void *>())
                return;
            const auto *node = static_cast<const IQObject *>(call.args.value(1).value<void *>());
            // Guards the list against taken(), in case the sink is called on another thread than
            // the test.
            QMutexLocker lock(&mutex);
            paths << (node ? node->fullPath : QStringLiteral("<null>"));
        });
    }
    // Removes the sink before the members go, as a later call would otherwise write into a
    // destroyed list.
    ~PageWalks() { generatortrace::setSink({}); }
    // Returns what has been collected and empties the list in the same locked step, so each check
    // sees only the walks since the previous call.
    QStringList taken()
    {
        QMutexLocker lock(&mutex);
        QStringList out = paths;
        paths.clear();
        return out;
    }

private:
    QMutex mutex;
    QStringList paths;
};

} // namespace

// The same value lives in three places: the working JSON under rootGroup, the element tree, and
// the shadow JSON of the main window. An edit, Undo or Redo has to leave all three in agreement,
// so the helpers read each one separately. Edits take the road of a page cell, and the walks go
// through the tool-bar actions.
class UndoRedoTest : public AppTest
{
protected:
    // Auto Write is switched off so that edits stay local until a test turns it on.
    IqStudio &loaded()
    {
        writeConfig({});
        IqStudio &w = window();
        EXPECT_TRUE(w.InitParam(alpha().uiPath, alpha().iqPath));
        w.ui.autoWriteCheckbox->setChecked(false);
        return w;
    }
    IQGroupFilter *doc() const { return mainWindow->m_IQDocument; }
    static bool isUnsigned(const IQElement *element) { return element->jsonAttr.type().startsWith('u'); }

    // One edit the way a page cell makes it: the setter, then AutoWriteParam.
    void edit(const QString &path, double value)
    {
        IQElement *element = doc()->GetElement(path);
        ASSERT_NE(element, nullptr) << path.toStdString();
        // The setter has to match the element's type; for an unsigned element the fraction of
        // value is cut off.
        if (isUnsigned(element))
            element->setUIntValue(uint(value));
        else
            element->setDoubleValue(value);
        // The setter alone changes only the element. This call, made after it, carries the change
        // on and leads to the recorded step.
        mainWindow->m_UIGenerator->AutoWriteParam(path);
    }
    // -1 stands for a missing node or one that is not a number; no test expects a negative value,
    // so it cannot pass for a result.
    double workingValue(const QString &path) const
    {
        const cJSON *node = IQGroupFilter::GetJsonNode(path, doc()->rootGroup->jsonRoot);
        return cJSON_IsNumber(node) ? node->valuedouble : -1;
    }
    double treeValue(const QString &path) const
    {
        IQElement *element = doc()->GetElement(path);
        if (!element)
            return -1;
        return isUnsigned(element) ? element->uintValue() : element->doubleValue();
    }
    void undo() { mainWindow->ui.actionUndo->trigger(); }
    void redo() { mainWindow->ui.actionRedo->trigger(); }
    bool shadowMatchesWorking() const
    {
        // The last argument asks for a case-sensitive comparison. The order of object members
        // makes no difference.
        return cJSON_Compare(mainWindow->m_ShadowSceneNode, doc()->rootGroup->jsonRoot, 1);
    }
};

// Traced for EEEUUE: three edits give 101, 102 and 103, two undos go back to position 1 with 101,
// and the fourth edit sets 104. It drops the two undone steps, which leaves 2 steps at position 2
// with nothing to redo.
TEST_F(UndoRedoTest, HistoryTableOfEditsUndosRedosAndFocusCommits)
{
    // E: an edit of gain to 100 + n (n counts the edits of the row); U, R: the
    // actions; P: an edit typed into a focused editor, committed when it loses the
    // focus; N / L: the IQ-loaded flag cleared / set; X: an edit recorded by the
    // document while the flag is clear (the cell road refuses it then).
    struct Row {
        const char *steps;
        // Position and count after the last step: p steps are applied out of c recorded ones, with
        // 0 <= p <= c.
        int p, c;
        // Undo is enabled exactly when p > 0, Redo exactly when p < c.
        bool undoOn, redoOn;
        // n keeps counting through undos, so each edit has a value of its own and the gain names
        // the edit it came from. In EEEPU the pending edit raises the count to 4, while the
        // position ends at 2 with 102, one below the 3 that stood when Undo was triggered.
        double gain;
        // Expected number of "IQ file not loaded." lines. With the flag clear, X adds one and so
        // does a refused Undo or Redo: EENX gives 1, EENXU gives 2.
        int outputNotLoaded;
    };
    const Row rows[] = {
        {"", 0, 0, false, false, 7, 0},
        {"EEE", 3, 3, true, false, 103, 0},
        {"EEEUU", 1, 3, true, true, 101, 0},
        {"EEEUUE", 2, 2, true, false, 104, 0},
        {"EEEUUEU", 1, 2, true, true, 101, 0},
        {"EEEUUEUU", 0, 2, false, true, 7, 0},
        {"EEEUUEUURR", 2, 2, true, false, 104, 0},
        {"U", 0, 0, false, false, 7, 0},
        {"EER", 2, 2, true, false, 102, 0},
        {"EUUU", 0, 1, false, true, 7, 0},
        {"EURRR", 1, 1, true, false, 101, 0},
        {"EEEPU", 2, 4, true, true, 102, 0},
        {"EEEUPR", 3, 3, true, false, 104, 0},
        {"EENX", 2, 2, true, false, 103, 1},
        {"EENXU", 2, 2, true, false, 103, 2},
        {"EEUNXR", 1, 2, true, true, 103, 2},
        {"EENXLU", 1, 2, true, true, 101, 1},
        {"EEUNXLE", 2, 2, true, false, 104, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.steps);
        // Every row needs a new window, or the history of the row before would count as well.
        closeWindow();
        IqStudio &w = loaded();
        ASSERT_NE(doc(), nullptr);
        w.show();
        w.activateWindow();
        // Keyboard focus works only in the active window, and the P step depends on it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

        // The pending editor commits like a cell's line edit does.
        auto *editor = new QLineEdit(w.ui.centralWidget);
        editor->show();
        QObject::connect(editor, &QLineEdit::editingFinished, &w, [this, editor] {
            edit(kGain, editor->text().toDouble());
        });

        int n = 0;
        for (const char *s = row.steps; *s; ++s) {
            switch (*s) {
            case 'E':
                edit(kGain, 100 + ++n);
                break;
            case 'P':
                editor->setFocus();
                ASSERT_TRUE(editor->hasFocus());
                // setText() does not emit editingFinished, so the edit stays pending until the
                // focus moves away.
                editor->setText(QString::number(100 + ++n));
                break;
            case 'U':
                undo();
                break;
            case 'R':
                redo();
                break;
            case 'N':
                doc()->iqLoaded = false;
                break;
            case 'L':
                doc()->iqLoaded = true;
                break;
            case 'X': {
                doc()->GetElement(kGain)->setUIntValue(100 + ++n);
                // The patch returned here belongs to the caller and is of no use to the test, so
                // it is freed at once. The value itself has been changed: EENX ends with 103
                // although only two steps are recorded.
                cJSON_Delete(doc()->GeneratePatch(kGain, w.m_ShadowSceneNode));
                break;
            }
            }
        }
        // Cut before the delete, because an editor that loses the focus while being destroyed
        // could commit one more edit.
        QObject::disconnect(editor, nullptr, &w, nullptr);
        delete editor;

        EXPECT_EQ(w.m_UndoRedoPos, row.p);
        EXPECT_EQ(w.m_UndoRedoCount, row.c);
        EXPECT_EQ(w.ui.actionUndo->isEnabled(), row.undoOn);
        EXPECT_EQ(w.ui.actionRedo->isEnabled(), row.redoOn);
        // Both patch lists must be as long as the step count. A new edit after an undo therefore
        // has to trim the two together.
        EXPECT_EQ(doc()->redoPatches.size(), row.c);
        EXPECT_EQ(doc()->undoPatches.size(), row.c);
        EXPECT_EQ(workingValue(kGain), row.gain);
        EXPECT_EQ(treeValue(kGain), row.gain);
        EXPECT_TRUE(shadowMatchesWorking());
        EXPECT_EQ(outputLines().count(QStringLiteral("IQ file not loaded.")), row.outputNotLoaded);
        prompts.clear();
    }
}

// The page shown is /beta while the edit is under /alpha/sub. Undo and Redo have to switch to the
// page of the changed value.
TEST_F(UndoRedoTest, AWalkRebuildsThePageOfTheRestoredValueWhateverPageIsShown)
{
    IqStudio &w = loaded();
    PageWalks walks;
    auto pageDone = [&] { return !w.m_UIGenerator->isGenerating(); };
    w.m_UIGenerator->GenerateGroupUI(doc()->FindObject(QStringLiteral("/beta")));
    // Generating a page goes on after the call returns, so the event loop has to run until it is
    // done.
    ASSERT_TRUE(pumpUntil(pageDone));
    // Also empties the list, so the walk of /beta cannot be mistaken for one caused by the undo.
    ASSERT_EQ(walks.taken(), QStringList{"/beta/level"});

    const QString x = QStringLiteral("/alpha/sub/x");
    edit(x, 5);
    // An edit by itself rebuilds nothing; only the walks through the history do.
    EXPECT_TRUE(walks.taken().isEmpty());
    log.clear();
    undo();
    EXPECT_EQ(treeValue(x), 2);
    EXPECT_EQ(workingValue(x), 2);
    // The logged patch holds the value before the edit, 2; the one for Redo further down holds the
    // edited value, 5.
    EXPECT_TRUE(log.contains(QStringLiteral(R"(Undo success. Data: [{"op":"replace","path":"/alpha/sub/x","value":2}])")))
        << log.text().toStdString();
    ASSERT_TRUE(pumpUntil(pageDone));
    EXPECT_EQ(walks.taken(), QStringList{"/alpha/sub/x"}) << "the one cell of the page /alpha/sub";

    redo();
    EXPECT_EQ(treeValue(x), 5);
    EXPECT_TRUE(log.contains(QStringLiteral(R"(Redo success. Data: [{"op":"replace","path":"/alpha/sub/x","value":5}])")));
    ASSERT_TRUE(pumpUntil(pageDone));
    EXPECT_EQ(walks.taken(), QStringList{"/alpha/sub/x"}) << "the one cell of the page /alpha/sub";
    EXPECT_TRUE(shadowMatchesWorking());
}

// On a screen (xcb, also with native child windows) a control shows its frame and text;
// a control that was never painted shows the page's plain background there.
bool paintedOnScreen(QWidget *widget)
{
    // On any other platform the check is skipped and counts as passed.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    // Grabbing window 0 reads the screen itself, at global coordinates. Rendering the widget
    // afresh would paint it and hide the very fault this looks for.
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            colours.insert(shot.pixel(x, y));
    // Plain background gives one colour, perhaps two with an edge. A frame together with text
    // gives more.
    return colours.size() > 2;
}

// Runs offscreen, and under xvfb with native child windows (ctest UndoRedoNativeWindows).
TEST_F(UndoRedoTest, UndoRebuildsAPageWhoseCellsShowTheRestoredValue)
{
    IqStudio &w = loaded();
    w.resize(1000, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Kept for the last check: the rebuilt page must fit in without changing the size of the
    // central widget.
    const QSize central = w.ui.centralWidget->size();
    const QString x = QStringLiteral("/alpha/sub/x");
    auto pageDone = [&] { return !w.m_UIGenerator->isGenerating(); };
    w.m_UIGenerator->GenerateGroupUI(doc()->FindObject(QStringLiteral("/beta")));
    ASSERT_TRUE(pumpUntil(pageDone));
    edit(x, 5);
    undo();
    ASSERT_TRUE(pumpUntil(pageDone));
    // The cell's fade-in runs 150 ms.
    pumpFor(400);

    // The page /alpha/sub has one cell, so any other count means leftovers of /beta or a page that
    // was not built.
    ASSERT_EQ(w.m_FlowLayout->count(), 1);
    QWidget *frame = w.m_FlowLayout->itemAt(0)->widget();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    auto *spin = frame->findChild<QDoubleSpinBox *>();
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->value(), 2.0);
    QList<QWidget *> controls{spin};
    // A spin box contains a line edit of its own. That one is left out, and what remains is the
    // label, which is a line edit too.
    for (QLineEdit *edit : frame->findChildren<QLineEdit *>())
        if (edit->parentWidget() != spin)
            controls << edit;
    ASSERT_GE(controls.size(), 2) << "the spin box and its label";
    for (QWidget *control : controls) {
        SCOPED_TRACE(control->metaObject()->className());
        EXPECT_TRUE(control->isVisible());
        EXPECT_FALSE(control->geometry().isEmpty());
        // The controls may sit deeper than directly in the frame, so their corner is mapped to
        // frame coordinates before testing that they lie fully inside it.
        EXPECT_TRUE(frame->rect().contains(QRect(control->mapTo(frame, QPoint(0, 0)), control->size())));
        EXPECT_TRUE(paintedOnScreen(control));
    }
    EXPECT_EQ(w.ui.centralWidget->size(), central) << "laid out without resizing the window";
}

// Undo moves the position down even when a patch cannot be applied. The value stays, no page is
// rebuilt, and the steps below remain reachable.
TEST_F(UndoRedoTest, APatchThatFailsIsLoggedAndThePositionStillMoves)
{
    IqStudio &w = loaded();
    PageWalks walks;
    const QString x = QStringLiteral("/alpha/sub/x");
    edit(x, 5);
    edit(x, 6);
    edit(x, 8);
    // A reference into the document, so changing an entry changes what Undo will apply. Entry k
    // reverses step k + 1: the first undo, from position 3, takes entry 2.
    QList<cJSON *> &reverse = doc()->undoPatches;
    // An op the patcher does not know, on an empty path; then no patch at all.
    cJSON_Delete(reverse[2]);
    // The slot takes over the new patch; the old one was freed just above, since overwriting the
    // pointer would have leaked it.
    reverse[2] = cJSON_Parse(R"([{"op":"test","path":"","value":0}])");
    cJSON_Delete(reverse[1]);
    reverse[1] = nullptr;

    log.clear();
    undo();
    EXPECT_EQ(w.m_UndoRedoPos, 2);
    EXPECT_TRUE(log.contains(QStringLiteral(R"(Undo apply patch failed, code= 3 data: [{"op":"test","path":"","value":0}])")))
        << log.text().toStdString();
    // Two different messages are told apart here: this one for a patch whose path is empty, the
    // other for a step that has no patch at all, as in the second undo.
    EXPECT_TRUE(log.contains(QStringLiteral("last op targetPath string len error.")));
    EXPECT_FALSE(log.contains(QStringLiteral("last op string len error.")));
    // Still the value of the third edit, because the rejected patch changed nothing.
    EXPECT_EQ(treeValue(x), 8);

    log.clear();
    undo();
    EXPECT_EQ(w.m_UndoRedoPos, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Undo apply patch failed, code= 1 data:")));
    EXPECT_TRUE(log.contains(QStringLiteral("last op string len error.")));
    EXPECT_EQ(treeValue(x), 8);
    EXPECT_TRUE(walks.taken().isEmpty());

    // The intact first step still walks.
    undo();
    // Entry 0 sets x to 2 outright, so it works from the 8 that the failed steps left behind just
    // as it would from 5.
    EXPECT_EQ(w.m_UndoRedoPos, 0);
    EXPECT_EQ(treeValue(x), 2);
    pumpUntil([&] { return !w.m_UIGenerator->isGenerating(); });
    EXPECT_EQ(walks.taken(), QStringList{"/alpha/sub/x"}) << "the one cell of the page /alpha/sub";
    EXPECT_TRUE(shadowMatchesWorking());
}

// The echo line joins the last path in the patch with the last string or number in it, even when
// they come from different operations: after a replace with 1, a replace with an array and a
// remove of /a/d, the line reads "/a/d:1". Without a scalar there is no line. Numbers are cut to
// six significant digits, so 1.23456789 shows as 1.23457.
TEST_F(UndoRedoTest, EchoWritesTheLastPathAndTheLastScalarOfTheNewestForwardPatch)
{
    struct Row {
        const char *patch;
        const char *line; // null: no Output line
    };
    const Row rows[] = {
        {R"([{"op":"replace","path":"/ae/CalibDb/gain","value":1.5}])", "Write | /ae/CalibDb/gain:1.5"},
        {R"([{"op":"replace","path":"/a/b","value":0.1}])", "Write | /a/b:0.1"},
        {R"([{"op":"replace","path":"/a/b","value":1000000}])", "Write | /a/b:1e+06"},
        {R"([{"op":"replace","path":"/a/b","value":1.23456789}])", "Write | /a/b:1.23457"},
        {R"([{"op":"replace","path":"/a/name","value":"MODE x"}])", "Write | /a/name:MODE x"},
        {R"([{"op":"replace","path":"/a/t","value":[1,2]},{"op":"add","path":"/a/u/0","value":[3]}])", nullptr},
        {R"([])", nullptr},
        {R"([{"op":"remove","path":"/a/d"}])", nullptr},
        {R"([{"op":"replace","path":"/a/b","value":1},{"op":"replace","path":"/a/c","value":[1]},)"
         R"({"op":"remove","path":"/a/d"}])",
         "Write | /a/d:1"},
        {R"([{"op":"replace","path":"/a/b","value":"s"},{"op":"replace","path":"/a/c","value":2}])", "Write | /a/c:2"},
    };
    IqStudio &w = loaded();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.patch);
        const int before = outputLines().size();
        log.clear();
        doc()->redoPatches.append(cJSON_Parse(row.patch));
        // An empty reverse patch keeps the two lists equally long, as they are after a real edit.
        doc()->undoPatches.append(cJSON_CreateArray());
        // The path given to the signal is not the one echoed: the first row expects
        // /ae/CalibDb/gain, which occurs only in the patch.
        emit doc()->signalUpdateUndoRedoList(QStringLiteral("/a/b"));
        const QStringList lines = outputLines();
        if (row.line) {
            ASSERT_EQ(lines.size(), before + 1);
            EXPECT_EQ(lines.last(), QString::fromUtf8(row.line));
        } else {
            EXPECT_EQ(lines.size(), before);
        }
        // The printed text is allocated by cJSON and has to be released with cJSON_free.
        char *printed = cJSON_PrintUnformatted(doc()->redoPatches.last());
        EXPECT_TRUE(log.contains(QString::fromUtf8(printed)));
        cJSON_free(printed);
    }
    // Each signal counts as one step, including those that wrote no Output line.
    EXPECT_EQ(w.m_UndoRedoCount, int(std::size(rows)));

    // Through the cell road: a float edit echoes six significant digits.
    const int before = outputLines().size();
    edit(QStringLiteral("/alpha/exp"), 0.1);
    ASSERT_EQ(outputLines().size(), before + 1);
    EXPECT_EQ(outputLines().last(), QStringLiteral("Write | /alpha/exp:0.1"));
}

// With Auto Write on, a walk sends its patch as an ordinary write packet, just like an edit. The
// same five steps run with it off to show that the local result is equal and only the board
// differs.
TEST_F(UndoRedoTest, WithAutoWriteUndoAndRedoSendTheirPatchesAndTheBoardFollows)
{
    struct Row {
        bool autoWrite;
        // For the first row: the edits send 101 and 102, the undos 101 and 7, the redo 101 again.
        QList<double> sentValues; // the gain of each write packet, in order
        const char *boardGain;
    };
    const Row rows[] = {
        // Two edits, Undo, Undo, Redo: each step's patch follows the edits' packets.
        {true, {101, 102, 101, 7, 101}, "101"},
        // Without Auto Write neither the edits nor the walk reach the board.
        {false, {}, "7"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.autoWrite);
        closeWindow();
        FakeBoard board;
        // The board starts with gain 7, as in the loaded document, so 7 at the end means that
        // nothing reached it.
        ASSERT_TRUE(board.setModelJson(R"({"alpha": {"gain": 7, "exp": 1.5}})"));
        ASSERT_TRUE(board.start());
        IqStudio &w = loaded();
        // The port is known only once the board has started, and it has to be in the settings
        // before the connect action is triggered.
        w.m_Settings->setValue(QStringLiteral("NetworkConfig/PORT"), QString::number(board.port()));
        w.ui.actionNetworkConnect->trigger();
        ASSERT_EQ(w.m_Socket->state(), QAbstractSocket::ConnectedState);
        ASSERT_TRUE(board.waitForConnection(5000));
        w.ui.autoWriteCheckbox->setChecked(row.autoWrite);

        edit(kGain, 101);
        edit(kGain, 102);
        undo();
        undo();
        redo();
        // With no packets expected there is no count to wait for, so a fixed pause gives a stray
        // one time to arrive.
        if (row.sentValues.isEmpty())
            pumpFor(300);
        else
            ASSERT_TRUE(board.waitForPackets(row.sentValues.size(), 5000));
        const QList<FakeBoardPacket> packets = board.packets();
        ASSERT_EQ(packets.size(), row.sentValues.size());
        for (int k = 0; k < packets.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(packets[k].commandID, 0) << "a write packet, as an edit's";
            cJSON *patch = cJSON_Parse(packets[k].payload.constData());
            // An ASSERT, because the lines below read the first operation and its value without
            // checking for null.
            ASSERT_TRUE(cJSON_IsArray(patch)) << packets[k].payload.constData();
            const cJSON *op = cJSON_GetArrayItem(patch, 0);
            EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(op, "path")), "/alpha/gain");
            EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(op, "value")->valuedouble, row.sentValues[k]);
            cJSON_Delete(patch);
        }
        EXPECT_TRUE(board.patchFailures().isEmpty());
        EXPECT_EQ(board.modelAt(kGain), row.boardGain);
        // Value and position are the same in both rows: two edits, two undos and one redo leave
        // step 1 applied.
        EXPECT_EQ(treeValue(kGain), 101);
        EXPECT_EQ(w.m_UndoRedoPos, 1);
        EXPECT_TRUE(prompts.shown().isEmpty()) << "no box on the way";
        w.ui.actionNetworkConnect->trigger();
        prompts.clear();
    }
}

// With Auto Write on but no connection, Undo still restores the value, shows no box and leaves the
// checkbox set.
TEST_F(UndoRedoTest, WithAutoWriteAndNoBoardTheWalkStaysLocal)
{
    IqStudio &w = loaded();
    w.ui.autoWriteCheckbox->setChecked(true);
    edit(kGain, 101);
    // Drops whatever the edit may have shown, so only boxes raised by Undo are counted.
    prompts.clear();
    undo();
    EXPECT_EQ(treeValue(kGain), 7);
    EXPECT_TRUE(prompts.shown().isEmpty()) << "Undo asks nothing while no board is connected";
    EXPECT_TRUE(w.ui.autoWriteCheckbox->isChecked());
}

