// fec_trial: the FEC calibration by hand, without the window.
//
//   fec_trial render --out DIR --size WxH [--count N] [--boards-per-image 1|4] [--blur S]
//                    [--noise S] [--seed N]
//     Chessboard pictures rendered through a known fisheye camera: DIR/view_<k>.png and their
//     known corners in DIR/view_<k>_corners.txt ("board column row x y" per corner); prints
//     "camera <cx> <cy> <a0> <a2> <a3> <a4>" and "wrote <path>" per picture.
//   fec_trial run --folder DIR --raw WxH --result R [--corners HxV] [--square S] [--boards 1|4]
//                 [--level L] [--no-x] [--no-y]
//     Lists DIR as the page's Load does, runs the calibration with lensfit and meshgen (corner
//     images in R/fec, meshes in R/FEC_mesh_<N> and R/LDCH_mesh_<N>, N the folder's last
//     component) and prints "log <line>" per log line; after a completed run
//     "model <cx> <cy> <a0> <a2> <a3> <a4>", "maxlevel <n>" and "file <path> <bytes>" per
//     mesh file, the FEC mesh first. lensfit's own transcript may stand between.
// Exit status: 0 after a completed run (or a render), 1 after a failure, 2 on bad options.
#include "chessboard_render.h"
#include "fecpagecore.h"
#include "fecworker.h"
#include "iq_test_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

extern "C" const char *__lsan_default_options()
{
    return iqtest_paths::lsan_options;
}

