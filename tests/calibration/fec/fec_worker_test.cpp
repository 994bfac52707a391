// The FEC calibration run through its swappable library entry points: the Part's edge cases,
// every lensfit code, mesh failures, folders, the Latin-1 mend and cancelling.
#include "chessboard_render.h"
#include "fecworker.h"

#include "lensfit/lensfit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace {

// Size of the one-board pictures and of the snapshot that SetUp prepares. Cases using four_boards
// have to override the snapshot size, because that picture is 640 x 480.
constexpr int kW = 320;
constexpr int kH = 240;
// Inner corners across and down, giving 7 x 5 = 35 points per board. The two counts differ, so an
// exchange of rows and columns changes the expected point order instead of passing unnoticed.
constexpr int kCornersH = 7;
constexpr int kCornersV = 5;

// What the fake library calls saw and answer; one run at a time.
struct FakeLibrary
{
    // The defaults describe a run that completes. Assigning a fresh FakeLibrary() therefore clears
    // the recorded calls and also restores successful answers, after which a test changes just the
    // answer it is about.
    int fitCode = LENSFIT_OK;
    int fecCode = 0;
    int ldchCode = 0;
    // When false, the LDCH fake leaves the caller's maximum level untouched while still returning
    // ldchCode, so a success code without a level can be played.
    bool setLevel = true;
    int level = 200;
    // Seen.
    int fitCalls = 0;
    int width = 0;
    int height = 0;
    int fecCalls = 0;
    int ldchCalls = 0;
    int boards = 0;
    int points = 0;
    // One inner vector per board: x, y pairs here, and x, y, z triples in boardPoints. With 35
    // points that makes 70 and 105 doubles.
    std::vector<std::vector<double>> imagePoints;
    std::vector<std::vector<double>> boardPoints;
    std::string fecFolder;
    std::string ldchFolder;
    // These start at -1 because 0 is a real value for a direction. A field still at -1 means that
    // the FEC mesh call never came.
    int meshLevel = -1;
    int correctX = -1;
    int correctY = -1;
};
// Global because the entry points are plain functions with no context argument through which a
// test could pass its own object. The tests reset it between runs, otherwise counts and point
// lists would add up.
FakeLibrary fake;

// Stands in for the lens fit: records the size and points it is given, then answers according to
// fitCode. The values written on success are fixed and do not depend on the points, so tests can
// compare them exactly.
int fakeFit(int width, int height, double **imagePoints, double **boardPoints, int boardCount, int pointsPerBoard,
            double *cx, double *cy, double *a0, double *a2, double *a3, double *a4, double *c, double *d, double *e)
{
    ++fake.fitCalls;
    fake.width = width;
    fake.height = height;
    fake.boards = boardCount;
    fake.points = pointsPerBoard;
    // The blocks are copied because they belong to the caller and the tests look at them after the
    // run has returned.
    for (int b = 0; b < boardCount; ++b) {
        fake.imagePoints.emplace_back(imagePoints[b], imagePoints[b] + 2 * pointsPerBoard);
        fake.boardPoints.emplace_back(boardPoints[b], boardPoints[b] + 3 * pointsPerBoard);
    }
    // A failed fit fills all nine outputs with NaN, whereas the other error codes leave them as
    // the caller had them. Either way the run has to go by the return code.
    if (fake.fitCode == LENSFIT_FAILED) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (double *out : {cx, cy, a0, a2, a3, a4, c, d, e})
            *out = nan;
    } else if (fake.fitCode == LENSFIT_OK) {
        *cx = 161.25;
        *cy = 118.5;
        *a0 = -90.0;
        *a2 = 2.5e-3;
        *a3 = 1e-6;
        *a4 = 1e-9;
        *c = 1.0;
        *d = 0.0;
        *e = 0.0;
    }
    return fake.fitCode;
}

// Keeps the level, the directions and the folder for later checks and ignores the lens values and
// sizes. The folder text is copied into a std::string, so it outlives the caller's buffer.
int fakeFecMesh(double, double, double, double, double, double, double, double, double, int, int, int, int, int level,
                int correctX, int correctY, const char *folder)
{
    ++fake.fecCalls;
    fake.fecFolder = folder;
    fake.meshLevel = level;
    fake.correctX = correctX;
    fake.correctY = correctY;
    return fake.fecCode;
}

