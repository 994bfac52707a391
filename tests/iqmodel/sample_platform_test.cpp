// The bundled isp21 sample platform loads cleanly and covers every attribute word.
#include "iq_test_paths.h"
#include "iqtest_util.h"

#include "calib/calibrecords.h"
#include "prompts.h"

#include <QApplication>
#include <QListView>

#include <QRegularExpression>

using namespace iqtest;

namespace {

// Exercises JsonParser and IQGroupFilter against the isp21 sample data in the source tree. Most
// tests share one chain: a document, a parser bound to it, the description loaded first, then a
// scene or uapi file, because the description load builds the tree that the later values go into.
// The results are read back by path from the typed nodes, from the underlying cJSON, from the
// captured log or from the boxes that the scripted prompts recorded. Two tests go beyond the
// sample as it stands: one loads an edited copy, the other saves a scene and compares both files
// value by value.
const QString kPlatform = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/");

// Returns the raw text of the description, so attributes are checked as they are spelled in the
// file and not as the parser understood them.
QString uiText() { return JsonParser::readTextFile(kPlatform + "isp21_ui.json"); }

TEST(SamplePlatform, UiCoversEveryTypeAndStyleWord)
{
    const QString text = uiText();
    ASSERT_FALSE(text.isEmpty());
    // The closing quote is part of the pattern, so type='struct_list' cannot stand in for a
    // missing type='struct'.
    for (const char *word : {"u8", "u16", "u32", "s8", "s16", "s32", "f32", "f64", "bool", "enum", "string", "struct",
                             "struct_list"})
        EXPECT_TRUE(text.contains(QString("type='%1'").arg(word))) << word;
    // The closing quote matters here too: "curve" must occur on its own and is not satisfied by
    // "curve_ui" or "curve_table".
    for (const char *word : {"normal_ui_style", "array_table_ui", "curve_ui", "ccMatrix_ui_style", "curve_table", "curve",
                             "drc_compress_curve", "double_index_list"})
        EXPECT_TRUE(text.contains(QString("ui_module='%1'").arg(word))) << word;
    for (const char *word : {"index1", "index2"})
        EXPECT_TRUE(text.contains(QString("ui_module_param='%1'").arg(word))) << word;
    // Keys that end in an open quote accept any value, while the others demand that exact value.
    for (const char *key : {"range='", "digit='", "notes='", "ro='1'", "hide='1'", "background_image='1'",
                            "size='dynamic'", "dynamic='1'", "dynamic='2'", "dynamic='3'"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(key))) << key;
}

TEST(SamplePlatform, UiLoadsIntoConsistentTree)
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    // The capture has to exist before the load, or the check for attribute errors further down
    // would miss what the load logs.
    QtLogCapture log;
    parser.loadUIFile(kPlatform + "isp21_ui.json");
    ASSERT_NE(doc.rootGroup, nullptr);
    EXPECT_EQ(parser.sceneIspName, "scene_isp21");
    EXPECT_EQ(doc.rootGroup->children.size(), 18);
    // A number in a path selects an array item counted from 0, so Setting/2/Calib_ISO/12 is the
    // thirteenth ISO record of the third setting, the last of each by the sizes checked below.
    for (const char *path : {"/ccm_calib/control/enable", "/ccm_calib/lumaCCM/gain_alphaScale_curve/scale",
                             "/agamma_calib_v11/GammaTuningPara/Gamma_curve","/sensor_calib/resolution", "/sensor_calib/Gain2Reg", "/sensor_calib/Time2Reg",
                             "/sensor_calib/CISGainSet", "/sensor_calib/CISDcgSet/Linear/dcg_ratio",
                             "/module_calib/lens/fov", "/uapi/0/ctl_ae/Common/exp_time", "/uapi/0/ctl_awb/Common/gain",
                             "/sys_static_cfg/sensor/fps", "/wb_v21/autoPara", "/ae_v21/nested/inner/deep",
                             "/ynr_v3/CalibPara/Setting/2/Calib_ISO/12/sigma_curve",
                             "/ablc_calib/BlcTuningPara/BLC_Data/B_Channel",
                             // The records of the AWB, Bayer NR and GIC pages and of the LDCH save.
                             "/wb_v21/autoPara/lightSources/0/rtYuvRegion/disP1P2",
                             "/wb_v21/autoPara/wpDiffLumaWeight/wpDiffWeightLvSet/0/ratioSet/0/weight",
                             "/wb_v21/autoExtPara/singleColorProces/lsUsedForEstimation/0/BGain",
                             "/bayertnr_v2/CalibPara/Setting/0/Calib_ISO/0/lo_sigma",
                             "/bayertnr_v2/TuningPara/Setting/0/Tuning_ISO/0/iso",
                             "/bayer2dnr_v2/CalibPara/Setting/0/Calib_ISO/0/lumapoint",
                             "/agic_calib_v21/GicTuningPara/GicData/diff_clip", "/aldch/param/coefficient"})
        EXPECT_NE(doc.GetObject(path), nullptr) << path;
    EXPECT_EQ(doc.GetGroupArray("/ynr_v3/CalibPara/Setting")->items.size(), 3);
    EXPECT_EQ(doc.GetGroupArray("/ynr_v3/CalibPara/Setting/1/Calib_ISO")->items.size(), 13);
    // Length members stay in the working document without nodes.
    EXPECT_EQ(print(node(doc, "/dyn_v1/Common/free_len")), "6");
    EXPECT_EQ(doc.GetObject("/dyn_v1/Common/free_len"), nullptr);
    // Defaults are in place.
    EXPECT_EQ(doc.GetElement("/ae_v21/Common/mask")->uintValue(), 65535u);
    EXPECT_EQ(doc.GetElement("/ae_v21/Common/labels")->stringList(), QStringList({"a", "b", "c"}));
    EXPECT_EQ(print(node(doc, "/ae_v21/Common/weights")), "[[1,1,1,1,1],[1,1,1,1,1],[1,1,1,1,1],[1,1,1,1,1],[1,1,1,1,1]]");
    EXPECT_FALSE(log.contains("JsonAttr(ERROR)"));
    expectConsistent(doc);
}

