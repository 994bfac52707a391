// Load IQ File, the IQ loaders, the page and menu saves and Save Html File on documents built
// from the calibration tables of each platform.
#include "iqsession.h"

#include "simulatortools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using calibtest::IqSession;
using iqtest::CalibRow;
using iqtest::CalibRows;

// The rows without the subtrees under any of the given roots.
CalibRows without(CalibRows rows, const std::vector<std::string> &roots)
{
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const CalibRow &r) {
                                  // The added slash ends the match at a whole path part, so
                                  // /lsc_v2 does not take /lsc_v20 along, and a row whose path is
                                  // the root itself stays. rfind from position 0 is a starts-with
                                  // test.
                                  for (const std::string &root : roots)
                                      if (r.path.rfind(root + "/", 0) == 0)
                                          return true;
                                  return false;
                              }),
               rows.end());
    return rows;
}

// Replaces the value of the row at path (all rows when several share it).
void setValue(CalibRows &rows, const std::string &path, const std::string &json)
{
    bool found = false;
    for (CalibRow &r : rows)
        if (r.path == path) {
            // Taken as raw JSON text: a string value must bring its own quotes, and an array its
            // brackets.
            r.value = json;
            found = true;
        }
    // Without this a path that the builder does not make would leave the default value in place,
    // and the test would check something else. The ASSERT leaves this helper only; the test itself
    // goes on.
    ASSERT_TRUE(found) << path;
}

// Builds a JSON array from value(0) to value(count - 1); a count of 3 with 10 * i + 5 gives
// [5,15,25], and a count of 0 gives []. Ten significant digits keep 100.09 as written and small
// whole numbers without a point, and fit the 32-byte buffer with sign and exponent.
std::string numbers(int count, const std::function<double(int)> &value)
{
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        char text[32];
        snprintf(text, sizeof text, "%.10g", value(i));
        out += (i ? "," : "") + std::string(text);
    }
    return out + "]";
}

std::string scalar(double v)
{
    char text[32];
    snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// One small member under each module root of the platform: a scene holding every root.
CalibRows rootRows(int platform)
{
    // The root list comes from a core of the same platform, so these rows follow any change to
    // moduleRoots.
    const calibtest::RecordingCore probe(platform);
    CalibRows rows;
    for (const QString &root : probe.moduleRoots.values(platform))
        rows.push_back(CalibRow{root.toStdString() + "/present", "bool", 1, -1, "", "1"});
    return rows;
}

CalibRows operator+(CalibRows a, const CalibRows &b)
{
    a += b;
    return a;
}

TEST(LoadIqFile, EveryPlatformLoadsADocumentWithItsRootsWithNoPageDisabled)
{
    for (int platform = 0; platform < 5; ++platform) {
        SCOPED_TRACE(platform);
        IqSession s(rootRows(platform), platform);
        ASSERT_TRUE(s.load());
        EXPECT_TRUE(s.core->iqLoaded);
        EXPECT_TRUE(s.core->is_iq_loaded());
        // One load makes one call of the page hook, with an empty list when no page is to be
        // disabled.
        ASSERT_EQ(s.core->disabled.size(), 1u);
        EXPECT_EQ(s.core->disabled[0], QStringList()) << qPrintable(s.core->log.join('\n'));
        EXPECT_EQ(s.core->log.first(), "->Info: Load JsonIQ normal: day");
        EXPECT_FALSE(s.core->log.join('\n').contains("Current scene can not find node"));
        EXPECT_EQ(s.core->log.last(), "->INFO: load calib_iq.json successfully.");
        EXPECT_EQ(s.core->iqFilePath, s.files.iqPath);
        EXPECT_EQ(QDir(s.core->lastIqDir).canonicalPath(), QDir(s.path(QString())).canonicalPath());
        // The scene dialog was the only dialog; the difference window is off by config.ini.
        const auto shown = s.prompts().shown();
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown[0].kind, "open-file");
        EXPECT_EQ(shown[0].title, "Pick an IQ File");
        EXPECT_EQ(shown[0].text, ".");
        EXPECT_EQ(shown[0].filter, "json(*.json)");
        EXPECT_EQ(shown[1].kind, "dialog");
    }
}

