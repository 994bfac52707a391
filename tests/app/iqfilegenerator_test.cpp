// "New": the IQ file generator window on pairs made by the generator fixture.
#include "apptest_util.h"
#include "generator_fixture.h"
#include "iq_test_paths.h"

#include "iqfilegenerator.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <cjson/cJSON.h>

using namespace apptest;

namespace {

// Paths under /sensor_calib are looked up from the document's root, since that block sits beside
// the scenes. Other paths start at the loaded scene's module tree, so callers write "/lsc_v2/..."
// without the main_scene and sub_scene part.
cJSON *nodeAt(IQGroupFilter *doc, const QString &path)
{
    if (path.startsWith(QLatin1String("/sensor_calib")))
        return IQGroupFilter::GetJsonNode(path, doc->jsonUI);
    // Without a loaded scene there is no module tree, so the search gets a null root instead of
    // dereferencing a missing group.
    return IQGroupFilter::GetJsonNode(path, doc->rootGroup ? doc->rootGroup->jsonRoot : nullptr);
}

// Gives -1 for a missing node as well as for one that is not a number, so a wrong path shows up as
// a failed comparison instead of a crash. Do not use it where -1 is a legal value.
double numberAt(IQGroupFilter *doc, const QString &path)
{
    const cJSON *n = nodeAt(doc, path);
    return cJSON_IsNumber(n) ? n->valuedouble : -1;
}

QString textAt(IQGroupFilter *doc, const QString &path)
{
    const cJSON *n = nodeAt(doc, path);
    return cJSON_IsString(n) ? iqjson::textOf(n->valuestring) : QStringLiteral("<none>");
}

// An empty array gives 0 and a missing node gives -1. The ISO tests rely on this to tell a list
// left empty from a list that is not there.
int sizeAt(IQGroupFilter *doc, const QString &path)
{
    const cJSON *n = nodeAt(doc, path);
    return cJSON_IsArray(n) ? cJSON_GetArraySize(n) : -1;
}

// Reads a fixed count, whatever the array's length. cJSON returns null past the end, which becomes
// -1 here, so asking for one entry more than expected also proves where the array stops.
QList<double> numbersAt(IQGroupFilter *doc, const QString &path, int count)
{
    QList<double> out;
    const cJSON *array = nodeAt(doc, path);
    for (int k = 0; k < count; ++k) {
        const cJSON *n = cJSON_GetArrayItem(array, k);
        out << (cJSON_IsNumber(n) ? n->valuedouble : -1);
    }
    return out;
}

// Returns a temporary that a caller can extend in place, as the sample test does with "<< -1" for
// the entry past the end.
QList<double> repeated(double v, int n)
{
    QList<double> out;
    for (int k = 0; k < n; ++k)
        out << v;
    return out;
}

// Thirteen steps, each double the one before: 50, 100, 200 and so on up to 50 * 4096 = 204800.
QList<double> isoLadder()
{
    QList<double> out;
    for (int i = 0; i < 13; ++i)
        out << 50.0 * (1 << i);
    return out;
}

// An item without a numeric iso still adds -1, so the result keeps the list's length and comparing
// it with isoLadder() checks the size too. A missing or empty list gives an empty result.
QList<double> isoValues(IQGroupFilter *doc, const QString &path)
{
    QList<double> out;
    for (int i = 0; i < sizeAt(doc, path); ++i)
        out << numberAt(doc, path + QStringLiteral("/%1/iso").arg(i));
    return out;
}

// Compact text of a whole subtree, used to compare two states in one step. Member order counts in
// that comparison. cJSON allocates the buffer, so it is copied into the QString before it is
// freed, and a null result becomes an empty text.
QString printed(const cJSON *node)
{
    char *text = cJSON_PrintUnformatted(node);
    const QString out = QString::fromLatin1(text ? text : "");
    cJSON_free(text);
    return out;
}

} // namespace

