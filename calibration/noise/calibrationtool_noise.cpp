// What the "BayerNR && GIC" and "YNR" pages of the calibration window do alike, over the page
// each slot names (NoisePage): the load's folder choice and listing, the sets published into the
// page and its table, delete-all, Find ROI's captures and window, the ROI map it sends back, the
// sigma-curve chart and the parts of the save both pages write. GUI thread.
#include "calibrationtool.h"
#include "filetable.h"
#include "noisepage.h"

#include "ui_calibrationtool.h"

#include "capturefiles.h"
#include "capturesets.h"
#include "findroi.h"
#include "noisefills.h"
#include "rawreader.h"

#include "iqgroupfilter.h"
#include "prompts.h"

#include <QDir>
#include <QPushButton>
#include <QSplineSeries>
#include <QTableWidget>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>

#include <algorithm>

namespace {

// Carries out the steps both pages share on whichever NoisePage it is handed, writing through it
// into that page's list, files, ROIs, slot table and sensor mode. For a load, noise_choose_folder
// runs first, then noise_list_captures fills the slot table and the job, and noise_publish_sets
// ends it by storing or clearing the sets. ROI search reads frames from the published sets, and
// its window answers later through the page's slot. The save helpers change records in the IQ
// document, and noise_save_iq_file must come after them. The noise ISO range is shared by both
// pages and belongs to the last published load.
const unsigned kCurveColours[31] = {0xB22222, 0xFFB6C1, 0x696969, 0x1E90FF, 0xFF8C00, 0xFFFF00, 0x008000, 0xFF69B4,
                                    0xCD5C5C, 0xFF8C00, 0x5F9EA0, 0x7FFF00, 0x0000FF, 0x8A2BE2, 0x008000, 0xD2691E,
                                    0xFF7F50, 0x6495ED, 0xFFF8DC, 0xDC143C, 0x00008B, 0x008B8B, 0xB8860B, 0xA9A9A9,
                                    0x006400, 0x556B2F, 0x9932CC, 0x8B0000, 0xE9967A, 0x8FBC8F, 0x2F4F4F};

// Searches the table from the start, so the first of equal entries wins; -1 means the ISO has no
// slot.
int silentSlot(int iso, const int *table)
{
    for (int i = 0; i < kIsoLadderSteps; ++i)
        if (table[i] == iso)
            return i;
    return -1;
}

} // namespace

// The three arguments are filled in one pass, so a "%1" inside a file name or text is not taken
// for a placeholder.
QString noise_page_line(const QString &tag, const char *level, const QString &text)
{
    return QStringLiteral("->%1(%2)%3").arg(QLatin1String(level), tag, text);
}

QString NoisePage::line(const char *level, const QString &text) const { return noise_page_line(tag, level, text); }

// ---- Load.

bool CalibrationTool::noise_choose_folder(const NoisePage &page, QString &folder)
{
    // The checks run before the folder dialog opens, so the user is not asked for a folder the
    // load would refuse anyway.
    if (!is_iq_loaded()) {
        send_debug_info(page.line("INFO", QStringLiteral(": Please load IQ file at first.")));
        return false;
    }
    // A load never adds to an earlier one: the page must be emptied by noise_remove_all or by a
    // failed load first.
    if (!page.isoList.isEmpty() || !page.rawFiles.isEmpty()) {
        send_debug_info(page.line("INFO", QStringLiteral(": Please remove the raw files form the table at first!")));
        return false;
    }
    folder = prompts::existingDirectory(this, QStringLiteral("Select a folder"), dir_or_dot(lastRawDir));
    if (folder.isEmpty()) {
        send_debug_info(page.line("INFO", QStringLiteral(": Unselected folder!")));
        return false;
    }
    // Remembered before the name check, so the next dialog opens here even when this folder is
    // refused below.
    lastRawDir = folder;
    // A negative mode means the names do not tell it. The page's mode is set only on success, so a
    // refused folder leaves the earlier one in place.
    const int sensorMode = detect_sensor_mode(QDir(folder));
    if (sensorMode < 0) {
        // The GIC & Bayer NR page's line has a blank before its colon.
        send_debug_info(page.line("ERROR", (page.ynrPage ? QStringLiteral(": ") : QStringLiteral(" : ")) +
                                               QStringLiteral("The raw file name must contains lcg/hcg/normal.")));
        return false;
    }
    page.sensorMode = sensorMode;
    return true;
}

