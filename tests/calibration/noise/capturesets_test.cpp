// Capture sets: the listing checks and the four-file sets of both noise pages, with their copies,
// averages, log-domain averages, lines and boxes, as one table of folders.
#include "capturesets.h"
#include "noisefixtures.h"

#include "calibrationcore.h"
#include "calibration/noise/core/leveltransforms.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace noisefix;

namespace {

// The bytes are written as given, so a case can also supply a frame that is too short or a
// container that is none.
struct FileSpec
{
    QString name;
    QByteArray bytes;
};

// A frame whose samples all have one value. The default serves the captures whose contents do not
// matter to the case.
FileSpec raw(const QString &name, uint16_t value = 100) { return {name, raw16(flatSamples(value))}; }

// One folder and everything loading it should produce. The cases fill the members by position, so
// their order must not change without the table. An empty sets member also states that the load
// fails, since the test derives the expected ok from it. bits and averages come last so that most
// cases can omit them.
struct SetCase
{
    const char *label;
    int platform;
    bool ynrPage;
    std::vector<FileSpec> files;
    // Lines of both stages share one list, so a line from the listing must come before those from
    // the build.
    QStringList lines;                    // every line of the listing and the build, in order
    QString box;                          // the box that ended it, if any
    std::map<int, QStringList> sets;      // ISO -> file names
    // May be given in any order; the test sorts it. Files written before a failure belong here
    // too, because a failed load does not remove them.
    QStringList written;                  // files the load added to the folder
    int bits = 10;
    // Also used for converted singles and unpacked containers, not just for averages: in the
    // container case it checks that 300 and 601 arrive unchanged.
    std::map<QString, uint16_t> averages; // written file -> its every sample
};

const QString L = "lowL", H = "highL", S = "single", M = "multiple";

// Runs the listing and, when it passes, the build, as the GIC & Bayer NR page does (without its
// dialog and ISO check).
struct SetRun
{
    // The constructor does the whole run and leaves the results in the members for the tests to
    // read. The files live in the temporary folder of this object, so anything read from disk has
    // to be read while it exists.
    explicit SetRun(const SetCase &c) : core(c.platform)
    {
        // The core parses the file names and the options are what the captures are checked
        // against, so both are given the same width, height, bits and Bayer order.
        core.rawOptions[0] = kWidth;
        core.rawOptions[1] = kHeight;
        core.rawOptions[2] = c.bits;
        core.rawOptions[3] = 0;
        // EXPECT rather than ASSERT, because the fatal form returns and cannot be used in a
        // constructor.
        for (const FileSpec &f : c.files)
            EXPECT_TRUE(writeBytes(dir.filePath(f.name), f.bytes)) << f.name.toStdString();
        // Taken after the captures are written and before the listing, so the difference from a
        // later listing is what the load added.
        before = filesIn(dir.path());
        options.tag = c.ynrPage ? "YNR & MFNR" : "GIC & Bayer NR";
        options.platform = c.platform;
        options.ynrPage = c.ynrPage;
        options.width = kWidth;
        options.height = kHeight;
        options.bits = c.bits;
        options.bayer = 0;
        // Both stages get this one sink, which keeps their lines in the order they were reported.
        const auto sink = [this](const QString &line) { lines << line; };
        // The parser is passed as a callback, so the listing itself needs no core. A folder that
        // mixes sizes, bit depths or Bayer orders with the options is refused at this stage,
        // before anything is written.
        listing = list_noise_captures(dir.path(), options,
                                      [this](const QStringList &names, QMultiMap<int, RawCaptureInfo> &captures) {
                                          core.parse_raw_file_names(names, captures);
                                      },
                                      sink);
        box = listing.box;
        // outcome then keeps its default state, which the table test reads as not ok and without
        // sets. An empty box is possible here as well: a folder without captures reports a line
        // instead.
        if (!listing.ok)
            return;
        CaptureSetJob job;
        job.options = options;
        job.folder = dir.path();
        job.isos = listing.isos;
        job.captures = listing.captures;
        job.logMode = listing.logMode;
        job.vxrawFolder = listing.vxrawFolder;
        // The simulator names are looked up beforehand and carried in the job, because the build
        // receives nothing but the job and the sink. A name missing from this map could not be
        // asked for later.
        for (const QString &name : simulator_name_queries(listing.captures))
            job.simulatorNames.insert(name, core.simulator_raw_name(name));
        // Every ISO gets 64 on its four channels. The log-domain average subtracts it, so the
        // expected value in the log mode test depends on this number.
        for (int iso : listing.isos)
            job.blackLevels.insert(iso, {64, 64, 64, 64});
        outcome = build_capture_sets(job, sink);
        // The box is replaced on failure alone, so a successful build leaves the one from the
        // listing, which is empty when the listing passed.
        if (!outcome.ok)
            box = outcome.box;
    }