TEST(SamplePlatform, EnumsShareTexts)
{
    // Called on the class, without a parser object or a document.
    const auto enums = JsonParser::parseEnumDefinitions(kPlatform + "isp21_ui.json");
    ASSERT_GE(enums.size(), 3);
    // "AUTO" occurs in both enums, so a text identifies a value only within its own enum.
    EXPECT_EQ(enums.value("AeMode").at(0).text, "AUTO");
    EXPECT_EQ(enums.value("WbMode").at(0).text, "AUTO");
    EXPECT_EQ(enums.value("WbMode").at(2).value, 2);
}

} // namespace

namespace {

TEST(SamplePlatform, EverySceneLoadsByIndex)
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    parser.loadUIFile(kPlatform + "isp21_ui.json");
    QStringList keys;
    // A key's position in this list is the index that loadIQFileWithScene takes, for example 3 for
    // "hdr: base".
    parser.readSceneList(kPlatform + "isp21_iq.json", keys);
    EXPECT_EQ(keys, QStringList({"normal: day", "normal: night", "normal: dusk", "hdr: base", "hdr: bright"}));
    // All scenes go through the same document, so each load has to replace what the previous scene
    // left and still keep the tree consistent with the JSON.
    for (int i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(parser.loadIQFileWithScene(kPlatform + "isp21_iq.json", i)) << i;
        EXPECT_EQ(doc.currentScene.key, keys.at(i));
        expectConsistent(doc);
    }
    // hdr: bright keeps its base's values and takes its own matrix.
    EXPECT_EQ(doc.GetElement("/ae_v21/Common/u16v")->uintValue(), 777u);
    EXPECT_EQ(doc.GetElement("/ccm_v21/Common/matrix")->doubleArray().at(0), 1.2);
    // 4294901760 is 0xFFFF0000. It lies above 2147483647, so it survives only if the value never
    // passes through a signed 32-bit integer.
    EXPECT_EQ(doc.GetElement("/ae_v21/Common/mask")->uintValue(), 4294901760u);
    // The literal is split after \xA9 because a hex escape takes every hex digit that follows, and
    // the "c" of "co" is one.
    EXPECT_EQ(doc.GetElement("/module_calib/lens/name")->stringValue(), QString::fromUtf8("objectif \xC3\xA9" "co"));
    EXPECT_EQ(doc.GetGroupArray("/ynr_v3/CalibPara/Setting/2/Calib_ISO")->items.size(), 13);
    EXPECT_EQ(doc.GetElement("/dyn_v1/Common/rows")->jsonAttr.size(0), 5);
    EXPECT_EQ(doc.GetElement("/dyn_v1/Common/cols")->jsonAttr.size(1), 5);

