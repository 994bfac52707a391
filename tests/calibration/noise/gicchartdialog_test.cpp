// The GIC chart dialog, its mesh view and the "GIC Detect" slot of the GIC & Bayer NR page.
#include "pagetest.h"

#include "findchartview.h"
#include "findgicchart.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace noisepage;
using namespace noisefix;

namespace {

// Tests the chart finder from its view up to the page's button. FindChartView turns presses and
// moves into a picked corner and a clamped point, FindGicChart applies such points to a mesh of 8
// x 6 patches per capture, and its search job fills resultMap. The GIC Detect button opens that
// dialog, checks what was found and writes the files under GicResult. The tests call slots and
// read members directly, and pump the event loop wherever a job has to finish.
cv::Mat flat(int width, int height, uint16_t value = 0x8000) { return cv::Mat(height, width, CV_16UC1, cv::Scalar(value)); }

// Each capture gets its own pixels, since copies of a cv::Mat share theirs. QMap sorts by name, so
// c0 to c9 keep their order in the dialog's list; c10 would sort before c2.
QMap<QString, cv::Mat> captures(int count, int width, int height)
{
    QMap<QString, cv::Mat> images;
    for (int i = 0; i < count; ++i)
        images.insert(QStringLiteral("c%1.raw").arg(i), flat(width, height));
    return images;
}

// A BGGR capture whose greens are gb on the blue rows and gr on the red rows (top-aligned 10 bits).
QByteArray greensRaw(uint16_t gr, uint16_t gb)
{
    // 300 stays on the blue and red sites; the loop overwrites only the greens.
    std::vector<uint16_t> v(size_t(kWidth) * kHeight, 300);
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth; ++c) {
            if (r % 2 == 0 && c % 2 == 1)
                v[size_t(r * kWidth + c)] = gb;
            if (r % 2 == 1 && c % 2 == 0)
                v[size_t(r * kWidth + c)] = gr;
        }
    return raw16(v);
}

} // namespace

TEST(FindChartView, ClampPickAndDrag)
{
    FindChartView view;
    view.resize(400, 300);
    // setScene does not take ownership, so the view is made the scene's parent to have it deleted.
    view.setScene(new QGraphicsScene(0, 0, 1920, 1080, &view));
    view.show();
    // The two axes scale apart: one widget pixel covers about 1920 / 400 = 4.8 scene units across
    // and 1080 / 300 = 3.6 down. Points pass through whole widget pixels, hence the tolerance of 6
    // below.
    view.fitInView(view.sceneRect(), Qt::IgnoreAspectRatio);
    view.setMeshInfo({}, 1920, 1080, 40, 40, 10);

    QList<QPair<QPoint, int>> steps;
    QObject::connect(&view, &FindChartView::mouseMovePoint, [&](QPoint p, int pos) { steps.append({p, pos}); });
    auto press = [&](QPointF scene, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mousePress(view.viewport(), b, {}, view.mapFromScene(scene));
    };
    auto move = [&](QPointF scene) {
        // A move has no button of its own, so the held left button is passed in the buttons
        // argument, as in a real drag.
        QMouseEvent e(QEvent::MouseMove, view.mapFromScene(scene), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &e);
    };
    press({500, 500});
    EXPECT_FALSE(view.isCornerPicked()) << "no corners yet";
    view.setMeshInfo({{500, 500}, {520, 500}, {500, 800}, {900, 800}}, 1920, 1080, 40, 40, 10);
    // This is 15 from corner 0 and only 5 from corner 1, so the pick goes by list order and not by
    // the nearest corner.
    press({515, 500});
    EXPECT_TRUE(view.isCornerPicked());
    EXPECT_EQ(view.pickedCornerIndex(), 0) << "two within reach: the lower index";
    // Far to the right of the scene, to make the clamp act: x is held at 1920 - 30 = 1890.
    move({5000, 300});
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps.first().second, 0);
    // The signal carries a widget point, which is rounded to a pixel, while the stored corner
    // below keeps the exact value.
    EXPECT_NEAR(view.mapToScene(steps.first().first).x(), 1890, 6);
    EXPECT_EQ(view.corners().first().x(), 1890.0) << "the stored corner is the clamped scene point";
    EXPECT_NEAR(view.corners().first().y(), 300, 6);
    // Right on corner 3, so only the button can be the reason that nothing is picked.
    press({900, 800}, Qt::RightButton);
    EXPECT_FALSE(view.isCornerPicked()) << "another button ends the drag";
    move({1000, 1000});
    // Without a picked corner a move sends no signal, so the count stays at one.
    EXPECT_EQ(steps.size(), 1);
    // The nearest corner is (520, 500), about 128 away.
    press({600, 600});
    EXPECT_FALSE(view.isCornerPicked()) << "farther than 30 pixels";
}