    // Declared first, so the folder is created before the other members and removed after them.
    QTemporaryDir dir;
    CalibrationCore core;
    CaptureSetOptions options;
    CaptureListing listing;
    CaptureSetOutcome outcome;
    QStringList lines;
    QString box;
    QStringList before;
};

// A complete set has four paths per ISO in a fixed order: lowL single, lowL multiple, highL
// single, highL multiple, whatever order the captures were found in. The Bayer NR cases expect one
// progress line per finished ISO; the YNR cases expect none.
std::vector<SetCase> setCases()
{
    const QString bnr = "->INFO(GIC & Bayer NR): current progress  %1";
    // The prefix holds '_' fields 0 to 8 of a capture name, so whatever is appended starts with
    // field 9, the light level that the expected warning speaks of.
    const QString a = "vxisp_cap_D65_64_48_10b_2x_0.01s_1_";
    const QString midL = "the light level is read from '_' field 9 (counted from 0), which holds \"midL\", not lowL or "
                         "highL; a capture name reads vxisp_<tool>_<light>_<width>_<height>_<bits>b_<gain>x_<seconds>s_"
                         "<n>_<lowL|highL>_<single|multiple>_<n>.raw.";
    // A level with capture-named singles and no multiple gets one by averaging, and its latest
    // single is converted. Platform 3 does this on the YNR page but not on the other, where three
    // files remain. The YNR case gives (4 + 6 + 6 + 1.5) / 3 = 5.83, stored as 5. With the short
    // frame left out, (10 + 11 + 1) / 2 = 11; dividing by all three would give 7. Singles that
    // already have simulator names are each counted as they are, so two of them and a multiple
    // make five files.
    return {
        {"four capture-named files are copied under their simulator names",
         0, false,
         {raw(captureName(L, S)), raw(captureName(L, M)), raw(captureName(H, S)), raw(captureName(H, M))},
         {bnr.arg("100.00%")}, "",
         {{100, {simulatorName(L, S), simulatorName(L, M), simulatorName(H, S), simulatorName(H, M)}}},
         {simulatorName(H, M), simulatorName(H, S), simulatorName(L, M), simulatorName(L, S)}},
        {"three lowL singles 1, 2, 2 average to 2; the latest single is converted",
         0, false,
         {raw(captureName(L, S, 0), 1), raw(captureName(L, S, 1), 2), raw(captureName(L, S, 2), 2),
          raw(captureName(H, S)), raw(captureName(H, M))},
         {bnr.arg("100.00%")}, "",
         {{100, {simulatorName(L, S), simulatorName(L, M), simulatorName(H, S), simulatorName(H, M)}}},
         {simulatorName(H, M), simulatorName(H, S), simulatorName(L, M), simulatorName(L, S)}, 10,
         {{simulatorName(L, M), 2}, {simulatorName(L, S), 2}}},
        {"two singles 1 and 2 average to 2 ((3 + 1) / 2)",
         1, false,
         {raw(captureName(L, S, 0), 1), raw(captureName(L, S, 1), 2), raw(captureName(H, S)), raw(captureName(H, M))},
         {bnr.arg("100.00%")}, "",
         {{100, {simulatorName(L, S), simulatorName(L, M), simulatorName(H, S), simulatorName(H, M)}}},
         {simulatorName(H, M), simulatorName(H, S), simulatorName(L, M), simulatorName(L, S)}, 10,
         {{simulatorName(L, M), 2}}},
        {"two named singles and a named multiple make five files",
         0, false,
         {raw("2xlowLsingle1_64_48_10_0_100.raw"), raw("2xlowLsingle2_64_48_10_0_100.raw"),
          raw("2xlowLmultiple1_64_48_10_0_100.raw"), raw("2xhighLsingle1_64_48_10_0_100.raw"),
          raw("2xhighLmultiple1_64_48_10_0_100.raw")},
         {}, "ISO(100) : The number of files that meet the requirements is 5 != 4", {}, {}},
        {"platform 3 averages nothing: three files",
         3, false,
         {raw(captureName(L, S, 0)), raw(captureName(L, S, 1)), raw(captureName(L, S, 2)), raw(captureName(H, S)),
          raw(captureName(H, M))},
         {}, "ISO(100) : The number of files that meet the requirements is 3 != 4", {},
         {simulatorName(H, M), simulatorName(H, S), simulatorName(L, S)}},
        {"the YNR page averages on platform 3 too",
         3, true,
         {raw(captureName(L, S, 0), 4), raw(captureName(L, S, 1), 6), raw(captureName(L, S, 2), 6),
          raw(captureName(H, S)), raw(captureName(H, M))},
         {}, "",
         {{100, {simulatorName(L, S), simulatorName(L, M), simulatorName(H, S), simulatorName(H, M)}}},
         {simulatorName(H, M), simulatorName(H, S), simulatorName(L, M), simulatorName(L, S)}, 10,
         {{simulatorName(L, M), 5}}},
        {"a short .raw is not read: the average divides by the frames read",
         1, true,
         {raw(captureName(L, S, 0), 10), {captureName(L, S, 1), raw16(flatSamples(90, kWidth, kHeight - 1))},
          raw(captureName(L, S, 2), 11), raw(captureName(H, S)), raw(captureName(H, M))},
         {"Open " + captureName(L, S, 1) + "failed!"}, "",
         {{100, {simulatorName(L, S), simulatorName(L, M), simulatorName(H, S), simulatorName(H, M)}}},
         {simulatorName(H, M), simulatorName(H, S), simulatorName(L, M), simulatorName(L, S)}, 10,
         {{simulatorName(L, M), 11}}},
        {"no frame read gives no averaged file and the four-file box",
         1, true,
         {{captureName(L, S, 0), QByteArray("short")}, {captureName(L, S, 1), QByteArray("short")},
          raw(captureName(H, S)), raw(captureName(H, M))},
         {"Open " + captureName(L, S, 1) + "failed!", "Open " + captureName(L, S, 0) + "failed!"},
         "ISO(100) : The number of files that meet the requirements is 3 != 4", {},
         {simulatorName(H, M), simulatorName(H, S), simulatorName(L, S)}},
        {"containers are unpacked; the page of .vxraw captures",
         0, false,
         {{captureName(L, S, 0, "2", 10, ".vxraw"), vxraw(flatSamples(300))},
          {captureName(L, M, 0, "2", 10, ".vxraw"), vxraw(flatSamples(301))},
          {captureName(H, S, 0, "2", 10, ".vxraw"), vxraw(flatSamples(600))},
          {captureName(H, M, 0, "2", 10, ".vxraw"), vxraw(flatSamples(601))}},
         {bnr.arg("100.00%")}, "",
         {{100, {simulatorName(L, S), simulatorName(L, M), simulatorName(H, S), simulatorName(H, M)}}},
         {simulatorName(H, M), simulatorName(H, S), simulatorName(L, M), simulatorName(L, S)}, 10,
         {{simulatorName(L, S), 300}, {simulatorName(H, M), 601}}},
        {"a container that cannot be unpacked is not added",
         0, false,
         {{captureName(L, S, 0, "2", 10, ".vxraw"), QByteArray("not a container")},
          {captureName(L, M, 0, "2", 10, ".vxraw"), vxraw(flatSamples(301))},
          {captureName(H, S, 0, "2", 10, ".vxraw"), vxraw(flatSamples(600))},
          {captureName(H, M, 0, "2", 10, ".vxraw"), vxraw(flatSamples(601))}},
         {"->ERROR(GIC & Bayer NR): Load *.vxraw failed!"},
         "ISO(100) : The number of files that meet the requirements is 3 != 4", {},
         {simulatorName(H, M), simulatorName(H, S), simulatorName(L, M)}},
        {".raw captures hide .vxraw ones",
         0, false,
         {raw(captureName(L, S)), raw(captureName(L, M)), raw(captureName(H, S)), raw(captureName(H, M)),
          {captureName(L, S, 5, "8", 10, ".vxraw"), vxraw(flatSamples(1))}},
         {bnr.arg("100.00%")}, "",
         {{100, {simulatorName(L, S), simulatorName(L, M), simulatorName(H, S), simulatorName(H, M)}}},
         {simulatorName(H, M), simulatorName(H, S), simulatorName(L, M), simulatorName(L, S)}},
        {"a name without a light level or a kind is skipped with a line",
         0, false,
         {raw(captureName(L, S)), raw(captureName(L, M)), raw(captureName(H, S)), raw(captureName(H, M)),
          raw(a + "midL_single_0.raw"), raw("4xlowLpair_64_48_10_0_200.raw")},
         {"->WARNING(GIC & Bayer NR): 4xlowLpair_64_48_10_0_200.raw skipped: the light level and the kind are read "
          "from '_' field 0, which holds \"4xlowLpair\" and names no kind (single, multiple); a simulator name reads "
          "<gain>x<lowL|highL><single|multiple><n>_<width>_<height>_<bits>_<bayer>_<more>.raw.",
          "->WARNING(GIC & Bayer NR): " + a + "midL_single_0.raw skipped: " + midL,
          bnr.arg("100.00%")},
         "",
         {{100, {simulatorName(L, S), simulatorName(L, M), simulatorName(H, S), simulatorName(H, M)}}},
         {simulatorName(H, M), simulatorName(H, S), simulatorName(L, M), simulatorName(L, S)}},
        {"two ISOs report their progress",
         1, false,
         {raw(captureName(L, S)), raw(captureName(L, M)), raw(captureName(H, S)), raw(captureName(H, M)),
          raw(captureName(L, S, 0, "4")), raw(captureName(L, M, 0, "4")), raw(captureName(H, S, 0, "4")),
          raw(captureName(H, M, 0, "4"))},
         {bnr.arg("50.00%"), bnr.arg("100.00%")}, "",
         {{100, {simulatorName(L, S), simulatorName(L, M), simulatorName(H, S), simulatorName(H, M)}},
          {200,
           {simulatorName(L, S, "4"), simulatorName(L, M, "4"), simulatorName(H, S, "4"), simulatorName(H, M, "4")}}},
         {simulatorName(H, M), simulatorName(H, S), simulatorName(L, M), simulatorName(L, S),
          simulatorName(H, M, "4"), simulatorName(H, S, "4"), simulatorName(L, M, "4"), simulatorName(L, S, "4")}},
        {"a size other than the RAW options'",
         0, false,
         {raw(captureName(L, S)), raw(captureName(H, S, 0, "2", 10, ".raw", "D65", 32, 48))},
         {}, "Resolution is error , load " + captureName(H, S, 0, "2", 10, ".raw", "D65", 32, 48) + " failed!", {},
         {}},
        {"a bit depth other than the RAW options'",
         0, false, {raw(captureName(L, S, 0, "2", 12))},
         {}, "Bits is error , load " + captureName(L, S, 0, "2", 12) + " failed!", {}, {}},
        {"a Bayer order other than the RAW options'",
         0, false, {raw("2xlowLsingle1_64_48_10_3_100.raw")},
         {}, "Bayer pattern is error , load 2xlowLsingle1_64_48_10_3_100.raw failed!", {}, {}},
        {"no .raw and no .vxraw", 0, false, {raw("notes.txt")},
         {"->ERROR(GIC & Bayer NR) : Imported file does not exist!"}, "", {}, {}},
        {"no capture names a level and a kind", 0, true, {raw(a + "midL_single_0.raw")},
         {"->WARNING(YNR & MFNR): " + a + "midL_single_0.raw skipped: " + midL},
         " Imported file does not exist!", {}, {}},
    };
}

// GoogleTest finds this by its name and uses it to print the parameter. The label is enough; the
// default would dump the bytes of the struct.
void PrintTo(const SetCase &c, std::ostream *os) { *os << c.label; }

class CaptureSetTable : public ::testing::TestWithParam<SetCase>
{
};

} // namespace