// Generator windows come from two places: open() goes through the main window's action, while
// direct() builds one from a hand-made record and so can run through many platforms without a main
// window. Both use the same file names in the work folder and read the sensor list by a path
// relative to the current directory, so the list has to be written before the window is built.
class IQFileGeneratorTest : public AppTest
{
protected:
    // The main window on a generator pair, with a two-sensor list.
    IqStudio &loaded(const GeneratorPairSpec &spec = {})
    {
        writeConfig({});
        writeGeneratorPair(work.path("gen_ui.json"), work.path("gen_iq.json"), spec);
        // The first sensor's MODE_DCG_X is deliberately not among the spec's enum texts. It shows
        // that opening stores the sensor's text as it is and that the mapping waits for the
        // generate step.
        writeSensorList(QStringLiteral("config/SensorList.json"),
                        {{"imx_a", 1920, 1080, "MODE_DCG_X"}, {"imx_b", 4096, 2160, "MODE_NORMAL"}});
        IqStudio &w = window();
        EXPECT_TRUE(w.InitParam(work.path("gen_ui.json"), work.path("gen_iq.json")));
        // Set before open(), because the action copies the platform name into the new window's
        // record.
        w.m_PlatformName = spec.platform;
        return w;
    }
    // A window built straight from a record on a new pair (no main window).
    IQFileGenerator *direct(const GeneratorPairSpec &spec)
    {
        // The pair has fixed names, so a second call overwrites the files of the first. A window
        // that is still open keeps the document it has already loaded.
        writeGeneratorPair(work.path("gen_ui.json"), work.path("gen_iq.json"), spec);
        IQFileGeneratorInfo info;
        info.uiFilePath = work.path("gen_ui.json");
        info.sensorListPath = QStringLiteral("./config/SensorList.json");
        info.iqFilePath = work.path("gen_iq.json");
        info.platformName = spec.platform;
        // The window has no parent to delete it. Either the test deletes it or the destructor's
        // sweep over the top-level windows does.
        return new IQFileGenerator(info, nullptr);
    }
    // Searches Qt's list of top-level widgets, which includes hidden ones, so a window waiting for
    // its deferred deletion is still found here.
    static QList<IQFileGenerator *> generators()
    {
        QList<IQFileGenerator *> out;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *g = qobject_cast<IQFileGenerator *>(widget))
                out << g;
        return out;
    }
    // The window "New" opens; null when it opens none.
    IQFileGenerator *open()
    {
        // The windows present beforehand are remembered, and the first one not among them is the
        // new one. That works with other generators open and gives null when the action only shows
        // a warning.
        const QList<IQFileGenerator *> before = generators();
        mainWindow->ui.actionNew_IQ_file->trigger();
        for (IQFileGenerator *g : generators())
            if (!before.contains(g))
                return g;
        return nullptr;
    }
    // The message boxes shown so far (file dialogs left out).
    QStringList messages() const
    {
        // Each recorded box is one text in the form "kind|title|text", so the prefix is enough to
        // drop the file dialogs.
        QStringList out;
        for (const QString &box : boxes())
            if (!box.startsWith(QLatin1String("save-file|")) && !box.startsWith(QLatin1String("open-file|")))
                out << box;
        return out;
    }
    // Runs the whole generate step through the button. With the default empty saveAs the file
    // dialog counts as cancelled: the window then warns that saving failed, but its document has
    // already been rewritten, which lets most tests check values without writing a file.
    void generate(IQFileGenerator *g, const QString &width, const QString &height, const QString &saveAs = {})
    {
        g->ui.resolutionWidthLE->setText(width);
        g->ui.resolutionHeightLE->setText(height);
        // Has to be queued before the click, because the dialog runs inside the click and takes
        // its answer from the queue.
        prompts.queueFileName(saveAs);
        g->ui.saveIQFileBtn->click();
    }
    // Runs before the base fixture is torn down, so no generator outlives the main window and the
    // work folder it was built on.
    ~IQFileGeneratorTest() override { qDeleteAll(generators()); }
};

// The window exists but InitParam was never called, so there is no UI path to hand over. The
// action must stop at its one warning.
TEST_F(IQFileGeneratorTest, NewWithoutAUIDescriptionOpensNothing)
{
    writeConfig({});
    window();
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(boxes(), QStringList{"warning|Warning|Please load an UI file first."});
}