bool CalibrationTool::noise_list_captures(const NoisePage &page, const QString &folder, CaptureSetJob &job)
{
    // Every load starts from the plain ladder, so slot changes made for an earlier load's ISOs do
    // not carry over.
    std::copy(isoLadder, isoLadder + kIsoLadderSteps, page.isoTable);
    job.options.tag = page.tag;
    job.options.platform = platformIndex;
    job.options.ynrPage = page.ynrPage;
    job.options.width = rawOptions[0];
    job.options.height = rawOptions[1];
    job.options.bits = rawOptions[2];
    job.options.bayer = rawOptions[3];
    // The listing gets the name parser and the log as callbacks, so it can use the window's
    // methods without knowing the window.
    const CaptureListing listing = list_noise_captures(
        folder, job.options,
        [this](const QStringList &names, QMultiMap<int, RawCaptureInfo> &captures) {
            parse_raw_file_names(names, captures);
        },
        [this](const QString &line) { send_debug_info(line); });
    // Copied before the first return, because the GIC & Bayer NR page reads it after a refusal
    // too.
    job.logMode = listing.logMode;
    if (!listing.box.isEmpty())
        prompts::warning(this, QStringLiteral("Error"), listing.box);
    if (!listing.ok)
        return false;
    // Has to come before the slot search below, which looks at the table as this check leaves it.
    if (!check_iso_list(listing.isos, page.isoTable))
        return false;
    // A dismissed slot choice leaves the highest ISO without a slot: nothing could be stored for it.
    for (int iso : listing.isos)
        if (find_iso_index(iso, page.isoTable) < 0) {
            send_debug_info(page.line("ERROR", QStringLiteral(": ISO %1 has no ISO slot, the load is refused.").arg(iso)));
            return false;
        }
    // From here on the load is accepted. A caller that got false must not use the rest of the job,
    // since these fields were never filled.
    job.folder = folder;
    job.isos = listing.isos;
    job.captures = listing.captures;
    job.vxrawFolder = listing.vxrawFolder;
    // Worked out here because simulator_raw_name is a method of the window; the job then needs
    // only the finished map.
    job.simulatorNames = simulator_names_for(simulator_name_queries(listing.captures));
    return true;
}

// Maps each capture name to its simulator name. A name that occurs twice is looked up again and
// keeps a single entry.
QMap<QString, QString> CalibrationTool::simulator_names_for(const QStringList &names) const
{
    QMap<QString, QString> out;
    for (const QString &name : names)
        out.insert(name, simulator_raw_name(name));
    return out;
}

void CalibrationTool::noise_publish_sets(const NoisePage &page, const QList<int> &isos,
                                         const QMap<int, QStringList> &sets, bool ok, const QString &box)
{
    // Clearing both lets noise_choose_folder accept another folder. The table needs no clearing,
    // because rows are added only after success.
    if (!ok) {
        page.isoList.clear();
        page.rawFiles.clear();
        if (!box.isEmpty())
            emit signalMessageInfo(box);
        return;
    }
    page.isoList = QVector<int>::fromList(isos);
    page.rawFiles = sets;
    // Relies on a nonempty, ascending list: the first ISO is the lowest and the last the highest.
    // The three values serve both pages, so a load on one replaces those of the other.
    noiseMinIso = isos.first();
    noiseMaxIso = isos.last();
    noiseMaxIsoIndex = find_iso_index(noiseMaxIso, page.isoTable);
    for (int iso : isos)
        for (const QString &path : sets.value(iso))
            emit(this->*page.tableRowSignal)(QString::number(iso), file_base_name(path));
    send_debug_info(page.line("INFO", QStringLiteral(": Raw Image loaded successfully.")));
}

// ---- The file table.

void CalibrationTool::noise_add_table_row(const NoisePage &page, const QString &iso, const QString &rawTag)
{
    // The row's button is tied to the page's remove-all slot, so pressing it in any row empties
    // the whole page and not that row.
    connect(append_file_table_row(page.table, {iso, rawTag}), &QPushButton::clicked, this, page.removeAllSlot);
}