    // Steps back from the last scene to index 1, "normal: night", which shows that a load does not
    // depend on the scenes being taken in order.
    ASSERT_TRUE(parser.loadIQFileWithScene(kPlatform + "isp21_iq.json", 1));
    EXPECT_EQ(doc.GetElement("/ae_v21/Common/u8v")->uintValue(), 200u);
    // Exact comparison works because the file's number and the literal both become the double
    // nearest to 0.04.
    EXPECT_EQ(doc.GetElement("/ae_v21/expTable/1/time")->doubleValue(), double(0.04));
    EXPECT_EQ(doc.GetElement("/ae_v21/expTable/2/dgain")->doubleValue(), 4.0);
    EXPECT_EQ(doc.GetElement("/wb_v21/manualPara/mode")->stringValue(), "MANUAL");
}

TEST(SamplePlatform, BaseSceneMatchesDescriptionCompletely)
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    ScriptedPrompts prompts;
    parser.loadUIFile(kPlatform + "isp21_ui.json");
    // The answer is queued before the load because the scene dialog opens inside loadIQFile, which
    // returns only after it. Row 0 picks the first scene.
    prompts.queueDialogRow(0);
    ASSERT_TRUE(parser.loadIQFile(kPlatform + "isp21_iq.json"));
    const auto shown = prompts.shown();
    // Two entries are expected, the scene dialog and then the closing box. The assertion also
    // protects the at(1) reads below.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(1).title, "Hint");
    EXPECT_EQ(shown.at(1).text, "Load Json IQ Success!");
    EXPECT_FALSE(QFile::exists("MismatchParam.txt"));
}

// Nothing of the description or the file is missing on either side, nor for the reads the
// calibration tool makes of the sample's records right after the load (BLC with its second
// block, the gamma curve of its platform).
// Records the top-level windows standing while each box is shown.
class WindowsAtBoxes : public ScriptedPrompts
{
public:
    // Takes the snapshot before handing over to the base class, so it shows the windows as they
    // stand when the box is about to appear. Hidden widgets are skipped, and a visible one without
    // an object name adds an empty string.
    void information(QWidget *parent, const QString &title, const QString &text) override
    {
        QStringList names;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                names << w->objectName();
        windows << names;
        ScriptedPrompts::information(parent, title, text);
    }
    // One entry per information() call, in call order. The scene dialog adds none, which is why a
    // clean load leaves one entry here but two in shown().
    QList<QStringList> windows;
};

TEST(SamplePlatform, LoadAndTheCalibrationReadsMissNoMember)
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    WindowsAtBoxes prompts;
    parser.loadUIFile(kPlatform + "isp21_ui.json");
    // Starts after the description load, so only messages from the IQ load and the two calibration
    // reads are examined.
    QtLogCapture log;
    prompts.queueDialogRow(0);
    ASSERT_TRUE(parser.loadIQFile(kPlatform + "isp21_iq.json"));
    // The braces zero the structure, so a nonzero value found below must come from the read.
    BlcCalibData blc{};
    doc.ReadBlcWithBlc1FromJsonIQ(&blc);
    GammaCurveData gamma{};
    doc.ReadGammaFromJsonIQ(&gamma, 1);
    EXPECT_EQ(gamma.pointCount, 49);
    // Index 48 is the last of the 49 points.
    EXPECT_EQ(gamma.points[48], 4095);
    EXPECT_EQ(blc.Blc0.enable, 1);
    EXPECT_EQ(blc.Blc1.enable, 0);
    // The second block is disabled, yet its levels are filled in: the read does not skip a block
    // whose enable is 0.
    EXPECT_EQ(blc.Blc1.r[0], 64);
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("can not find member"), Qt::CaseInsensitive)) << line.toStdString();
    ASSERT_EQ(prompts.shown().size(), 2);
    EXPECT_EQ(prompts.shown().at(1).text, "Load Json IQ Success!");
    // The box stands alone: no empty difference window behind it.
    ASSERT_EQ(prompts.windows.size(), 1);
    EXPECT_FALSE(prompts.windows[0].contains("MemberDifferentUI")) << prompts.windows[0].join(',').toStdString();
}