// Unlike the FEC fake, this one has an output besides its return code: the maximum level, written
// only if setLevel is true. Return code and level are set independently.
int fakeLdchMesh(double, double, double, double, double, double, double, double, double, int, int, int, int, int,
                 int *maxLevel, const char *folder)
{
    ++fake.ldchCalls;
    fake.ldchFolder = folder;
    if (fake.setLevel)
        *maxLevel = fake.level;
    return fake.ldchCode;
}

// Rendered pictures shared by the tests: one board each (three poses, one of another size),
// four boards, a blank one and a file that is no picture.
class Pictures
{
public:
    // The function-local static renders everything on first use and keeps it for the rest of the
    // program, so the tests share one set of files. They must treat these as read-only.
    static Pictures &get()
    {
        static Pictures pictures;
        return pictures;
    }
    // Adds the extension to a bare name without checking that the file exists; the constructor
    // uses it to choose where to write.
    QString path(const QString &name) const { return dir.filePath(name + QStringLiteral(".png")); }
    // Rendered corner positions, keyed by the name without extension and stored row by row: column
    // i of row j is at 7 * j + i. Only board_1 to board_3 have an entry, so at() throws for other
    // names.
    std::map<QString, std::vector<cv::Point2d>> corners; // one-board pictures

private:
    Pictures()
    {
        // Each pose gets its own spin and tilt: -10, 2 and 14 degrees of spin with 15, 25 and 35
        // degrees of tilt.
        for (int k = 0; k < 3; ++k) {
            fectest::RenderOptions o;
            o.width = kW;
            o.height = kH;
            o.horizontal = kCornersH;
            o.vertical = kCornersV;
            o.spinDegrees = -10.0 + 12.0 * k;
            o.tiltDegrees = 15.0 + 10.0 * k;
            const fectest::Rendering r = fectest::renderChessboards(o);
            const QString name = QStringLiteral("board_%1").arg(k + 1);
            cv::imwrite(path(name).toStdString(), r.image);
            corners[name] = r.corners[0];
        }
        // Width and height stay at the renderer's defaults, so a test using this picture must set
        // the snapshot to 640 x 480 and its board count to 4.
        fectest::RenderOptions four; // 640 x 480
        four.boards = 4;
        four.horizontal = kCornersH;
        four.vertical = kCornersV;
        cv::imwrite(path(QStringLiteral("four_boards")).toStdString(), fectest::renderChessboards(four).image);
        fectest::RenderOptions other;
        other.width = kW;
        // Two rows more at the same width, 320 x 242, so only a check of the height can reject
        // this picture.
        other.height = kH + 2;
        other.horizontal = kCornersH;
        other.vertical = kCornersV;
        cv::imwrite(path(QStringLiteral("taller")).toStdString(), fectest::renderChessboards(other).image);
        // An evenly grey picture of the right size: it can be read and passes the size check, so
        // the run gets as far as looking for boards.
        cv::imwrite(path(QStringLiteral("blank")).toStdString(), cv::Mat(kH, kW, CV_8UC3, cv::Scalar(90, 90, 90)));
        // Carries the .png extension like the others, so the file is found but cannot be decoded.
        // The QFile closes at the end of the constructor, which puts the text on disk before a
        // test asks for the path.
        QFile text(path(QStringLiteral("not_a_picture")));
        text.open(QIODevice::WriteOnly);
        text.write("no picture here");
    }
    QTemporaryDir dir;
};

// What one run reported through its callbacks. An empty result alone cannot tell a run that
// finished without a record from one that never called finished; finishedCalls separates the two.
struct Outcome
{
    QStringList log;
    QStringList detectList;
    int finishedCalls = 0;
    std::optional<FecRunResult> result;
};