TEST_F(IQFileGeneratorTest, OpeningLoadsTheFirstSensorAndKeepsTheRecord)
{
    IqStudio &w = loaded();
    IQFileGenerator *g = open();
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->isVisible());
    EXPECT_TRUE(g->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(g->windowTitle(), QStringLiteral("Generate New IQ File"));
    EXPECT_EQ(g->m_Info.uiFilePath, w.m_UIFilePath);
    EXPECT_EQ(g->m_Info.sensorListPath, QStringLiteral("./config/SensorList.json"));
    EXPECT_EQ(g->m_Info.iqFilePath, w.m_DefaultIQFilePath);
    EXPECT_EQ(g->m_Info.platformName, QStringLiteral("VX7308"));
    EXPECT_TRUE(g->m_Info.spare1.isEmpty() && g->m_Info.spare2.isEmpty());
    // The generator parses the files into a document of its own. Sharing the main window's would
    // let generating change the scene being tuned there.
    EXPECT_NE(g->document(), w.m_IQDocument);
    EXPECT_EQ(g->ui.sensorSelectCombo->count(), 2);
    EXPECT_EQ(g->ui.resolutionWidthLE->text(), QStringLiteral("1920"));
    EXPECT_EQ(g->ui.resolutionHeightLE->text(), QStringLiteral("1080"));
    EXPECT_EQ(textAt(g->document(), "/sensor_calib/CISHdrSet/line_mode"), QStringLiteral("MODE_DCG_X"));

    // Choosing a sensor has to update both sides: the line edits and the resolution held in the
    // document.
    g->ui.sensorSelectCombo->setCurrentIndex(1);
    EXPECT_EQ(g->ui.resolutionWidthLE->text(), QStringLiteral("4096"));
    EXPECT_EQ(numberAt(g->document(), "/sensor_calib/resolution/height"), 2160);

    // The spy proves that the button emits the signal, and the checks after it prove that the main
    // window reacts by opening its sensor editor.
    QSignalSpy asked(g, &IQFileGenerator::signalNewSensorInfo);
    prompts.clear();
    g->ui.newBtn->click();
    EXPECT_EQ(asked.count(), 1);
    // The main window's sensor editor opens.
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join("\n").toStdString();
    ASSERT_NE(w.m_SensorInfoWindow, nullptr);
    w.m_SensorInfoWindow->close();
    // Closing only posts the deletion. Sending the DeferredDelete events by hand carries it out
    // now, without a return to the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Closing deletes the window with its document.
    QPointer<IQFileGenerator> alive(g);
    g->close();
    // Same step for the generator itself. The QPointer turns null only if the object is really
    // destroyed and not just hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

// Runs one generate step per platform name and compares the whole result. VX9999 stands for a
// platform the generator does not know: it still gets sectors, illuminants and tables but no ISO
// ladder.
TEST_F(IQFileGeneratorTest, EachPlatformGetsItsSectorsListsAndLadders)
{
    const QStringList platforms = {"VX7106/VX7108", "VX7308", "VM2204/VM2201", "VX7102", "VX7206", "VX9999"};
    // 1920 / 16 = 120 exactly, so the sectors across the width are equal.
    const QList<double> x16 = repeated(120, 16);
    // 1080 / 16 = 67.5, so the boundaries floor(k * 67.5) are 0, 67, 135, 202, 270 and the sizes
    // alternate between 67 and 68.
    const QList<double> y16 = {67, 68, 67, 68, 67, 68, 67, 68, 67, 68, 67, 68, 67, 68, 67, 68};
    for (const QString &platform : platforms) {
        SCOPED_TRACE(platform.toStdString());
        // Drops the previous platform's window first, so each round works with exactly one
        // generator.
        qDeleteAll(generators());
        GeneratorPairSpec spec;
        spec.platform = platform;
        // A list no platform names stays as it is.
        spec.extraIsoPaths = QStringList{QStringLiteral("/other_v1/TuningPara/Setting/0/Tuning_ISO")};
        QDir().mkpath(QStringLiteral("config"));
        writeSensorList(QStringLiteral("config/SensorList.json"), {{"imx_a", 1920, 1080, "MODE_NORMAL"}});
        IQFileGenerator *g = direct(spec);
        ASSERT_NE(g, nullptr);
        IQGroupFilter *doc = g->document();
        // The boxes add up until they are cleared. Without this the second platform would see the
        // first one's save warning too.
        prompts.clear();
        generate(g, "1920", "1080");
        EXPECT_EQ(messages(), QStringList{"warning|Warning|Failed to save the file."});

        // Eight sizes are compared for these two names and sixteen for the others. They are the
        // first eight of the same sequence, so for 1920 they cover 960, half the width.
        const int c = (platform == "VX7106/VX7108" || platform == "VX9999") ? 8 : 16;
        EXPECT_EQ(numberAt(doc, "/sensor_calib/resolution/width"), 1920);
        EXPECT_EQ(numberAt(doc, "/sensor_calib/resolution/height"), 1080);
        EXPECT_EQ(sizeAt(doc, "/lsc_v2/common/resolutionAll"), 1);
        EXPECT_EQ(textAt(doc, "/lsc_v2/common/resolutionAll/0/name"), QStringLiteral("1920x1080"));
        EXPECT_EQ(numbersAt(doc, "/lsc_v2/common/resolutionAll/0/lsc_sect_size_x", c), x16.mid(0, c));
        EXPECT_EQ(numbersAt(doc, "/lsc_v2/common/resolutionAll/0/lsc_sect_size_y", c), y16.mid(0, c));

        const QString ill = QStringLiteral("/lsc_v2/alscCoef/illAll/");
        // The template has three illuminants and the result must have exactly two, A followed by
        // GRAY, whatever was there before.
        EXPECT_EQ(sizeAt(doc, "/lsc_v2/alscCoef/illAll"), 2);
        EXPECT_EQ(textAt(doc, ill + "0/name"), QStringLiteral("A"));
        EXPECT_EQ(textAt(doc, ill + "1/name"), QStringLiteral("GRAY"));
        EXPECT_EQ(numberAt(doc, ill + "0/usedForCase"), 0);
        EXPECT_EQ(numberAt(doc, ill + "1/usedForCase"), 2);
        EXPECT_EQ(numbersAt(doc, ill + "0/wbGain", 2), (QList<double>{1.5, 2.0}));
        EXPECT_EQ(numbersAt(doc, ill + "1/wbGain", 2), (QList<double>{1.0, 1.0}));
        EXPECT_EQ(numbersAt(doc, ill + "1/gains", 4), (QList<double>{1, 2, 4, 8}));
        EXPECT_EQ(numbersAt(doc, ill + "0/vig", 4), (QList<double>{100, 100, 90, 70}));
        EXPECT_EQ(numbersAt(doc, ill + "1/vig", 4), (QList<double>{90, 60, 25, 0}));
        EXPECT_EQ(sizeAt(doc, ill + "0/tableUsed"), 1);
        // The entry's name joins the illuminant and the vignetting, as in A and 100. The table
        // list below puts the resolution in front, giving 1920x1080_A_100, and the two must agree
        // because the illuminant refers to its table by this name.
        EXPECT_EQ(textAt(doc, ill + "0/tableUsed/0/name"), QStringLiteral("A_100"));
        EXPECT_EQ(sizeAt(doc, ill + "1/tableUsed"), 1);
        EXPECT_EQ(textAt(doc, ill + "1/tableUsed/0/name"), QStringLiteral("GRAY_0"));

        const QString tbl = QStringLiteral("/lsc_v2/tbl/tableAll/");
        EXPECT_EQ(sizeAt(doc, "/lsc_v2/tbl/tableAll"), 2);
        EXPECT_EQ(textAt(doc, tbl + "0/name"), QStringLiteral("1920x1080_A_100"));
        EXPECT_EQ(textAt(doc, tbl + "1/name"), QStringLiteral("1920x1080_GRAY_0"));
        EXPECT_EQ(textAt(doc, tbl + "1/resolution"), QStringLiteral("1920x1080"));
        EXPECT_EQ(textAt(doc, tbl + "1/illumination"), QStringLiteral("GRAY"));
        EXPECT_EQ(numberAt(doc, tbl + "0/vignetting"), 100);
        EXPECT_EQ(numberAt(doc, tbl + "1/vignetting"), 0);
        // Four colour tables in each of the two entries, with all 289 coefficients at the flat
        // value 1024.
        for (const char *table : {"lsc_samples_red", "lsc_samples_greenR", "lsc_samples_greenB", "lsc_samples_blue"})
            for (int i = 0; i < 2; ++i)
                EXPECT_EQ(numbersAt(doc, tbl + QString::number(i) + "/" + table + "/uCoeff", 289), repeated(1024, 289))
                    << table;

        const QStringList ladders = IQFileGenerator::isoLadderPaths(platform);
        // Checks both directions: the unknown platform has no paths and the known ones have at
        // least one. Without it an empty list would let the loop below pass without testing
        // anything.
        EXPECT_EQ(ladders.isEmpty(), platform == "VX9999");
        for (const QString &path : ladders) {
            SCOPED_TRACE(path.toStdString());
            // The fixture writes five items per list, so each ladder has to grow to thirteen and
            // get new iso values.
            EXPECT_EQ(isoValues(doc, path), isoLadder());
        }
        // Still five items with the fixture's first value, so the fill follows the platform's path
        // list and not the name Tuning_ISO.
        EXPECT_EQ(sizeAt(doc, "/other_v1/TuningPara/Setting/0/Tuning_ISO"), 5);
        EXPECT_EQ(numberAt(doc, "/other_v1/TuningPara/Setting/0/Tuning_ISO/0/iso"), 10);
    }
}

// The line edits accept free text while the document stores 16-bit numbers. The names use the text
// as typed and the sizes use the stored number.
TEST_F(IQFileGeneratorTest, SectorSizesFollowTheResolutionTexts)
{
    struct Row {
        const char *width, *height;
        // What remains of the width as a 16-bit number: 70000 - 65536 = 4464, and text that is no
        // number gives 0.
        double storedWidth;
        const char *name;
    };
    const Row rows[] = {
        {"abc", "1080", 0, "abcx1080_A_100"},
        {"70000", "1080", 4464, "70000x1080_A_100"},
        {"", "", 0, "x_A_100"},
        {"15", "16", 15, "15x16_A_100"},
    };
    loaded();
    IQFileGenerator *g = open();
    ASSERT_NE(g, nullptr);
    IQGroupFilter *doc = g->document();
    // One window serves all rows, so every run also has to replace the entries the previous row
    // left behind.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.width);
        generate(g, row.width, row.height);
        EXPECT_EQ(numberAt(doc, "/sensor_calib/resolution/width"), row.storedWidth);
        EXPECT_EQ(textAt(doc, "/lsc_v2/tbl/tableAll/0/name"), QString::fromLatin1(row.name));
        QList<double> expected;
        // The expected sizes come from the generator's own helper, so this loop checks that they
        // reach the document. The helper's arithmetic is checked on its own below. For 15 it gives
        // one 0 and then fifteen times 1.
        for (quint16 s : IQFileGenerator::lscSectorSizes(quint16(row.storedWidth)))
            expected << s;
        EXPECT_EQ(numbersAt(doc, "/lsc_v2/common/resolutionAll/0/lsc_sect_size_x", 16), expected);
    }
    // Boundaries floor(k N / 16): the sizes add up to N, the first eight to N / 2.
    for (int n : {0, 1, 15, 17, 1080, 4464, 65535}) {
        SCOPED_TRACE(n);
        const QVector<quint16> sizes = IQFileGenerator::lscSectorSizes(quint16(n));
        int sum = 0, half = 0;
        for (int k = 0; k < 16; ++k) {
            sum += sizes[k];
            if (k < 8)
                half += sizes[k];
        }
        // The differences of neighbouring boundaries cancel out, which leaves the last boundary,
        // N. The eighth is floor(8N / 16), for example 8 for N = 17, which equals the integer N /
        // 2.
        EXPECT_EQ(sum, n);
        EXPECT_EQ(half, n / 2);
    }
}