// A copy of the sample with one member added and one removed: the difference window lists the
// removed one under the description's members and the added one under the file's.
TEST(SamplePlatform, ACopyThatDiffersShowsBothListsOfTheDifferenceWindow)
{
    WorkDir dir;
    cJSON *copy = cJSON_Parse(readFile(kPlatform + "isp21_iq.json").constData());
    ASSERT_NE(copy, nullptr);
    // Index 0 twice selects the first scene, the same one the queued dialog row picks below.
    // Editing another scene would leave the loaded one without differences.
    cJSON *common = IQGroupFilter::GetJsonNode(QStringLiteral("/main_scene/0/sub_scene/0/scene_isp21/ae_v21/Common"), copy);
    ASSERT_NE(common, nullptr);
    cJSON_AddNumberToObject(common, "extra_member", 1);
    // Proves the member was there, since deleting an absent one changes nothing and the test would
    // then fail later with a less clear cause.
    ASSERT_NE(cJSON_GetObjectItemCaseSensitive(common, "f64v"), nullptr);
    cJSON_DeleteItemFromObjectCaseSensitive(common, "f64v");
    // cJSON_Print allocates the text, so it is released with cJSON_free, separately from the tree.
    char *text = cJSON_Print(copy);
    writeFile(dir.path("differs.json"), text);
    cJSON_free(text);
    cJSON_Delete(copy);

    IQGroupFilter doc;
    JsonParser parser(&doc);
    ScriptedPrompts prompts;
    parser.loadUIFile(kPlatform + "isp21_ui.json");
    prompts.queueDialogRow(0);
    ASSERT_TRUE(parser.loadIQFile(dir.path("differs.json")));
    // loadIQFile returns only a bool, so the window has to be found by its object name among the
    // application's top-level widgets.
    QWidget *window = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "MemberDifferentUI")
            window = w;
    ASSERT_NE(window, nullptr);
    // Collects the first column of the named list view. A missing view or model gives an empty
    // list, so the comparison fails instead of the test crashing.
    auto items = [window](const char *name) {
        QStringList out;
        auto *view = window->findChild<QListView *>(name);
        for (int r = 0; view && view->model() && r < view->model()->rowCount(); ++r)
            out << view->model()->index(r, 0).data().toString();
        return out;
    };
    EXPECT_EQ(items("listViewMemberUI"), QStringList{"/ae_v21/Common/f64v"});
    EXPECT_EQ(items("listViewMemberIQ"), QStringList{"/ae_v21/Common/extra_member"});
    // The one entry is the scene dialog.
    EXPECT_EQ(prompts.shown().size(), 1) << "no Hint box beside the window";
    EXPECT_FALSE(QFile::exists("MismatchParam.txt"));
    // If left alive, the window would still turn up by name in the top-level widgets of later
    // tests in this process.
    delete window;
}

// Every value of a against b, by path: numbers exactly, texts, members and lengths.
void collectDifferences(const cJSON *a, const cJSON *b, const QString &path, QStringList *out)
{
    // A null side means the member is absent there. The root call never passes null, because the
    // caller asserts both trees first.
    if (!a || !b) {
        out->append(path + (a ? " only in the file" : " only in the saved file"));
        return;
    }
    if (cJSON_IsNumber(a) && cJSON_IsNumber(b)) {
        // There is no tolerance. 17 significant digits are enough to make any two different
        // doubles print differently, so a reported change is visible in its text.
        if (a->valuedouble != b->valuedouble)
            out->append(QStringLiteral("%1: %2 -> %3").arg(path).arg(a->valuedouble, 0, 'g', 17).arg(b->valuedouble, 0, 'g', 17));
        return;
    }
    // The low byte holds the kind, and cJSON keeps flags above it that say nothing about the
    // value. True and false are separate kinds, so a flipped boolean is caught here and needs no
    // branch of its own.
    if ((a->type & 0xFF) != (b->type & 0xFF)) {
        out->append(path + ": another kind of value");
        return;
    }
    if (cJSON_IsString(a)) {
        if (qstrcmp(a->valuestring, b->valuestring) != 0)
            out->append(path + ": " + a->valuestring + " -> " + b->valuestring);
        return;
    }
    if (cJSON_IsArray(a)) {
        // A length difference is reported once and the shared part is still compared: with 5
        // against 3 items, items 0 to 2 are checked.
        if (cJSON_GetArraySize(a) != cJSON_GetArraySize(b))
            out->append(path + ": another length");
        for (int i = 0; i < qMin(cJSON_GetArraySize(a), cJSON_GetArraySize(b)); ++i)
            collectDifferences(cJSON_GetArrayItem(a, i), cJSON_GetArrayItem(b, i), path + "/" + QString::number(i), out);
        return;
    }
    if (cJSON_IsObject(a)) {
        // Members are matched by name with case, so a different member order is not a difference.
        for (const cJSON *m = a->child; m; m = m->next)
            collectDifferences(m, cJSON_GetObjectItemCaseSensitive(b, m->string), path + "/" + m->string, out);
        // The first pass covers what b lacks through the null check at the top. This one adds what
        // only b has.
        for (const cJSON *m = b->child; m; m = m->next)
            if (!cJSON_GetObjectItemCaseSensitive(a, m->string))
                out->append(path + "/" + m->string + " only in the saved file");
    }
}