// GoogleTest builds a new fixture for each test, so the work folder, the cancel flag and the
// record start afresh. The fake library and the pictures are shared, which is why SetUp resets the
// fake.
class FecWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake = FakeLibrary();
        ASSERT_TRUE(work.isValid());
        // Only the path is formed here. The folder is left missing so that the run itself has to
        // create it along with its parents.
        result = work.filePath(QStringLiteral("result"));
        record.snapshot.horizontalNumber = kCornersH;
        record.snapshot.verticalNumber = kCornersV;
        record.snapshot.squareSize = 25;
        record.snapshot.correctLevel = 180;
        record.snapshot.correctX = 1;
        record.snapshot.correctY = 0;
        record.snapshot.boardCount = 1;
        record.snapshot.width = kW;
        record.snapshot.height = kH;
        record.snapshot.imageFolderName = QStringLiteral("shots");
        record.cornerFolder = result + QStringLiteral("/fec");
        record.fecMeshFolder = fec_mesh_folder(result, QStringLiteral("shots"));
        record.ldchMeshFolder = ldch_mesh_folder(result, QStringLiteral("shots"));
        // Swaps in the fakes, in the order fit, FEC mesh, LDCH mesh. This is the point where the
        // run is cut off from the real library.
        record.entry = {&fakeFit, &fakeFecMesh, &fakeLdchMesh};
        // Reads the flag anew on every call, so a test can cancel in the middle of a run, for
        // instance from inside the log callback.
        record.cancelled = [this] { return cancel.load(); };
    }

    // Replaces the picture list. Paths and names are parallel lists, entry n of one belonging to
    // entry n of the other, so they are cleared and filled together.
    void use(const QStringList &names)
    {
        record.snapshot.imagePaths.clear();
        record.snapshot.imageNames.clear();
        for (const QString &name : names) {
            record.snapshot.imagePaths << Pictures::get().path(name);
            record.snapshot.imageNames << name;
        }
    }

    // Runs the calibration on the calling thread and collects what it reports. The callbacks refer
    // to this call's Outcome, so each call installs its own set before starting. The count of
    // finished calls is checked with EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    Outcome run()
    {
        Outcome o;
        record.callbacks.log = [&](const QString &line) { o.log << line; };
        record.callbacks.detectListName = [&](const QString &name) { o.detectList << name; };
        record.callbacks.finished = [&](const std::optional<FecRunResult> &r) {
            ++o.finishedCalls;
            o.result = r;
        };
        fec_calibration_thread(record);
        EXPECT_EQ(o.finishedCalls, 1);
        return o;
    }

    static bool has(const Outcome &o, const QString &line) { return o.log.contains(line); }

    QTemporaryDir work;
    QString result;
    std::atomic<bool> cancel{false};
    FecRunRecord record;
};

const QString kErr = QStringLiteral("->ERROR(FEC & LDCH): ");

} // namespace