// A sensor list may name a line mode in words the platform's enum does not have. Each row gives
// the enum texts, the sensor's text, the text expected after generating and whether a log entry
// must say that it was kept.
TEST_F(IQFileGeneratorTest, LineModeTextsMapOntoTheEnum)
{
    struct Row {
        QStringList texts;
        const char *current;
        const char *expected;
        bool logged;
    };
    // With several enum texts of the same kind the last one is taken, so MODE_DCG_X becomes
    // MODE_DCG_HDR3 and not HDR2. The kind may stand anywhere in the sensor's text, as in
    // MY_MODE_STAGGER. A text of neither kind stays without a log entry.
    const QList<Row> rows = {
        {{"MODE_NORMAL", "MODE_DCG_HDR2", "MODE_STAGGER_HDR2"}, "MODE_DCG_HDR2", "MODE_DCG_HDR2", false},
        {{"MODE_NORMAL", "MODE_DCG_HDR2", "MODE_DCG_HDR3"}, "MODE_DCG_X", "MODE_DCG_HDR3", false},
        {{"MODE_NORMAL", "MODE_STAGGER_A", "MODE_STAGGER_B"}, "MY_MODE_STAGGER", "MODE_STAGGER_B", false},
        {{"MODE_NORMAL", "MODE_DCG_HDR2"}, "OTHER", "OTHER", false},
        // No text of that kind: kept, not emptied.
        {{"MODE_NORMAL"}, "MODE_DCG_X", "MODE_DCG_X", true},
        {{"MODE_NORMAL", "MODE_DCG_HDR2"}, "MODE_STAGGER_X", "MODE_STAGGER_X", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.current);
        GeneratorPairSpec spec;
        spec.lineModeTexts = row.texts;
        QDir().mkpath(QStringLiteral("config"));
        writeSensorList(QStringLiteral("config/SensorList.json"), {{"s", 640, 480, row.current}});
        IQFileGenerator *g = direct(spec);
        ASSERT_NE(g, nullptr);
        // Cleared after the window is built, so the search below sees only what generating logs.
        log.clear();
        generate(g, "640", "480");
        EXPECT_EQ(textAt(g->document(), "/sensor_calib/CISHdrSet/line_mode"), QString::fromLatin1(row.expected));
        EXPECT_EQ(log.contains(QStringLiteral("line_mode kept:")), row.logged);
        delete g;
    }
}

