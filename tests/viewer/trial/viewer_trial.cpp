// viewer_trial: drives one offscreen viewer window from the command line and prints one line per
// event, for hand checks and the smoke test.
//   viewer_trial open FILE [--format W,H,PACKED,BPP,EDIAN,BAYER,ALIGN,OFFSET | --format-cancel]
//                [--move X,Y] [--press X,Y] [--switch gray|rgb|normal|short|mid|long|bggr|gbrg|grbg|rggb]
//                [--slider V] [--save FILE] ...
//   viewer_trial batch raw-to-vxraw|vxraw-to-raw FILE... [--width W] [--height H] [--bpp B] [--compact]
//                [--align A] [--skip S] [--bayer N]
//     runs Edit > Batch Conversion on the files (made absolute, as the file dialog gives them) and
//     prints the boxes, "wrote <path>" per output and "progress <value>" per step.
#include "convertnframe.h"
#include "customformatdialog.h"
#include "histogramwindow.h"
#include "infopanes.h"
#include "prompts.h"
#include "statwidget.h"
#include "viewertestutil.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>

namespace {

void out(const QString &line) { std::printf("%s\n", line.toUtf8().constData()); std::fflush(stdout); }

// Boxes are printed; the format dialog and the save dialog take the answers the options give.
class TrialPrompts : public Prompts {
public:
    std::deque<std::optional<UserRawFormat>> formats; // nullopt: cancel
    std::deque<QString> saveNames;
    QStringList openNames; // the multi-selection dialog's answer
    int warnings = 0;