void CalibrationTool::noise_remove_all(const NoisePage &page)
{
    page.isoList.clear();
    page.rawFiles.clear();
    page.table->setRowCount(0);
    // The ROIs are keyed by file name and go with the files, or a later load with equal names
    // would pick up old regions.
    page.rois.clear();
    send_debug_info(page.line("INFO", QStringLiteral(": Remove all raw files.")));
}

// ---- Find ROI and the GIC chart check.

bool CalibrationTool::noise_captures_ready(const NoisePage &page, const char *noIqLevel)
{
    if (!load_blc_from_iq()) {
        send_debug_info(page.line(noIqLevel, QStringLiteral(": Please load an IQ file at first.")));
        return false;
    }
    if (page.rawFiles.isEmpty()) {
        send_debug_info(page.line("INFO", QStringLiteral(":Please import raw file at first!")));
        return false;
    }
    return true;
}

QMap<QString, cv::Mat> CalibrationTool::read_multi_frame_captures(const QList<int> &isos,
                                                                 const QMap<int, QStringList> &sets,
                                                                 const QString &tag, bool detect)
{
    QMap<QString, cv::Mat> images;
    for (int iso : isos) {
        // An ISO without a set gives an empty list here, and both frames are skipped below.
        const QStringList paths = sets.value(iso);
        // Indices into the set, so its second and fourth paths are read; a shorter set gives fewer
        // images and no error.
        for (int k : {1, 3}) {
            if (k >= paths.size())
                continue;
            const QString &path = paths.at(k);
            // cv::Mat takes rows before columns, hence the height first. It must be created anew
            // for each file: copies of a Mat share their pixels, so with one Mat for all, every
            // map entry would show the last frame.
            cv::Mat image(rawOptions[1], rawOptions[0], CV_16UC1, cv::Scalar(0));
            // A failed read drops that frame only, so callers may get fewer images than they asked
            // for, or none.
            if (!read_raw_file(path, image.ptr<uint16_t>(), rawOptions[0], rawOptions[1], rawOptions[2])) {
                send_debug_info(detect ? QStringLiteral("->ERROR(%1): %2 read failure.").arg(tag, path)
                                       : QStringLiteral("->ERROR(%1): Load raw file failed: %2").arg(tag, path));
                continue;
            }
            // The key is the name without its folder, as the ROI maps use it. With no slash,
            // lastIndexOf gives -1 and mid(0) keeps the whole name.
            images.insert(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), image);
        }
    }
    return images;
}

void CalibrationTool::noise_find_roi(const NoisePage &page, const char *noIqLevel, bool readFailureLine,
                                     const QString &startText)
{
    if (!noise_captures_ready(page, noIqLevel))
        return;
    // readFailureLine only picks the wording of the error line; both settings read the same
    // frames.
    const QMap<QString, cv::Mat> images =
        read_multi_frame_captures(page.isoList.toList(), page.rawFiles, page.tag, readFailureLine);
    send_debug_info(page.line("INFO", startText));
    open_roi_finder(page, images);
}

FindROI *CalibrationTool::open_roi_finder(const NoisePage &page, const QMap<QString, cv::Mat> &images)
{
    auto *finder = new FindROI(this);
    // The window deletes itself when closed, so nobody here deletes it. It does not block, and its
    // ROIs arrive after this function has returned.
    finder->setAttribute(Qt::WA_DeleteOnClose);
    // With a parent and without this flag, the widget would be drawn inside the calibration
    // window.
    finder->setWindowFlag(Qt::Window);
    connect(this, &CalibrationTool::signalSendToFindROI, finder, &FindROI::slotReceiveFromCalibrateTool);
    connect(finder, &FindROI::signalSendROIInfo, this, page.roiSlot);
    emit signalSendToFindROI(images, rawOptions[3]);
    // Earlier finder windows may still be open; left connected, they would receive the images of
    // the next search.
    disconnect(this, &CalibrationTool::signalSendToFindROI, finder, &FindROI::slotReceiveFromCalibrateTool);
    finder->show();
    lastRoiFinder = finder;
    return finder;
}