// Compares the reports first, then the sets, then the folder. Most checks are EXPECT so that one
// run shows every difference of a case.
TEST_P(CaptureSetTable, ListsBuildsAndReports)
{
    const SetCase &c = GetParam();
    SetRun run(c);
    EXPECT_EQ(run.lines, c.lines) << run.lines.join('\n').toStdString();
    EXPECT_EQ(run.box, c.box);
    std::map<int, QStringList> sets;
    for (auto it = run.outcome.sets.cbegin(); it != run.outcome.sets.cend(); ++it) {
        QStringList names;
        for (const QString &path : it.value()) {
            // The sets hold full paths. The folder is random for each run, so it is checked once
            // here and cut off before the names are compared with the table.
            EXPECT_TRUE(path.startsWith(run.dir.path() + "/")) << path.toStdString();
            names << path.mid(path.lastIndexOf('/') + 1);
        }
        sets[it.key()] = names;
    }
    EXPECT_EQ(sets, c.sets);
    // Success and a non-empty expectation must go together: a load that reports a failure yet is
    // listed with sets fails here, and so does the reverse.
    EXPECT_EQ(run.outcome.ok, !c.sets.empty());
    QStringList added;
    // Only the expected list is sorted below, so the comparison relies on filesIn() returning its
    // names in sorted order.
    for (const QString &name : filesIn(run.dir.path()))
        if (!run.before.contains(name))
            added << name;
    QStringList written = c.written;
    written.sort();
    EXPECT_EQ(added, written);
    // The captures stay as they were.
    for (const FileSpec &f : c.files)
        EXPECT_EQ(readBytes(run.dir.filePath(f.name)), f.bytes) << f.name.toStdString();
    for (const auto &avg : c.averages) {
        const std::vector<uint16_t> samples = samplesOf(run.dir.filePath(avg.first));
        // The size is checked first and ends the test when it is wrong, since a missing file or a
        // cut frame would otherwise show up as a long list of samples.
        ASSERT_EQ(samples.size(), size_t(kWidth * kHeight)) << avg.first.toStdString();
        EXPECT_EQ(samples, flatSamples(avg.second)) << avg.first.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, CaptureSetTable, ::testing::ValuesIn(setCases()),
                         [](const ::testing::TestParamInfo<SetCase> &info) {
                             std::string name;
                             // Test names allow letters, digits and underscores, so every other
                             // character is replaced. The cast is needed because isalnum() is
                             // undefined for negative char values.
                             for (const char *p = info.param.label; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             // The index keeps the names unique when two labels agree in their
                             // first 40 characters. "no .raw and no .vxraw" becomes
                             // "16_no__raw_and_no__vxraw".
                             return std::to_string(info.index) + "_" + name.substr(0, 40);
                         });

// Half the frame count is added before the division is cut off, which rounds to the nearest value
// with ties going up: 3 / 2 = 1.5 becomes 2.
TEST(CaptureSets, AveragedSampleDividesByTheFramesRead)
{
    EXPECT_EQ(averaged_sample(1 + 2 + 2, 3), 2); // (5 + 1.5) / 3 = 2.17
    EXPECT_EQ(averaged_sample(1 + 2, 2), 2);     // (3 + 1) / 2
    EXPECT_EQ(averaged_sample(1 + 1 + 2, 3), 1); // (4 + 1.5) / 3 = 1.83
    // The largest possible frames must not wrap: the sum 196605 exceeds 16 bits, and (196605 +
    // 1.5) / 3 = 65535.5 is cut to 65535, which still fits a sample.
    EXPECT_EQ(averaged_sample(3 * 65535, 3), 65535);
}

TEST(CaptureSets, PlatformTwoLogModeFromOneLogFile)
{
    // A .vxlog for ISO 100 highL turns the log mode on for every ISO. ISO 100 lowL: two singles
    // give a converted single and a log-domain average; highL: its single and the .vxlog. ISO 200
    // lowL has one single and no log file: one path, so its set fails.
    SetCase c{"log mode", 2, false,
              {raw(captureName(L, S, 0), 1023), raw(captureName(L, S, 1), 1023), raw(captureName(H, S)),
               raw("2xhighLmultiple1_64_48_10_0_100_10_1024_1024_1024_1024.vxlog"),
               raw(captureName(L, S, 0, "4")), raw(captureName(H, S, 0, "4")),
               raw(captureName(H, M, 0, "4"))},
              {}, "", {}, {}};
    SetRun run(c);
    EXPECT_TRUE(run.listing.logMode);
    // The average is named like the .vxlog given for highL, with lowL in its place. It is a
    // different file type from the plain average, which would be a .raw.
    const QString logName = "2xlowLmultiple1_64_48_10_0_100_10_1024_1024_1024_1024.vxlog";
    // The second path is the highL single. In log mode the .raw multiple of ISO 200 is not
    // counted, otherwise the number here would be 3.
    EXPECT_EQ(run.box, "ISO(200) : The number of files that meet the requirements is 2 != 4");
    // ISO 100 is finished before ISO 200 fails, so its 50.00% has already been reported; the
    // 100.00% line must not follow.
    EXPECT_EQ(run.lines, QStringList{"->INFO(GIC & Bayer NR): current progress  50.00%"});
    // 1023 at 10 bits: v = 4092 - 64 = 4028, accumulated as (T[4028] + 8) >> 4 per frame.
    LevelTransform t;
    init_trans_transform(t);
    // Adding 8 before the shift by 4 rounds the division by 16 to the nearest value. Both singles
    // hold the same samples, so their average equals the value of one frame and no second rounding
    // has to be modelled here.
    const uint16_t expected = uint16_t((trans_table_value(t, 4028) + 8) >> 4);
    EXPECT_EQ(samplesOf(run.dir.filePath(logName)), flatSamples(expected));
    // The converted single of ISO 100 stays in the folder even though the load as a whole failed.
    EXPECT_TRUE(QFile::exists(run.dir.filePath(simulatorName(L, S))));

    // The same folder without its ISO 200 captures builds the ISO 100 set in log mode.
    SetCase ok = c;
    // Keeps the first four entries, the three ISO 100 captures and the .vxlog, so the order of the
    // files in c matters. The new run has its own folder and cannot pick up anything the first one
    // wrote.
    ok.files.resize(4);
    SetRun again(ok);
    ASSERT_TRUE(again.outcome.ok) << again.box.toStdString();
    QStringList names;
    for (const QString &p : again.outcome.sets.value(100))
        names << p.mid(p.lastIndexOf('/') + 1);
    // The fixed order of a set holds in log mode too: each level gives its single first and then
    // its .vxlog, whether that was averaged here or supplied.
    EXPECT_EQ(names, (QStringList{simulatorName(L, S), logName, simulatorName(H, S),
                                  "2xhighLmultiple1_64_48_10_0_100_10_1024_1024_1024_1024.vxlog"}));
}

TEST(CaptureSets, NamedSinglesInLogModeNameTheirAverageByTheIso)
{
    // The singles already have simulator names, so both stay in the set under those names.
    // Together with their average and the highL single they make the four files; the .raw highL
    // multiple is left out.
    SetCase c{"named log", 2, false,
              {raw("8xlowLsingleA_64_48_10_0_400_1.raw", 500), raw("8xlowLsingleB_64_48_10_0_400_2.raw", 500),
               raw("8xhighLsingle_64_48_10_0_400.raw"), raw("8xhighLmultiple_64_48_10_0_400.raw")},
              {}, "", {}, {}};
    SetRun run(c);
    // The names below are read from the set of ISO 400, which exists only after a successful
    // build, so the test ends here with the box text when the build failed.
    ASSERT_TRUE(run.outcome.ok) << run.box.toStdString();
    QStringList names;
    for (const QString &p : run.outcome.sets.value(400))
        names << p.mid(p.lastIndexOf('/') + 1);
    // The latest single (B) first; the average is named from it: 400 / 50, the level, the rest of
    // field 0 after "single", the name from its first "_".
    EXPECT_EQ(names, (QStringList{"8xlowLsingleB_64_48_10_0_400_2.raw", "8xlowLsingleA_64_48_10_0_400_1.raw",
                                  "8xlowLmultipleB_64_48_10_0_400_2.vxlog", "8xhighLsingle_64_48_10_0_400.raw"}));
}