TEST_F(IQFileGeneratorTest, IsoListsOfAnySizeEndWithThirteenStepsOrStayEmpty)
{
    GeneratorPairSpec spec;
    const QStringList paths = IQFileGenerator::isoLadderPaths(spec.platform);
    // One list for each case: longer than the ladder, a single item, empty, and already the right
    // length.
    spec.isoCounts = {{paths.at(0), 20}, {paths.at(1), 1}, {paths.at(2), 0}, {paths.at(3), 13}};
    loaded(spec);
    IQFileGenerator *g = open();
    ASSERT_NE(g, nullptr);
    IQGroupFilter *doc = g->document();
    // Size 0 and not -1: the list exists and is empty, otherwise the last check would prove
    // nothing.
    ASSERT_EQ(sizeAt(doc, paths.at(2)), 0);
    log.clear();
    generate(g, "1920", "1080");
    EXPECT_EQ(isoValues(doc, paths.at(0)), isoLadder());
    // The twenty items are cut from the end. Item 12 keeps its own val, so the items were kept and
    // not rebuilt from one template.
    EXPECT_EQ(numberAt(doc, paths.at(0) + "/12/val"), 12) << "the first 13 items stay";
    EXPECT_EQ(isoValues(doc, paths.at(1)), isoLadder());
    // Growth copies the last item, here the only one, so val 0 appears in all thirteen while iso
    // differs.
    EXPECT_EQ(numberAt(doc, paths.at(1) + "/12/val"), 0) << "copies of the one item";
    EXPECT_EQ(isoValues(doc, paths.at(3)), isoLadder());
    EXPECT_EQ(sizeAt(doc, paths.at(2)), 0);
    // New steps are made by copying an existing item. An empty list has none to copy, so it stays
    // empty and the log names its path.
    EXPECT_TRUE(log.contains(QStringLiteral("ISO ladder not filled, nothing to copy in ") + paths.at(2)));
}