void CalibrationTool::noise_receive_rois(const NoisePage &page, const QMap<QString, QRectF> &rois)
{
    // Cleared first, so a failed search leaves no regions of an earlier one. The argument is the
    // slot's own copy and is not emptied with the page.
    page.rois.clear();
    if (rois.isEmpty()) {
        send_debug_info(page.line("Info", QStringLiteral(": Find ROI failure.")));
        return;
    }
    page.rois = rois;
    send_debug_info(page.line("Info", QStringLiteral(": Find ROI completed.")));
}

// ---- Sigma curves.

void draw_noise_curves(QtCharts::QChartView *view, const QList<int> &extended, int captured, const int *isoTable,
                       const std::function<std::vector<int>(int slot)> &samples,
                       const std::function<double(int slot, double x)> &value, const char *capturedName,
                       const char *extendedName, int maxSeries)
{
    QtCharts::QChart *chart = view->chart();
    // The series go before the axes they are attached to, and the chart deletes them itself.
    chart->removeAllSeries();
    for (QtCharts::QAbstractAxis *axis : chart->axes())
    {
        // removeAxis hands the axis over to the caller, so it has to be deleted here or each
        // redraw would leak its axes.
        chart->removeAxis(axis);
        delete axis;
    }
    QList<QtCharts::QSplineSeries *> series;
    // The limit counts list entries and not drawn curves: with 25 ISOs and a limit of 20, the last
    // five are left out even if some earlier ones had no slot.
    for (int i = 0; i < extended.size() && i < maxSeries; ++i) {
        const int iso = extended.at(i);
        const int slot = silentSlot(iso, isoTable);
        if (slot < 0)
            continue;
        auto *line = new QtCharts::QSplineSeries();
        // The curve is evaluated only at the sample positions the page supplies, and the spline
        // joins them.
        for (int x : samples(slot))
            line->append(x, value(slot, x));
        // The index is the list position, so maxSeries must not exceed the 31 colours. A skipped
        // ISO keeps its colour unused, and the others do not shift.
        line->setPen(QPen(QColor(QRgb(kCurveColours[i])), 2, Qt::SolidLine));
        // Both names are printf formats and must hold exactly one %d for the ISO.
        line->setName(QString::asprintf(i < captured ? capturedName : extendedName, iso));
        series.append(line);
    }
    for (QtCharts::QSplineSeries *line : series)
        chart->addSeries(line);
    // Must follow the adding of the series, because the default axes take their ranges from the
    // series in the chart.
    chart->createDefaultAxes();
    chart->legend()->setAlignment(Qt::AlignRight);
}

// ---- Save.

QString CalibrationTool::noise_sensor_mode_text(int sensorMode) const
{
    // Anything other than 1 is stored under lcg, so captures of another mode share the lcg entry.
    return sensorMode == 1 ? QStringLiteral("hcg") : QStringLiteral("lcg");
}

// Uses the GIC list, table and curves and not a page's own, so it stores what the last load and
// run that feed them left. With no ISOs, nothing is written to the document.
void CalibrationTool::noise_save_gic(const QString &tag, int extendSteps)
{
    GicCalibData gic{};
    iqDocument->ReadGicCalibFromJsonIQ(gic);
    if (!fill_gic_calib(gic, std::vector<int>(gicIsoList.begin(), gicIsoList.end()), gicIsoTable, extendSteps,
                        gicNoiseCurves))
        send_debug_info(QStringLiteral("->ERROR(GIC): gicIsoList is null."));
    else if (!iqDocument->WriteGicCalibToJsonIQ(gic))
        send_debug_info(QStringLiteral("->ERROR(%1): agic_calib_v21 was not written: the IQ file has no entry for it.").arg(tag));
}

void CalibrationTool::noise_report_unwritten(const QString &tag, const char *module, const QString &mode)
{
    // Names module and mode because one save can write several modules, and only the missing ones
    // are listed.
    send_debug_info(QStringLiteral("->ERROR(%1): %2 (%3) was not written: the IQ file has no entry for it.")
                        .arg(tag, QLatin1String(module), mode));
}

// Saves the document as it stands, so every record has to be written into it before this call.
void CalibrationTool::noise_save_iq_file(const QString &tag)
{
    if (save_iq_file())
        send_debug_info(QStringLiteral("->INFO(%1): Result saved successfully.").arg(tag));
    else
        send_debug_info(QStringLiteral("->INFO(%1): Result not saved.").arg(tag));
}