namespace {

void printLine(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int usage(const char *reason)
{
    std::fprintf(stderr,
                 "fec_trial: %s\n"
                 "usage: fec_trial render --out DIR --size WxH [--count N] [--boards-per-image 1|4] [--blur S] "
                 "[--noise S] [--seed N]\n"
                 "       fec_trial run --folder DIR --raw WxH --result R [--corners HxV] [--square S] [--boards 1|4] "
                 "[--level L] [--no-x] [--no-y]\n",
                 reason);
    return 2;
}

// --name value pairs and bare flags; false on an unknown or incomplete option.
bool parseOptions(const QStringList &args, const QStringList &valued, const QStringList &flags,
                  std::map<QString, QString> &out)
{
    for (int i = 0; i < args.size(); ++i) {
        if (flags.contains(args[i])) {
            out[args[i]] = QStringLiteral("1");
        } else if (valued.contains(args[i]) && i + 1 < args.size()) {
            out[args[i]] = args[i + 1];
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

bool parsePair(const QString &text, int &a, int &b)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    bool ok1 = false;
    bool ok2 = false;
    if (parts.size() != 2)
        return false;
    a = parts[0].toInt(&ok1);
    b = parts[1].toInt(&ok2);
    return ok1 && ok2 && a > 0 && b > 0;
}

bool parseInt(const std::map<QString, QString> &o, const char *name, int &value, int low, int high)
{
    const auto it = o.find(QLatin1String(name));
    if (it == o.end())
        return true;
    bool ok = false;
    value = it->second.toInt(&ok);
    return ok && value >= low && value <= high;
}

bool parseDouble(const std::map<QString, QString> &o, const char *name, double &value)
{
    const auto it = o.find(QLatin1String(name));
    if (it == o.end())
        return true;
    bool ok = false;
    value = it->second.toDouble(&ok);
    return ok && value >= 0.0;
}

int render(const QStringList &args)
{
    std::map<QString, QString> o;
    if (!parseOptions(args, {"--out", "--size", "--count", "--boards-per-image", "--blur", "--noise", "--seed"}, {}, o))
        return usage("unknown or incomplete option");
    if (!o.count("--out") || !o.count("--size"))
        return usage("render needs --out and --size");
    fectest::RenderOptions base;
    int count = 3;
    int boards = 1;
    int seed = 1;
    if (!parsePair(o["--size"], base.width, base.height))
        return usage("--size is WxH");
    if (!parseInt(o, "--count", count, 1, 100) || !parseInt(o, "--boards-per-image", boards, 1, 4) ||
        (boards != 1 && boards != 4) || !parseInt(o, "--seed", seed, 0, 1 << 30) ||
        !parseDouble(o, "--blur", base.blur) || !parseDouble(o, "--noise", base.noise))
        return usage("bad value");
    base.boards = boards;
    const QString out = o["--out"];
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "fec_trial: cannot create %s\n", out.toUtf8().constData());
        return 1;
    }
    for (int k = 0; k < count; ++k) {
        fectest::RenderOptions r = base;
        r.seed = static_cast<std::uint32_t>(seed + k);
        r.spinDegrees = -12.0 + 9.0 * ((seed + k) % 4);
        r.tiltDegrees = 15.0 + 8.0 * ((seed + k) % 3);
        fectest::Rendering rendering;
        try {
            rendering = fectest::renderChessboards(r);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "fec_trial: %s\n", e.what());
            return 1;
        }
        if (k == 0) {
            const auto &a = rendering.camera.coefficients;
            printLine(QString::asprintf("camera %.6f %.6f %.6g %.6g %.6g %.6g", rendering.camera.cx, rendering.camera.cy,
                                        a[0], a[2], a[3], a[4]));
        }
        const QString picture = out + QStringLiteral("/view_%1.png").arg(k);
        const QString corners = out + QStringLiteral("/view_%1_corners.txt").arg(k);
        std::ofstream text(QFile::encodeName(corners).toStdString());
        for (std::size_t b = 0; b < rendering.corners.size(); ++b) {
            for (int j = 0; j < r.vertical; ++j) {
                for (int i = 0; i < r.horizontal; ++i) {
                    const cv::Point2d &p = rendering.corners[b][static_cast<std::size_t>(r.horizontal) * j + i];
                    text << b << ' ' << i << ' ' << j << ' ' << QString::number(p.x, 'f', 4).toStdString() << ' '
                         << QString::number(p.y, 'f', 4).toStdString() << '\n';
                }
            }
        }
        if (!text || !cv::imwrite(QFile::encodeName(picture).toStdString(), rendering.image)) {
            std::fprintf(stderr, "fec_trial: cannot write %s\n", picture.toUtf8().constData());
            return 1;
        }
        printLine(QStringLiteral("wrote ") + picture);
    }
    return 0;
}

int run(const QStringList &args)
{
    std::map<QString, QString> o;
    if (!parseOptions(args, {"--folder", "--raw", "--result", "--corners", "--square", "--boards", "--level"},
                      {"--no-x", "--no-y"}, o))
        return usage("unknown or incomplete option");
    if (!o.count("--folder") || !o.count("--raw") || !o.count("--result"))
        return usage("run needs --folder, --raw and --result");
    FecParameters fec;
    int width = 0;
    int height = 0;
    if (!parsePair(o["--raw"], width, height))
        return usage("--raw is WxH");
    if (o.count("--corners") && !parsePair(o["--corners"], fec.horizontalNumber, fec.verticalNumber))
        return usage("--corners is HxV");
    if (!parseInt(o, "--square", fec.squareSize, 0, 100) || !parseInt(o, "--boards", fec.boardCount, 1, 4) ||
        (fec.boardCount != 1 && fec.boardCount != 4) || !parseInt(o, "--level", fec.correctLevel, 0, 255))
        return usage("bad value");
    fec.correctX = o.count("--no-x") ? 0 : 1;
    fec.correctY = o.count("--no-y") ? 0 : 1;

    const QString folder = QFileInfo(o["--folder"]).absoluteFilePath();
    if (fec_append_folder_images(fec, folder).isEmpty()) {
        printLine(QStringLiteral("log ->INFO(FEC & LDCH): ") + folder + QStringLiteral(" is empty."));
        return 1;
    }
    const QString result = QFileInfo(o["--result"]).absoluteFilePath();
    FecRunRecord record;
    record.snapshot = fec_snapshot(fec, width, height);
    record.cornerFolder = result + QStringLiteral("/fec");
    record.fecMeshFolder = fec_mesh_folder(result, fec.imageFolderName);
    record.ldchMeshFolder = ldch_mesh_folder(result, fec.imageFolderName);
    std::optional<FecRunResult> outcome;
    record.callbacks.log = [](const QString &line) { printLine(QStringLiteral("log ") + line); };
    record.callbacks.finished = [&](const std::optional<FecRunResult> &r) { outcome = r; };
    fec_calibration_thread(record);
    if (!outcome)
        return 1;
    printLine(QString::asprintf("model %.17g %.17g %.17g %.17g %.17g %.17g", outcome->cx, outcome->cy, outcome->a0,
                                outcome->a2, outcome->a3, outcome->a4));
    printLine(QStringLiteral("maxlevel %1").arg(outcome->ldchMaxLevel));
    for (const QString &meshFolder : {record.fecMeshFolder, record.ldchMeshFolder}) {
        const QFileInfoList files = QDir(meshFolder).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo &file : files)
            printLine(QStringLiteral("file %1 %2").arg(file.absoluteFilePath()).arg(file.size()));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage("no command");
    const QString command = args.takeFirst();
    if (command == QLatin1String("render"))
        return render(args);
    if (command == QLatin1String("run"))
        return run(args);
    return usage("unknown command");
}