// A load and a save of the first scene, as Save As to a new file does, changes no value.
TEST(SamplePlatform, SavingTheLoadedSampleChangesNoValue)
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    parser.loadUIFile(kPlatform + "isp21_ui.json");
    ASSERT_TRUE(parser.loadIQFileWithScene(kPlatform + "isp21_iq.json", 0));
    ASSERT_TRUE(doc.SaveIQFile(dir.path("saved.json")));
    // take() hands the tree over to the test, which therefore deletes it at the end.
    cJSON *file = JsonParser::parseFile(kPlatform + "isp21_iq.json").take();
    cJSON *saved = JsonParser::parseFile(dir.path("saved.json")).take();
    ASSERT_NE(file, nullptr);
    ASSERT_NE(saved, nullptr);
    QStringList differences;
    collectDifferences(file, saved, QString(), &differences);
    // Only the first 20 differences are printed, to keep a broad failure readable.
    EXPECT_TRUE(differences.isEmpty()) << differences.size() << " differences, the first:\n"
                                       << differences.mid(0, 20).join('\n').toStdString();
    cJSON_Delete(file);
    cJSON_Delete(saved);
}

// Every floating-point value of the sample names its decimals, and holds no more than
// those: a page shows it whole and a write through the typed access keeps it.
TEST(SamplePlatform, FloatsNameTheDecimalsTheirValuesNeed)
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    parser.loadUIFile(kPlatform + "isp21_ui.json");
    ASSERT_TRUE(parser.loadUapiFile(kPlatform + "isp21_uapi.json"));
    QStringList keys;
    parser.readSceneList(kPlatform + "isp21_iq.json", keys);
    int floats = 0;
    for (int scene = 0; scene < keys.size(); ++scene) {
        ASSERT_TRUE(parser.loadIQFileWithScene(kPlatform + "isp21_iq.json", scene));
        for (auto it = doc.pathMap.constBegin(); it != doc.pathMap.constEnd(); ++it) {
            // The cast gives null for nodes that are not elements. Their type stays empty, so the
            // check below skips them.
            auto *element = qobject_cast<IQElement *>(it.value());
            const QString type = element ? element->jsonAttr.type() : QString();
            if (type != QLatin1String("f32") && type != QLatin1String("f64"))
                continue;
            SCOPED_TRACE(it.key().toStdString());
            ++floats;
            const int digit = element->jsonAttr.digit;
            ASSERT_GE(digit, 0);
            // An element that yields no array values is treated as a scalar, so both shapes pass
            // through the same loop.
            QVector<double> values = element->doubleArray();
            if (values.isEmpty())
                values << element->doubleValue();
            for (double value : values)
                EXPECT_EQ(QString::number(value, 'f', digit).toDouble(), value) << keys.at(scene).toStdString();
        }
    }
    // Keeps the test from passing with nothing checked. An element counts once per scene, however
    // many values it holds.
    EXPECT_GT(floats, 100);
}

TEST(SamplePlatform, UapiFileLoads)
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    parser.loadUIFile(kPlatform + "isp21_ui.json");
    // No scene is loaded first: the uapi file needs only the tree from the description.
    ASSERT_TRUE(parser.loadUapiFile(kPlatform + "isp21_uapi.json"));
    EXPECT_TRUE(doc.GetElement("/uapi/0/ctl_ae/Common/manual")->boolValue());
    EXPECT_EQ(doc.GetElement("/uapi/0/ctl_awb/Common/mode")->stringValue(), "MANUAL");
}

} // namespace