// The second run starts from the first one's output, which is already cut to one resolution, two
// illuminants and two tables. Comparing the printed scene catches anything that is appended
// instead of replaced.
TEST_F(IQFileGeneratorTest, GeneratingTwiceGivesTheSameStructure)
{
    loaded();
    IQFileGenerator *g = open();
    ASSERT_NE(g, nullptr);
    generate(g, "1920", "1080");
    const QString first = printed(g->document()->rootGroup->jsonRoot);
    generate(g, "1920", "1080");
    EXPECT_EQ(printed(g->document()->rootGroup->jsonRoot), first);
    EXPECT_EQ(sizeAt(g->document(), "/lsc_v2/alscCoef/illAll"), 2);
    EXPECT_EQ(sizeAt(g->document(), "/lsc_v2/tbl/tableAll"), 2);
}

TEST_F(IQFileGeneratorTest, AnEmptyListWarnsAndARefillLoadsTheLastSensor)
{
    IqStudio &w = loaded();
    // Removed after the main window has loaded and before the generator opens, so only the
    // generator meets the missing file.
    QFile::remove(QStringLiteral("config/SensorList.json"));
    prompts.clear();
    IQFileGenerator *g = open();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(boxes(), QStringList{"warning|Warning|No sensor data loaded, please check file."});
    EXPECT_EQ(g->ui.sensorSelectCombo->count(), 0);
    EXPECT_TRUE(g->ui.resolutionWidthLE->text().isEmpty());

    QSignalSpy asked(g, &IQFileGenerator::signalNewSensorInfo);
    g->ui.newBtn->click();
    EXPECT_EQ(asked.count(), 1) << "New works with an empty list";

    // The sensor editor exported two sensors and closed.
    writeSensorList(QStringLiteral("config/SensorList.json"),
                    {{"first", 800, 600, "MODE_NORMAL"}, {"last", 3264, 2448, "MODE_NORMAL"}});
    // Stands in for the sensor editor, which makes the main window emit this signal after an
    // export. The generator has to read the list again while it is open.
    emit w.signalUpdateSensorList();
    EXPECT_EQ(g->ui.sensorSelectCombo->count(), 2);
    // After a refill the last entry is selected, because a newly exported sensor is at the end of
    // the list. Opening the window selects the first one instead.
    EXPECT_EQ(g->ui.sensorSelectCombo->currentText(), QStringLiteral("last"));
    EXPECT_EQ(g->ui.resolutionWidthLE->text(), QStringLiteral("3264"));
    EXPECT_EQ(numberAt(g->document(), "/sensor_calib/resolution/height"), 2448);
}

// A sensor list that is not one whole value: its own box, not the empty-list warning.
TEST_F(IQFileGeneratorTest, AListThatIsNotOneValueHasItsOwnBox)
{
    loaded();
    // Three braces open and four close, so the value is complete at column 25 and the extra brace
    // sits at column 26. cJSON_Parse by itself would stop after the value and ignore the rest.
    iqtest::writeFile(QStringLiteral("config/SensorList.json"), R"({"CIS_List": {"imx": {}}}})");
    prompts.clear();
    IQFileGenerator *g = open();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(boxes().join('\n').toStdString(),
              "warning|Error|./config/SensorList.json is not valid JSON at line 1, column 26: text after the end of "
              "the value, near `...\"CIS_List\": {\"imx\": {}}}}`");
    EXPECT_EQ(g->ui.sensorSelectCombo->count(), 0);
}

