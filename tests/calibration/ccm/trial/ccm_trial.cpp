// ccm_trial: the CCM calibration's pieces driven from the command line, one line per event.
//   mesh WxH [--drag K X,Y]...          the chart finder's mesh on blank images
//   patch-mesh WxH [--drag K X,Y]...    the colour patch finder's mesh
//   measure --size WxH --bits B --bayer N --mode 0|1 [--current] [--drag K X,Y]... NAME=RAW...
//   fit --colorinfo F --gamma F [--ref F] [--weights F] [--wb R,G,B] [--gain G] [--sat S] [--seed S]
//   lab FILE [--export OUT]
#include "bayerimage.h"
#include "ccmcalibrator.h"
#include "ccmreference.h"
#include "findchart.h"
#include "iq_test_paths.h"
#include "rawreader.h"
#include "ui_findchart.h"
#include "ui_vxfindcolorpatch.h"
#include "vxcolorlab.h"
#include "vxfindcolorpatch.h"

#include "printing_prompts.h"
#include "trial_main.h"
#include "prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

// Five commands run parts of the CCM calibration without the calibration tool around them. main
// passes runTrialCommand a table from command name to function; a command function reads its
// arguments through parse, drives a widget or the CcmCalibrator directly, and reports on stdout
// through printLine. Usage errors go to stderr and give exit code 2, while an unreadable raw file
// or a refused fit gives 1. The widget commands follow a fixed order: feed the image or file,
// apply drags or press the button, then read the widget's own members.
extern "C" const char *__lsan_default_options()
{
    return iqtest_paths::lsan_options;
}