TEST(FindGicChart, FreshMeshSlidersAndModes)
{
    FindGicChart dialog;
    dialog.show();
    dialog.slotReceiveFromCalibrateTool(captures(2, 1920, 1080), 0);
    // The patch sliders end at a tenth of the picture: 1920 / 10 and 1080 / 10.
    EXPECT_EQ(dialog.sliderPatchX->maximum(), 192);
    EXPECT_EQ(dialog.sliderPatchY->maximum(), 108);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c) {
            // A fresh mesh covers the middle half of the picture. It starts at 1920 / 4 = 480 and
            // 1080 / 4 = 270, with steps of 960 / 7 = 137 (cut to a whole number) and 540 / 5 =
            // 108.
            EXPECT_EQ(dialog.mesh[size_t(8 * r + c)].x, 480 + 137 * c);
            EXPECT_EQ(dialog.mesh[size_t(8 * r + c)].y, 270 + 108 * r);
        }
    ASSERT_EQ(dialog.comboImageList->count(), 2);
    // Mode 0: a corner drag moves every capture's mesh; mode 1 only the shown one's.
    const QPointF target(300, 200);
    // The slot takes a widget point and a corner number. Corner 0 is mesh entry 0 and corner 3 is
    // entry 47; the tolerance covers the rounding to widget pixels.
    dialog.slotMouseMovePoint(dialog.imageView->mapFromScene(target), 0);
    EXPECT_NEAR(dialog.meshes[1][0].x, 300, 4);
    EXPECT_EQ(dialog.meshes[0][0].x, dialog.meshes[1][0].x);
    dialog.rBtnModeOne->click();
    EXPECT_EQ(dialog.mode, 1);
    dialog.slotMouseMovePoint(dialog.imageView->mapFromScene(QPointF(1700, 900)), 3);
    EXPECT_NEAR(dialog.meshes[0][47].x, 1700, 4);
    // Still the fresh 1439, so the earlier drag of corner 0 for all captures left the opposite
    // corner alone as well.
    EXPECT_EQ(dialog.meshes[1][47].x, 480 + 137 * 7) << "mode 1 leaves the other capture";
}