TEST_F(FecWorkerTest, CompletedRunLogsEveryStepAndHandsOverItsRecord)
{
    use({QStringLiteral("board_1"), QStringLiteral("board_2"), QStringLiteral("board_3")});
    const Outcome o = run();
    // Has to be an ASSERT: the checks further down dereference the result. On failure the whole
    // log is printed, which shows the step where the run stopped.
    ASSERT_TRUE(o.result.has_value()) << o.log.join('\n').toStdString();
    const QString p1 = Pictures::get().path(QStringLiteral("board_1"));
    const QStringList expected = {
        QStringLiteral("->INFO(FEC & LDCH): Start dececting checkerboard points..."),
        QStringLiteral("->INFO(FEC & LDCH): ") + p1 + QStringLiteral(" detect points success."),
        QStringLiteral("->INFO(FEC & LDCH): ") + Pictures::get().path(QStringLiteral("board_2")) +
            QStringLiteral(" detect points success."),
        QStringLiteral("->INFO(FEC & LDCH): ") + Pictures::get().path(QStringLiteral("board_3")) +
            QStringLiteral(" detect points success."),
        QStringLiteral("->INFO(FEC & LDCH): checkerboard points detected complete."),
        QStringLiteral("->INFO(FEC & LDCH): Start camera calibrate..."),
        QStringLiteral("->INFO(FEC & LDCH) 161.25000000000000000000, 118.50000000000000000000, "
                       "-90.00000000000000000000, 0.00250000000000000005, 0.00000099999999999999995, "
                       "0.00000000100000000000"),
        QStringLiteral("->INFO(FEC & LDCH): camera calibrated complete."),
        QStringLiteral("->INFO(FEC & LDCH): Generate the mesh for different correct levels..."),
        QStringLiteral("->INFO(FEC & LDCH) LDCH Max Level:200"),
        QStringLiteral("->INFO(FEC & LDCH): fec calibration completed."),
    };
    // Stops on a different number of lines, since the loop below indexes both lists by the same i.
    ASSERT_EQ(o.log.size(), expected.size()) << o.log.join('\n').toStdString();
    for (int i = 0; i < expected.size(); ++i) {
        if (i == 6) // the %.20f digits are the C library's; compare the values they print
            EXPECT_TRUE(o.log[i].startsWith(QStringLiteral("->INFO(FEC & LDCH) 161.25000000000000000000, 118.5")));
        else
            EXPECT_EQ(o.log[i], expected[i]);
    }
    // Formats the same six doubles with the same C library, so the full line can be compared
    // exactly on every platform. The fit's c, d and e are not part of this line.
    EXPECT_EQ(o.log[6], QStringLiteral("->INFO(FEC & LDCH) ") +
                            QString::asprintf("%.20f, %.20f, %.20f, %.20f, %.20f, %.20f", 161.25, 118.5, -90.0, 2.5e-3,
                                              1e-6, 1e-9));
    // Bare names without folder or extension, in the order the pictures were given.
    EXPECT_EQ(o.detectList, (QStringList{QStringLiteral("board_1"), QStringLiteral("board_2"), QStringLiteral("board_3")}));
    EXPECT_EQ(o.result->imageFolderName, QStringLiteral("shots"));
    EXPECT_EQ(o.result->correctLevel, 180);
    // Exact comparison of doubles is fine here: these are the constants written by fakeFit, handed
    // on without arithmetic.
    EXPECT_EQ(o.result->cx, 161.25);
    EXPECT_EQ(o.result->cy, 118.5);
    EXPECT_EQ(o.result->a0, -90.0);
    EXPECT_EQ(o.result->a2, 2.5e-3);
    EXPECT_EQ(o.result->a3, 1e-6);
    EXPECT_EQ(o.result->a4, 1e-9);
    EXPECT_EQ(o.result->ldchMaxLevel, 200);

    // The library saw three boards of 35 points, in the detector's column-by-column order, and
    // board points (i S, j S, 0) for column i and row j.
    EXPECT_EQ(fake.fitCalls, 1);
    EXPECT_EQ(fake.width, kW);
    EXPECT_EQ(fake.height, kH);
    EXPECT_EQ(fake.boards, 3);
    EXPECT_EQ(fake.points, 35);
    // The library's order runs down the columns while the rendered truth runs along the rows. For
    // column i = 2 and row j = 1 the library index is 2 * 5 + 1 = 11, so x and y are at 22 and 23,
    // while the truth index is 7 * 1 + 2 = 9. The matching board point is (50, 25, 0).
    const std::vector<cv::Point2d> &truth = Pictures::get().corners.at(QStringLiteral("board_1"));
    for (int i = 0; i < kCornersH; ++i) {
        for (int j = 0; j < kCornersV; ++j) {
            const int k = i * kCornersV + j;
            // Detected corners are measured from pixels, so they get half a pixel of tolerance;
            // the board points below are computed and must match exactly.
            EXPECT_NEAR(fake.imagePoints[0][2 * k], truth[kCornersH * j + i].x, 0.5);
            EXPECT_NEAR(fake.imagePoints[0][2 * k + 1], truth[kCornersH * j + i].y, 0.5);
            for (int b = 0; b < 3; ++b) {
                EXPECT_EQ(fake.boardPoints[b][3 * k], 25.0 * i);
                EXPECT_EQ(fake.boardPoints[b][3 * k + 1], 25.0 * j);
                EXPECT_EQ(fake.boardPoints[b][3 * k + 2], 0.0);
            }
        }
    }
    // Meshes: the run's level and directions, each into its own folder.
    EXPECT_EQ(fake.meshLevel, 180);
    EXPECT_EQ(fake.correctX, 1);
    EXPECT_EQ(fake.correctY, 0);
    // The trailing slash is part of the expected text handed to the library.
    EXPECT_EQ(QString::fromStdString(fake.fecFolder), result + QStringLiteral("/FEC_mesh_shots/"));
    EXPECT_EQ(QString::fromStdString(fake.ldchFolder), result + QStringLiteral("/LDCH_mesh_shots/"));
    // Corner images, one per picture.
    for (const QString &name : o.detectList)
        EXPECT_TRUE(QFileInfo::exists(record.cornerFolder + '/' + name + QStringLiteral(".bmp"))) << name.toStdString();
}