TEST(LoadIqFile, MissingRootsDisableThePageOfTheirFirstKeyword)
{
    struct Row
    {
        int platform;
        std::vector<std::string> removed;
        QStringList disabled;
        QStringList warned;
    };
    // The page depends on the platform: without /agic_calib_v21 platforms 0 and 1 lose tabRAWNR,
    // platform 2 loses tabYNR. A page is named once however many of its roots are gone: without
    // /lsc_v2 platform 1 warns about three roots but lists tabLSC a single time. One missing root,
    // such as /lsc_v2/tbl, is enough.
    const Row rows[] = {
        {0, {"/agic_calib_v21"}, {"tabRAWNR"}, {"/agic_calib_v21/GicTuningPara"}},
        {1, {"/agic_calib_v21"}, {"tabRAWNR"}, {"/agic_calib_v21/GicTuningPara"}},
        {2, {"/agic_calib_v21"}, {"tabYNR"}, {"/agic_calib_v21/GicTuningPara"}},
        {2, {"/ablcV32_calib/BlcObPara"}, {"tabBLC"}, {"/ablcV32_calib/BlcObPara"}},
        {3, {"/wb_v32", "/ynr_v22"}, {"tabAWB", "tabYNR"},
         {"/wb_v32/autoPara", "/wb_v32/autoExtPara", "/ynr_v22/CalibPara"}},
        {1, {"/ablc_calib", "/lsc_v2", "/ccm_calib", "/bayer2dnr_v2"}, {"tabBLC", "tabLSC", "tabCCM", "tabRAWNR"},
         {"/ablc_calib/BlcTuningPara", "/lsc_v2/common", "/lsc_v2/alscCoef", "/lsc_v2/tbl", "/ccm_calib/control",
          "/ccm_calib/lumaCCM", "/ccm_calib/TuningPara", "/bayer2dnr_v2/CalibPara"}},
        {4, {"/lsc_v2/tbl", "/bayertnr_v30"}, {"tabLSC", "tabRAWNR"}, {"/lsc_v2/tbl", "/bayertnr_v30/CalibPara"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.platform) + " " + row.removed.front());
        IqSession s(without(rootRows(row.platform), row.removed), row.platform);
        ASSERT_TRUE(s.load());
        ASSERT_EQ(s.core->disabled.size(), 1u);
        EXPECT_EQ(s.core->disabled[0], row.disabled);
        QStringList warned;
        for (const QString &line : s.core->log)
            if (line.startsWith("->Warning: Current scene can not find node: "))
                warned << line.mid(int(strlen("->Warning: Current scene can not find node: ")));
        EXPECT_EQ(warned, row.warned);
    }
}

TEST(LoadIqFile, LogLinesInTheirOrder)
{
    // Removes one module root and the gamma curve's subtree. The load still returns true: the
    // missing root gives a warning, the unread gamma an error line, and the success line comes
    // last.
    CalibRows rows = without(iqtest::calibPlatformRows(1), {"/ccm_calib/TuningPara", "/agamma_calib_V30"});
    IqSession s(rows, 1);
    ASSERT_TRUE(s.load());
    EXPECT_EQ(s.core->log, (QStringList{"->Info: Load JsonIQ normal: day",
                                        "->Warning: Current scene can not find node: /ccm_calib/TuningPara",
                                        "->ERROR: Failed to load the Gamma parameter!",
                                        "->INFO: load calib_iq.json successfully."}));
}

TEST(LoadIqFile, CancelledPickerAndSceneChangeNothing)
{
    IqSession s(rootRows(1), 1);
    EXPECT_FALSE(s.core->load_iq_file_from_menu()); // empty queue: the picker is cancelled
    EXPECT_EQ(s.core->log, QStringList{"->INFO: No load iq xml."});
    ASSERT_TRUE(s.load());
    s.core->log.clear();
    s.core->disabled.clear();
    // Markers: a completed load clears lscTables and sets iqFilePath, so both must survive the
    // cancelled one.
    s.core->lscTables.insert("D65", LscGainTables());
    s.core->iqFilePath = "kept.json";
    s.prompts().clear();

    // A cancelled scene after a good load: a failure, whatever the earlier load left.
    s.prompts().queueFileName(s.files.iqPath);
    s.prompts().queueDialogReject();
    EXPECT_FALSE(s.core->load_iq_file_from_menu());
    // A cancelled scene is told through a warning box, not the log, whereas the cancelled picker
    // above left a log line.
    EXPECT_TRUE(s.core->log.isEmpty()) << qPrintable(s.core->log.join('\n'));
    EXPECT_TRUE(s.core->disabled.empty());
    EXPECT_EQ(s.core->iqFilePath, "kept.json");
    EXPECT_EQ(s.core->lscTables.size(), 1);
    const auto shown = s.prompts().shown();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last().kind, "warning");
    EXPECT_EQ(shown.last().title, "Error");
    EXPECT_EQ(shown.last().text, "load IQ file failed.");
}

// A file cut short: its box alone, before any scene dialog; the loaded document, its tables and
// the start file stay, and the menu save writes the earlier document unchanged.
TEST(LoadIqFile, AFileCutShortIsRefusedAndTheLoadedDocumentSavesUnchanged)
{
    IqSession s(rootRows(1), 1);
    ASSERT_TRUE(s.load());
    // A save made before the bad load is the reference. Comparing two saves of the same document
    // avoids depending on how the source file happens to be laid out.
    s.prompts().queueFileName(s.path("before.json"));
    ASSERT_TRUE(s.core->save_iq_file_from_menu());
    s.core->lscTables.insert("D65", LscGainTables());
    s.core->iqFilePath = "kept.json";
    s.core->log.clear();
    s.prompts().clear();

    QFile source(s.files.iqPath);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray whole = source.readAll();
    const QString cut = s.path("cut.json");
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Half the bytes leave the outer JSON object open, so parsing fails at the end of the text.
    out.write(whole.left(whole.size() / 2));
    out.close();
    s.prompts().queueFileName(cut);
    // An answer is ready in case a scene dialog does open; it would then show up as a further
    // entry and fail the count below.
    s.prompts().queueDialogRow(0);
    EXPECT_FALSE(s.core->load_iq_file_from_menu());
    const auto shown = s.prompts().shown();
    ASSERT_EQ(shown.size(), 2) << "the file dialog and the refusal, no scene dialog";
    EXPECT_EQ(shown[1].kind, "warning");
    // The line number is left out of the check because it depends on where the cut falls.
    EXPECT_TRUE(shown[1].text.startsWith(cut + " is not valid JSON at line ")) << qPrintable(shown[1].text);
    EXPECT_TRUE(shown[1].text.contains(": the text ends before the value is complete")) << qPrintable(shown[1].text);
    EXPECT_TRUE(s.core->log.isEmpty()) << qPrintable(s.core->log.join('\n'));
    EXPECT_TRUE(s.core->is_iq_loaded());
    EXPECT_EQ(s.core->iqFilePath, "kept.json");
    EXPECT_EQ(s.core->lscTables.size(), 1);

    s.prompts().queueFileName(s.path("after.json"));
    ASSERT_TRUE(s.core->save_iq_file_from_menu());
    QFile before(s.path("before.json")), after(s.path("after.json"));
    ASSERT_TRUE(before.open(QIODevice::ReadOnly) && after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before.readAll());
}