    void warning(QWidget *, const QString &title, const QString &text) override
    {
        ++warnings;
        box(title, text);
    }
    void information(QWidget *, const QString &title, const QString &text) override { box(title, text); }
    void about(QWidget *, const QString &title, const QString &text) override { box(title, text); }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QStringList openFileNames(QWidget *, const QString &, const QString &, const QString &) override
    {
        return openNames;
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        if (saveNames.empty())
            return {};
        const QString name = saveNames.front();
        saveNames.pop_front();
        return name;
    }
    int runDialog(QDialog *dialog) override
    {
        std::optional<UserRawFormat> answer = sharedUserFormat(); // no option: OK on the remembered format
        if (!formats.empty()) {
            answer = formats.front();
            formats.pop_front();
        }
        if (!answer) {
            dialog->reject();
            return dialog->result();
        }
        sharedUserFormat() = *answer;
        if (auto *f = qobject_cast<customFormatDialog *>(dialog))
            f->transferFormat(false);
        dialog->accept();
        return dialog->result();
    }

private:
    static void box(const QString &title, const QString &text) { out(QStringLiteral("box %1 / %2").arg(title, text)); }
};

bool parsePoint(const QString &text, int &x, int &y)
{
    const QStringList parts = text.split(QLatin1Char(','));
    bool okX = false, okY = false;
    if (parts.size() == 2) {
        x = parts[0].toInt(&okX);
        y = parts[1].toInt(&okY);
    }
    return okX && okY;
}

std::optional<UserRawFormat> parseFormat(const QString &text)
{
    const QStringList p = text.split(QLatin1Char(','));
    if (p.size() != 8)
        return std::nullopt;
    int v[8];
    for (int i = 0; i < 8; ++i) {
        bool ok = false;
        v[i] = p[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    UserRawFormat f;
    f.width = v[0];
    f.height = v[1];
    f.isPacked = v[2];
    f.bpp = v[3];
    f.edian = v[4];
    f.bayer_fmt = v[5];
    f.align = v[6];
    f.offset = v[7];
    return f;
}

int peakOf(histogramView *view)
{
    double peak = 0;
    for (auto it = view->bars()->data()->constBegin(); it != view->bars()->data()->constEnd(); ++it)
        peak = std::max(peak, it->value);
    return int(peak);
}

void printShown(VXImageViewer &w)
{
    const QImage *picture = w.shownItem() ? w.shownItem()->picture() : nullptr;
    if (!picture)
        return;
    out(QStringLiteral("shown %1x%2 mask %3 type %4")
            .arg(picture->width())
            .arg(picture->height())
            .arg(w.shownFrameMask())
            .arg(w.shownOutputType()));
    histogramWindow *h = w.fileInfo()->histogram();
    if (h->page() == histogramWindow::GrayPage)
        out(QStringLiteral("histogram GRAY %1").arg(peakOf(h->grayView())));
    else
        out(QStringLiteral("histogram RGB %1 %2 %3").arg(peakOf(h->view(0))).arg(peakOf(h->view(1))).arg(peakOf(h->view(2))));
}

void printStat(VXImageViewer &w)
{
    StatWidget *s = w.statPane();
    for (const char *name : {"labelWinSize", "labelStatInfo"})
        out(QStringLiteral("stat %1 %2").arg(QLatin1String(name), s->findChild<QLabel *>(name)->text()));
    for (const char *name : {"lineEditMin", "lineEditMax", "lineEditAvg", "lineEditStd", "lineEditStdLog", "lineEditSNR",
                             "lineEditSnrLog"})
        out(QStringLiteral("stat %1 %2").arg(QLatin1String(name), s->findChild<QLineEdit *>(name)->text()));
}

int usage()
{
    std::fprintf(stderr, "usage: viewer_trial open FILE [--format W,H,PACKED,BPP,EDIAN,BAYER,ALIGN,OFFSET | "
                         "--format-cancel] [--move X,Y] [--press X,Y] [--switch MODE] [--slider V] [--save FILE] ...\n"
                         "       viewer_trial batch raw-to-vxraw|vxraw-to-raw FILE... [--width W] [--height H] "
                         "[--bpp B] [--compact] [--align A] [--skip S] [--bayer N]\n");
    return 2;
}

// Edit > Batch Conversion on the files: the form filled from the options, Open, then Convert.
int runBatch(const QStringList &args, TrialPrompts &script)
{
    if (args.size() < 3)
        return usage();
    int format = -1;
    if (args[1] == QLatin1String("raw-to-vxraw"))
        format = 0;
    else if (args[1] == QLatin1String("vxraw-to-raw"))
        format = 1;
    else
        return usage();
    QStringList files;
    std::map<QString, int> numbers;
    bool compact = false;
    for (int i = 2; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == QLatin1String("--compact")) {
            compact = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            static const QStringList known = {"--width", "--height", "--bpp", "--align", "--skip", "--bayer"};
            bool ok = false;
            const int value = i + 1 < args.size() ? args[i + 1].toInt(&ok) : 0;
            if (!known.contains(a) || !ok)
                return usage();
            numbers[a] = value;
            ++i;
        } else {
            files << QFileInfo(a).absoluteFilePath();
        }
    }
    if (files.isEmpty())
        return usage();

    auto *viewer = new VXImageViewer;
    viewer->BatchConversion();
    ConvertNFrame *window = viewer->findChild<ConvertNFrame *>();
    QObject::connect(window, &ConvertNFrame::signalSetprogressBarValue,
                     [](int value) { out(QStringLiteral("progress %1").arg(value)); });
    QObject::connect(window, &ConvertNFrame::outputWritten,
                     [](const QString &path) { out(QStringLiteral("wrote %1").arg(path)); });
    window->findChild<QComboBox *>(QStringLiteral("comboFormat"))->setCurrentIndex(format);
    const std::map<QString, const char *> spins = {{"--width", "spinWidth"}, {"--height", "spinHeight"},
                                                   {"--bpp", "spinBpp"},     {"--align", "spinAlign"},
                                                   {"--skip", "spinSkip"}};
    if (compact)
        window->findChild<QRadioButton *>(QStringLiteral("rbtnCompact"))->click();
    for (const auto &n : numbers) {
        if (n.first == QLatin1String("--bayer"))
            window->findChild<QComboBox *>(QStringLiteral("comboBayer"))->setCurrentIndex(n.second);
        else
            window->findChild<QSpinBox *>(QLatin1String(spins.at(n.first)))->setValue(n.second);
    }
    script.openNames = files;
    window->findChild<QPushButton *>(QStringLiteral("btnOpen"))->click();
    window->findChild<QPushButton *>(QStringLiteral("btnConvert"))->click();
    const int rc = script.warnings > 0 ? 1 : 0; // any warning box, of the load or of the run
    viewer->QWidget::close();
    delete viewer;
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args[0] == QLatin1String("batch")) {
        TrialPrompts script;
        prompts::install(&script);
        const int rc = runBatch(args, script);
        prompts::install(nullptr);
        return rc;
    }
    if (args.size() < 2 || args[0] != QLatin1String("open"))
        return usage();

    TrialPrompts script;
    prompts::install(&script);
    // Dialog answers are queued up front: the format dialog runs inside the open it follows.
    for (int i = 2; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--format-cancel")) {
            script.formats.push_back(std::nullopt);
        } else if (args[i] == QLatin1String("--format") && i + 1 < args.size()) {
            const std::optional<UserRawFormat> f = parseFormat(args[++i]);
            if (!f)
                return usage();
            script.formats.push_back(f);
        } else if (args[i] == QLatin1String("--save") && i + 1 < args.size()) {
            script.saveNames.push_back(args[++i]);
        } else if (args[i].startsWith(QLatin1String("--")) && args[i] != QLatin1String("--format-cancel")) {
            ++i; // the other options take one value
        }
    }

