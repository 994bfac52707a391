// The assistant panel: its form, the Read slots and exchanges against the fake board,
// the displays filled from the document, and Reads while a page generation runs.
#include "assistanttest_util.h"

#include "assistantdisplay.h"

#include "iqtest_util.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>

#include <cjson/cJSON.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using assistanttest::Panel;

namespace {

// U+FF1A, the full-width colon that closes the captions. It is a different character from the
// ASCII ':' that the form test rules out.
const QString kFullWidthColon = QString(QChar(0xFF1A));

// Object names of the 30 line edits of the form, looked up by name. The form test compares the
// same count with the line edits it finds, so a new field needs an entry here and a new total
// there.
const char *const kFields[] = {
    "editWorkModeLinear", "editFpsLinear", "editMeanLuma", "editCISTime", "editAGain", "editDGain", "editISPDGain",
    "editISPISO", "editDCGMode", "editEnvlv", "editWorkModeHDR", "editFpsHDR", "editMeanLumaHdr", "editCISTimeHdr",
    "editAGainHdr", "editAgainISOHdr", "editDGainHdr", "editISPDGainHdr", "editISPISOHdr", "editDCGModeHdr",
    "editAwbMode", "editRGain", "editGrGain", "editGbGain", "editBGain", "editLSCillu", "editCCMillu",
    "editMainscene", "editSubscene", "editWorkMode"};

// Takes the text by value, so the caller's fixture stays unchanged. Each occurrence of the pattern
// is replaced, and a pattern that does not occur returns the text as it was without any error, so
// the patterns must follow the wording of the fixtures exactly.
QByteArray replaced(QByteArray text, const QByteArray &from, const QByteArray &to)
{
    return text.replace(from, to);
}

} // namespace

// Checks the form as built, before any Read: the sizes, the tab order, the captions and the empty,
// disabled fields. Other tests rely on the tab order, because they select tabs by index.
TEST(AssistantForm, TabsCaptionsAndFields)
{
    Panel p;
    VevuzAssistant &panel = *p.panel;
    EXPECT_EQ(panel.objectName(), "VevuzAssistant");
    EXPECT_EQ(panel.windowTitle(), "VevuzAssistant");
    EXPECT_EQ(panel.size(), QSize(277, 351));
    QTabWidget *tabs = panel.form.tabWidget;
    // Fatal on a mismatch, because the loop below indexes the tabs up to 3.
    ASSERT_EQ(tabs->count(), 4);
    const char *titles[] = {"AE(Linear)", "AE(HDR)", "AWB", "System"};
    const char *pages[] = {"tab_1", "tab", "tab_2", "tab_3"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs->tabText(i), titles[i]);
        EXPECT_EQ(tabs->widget(i)->objectName(), pages[i]);
    }
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

    const auto labels = panel.findChildren<QLabel *>();
    // 30 captions, one for each line edit, plus labelHdr, which is the only label without a
    // closing colon.
    EXPECT_EQ(labels.size(), 31);
    for (QLabel *label : labels) {
        SCOPED_TRACE(label->objectName().toStdString());
        if (label == panel.form.labelHdr)
            EXPECT_EQ(label->text(), "( L/ M / S )");
        else
            EXPECT_TRUE(label->text().endsWith(kFullWidthColon)) << label->text().toStdString();
        EXPECT_FALSE(label->text().contains(QLatin1Char(':')));
    }
    EXPECT_EQ(panel.findChildren<QLineEdit *>().size(), 30);
    for (const char *name : kFields) {
        SCOPED_TRACE(name);
        QLineEdit *edit = p.edit(name);
        // Fatal, since the checks that follow dereference the pointer.
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->isReadOnly());
        EXPECT_FALSE(edit->isEnabled());
        EXPECT_TRUE(edit->text().isEmpty());
    }
    for (QPushButton *button : panel.findChildren<QPushButton *>())
        EXPECT_EQ(button->text(), "Read");
    EXPECT_EQ(panel.findChildren<QPushButton *>().size(), 4);

    // Captions by field: the same row of the same grid.
    const struct {
        QGridLayout *grid;
        const char *caption;
        const char *field;
        int row;
        // The fields sit in column 2 on the two AE grids and in column 1 on the AWB and System
        // grids, while the captions are in column 0 throughout.
        int column;
    } cells[] = {
        {panel.form.gridLayout_3, "TotalISO", "editISPISO", 7, 2},
        {panel.form.gridLayout_3, "Envlv", "editEnvlv", 9, 2},
        {panel.form.gridLayout, "TotalISO", "editISPISOHdr", 9, 2},
        {panel.form.gridLayout, "AGain(ISO)", "editAgainISOHdr", 6, 2},
        {panel.form.gridLayout_2, "CCM_illu", "editCCMillu", 6, 1},
        {panel.form.gridLayout_5, "Work Mode", "editWorkMode", 2, 1},
    };
    for (const auto &cell : cells) {
        SCOPED_TRACE(cell.field);
        // The cast gives null when the cell holds something other than a label, and the assertion
        // then stops before the text is read.
        auto *caption = qobject_cast<QLabel *>(cell.grid->itemAtPosition(cell.row, 0)->widget());
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), QString::fromLatin1(cell.caption) + kFullWidthColon);
        EXPECT_EQ(cell.grid->itemAtPosition(cell.row, cell.column)->widget()->objectName(), cell.field);
    }
    // The linear tab leaves row 10 empty so both AE tabs end alike.
    EXPECT_EQ(panel.form.gridLayout_3->itemAtPosition(10, 0), nullptr);
    // Both AE grids put their Read button in row 12, which works only because the linear grid
    // skips row 10.
    EXPECT_EQ(panel.form.gridLayout_3->itemAtPosition(12, 0)->widget(), panel.form.btnAELinearRead);
    EXPECT_EQ(panel.form.gridLayout->itemAtPosition(12, 0)->widget(), panel.form.btnAEHdrRead);
    EXPECT_EQ(panel.form.gridLayout->itemAtPosition(0, 2)->widget(), panel.form.labelHdr);
}

