// The FEC & LDCH page in the calibration window: Load, the table and combos, the parameter
// controls, Calibrate on the FEC job (library calls faked), Save into the IQ file, and closing
// or destroying the window during a run.
#include "../frame/frametest.h"

#include "chessboard_render.h"

#include "capturefiles.h"
#include "lensfit/lensfit.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

using namespace frametest;

namespace {

// Drives the page through its real widgets, with the lens fit and the mesh writers replaced by
// fakes that return fixed numbers. A Page opens a window on temporary files, resets most of the
// shared fake state and installs the fakes. Tests then queue answers for the prompts, click, and
// pump the event loop until the job has ended and the buttons are back. Results are read from the
// widgets, the log, the window's fields and the saved JSON. The pictures, the RAW options and the
// pattern numbers must agree, so rendering and window share this size.
constexpr int kW = 320;
constexpr int kH = 240;

// The fake library calls of the window's runs (one window at a time).
struct FakeLibrary
{
    // Atomic because the calls run in the job while the test's own thread sets and reads these
    // values.
    std::atomic<int> fitCode{LENSFIT_OK};
    std::atomic<int> fitCalls{0};
    std::atomic<int> boards{0};
    // -1 means that no FEC mesh call has been made since the last reset.
    std::atomic<int> meshLevel{-1};
    std::atomic<bool> holdFit{false}; // the fit waits while set (at most 5 s)
    // True while the job is inside the fit, so that a test can act at exactly that moment.
    std::atomic<bool> inFit{false};
    // Not atomic: tests change it only while no run is going.
    double cx = 160.5;
};
// Global because the library entry points are plain function pointers without a context argument.
FakeLibrary fake;

// Ignores the corners and reports a fixed fit. The outputs are written even when fitCode is a
// failure, so a failing run offers values that the page must not keep.
int fakeFit(int, int, double **, double **, int boardCount, int, double *cx, double *cy, double *a0, double *a2,
            double *a3, double *a4, double *c, double *d, double *e)
{
    ++fake.fitCalls;
    fake.boards = boardCount;
    fake.inFit = true;
    // The wait is capped at 500 steps of 10 ms, so a test that stops early does not leave the job
    // hanging.
    for (int i = 0; i < 500 && fake.holdFit; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fake.inFit = false;
    *cx = fake.cx;
    *cy = 119.25;
    *a0 = -150.0;
    *a2 = 1e-3;
    *a3 = 2e-6;
    *a4 = 3e-9;
    *c = 1.0;
    *d = 0.0;
    *e = 0.0;
    return fake.fitCode;
}

// Records the level it was asked for and writes no file.
int fakeFecMesh(double, double, double, double, double, double, double, double, double, int, int, int, int, int level,
                int, int, const char *)
{
    fake.meshLevel = level;
    return 0;
}

int fakeLdchMesh(double, double, double, double, double, double, double, double, double, int, int, int, int, int,
                 int *maxLevel, const char *)
{
    *maxLevel = 222;
    // Together with the maximum level of 222, a number unlike the levels the tests set, so it can
    // be recognised in the saved record.
    return 0;
}

// Renders one picture per name, each in another pose: three names give spins of -8, 0 and 8
// degrees with tilts of 15, 22 and 29. The pattern is the 7 x 5 one that Page enters in the
// window.
void writeBoards(const QString &folder, const QStringList &names, const char *suffix = ".png")
{
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int k = 0; k < names.size(); ++k) {
        fectest::RenderOptions o;
        o.width = kW;
        o.height = kH;
        o.horizontal = 7;
        o.vertical = 5;
        o.spinDegrees = -8.0 + 8.0 * k;
        o.tiltDegrees = 15.0 + 7.0 * k;
        const fectest::Rendering r = fectest::renderChessboards(o);
        ASSERT_TRUE(cv::imwrite((folder + '/' + names[k] + suffix).toStdString(), r.image));
    }
}

// A window over a working folder whose IQ file has (or lacks) the /aldch/param entry, with
// faked library calls and RAW options of 320 x 240.
struct Page
{
    explicit Page(bool withLdch = true) : Page(rows(withLdch)) {}
    // Source: the rows of the UI description and IQ file, or BundledSample.
    template <typename Source>
    explicit Page(const Source &source)
        : delay(kNoOptionsDialog), files(source), window(openWindow(1, files.files.uiPath))
    {
        // The fake state outlives each Page, so what an earlier test left behind is cleared here.
        // cx is not among it: a test that changes it has to put it back.
        fake.fitCode = LENSFIT_OK;
        fake.fitCalls = 0;
        fake.holdFit = false;
        fake.meshLevel = -1;
        // Installed before any test can click Calibrate, in the order fit, FEC mesh, LDCH mesh.
        window->fecEntryPoints = {&fakeFit, &fakeFecMesh, &fakeLdchMesh};
        window->rawOptions[0] = kW;
        window->rawOptions[1] = kH;
        window->ui->editHorizontalNumber->setText("7");
        window->ui->editVerticalNumber->setText("5");
        // Drops what opening the window logged, so tests can compare the whole log.
        window->ui->DebugInfo->clear();
    }
    // Without the ldch rows the IQ file has no entry for Save to write to.
    static iqtest::CalibRows rows(bool withLdch)
    {
        iqtest::CalibRows r = smallRows();
        if (withLdch)
            r += iqtest::ldchRows();
        return r;
    }
    ScriptedPrompts &prompts() { return files.prompts(); }
    QString path(const QString &name) const { return files.folder() + '/' + name; }