TEST(LoadIqFile, SigmaUsePointAndAwbRecords)
{
    {
        CalibRows rows = iqtest::awbV21Rows(3);
        rows.push_back(CalibRow{"/ynr_v3/CalibPara/sigma_use_point", "bool", 1, -1, "", "1"});
        IqSession s(rows, 1);
        // The test owns the record and the core holds a plain pointer to it, so it must outlive
        // the load, and the core must not use it after the delete. The 0x5A fill makes sure that
        // the 3 found later was written by the load.
        AwbCalibDataV21 *record = new AwbCalibDataV21;
        std::memset(record, 0x5A, sizeof *record);
        s.core->awbCalibV21 = record;
        ASSERT_TRUE(s.load());
        ASSERT_EQ(s.core->sigma.size(), 1u);
        EXPECT_EQ(s.core->sigma[0], std::optional<bool>(true));
        EXPECT_EQ(record->lightSourceNum, 3); // awbV21Rows(3)
        delete record;
    }
    {
        IqSession s(iqtest::awbV32Rows(3, 225), 2);
        AwbCalibDataV32 *record = new AwbCalibDataV32;
        std::memset(record, 0x5A, sizeof *record);
        s.core->awbCalibV32 = record;
        ASSERT_TRUE(s.load());
        ASSERT_EQ(s.core->sigma.size(), 1u);
        // This document gets no sigma_use_point row from the test; the hook is still called once,
        // with no value instead of false.
        EXPECT_EQ(s.core->sigma[0], std::nullopt);
        EXPECT_EQ(record->lightSourceNum, 3);
        delete record;
    }
    {
        IqSession s(iqtest::awbV21Rows(3), 0); // no AWB record pointers: nothing read
        ASSERT_TRUE(s.load());
    }
}

TEST(LoadIqFile, DoneFlagsAndMapsAreClearedByEachLoad)
{
    IqSession s(rootRows(2), 2);
    // State as an earlier load or calibration would leave it. The load has to reset it, or results
    // of the previous file would pass for those of the new one.
    s.core->awbWpcFromIq = s.core->bnrCalibrated = s.core->ynrCalibrated = true;
    s.core->lscTables.insert("OLD", LscGainTables());
    s.core->ccmMatrices.insert("OLD", cv::Mat());
    ASSERT_TRUE(s.load());
    EXPECT_FALSE(s.core->awbWpcFromIq || s.core->bnrCalibrated || s.core->ynrCalibrated);
    EXPECT_FALSE(s.core->lscTables.contains("OLD"));
    EXPECT_FALSE(s.core->ccmMatrices.contains("OLD"));
    EXPECT_TRUE(s.core->lscTables.isEmpty()); // LSC tables are read by the pages, not by the load
}

// ---------------------------------------------------------------- black levels

TEST(LoadBlc, EnabledBlocksPerPlatform)
{
    struct Row
    {
        int platform;
        bool blc0;
        bool blc1;
        std::vector<int> expected;
    };
    // The first table entry times 16, with the fraction dropped: 256.7 gives 4107.2 and so 4107,
    // 0.2 gives 3.2 and so 3. Enabled blocks add up, 4107 + 5.0 x 16 = 4187 for the red channel;
    // with both off the levels are 0. Platform 0 uses its one block although both flags are false
    // in its row.
    const Row rows[] = {
        {0, false, false, {4107, 1600, 1601, 3}},
        {1, true, false, {4107, 1600, 1601, 3}},
        {1, true, true, {4107 + 80, 1600 + 16, 1601 + 1, 3}},
        {1, false, true, {80, 16, 1, 0}},
        {1, false, false, {0, 0, 0, 0}},
        {3, true, true, {4107 + 80, 1600 + 16, 1601 + 1, 3}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.platform) + (row.blc0 ? " blc0" : "") + (row.blc1 ? " blc1" : ""));
        // Hides the table of cases for the rest of the loop body; row still refers to the outer
        // one.
        CalibRows rows = iqtest::blcRows(row.platform);
        const std::string base = row.platform == 0 ? "/ablc_calib/BlcTuningPara"
                                 : row.platform == 1 ? "/ablc_calib/BlcTuningPara"
                                                     : "/ablcV32_calib/Blc0TuningPara";
        const std::string second = row.platform == 1 ? "/ablc_calib/Blc1TuningPara" : "/ablcV32_calib/Blc1TuningPara";
        const double first[4] = {256.7, 100.0, 100.09, 0.2};
        const double added[4] = {5.0, 1.0, 0.07, 0.0};
        const char *channels[4] = {"R_Channel", "Gr_Channel", "Gb_Channel", "B_Channel"};
        for (int c = 0; c < 4; ++c) {
            // Entry i is i higher than entry 0, which moves the level by 16 per step, so reading
            // another entry than the first would not give the expected value.
            setValue(rows, base + "/BLC_Data/" + channels[c], numbers(13, [&](int i) { return first[c] + i; }));
            if (row.platform > 0)
                setValue(rows, second + "/BLC_Data/" + channels[c], numbers(13, [&](int i) { return added[c] + i; }));
        }
        if (row.platform > 0) {
            setValue(rows, base + "/enable", row.blc0 ? "1" : "0");
            setValue(rows, second + "/enable", row.blc1 ? "1" : "0");
        }
        IqSession s(rows, row.platform);
        ASSERT_TRUE(s.load());
        EXPECT_EQ(std::vector<int>(s.core->blackLevel, s.core->blackLevel + 4), row.expected);
    }
}