TEST_F(IQFileGeneratorTest, SavingWritesAFileThatReloadsWithTheGeneratedValues)
{
    IqStudio &w = loaded();
    // Kept to prove at the end that generating touched neither the main window's document nor the
    // template file.
    const QString before = printed(w.m_IQDocument->jsonUI);
    const QByteArray iqBefore = iqtest::readFile(work.path("gen_iq.json"));
    IQFileGenerator *g = open();
    ASSERT_NE(g, nullptr);

    // A folder at the target: nothing written, no success box.
    QDir().mkpath(work.path("taken.json"));
    // A folder already stands at the chosen path, so the write has to fail whatever rights the
    // test runs with.
    prompts.clear();
    generate(g, "1920", "1080", work.path("taken.json"));
    EXPECT_EQ(messages(), QStringList{"warning|Warning|Failed to save the file."});
    EXPECT_TRUE(QFileInfo(work.path("taken.json")).isDir());

    prompts.clear();
    QDir().mkpath(work.path("out"));
    generate(g, "1920", "1080", work.path("out/new_iq.json"));
    EXPECT_EQ(messages(), QStringList{"information|Hint|Save Json IQ Success!"});
    EXPECT_EQ(g->m_LastSavedPath, work.path("out/new_iq.json"));
    // The next dialog starts in the folder of the last save.
    prompts.clear();
    // Cancelled on purpose. The call is made only to record the folder in which the dialog starts.
    generate(g, "1920", "1080");
    ASSERT_FALSE(prompts.shown().isEmpty());
    EXPECT_EQ(prompts.shown().first().kind, QStringLiteral("save-file"));
    EXPECT_EQ(prompts.shown().first().title, QStringLiteral("Save IQ File"));
    EXPECT_EQ(prompts.shown().first().text, work.path("out"));
    EXPECT_EQ(prompts.shown().first().filter, QStringLiteral("Json File(*.json)"));

    // Reading the file into a new document shows that the values were written out, not just
    // changed in memory. The UI description is loaded first, as the scene is read against it.
    IQGroupFilter fresh;
    JsonParser parser(&fresh);
    parser.loadUIFile(work.path("gen_ui.json"));
    ASSERT_TRUE(parser.loadIQFileWithScene(work.path("out/new_iq.json"), 0));
    EXPECT_EQ(textAt(&fresh, "/lsc_v2/tbl/tableAll/1/name"), QStringLiteral("1920x1080_GRAY_0"));
    EXPECT_EQ(sizeAt(&fresh, "/lsc_v2/alscCoef/illAll"), 2);
    EXPECT_EQ(numberAt(&fresh, "/sensor_calib/resolution/width"), 1920);
    EXPECT_EQ(isoValues(&fresh, IQFileGenerator::isoLadderPaths("VX7308").first()), isoLadder());

    // The main window's document and the template are untouched.
    EXPECT_EQ(printed(w.m_IQDocument->jsonUI), before);
    EXPECT_EQ(iqtest::readFile(work.path("gen_iq.json")), iqBefore);
}

