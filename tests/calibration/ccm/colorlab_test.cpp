// The Lab reference editor and the colour patch finder offscreen: the default reference, L*
// edits, colour picks, reverts, text and image imports with their refusals, Save's integers, and
// the finder's mesh, drags and measurement.
#include "vxcolorlab.h"
#include "vxfindcolorpatch.h"
#include "ui_vxcolorlab.h"
#include "ui_vxfindcolorpatch.h"

#include "prompts.h"

#include <QFile>
#include <QGraphicsRectItem>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace {

using RefMap = QMap<int, cv::Mat>;

std::unique_ptr<VXColorLab> editor()
{
    // The unique_ptr owns the editor, so Qt must not delete it on close as well.
    auto e = std::make_unique<VXColorLab>(nullptr);
    e->setAttribute(Qt::WA_DeleteOnClose, false);
    return e;
}

TEST(ColorLab, DefaultReferenceAndTable)
{
    auto e = editor();
    EXPECT_EQ(e->windowTitle(), "VXISP2.x Vevuz     LAB Customization");
    // Reference rows are stored as R, G, B, unlike the BGR order of OpenCV images.
    EXPECT_EQ(e->editedRgb.at<cv::Vec3f>(0), cv::Vec3f(114, 81, 67));
    QTableWidget *t = e->ui->tableColorLab;
    EXPECT_EQ(t->rowCount(), 24);
    EXPECT_EQ(t->columnCount(), 7);
    EXPECT_EQ(t->item(0, 0)->toolTip(), "rgb(114, 81, 67)");
    // Column 1 holds L* with three decimals, the first of the three Lab values.
    EXPECT_EQ(t->item(0, 1)->text(), QString::asprintf("%.3f", double(e->editedLab.at<cv::Vec3f>(0)[0])));
    EXPECT_EQ(t->item(18, 5)->toolTip(), "Value Range:[0, 359]");
    EXPECT_EQ(e->patchMarkers.size(), 24);
    // cv::Size gives the width first: 181 columns by 201 rows.
    EXPECT_EQ(e->labPlane.size(), cv::Size(181, 201));
}

TEST(ColorLab, EditPickRevertAndSave)
{
    // Answers queued here stand in for the user's, and shown() lists the dialogs that came up.
    // Without it the colour dialog would wait for a person.
    ScriptedPrompts user;
    auto e = editor();
    QTableWidget *t = e->ui->tableColorLab;
    // Copied by value, because the edits below overwrite this row and the revert is compared with
    // it.
    const cv::Vec3f loaded = e->editedRgb.at<cv::Vec3f>(3);
    // typing 50 into L*: the text stays as typed, the colour follows
    t->item(3, 1)->setText("50");
    EXPECT_EQ(t->item(3, 1)->text(), "50");
    EXPECT_EQ(e->editedLab.at<cv::Vec3f>(3)[0], 50.0f);
    EXPECT_NE(e->editedRgb.at<cv::Vec3f>(3), loaded);
    // Markers sit at (a*, -b*): y grows downwards in a graphics scene, so the sign is turned to
    // have positive b* at the top.
    EXPECT_EQ(e->patchMarkers[3]->rect().topLeft(),
              QPointF(e->editedLab.at<cv::Vec3f>(3)[1], -e->editedLab.at<cv::Vec3f>(3)[2]));
    // a picked grey gives hue 0; the same colour again changes nothing
    user.queueColour(QColor(120, 120, 120));
    // The table's signal is emitted directly, so the test needs neither a visible window nor a
    // mouse position. Column 0 is the colour cell that opens the picker.
    emit t->cellDoubleClicked(3, 0);
    EXPECT_EQ(e->editedRgb.at<cv::Vec3f>(3), cv::Vec3f(120, 120, 120));
    EXPECT_EQ(e->editedHsv.at<cv::Vec3f>(3)[0], 0.0f);
    EXPECT_EQ(user.shown().last().kind, "colour");
    EXPECT_EQ(user.shown().last().title, "Pick the color");
    // A plain Mat copy would share its pixels with editedLab, and the comparison below would then
    // compare the matrix with itself.
    const cv::Mat lab = e->editedLab.clone();
    user.queueColour(QColor(120, 120, 120));
    emit t->cellDoubleClicked(3, 0);
    // The largest difference must be exactly 0, so picking the colour already there may not shift
    // Lab even by a rounding error.
    EXPECT_EQ(cv::norm(lab, e->editedLab, cv::NORM_INF), 0.0);
    // the revert column restores the loaded row
    emit t->cellClicked(3, 6);
    EXPECT_EQ(e->editedRgb.at<cv::Vec3f>(3), loaded);
    // Save sends integers under key 0
    QSignalSpy sent(e.get(), &VXColorLab::signalSendColorReferenceToCCM);
    // These values show both rules of Save: ties go to the even number, 127.5 to 128 and 126.5 to
    // 126, and 300 is limited to 255. The matrix sent still has float type.
    e->editedRgb.at<cv::Vec3f>(0) = cv::Vec3f(127.5f, 126.5f, 300.0f);
    e->ui->btnSave->click();
    ASSERT_EQ(sent.count(), 1);
    const cv::Mat out = sent.at(0).at(0).value<RefMap>().value(0);
    ASSERT_EQ(out.type(), CV_32FC3);
    EXPECT_EQ(out.at<cv::Vec3f>(0), cv::Vec3f(128, 126, 255));
}

