// The chart finder and its mesh view offscreen: default meshes and sizes, picking and dragging with
// mouse events, drags per mode, both measuring modes through the job with their progress and
// errors, clipping of meshes outside an image, mirroring, the save question, an empty set.
#include "findchart.h"
#include "findchartview.h"
#include "ui_findchart.h"

#include "prompts.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <memory>

namespace {

// A flat Bayer image whose channels all read `value` after demosaicing.
cv::Mat flat_raw(int w, int h, uint16_t value)
{
    return cv::Mat(h, w, CV_16UC1, cv::Scalar(value));
}

// QMap keeps its keys sorted, so the image indices in these tests follow the alphabet, whatever
// the order of the list.
QMap<QString, cv::Mat> flat_set(const QStringList &names, int w, int h, uint16_t value = 4096)
{
    QMap<QString, cv::Mat> raw;
    for (const QString &name : names)
        raw[name] = flat_raw(w, h, value);
    return raw;
}

// A finder that the test owns (not deleted on close while the test reads it).
std::unique_ptr<FindChart> make_finder(int mode, const QMap<QString, cv::Mat> &raw, int bayer = 3)
{
    // mode selects how patches are measured: 0 with the threshold, 1 as a plain mean. It is
    // separate from findMode, where 0 means all images and 1 the one on show.
    auto finder = std::make_unique<FindChart>(mode, nullptr);
    finder->setAttribute(Qt::WA_DeleteOnClose, false);
    finder->slotReceiveFromCalibrateTool(raw, bayer);
    return finder;
}

void await_job(FindChart &finder)
{
    // The end of the job alone is not enough, as the window also has to handle what the job posted
    // to it. The loop runs events until Find is enabled again, for about half a second at most. A
    // timeout is not reported here; it shows in the caller's expectations.
    finder.waitForJob();
    for (int i = 0; i < 50 && (finder.jobRunning() || !finder.ui->btnFindChart->isEnabled()); ++i)
        QTest::qWait(10);
    QCoreApplication::processEvents();
}

TEST(FindChartWindow, FullHdDefaults)
{
    auto f = make_finder(1, flat_set({"D65"}, 1920, 1080));
    EXPECT_EQ(f->windowTitle(), "VX IQ Tools");
    // The slider limits are a tenth of the image size, 1920 / 10 and 1080 / 10, where the colour
    // patch finder uses a fifth.
    EXPECT_EQ(f->ui->sliderPatchX->maximum(), 192);
    EXPECT_EQ(f->ui->sliderPatchY->maximum(), 108);
    EXPECT_EQ(f->patchWidth, 40);
    EXPECT_EQ(f->markerSize, 11);
    EXPECT_EQ(f->penWidth, 4);
    EXPECT_EQ(f->meshCorners,
              (QVector<QPointF>{{480, 270}, {1440, 270}, {480, 810}, {1440, 810}}));
    EXPECT_EQ(f->patchItems.size(), 24u);
    EXPECT_EQ(f->cornerItems.size(), 4u);
    // The rectangle starts half a patch before the centre, 480 - 20 = 460, and its side is the
    // patch plus the marker size, 40 + 11 = 51.
    EXPECT_EQ(f->patchItems[0]->rect(), QRectF(460, 250, 51, 51));
    EXPECT_EQ(f->ui->imageView->corners(), f->meshCorners);
}

TEST(FindChartWindow, SmallImageLowersThePatchSize)
{
    auto f = make_finder(1, flat_set({"A"}, 300, 200));
    EXPECT_EQ(f->ui->sliderPatchX->maximum(), 30);
    EXPECT_EQ(f->ui->sliderPatchY->maximum(), 20);
    // The usual 40 does not fit under the limits of 30 and 20, so each side is lowered to its own
    // limit and the patch is no longer square.
    EXPECT_EQ(f->patchWidth, 30);
    EXPECT_EQ(f->patchHeight, 20);
}

TEST(FindChartWindow, DragPerModeAndRespacing)
{
    auto f = make_finder(1, flat_set({"A", "B"}, 1920, 1080));
    FindChartView *view = f->ui->imageView;
    const QPoint at = view->mapFromScene(QPointF(600, 300));
    // The slot receives whole view pixels, so the point it reaches can differ a little from (600,
    // 300). The expectations use this mapped point.
    const QPointF mapped = view->mapToScene(at);
    // "Find current chart": only the shown image's mesh changes
    f->ui->rBtnModeOne->click();
    EXPECT_EQ(f->findMode, 1);
    f->slotMouseMovePoint(at, 0);
    EXPECT_EQ(f->patchCentres[0], mapped);
    // Point 6 lies a third of the way from the dragged corner to the bottom left one at x = 480.
    // The mapped start may be a fraction, hence the small tolerance.
    EXPECT_NEAR(f->patchCentres[6].x(), mapped.x() + (480 - mapped.x()) / 3, 1e-9);
    EXPECT_EQ(f->imagePatchCentres[1][0], QPointF(480, 270));
    // Choosing another image loads that image's own mesh into patchCentres, here still the default
    // one.
    f->ui->comboImageList->setCurrentIndex(1);
    EXPECT_EQ(f->patchCentres[0], QPointF(480, 270));
    // "Find all chart": every image takes the dragged mesh
    f->ui->rBtnModeUniform->click();
    EXPECT_EQ(f->findMode, 0);
    f->slotMouseMovePoint(at, 3);
    // Before this drag the two meshes differed at point 0, so equality shows that the whole mesh
    // is shared and not just the dragged corner.
    EXPECT_EQ(f->imagePatchCentres[0], f->imagePatchCentres[1]);
    EXPECT_EQ(f->imagePatchCentres[0][23], mapped);
    // A patch rectangle is placed around its centre, 20 to each side before the marker size is
    // added, while a corner marker starts at the point itself.
    EXPECT_EQ(f->patchItems[23]->rect().topLeft(), QPointF(mapped.x() - 20, mapped.y() - 20));
    EXPECT_EQ(f->cornerItems[3]->rect().topLeft(), mapped);
}

TEST(FindChartView, PickRadiusOrderAndButtons)
{
    FindChartView view;
    QGraphicsScene scene(0, 0, 1920, 1080);
    view.setScene(&scene);
    view.resize(851, 531);
    view.show();
    // The window has to be on screen before mouse positions can be mapped reliably.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy moves(&view, &FindChartView::mouseMovePoint);
    QWidget *vp = view.viewport();
    // before setMeshInfo nothing is picked
    QTest::mousePress(vp, Qt::LeftButton, {}, view.mapFromScene(QPointF(480, 270)));
    EXPECT_FALSE(view.isCornerPicked());
    QTest::mouseRelease(vp, Qt::LeftButton, {}, view.mapFromScene(QPointF(480, 270)));

    // Image 1920 x 1080, patch 40 x 40 and pen 10 give a range of 20 to 1890 for x and 20 to 1050
    // for y.
    view.setMeshInfo({{480, 270}, {500, 270}, {480, 810}, {1440, 810}}, 1920, 1080, 40, 40, 10);
    QTest::mousePress(vp, Qt::LeftButton, {}, view.mapFromScene(QPointF(490, 272)));
    ASSERT_TRUE(view.isCornerPicked());
    EXPECT_EQ(view.pickedCornerIndex(), 0); // both within 30: the lower index
    // a drag beyond the edge stops at the clamp bound
    QMouseEvent move(QEvent::MouseMove, view.mapFromScene(QPointF(-100, -100)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // A move has no button of its own, so the held left button is passed in the event's button
    // state. sendEvent returns after the view has handled it, and the spy can be read at once.
    QCoreApplication::sendEvent(vp, &move);
    ASSERT_EQ(moves.count(), 1);
    // The view moves its own copy of the corner as well as emitting the signal, whose second
    // argument is the corner index.
    EXPECT_EQ(view.corners()[0], QPointF(20, 20));
    EXPECT_EQ(moves.at(0).at(1).toInt(), 0);
    // a right release does not end the drag; a right press does, picking nothing
    QTest::mouseRelease(vp, Qt::RightButton, {}, view.mapFromScene(QPointF(20, 20)));
    EXPECT_TRUE(view.isCornerPicked());
    // The press lands exactly on corner 0, so it is the button and not the distance that keeps it
    // from being picked.
    QTest::mousePress(vp, Qt::RightButton, {}, view.mapFromScene(QPointF(20, 20)));
    EXPECT_FALSE(view.isCornerPicked());
    // far from every corner: nothing picked, moves emit nothing
    QTest::mousePress(vp, Qt::LeftButton, {}, view.mapFromScene(QPointF(960, 540)));
    EXPECT_FALSE(view.isCornerPicked());
    QMouseEvent move2(QEvent::MouseMove, view.mapFromScene(QPointF(970, 540)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &move2);
    EXPECT_EQ(moves.count(), 1);
    // a press just outside the image is clamped first and picks the corner at the bound
    QTest::mouseRelease(vp, Qt::LeftButton, {}, view.mapFromScene(QPointF(960, 540)));
    QTest::mousePress(vp, Qt::LeftButton, {}, view.mapFromScene(QPointF(1930, 1090)));
    view.setMeshInfo({{1890, 1050}, {500, 270}, {480, 810}, {1440, 810}}, 1920, 1080, 40, 40, 10);
    // Unclamped, (1930, 1090) is about 57 away from the corner at (1890, 1050), beyond the radius
    // of 30. Clamping first brings the distance down to 0.
    QTest::mousePress(vp, Qt::LeftButton, {}, view.mapFromScene(QPointF(1930, 1090)));
    EXPECT_TRUE(view.isCornerPicked());
    EXPECT_EQ(view.pickedCornerIndex(), 0);
    // three corners: nothing picked
    view.setMeshInfo({{480, 270}, {500, 270}, {480, 810}}, 1920, 1080, 40, 40, 10);
    QTest::mousePress(vp, Qt::LeftButton, {}, view.mapFromScene(QPointF(480, 270)));
    EXPECT_FALSE(view.isCornerPicked());
}

struct FindRun
{
    int measureMode;
    uint16_t level;
};

TEST(FindChartJob, AllImagesInOrderWithProgress)
{
    ScriptedPrompts user;
    auto f = make_finder(1, flat_set({"A", "CWF", "D65"}, 480, 320));
    // The spies are attached before the click, so the first progress value of 0 is caught too.
    QSignalSpy bar(f.get(), &FindChart::signalSetWaitBarValue);
    QSignalSpy combo(f.get(), &FindChart::signalSetComboIndex);
    f->ui->btnFindChart->click();
    // Find is disabled as soon as the click returns, so a second job cannot be started from the
    // button while this one runs.
    EXPECT_FALSE(f->ui->btnFindChart->isEnabled());
    await_job(*f);
    QList<int> values;
    for (const QList<QVariant> &args : bar)
        values << args.at(0).toInt();
    // Progress starts at 0 and then follows each image in whole percent: 100 / 3 = 33, 200 / 3 =
    // 66, 300 / 3 = 100.
    EXPECT_EQ(values, (QList<int>{0, 33, 66, 100}));
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.at(2).at(0).toInt(), 2);
    EXPECT_EQ(f->colorInfos.keys(), (QStringList{"A", "CWF", "D65"}));
    EXPECT_FLOAT_EQ(f->colorInfos["CWF"].G[5], 4096.0f);
    // The window follows the job through the images and stays on the last one.
    EXPECT_EQ(f->currentIndex, 2);
    EXPECT_TRUE(f->ui->btnSaveResult->isEnabled());
    EXPECT_TRUE(user.shown().isEmpty());

    // "Find current chart" measures the shown image only and keeps the others
    f->ui->comboImageList->setCurrentIndex(0);
    f->ui->rBtnModeOne->click();
    // The spy keeps its records between runs, so the values of the first run have to go.
    bar.clear();
    f->ui->btnFindChart->click();
    await_job(*f);
    values.clear();
    for (const QList<QVariant> &args : bar)
        values << args.at(0).toInt();
    EXPECT_EQ(values, (QList<int>{0, 100}));
    // A single find replaces the entry of its own image and leaves the other two results in place.
    EXPECT_EQ(f->colorInfos.size(), 3);
}

TEST(FindChartJob, ThresholdedModeReportsDarkChannels)
{
    ScriptedPrompts user;
    // All samples are 512, below the threshold of 768, so no channel of any patch has a sample
    // left.
    auto f = make_finder(0, flat_set({"A"}, 480, 320, 512));
    f->ui->btnFindChart->click();
    await_job(*f);
    ASSERT_TRUE(f->colorInfos.contains("A"));
    // The image still gets a result, with 1 in place of each mean, and each empty channel brings
    // its own box: 3 x 24 = 72.
    EXPECT_FLOAT_EQ(f->colorInfos["A"].R[0], 1.0f);
    const QList<ScriptedPrompts::Shown> shown = user.shown();
    ASSERT_EQ(shown.size(), 72); // three channels of 24 patches
    EXPECT_EQ(shown[0].kind, "critical");
    EXPECT_EQ(shown[0].title, "Error");
    EXPECT_EQ(shown[0].text, "The value of R channel in patch(1) is too low(<3)! \n(PatchIndex = 1 - 24)");
}

TEST(FindChartJob, MeshOutsideTheDisplayedImageStopsTheFind)
{
    ScriptedPrompts user;
    auto f = make_finder(1, flat_set({"A"}, 480, 320));
    // Set directly to get past the clamp that a mouse drag goes through.
    f->patchCentres[0] = QPointF(30, 100); // 30 - 40 < 0
    f->ui->btnFindChart->click();
    // The check runs within the click, before a job is started, so there is nothing to wait for.
    EXPECT_FALSE(f->jobRunning());
    ASSERT_EQ(user.shown().size(), 1);
    EXPECT_EQ(user.shown()[0].title, "VXISP Calibration Tool");
    EXPECT_EQ(user.shown()[0].text, "The color patch mesh grid coordinates exceed image resolution!");
    EXPECT_TRUE(f->colorInfos.isEmpty());
}

TEST(FindChartJob, SmallerImageGetsNoResultAndOneError)
{
    ScriptedPrompts user;
    QMap<QString, cv::Mat> raw = flat_set({"A"}, 480, 320);
    raw["B"] = flat_raw(200, 120, 4096); // the mesh of the first size lies outside it
    // The check before the job looks at the image on show, A, and passes. B fails only while it is
    // measured: point 23 at (360, 240) is outside 200 x 120 and has no pixels left. Several
    // patches are in that position, yet the image reports a single error.
    auto f = make_finder(1, raw);
    f->ui->btnFindChart->click();
    await_job(*f);
    EXPECT_TRUE(f->colorInfos.contains("A"));
    EXPECT_FALSE(f->colorInfos.contains("B"));
    ASSERT_EQ(user.shown().size(), 1);
    EXPECT_EQ(user.shown()[0].text, "The color patch mesh grid coordinates exceed image resolution!");
}

TEST(FindChartWindow, MirrorTwiceRestores)
{
    QMap<QString, cv::Mat> raw;
    cv::Mat ramp(64, 96, CV_16UC1);
    // The values rise along both axes, so either flip would change the picture, and the largest,
    // 9941, fits into 16 bits.
    for (int y = 0; y < ramp.rows; ++y)
        for (int x = 0; x < ramp.cols; ++x)
            ramp.at<uint16_t>(y, x) = uint16_t(100 * x + 7 * y);
    raw["A"] = ramp;
    auto f = make_finder(1, raw);
    // A deep copy, so that a flip done in place cannot change the reference too.
    const cv::Mat before = f->chartImages["A"].clone();
    f->ui->btnHorizontalFlip->click();
    EXPECT_GT(cv::norm(before, f->chartImages["A"], cv::NORM_INF), 0.0);
    f->ui->btnHorizontalFlip->click();
    EXPECT_EQ(cv::norm(before, f->chartImages["A"], cv::NORM_INF), 0.0);
    f->ui->btnVerticalFlip->click();
    f->ui->btnVerticalFlip->click();
    EXPECT_EQ(cv::norm(before, f->chartImages["A"], cv::NORM_INF), 0.0);
    // The raw image is compared as well, because later measurements must not depend on how often
    // the view was flipped.
    EXPECT_EQ(cv::norm(ramp, f->rawImages["A"], cv::NORM_INF), 0.0);
}

TEST(FindChartSave, QuestionNamesMissingImages)
{
    ScriptedPrompts user;
    auto f = make_finder(1, flat_set({"A", "D65"}, 480, 320));
    QSignalSpy sent(f.get(), &FindChart::signalSendColorInfo);
    // Shown first, so that the visibility checks below can tell a refused save from a finished
    // one.
    f->show();
    f->ui->btnSaveResult->click(); // no answer queued: No
    ASSERT_EQ(user.shown().size(), 1);
    EXPECT_EQ(user.shown()[0].kind, "question");
    EXPECT_EQ(user.shown()[0].title, "VXISP Calibration Tool");
    // The names of the images without a result are joined by blanks in key order.
    EXPECT_EQ(user.shown()[0].text, "A D65 has not completed the patch information search, whether to save it?");
    EXPECT_EQ(sent.count(), 0);
    EXPECT_TRUE(f->isVisible());
    user.queueQuestion(true);
    f->ui->btnSaveResult->click();
    ASSERT_EQ(sent.count(), 1);
    using InfoMap = QMap<QString, ColorInfo>;
    // Yes sends whatever there is, here an empty map, and closes the window. Reading isVisible
    // afterwards works because make_finder turned off deletion on close.
    EXPECT_TRUE(sent.at(0).at(0).value<InfoMap>().isEmpty());
    EXPECT_FALSE(f->isVisible());
}

TEST(FindChartSave, CompleteResultsGoWithoutQuestion)
{
    ScriptedPrompts user;
    auto f = make_finder(1, flat_set({"A"}, 480, 320));
    QSignalSpy sent(f.get(), &FindChart::signalSendColorInfo);
    f->ui->btnFindChart->click();
    await_job(*f);
    f->ui->btnSaveResult->click();
    // With a result for every image there is nothing to ask, and Save sends at once.
    EXPECT_TRUE(user.shown().isEmpty());
    ASSERT_EQ(sent.count(), 1);
    using InfoMap = QMap<QString, ColorInfo>;
    EXPECT_FLOAT_EQ(sent.at(0).at(0).value<InfoMap>()["A"].B[23], 4096.0f);
}

TEST(FindChartWindow, EmptySetShowsNothingAndFindRefuses)
{
    ScriptedPrompts user;
    auto f = make_finder(1, {});
    EXPECT_EQ(f->imageCount, 0);
    EXPECT_EQ(f->ui->comboImageList->count(), 0);
    f->ui->btnFindChart->click();
    EXPECT_FALSE(f->jobRunning());
    EXPECT_EQ(user.shown().size(), 1);
    // Nothing is checked after this call. It has to return without touching a mesh or an image, as
    // there is none.
    f->slotMouseMovePoint(QPoint(10, 10), 0);
}

TEST(FindChartWindow, CloseDuringJobWaitsHiddenThenDeletes)
{
    ScriptedPrompts user;
    // make_finder is not used here, because it turns off the deletion on close that this test is
    // about. The QPointer becomes null once the window is gone.
    QPointer<FindChart> f = new FindChart(1, nullptr);
    f->slotReceiveFromCalibrateTool(flat_set({"A", "B", "C", "D"}, 480, 320), 3);
    f->show();
    f->ui->btnFindChart->click();
    f->close();
    // Waiting also runs the event loop, which a deferred deletion depends on. The limit is about
    // three seconds.
    for (int i = 0; i < 300 && f; ++i)
        QTest::qWait(10);
    EXPECT_TRUE(f.isNull());
}

} // namespace
