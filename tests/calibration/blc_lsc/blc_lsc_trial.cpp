// blc_lsc_trial: the BLC and LSC pages' numbers from the command line, offscreen, in the current
// folder. Events print one line each as they happen: "log <line>" (the page's log), "box <title> /
// <text>". Tables print as a line R, Gr, Gb or B and 17 lines of 17 numbers; a tables file reads
// the same way. A refusal prints the page's line and exits 1. Commands:
//   lsc-grid SIZE [--knot K]
//   lsc-sectors WxH [--knot K]
//   otp --file F --raw WxH --bayer N [--dialog BIN,CENTRE[,LEFT,TOP]]
//   blc --platform P --size WxH --bits B --bayer N [--hdr] FOLDER
//   lsc-calibrate --size WxH --bits B --bayer N --black R,GR,GB,B [--vig P] [--max-gain 4095|8191] [--knot K]
//                 [--gauss] RAW
//   apply --size WxH --bits B --bayer N --tables F [--sectors X0,..,X15/Y0,..,Y15] RAW OUT
#include "calibrationtool.h"
#include "choicedialogs.h"
#include "iq_test_paths.h"
#include "lscapply.h"
#include "lsccalibrator.h"
#include "lsccapture.h"
#include "otpfile.h"
#include "rawreader.h"
#include "ui_calibrationtool.h"
#include "ui_dialogotpparamsetting.h"

#include "platform/atomic_save.h"
#include "printing_prompts.h"
#include "trial_arguments.h"
#include "trial_main.h"
#include "prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

// Maps each subcommand to one function that parses its arguments, drives the calibration code and
// returns the exit code: 0 for done, 1 for a refusal, 2 for wrong usage. The LSC commands call the
// calibration functions directly, otp can also operate the parameter dialog, and blc operates a
// tool window that is never shown, with its file prompt answered from a queue. Results leave as
// text, and the table blocks that printTables writes have the layout that readTables accepts, so
// calibrated gains can be carried over to apply. The prompts object in main has to exist before a
// command runs, because blc takes it from global state.
extern "C" const char *__lsan_default_options()
{
    return iqtest_paths::lsan_options;
}