TEST(FindGicChart, SearchProgressResultsFlipsAndTheBorderRefusal)
{
    ScriptedPrompts prompts;
    FindGicChart dialog;
    dialog.show();
    QMap<QString, cv::Mat> images = captures(4, 64, 48);
    // c3 is a red field (BGGR: red on odd rows and columns).
    cv::Mat red = flat(64, 48, 0x0400);
    for (int r = 1; r < 48; r += 2)
        for (int c = 1; c < 64; c += 2)
            red.at<uint16_t>(r, c) = 0xF000;
    images.insert("c3.raw", red);
    // c2 is bright on its left half only, so that a flip shows.
    cv::Mat half = flat(64, 48, 0x1000);
    // The sub-matrix shares its pixels with half, so setTo changes half itself.
    half(cv::Rect(0, 0, 32, 48)).setTo(cv::Scalar(0xE000));
    images.insert("c2.raw", half);
    dialog.slotReceiveFromCalibrateTool(images, 0);
    QList<int> progress;
    // With the dialog as context the lambda runs in the dialog's thread, so the job's thread never
    // touches the list.
    QObject::connect(&dialog, &FindGicChart::signalSetWaitBarValue, &dialog, [&](int v) { progress << v; });
    dialog.btnFindChart->click();
    EXPECT_FALSE(dialog.btnFindChart->isEnabled()) << "held while the job runs";
    ASSERT_TRUE(pumpUntil([&] { return !dialog.jobRunning(); }, 20000));
    // The job's signals are queued to this thread, so some can still be waiting when jobRunning()
    // turns false.
    pumpFor(50);
    EXPECT_EQ(progress, (QList<int>{0, 25, 50, 75, 100}));
    // The search ends on the last capture, c3, so shownPicture() below is the red field.
    EXPECT_EQ(dialog.comboImageList->currentIndex(), 3);
    EXPECT_EQ(dialog.resultMap.size(), 4);
    EXPECT_TRUE(dialog.btnFindChart->isEnabled());
    EXPECT_TRUE(dialog.btnSaveResult->isEnabled());
    const GicBlockList list = dialog.resultMap.value("c0.raw");
    EXPECT_EQ(list.width, 64);
    // The first patch is centred at 64 / 4 = 16. Taking off half a patch gives its left edge, and
    // the second halving turns pixels into plane positions: a patch 4 wide would give (16 - 2) / 2
    // = 7.
    EXPECT_EQ(list.blocks[0].x, (16 - dialog.patchWidth / 2) / 2);
    // The red field shows red outside its green patches.
    const cv::Mat &shown = dialog.shownPicture();
    ASSERT_FALSE(shown.empty());
    // Pixel (1, 1) lies well outside the mesh, which starts at (16, 12). Channel 0 is red here,
    // unlike OpenCV's usual BGR order.
    const cv::Vec3b corner = shown.at<cv::Vec3b>(1, 1);
    EXPECT_GT(corner[0], 4 * corner[1]) << "red first";
    EXPECT_GT(corner[0], 4 * corner[2]);
    // Two flips the same way restore the previews.
    const cv::Mat before = dialog.colourPreviews.value("c2.raw").clone();
    dialog.btnHorizontalFlip->click();
    // NORM_INF is the largest difference of any value, so 0 means that the pictures are identical.
    EXPECT_NE(cv::norm(before, dialog.colourPreviews.value("c2.raw"), cv::NORM_INF), 0);
    dialog.btnHorizontalFlip->click();
    EXPECT_EQ(cv::norm(before, dialog.colourPreviews.value("c2.raw"), cv::NORM_INF), 0);
    // A mesh nearer the border than one patch: the box, no search.
    dialog.sliderPatchX->setValue(dialog.sliderPatchX->maximum());
    // Calling the slot directly puts the corner on the border itself, past the clamp that the view
    // applies to a drag.
    dialog.slotMouseMovePoint(dialog.imageView->mapFromScene(QPointF(0, 0)), 0);
    // Emptied so that the check below sees only this click; a refused search does not even send
    // the starting 0.
    progress.clear();
    dialog.btnFindChart->click();
    EXPECT_FALSE(dialog.jobRunning());
    ASSERT_EQ(prompts.shown().size(), 1);
    EXPECT_EQ(prompts.shown().first().kind, "critical");
    EXPECT_EQ(prompts.shown().first().text, "The color patch mesh grid coordinates exceed image resolution!");
    EXPECT_TRUE(progress.isEmpty());
}