// Every code but LENSFIT_OK ends the run before the meshes, with nothing handed over.
TEST_F(FecWorkerTest, AFailedFitIsNoCompletedRun)
{
    use({QStringLiteral("board_1"), QStringLiteral("board_2"), QStringLiteral("board_3")});
    for (int code : {LENSFIT_TOO_FEW_BOARDS, LENSFIT_BAD_INPUT, LENSFIT_FAILED}) {
        // Clears the call counts and points of the previous code, then sets only the fit's answer,
        // so the zero mesh calls checked below belong to this run.
        fake = FakeLibrary();
        fake.fitCode = code;
        const Outcome o = run();
        EXPECT_FALSE(o.result.has_value()) << code;
        EXPECT_EQ(o.log.last(), kErr + QStringLiteral("camera calibration failed (code %1).").arg(code));
        // Neither count can be negative, so a sum of zero shows that neither mesh call was made.
        EXPECT_EQ(fake.fecCalls + fake.ldchCalls, 0) << code;
        EXPECT_FALSE(o.log.contains(QStringLiteral("->INFO(FEC & LDCH): camera calibrated complete.")));
    }
}

TEST_F(FecWorkerTest, MeshFailuresAreNoCompletedRun)
{
    use({QStringLiteral("board_1"), QStringLiteral("board_2"), QStringLiteral("board_3")});
    // One row per failure: the answers to give, how often the LDCH call is then expected, and the
    // last log line.
    struct Case
    {
        const char *name;
        int fecCode;
        int ldchCode;
        bool setLevel;
        int ldchCalls;
        QString lastLine;
    };
    // The order of the calls shows in the ldchCalls column: a refused FEC mesh ends the run before
    // the LDCH call, giving 0, while the other two rows get past it, giving 1. In the last row
    // both codes report success and only the missing level fails the run.
    const Case cases[] = {
        {"FEC mesh refused", -1, 0, true, 0, kErr + QStringLiteral("FEC mesh generation failed in ") + record.fecMeshFolder},
        {"LDCH mesh refused", 0, -1, true, 1,
         kErr + QStringLiteral("LDCH mesh generation failed in ") + record.ldchMeshFolder},
        {"level never set", 0, 0, false, 1, kErr + QStringLiteral("LDCH mesh generation gave no maximum level.")},
    };
    for (const Case &c : cases) {
        fake = FakeLibrary();
        fake.fecCode = c.fecCode;
        fake.ldchCode = c.ldchCode;
        fake.setLevel = c.setLevel;
        const Outcome o = run();
        EXPECT_FALSE(o.result.has_value()) << c.name;
        EXPECT_EQ(o.log.last(), c.lastLine) << c.name;
        EXPECT_EQ(fake.ldchCalls, c.ldchCalls) << c.name;
        EXPECT_FALSE(o.log.contains(QStringLiteral("->INFO(FEC & LDCH): fec calibration completed."))) << c.name;
    }
}