namespace {

void printLine(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    // A piped stdout is buffered in large blocks; flushing each line keeps the events already
    // printed if the program dies later.
    std::fflush(stdout);
}

// Returns the exit code, so a command can report and leave in one statement.
int usage(const char *message)
{
    std::fprintf(stderr,
                 "blc_lsc_trial: %s\n"
                 "usage: blc_lsc_trial lsc-grid SIZE [--knot K]\n"
                 "       blc_lsc_trial lsc-sectors WxH [--knot K]\n"
                 "       blc_lsc_trial otp --file F --raw WxH --bayer N [--dialog BIN,CENTRE[,LEFT,TOP]]\n"
                 "       blc_lsc_trial blc --platform P --size WxH --bits B --bayer N [--hdr] FOLDER\n"
                 "       blc_lsc_trial lsc-calibrate --size WxH --bits B --bayer N --black R,GR,GB,B [--vig P]\n"
                 "                     [--max-gain 4095|8191] [--knot K] [--gauss] RAW\n"
                 "       blc_lsc_trial apply --size WxH --bits B --bayer N --tables F\n"
                 "                     [--sectors X0,..,X15/Y0,..,Y15] RAW OUT\n",
                 message);
    return 2;
}


// "a<sep>b<sep>..." of exactly `count` integers.
bool integers(const QString &text, QChar separator, int count, std::vector<int> &out)
{
    const QStringList parts = text.split(separator);
    // Empty parts are kept by split, so "1,,2" has three parts and fails on the empty one, not on
    // the count.
    if (parts.size() != count)
        return false;
    // Cleared only once the count fits: a wrong count leaves out untouched, while a bad number
    // leaves the values read so far. Callers must not use out after false.
    out.clear();
    for (const QString &p : parts) {
        bool ok = false;
        out.push_back(p.toInt(&ok));
        if (!ok)
            return false;
    }
    return true;
}

// Both sides must be at least 1; on refusal w and h keep their old values.
bool sizeOf(const QString &text, int &w, int &h)
{
    std::vector<int> v;
    if (!integers(text, QLatin1Char('x'), 2, v) || v[0] < 1 || v[1] < 1)
        return false;
    w = v[0];
    h = v[1];
    return true;
}

QString joined(const int *v, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QString::number(v[i]);
    return out.join(QLatin1Char(' '));
}

// The position is the channel index: it orders the printed and parsed blocks, the four tables and
// the BLC rows, so reordering these names would mislabel all of them.
const char *const kChannelNames[4] = {"R", "Gr", "Gb", "B"};

// Expects each channel to be a 17 x 17 matrix of 16-bit values. The element access trusts that
// type, so callers print only after the tables were filled successfully.
void printTables(const LscGainTables &t)
{
    for (int c = 0; c < 4; ++c) {
        printLine(QLatin1String(kChannelNames[c]));
        for (int r = 0; r < 17; ++r) {
            int row[17];
            for (int k = 0; k < 17; ++k)
                row[k] = t[c].at<uint16_t>(r, k);
            printLine(joined(row, 17));
        }
    }
}

// Four blocks: a channel name line, then 17 lines of 17 numbers (0 to 65535).
bool readTables(const QString &path, LscGainTables &t)
{
    QFile f(path);
    // The bound of 1 MiB is generous: 4 x 17 x 17 = 1156 numbers of at most five digits take about
    // 7 KB.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 1 << 20)
        return false;
    // Empty lines do not count toward the positions below. Carriage returns survive the split and
    // are removed later by trimmed() and simplified().
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Each channel takes 18 lines, its name and 17 rows, so 72 in all. Lines after these are
    // ignored, but nothing may come before the R line: the x and y lines of lsc-calibrate have to
    // be cut off first.
    if (lines.size() < 4 * 18)
        return false;
    for (int c = 0; c < 4; ++c) {
        // The blocks must stand in the fixed order; Gb, for example, is expected at index 2 x 18 =
        // 36.
        if (lines[c * 18].trimmed() != QLatin1String(kChannelNames[c]))
            return false;
        // Created anew for each channel because assigning a cv::Mat shares its pixels: one matrix
        // for all would leave four copies of the last table.
        cv::Mat m(17, 17, CV_16UC1);
        for (int r = 0; r < 17; ++r) {
            const QStringList n = lines[c * 18 + 1 + r].simplified().split(QLatin1Char(' '));
            if (n.size() != 17)
                return false;
            for (int k = 0; k < 17; ++k) {
                bool ok = false;
                const uint v = n[k].toUInt(&ok);
                if (!ok || v > 65535)
                    return false;
                m.at<uint16_t>(r, k) = uint16_t(v);
            }
        }
        // Channels stored before a later refusal stay in t, so the tables are complete only when
        // the result is true.
        t[c] = m;
    }
    return true;
}

// ---------------------------------------------------------------- grids

int gridCommand(const QStringList &args)
{
    TrialArguments a;
    bool ok = false;
    if (!parseTrialArguments(args, {}, a) || a.positional.size() != 1)
        return usage("lsc-grid needs SIZE");
    const int size = a.positional[0].toInt(&ok);
    if (!ok || size < 1)
        return usage("lsc-grid needs a positive SIZE");
    int p[kLscGridNodes];
    // The presence of --knot selects the nonuniform grid, and its value only shapes it. The
    // sectors and lsc-calibrate commands follow the same rule.
    if (a.has("--knot"))
        lsc_nonuniform_grid_positions(size, a.value("--knot").toInt(), p);
    else
        lsc_uniform_grid_positions(size, p);
    printLine(joined(p, kLscGridNodes));
    return 0;
}

int sectorsCommand(const QStringList &args)
{
    TrialArguments a;
    int w = 0;
    int h = 0;
    if (!parseTrialArguments(args, {}, a) || a.positional.size() != 1 || !sizeOf(a.positional[0], w, h))
        return usage("lsc-sectors needs WxH");
    // An axis has 16 sectors between the 17 nodes of a gain table.
    int x[16];
    int y[16];
    if (a.has("--knot"))
        lsc_nonuniform_sector_sizes(w, h, a.value("--knot").toInt(), x, y);
    else
        lsc_uniform_sector_sizes(w, h, x, y);
    printLine("x " + joined(x, 16));
    printLine("y " + joined(y, 16));
    return 0;
}

// ---------------------------------------------------------------- OTP

void printPlacement(const OtpParam &otp, const OtpResampling &r, const LscGainTables &t)
{
    const OtpSensorGeometry g = otp.geometry;
    printLine(QStringLiteral("geometry full %1x%2 image %3x%4 crop %5 %6 max %7 %8 centre %9 binning %10")
                  .arg(g.fullWidth)
                  .arg(g.fullHeight)
                  .arg(g.imageWidth)
                  .arg(g.imageHeight)
                  .arg(g.cropLeft)
                  .arg(g.cropTop)
                  .arg(g.maxCropLeft)
                  .arg(g.maxCropTop)
                  .arg(g.centerCut)
                  .arg(g.binning));
    // The resample line is printed only for a positive scale, so a reader of this output should
    // find the tables by the R line and not by counting lines.
    if (r.scale > 0)
        printLine(QStringLiteral("resample scale %1 reduced %2x%3 window %4x%5 at %6 %7")
                      .arg(r.scale)
                      .arg(r.reducedWidth)
                      .arg(r.reducedHeight)
                      .arg(r.windowWidth)
                      .arg(r.windowHeight)
                      .arg(r.windowLeft)
                      .arg(r.windowTop));
    printTables(t);
}

int otpCommand(const QStringList &args)
{
    TrialArguments a;
    int w = 0;
    int h = 0;
    if (!parseTrialArguments(args, {}, a) || !a.has("--file") || !a.has("--bayer") || !sizeOf(a.value("--raw"), w, h))
        return usage("otp needs --file, --raw WxH and --bayer");
    const int bayer = a.value("--bayer").toInt();
    // The LSC page's load: record zeroed, read, centred geometry, tables placed.
    OtpParam otp;
    // Valid only while OtpParam is a plain record: a member with a constructor, such as a QString,
    // would be destroyed by this.
    std::memset(&otp, 0, sizeof otp);
    const OtpFileResult read = read_otp_param_plain(a.value("--file"), otp);
    // A refused size gets its own line and then also the general failure line below, so two lines
    // appear for it and one for the other failures.
    if (read == OtpFileResult::SizeRefused)
        printLine(QStringLiteral("log ->ERROR(LSC): Load otp file failed!"));
    LscGainTables tables;
    OtpResampling r;
    if (read == OtpFileResult::Read) {
        // Needs the table size that was just read from the file, and the placement on the next
        // line needs this geometry.
        otp.geometry = otp_centred_geometry(otp.lscWidth, otp.lscHeight, w, h);
        place_otp_tables_on_window(otp, bayer, tables, &r);
    }
    // A readable file can still fail at the placement, which shows only in the tables staying
    // empty.
    if (read != OtpFileResult::Read || tables.R.empty()) {
        printLine(QStringLiteral("log ->INFO(LSC): OTP Param loaded failed."));
        return 1;
    }
    printLine(QStringLiteral("log ->INFO(LSC): OTP Param loaded successfully."));
    printPlacement(otp, r, tables);
    if (!a.has("--dialog"))
        return 0;

    std::vector<int> d;
    const QString spec = a.value("--dialog");
    // Two or four numbers are accepted. The second attempt runs only if the first fails, and
    // d.size() tells later which form was given.
    if (!integers(spec, QLatin1Char(','), 2, d) && !integers(spec, QLatin1Char(','), 4, d))
        return usage("--dialog needs BIN,CENTRE[,LEFT,TOP]");
    DialogOtpParamSetting dialog(&otp.geometry);
    // Clicked and not set, because setChecked does not emit clicked() and would skip handlers tied
    // to it. A click toggles, so it happens only when the state differs from the requested one.
    if (dialog.ui->checkBinning->isChecked() != (d[0] != 0))
        dialog.ui->checkBinning->click();
    if (dialog.ui->checkCenterCut->isChecked() != (d[1] != 0))
        dialog.ui->checkCenterCut->click();
    // The crop goes in after the boxes, so nothing their clicks do to the spin boxes can replace
    // it.
    if (d.size() == 4) {
        dialog.ui->spinCropleft->setValue(d[2]);
        dialog.ui->spinCroptop->setValue(d[3]);
    }
    // The dialog is never executed, which would block without a user; the button's handler sets
    // the result that is read next.
    dialog.ui->btnOK->click();
    if (dialog.result() != QDialog::Accepted)
        return 1;
    // Accepted: placed again; a window outside the frame keeps the previous geometry and tables.
    OtpParam changed = otp;
    // The dialog's edits go into a copy, so the first placement stays intact if the new window is
    // refused.
    changed.geometry = dialog.geometry();
    OtpResampling again;
    if (!place_otp_tables_on_window(changed, bayer, tables, &again)) {
        printLine(QStringLiteral("log ->ERROR(LSC): The RAW window leaves the OTP frame; the previous OTP geometry "
                                 "is kept."));
        return 1;
    }
    printPlacement(changed, again, tables);
    return 0;
}

// ---------------------------------------------------------------- BLC

int blcCommand(const QStringList &args)
{
    TrialArguments a;
    int w = 0;
    int h = 0;
    // --hdr is named here because it stands alone; the other options take the argument after them.
    if (!parseTrialArguments(args, {QStringLiteral("--hdr")}, a) || a.positional.size() != 1 || !a.has("--platform") ||
        !a.has("--bits") || !a.has("--bayer") || !sizeOf(a.value("--size"), w, h))
        return usage("blc needs --platform, --size WxH, --bits, --bayer and FOLDER");
    const int platform = a.value("--platform").toInt();
    if (platform < 0 || platform > 4)
        return usage("--platform is 0 to 4");
    // One day is 86400000 ms, which outlasts the command and still fits a 32-bit int. It is set
    // before the window exists, so no timer can start with the normal delay.
    CalibrationTool::optionsDelayMs = 24 * 3600 * 1000; // no RAW options dialog
    CalibrationToolInfo info;
    info.platformIndex = platform;
    auto *window = new CalibrationTool(info);
    // Connected before the load, or the lines logged while loading would be lost.
    QObject::connect(window, &CalibrationTool::signalSendDebugInfo,
                     [](const QString &line) { printLine("log " + line); });
    // These four entries are what the skipped options dialog would have supplied: width, height,
    // bits and Bayer order.
    window->rawOptions[0] = w;
    window->rawOptions[1] = h;
    window->rawOptions[2] = a.value("--bits").toInt();
    window->rawOptions[3] = a.value("--bayer").toInt();
    // The levels are measured without an IQ file; nothing is saved.
    window->iqDocument->iqLoaded = true;

    // The cast is not checked at run time. It holds because main installs a PrintingPrompts before
    // any command starts; another prompts object here would break it.
    auto &prompts = static_cast<ScriptedPrompts &>(prompts::current());
    // The folder has to be queued before the load, which asks for it through the prompts.
    prompts.queueFileName(a.positional[0]);
    window->blc_load_raw_files_on_clicked();
    // The load reports no status, so an empty ISO list stands for failure. The window has no
    // parent and has to be deleted on this path too.
    if (window->blcIsoList.isEmpty()) {
        delete window;
        return 1;
    }
    // The mode is chosen before the calibration.
    const bool hdr = a.flags.contains(QStringLiteral("--hdr"));
    (hdr ? window->ui->rBtnBlcForHDR : window->ui->rBtnBlcForLinear)->click();
    window->blc_calibrate_on_clicked();
    const QTableWidget *t = window->ui->tableBLC;
    // Platforms 2 to 4 use a table with one more row on top, so the channels stand in rows 1 to 4,
    // with the ob value in row 11. Platforms 0 and 1 have the channels in rows 0 to 3 and no ob
    // column in the output. Each table column is one ISO.
    const bool v32 = platform >= 2;
    const int first = v32 ? 1 : 0;
    for (int s = 0; s < t->columnCount(); ++s) {
        QString line = QStringLiteral("ISO ") + t->horizontalHeaderItem(s)->text();
        for (int c = 0; c < 4; ++c)
            line += QLatin1Char(' ') + QLatin1String(kChannelNames[c]) + QLatin1Char(' ') + t->item(first + c, s)->text();
        if (v32)
            line += QStringLiteral(" ob ") + t->item(11, s)->text();
        printLine(line);
    }
    delete window;
    return 0;
}

// ---------------------------------------------------------------- LSC

bool readRaw(const QString &path, int w, int h, int bits, cv::Mat &raw)
{
    // The reader gets only a pointer to row 0, so the matrix must be one unbroken block of w x h
    // samples, which a freshly allocated cv::Mat is.
    raw = cv::Mat::zeros(h, w, CV_16UC1);
    return read_raw_file(path, raw.ptr<uint16_t>(0), w, h, bits);
}

int calibrateCommand(const QStringList &args)
{
    TrialArguments a;
    LscCaptureSettings s;
    std::vector<int> black;
    if (!parseTrialArguments(args, {QStringLiteral("--gauss")}, a) || a.positional.size() != 1 ||
        !sizeOf(a.value("--size"), s.width, s.height) || !a.has("--bits") || !a.has("--bayer") ||
        !integers(a.value("--black"), QLatin1Char(','), 4, black))
        return usage("lsc-calibrate needs --size WxH, --bits, --bayer, --black R,GR,GB,B and RAW");
    s.bits = a.value("--bits").toInt();
    s.bayer = a.value("--bayer").toInt();
    // For example, a 12-bit level of 256 becomes 4096.
    for (int c = 0; c < 4; ++c)
        s.black[c] = black[size_t(c)] * 16; // 12-bit levels at 16-bit scale
    s.filter = a.flags.contains(QStringLiteral("--gauss")) ? 0 : 1;
    // Checked before the calibrator is built from the size. At 32 samples each of the 16 sectors
    // is 2 wide, one Bayer pair.
    if (s.width < 32 || s.height < 32 || s.width % 2 || s.height % 2) {
        printLine(QStringLiteral("log ->ERROR(LSC): The image size %1x%2 is not supported: both sides must be even "
                                 "and at least 32.")
                      .arg(s.width)
                      .arg(s.height));
        return 1;
    }
    const int vig = a.has("--vig") ? a.value("--vig").toInt() : 100;
    const int maxGain = a.has("--max-gain") ? a.value("--max-gain").toInt() : 8191;
    const bool nonlinear = a.has("--knot");
    // Without --knot the 1 only fills the argument, and the last flag selects the uniform grid.
    LscCalibrator calibrator(maxGain, s.width, s.height, vig, nonlinear ? a.value("--knot").toInt() : 1, nonlinear);
    cv::Mat raw;
    if (!readRaw(a.positional[0], s.width, s.height, s.bits, raw)) {
        printLine("log ->ERROR(LSC): " + a.positional[0] + " read failure.");
        return 1;
    }
    LscGainTables tables;
    cv::Mat work;
    if (lsc_tables_of_capture(raw, s, calibrator, tables, work) != LscCaptureResult::Done) {
        printLine(QStringLiteral("log ->ERROR(LSC): LSC tables do not fit the RAW."));
        return 1;
    }
    // Tables from a nonuniform grid fit only with these sector sizes. To pass them to apply
    // --sectors, the spaces become commas and a slash joins the two lists.
    printLine("x " + joined(calibrator.xSizes, 16));
    printLine("y " + joined(calibrator.ySizes, 16));
    printTables(tables);
    return 0;
}

int applyCommand(const QStringList &args)
{
    TrialArguments a;
    int w = 0;
    int h = 0;
    if (!parseTrialArguments(args, {}, a) || a.positional.size() != 2 || !sizeOf(a.value("--size"), w, h) ||
        !a.has("--bits") || !a.has("--bayer") || !a.has("--tables"))
        return usage("apply needs --size WxH, --bits, --bayer, --tables, RAW and OUT");
    const int bits = a.value("--bits").toInt();
    const int bayer = a.value("--bayer").toInt();
    int x[16];
    int y[16];
    // The uniform sizes are the default and stay in force unless --sectors replaces both axes.
    lsc_uniform_sector_sizes(w, h, x, y);
    if (a.has("--sectors")) {
        const QStringList axes = a.value("--sectors").split(QLatin1Char('/'));
        std::vector<int> xs;
        std::vector<int> ys;
        // Exactly 16 numbers per axis are required, which is also what keeps the copies below
        // within x and y.
        if (axes.size() != 2 || !integers(axes[0], QLatin1Char(','), 16, xs) ||
            !integers(axes[1], QLatin1Char(','), 16, ys))
            return usage("--sectors needs 16 x sizes / 16 y sizes");
        std::copy(xs.begin(), xs.end(), x);
        std::copy(ys.begin(), ys.end(), y);
    }
    LscGainTables tables;
    cv::Mat raw;
    cv::Mat out;
    // The order matters: both inputs must be complete before the gains are applied, and the first
    // failure skips the rest. All three failures print the same line.
    if (!readTables(a.value("--tables"), tables) || !readRaw(a.positional[0], w, h, bits, raw) ||
        !apply_lsc_tables_to_raw(raw, out, tables, x, y, w, h, bayer, bits)) {
        printLine(QStringLiteral("refused"));
        return 1;
    }
    // A plain 16-bit RAW with the samples in the low bits.
    std::string bytes;
    bytes.reserve(out.total() * 2);
    for (int r = 0; r < h; ++r)
        for (int k = 0; k < w; ++k) {
            // The result holds its samples in the high bits: at 10 bits the shift is 6, and 65472
            // becomes 1023.
            const uint16_t v = uint16_t(out.at<uint16_t>(r, k) >> (16 - bits));
            // The low byte goes first, whatever the byte order of the machine: 1023 = 0x03FF is
            // written as FF 03.
            bytes.push_back(char(v & 0xFF));
            bytes.push_back(char(v >> 8));
        }
    std::string error;
    if (!iq_platform::save_file(a.positional[1].toStdString(), bytes, &error)) {
        printLine(QStringLiteral("refused"));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // A local of main, so it outlives the command: the return value is computed before the object
    // is destroyed.
    PrintingPrompts prompts(printLine); // installed while alive
    // A new command needs an entry in this list and a line in the usage text.
    return runTrialCommand(argc, argv,
                           {
                               {QStringLiteral("lsc-grid"), gridCommand},
                               {QStringLiteral("lsc-sectors"), sectorsCommand},
                               {QStringLiteral("otp"), otpCommand},
                               {QStringLiteral("blc"), blcCommand},
                               {QStringLiteral("lsc-calibrate"), calibrateCommand},
                               {QStringLiteral("apply"), applyCommand},
                           },
                           usage);
}
