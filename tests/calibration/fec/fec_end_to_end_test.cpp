// The FEC run with the real lensfit and meshgen on rendered fisheye chessboards.
#include "chessboard_render.h"
#include "fecworker.h"

#include "pipesim/color/geometry_tables.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>

#include <cmath>

// Takes rendered pictures through the whole calibration: two JPEG views of four boards each are
// described in a run record, fec_calibration_thread() is called directly, and its callbacks and
// files are checked after it returns. The fitted centre is compared with the camera of the
// rendering. The two mesh files are then read back with pipesim's own reader and parsers, so the
// writer and the consumer must agree on size and format.
TEST(FecEndToEnd, FitsTheRenderedCameraAndWritesMeshesPipesimReads)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString pictures = work.filePath(QStringLiteral("shots"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    FecRunRecord run;
    lensfit_test::SyntheticCamera camera;
    for (int k = 0; k < 2; ++k) {
        fectest::RenderOptions o;
        o.boards = 4;
        // The views differ in pose: tilt 25 and spin -6 for the first, tilt 40 and spin 8 for the
        // second.
        o.tiltDegrees = 25.0 + 15.0 * k;
        o.spinDegrees = -6.0 + 14.0 * k;
        const fectest::Rendering r = fectest::renderChessboards(o);
        camera = r.camera;
        const QString name = QStringLiteral("view_%1").arg(k);
        const QString path = pictures + '/' + name + QStringLiteral(".jpg");
        ASSERT_TRUE(cv::imwrite(path.toStdString(), r.image, {cv::IMWRITE_JPEG_QUALITY, 95}));
        run.snapshot.imagePaths << path;
        run.snapshot.imageNames << name;
    }
    const QString result = work.filePath(QStringLiteral("result"));
    run.snapshot.boardCount = 4;
    run.snapshot.width = 640;
    run.snapshot.height = 480;
    run.snapshot.correctLevel = 255;
    run.snapshot.imageFolderName = QStringLiteral("shots");
    // The result folder is only named here, not created; the run has to make it before it writes.
    run.cornerFolder = result + QStringLiteral("/fec");
    run.fecMeshFolder = fec_mesh_folder(result, QStringLiteral("shots"));
    run.ldchMeshFolder = ldch_mesh_folder(result, QStringLiteral("shots"));
    QStringList log;
    std::optional<FecRunResult> outcome;
    run.callbacks.log = [&](const QString &line) { log << line; };
    // Stays empty both when the callback is not called and when it reports a run without a result,
    // so one check covers both.
    run.callbacks.finished = [&](const std::optional<FecRunResult> &r) { outcome = r; };
    fec_calibration_thread(run);

    ASSERT_TRUE(outcome.has_value()) << log.join('\n').toStdString();
    EXPECT_NEAR(outcome->cx, camera.cx, 2.0);
    EXPECT_NEAR(outcome->cy, camera.cy, 2.0);
    EXPECT_LT(outcome->a0, 0.0);
    EXPECT_GE(outcome->ldchMaxLevel, 0);
    EXPECT_LE(outcome->ldchMaxLevel, 255);
    EXPECT_EQ(log.last(), QStringLiteral("->INFO(FEC & LDCH): fec calibration completed."));

    struct File
    {
        QString path;
        size_t bytes;
        bool mesh;
    };
    // File names are appended to the mesh folders without a separator, so those paths must already
    // end in one; cornerFolder gets its slash added below.
    for (const File &f : {File{run.fecMeshFolder + QStringLiteral("fec_mesh_640x480_level255.bin"),
                               pipesim::fish_mesh_bytes(640, 480), true},
                          File{run.ldchMeshFolder + QStringLiteral("ldch_map_640x480_level255.bin"),
                               pipesim::ldch_map_file_bytes(640, 480), false}}) {
        std::vector<uint8_t> bytes;
        std::string reason;
        // The reader is given the exact size expected, computed from the picture size, and
        // explains a refusal in reason.
        ASSERT_TRUE(pipesim::read_table_file(QFile::encodeName(f.path).constData(), f.bytes, &bytes, &reason))
            << f.path.toStdString() << ": " << reason;
        if (f.mesh) {
            std::vector<uint8_t> mesh;
            EXPECT_TRUE(pipesim::parse_fish_mesh(bytes.data(), bytes.size(), 640, 480, &mesh, &reason)) << reason;
        } else {
            std::vector<uint16_t> map;
            EXPECT_TRUE(pipesim::parse_ldch_map(bytes.data(), bytes.size(), 640, 480, &map, &reason)) << reason;
        }
    }
    EXPECT_TRUE(QFile::exists(run.cornerFolder + QStringLiteral("/view_0.bmp")));
    EXPECT_TRUE(QFile::exists(run.cornerFolder + QStringLiteral("/view_1.bmp")));
}