TEST(LoadBlc, FalseOnlyWithoutAnIqFile)
{
    calibtest::RecordingCore core(1);
    EXPECT_FALSE(core.load_blc_from_iq());
    // The starting value -1 stays when there is no document. With a document that lacks the
    // black-level subtree the levels become 0 instead, as the second half checks.
    EXPECT_EQ(core.blackLevel[0], -1);
    IqSession s(without(rootRows(2), {"/ablcV32_calib"}), 2);
    ASSERT_TRUE(s.load());
    EXPECT_EQ(std::vector<int>(s.core->blackLevel, s.core->blackLevel + 4), (std::vector<int>{0, 0, 0, 0}));
}

// ---------------------------------------------------------------- LSC tables

struct LscTable
{
    std::string illumination;
    std::string resolution;
    double vignetting;
    int first; // the tables hold first + channel x 1000 + node
};

CalibRows lscDocument(int platform, const std::vector<std::string> &lights, const std::vector<LscTable> &tables,
                      const std::string &sizesX, const std::string &sizesY)
{
    // The document has two resolutions, and the sizes passed in go to the first. The table and
    // light counts handed to the builder decide which indexed paths exist for setValue.
    const int resolutions = 2;
    CalibRows rows = iqtest::lscRows(platform, int(tables.size()), int(lights.size()), resolutions);
    setValue(rows, "/lsc_v2/common/resolutionAll/0/lsc_sect_size_x", sizesX);
    setValue(rows, "/lsc_v2/common/resolutionAll/0/lsc_sect_size_y", sizesY);
    for (size_t j = 0; j < lights.size(); ++j)
        setValue(rows, "/lsc_v2/alscCoef/illAll/" + std::to_string(j) + "/name", "\"" + lights[j] + "\"");
    const char *channels[4] = {"red", "greenR", "greenB", "blue"};
    for (size_t t = 0; t < tables.size(); ++t) {
        const std::string e = "/lsc_v2/tbl/tableAll/" + std::to_string(t);
        setValue(rows, e + "/illumination", "\"" + tables[t].illumination + "\"");
        setValue(rows, e + "/resolution", "\"" + tables[t].resolution + "\"");
        setValue(rows, e + "/vignetting", scalar(tables[t].vignetting));
        // 289 nodes are a 17 x 17 grid. Channel c starts at first + 1000 c, so the corner node
        // tells both table and channel: 3100 is channel 3 of the table that starts at 100.
        for (int c = 0; c < 4; ++c)
            setValue(rows, e + "/lsc_samples_" + channels[c] + "/uCoeff",
                     numbers(289, [&](int i) { return tables[t].first + c * 1000 + i; }));
    }
    return rows;
}

// Sixteen entries of 67, 68 add up to 8 x 135 = 1080 and sixteen of 120 to 1920, which is how the
// tests cover a 1920 x 1080 image.
std::string repeated(int count, const std::vector<int> &pattern)
{
    return numbers(count, [&](int i) { return pattern[size_t(i) % pattern.size()]; });
}