    void load(const QString &folder)
    {
        // The answer has to be queued before the click, because the click opens the folder prompt
        // at once.
        prompts().queueFileName(folder);
        window->ui->btnFECLoadImages->click();
    }
    bool loadIq()
    {
        // Both answers are queued ahead, the file name and then the dialog row, since the call
        // asks for them while it runs.
        prompts().queueFileName(files.files.iqPath);
        prompts().queueDialogRow(0);
        return window->load_iq_file_from_menu();
    }
    // Calibrate, then wait for the run's end (the buttons come back).
    void calibrate()
    {
        window->ui->btnFECCalibrate->click();
        // Both buttons must be off as soon as the click returns, so no second run or save can
        // start meanwhile.
        EXPECT_FALSE(window->ui->btnFECCalibrate->isEnabled());
        EXPECT_FALSE(window->ui->btnFECSave->isEnabled());
        // Waits for both conditions: the job may already have stopped while the window has yet to
        // handle its end and enable the button.
        EXPECT_TRUE(pumpUntil([&] { return !window->fecJob.running() && window->ui->btnFECCalibrate->isEnabled(); },
                              60000));
    }
    QStringList tableNames() const
    {
        QStringList out;
        // Column 1 holds the name; column 0 holds the delete button.
        for (int r = 0; r < window->ui->tableFECData->rowCount(); ++r)
            out << window->ui->tableFECData->item(r, 1)->text();
        return out;
    }
    QStringList comboItems(QComboBox *combo) const
    {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }

    // Members are built in this order and destroyed in reverse: the window needs the files when it
    // opens, and it is gone before they are.
    OptionsDelay delay;
    PlatformFiles files;
    std::unique_ptr<CalibrationTool> window;
};

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The first "aldch" object anywhere in the value (the IQ file keeps it inside its scene).
QJsonObject findAldch(const QJsonValue &value)
{
    // Depth first: an object's own "aldch" wins over those nested deeper. An empty object stands
    // for "not found", so the search also passes over a nested "aldch" that is empty.
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        if (o.contains("aldch"))
            return o.value("aldch").toObject();
        for (const QJsonValue &v : o) {
            const QJsonObject found = findAldch(v);
            if (!found.isEmpty())
                return found;
        }
    } else if (value.isArray()) {
        for (const QJsonValue &v : value.toArray()) {
            const QJsonObject found = findAldch(v);
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

QJsonObject aldchOf(const QString &iqPath)
{
    QFile f(iqPath);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << iqPath.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    // A file without the entry yields an empty object, and the callers' value checks then fail
    // instead of crashing.
    return findAldch(doc.object()).value("param").toObject();
}

// The /aldch/param of a saved file after the faked run: its folder, level and fit, the
// coefficients rounded to the description's decimals.
void expectSavedRun(const QString &iqPath, const QString &folder, int level, int coefficientDigits)
{
    const QJsonObject param = aldchOf(iqPath);
    EXPECT_EQ(param.value("meshfile").toString(), "LDCH_mesh_" + folder);
    EXPECT_EQ(param.value("correct_level").toInt(), level);
    EXPECT_EQ(param.value("correct_level_max").toInt(), 222);
    // Both numbers are exact in binary and have few decimals, so they survive the file unchanged
    // and can be compared exactly.
    EXPECT_EQ(param.value("light_center").toArray(), (QJsonArray{160.5, 119.25}));
    const QJsonArray coefficient = param.value("coefficient").toArray();
    // Stops here on a wrong size, before the loop indexes the array.
    ASSERT_EQ(coefficient.size(), 4);
    // The tolerance is half of the last decimal or a relative 1e-12, whichever is larger. With 6
    // decimals it is 5e-7, so 3e-9 may be saved as 0. With 20 decimals half a unit is 5e-21, too
    // fine for a double near 150, where the relative part allows 1.5e-10.
    const double expected[4] = {-150.0, 1e-3, 2e-6, 3e-9};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(coefficient[k].toDouble(), expected[k],
                    std::max(0.5 * std::pow(10.0, -coefficientDigits), std::abs(expected[k]) * 1e-12))
            << k;
}

} // namespace

TEST(FecPage, LoadListsTheFourKindsThenASecondFolderAppends)
{
    Page p;
    const QString first = p.path("shots_a");
    const QString second = p.path("shots_b");
    writeBoards(first, {"a1", "a2"}, ".png");
    writeBoards(first, {"a3"}, ".jpg");
    writeBoards(first, {"a4"}, ".bmp");
    writeBoards(first, {"a5"}, ".jpeg");
    // An empty text file among the pictures, which must not appear in the list.
    QFile notes(first + "/notes.txt");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    writeBoards(second, {"b1"}, ".png");

    // Read before loading, because the load replaces it with the picked folder.
    const QString lastFolder = p.window->lastRawDir;
    p.load(first);
    ASSERT_EQ(p.prompts().shown().size(), 1);
    EXPECT_EQ(p.prompts().shown()[0].kind, "folder");
    EXPECT_EQ(p.prompts().shown()[0].title, "Pick a folder");
    EXPECT_EQ(p.prompts().shown()[0].text, dir_or_dot(lastFolder));
    // Compared sorted because the listing order is not fixed here; the next checks require the
    // table and the combo to follow the window's own order.
    EXPECT_EQ(sorted(p.tableNames()), (QStringList{"a1", "a2", "a3", "a4", "a5"}));
    EXPECT_EQ(p.tableNames(), p.window->fec.imageNames);
    EXPECT_EQ(p.comboItems(p.window->ui->comboFECInputList), p.window->fec.imageNames);
    EXPECT_EQ(p.window->ui->comboFECInputList->currentIndex(), 0);
    EXPECT_EQ(p.window->ui->showFECInputImage->pixmap(Qt::ReturnByValue).size(), QSize(kW, kH)) << "the first shown";
    EXPECT_EQ(logLines(*p.window), QStringList{"->INFO(FEC & LDCH): Load calibration images completed."});
    EXPECT_EQ(p.window->fec.imageFolderName, "shots_a");
    EXPECT_EQ(p.window->lastRawDir, first);
    // Each row: a delete button 35 wide, then the name, left-aligned, read-only, as its tip.
    QTableWidget *table = p.window->ui->tableFECData;
    auto *button = qobject_cast<QPushButton *>(table->cellWidget(0, 0));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->minimumWidth(), 35);
    EXPECT_EQ(button->maximumWidth(), 35);
    EXPECT_EQ(table->item(0, 1)->toolTip(), table->item(0, 1)->text());
    EXPECT_FALSE(table->item(0, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(table->item(0, 1)->textAlignment(), int(Qt::AlignLeft | Qt::AlignVCenter));

    // Forgets the first prompt and log, so index 0 below refers to the second load.
    p.prompts().clear();
    p.window->ui->DebugInfo->clear();
    p.load(second);
    EXPECT_EQ(p.prompts().shown()[0].text, first) << "starts in the last folder";
    EXPECT_EQ(p.window->fec.imageNames.size(), 6);
    EXPECT_EQ(p.window->fec.imageNames.last(), "b1");
    EXPECT_EQ(p.tableNames(), p.window->fec.imageNames);
    EXPECT_EQ(p.comboItems(p.window->ui->comboFECInputList), p.window->fec.imageNames) << "listed once each";
    EXPECT_EQ(p.window->fec.imageFolderName, "shots_b");
}

TEST(FecPage, NoFolderAndAnEmptyFolderChangeNothing)
{
    Page p;
    // Stands for a folder prompt closed without a choice.
    p.load(QString());
    EXPECT_EQ(logLines(*p.window), QStringList{"->INFO(FEC & LDCH): Not picked folder!"});
    const QString empty = p.path("empty");
    QDir().mkpath(empty);
    p.window->ui->DebugInfo->clear();
    p.load(empty);
    EXPECT_EQ(logLines(*p.window), QStringList{"->INFO(FEC & LDCH): " + empty + " is empty."});
    EXPECT_TRUE(p.window->fec.imagePaths.isEmpty());
    EXPECT_EQ(p.window->ui->tableFECData->rowCount(), 0);
    EXPECT_EQ(p.window->ui->comboFECInputList->count(), 0);
}

TEST(FecPage, DeletingARowRemovesThePictureEverywhere)
{
    Page p;
    writeBoards(p.path("shots"), {"v1", "v2", "v3"});
    p.load(p.path("shots"));
    const QStringList before = p.window->fec.imageNames;
    p.window->ui->DebugInfo->clear();
    // The button in row 1 belongs to the second picture; the checks below require it to leave
    // names, paths, table and combo together, since a leftover in one would shift its entries
    // against the others.
    qobject_cast<QPushButton *>(p.window->ui->tableFECData->cellWidget(1, 0))->click();
    EXPECT_EQ(logLines(*p.window), QStringList{"->INFO(FEC): Remove " + before[1]});
    const QStringList after = {before[0], before[2]};
    EXPECT_EQ(p.window->fec.imageNames, after);
    EXPECT_EQ(p.window->fec.imagePaths.size(), 2);
    EXPECT_FALSE(p.window->fec.imagePaths.join('|').contains(before[1]));
    EXPECT_EQ(p.tableNames(), after);
    EXPECT_EQ(p.comboItems(p.window->ui->comboFECInputList), after);
    // The next run leaves it out: two boards reach the library (and fail the minimum of 3).
    p.calibrate();
    // The count is refused before the fit is called.
    EXPECT_EQ(fake.fitCalls.load(), 0);
    EXPECT_EQ(logLines(*p.window).last(), "->ERROR(FEC & LDCH): Camera calibration needs at least 3 chessboards, 2 found.");
}

TEST(FecPage, LevelSliderSpinAndTheBoardCombo)
{
    Page p;
    writeBoards(p.path("shots"), {"v1", "v2", "v3"});
    p.load(p.path("shots"));
    // Only the slider is moved: the spin box must follow, and the value must arrive at the mesh
    // call of the next run.
    p.window->ui->sliderCorrectLevel->setValue(128);
    EXPECT_EQ(p.window->ui->spinCorrectLevel->value(), 128);
    p.calibrate();
    EXPECT_EQ(fake.meshLevel.load(), 128) << "the next Calibrate uses the level";
    EXPECT_EQ(p.window->fec.correctLevel, 128);
    // Three pictures with one board each.
    EXPECT_EQ(fake.boards.load(), 3);

    // Index 1 selects four boards, while each picture shows one, so the next run has to fail at
    // detection.
    p.window->ui->comboFecBoardNum->setCurrentIndex(1);
    EXPECT_EQ(p.window->fec.boardCount, 4);
    p.window->ui->DebugInfo->clear();
    p.calibrate();
    EXPECT_TRUE(logLines(*p.window).last().endsWith(" detected ChessBoard number is not equal setting number!!!"))
        << logLines(*p.window).join('\n').toStdString();
    p.window->ui->comboFecBoardNum->setCurrentIndex(0);
    EXPECT_EQ(p.window->fec.boardCount, 1);
}

TEST(FecPage, CalibrateFillsTheResultTabAndKeepsTheRun)
{
    Page p;
    writeBoards(p.path("shots"), {"v1", "v2", "v3"});
    p.load(p.path("shots"));
    p.window->ui->DebugInfo->clear();
    p.calibrate();
    const QStringList log = logLines(*p.window);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), "->INFO(FEC & LDCH): Start calibration.");
    EXPECT_EQ(log.last(), "->INFO(FEC & LDCH): fec calibration completed.");
    EXPECT_EQ(p.comboItems(p.window->ui->comboFECDetectPointList), p.window->fec.imageNames);
    EXPECT_EQ(p.window->ui->comboFECDetectPointList->currentIndex(), 0);
    EXPECT_EQ(p.window->ui->showFECDetectPointImage->pixmap(Qt::ReturnByValue).size(), QSize(kW, kH));
    // The corner pictures are saved as BMP although the inputs are PNG files.
    EXPECT_TRUE(QFile::exists(p.window->fecResultDir + "/" + p.window->fec.imageNames[0] + ".bmp"));
    // Compared exactly: the fit's numbers must reach the window unrounded.
    EXPECT_EQ(p.window->fec.cx, 160.5);
    EXPECT_EQ(p.window->fec.a4, 3e-9);
    EXPECT_EQ(p.window->fec.ldchMaxLevel, 222);
    ASSERT_TRUE(p.window->fecLastRun.has_value());
    EXPECT_EQ(p.window->fecLastRun->imageFolderName, "shots");
    EXPECT_EQ(p.window->fecLastRun->correctLevel, 255);
    // The mesh folders are under the result folder (fecMeshDir is empty).
    EXPECT_TRUE(QDir(p.window->resultDir + "/FEC_mesh_shots").exists());
    // The fake mesh calls write nothing, so these folders can only have been made by the run
    // itself.
    EXPECT_TRUE(QDir(p.window->resultDir + "/LDCH_mesh_shots").exists());
    // Picking another corner image shows it.
    p.window->ui->showFECDetectPointImage->clear();
    // The label has just been cleared, so a picture in it must come from this change of index.
    p.window->ui->comboFECDetectPointList->setCurrentIndex(2);
    EXPECT_FALSE(p.window->ui->showFECDetectPointImage->pixmap(Qt::ReturnByValue).isNull());
}

// Pictures of 16 bits are scaled to 8 before they are shown; four channels lose alpha; one
// channel is refused.
TEST(FecPage, InputPicturesOfEveryDepth)
{
    Page p;
    const QString folder = p.path("kinds");
    QDir().mkpath(folder);
    // Scaling to 8 bits turns 65535 into 255 and 32896, which is 128 * 257, into 128. In B, G, R
    // order this is red 0, green 128, blue 255, the colour expected below.
    cv::Mat deep(4, 6, CV_16UC3, cv::Scalar(65535, 32896, 0)); // B, G, R
    ASSERT_TRUE(cv::imwrite((folder + "/deep.png").toStdString(), deep));
    // Dropping the fourth value leaves blue 10, green 20 and red 30.
    cv::Mat alpha(4, 6, CV_8UC4, cv::Scalar(10, 20, 30, 40));
    ASSERT_TRUE(cv::imwrite((folder + "/alpha.png").toStdString(), alpha));
    ASSERT_TRUE(cv::imwrite((folder + "/grey.png").toStdString(), cv::Mat(4, 6, CV_8UC1, cv::Scalar(9))));
    p.load(folder);
    for (int i = 0; i < p.window->fec.imageNames.size(); ++i) {
        const QString name = p.window->fec.imageNames[i];
        p.window->ui->DebugInfo->clear();
        p.window->ui->showFECInputImage->clear();
        // A combo box signals only when its index changes, so going through -1 makes selecting i a
        // change even if i was already current. This step must log nothing, as the grey picture
        // expects exactly one line.
        p.window->ui->comboFECInputList->setCurrentIndex(-1);
        p.window->ui->comboFECInputList->setCurrentIndex(i);
        const QImage shown = p.window->ui->showFECInputImage->pixmap(Qt::ReturnByValue).toImage();
        if (name == "grey") {
            EXPECT_TRUE(shown.isNull());
            EXPECT_EQ(logLines(*p.window), QStringList{"->ERROR(FEC): Calibration image error..."});
        } else if (name == "deep") {
            ASSERT_FALSE(shown.isNull());
            EXPECT_EQ(shown.pixel(2, 2), qRgb(0, 128, 255));
        } else {
            ASSERT_FALSE(shown.isNull());
            EXPECT_EQ(shown.pixel(2, 2), qRgb(30, 20, 10));
        }
    }
}

TEST(FecPageSave, WithoutAnIqFile)
{
    Page p;
    p.window->ui->btnFECSave->click();
    EXPECT_EQ(logLines(*p.window), QStringList{"->INFO(FEC & LDCH): Please load IQ file at first."});
    // Save is turned down before any dialog is opened.
    EXPECT_TRUE(p.prompts().shown().isEmpty());
}

TEST(FecPageSave, BeforeAnyRun)
{
    Page p;
    ASSERT_TRUE(p.loadIq());
    p.window->ui->DebugInfo->clear();
    // Loading the IQ file showed prompts of its own; they are cleared so that the list covers Save
    // alone.
    p.prompts().clear();
    p.window->ui->btnFECSave->click();
    EXPECT_EQ(logLines(*p.window), QStringList{"->INFO(FEC & LDCH): Please calibrate the FEC parameter!"});
    EXPECT_TRUE(p.prompts().shown().isEmpty());
}

// An IQ file without /aldch/param: the writer fails, no save dialog.
TEST(FecPageSave, WriterRefusesNoSaveDialog)
{
    // The run itself succeeds with this IQ file; only Save needs the entry.
    Page p(false);
    ASSERT_TRUE(p.loadIq());
    writeBoards(p.path("shots"), {"v1", "v2", "v3"});
    p.load(p.path("shots"));
    p.calibrate();
    p.window->ui->DebugInfo->clear();
    p.prompts().clear();
    p.window->ui->btnFECSave->click();
    EXPECT_EQ(logLines(*p.window),
              QStringList{"->ERROR(FEC & LDCH): The IQ file has no complete /aldch/param entry to write."});
    EXPECT_TRUE(p.prompts().shown().isEmpty());
}

// After a run: the values, then the save dialog; "save successfully." only when saved.
TEST(FecPageSave, AfterARunTheValuesThenTheSaveDialog)
{
    Page p;
    ASSERT_TRUE(p.loadIq());
    writeBoards(p.path("shots"), {"v1", "v2", "v3"});
    p.load(p.path("shots"));
    p.window->ui->spinCorrectLevel->setValue(200);
    p.calibrate();
    p.window->ui->DebugInfo->clear();
    p.prompts().clear();
    // No answer is queued, which acts as a cancelled dialog: the prompt is shown but nothing may
    // be logged.
    p.window->ui->btnFECSave->click(); // dialog cancelled
    ASSERT_EQ(p.prompts().shown().size(), 1);
    EXPECT_EQ(p.prompts().shown()[0].kind, "save-file");
    EXPECT_EQ(p.prompts().shown()[0].title, "Save IQ File");
    EXPECT_TRUE(logLines(*p.window).isEmpty());

    const QString saved = p.path("saved.json");
    // A second Save without a new run: cancelling the first dialog must not have used up the
    // result.
    p.prompts().queueFileName(saved);
    p.window->ui->btnFECSave->click();
    EXPECT_EQ(logLines(*p.window),
              (QStringList{"->INFO: Save parameter to " + saved, "->INFO(FEC & LDCH): save successfully."}));
    // The test's UI description gives the coefficients 6 decimals.
    expectSavedRun(saved, "shots", 200, 6);
}

// The bundled sample holds a complete /aldch/param: a run saved into a copy of it loads again.
TEST(FecPageSave, TheSampleTakesTheRunAndTheSavedFileLoadsAgain)
{
    // Created before the page, so it is already listening when the window opens and still there
    // when it closes.
    iqtest::QtLogCapture qtLog;
    Page p(BundledSample{});
    ASSERT_TRUE(p.loadIq());
    writeBoards(p.path("shots"), {"v1", "v2", "v3"});
    p.load(p.path("shots"));
    p.calibrate();
    const QString saved = p.path("saved.json");
    p.window->ui->DebugInfo->clear();
    p.prompts().queueFileName(saved);
    p.window->ui->btnFECSave->click();
    EXPECT_EQ(logLines(*p.window),
              (QStringList{"->INFO: Save parameter to " + saved, "->INFO(FEC & LDCH): save successfully."}));
    // The sample gives the coefficients 20 decimals: the fit's small terms keep their digits.
    expectSavedRun(saved, "shots", 255, 20);

    p.prompts().queueFileName(saved);
    p.prompts().queueDialogRow(0);
    // Loading the saved file again shows that it is still a complete IQ file, with no line about a
    // member lacking under /aldch.
    EXPECT_TRUE(p.window->load_iq_file_from_menu());
    EXPECT_EQ(missingMemberLines(qtLog, {"/aldch"}), QStringList());
    EXPECT_EQ(p.window->iqDocument->GetElement("/aldch/param/meshfile")->stringValue(), "LDCH_mesh_shots");
}

// Save writes the last completed run: not the folder loaded since, nor the level of a run that
// failed since.
TEST(FecPageSave, WritesTheLastCompletedRun)
{
    Page p;
    ASSERT_TRUE(p.loadIq());
    // Two folders with different picture names, so the completed run and the later failed one
    // cannot be confused.
    writeBoards(p.path("first"), {"v1", "v2", "v3"});
    writeBoards(p.path("second"), {"w1", "w2", "w3"});
    p.load(p.path("first"));
    p.window->ui->spinCorrectLevel->setValue(90);
    p.calibrate();
    ASSERT_TRUE(p.window->fecLastRun.has_value());

    p.load(p.path("second"));
    p.window->ui->spinCorrectLevel->setValue(30);
    fake.fitCode = LENSFIT_FAILED;
    // Given to the failing fit so that a value stored by mistake would show up as 99 instead of
    // 160.5.
    fake.cx = 99.0;
    p.window->ui->DebugInfo->clear();
    p.calibrate();
    // Put back by hand, since a new Page does not reset it.
    fake.cx = 160.5;
    EXPECT_EQ(logLines(*p.window).last(), "->ERROR(FEC & LDCH): camera calibration failed (code 3).");
    EXPECT_EQ(p.window->fec.cx, 160.5) << "a failed run stores nothing";

    const QString saved = p.path("saved.json");
    p.prompts().queueFileName(saved);
    p.window->ui->btnFECSave->click();
    const QJsonObject param = aldchOf(saved);
    // Folder, level and centre must all come from the first run: not "second", not 30 and not 99.
    EXPECT_EQ(param.value("meshfile").toString(), "LDCH_mesh_first");
    EXPECT_EQ(param.value("correct_level").toInt(), 90);
    EXPECT_EQ(param.value("light_center").toArray(), (QJsonArray{160.5, 119.25}));
}

// Closed during a run: hidden, the run asked to stop (before its mesh calls), the window
// deleted when the job ends.
TEST(FecPage, CloseDuringARunHidesAndDeletesWhenTheJobEnds)
{
    Page p;
    writeBoards(p.path("shots"), {"v1", "v2", "v3"});
    p.load(p.path("shots"));
    // The window is taken out of the unique_ptr because it will delete itself; keeping it there
    // would delete it twice. The QPointer becomes null when that happens, which is how the test
    // notices.
    QPointer<CalibrationTool> window = p.window.release();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    // Set before the click, so the job is sure to stop inside the fit.
    fake.holdFit = true;
    fake.meshLevel = -1;
    window->ui->btnFECCalibrate->click();
    // The long limit covers the corner detection that comes before the fit.
    ASSERT_TRUE(pumpUntil([&] { return fake.inFit.load(); }, 60000));
    // close() returns false because the window refuses the close for now, although it hides.
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->fecJob.cancelRequested());
    // Gives a premature deletion the chance to happen, so the next check would catch it.
    pumpFor(30);
    EXPECT_FALSE(window.isNull()) << "kept while its job runs";
    fake.holdFit = false;
    EXPECT_TRUE(pumpUntil([&] { return window.isNull(); }, 10000));
    // The stop request came while the fit was held, so the run had to notice it between the fit
    // and the meshes.
    EXPECT_EQ(fake.meshLevel.load(), -1) << "no mesh call after the close";
}

// Destroyed during a run: the destructor stops and joins the job; nothing touches the window
// afterwards (the sanitizer build checks).
TEST(FecPage, DestroyedDuringARun)
{
    Page p;
    writeBoards(p.path("shots"), {"v1", "v2", "v3"});
    p.load(p.path("shots"));
    fake.holdFit = true;
    p.window->ui->btnFECCalibrate->click();
    ASSERT_TRUE(pumpUntil([&] { return fake.inFit.load(); }, 60000));
    // Releasing the fit needs a second thread: reset() below blocks this one until the job is
    // joined, and the job waits in the fit. Without it the fit would hold until its own 5 second
    // limit.
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fake.holdFit = false;
    });
    p.window.reset();
    release.join();
    // Delivers events that the job may have queued, so that one still aimed at the destroyed
    // window would come to light here.
    pumpFor(50);
    // The fit has ended, as it must have once the destructor has joined the job.
    EXPECT_FALSE(fake.inFit.load());
}