// The Part's picture cases: what stops the run and where.
TEST_F(FecWorkerTest, PictureFailuresStopTheRun)
{
    // The cornerImages count is the number of pictures accepted before the run stopped. Width and
    // height have defaults, so only the row with the 640 x 480 picture names them.
    struct Case
    {
        const char *name;
        QStringList pictures;
        int boards;
        QStringList lastLines; // from the end
        int cornerImages;
        int width = kW;
        int height = kH;
    };
    const QString taller = Pictures::get().path(QStringLiteral("taller"));
    const QString blank = Pictures::get().path(QStringLiteral("blank"));
    const QString four = Pictures::get().path(QStringLiteral("four_boards"));
    const QString text = Pictures::get().path(QStringLiteral("not_a_picture"));
    // In the first row, board_1 passes and leaves one corner image, then the picture of height 242
    // stops the run against the set 240. In the last row both pictures are detected, leaving two
    // images, and the run stops afterwards because two boards are fewer than the three needed.
    const Case cases[] = {
        {"height differs", {"board_1", "taller"}, 1, {kErr + "Incorrect resolution setting!!!"}, 1},
        {"unreadable third picture", {"board_1", "board_2", "not_a_picture"}, 1, {kErr + text + " read failure!!!"}, 2},
        {"no board found", {"board_1", "blank"}, 1,
         {kErr + blank + " detected ChessBoard number is not equal setting number!!!"}, 1},
        {"four boards, one wanted", {"four_boards"}, 1,
         {kErr + four + " detected ChessBoard number is not equal setting number!!!"}, 0, 640, 480},
        {"one board, four wanted", {"board_1"}, 4,
         {kErr + Pictures::get().path("board_1") + " detected ChessBoard number is not equal setting number!!!"}, 0},
        {"two boards in all", {"board_1", "board_2"}, 1,
         {kErr + "Camera calibration needs at least 3 chessboards, 2 found."}, 2},
    };
    for (const Case &c : cases) {
        fake = FakeLibrary();
        // The corner images are counted per case, so those left by the previous case have to go
        // first. The next run makes the folders again.
        QDir(result).removeRecursively();
        use(c.pictures);
        // Set for every case, not just the special ones, because the record lives on from one row
        // to the next.
        record.snapshot.boardCount = c.boards;
        record.snapshot.width = c.width;
        record.snapshot.height = c.height;
        const Outcome o = run();
        EXPECT_FALSE(o.result.has_value()) << c.name;
        // Guards the mid() below, whose start would be negative for a log shorter than the
        // expected tail.
        ASSERT_GE(o.log.size(), c.lastLines.size()) << c.name;
        EXPECT_EQ(o.log.mid(o.log.size() - c.lastLines.size()), c.lastLines) << c.name << ": " << o.log.join('\n').toStdString();
        EXPECT_EQ(fake.fitCalls, 0) << c.name;
        // The result list is filled only once every picture was detected.
        EXPECT_EQ(o.detectList.isEmpty(), QString(c.name) != "two boards in all") << c.name;
        EXPECT_EQ(QDir(record.cornerFolder).entryList(QDir::Files).size(), c.cornerImages) << c.name;
        // The mesh folders exist: they were made before the first picture.
        EXPECT_TRUE(QFileInfo(record.fecMeshFolder).isDir()) << c.name;
        EXPECT_TRUE(QFileInfo(record.ldchMeshFolder).isDir()) << c.name;
    }
}

TEST_F(FecWorkerTest, UndetectableBoardAsksToRemoveThePicture)
{
    use({QStringLiteral("board_1")});
    // Only the horizontal count changes, so the run looks for 9 x 5 corners on a 7 x 5 board. This
    // ends in a failure to detect points, a different message from the wrong number of boards.
    record.snapshot.horizontalNumber = 9; // the picture's grid is 7 x 5
    const Outcome o = run();
    EXPECT_FALSE(o.result.has_value());
    const QString p = Pictures::get().path(QStringLiteral("board_1"));
    ASSERT_GE(o.log.size(), 2);
    EXPECT_EQ(o.log.mid(o.log.size() - 2),
              (QStringList{kErr + p + QStringLiteral(" detect points failure!!!"),
                           kErr + QStringLiteral("Please remove it and try again.")}));
}

// The number of boards passed to the fit is boards per picture times pictures: 4 * 1 = 4 in the
// first run and 1 * 3 = 3 in the second. The first also shows that a single picture is enough if
// it holds enough boards.
TEST_F(FecWorkerTest, BoardCountsReachingTheLibrary)
{
    // Four boards per picture and one picture: four boards.
    use({QStringLiteral("four_boards")});
    record.snapshot.boardCount = 4;
    record.snapshot.width = 640;
    record.snapshot.height = 480;
    Outcome o = run();
    EXPECT_TRUE(o.result.has_value()) << o.log.join('\n').toStdString();
    EXPECT_EQ(fake.boards, 4);
    EXPECT_EQ(fake.width, 640);
    EXPECT_EQ(fake.height, 480);
    // One per picture and three pictures: three.
    fake = FakeLibrary();
    // Deliberately out of name order, so the list check below shows that the given order is kept
    // and not sorted.
    use({QStringLiteral("board_3"), QStringLiteral("board_1"), QStringLiteral("board_2")});
    record.snapshot.boardCount = 1;
    record.snapshot.width = kW;
    record.snapshot.height = kH;
    o = run();
    EXPECT_TRUE(o.result.has_value());
    EXPECT_EQ(fake.boards, 3);
    EXPECT_EQ(o.detectList, (QStringList{QStringLiteral("board_3"), QStringLiteral("board_1"), QStringLiteral("board_2")}));
}