TEST(LoadLsc, SelectionOfTheTablesPerLight)
{
    // The loader compares the whole parts of the vignetting within one light, and a later table
    // must be strictly larger to replace an earlier one: 70.9 and 70.2 both count as 70, 0.5 and
    // 0.7 both as 0.
    const std::vector<LscTable> tables = {
        {"D65", "1920x1080", 70.9, 100}, {"D65", "1920x1080", 70.2, 200}, // equal after truncation: the first
        {"A", "1920x1080", 0.5, 300},    {"A", "1920x1080", 0.7, 400},    // all below 1: the first, not none
        {"TL84", "960x540", 90, 500},    {"TL84", "1920x1080", 20.5, 600}, {"TL84", "1920x1080", 21.0, 700},
    };
    // CWF is a listed light without a table: it must get 1024 in every node and a warning, not be
    // left out of the map.
    const CalibRows rows =
        lscDocument(1, {"D65", "A", "TL84", "CWF"}, tables, repeated(16, {120}), repeated(16, {67, 68}));
    IqSession s(rows, 1);
    // The RAW size gives the resolution name 1920x1080 that the tables are matched by, so it has
    // to be set before load_lsc_from_iq.
    s.core->rawOptions[0] = 1920;
    s.core->rawOptions[1] = 1080;
    ASSERT_TRUE(s.load());
    s.core->log.clear();
    ASSERT_TRUE(s.core->load_lsc_from_iq());
    EXPECT_EQ(s.core->lscTables.keys(), (QStringList{"A", "CWF", "D65", "TL84"}));
    auto firstOf = [&](const char *light, int channel) {
        return int(s.core->lscTables.value(light)[channel].at<uint16_t>(0, 0));
    };
    EXPECT_EQ(firstOf("D65", 0), 100);
    EXPECT_EQ(firstOf("D65", 3), 3100);
    EXPECT_EQ(firstOf("A", 1), 1300);
    EXPECT_EQ(firstOf("TL84", 2), 2700); // 21 > 20 replaces; the 960x540 table is another resolution
    // Channel 3 adds 3000, and row 16, column 16 is node 16 x 17 + 16 = 288, the last of the grid.
    // This also ties the member B to index 3.
    EXPECT_EQ(int(s.core->lscTables.value("TL84").B.at<uint16_t>(16, 16)), 700 + 3000 + 288);
    EXPECT_EQ(firstOf("CWF", 0), 1024);
    // The comparison yields a mask of the nodes that differ from 1024, so a count of 0 covers the
    // whole table.
    EXPECT_EQ(cv::countNonZero(s.core->lscTables.value("CWF").Gb != 1024), 0);
    EXPECT_EQ(s.core->log, QStringList{"Warning: lsc parameter under light source CWF were not found!!!"});
    EXPECT_EQ(s.core->lscSectorX[15], 120);
    EXPECT_EQ(s.core->lscSectorY[0], 67);
    EXPECT_EQ(s.core->lscSectorY[15], 68);
}

TEST(LoadLsc, PlatformZeroMirrorsItsEightSizes)
{
    // Platform 0 stores eight sizes for half the image: 100 to 170 add up to 1080, twice that is
    // 2160; four pairs of 60 and 75 make 540, twice that is 1080. The uneven values would show a
    // copy that is not mirrored.
    CalibRows rows = lscDocument(0, {"D65"}, {{"D65", "2160x1080", 50, 1}},
                                 numbers(8, [](int i) { return 100 + 10 * i; }), repeated(8, {60, 75}));
    setValue(rows, "/lsc_v2/common/resolutionAll/0/name", "\"2160x1080\"");
    IqSession s(rows, 0);
    s.core->rawOptions[0] = 2160; // 100..170 and back
    s.core->rawOptions[1] = 1080; // 60, 75 and back
    ASSERT_TRUE(s.load());
    ASSERT_TRUE(s.core->load_lsc_from_iq());
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(s.core->lscSectorX[j], 100 + 10 * j);
        EXPECT_EQ(s.core->lscSectorX[15 - j], 100 + 10 * j);
        EXPECT_EQ(s.core->lscSectorY[j], j % 2 ? 75 : 60);
        EXPECT_EQ(s.core->lscSectorY[15 - j], j % 2 ? 75 : 60);
    }
    // The table's first value 1, plus 1000 for channel 1, plus node 1.
    EXPECT_EQ(int(s.core->lscTables.value("D65").Gr.at<uint16_t>(0, 1)), 1002);
    // Another RAW width: no resolution of the list.
    s.core->rawOptions[0] = 1920;
    s.core->log.clear();
    EXPECT_FALSE(s.core->load_lsc_from_iq());
    EXPECT_EQ(s.core->log, QStringList{"->ERROR: Unknow LSC resolution 1920x1080"});
}

TEST(LoadLsc, SectorSizesMustCoverTheImage)
{
    struct Row
    {
        int platform;
        std::string x;
        std::string y;
        bool ok;
    };
    // On platform 0 the eight sizes count twice: 100 and 140 four times each make 960, so 1920;
    // 121 gives 1936 and fails. Platforms 1 and 2 list all sixteen: 68 throughout makes 1088
    // instead of 1080. A zero size is refused even where the sum fits, as in 8 x 240 = 1920.
    const Row rows[] = {
        {0, repeated(8, {120}), repeated(8, {67, 68}), true},
        {0, repeated(8, {100, 140}), repeated(8, {67, 68}), true},
        {0, repeated(8, {121}), repeated(8, {67, 68}), false},
        {1, repeated(16, {120}), repeated(16, {67, 68}), true},
        {1, repeated(16, {240, 0}), repeated(16, {67, 68}), false}, // sums right, a size of 0
        {2, repeated(16, {120}), repeated(16, {68}), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.platform) + " " + row.x + " " + row.y);
        const CalibRows doc = lscDocument(row.platform, {"D65"}, {{"D65", "1920x1080", 50, 1}}, row.x, row.y);
        IqSession s(doc, row.platform);
        s.core->rawOptions[0] = 1920;
        s.core->rawOptions[1] = 1080;
        ASSERT_TRUE(s.load());
        s.core->log.clear();
        // A marker to show that a refused document leaves the sector sizes alone.
        s.core->lscSectorX[0] = -7;
        EXPECT_EQ(s.core->load_lsc_from_iq(), row.ok);
        if (row.ok) {
            EXPECT_TRUE(s.core->log.isEmpty());
            int sum = 0;
            for (int v : s.core->lscSectorX)
                sum += v;
            EXPECT_EQ(sum, 1920);
            if (row.platform == 0)
                for (int j = 0; j < 8; ++j) {
                    EXPECT_EQ(s.core->lscSectorX[j], s.core->lscSectorX[15 - j]);
                    EXPECT_EQ(s.core->lscSectorY[j], s.core->lscSectorY[15 - j]);
                }
            EXPECT_EQ(s.core->lscTables.size(), 1);
        } else {
            EXPECT_EQ(s.core->log, QStringList{"->ERROR: LSC sector sizes of 1920x1080 do not match the image."});
            EXPECT_EQ(s.core->lscSectorX[0], -7);
            EXPECT_TRUE(s.core->lscTables.isEmpty());
        }
    }
}