namespace {

// The flush after the newline lets a reader on a pipe see progress lines at once, and keeps the
// lines already printed if the process dies later.
void printLine(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Keeps a message box text with line breaks on one output line, since a reader takes one line as
// one event. A break becomes the two characters backslash and n.
QString escaped(QString t)
{
    return t.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

// Returns the exit code 2, so a command can refuse its arguments with a single return statement.
int usage(const char *message)
{
    std::fprintf(stderr,
                 "ccm_trial: %s\n"
                 "usage: ccm_trial mesh WxH [--drag K X,Y]...\n"
                 "       ccm_trial patch-mesh WxH [--drag K X,Y]...\n"
                 "       ccm_trial measure --size WxH --bits B --bayer N --mode 0|1 [--current] [--drag K X,Y]... "
                 "NAME=RAW...\n"
                 "       ccm_trial fit --colorinfo F --gamma F [--ref F] [--weights F] [--wb R,G,B] [--gain G] "
                 "[--sat S] [--seed S]\n"
                 "       ccm_trial lab FILE [--export OUT]\n",
                 message);
    return 2;
}


// The keys of values keep their leading dashes, as in "--size". A drag pairs a mesh point's index
// with a target in scene coordinates, and drags stay in the order given because they are applied
// one after another.
struct Args
{
    QStringList positional;
    QMap<QString, QString> values;
    QList<QPair<int, QPointF>> drags;
    bool current = false;
};

// Sorts arguments by shape and does not fail: unknown options are stored too, and number texts
// that cannot be read become 0. Checking is left to the commands. For example "--drag 0 600,300"
// gives the pair 0 and (600, 300).
Args parse(const QStringList &in)
{
    Args a;
    for (int i = 0; i < in.size(); ++i) {
        const QString &t = in[i];
        // The bound makes sure that both the index and the X,Y text exist before they are read; i
        // then moves past the two.
        if (t == QLatin1String("--drag") && i + 2 < in.size()) {
            const QStringList xy = in[i + 2].split(QLatin1Char(','));
            a.drags.append({in[i + 1].toInt(), QPointF(xy.value(0).toDouble(), xy.value(1).toDouble())});
            i += 2;
        } else if (t == QLatin1String("--current")) {
            a.current = true;
        } else if (t.startsWith(QLatin1String("--")) && i + 1 < in.size()) {
            // The following argument is taken whatever it looks like, so a value may itself begin
            // with a dash. A repeated option replaces its earlier value.
            a.values.insert(t, in[++i]);
        } else {
            a.positional << t;
        }
    }
    return a;
}

// Accepts exactly two positive whole numbers around one x, up to 20000 a side, which bounds the
// images allocated from them. Missing text fails the number conversion, so callers can pass an
// absent argument straight in. The outputs are written even when the result is false.
bool size_of(const QString &text, int &w, int &h)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    bool okW = false, okH = false;
    w = parts.value(0).toInt(&okW);
    h = parts.value(1).toInt(&okH);
    return parts.size() == 2 && okW && okH && w > 0 && h > 0 && w <= 20000 && h <= 20000;
}

// Reads numbers separated by whitespace or commas. A word that is no number still adds a 0, so the
// callers' size checks test how many entries there are and not what they hold. ok turns false when
// the file cannot be opened.
std::vector<double> numbers_in(const QString &path, bool *ok)
{
    std::vector<double> out;
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly | QIODevice::Text);
    if (!*ok)
        return out;
    for (const QString &piece : QString::fromUtf8(f.readAll()).split(QRegExp("[\\s,]+"), Qt::SkipEmptyParts))
        out.push_back(piece.toDouble());
    return out;
}

void print_patches(const QVector<QPointF> &c)
{
    for (int i = 0; i < c.size(); ++i)
        printLine(QString::asprintf("patch %d %.2f %.2f", i, c[i].x(), c[i].y()));
}

// Sends a blank image through the slot that receives captures, lets the finder lay its mesh,
// applies the drags and prints the resulting patch centres.
int meshCommand(const QStringList &in)
{
    const Args a = parse(in);
    int w = 0, h = 0;
    if (!size_of(a.positional.value(0), w, h))
        return usage("mesh needs WxH");
    FindChart finder(1, nullptr);
    // The finder lives on the stack, so Qt must not delete it when it closes.
    finder.setAttribute(Qt::WA_DeleteOnClose, false);
    QMap<QString, cv::Mat> raw;
    raw.insert(QStringLiteral("blank"), cv::Mat::zeros(h, w, CV_16UC1));
    finder.slotReceiveFromCalibrateTool(raw, 3);
    // Drags are given in scene coordinates but the slot takes view coordinates. mapFromScene
    // rounds to whole view pixels, so the moved point can land slightly off the requested
    // position.
    for (const auto &drag : a.drags)
        finder.slotMouseMovePoint(finder.ui->imageView->mapFromScene(drag.second), drag.first);
    // A 1920x1080 image gives "slider 192 108 size 40 40 marker 11 pen 4", which the smoke test
    // holds fixed.
    printLine(QStringLiteral("slider %1 %2 size %3 %4 marker %5 pen %6")
                  .arg(finder.ui->sliderPatchX->maximum())
                  .arg(finder.ui->sliderPatchY->maximum())
                  .arg(finder.patchWidth)
                  .arg(finder.patchHeight)
                  .arg(finder.markerSize)
                  .arg(finder.penWidth));
    print_patches(finder.patchCentres);
    return 0;
}

// Works like meshCommand, except that this finder takes its image, 8-bit with three channels, in
// the constructor and has no receiving slot to call.
int patchMeshCommand(const QStringList &in)
{
    const Args a = parse(in);
    int w = 0, h = 0;
    if (!size_of(a.positional.value(0), w, h))
        return usage("patch-mesh needs WxH");
    VXFindColorPatch finder(cv::Mat::zeros(h, w, CV_8UC3), nullptr);
    for (const auto &drag : a.drags)
        finder.slotMouseMovePoint(finder.ui->view->mapFromScene(drag.second), drag.first);
    printLine(QStringLiteral("slider %1 %2").arg(finder.ui->sliderPatchX->maximum()).arg(finder.ui->sliderPatchY->maximum()));
    print_patches(finder.patchCentres);
    return 0;
}

int measureCommand(const QStringList &in)
{
    // Declared before the finder so that it outlives it: boxes raised during the measurement are
    // then printed as lines.
    PrintingPrompts user(printLine, escaped);
    const Args a = parse(in);
    int w = 0, h = 0;
    if (!size_of(a.values.value("--size"), w, h))
        return usage("measure needs --size WxH");
    const int bits = a.values.value("--bits", "10").toInt();
    const int bayer = a.values.value("--bayer", "0").toInt();
    const int mode = a.values.value("--mode", "1").toInt();
    QMap<QString, cv::Mat> raw;
    for (const QString &item : a.positional) {
        // The split is at the first equals sign, so a path may contain more of them. A result of 0
        // or less means an empty name or no sign at all.
        const int eq = item.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return usage("measure needs NAME=RAW");
        // A new matrix is made inside the loop because cv::Mat copies share their pixels; one
        // reused frame would leave the captures pointing at the last file's data.
        cv::Mat frame = cv::Mat::zeros(h, w, CV_16UC1);
        if (!read_raw_file(item.mid(eq + 1), frame.ptr<uint16_t>(0), w, h, bits)) {
            printLine(QStringLiteral("read failed ") + item.mid(eq + 1));
            return 1;
        }
        raw.insert(item.left(eq), frame);
    }
    FindChart finder(mode, nullptr);
    finder.setAttribute(Qt::WA_DeleteOnClose, false);
    // Connected before the images arrive and the button is pressed, so that the first progress
    // value is printed too.
    QObject::connect(&finder, &FindChart::signalSetWaitBarValue,
                     [](int v) { printLine(QStringLiteral("progress %1").arg(v)); });
    finder.slotReceiveFromCalibrateTool(raw, bayer);
    // The mode button and the drags come after the images are in place and before the measurement
    // starts, because they change what it samples.
    if (a.current)
        finder.ui->rBtnModeOne->click();
    for (const auto &drag : a.drags)
        finder.slotMouseMovePoint(finder.ui->imageView->mapFromScene(drag.second), drag.first);
    finder.ui->btnFindChart->click();
    QElapsedTimer timer;
    timer.start();
    // The job finishes through the event loop, so events have to be processed while waiting. Both
    // conditions count: no running job and a button that is enabled again. After 60 seconds the
    // loop gives up and whatever results exist are printed.
    while ((finder.jobRunning() || !finder.ui->btnFindChart->isEnabled()) && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    for (auto it = finder.colorInfos.cbegin(); it != finder.colorInfos.cend(); ++it) {
        // A light takes 25 lines: this heading and one line for each of the 24 patches.
        printLine(QStringLiteral("info ") + it.key());
        for (int i = 0; i < 24; ++i)
            printLine(QString::asprintf("%d %.1f %.1f %.1f", i, double(it.value().R[i]), double(it.value().G[i]),
                                        double(it.value().B[i])));
    }
    return 0;
}

// Gathers the inputs, runs init, fit and solve in that order, and prints ten lines. Malformed
// input ends with usage and code 2, whereas input that the calibrator itself turns down prints
// "refused" and gives 1.
int fitCommand(const QStringList &in)
{
    const Args a = parse(in);
    bool ok = false;
    // 72 is 24 patches times 3 channels. The smoke test writes this file channel by channel, so
    // entry 25 is the second channel of patch 1.
    const std::vector<double> info = numbers_in(a.values.value("--colorinfo"), &ok);
    if (!ok || info.size() != 72)
        return usage("--colorinfo needs 72 numbers");
    const std::vector<double> gamma = numbers_in(a.values.value("--gamma"), &ok);
    if (!ok || (gamma.size() != 33 && gamma.size() != 45 && gamma.size() != 49))
        return usage("--gamma needs 33, 45 or 49 numbers");
    // The built-in reference is filled in first and stays in force unless --ref replaces it.
    cv::Mat reference(24, 3, CV_32F);
    for (int p = 0; p < 24; ++p)
        for (int c = 0; c < 3; ++c)
            reference.at<float>(p, c) = float(ccmreference::kXriteD65[p][c]);
    if (a.values.contains("--ref")) {
        const std::vector<double> ref = numbers_in(a.values.value("--ref"), &ok);
        if (!ok || ref.size() != 72)
            return usage("--ref needs 72 numbers");
        // The reference file runs patch by patch, unlike the colour info: entry 25 goes to row 8,
        // column 1.
        for (int i = 0; i < 72; ++i)
            reference.at<float>(i / 3, i % 3) = float(ref[size_t(i)]);
    }
    // Without --weights the 24 patches count equally.
    cv::Mat weights = cv::Mat::ones(24, 1, CV_32F);
    if (a.values.contains("--weights")) {
        const std::vector<double> wv = numbers_in(a.values.value("--weights"), &ok);
        if (!ok || wv.size() != 24)
            return usage("--weights needs 24 numbers");
        for (int i = 0; i < 24; ++i)
            weights.at<float>(i) = float(wv[size_t(i)]);
    }
    // 49 is the largest accepted gamma size. Shorter curves leave zeros at the end, which is why
    // init is also given the real count.
    float values[72], points[49] = {}, wb[3] = {1, 1, 1};
    for (int i = 0; i < 72; ++i)
        values[i] = float(info[size_t(i)]);
    for (size_t i = 0; i < gamma.size(); ++i)
        points[i] = float(gamma[i]);
    // Giving --wb switches the fit to manual white balance; a component left out of the list
    // becomes 0 and not 1.
    const bool manualWb = a.values.contains("--wb");
    if (manualWb) {
        const QStringList g = a.values.value("--wb").split(QLatin1Char(','));
        for (int c = 0; c < 3; ++c)
            wb[c] = g.value(c).toFloat();
    }
    // The presence of --gain turns automatic gain off, whatever its value, so "--gain 0" really
    // passes 0 on.
    const bool autoGain = !a.values.contains("--gain");
    const float gain = autoGain ? 1.0f : a.values.value("--gain").toFloat();
    // OpenCV's default generator is set to a known state before the fit, so that the same inputs
    // and seed give the same output.
    cv::theRNG().state = a.values.contains("--seed") ? a.values.value("--seed").toULongLong() : 0xffffffffULL;
    CcmCalibrator c;
    c.init(points, int(gamma.size()), autoGain, gain);
    // solve is skipped when fit fails, since the first false value ends the condition.
    if (!c.fit(values, reference, weights, manualWb ? 1 : 0, wb, a.values.value("--sat", "100").toInt()) ||
        !c.solve()) {
        printLine(QStringLiteral("refused"));
        return 1;
    }
    printLine(QStringLiteral("ccm"));
    for (int r = 0; r < 3; ++r)
        printLine(QString::asprintf("%.4f %.4f %.4f", double(c.ccmMatrix.at<float>(r, 0)),
                                    double(c.ccmMatrix.at<float>(r, 1)), double(c.ccmMatrix.at<float>(r, 2))));
    printLine(QString::asprintf("wb %.4f %.4f %.4f", double(c.wbGains.at<float>(0, 0)), double(c.wbGains.at<float>(0, 1)),
                                double(c.wbGains.at<float>(0, 2))));
    printLine(QString::asprintf("gain %.2f", double(c.digitalGain)));
    printLine(QString::asprintf("chroma mean %.2f max %.2f", double(c.chromaErrorMean), double(c.chromaErrorMax)));
    printLine(QString::asprintf("deltaE mean %.2f max %.2f", double(c.deltaEMean), double(c.deltaEMax)));
    printLine(QString::asprintf("saturation %.2f", double(c.saturation)));
    printLine(QStringLiteral("iterations %1").arg(c.searchIterations));
    return 0;
}

int labCommand(const QStringList &in)
{
    PrintingPrompts user(printLine, escaped);
    const Args a = parse(in);
    if (a.positional.isEmpty())
        return usage("lab needs FILE");
    VXColorLab editor(nullptr);
    editor.setAttribute(Qt::WA_DeleteOnClose, false);
    // The file name is queued before the import slot runs, so that the file prompt finds its
    // answer waiting.
    user.queueFileName(a.positional.first());
    editor.vxcolorlab_import_text_on_clicked();
    // A critical box as the last one shown marks a refused import. The emptiness test comes first
    // because last() needs an element.
    const bool refused = !user.shown().isEmpty() && user.shown().last().kind == QLatin1String("critical");
    if (!refused)
        for (int p = 0; p < 24; ++p) {
            const cv::Vec3f v = editor.editedLab.at<cv::Vec3f>(p);
            printLine(QString::asprintf("%.3f %.3f %.3f", double(v[0]), double(v[1]), double(v[2])));
        }
    // Export does not depend on the import's outcome, and the exit code is 0 after a refusal as
    // well; the printed box line is the sign of it.
    if (a.values.contains("--export")) {
        user.queueFileName(a.values.value("--export"));
        editor.vxcolorlab_expert_on_clicked();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return runTrialCommand(argc, argv,
                           {
                               {QStringLiteral("mesh"), meshCommand},
                               {QStringLiteral("patch-mesh"), patchMeshCommand},
                               {QStringLiteral("measure"), measureCommand},
                               {QStringLiteral("fit"), fitCommand},
                               {QStringLiteral("lab"), labCommand},
                           },
                           usage);
}