    int rc = 0;
    {
        auto *window = new VXImageViewer;
        window->show();
        QApplication::processEvents();
        if (window->openFile(args[1])) {
            printShown(*window);
            printStat(*window);
        } else {
            rc = 1;
        }
        using Switch = void (VXImageViewer::*)();
        const std::map<QString, Switch> switches = {
            {"gray", &VXImageViewer::switchGrayScale}, {"rgb", &VXImageViewer::switchRgbScale},
            {"normal", &VXImageViewer::switchNormal},  {"short", &VXImageViewer::switchShort},
            {"mid", &VXImageViewer::switchHdrMid},     {"long", &VXImageViewer::switchHdrLong},
            {"bggr", &VXImageViewer::switchBGGR},      {"gbrg", &VXImageViewer::switchGBRG},
            {"grbg", &VXImageViewer::switchGRBG},      {"rggb", &VXImageViewer::switchRGGB}};
        for (int i = 2; i < args.size(); ++i) {
            const QString option = args[i];
            if (option == QLatin1String("--format-cancel"))
                continue;
            if (i + 1 >= args.size()) {
                rc = usage();
                break;
            }
            const QString value = args[++i];
            int x = 0, y = 0;
            if (option == QLatin1String("--format")) {
                continue;
            } else if (option == QLatin1String("--move") && parsePoint(value, x, y)) {
                const QString before = window->positionText()->text();
                window->on_mouseMovePoint(viewportPointOf(*window, x, y));
                out(QStringLiteral("status %1").arg(window->positionText()->text()));
                (void)before;
            } else if (option == QLatin1String("--press") && parsePoint(value, x, y)) {
                window->on_mousePressPoint(viewportPointOf(*window, x, y));
                printStat(*window);
            } else if (option == QLatin1String("--switch") && switches.count(value)) {
                const int mask = window->shownFrameMask(), type = window->shownOutputType(),
                          bayer = window->shownBayerPattern();
                (window->*switches.at(value))();
                if (window->shownFrameMask() != mask || window->shownOutputType() != type
                    || window->shownBayerPattern() != bayer)
                    printShown(*window);
            } else if (option == QLatin1String("--slider")) {
                window->statPane()->findChild<QSlider *>(QStringLiteral("horizontalSliderWinSize"))->setValue(value.toInt());
                printStat(*window);
            } else if (option == QLatin1String("--save")) {
                window->save();
            } else {
                rc = usage();
                break;
            }
        }
        window->QWidget::close(); // writes the settings
        delete window;
    }
    prompts::install(nullptr);
    return rc;
}