TEST(LoadLsc, WithoutRawOptionsOrIqFile)
{
    calibtest::RecordingCore core(1);
    EXPECT_FALSE(core.load_lsc_from_iq());
    IqSession s(iqtest::lscRows(1), 1);
    ASSERT_TRUE(s.load());
    s.core->log.clear();
    EXPECT_FALSE(s.core->load_lsc_from_iq()); // RAW options still 0 x 0
    EXPECT_EQ(s.core->log, QStringList{"->ERROR: Unknow LSC resolution 0x0"});
}

// ---------------------------------------------------------------- gamma

TEST(LoadGamma, PointCountsAndPathsPerPlatform)
{
    struct Row
    {
        int platform;
        std::vector<CalibRow> curve;
        bool ok;
        int points;
    };
    auto curve = [](const std::string &path, int size) {
        // 10 * i + 5 is never 0, so a point that was read cannot be taken for the zero fill behind
        // the curve.
        return CalibRow{path, "u16", size, -1, "", numbers(size, [](int i) { return 10 * i + 5; })};
    };
    auto segnum = [](const std::string &path, const char *text) {
        return CalibRow{path, "enum", 1, -1, "GammaSegnum", std::string("\"") + text + "\""};
    };
    // GAMMATYPE_LOG takes all 45 points and GAMMATYPE_EQU the first 33 of the same 45. Platform 0
    // fails without the segment setting, and platform 2 fails with a curve under agamma_calib_V30,
    // which platform 1 accepts; in both failures the count is 49.
    const Row rows[] = {
        {0,
         {segnum("/agamma_calib/GammaTuningPara/Gamma_out_segnum", "GAMMATYPE_LOG"),
          curve("/agamma_calib/GammaTuningPara/Gamma_curve", 45)},
         true,
         45},
        {0,
         {segnum("/agamma_calib/GammaTuningPara/Gamma_out_segnum", "GAMMATYPE_EQU"),
          curve("/agamma_calib/GammaTuningPara/Gamma_curve", 45)},
         true,
         33},
        {0,
         {segnum("/agamma_calib_v10/GammaTuningPara/Gamma_out_segnum", "GAMMATYPE_LOG"),
          curve("/agamma_calib_v10/GammaTuningPara/Gamma_curve", 45)},
         true,
         45},
        {0, {curve("/agamma_calib/GammaTuningPara/Gamma_curve", 45)}, false, 49},
        {1, {curve("/agamma_calib_V30/GammaTuningPara/Gamma_curve", 49)}, true, 49},
        {1, {curve("/agamma_calib_v11/GammaTuningPara/Gamma_curve", 49)}, true, 49},
        {2, {curve("/agamma_calib_V30/GammaTuningPara/Gamma_curve", 49)}, false, 49},
        {4, {curve("/agamma_calib_v11/GammaTuningPara/Gamma_curve", 49)}, true, 49},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.platform) + " " + row.curve.back().path);
        CalibRows doc = iqtest::blcRows(row.platform);
        doc.insert(doc.end(), row.curve.begin(), row.curve.end());
        IqSession s(doc, row.platform);
        ASSERT_TRUE(s.load());
        EXPECT_EQ(s.core->log.contains("->ERROR: Failed to load the Gamma parameter!"), !row.ok);
        EXPECT_EQ(s.core->gammaPointCount, row.points);
        for (int i = 0; i < kGammaMaxPoints; ++i) {
            // With GAMMATYPE_EQU point 32 is 325 and the points from 33 on are 0. After a failure
            // the three curves and the selected one are 0 throughout.
            const float expected = row.ok && i < row.points ? float(10 * i + 5) : 0.0f;
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(s.core->gammaCurves[k][i], expected) << k << " " << i;
            EXPECT_EQ(s.core->selectedGamma[i], i < row.points ? expected : 0.0f) << i;
        }
    }
}

TEST(LoadGamma, AShorterCurveKeepsNoValueOfTheLastFile)
{
    CalibRows doc = iqtest::blcRows(2);
    doc.push_back(CalibRow{"/agamma_calib_v11/GammaTuningPara/Gamma_curve", "u16", 10, -1, "",
                           numbers(10, [](int i) { return i + 1; })});
    IqSession s(doc, 2);
    // Values as an earlier file would leave them. The ten points of this document fill entries 0
    // to 9, and the entries behind must be zeroed rather than keep 777.
    for (auto &curve : s.core->gammaCurves)
        std::fill(curve, curve + kGammaMaxPoints, 777.0f);
    ASSERT_TRUE(s.load());
    EXPECT_EQ(s.core->gammaCurves[1][9], 10.0f);
    EXPECT_EQ(s.core->gammaCurves[1][10], 0.0f);
    EXPECT_EQ(s.core->gammaCurves[2][48], 0.0f);
    EXPECT_EQ(s.core->selectedGamma[48], 0.0f);
}