TEST(ColorLab, TextImportExportRoundTripAndRefusal)
{
    ScriptedPrompts user;
    QTemporaryDir dir;
    auto e = editor();
    const cv::Mat before = e->editedLab.clone();
    user.queueFileName(dir.filePath("lab.txt"));
    e->ui->btnExportText->click();
    // Overwriting the values proves that the import brings them back, since the table would
    // otherwise match without it.
    e->editedLab.setTo(cv::Scalar(1, 2, 3));
    user.queueFileName(dir.filePath("lab.txt"));
    e->ui->btnLoadTextFile->click();
    // Three decimals lose at most 0.0005 per value; the rest of the tolerance is for float error.
    EXPECT_LT(cv::norm(before, e->editedLab, cv::NORM_INF), 6e-4);
    EXPECT_EQ(e->lastFolder, dir.path());
    // 71 numbers: the box, nothing changes
    QFile f(dir.filePath("short.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < 71; ++i)
        f.write("1 ");
    // Closing writes the buffered text to disk before the editor opens the file.
    f.close();
    const cv::Mat kept = e->editedLab.clone();
    user.queueFileName(dir.filePath("short.txt"));
    e->ui->btnLoadTextFile->click();
    EXPECT_EQ(user.shown().last().kind, "critical");
    EXPECT_EQ(user.shown().last().title, "VXISP Zizuve");
    EXPECT_EQ(user.shown().last().text, "Input file must have 72 float numbers");
    EXPECT_EQ(cv::norm(kept, e->editedLab, cv::NORM_INF), 0.0);
}

TEST(ColorLab, UnreadableImageOpensNoFinder)
{
    ScriptedPrompts user;
    QTemporaryDir dir;
    QFile f(dir.filePath("broken.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image");
    f.close();
    auto e = editor();
    user.queueFileName(dir.filePath("broken.png"));
    e->ui->btnLoadImage->click();
    EXPECT_EQ(user.shown().last().title, "VXISP Zizuve");
    EXPECT_TRUE(user.shown().last().text.contains("broken.png"));
    // A finder would be a window of its own, so the search through the top-level widgets would
    // meet it.
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<VXFindColorPatch *>(w), nullptr);
}

TEST(ColorPatchFinder, MeshMeasureAndHandOver)
{
    cv::Mat image(600, 1000, CV_8UC3, cv::Scalar(10, 20, 30));
    VXFindColorPatch finder(image, nullptr);
    EXPECT_EQ(finder.windowTitle(), "VXISP2.x Vevuz    find color patch");
    // The slider limits are a fifth of the image size: 1000 / 5 = 200 and 600 / 5 = 120.
    EXPECT_EQ(finder.ui->sliderPatchX->maximum(), 200);
    EXPECT_EQ(finder.ui->sliderPatchY->maximum(), 120);
    // The centres cover the middle half, from (250, 150) to (750, 450), with steps of 100 both
    // ways.
    EXPECT_EQ(finder.patchCentres[1], QPointF(350, 150));
    EXPECT_EQ(finder.patchCentres[23], QPointF(750, 450));
    EXPECT_EQ(finder.patchItems[0]->rect(), QRectF(230, 130, 60, 60));
    // a drag of the top-left corner keeps the right column
    const QPointF p = finder.ui->view->mapToScene(finder.ui->view->mapFromScene(QPointF(300, 200)));
    finder.slotMouseMovePoint(finder.ui->view->mapFromScene(QPointF(300, 200)), 0);
    EXPECT_EQ(finder.patchCentres[0], p);
    // Point 11 lies a third of the way down the right column: 150 + 300 / 3 = 250.
    EXPECT_EQ(finder.patchCentres[11], QPointF(750, 250));
    // Save: R, G, B means of each rectangle
    QSignalSpy sent(&finder, &VXFindColorPatch::signalSendColorPatchToCR);
    finder.ui->btnSave->click();
    ASSERT_EQ(sent.count(), 1);
    const cv::Mat m = sent.at(0).at(0).value<RefMap>().value(0);
    ASSERT_EQ(m.rows, 24);
    // The image holds B, G, R = 10, 20, 30, and the means are sent as R, G, B.
    EXPECT_EQ(m.at<cv::Vec3f>(5), cv::Vec3f(30, 20, 10));
}

TEST(ColorPatchFinder, RectangleOutsideTheImageRefusesSave)
{
    ScriptedPrompts user;
    VXFindColorPatch finder(cv::Mat(200, 300, CV_8UC3, cv::Scalar::all(50)), nullptr);
    // The centre is set directly, since this position is far outside the 300 x 200 image. Save
    // then shows one box and sends nothing, not even the patches that lie inside.
    finder.patchCentres[23] = QPointF(900, 900);
    QSignalSpy sent(&finder, &VXFindColorPatch::signalSendColorPatchToCR);
    finder.ui->btnSave->click();
    EXPECT_EQ(sent.count(), 0);
    ASSERT_EQ(user.shown().size(), 1);
    EXPECT_EQ(user.shown()[0].text, "The color patch mesh grid coordinates exceed image resolution!");
}

} // namespace