// The same steps on the bundled platform files, whose lists differ in size from the fixture's. It
// covers a text mapped across two naming schemes and a ladder that is shorter than thirteen.
TEST_F(IQFileGeneratorTest, NewOnTheSampleAdaptsItsLscSetLineModeAndShortLadder)
{
    const QString sample = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/");
    const QString shortLadder = QStringLiteral("/ynr_v3/TuningPara/Setting/0/Tuning_ISO");
    writeConfig({});
    ASSERT_TRUE(QFile::copy(sample + "SensorList.json", QStringLiteral("config/SensorList.json")));
    IqStudio &w = window();
    ASSERT_TRUE(w.InitParam(sample + "isp21_ui.json", sample + "isp21_iq.json"));
    // Selects which ISO lists count as ladders. The bundled files need a platform name that has
    // some.
    w.m_PlatformName = QStringLiteral("VX7308");
    const QString mainBefore = printed(w.m_IQDocument->rootGroup->jsonRoot);
    IQFileGenerator *g = open();
    ASSERT_NE(g, nullptr);
    IQGroupFilter *doc = g->document();

    // The template as shipped: several entries of each list and a short ladder.
    EXPECT_EQ(sizeAt(doc, "/lsc_v2/common/resolutionAll"), 2);
    EXPECT_EQ(sizeAt(doc, "/lsc_v2/alscCoef/illAll"), 4);
    EXPECT_EQ(sizeAt(doc, "/lsc_v2/alscCoef/illAll/0/tableUsed"), 2);
    EXPECT_EQ(sizeAt(doc, "/lsc_v2/tbl/tableAll"), 3);
    // Together with the sizes above this fixes the starting point, so the later checks prove a
    // change: four steps here have to become thirteen.
    EXPECT_EQ(sizeAt(doc, shortLadder), 4);
    EXPECT_EQ(g->ui.sensorSelectCombo->count(), 2);
    EXPECT_EQ(g->ui.resolutionWidthLE->text(), QStringLiteral("2688"));
    EXPECT_EQ(textAt(doc, "/sensor_calib/CISHdrSet/line_mode"), QStringLiteral("VX_HDR_LINE_MODE_NORMAL"));

    // The second sensor names its DCG mode in its own words.
    g->ui.sensorSelectCombo->setCurrentIndex(1);
    EXPECT_EQ(g->ui.resolutionWidthLE->text(), QStringLiteral("1920"));
    EXPECT_EQ(g->ui.resolutionHeightLE->text(), QStringLiteral("1080"));
    EXPECT_EQ(textAt(doc, "/sensor_calib/CISHdrSet/line_mode"), QStringLiteral("SENSOR_LINE_MODE_DCG_2X"));
    // Index 3 is the last of the four steps. Its gain has to turn up again in the copies.
    const double lastGain = numberAt(doc, shortLadder + "/3/global_gain");

    prompts.clear();
    QDir().mkpath(work.path("out"));
    generate(g, g->ui.resolutionWidthLE->text(), g->ui.resolutionHeightLE->text(), work.path("out/sample_iq.json"));
    EXPECT_EQ(messages(), QStringList{"information|Hint|Save Json IQ Success!"});

    // The sensor said SENSOR_LINE_MODE_DCG_2X, which the enum does not contain. The DCG text of
    // the platform takes its place.
    EXPECT_EQ(textAt(doc, "/sensor_calib/CISHdrSet/line_mode"), QStringLiteral("VX_HDR_LINE_MODE_DCG"));
    EXPECT_EQ(sizeAt(doc, "/lsc_v2/common/resolutionAll"), 1);
    EXPECT_EQ(textAt(doc, "/lsc_v2/common/resolutionAll/0/name"), QStringLiteral("1920x1080"));
    EXPECT_EQ(numbersAt(doc, "/lsc_v2/common/resolutionAll/0/lsc_sect_size_x", 16), repeated(120, 16));
    EXPECT_EQ(numbersAt(doc, "/lsc_v2/common/resolutionAll/0/lsc_sect_size_y", 16),
              (QList<double>{67, 68, 67, 68, 67, 68, 67, 68, 67, 68, 67, 68, 67, 68, 67, 68}));
    const QString ill = QStringLiteral("/lsc_v2/alscCoef/illAll/");
    EXPECT_EQ(sizeAt(doc, "/lsc_v2/alscCoef/illAll"), 2);
    EXPECT_EQ(textAt(doc, ill + "0/name"), QStringLiteral("A"));
    EXPECT_EQ(textAt(doc, ill + "1/name"), QStringLiteral("GRAY"));
    EXPECT_EQ(numberAt(doc, ill + "1/usedForCase"), 2);
    EXPECT_EQ(numbersAt(doc, ill + "0/wbGain", 2), (QList<double>{1.5, 2.0}));
    EXPECT_EQ(numbersAt(doc, ill + "1/vig", 4), (QList<double>{90, 60, 25, 0}));
    EXPECT_EQ(sizeAt(doc, ill + "0/tableUsed"), 1);
    EXPECT_EQ(textAt(doc, ill + "0/tableUsed/0/name"), QStringLiteral("A_100"));
    EXPECT_EQ(textAt(doc, ill + "1/tableUsed/0/name"), QStringLiteral("GRAY_0"));
    const QString tbl = QStringLiteral("/lsc_v2/tbl/tableAll/");
    EXPECT_EQ(sizeAt(doc, "/lsc_v2/tbl/tableAll"), 2);
    EXPECT_EQ(textAt(doc, tbl + "0/name"), QStringLiteral("1920x1080_A_100"));
    EXPECT_EQ(textAt(doc, tbl + "1/name"), QStringLiteral("1920x1080_GRAY_0"));
    EXPECT_EQ(textAt(doc, tbl + "0/resolution"), QStringLiteral("1920x1080"));
    EXPECT_EQ(numberAt(doc, tbl + "1/vignetting"), 0);
    // Reads 290 entries and expects -1 in the last, so the arrays must end at exactly 289.
    for (const char *table : {"lsc_samples_red", "lsc_samples_greenR", "lsc_samples_greenB", "lsc_samples_blue"})
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(numbersAt(doc, tbl + QString::number(i) + "/" + table + "/uCoeff", 290),
                      repeated(1024, 289) << -1) << table;

    // The short ladder grew to 13 by copies of its last step; the full one kept its size.
    EXPECT_EQ(isoValues(doc, shortLadder), isoLadder());
    EXPECT_EQ(numberAt(doc, shortLadder + "/12/global_gain"), lastGain);
    EXPECT_EQ(isoValues(doc, "/ynr_v3/CalibPara/Setting/0/Calib_ISO"), isoLadder());
    EXPECT_EQ(sizeAt(doc, "/ynr_v3/TuningPara/Setting/1/Tuning_ISO"), 3) << "not a ladder of the platform";

    // The saved file reloads with the generated values; the main window kept its own.
    IQGroupFilter fresh;
    JsonParser parser(&fresh);
    parser.loadUIFile(sample + "isp21_ui.json");
    ASSERT_TRUE(parser.loadIQFileWithScene(work.path("out/sample_iq.json"), 0));
    EXPECT_EQ(textAt(&fresh, "/sensor_calib/CISHdrSet/line_mode"), QStringLiteral("VX_HDR_LINE_MODE_DCG"));
    EXPECT_EQ(numberAt(&fresh, "/sensor_calib/resolution/width"), 1920);
    EXPECT_EQ(sizeAt(&fresh, "/lsc_v2/tbl/tableAll"), 2);
    EXPECT_EQ(isoValues(&fresh, shortLadder), isoLadder());
    // The main window has loaded the same two files, so a shared subtree would show up here as a
    // changed scene.
    EXPECT_EQ(printed(w.m_IQDocument->rootGroup->jsonRoot), mainBefore);
}