// ---------------------------------------------------------------- CCM

TEST(LoadCcm, LargestSaturationPerLightAndIdentityWithoutOne)
{
    for (int platform : {1, 3}) {
        SCOPED_TRACE(platform);
        const std::string root = platform <= 1 ? "/ccm_calib" : "/ccm_calib_v2";
        CalibRows rows = iqtest::ccmRows(root.c_str(), 4, 3);
        const char *lights[3] = {"A", "D65", "HZ"};
        for (int i = 0; i < 3; ++i)
            setValue(rows, root + "/TuningPara/aCcmCof/" + std::to_string(i) + "/name",
                     std::string("\"") + lights[i] + "\"");
        struct Matrix
        {
            const char *light;
            double saturation;
        };
        // By whole parts the saturations are 80, 0, 99 and 99. D65 goes to matrix 2, since 99.1 is
        // not larger than 99.9 once both are cut to 99; A keeps its matrix at 0; HZ has none.
        const Matrix matrices[4] = {{"D65", 80.6}, {"A", 0.4}, {"D65", 99.9}, {"D65", 99.1}};
        for (int k = 0; k < 4; ++k) {
            const std::string e = root + "/TuningPara/matrixAll/" + std::to_string(k);
            setValue(rows, e + "/illumination", std::string("\"") + matrices[k].light + "\"");
            setValue(rows, e + "/saturation", scalar(matrices[k].saturation));
            // Matrix k holds 10 k to 10 k + 8 row by row, so element (2, 1) of matrix 2 is 20 + 7
            // = 27 and element (1, 1) of matrix 1 is 10 + 4 = 14.
            setValue(rows, e + "/ccMatrix", numbers(9, [&](int i) { return k * 10 + i; }));
        }
        IqSession s(rows, platform);
        ASSERT_TRUE(s.load());
        EXPECT_EQ(s.core->ccmMatrices.keys(), (QStringList{"A", "D65", "HZ"}));
        EXPECT_EQ(s.core->ccmMatrices.value("D65").at<float>(0, 0), 20.0f); // 99.9 and 99.1 tie: the first
        EXPECT_EQ(s.core->ccmMatrices.value("D65").at<float>(2, 1), 27.0f);
        EXPECT_EQ(s.core->ccmMatrices.value("A").at<float>(1, 1), 14.0f);   // below 1, still chosen
        const cv::Mat hz = s.core->ccmMatrices.value("HZ");
        EXPECT_EQ(cv::norm(hz, cv::Mat::eye(3, 3, CV_32FC1), cv::NORM_INF), 0);
        EXPECT_TRUE(s.core->log.contains("Warning: CcmMatrix under light source HZ were not found!!!"));
    }
}

// ---------------------------------------------------------------- saves

TEST(SaveIqFile, PageAndMenuSaves)
{
    IqSession s(iqtest::blcRows(1), 1);
    EXPECT_FALSE(s.core->save_iq_file());
    EXPECT_FALSE(s.core->save_iq_file_from_menu());
    EXPECT_EQ(s.core->log, (QStringList{"->INFO: Please load IQ file at first.", "->INFO: Please load IQ file at first."}));
    EXPECT_TRUE(s.prompts().shown().isEmpty()); // nothing asked
    ASSERT_TRUE(s.load());
    s.core->log.clear();
    s.prompts().clear();

    const QString page = s.path("page.json");
    s.prompts().queueFileName(page);
    ASSERT_TRUE(s.core->save_iq_file());
    EXPECT_EQ(s.core->log, QStringList{"->INFO: Save parameter to " + page});
    EXPECT_EQ(s.core->iqFilePath, page);
    const auto shown = s.prompts().shown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].kind, "save-file");
    EXPECT_EQ(shown[0].title, "Save IQ File");
    EXPECT_EQ(shown[0].text, s.files.iqPath);
    EXPECT_EQ(shown[0].filter, "Json(*.json)");
    // The switch is saved off (the model writes bools as 0/1).
    QFile saved(page);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The byte array lives until the end of this statement and is zero-terminated, as the parser
    // needs.
    cJSON *root = cJSON_Parse(saved.readAll().constData());
    ASSERT_NE(root, nullptr);
    // cJSON_GetObjectItem gives null for a null parent, so a missing level ends at the check below
    // instead of in a crash.
    const cJSON *enable = cJSON_GetObjectItem(cJSON_GetObjectItem(cJSON_GetObjectItem(root, "sys_static_cfg"), "algoSwitch"), "enable");
    ASSERT_NE(enable, nullptr);
    EXPECT_EQ(cJSON_GetNumberValue(enable), 0);
    cJSON_Delete(root);

    // The menu save leaves the start file; failures say which save failed.
    s.core->log.clear();
    const QString menu = s.path("menu.json");
    s.prompts().queueFileName(menu);
    ASSERT_TRUE(s.core->save_iq_file_from_menu());
    EXPECT_EQ(s.core->iqFilePath, page);
    EXPECT_TRUE(QFileInfo::exists(menu));
    const QString unwritable = s.path("missing/folder/x.json");
    s.prompts().queueFileName(unwritable);
    EXPECT_FALSE(s.core->save_iq_file_from_menu());
    EXPECT_EQ(s.core->iqFilePath, page);
    s.prompts().queueFileName(unwritable);
    EXPECT_FALSE(s.core->save_iq_file());
    EXPECT_EQ(s.core->iqFilePath, unwritable); // kept for the next dialog
    EXPECT_EQ(s.core->log, (QStringList{"->INFO: Save parameter to " + menu, "->INFO: Failed to save IQ xml.",
                                        "->INFO: Failed to save IQ file."}));
    // A cancelled dialog ends silently.
    s.core->log.clear();
    // The queued names are used up, so this dialog counts as cancelled.
    EXPECT_FALSE(s.core->save_iq_file());
    EXPECT_TRUE(s.core->log.isEmpty());
}