namespace {

// One run of the button. The boxes listed here leave out the chart dialog itself, which the test
// removes before comparing.
struct DetectCase
{
    const char *label;
    uint16_t gr, gb;
    bool search;      // Find Chart before Save
    bool accept;      // Save (else the dialog is closed)
    QStringList tail; // the log after "Start find  chart."
    QStringList boxes;
};

// 100 and 103 give 50 * 3 / 203 = 0.739, above the limit of 0.7, and equal greens give 0. Without
// a search there are no block lists, so nothing can fail and the check passes. A closed dialog
// ends the run before the check starts.
std::vector<DetectCase> detectCases()
{
    return {
        {"an imbalance above 0.7 passes", 100, 103, true, true,
         {"->INFO(GIC & Bayer NR): Start Gic Detetct.", "->INFO(GIC & Bayer NR): Gic Detetct Pass."}, {}},
        {"equal greens fail", 100, 100, true, true,
         {"->INFO(GIC & Bayer NR): Start Gic Detetct.", "->INFO(GIC & Bayer NR): Gic Detetct Failed ."},
         {"warning|Error|Gic Detetct Failed!"}},
        {"saved without a search passes and writes nothing", 100, 100, false, true,
         {"->INFO(GIC & Bayer NR): Start Gic Detetct.", "->INFO(GIC & Bayer NR): Gic Detetct Pass."}, {}},
        {"closed", 100, 103, false, false, {}, {}},
    };
}

} // namespace

// One window per case.
class GicDetect : public ::testing::TestWithParam<int>
{
};

// Loads two ISOs with four captures each, so that the dialog has something to leave out: it may
// offer only the two multi-frame captures of ISO 100.
TEST_P(GicDetect, TheLowestIsosMultiFrameCapturesAreCheckedAndWritten)
{
    const DetectCase c = detectCases().at(size_t(GetParam()));
    {
        SCOPED_TRACE(c.label);
        PageRig rig(1);
        for (const QString &gain : {QStringLiteral("2"), QStringLiteral("4")})
            for (const char *level : {"lowL", "highL"})
                for (const char *kind : {"single", "multiple"})
                    rig.write(captureName(level, kind, 0, gain), greensRaw(c.gr, c.gb));
        rig.loadBnr();
        rig.clearLog();
        // The dialog is answered while click() below is still running, so this is queued
        // beforehand. A failed ASSERT in here leaves only the lambda, and the test body goes on.
        const auto fill = [&](QDialog *d) {
            auto *dialog = qobject_cast<FindGicChart *>(d);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->names.size(), 2) << "the lowest ISO's two multi-frame captures";
            if (c.search) {
                dialog->btnFindChart->click();
                pumpUntil([&] { return !dialog->jobRunning(); }, 20000);
                // Lets the job's queued signals reach the dialog before it is saved.
                pumpFor(30);
            }
        };
        if (c.accept)
            rig.prompts().queueDialogFill(fill);
        else
            rig.prompts().queueDialogReject();
        rig.window->ui->btnGicDetect->click();
        // The double space belongs to the logged text, which is compared exactly.
        QStringList expected{"->INFO(GIC & Bayer NR): Start find  chart."};
        expected << c.tail;
        EXPECT_EQ(rig.log(), expected);
        QStringList boxes = rig.boxes();
        // removeFirst() needs a list that is not empty, so this has to be an assertion.
        ASSERT_FALSE(boxes.isEmpty());
        boxes.removeFirst(); // the chart dialog
        EXPECT_EQ(boxes, c.boxes);
        const QString result = rig.files.folder() + "/GicResult";
        // The folder is there in all four cases, even when the dialog is closed; only its
        // subfolders depend on a search.
        EXPECT_TRUE(QFileInfo(result).isDir());
        const QStringList folders = QDir(result).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (c.search && c.accept) {
            ASSERT_EQ(folders.size(), 2);
            // Entry 1 of the ISO is its first multi-frame capture, one of the two that get a
            // folder.
            const QString name = QFileInfo(rig.window->bnrRawFiles.value(100).at(1)).fileName();
            const QString sub = result + "/" + name.left(name.lastIndexOf('.'));
            QStringList files = filesIn(sub);
            // Both lists are sorted so that the order in which the folder is read does not matter.
            files.sort();
            QStringList expectedFiles{"GIblockPos.bin", name, "gilog.txt"};
            expectedFiles.sort();
            EXPECT_EQ(files, expectedFiles);
        } else {
            EXPECT_TRUE(folders.isEmpty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GicDetect, ::testing::Range(0, int(detectCases().size())));