// Folders are made with their parents (result/ missing here); one that cannot be made stops
// the run before the first picture.
TEST_F(FecWorkerTest, FoldersWithParentsOrAnErrorBeforeThePictures)
{
    // Makes sure of the starting point: if the folder already existed, the run would prove nothing
    // about creating parents.
    ASSERT_FALSE(QFileInfo::exists(result));
    use({QStringLiteral("board_1"), QStringLiteral("board_2"), QStringLiteral("board_3")});
    EXPECT_TRUE(run().result.has_value());
    EXPECT_TRUE(QFileInfo(record.cornerFolder).isDir());
    EXPECT_TRUE(QFileInfo(record.fecMeshFolder).isDir());
    EXPECT_TRUE(QFileInfo(record.ldchMeshFolder).isDir());

    // A plain file placed where a parent folder is needed: no folder can be made beneath it,
    // whatever the permissions.
    QFile blocker(work.filePath(QStringLiteral("plain_file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    fake = FakeLibrary();
    record.fecMeshFolder = work.filePath(QStringLiteral("plain_file/FEC_mesh_shots/"));
    const Outcome o = run();
    EXPECT_FALSE(o.result.has_value());
    // A single line means that even the message announcing the start of detection is absent, so
    // the folders are dealt with before it.
    ASSERT_EQ(o.log.size(), 1) << o.log.join('\n').toStdString();
    EXPECT_EQ(o.log[0], kErr + QStringLiteral("Cannot create the folder ") + record.fecMeshFolder + QStringLiteral("."));
    EXPECT_EQ(fake.fitCalls, 0);
}

// A folder name Latin-1 cannot hold reaches the mesh calls as its file-system bytes, not as
// question marks.
TEST_F(FecWorkerTest, MeshFoldersReachTheLibraryAsFileNameBytes)
{
    // The first two characters lie outside Latin-1 and the last one inside it, so the name covers
    // both kinds.
    const QString name = QStringLiteral("\u68cb\u76d8_\u00e9");
    record.snapshot.imageFolderName = name;
    record.fecMeshFolder = fec_mesh_folder(result, name);
    record.ldchMeshFolder = ldch_mesh_folder(result, name);
    use({QStringLiteral("board_1"), QStringLiteral("board_2"), QStringLiteral("board_3")});
    const Outcome o = run();
    ASSERT_TRUE(o.result.has_value());
    // Compared as bytes, since the library takes a char pointer. The expected bytes come from
    // QFile::encodeName, Qt's own conversion for file names, so the check follows the platform's
    // encoding.
    EXPECT_EQ(QByteArray::fromStdString(fake.fecFolder), QFile::encodeName(record.fecMeshFolder));
    EXPECT_EQ(QByteArray::fromStdString(fake.ldchFolder), QFile::encodeName(record.ldchMeshFolder));
    // Decoding the received bytes must give back the same path, which would fail if characters had
    // been replaced on the way.
    EXPECT_EQ(QFile::decodeName(QByteArray::fromStdString(fake.ldchFolder)), record.ldchMeshFolder);
    EXPECT_TRUE(QFileInfo(record.ldchMeshFolder).isDir());
    EXPECT_EQ(o.result->imageFolderName, name);
}

TEST_F(FecWorkerTest, CancelStopsBetweenPicturesAndBeforeLibraryCalls)
{
    use({QStringLiteral("board_1"), QStringLiteral("board_2"), QStringLiteral("board_3")});
    const QString cancelled = QStringLiteral("->INFO(FEC & LDCH): Calibration cancelled.");
    // Before the first picture.
    cancel = true;
    Outcome o = run();
    EXPECT_FALSE(o.result.has_value());
    EXPECT_EQ(o.log, (QStringList{QStringLiteral("->INFO(FEC & LDCH): Start dececting checkerboard points..."), cancelled}));
    // After the second picture's line: the third is not read.
    for (const QString &trigger : {QStringLiteral("board_2.png detect points success."),
                                   QStringLiteral("Start camera calibrate..."),
                                   QStringLiteral("Generate the mesh for different correct levels..."),
                                   QStringLiteral("camera calibrated complete.")}) {
        // Both resets are needed for each trigger: the previous round left the flag set, which
        // would stop this run at its first check, and may have left a fit call counted.
        fake = FakeLibrary();
        cancel = false;
        Outcome seen;
        // The callbacks are installed by hand instead of through run(), because this log callback
        // must also raise the flag. It does so while the run is inside the call, so the run meets
        // the cancel at its next check after the trigger line.
        record.callbacks.log = [&](const QString &line) {
            seen.log << line;
            if (line.endsWith(trigger))
                cancel = true;
        };
        // Removes the callback that the earlier run() installed, which refers to that call's
        // Outcome. The run has to cope with an empty one, as two of the triggers come after all
        // pictures were detected.
        record.callbacks.detectListName = nullptr;
        record.callbacks.finished = [&](const std::optional<FecRunResult> &r) {
            ++seen.finishedCalls;
            seen.result = r;
        };
        fec_calibration_thread(record);
        EXPECT_EQ(seen.finishedCalls, 1);
        EXPECT_FALSE(seen.result.has_value()) << trigger.toStdString();
        EXPECT_EQ(seen.log.last(), cancelled) << trigger.toStdString();
        const bool betweenPictures = trigger == QStringLiteral("board_2.png detect points success.");
        // The third picture's path shows up in the log only if the run went on to it, which is
        // expected for every trigger except the one on board_2.
        EXPECT_EQ(seen.log.join('\n').contains(QStringLiteral("board_3.png")), !betweenPictures) << trigger.toStdString();
        // The fit is expected once for the two triggers logged after it, the completed calibration
        // and the start of the meshes, and not at all for the two logged before it.
        const bool fitted = !betweenPictures && trigger != QStringLiteral("Start camera calibrate...");
        EXPECT_EQ(fake.fitCalls, fitted ? 1 : 0) << trigger.toStdString();
        EXPECT_EQ(fake.fecCalls, 0) << trigger.toStdString();
        EXPECT_EQ(fake.ldchCalls, 0) << trigger.toStdString();
    }
}

TEST(FecWorkerRecord, SnapshotAndFolders)
{
    FecParameters fec;
    fec.squareSize = 40;
    fec.horizontalNumber = 9;
    fec.verticalNumber = 6;
    fec.correctLevel = 77;
    // Only the X direction is changed. The value 1 expected for correctY below is therefore the
    // default of FecParameters carried over.
    fec.correctX = 0;
    fec.boardCount = 4;
    fec.imageFolderName = QStringLiteral("set");
    fec.imagePaths = QStringList{QStringLiteral("/a/b.png")};
    fec.imageNames = QStringList{QStringLiteral("b")};
    // The picture size is passed separately, as it is not taken from the parameters.
    const FecSnapshot s = fec_snapshot(fec, 1920, 1080);
    EXPECT_EQ(s.squareSize, 40);
    EXPECT_EQ(s.horizontalNumber, 9);
    EXPECT_EQ(s.verticalNumber, 6);
    EXPECT_EQ(s.correctLevel, 77);
    EXPECT_EQ(s.correctX, 0);
    EXPECT_EQ(s.correctY, 1);
    EXPECT_EQ(s.boardCount, 4);
    EXPECT_EQ(s.width, 1920);
    EXPECT_EQ(s.height, 1080);
    EXPECT_EQ(s.imagePaths, fec.imagePaths);
    // Later changes of the page do not reach the snapshot.
    fec.imagePaths << QStringLiteral("/a/c.png");
    EXPECT_EQ(s.imagePaths.size(), 1);
    EXPECT_EQ(fec_mesh_folder(QStringLiteral("/w/result"), QStringLiteral("set")), QStringLiteral("/w/result/FEC_mesh_set/"));
    EXPECT_EQ(ldch_mesh_folder(QStringLiteral("/w/result"), QStringLiteral("set")), QStringLiteral("/w/result/LDCH_mesh_set/"));
}

// Allocation and release of the point blocks handed to the fit: one block per board, with two
// doubles per image point and three per board point.
TEST(FecWorkerRecord, BoardPointArrays)
{
    double **image = nullptr;
    double **board = nullptr;
    ASSERT_TRUE(alloc_board_point_arrays(image, board, 4, 88));
    ASSERT_NE(image, nullptr);
    for (int b = 0; b < 4; ++b) {
        // For 88 points the last valid indexes are 175 and 263. Writing there lets a memory
        // checker notice a block that is too short.
        image[b][2 * 88 - 1] = 1.0; // the last double of each block is there
        board[b][3 * 88 - 1] = 1.0;
    }
    // Called with the same counts as the allocation. It also sets the caller's two pointers to
    // null, which the next checks rely on.
    free_board_point_arrays(image, board, 4, 88);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(board, nullptr);
    // A negative board count must be refused with false.
    EXPECT_FALSE(alloc_board_point_arrays(image, board, -1, 88));
}