// ---------------------------------------------------------------- Save Html File

class SaveHtml : public ::testing::Test
{
protected:
    SaveHtml() : session(iqtest::blcRows(1), 1)
    {
        QDir(session.path(QString())).mkpath("simulator/config");
    }

    // A stand-in paramreport: records its arguments, then writes the output or exits 1.
    void installParamreport(bool succeed)
    {
        const QString tool = simulator_tool_path("paramreport");
        QFile script(tool);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The arguments go one per line into a file beside the script, and $2 is the output path,
        // so the success branch writes the html there. The failing one records them too before it
        // exits.
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/arguments.txt\"\n");
        script.write(succeed ? "printf '<html/>' > \"$2\"\n" : "exit 1\n");
        // The file must be closed before it is run: Linux refuses to execute one that is open for
        // writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The temporary QFile closes at the end of the statement and leaves an empty file; its
    // existence is what the tests need.
    void writeConfigDat() { QFile(session.path("simulator/config/config.dat")).open(QIODevice::WriteOnly); }

    // Runs Save Html and waits (at most 10 s) for its result line.
    QStringList saveAndWait()
    {
        session.core->save_html_file_from_menu();
        QElapsedTimer timer;
        timer.start();
        // The tool runs beside the test and its end arrives as an event, so the loop must keep
        // processing events. The log has to be empty before the call, or an old line ends the wait
        // at once; on a timeout the list comes back empty.
        while (session.core->log.isEmpty() && timer.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(5);
        }
        return session.core->log;
    }

    QStringList recordedArguments()
    {
        QFile f(session.path("simulator/arguments.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // The last line ends with a newline, which would otherwise add an empty entry.
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    IqSession session;
};

TEST_F(SaveHtml, RunsParamreportOnTheConfigurationAndReportsItsSuccess)
{
    installParamreport(true);
    writeConfigDat();
    // The tool receives absolute paths under the current folder, which must therefore be the
    // session's folder.
    const QString config = QDir::currentPath() + "/simulator/config";
    EXPECT_EQ(saveAndWait(), QStringList{"->INFO: Html saved successfully."});
    EXPECT_EQ(recordedArguments(), (QStringList{config + "/config.dat", config + "/config.html", "-go", "14"}));
    const auto shown = session.prompts().shown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].kind, "item");
    EXPECT_EQ(shown[0].title, "VXISP Calibration Tool");
    EXPECT_EQ(shown[0].text, "Scene Mode");
    EXPECT_EQ(shown[0].filter, "Normal\nHDR\nGray");
    EXPECT_EQ(shown[1].text, "Sensor Mode");
    EXPECT_EQ(shown[1].filter, "Lcg\nHcg");
}

TEST_F(SaveHtml, WithoutConfigDatNothingStarts)
{
    installParamreport(true);
    const QString dat = QDir::currentPath() + "/simulator/config/config.dat";
    EXPECT_EQ(saveAndWait(), QStringList{"->ERROR: Can not find " + dat + "."});
    // The script records its arguments whenever it runs, so an empty list means that it was not
    // started.
    EXPECT_TRUE(recordedArguments().isEmpty());
}

TEST_F(SaveHtml, AFailingOrMissingParamreportIsReported)
{
    installParamreport(false);
    writeConfigDat();
    EXPECT_EQ(saveAndWait(), QStringList{"->ERROR: Failed to save Html file (exit status 1)."});
    session.core->log.clear();
    QFile::remove(simulator_tool_path("paramreport"));
    const QStringList log = saveAndWait();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("->ERROR: Failed to save Html file (")) << qPrintable(log[0]);
    // A tool that cannot start has no exit status, so its message must differ from that of a tool
    // which exits with 1.
    EXPECT_NE(log[0], "->ERROR: Failed to save Html file (exit status 1).");
}

TEST_F(SaveHtml, ACoreGoneBeforeParamreportEndsIsNotTold)
{
    QFile script(simulator_tool_path("paramreport"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The pause keeps the tool running while the core is destroyed further down, so its end
    // arrives with no core left.
    script.write("#!/bin/sh\nsleep 0.3\nprintf x > \"$2\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeConfigDat();
    session.core->save_html_file_from_menu();
    session.core.reset();
    QElapsedTimer timer;
    timer.start();
    // The output shows that the tool went on without the core; the steps after it give a late
    // callback time to reach the destroyed object, if one were still connected.
    while (!QFileInfo::exists(session.path("simulator/config/config.html")) && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int i = 0; i < 20; ++i) { // the finished signal and the deferred delete
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    // processEvents outside a running event loop does not carry out deferred deletes, so they are
    // sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(QFileInfo::exists(session.path("simulator/config/config.html")));
}

} // namespace