// setupUi names the widget only when it has no name yet: "preset" survives, while the unnamed
// widget becomes "VevuzAssistant".
TEST(AssistantForm, PresetObjectNameIsKept)
{
    QWidget named;
    named.setObjectName(QStringLiteral("preset"));
    Ui::VevuzAssistant form;
    form.setupUi(&named);
    EXPECT_EQ(named.objectName(), "preset");
    QWidget nameless;
    Ui::VevuzAssistant other;
    other.setupUi(&nameless);
    EXPECT_EQ(nameless.objectName(), "VevuzAssistant");
}

// Runs each of the four Read buttons on a fresh panel, so no version, mode or field text carries
// over from one row to the next.
TEST(AssistantRead, EachButtonRequestsAndShows)
{
    struct Row {
        const char *name;
        // A pointer to member, because the table is built before any panel exists. It is bound to
        // the row's own form with .* later.
        QPushButton *Ui::VevuzAssistant::*button;
        // Compared as a list, so the order of the requests counts as well as their number.
        QStringList paths;
        // Expected texts by field name. An empty text states that the Read must leave that field
        // alone, such as the HDR luma after a linear Read.
        QMap<QString, QString> fields;
        QStringList output;
    };
    // The numbers tie together. The total ISO of 150.00 is the ISO 100.00 shown beside the AGain
    // times the ISP gain of 1.500, and the DGain of 1.250 does not enter. For AWB, the gains give
    // the point (2.0, 1.5). CWF at (1.9, 1.6) is off by 0.1 on both axes and is chosen, and so is
    // A at (2.1, 1.4) for LSC.
    const QList<Row> rows = {
        {"linear",
         &Ui::VevuzAssistant::btnAELinearRead,
         {"/uapi/0/status/work", "/uapi/0/status/ae", "/uapi/0/status/env"},
         {{"editWorkModeLinear", "VX_AIQ_WORKING_MODE_NORMAL"}, {"editFpsLinear", "30.00"}, {"editMeanLuma", "120.00"},
          {"editCISTime", "0.033300"}, {"editAGain", "2.000(ISO 100.00)"}, {"editDGain", "1.250"},
          {"editISPDGain", "1.500"}, {"editISPISO", "150.00"}, {"editDCGMode", "Normal"}, {"editEnvlv", "3.250000"},
          {"editMeanLumaHdr", ""}},
         {}},
        {"hdr button in the normal mode fills the linear tab",
         &Ui::VevuzAssistant::btnAEHdrRead,
         {"/uapi/0/status/work", "/uapi/0/status/ae"},
         {{"editWorkModeHDR", "VX_AIQ_WORKING_MODE_NORMAL"}, {"editMeanLuma", "120.00"}, {"editMeanLumaHdr", ""},
          {"editWorkModeLinear", ""}, {"editEnvlv", ""}},
         {}},
        {"awb",
         &Ui::VevuzAssistant::btnAWBRead,
         {"/uapi/0/status/awb", "/uapi/0/status/awb/gain"},
         {{"editAwbMode", "MANUAL"}, {"editRGain", "2.000000"}, {"editGrGain", "1.000000"}, {"editGbGain", "1.000000"},
          {"editBGain", "1.500000"}, {"editLSCillu", "A"}, {"editCCMillu", "CWF"}},
         {"LSC:A(2.1000,1.4000)", "CCM:CWF(1.9000,1.6000)"}},
        {"system",
         &Ui::VevuzAssistant::btnSystemRead,
         {"/uapi/0/status/scene", "/uapi/0/status/work"},
         {{"editMainscene", "normal"}, {"editSubscene", "day"}, {"editWorkMode", "VX_AIQ_WORKING_MODE_NORMAL"}},
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Panel p;
        // cJSON hands over an allocated string, so it is copied into the byte array before it is
        // freed. A failed print gives null and becomes an empty text.
        auto printed = [](const cJSON *node) {
            char *text = cJSON_PrintUnformatted(node);
            const QByteArray out(text ? text : "");
            cJSON_free(text);
            return out;
        };
        // Taken before the Read, so that the comparison afterwards shows whether the answers
        // reached the baseline copy.
        const QByteArray baseline = printed(p.fake.rootShadowCopy());
        QPushButton *button = p.panel->form.*row.button;
        p.read(button);
        // Answers go into the document only: no undo entry, the baselines untouched.
        EXPECT_TRUE(p.fake.iqDocument()->undoPatches.isEmpty());
        EXPECT_TRUE(p.fake.iqDocument()->redoPatches.isEmpty());
        EXPECT_EQ(printed(p.fake.rootShadowCopy()), baseline);
        EXPECT_EQ(p.requestedPaths(), row.paths);
        for (auto it = row.fields.cbegin(); it != row.fields.cend(); ++it)
            EXPECT_EQ(p.field(it.key().toLatin1().constData()), it.value()) << it.key().toStdString();
        // The whole output is compared, so the rows with an empty list also prove that those
        // buttons print nothing.
        EXPECT_EQ(p.fake.outputLines(), row.output);
        EXPECT_TRUE(button->isEnabled());
        EXPECT_TRUE(p.connectionClosed());
        EXPECT_TRUE(p.board.protocolErrors().isEmpty()) << p.board.protocolErrors().join(';').toStdString();
        EXPECT_TRUE(p.fake.prompts.shown().isEmpty());
    }
}

// Breaks the first answer of a Read and checks which requests still follow. The AWB and System
// Reads go on to their second request. The AE request depends on a known working mode, and the
// environment request depends on a version found by this Read or an earlier one.
TEST(AssistantRead, FailingFirstExchange)
{
    struct Row {
        const char *name;
        bool readBefore; // a successful linear Read first (a version found)
        QPushButton *Ui::VevuzAssistant::*button;
        FakeBoardFault fault;
        QStringList paths;
        bool waitsOut = false; // the first answer's wait runs out
    };
    FakeBoardFault status{FakeBoardFault::StatusMessage};
    status.text = "##StatusMessage##busy";
    FakeBoardFault otherPath{FakeBoardFault::AnswerPath};
    otherPath.text = "/uapi/0/other";
    // The first two rows differ only in the earlier Read. Without a version the linear Read stops
    // after the work request. With version 0 remembered it skips the AE request but still asks for
    // the environment level.
    const QList<Row> rows = {
        {"linear, no version yet", false, &Ui::VevuzAssistant::btnAELinearRead, status, {"/uapi/0/status/work"}},
        {"linear after a version was found", true, &Ui::VevuzAssistant::btnAELinearRead, status,
         {"/uapi/0/status/work", "/uapi/0/status/env"}},
        {"hdr", true, &Ui::VevuzAssistant::btnAEHdrRead, FakeBoardFault{FakeBoardFault::BadMagic},
         {"/uapi/0/status/work"}},
        {"awb sends its second request anyway", false, &Ui::VevuzAssistant::btnAWBRead,
         FakeBoardFault{FakeBoardFault::SizeOverLimit}, {"/uapi/0/status/awb", "/uapi/0/status/awb/gain"}},
        {"system sends its second request anyway", false, &Ui::VevuzAssistant::btnSystemRead,
         FakeBoardFault{FakeBoardFault::Silence}, {"/uapi/0/status/scene", "/uapi/0/status/work"}, true},
        // An answer for another path counts as success but shows nothing: no mode, no AE request.
        {"linear, answer for another path", false, &Ui::VevuzAssistant::btnAELinearRead, otherPath,
         {"/uapi/0/status/work"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Panel p;
        // The earlier Read has to finish before the fault is scripted, otherwise it would take the
        // fault itself. Its requests are then cleared so that only those of the second Read are
        // compared.
        if (row.readBefore) {
            p.read(p.panel->form.btnAELinearRead);
            ASSERT_EQ(p.panel->m_versionIndex, 0);
            ASSERT_TRUE(p.connectionClosed());
            p.board.clearRecords();
        }
        // The value to hold on to depends on the row: an earlier Read in the normal mode has set
        // it to 0, and without one it is still the initial value.
        const int modeBefore = p.panel->m_workMode;
        // Shortened only for the silent board, where the wait has to run out. The other rows keep
        // the panel's normal waits, so a slow machine does not turn an answer into a timeout.
        if (row.waitsOut)
            p.shortWaits();
        p.board.scriptFault(row.fault);
        p.read(p.panel->form.*row.button);
        EXPECT_EQ(p.requestedPaths(), row.paths);
        EXPECT_TRUE((p.panel->form.*row.button)->isEnabled());
        EXPECT_TRUE(p.connectionClosed());
        // Limited to the linear rows, where the work request is the one that fails. The System
        // Read sends that request second, gets a proper answer and may change the mode.
        if (row.button == &Ui::VevuzAssistant::btnAELinearRead)
            EXPECT_EQ(p.panel->m_workMode, modeBefore);
    }
}

// Covers the HDR tab for two and three frames, and for both sets of configured AE paths. The mode
// text decides how many values are shown, and the version decides which elements they come from.
TEST(AssistantRead, HdrModes)
{
    struct Row {
        const char *name;
        const char *mode;
        QByteArray ini;
        // 1 stands for the two-frame mode and 2 for the three-frame mode.
        int workMode;
        int version;
        QMap<QString, QString> fields;
    };
    // Points the version 0 mean luma at a path that does not exist. Version 0 then no longer
    // matches and the search moves on to version 1.
    const QByteArray noVersion0 = replaced(assistanttest::standardIni(), "HDRMeanLuma0=/hdr/frame*/mean_luma",
                                           "HDRMeanLuma0=/hdr/absent*");
    // Two-frame modes show the last two of three values. In version 0, 90, 40 and 10 become 40 and
    // 10, and in version 1, 33, 22 and 11 become 22 and 11. The frame rate of 25.00 instead of
    // 30.00 confirms that version 1 reads its own elements.
    const QList<Row> rows = {
        {"two frames", "VX_AIQ_WORKING_MODE_ISP_HDR2", assistanttest::standardIni(), 1, 0,
         {{"editWorkModeHDR", "VX_AIQ_WORKING_MODE_ISP_HDR2"}, {"labelHdr", " L / S"},
          {"editMeanLumaHdr", "40.00 , 10.00"}, {"editCISTimeHdr", "0.004 , 0.001"}, {"editAGainHdr", "2.000 , 1.000"},
          {"editAgainISOHdr", "100.00 , 50.00"}, {"editDGainHdr", "1.000 , 1.000"},
          {"editISPDGainHdr", "1.500 , 1.000"}, {"editISPISOHdr", "150.00 , 50.00"}, {"editDCGModeHdr", "HCG , LCG"},
          {"editFpsHDR", "30.00"}, {"editMeanLuma", ""}}},
        {"three frames", "VX_AIQ_WORKING_MODE_ISP_HDR3", assistanttest::standardIni(), 2, 0,
         {{"labelHdr", " L / M / S"}, {"editMeanLumaHdr", "90.00 , 40.00 , 10.00"},
          {"editISPISOHdr", "400.00 , 150.00 , 50.00"}, {"editDCGModeHdr", "Normal , HCG , LCG"}}},
        {"version 1, three-value mean luma", "VX_AIQ_WORKING_MODE_ISP_HDR3", noVersion0, 2, 1,
         {{"editMeanLumaHdr", "33.00 , 22.00 , 11.00"}, {"editFpsHDR", "25.00"}}},
        {"version 1, two frames", "VX_AIQ_WORKING_MODE_ISP_HDR2", noVersion0, 1, 1,
         {{"editMeanLumaHdr", "22.00 , 11.00"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Panel p(row.ini, replaced(assistanttest::standardBoardModel(), "VX_AIQ_WORKING_MODE_NORMAL", row.mode));
        p.read(p.panel->form.btnAEHdrRead);
        EXPECT_EQ(p.panel->m_workMode, row.workMode);
        EXPECT_EQ(p.panel->m_versionIndex, row.version);
        for (auto it = row.fields.cbegin(); it != row.fields.cend(); ++it) {
            // labelHdr is a label and not a line edit, so its text is taken from the form instead
            // of through the field lookup.
            const QString shown = it.key() == "labelHdr" ? p.panel->form.labelHdr->text()
                                                         : p.field(it.key().toLatin1().constData());
            EXPECT_EQ(shown, it.value()) << it.key().toStdString();
        }
    }
}

// A version is accepted because its mean luma element exists, even if that element holds too few
// values. The missing values then show up as a read failure in that one field.
TEST(AssistantRead, ThreeValueElementWithFewerEntriesIsAReadFailure)
{
    // Rules out version 0, so that the Read uses the three-value element of version 1.
    const QByteArray ini = replaced(assistanttest::standardIni(), "HDRMeanLuma0=/hdr/frame*/mean_luma",
                                    "HDRMeanLuma0=/hdr/absent*");
    Panel p(ini, replaced(assistanttest::standardBoardModel(), "VX_AIQ_WORKING_MODE_NORMAL",
                          "VX_AIQ_WORKING_MODE_ISP_HDR3"));
    // The document node holds one value although the element declares three.
    IQElement *luma = p.fake.iqDocument()->GetElement(QStringLiteral("/uapi/0/status/ae/hdr/luma3"));
    ASSERT_NE(luma, nullptr);
    cJSON *node = luma->jsonNode();
    // Deleting index 1 moves the later entries down, so the same index is removed until a single
    // value is left: three entries take two passes.
    while (cJSON_GetArraySize(node) > 1)
        cJSON_DeleteItemFromArray(node, 1);
    // The array was changed through cJSON directly, behind the element's back, so the element has
    // to take its value from the node again.
    luma->reloadValue();
    // The board answers with the AE subtree but without the three values.
    p.board.scriptAnswer(QStringLiteral("/uapi/0/status/ae"), R"({"linear":{"fps":30}})");
    p.read(p.panel->form.btnAEHdrRead);
    EXPECT_EQ(p.panel->m_versionIndex, 1);
    EXPECT_EQ(p.field("editMeanLumaHdr"), kReadFailure);
    // The failure stays with the mean luma. This field still lists three values, one per frame,
    // all zero.
    EXPECT_EQ(p.field("editCISTimeHdr"), "0.000 , 0.000 , 0.000");
}

// Follows the mode text to the field of the tab in use, to the stored mode number and to the
// decision whether the AE values are requested at all.
TEST(AssistantRead, WorkingModePerTab)
{
    struct Row {
        const char *name;
        QByteArray boardMode; // replaces the normal mode in the board model
        QByteArray ini;
        QPushButton *Ui::VevuzAssistant::*button;
        const char *field;
        const char *shown;
        QStringList paths;
        // 0 is normal, 1 is HDR2 and 2 is HDR3. -1 means that no mode is known, and the AE Reads
        // then stop after the work request.
        int workMode;
    };
    const QByteArray ini = assistanttest::standardIni();
    // The configured element does not exist in the document, which must read as "read failure!"
    // and not as the "Unknown" of an unrecognised text. Both leave the mode at -1.
    const QByteArray noElement = replaced(ini, "workmodepath=/mode", "workmodepath=/absent");
    const QList<Row> rows = {
        {"normal on the linear tab", "VX_AIQ_WORKING_MODE_NORMAL", ini, &Ui::VevuzAssistant::btnAELinearRead,
         "editWorkModeLinear", "VX_AIQ_WORKING_MODE_NORMAL",
         {"/uapi/0/status/work", "/uapi/0/status/ae", "/uapi/0/status/env"}, 0},
        {"hdr3 on the hdr tab", "VX_AIQ_WORKING_MODE_ISP_HDR3", ini, &Ui::VevuzAssistant::btnAEHdrRead,
         "editWorkModeHDR", "VX_AIQ_WORKING_MODE_ISP_HDR3", {"/uapi/0/status/work", "/uapi/0/status/ae"}, 2},
        {"unknown text: no AE request", "VX_AIQ_WORKING_MODE_OTHER", ini, &Ui::VevuzAssistant::btnAELinearRead,
         "editWorkModeLinear", "Unknown", {"/uapi/0/status/work"}, -1},
        {"empty text", "", ini, &Ui::VevuzAssistant::btnAEHdrRead, "editWorkModeHDR", "Unknown",
         {"/uapi/0/status/work"}, -1},
        {"missing element", "VX_AIQ_WORKING_MODE_NORMAL", noElement, &Ui::VevuzAssistant::btnAELinearRead,
         "editWorkModeLinear", "read failure!", {"/uapi/0/status/work"}, -1},
        {"system tab", "VX_AIQ_WORKING_MODE_ISP_HDR2", ini, &Ui::VevuzAssistant::btnSystemRead, "editWorkMode",
         "VX_AIQ_WORKING_MODE_ISP_HDR2", {"/uapi/0/status/scene", "/uapi/0/status/work"}, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Panel p(row.ini, replaced(assistanttest::standardBoardModel(), "VX_AIQ_WORKING_MODE_NORMAL", row.boardMode));
        p.read(p.panel->form.*row.button);
        EXPECT_EQ(p.field(row.field), row.shown);
        EXPECT_EQ(p.requestedPaths(), row.paths);
        EXPECT_EQ(p.panel->m_workMode, row.workMode);
    }

    // On the AWB tab a working-mode answer writes no field but still sets the mode.
    Panel p(ini, replaced(assistanttest::standardBoardModel(), "VX_AIQ_WORKING_MODE_NORMAL",
                          "VX_AIQ_WORKING_MODE_ISP_HDR2"));
    // Index 2 is the AWB tab. Its Read button does not ask for the working mode, so the request is
    // made through queryPath on a socket of the test's own.
    p.panel->form.tabWidget->setCurrentIndex(2);
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), p.board.port());
    ASSERT_TRUE(socket.waitForConnected(2000));
    EXPECT_TRUE(p.panel->queryPath(&socket, QStringLiteral("/uapi/0/status/work")));
    EXPECT_EQ(p.panel->m_workMode, 1);
    for (const char *name : kFields)
        EXPECT_TRUE(p.field(name).isEmpty()) << name;
}

// Picks the illuminant nearest to the measured gains, separately for the LSC and the CCM table,
// and checks each reason for not picking one.
TEST(AssistantRead, AwbIlluminants)
{
    struct Row {
        const char *name;
        QString platform;
        // Changes the document before the Read. An empty function means that the row uses the
        // document as it is.
        std::function<void(IQGroupFilter *)> edit;
        QByteArray gains;
        const char *lsc;
        const char *ccm;
        QStringList output;
    };
    // Builds an edit that gives one table entry another name. The closure copies only the two
    // pointers, which stay valid after the return because they point to string literals.
    auto rename = [](const char *path, const char *name) {
        return [=](IQGroupFilter *doc) { doc->GetElement(QLatin1String(path))->setStringValue(QLatin1String(name)); };
    };
    const QByteArray gains = R"({"r":2,"gr":1,"gb":1,"b":1.5})";
    // In the last row the point is (1.8, 1.7). TL84 at (1.7, 1.7) is off by 0.1 on one axis only
    // and beats CWF at (1.9, 1.6), which is off on both. The two LSC entries tie, and the earlier
    // one, A, wins. A gain of zero or below gives "Unknown" in both fields and no output line,
    // whereas a table that cannot be used still prints its reason.
    const QList<Row> rows = {
        {"both tables", "VX7308", {}, gains, "A", "CWF", {"LSC:A(2.1000,1.4000)", "CCM:CWF(1.9000,1.6000)"}},
        {"one illuminant besides gray", "VX7106/VX7108", rename("/lsc_v2/alscCoef/illAll/1/name", "GRAY"), gains,
         "Not load iq file", "CWF", {"LSC:Not load iq file", "CCM:CWF(1.9000,1.6000)"}},
        {"only gray",
         "VX7308",
         [](IQGroupFilter *doc) {
             // Both remaining names are turned to GRAY, so the CCM table is present but offers
             // nothing to choose, which is reported differently from a table that is not loaded.
             doc->GetElement(QStringLiteral("/ccm_calib/TuningPara/aCcmCof/1/name"))->setStringValue("GRAY");
             doc->GetElement(QStringLiteral("/ccm_calib/TuningPara/aCcmCof/2/name"))->setStringValue("GRAY");
         },
         gains, "A", "Gray only", {"LSC:A(2.1000,1.4000)", "CCM:Gray only"}},
        {"unknown platform", "VX9999", {}, gains, "A", "Not load iq file", {"LSC:A(2.1000,1.4000)", "CCM:Not load iq file"}},
        {"the v2 table of another platform family is absent", "VX7102", {}, gains, "A", "Not load iq file",
         {"LSC:A(2.1000,1.4000)", "CCM:Not load iq file"}},
        {"a zero gain", "VX7308", {}, R"({"r":2,"gr":0,"gb":1,"b":1.5})", "Unknown", "Unknown", {}},
        {"a negative gain", "VX7308", {}, R"({"r":2,"gr":1,"gb":1,"b":-1})", "Unknown", "Unknown", {}},
        {"equal distances keep the first name", "VX7308", rename("/lsc_v2/alscCoef/illAll/1/name", "B"),
         R"({"r":1.8,"gr":1,"gb":1,"b":1.7})", "A", "TL84", {"LSC:A(2.1000,1.4000)", "CCM:TL84(1.7000,1.7000)"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Panel p;
        p.fake.platform = row.platform;
        // Calling an empty std::function would throw, so rows without an edit skip this.
        if (row.edit)
            row.edit(p.fake.iqDocument());
        p.board.scriptAnswer(QStringLiteral("/uapi/0/status/awb/gain"), row.gains);
        p.read(p.panel->form.btnAWBRead);
        EXPECT_EQ(p.field("editLSCillu"), row.lsc);
        EXPECT_EQ(p.field("editCCMillu"), row.ccm);
        EXPECT_EQ(p.fake.outputLines(), row.output);
    }

    // A missing gain element: "read failure!" and no choice.
    QByteArray ini = replaced(assistanttest::standardIni(), "GbGain=/gb", "GbGain=/absent");
    // One missing gain is enough to prevent a choice for both tables, although the other gains are
    // still displayed.
    Panel p(ini);
    p.read(p.panel->form.btnAWBRead);
    EXPECT_EQ(p.field("editGbGain"), kReadFailure);
    EXPECT_EQ(p.field("editRGain"), "2.000000");
    EXPECT_EQ(p.field("editLSCillu"), "Unknown");
    EXPECT_TRUE(p.fake.outputLines().isEmpty());
}

TEST(AssistantRead, EnvironmentLevelOnlyOnceAVersionIsFound)
{
    // No version has the linear mean luminance: no version, no environment-level request.
    const QByteArray ini = replaced(assistanttest::standardIni(), "LinearMeanLuma0=/linear/mean_luma",
                                    "LinearMeanLuma0=/linear/absent");
    Panel p(ini);
    p.read(p.panel->form.btnAELinearRead);
    // The AE request still goes out because the mode is known. The version can only be looked for
    // once its answer is in the document.
    EXPECT_EQ(p.requestedPaths(), QStringList({"/uapi/0/status/work", "/uapi/0/status/ae"}));
    EXPECT_EQ(p.panel->m_versionIndex, -1);
    EXPECT_TRUE(p.field("editEnvlv").isEmpty());
    EXPECT_TRUE(p.field("editMeanLuma").isEmpty());
}

// Checks that values survive the trip through elements of different types. 65535 is the largest
// u16 and would turn negative in a signed 16-bit value. A DCG mode of 1 shows as "HCG", where the
// -1 of the standard model shows as "Normal".
TEST(AssistantRead, TypedElementsShowTheirDocumentValues)
{
    // u16 mean luminance, s8 DCG mode, f32 gains, enum working mode and AWB mode.
    Panel p(assistanttest::standardIni(),
            replaced(replaced(assistanttest::standardBoardModel(), R"("mean_luma":120)", R"("mean_luma":65535)"),
                     R"("dcg_mode":-1,"fps":30)", R"("dcg_mode":1,"fps":29.97)"));
    p.read(p.panel->form.btnAELinearRead);
    EXPECT_EQ(p.field("editMeanLuma"), "65535.00");
    EXPECT_EQ(p.field("editDCGMode"), "HCG");
    EXPECT_EQ(p.field("editFpsLinear"), "29.97");
    EXPECT_EQ(p.field("editWorkModeLinear"), "VX_AIQ_WORKING_MODE_NORMAL");
    p.read(p.panel->form.btnAWBRead);
    EXPECT_EQ(p.field("editAwbMode"), "MANUAL");
}

// Special characters in a configured path must reach the board unchanged, through the ini parser
// first and the request afterwards.
TEST(AssistantRead, ConfiguredPathWithAQuote)
{
    // In the ini text the value is quoted and its inner quote and backslash are escaped. Once
    // parsed, the path holds a plain quote and a plain backslash followed by the letter t, not a
    // tab.
    const QByteArray ini = replaced(assistanttest::standardIni(), "scenemainpath=/uapi/0/status/scene",
                                    "scenemainpath=\"/uapi/0/st\\\"a\\\\tus\"");
    Panel p(ini);
    EXPECT_EQ(p.panel->m_paths.systemPaths.sceneMainPath, "/uapi/0/st\"a\\tus");
    p.read(p.panel->form.btnSystemRead);
    EXPECT_EQ(p.requestedPaths(), QStringList({"/uapi/0/st\"a\\tus", "/uapi/0/status/work"}));
    EXPECT_TRUE(p.board.protocolErrors().isEmpty()) << p.board.protocolErrors().join(';').toStdString();
}

// Calls queryPath directly to tell the ways an exchange can end apart: complete, timed out, or
// rejected because of its size or magic.
TEST(AssistantExchange, AnswersAgainstTheBoard)
{
    struct Row {
        const char *name;
        FakeBoardFault fault;
        bool result;
        // The failures all return false, so the log line is what shows how far the exchange got.
        // "payload_size:" means that the header was read but the payload did not arrive in full.
        const char *logLine;
        // Whether the answer reached the display. An answer that fails partway must leave the
        // field empty.
        bool applied;
        bool waitsOut = false; // read with the short waits
    };
    const QList<Row> rows = {
        {"chunks with gaps below the chunk wait", {FakeBoardFault::DelayedChunks, 9, 50}, true,
         "INET receive : packet magic check pass.", true},
        // A board slower than the short waits: an answer within the panel's own wait counts.
        {"an answer later than the short wait", {FakeBoardFault::Delay, 1, 500}, true,
         "INET receive : packet magic check pass.", true},
        {"a gap above the chunk wait", {FakeBoardFault::DelayedChunks, 30, 500}, false, "payload_size:", false, true},
        {"silence past the first wait", {FakeBoardFault::Delay, 1, 700}, false, "Waiting for replay timeout!!", false,
         true},
        {"no answer", {FakeBoardFault::Silence}, false, "Waiting for replay timeout!!", false, true},
        {"size 0", {FakeBoardFault::SizeZero}, false, "remainDataSize==0 or > 5M break.", false},
        {"size above the limit", {FakeBoardFault::SizeOverLimit}, false, "remainDataSize==0 or > 5M break.", false},
        {"wrong magic", {FakeBoardFault::BadMagic}, false, "packet magic check failed", false},
        {"second size above the first", {FakeBoardFault::SecondSizePastPacket}, false, "above payload size", false},
        {"closed after the header", {FakeBoardFault::CloseBefore, 24}, false, "payload_size:", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Panel p;
        // Index 1 is the HDR tab, which makes editWorkModeHDR the field that a working-mode answer
        // fills.
        p.panel->form.tabWidget->setCurrentIndex(1);
        iqtest::QtLogCapture log;
        if (row.waitsOut)
            p.shortWaits();
        p.board.scriptFault(row.fault);
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), p.board.port());
        ASSERT_TRUE(socket.waitForConnected(2000));
        EXPECT_EQ(p.panel->queryPath(&socket, QStringLiteral("/uapi/0/status/work")), row.result);
        EXPECT_TRUE(log.contains(QString::fromLatin1(row.logLine))) << log.lines().join('\n').toStdString();
        EXPECT_EQ(p.field("editWorkModeHDR"), row.applied ? "VX_AIQ_WORKING_MODE_NORMAL" : "");
    }
}

// The socket was never connected, so queryPath has to give up before it writes anything.
TEST(AssistantExchange, UnconnectedSocketSendsNothing)
{
    Panel p;
    QTcpSocket socket;
    EXPECT_FALSE(p.panel->queryPath(&socket, QStringLiteral("/uapi/0/status/work")));
    EXPECT_TRUE(p.board.packets().isEmpty());
}

// Tries three ways of not getting a connection: refused at once, an unusable port, and a
// connection attempt that gets no reply. All of them must end in the same single warning and leave
// the Read button usable.
TEST(AssistantConnection, NoBoardShowsTheBox)
{
    // A listener that never accepts, its backlog full.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    // The port stays zero from the initialisation, so bind lets the system choose a free one.
    // getsockname then reports it, which works only after the bind.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // The smallest backlog, so that a few pending connections are enough to fill it.
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    const quint16 fullPort = ntohs(addr.sin_port);
    // Keeps the filling sockets alive to the end of the test, because destroying them would drop
    // their connections while the queue has to stay full.
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost(QStringLiteral("127.0.0.1"), fullPort);
        // The result is ignored on purpose: the first connections succeed, and those beyond the
        // backlog run into the 200 ms limit.
        fillers.back()->waitForConnected(200);
    }
    // A port where nothing listens.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    // The port was free a moment ago and is closed again, so a connection to it is refused.
    probe.close();

    const struct {
        const char *name;
        quint16 port;
    } rows[] = {{"closed port", closedPort}, {"port outside 1-65535 (0)", 0}, {"full backlog", fullPort}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Panel p;
        // Has to be set before the Read, which takes its target from here.
        p.fake.boardTarget.port = row.port;
        iqtest::QtLogCapture log;
        p.read(p.panel->form.btnAWBRead);
        const auto shown = p.fake.prompts.shown();
        // Fatal, because the next checks read the first entry.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].kind, "warning");
        EXPECT_EQ(shown[0].title, "Error");
        EXPECT_EQ(shown[0].text, "Waiting for a connection timeout!! > 1.5s");
        EXPECT_TRUE(log.contains(QStringLiteral("Waiting for a connection timeout!! > 1.5s")));
        EXPECT_TRUE(p.panel->form.btnAWBRead->isEnabled());
        EXPECT_TRUE(p.field("editRGain").isEmpty());
        EXPECT_TRUE(p.board.packets().isEmpty());
    }
    ::close(listener);
}

// A page generation walks the same document that a Read writes to. While it runs, the answers are
// received and then dropped, and a Read after its end applies them as usual.
TEST(AssistantBusyDocument, ReadDuringGenerationAppliesNothing)
{
    // The AWB mode request asks for the big group the page walk reads; the board answers
    // with new values for all of it.
    QByteArray bigAnswer = "{";
    // Produces {"v000":0,"v001":1,...} with 400 members. The values repeat from 0 to 6, so v010
    // gets 3, which differs from the 10 it holds in the document.
    for (int i = 0; i < 400; ++i)
        bigAnswer += QByteArray(i ? "," : "") + "\"v" + QByteArray::number(i).rightJustified(3, '0') + "\":"
            + QByteArray::number(i % 7);
    bigAnswer += "}";
    // Redirects the AWB mode request to /big, so that its answer would change the very group being
    // walked.
    Panel p(replaced(assistanttest::standardIni(), "modemainpath=/uapi/0/status/awb", "modemainpath=/big"));
    UIGenerator walker(&p.fake);
    walker.pageLayout = p.fake.pageLayout;
    p.fake.watchGenerator(&walker);
    p.board.scriptAnswer(QStringLiteral("/big"), bigAnswer);
    iqtest::QtLogCapture log;
    walker.GenerateGroupUI(p.fake.iqDocument()->GetObject(QStringLiteral("/big")));
    // The call above returns while the walk is still going on. Without this check the Read might
    // run after the walk and test nothing.
    ASSERT_TRUE(walker.isGenerating());
    p.read(p.panel->form.btnAWBRead);
    EXPECT_EQ(p.requestedPaths(), QStringList({"/big", "/uapi/0/status/awb/gain"}));
    // One line for each of the two requests: both are sent and answered, but neither answer is
    // applied.
    EXPECT_EQ(log.count(QStringLiteral("page generation running, answer not applied.")), 2);
    EXPECT_TRUE(p.field("editRGain").isEmpty());
    EXPECT_TRUE(p.field("editAwbMode").isEmpty());
    EXPECT_EQ(p.fake.iqDocument()->GetElement(QStringLiteral("/big/v010"))->doubleValue(), 10.0);
    EXPECT_TRUE(p.fake.outputLines().isEmpty());
    // Lets the event loop finish the walk, for at most 30 seconds, before the second Read.
    EXPECT_TRUE(uigentest::pumpUntil([&] { return !walker.isGenerating(); }, 30000));

    p.read(p.panel->form.btnAWBRead);
    EXPECT_EQ(p.field("editRGain"), "2.000000");
    // With the main path moved to /big the mode element is not found, so this text shows that the
    // answer was processed this time, unlike the empty field before.
    EXPECT_EQ(p.field("editAwbMode"), kReadFailure);
    // The same scripted answer is now applied: 10 % 7 = 3 replaces the 10 that survived the first
    // Read.
    EXPECT_EQ(p.fake.iqDocument()->GetElement(QStringLiteral("/big/v010"))->doubleValue(), 3.0);
}
