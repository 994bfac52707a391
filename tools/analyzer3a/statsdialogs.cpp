/*
 * Builds the two statistics dialogs and passes the user's choices on as signals. The AE dialog
 * offers the work-mode entries its working mode allows and draws the histogram handed to its slot;
 * the AWB dialog reduces two check boxes to one block state and exposes the document of its text
 * view. Neither dialog polls anything itself. Closing by button or by Escape goes through
 * closeEvent, which is where the stop signal is emitted.
 */
#include "statsdialogs.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>

namespace {

constexpr Qt::WindowFlags kDialogFlags = Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                         | Qt::WindowCloseButtonHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;

// Passing the owner to the constructor installs the grid as that widget's layout, so the owner
// also deletes it.
QGridLayout *gridOf(QWidget *owner, const char *name)
{
    auto *grid = new QGridLayout(owner);
    grid->setObjectName(QLatin1String(name));
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);
    return grid;
}

} // namespace

// The results match the cases in buildOverlayDrawList; 3 falls into its default, which adds no
// text.
int awbBlockStateOf(bool wpNo, bool gains)
{
    if (wpNo && gains)
        return 2;
    if (wpNo)
        return 0;
    if (gains)
        return 1;
    return 3;
}

// Mode 0 leaves only entry 0, mode 1 leaves entries 1 and 3, and mode 2 leaves 1, 2 and 3. The
// current entry is one that stays available. An unknown mode disables nothing and starts at entry
// 0.
AeWorkmodeEntries aeWorkmodeEntriesFor(int workingMode)
{
    switch (workingMode) {
    case 0:
        return {{1, 2, 3}, 0};
    case 1:
        return {{0, 2}, 1};
    case 2:
        return {{0}, 1};
    default:
        return {{}, 0};
    }
}

// The working mode is taken once; it decides which entries are disabled and is not updated while
// the dialog exists. The child widgets belong to their Qt parents, so the dialog needs no cleanup
// of its own.
AEStatsDialog::AEStatsDialog(int workingMode, QWidget *parent)
    : QDialog(parent, kDialogFlags), m_workingMode(workingMode)
{
    setObjectName(QStringLiteral("AEStatsDialog"));
    resize(785, 518);
    setWindowTitle(QStringLiteral("AE Statistics"));
    QGridLayout *grid = gridOf(this, "gridLayout");
    groupBox = new QGroupBox(QStringLiteral("AE Preview Statistics Control"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    QGridLayout *inner = gridOf(groupBox, "gridLayout_2");
    auto *workmodeLabel = new QLabel(QStringLiteral("Workmode:"), groupBox);
    workmodeLabel->setObjectName(QStringLiteral("label_2"));
    comboWorkmode = new QComboBox(groupBox);
    comboWorkmode->setObjectName(QStringLiteral("comboWorkmode"));
    // The positions here are the entry numbers that aeWorkmodeEntriesFor, aeShownFrame and
    // aeGridSideForEntry work with, so reordering the texts would change their meaning.
    const char *const workmodes[] = {"Linear", "Hdr Short", "Hdr Mid", "Hdr Long"};
    for (int i = 0; i < 4; ++i)
        comboWorkmode->addItem(QLatin1String(workmodes[i]), i);
    auto *channelLabel = new QLabel(QStringLiteral("Channel(12bit):"), groupBox);
    channelLabel->setObjectName(QStringLiteral("label"));
    comboChannel = new QComboBox(groupBox);
    comboChannel->setObjectName(QStringLiteral("comboChannel"));
    const char *const channels[] = {"R", "G", "B", "Y"};
    for (int i = 0; i < 4; ++i)
        comboChannel->addItem(QLatin1String(channels[i]), i);
    comboChannel->setCurrentIndex(0);
    inner->addWidget(workmodeLabel, 0, 0);
    inner->addWidget(comboWorkmode, 0, 1);
    inner->addWidget(channelLabel, 2, 0);
    inner->addWidget(comboChannel, 2, 1);
    plotAEHist = new QCustomPlot(this);
    plotAEHist->setObjectName(QStringLiteral("plotAEHist"));
    tableAEStats = new QTableView(this);
    tableAEStats->setObjectName(QStringLiteral("tableAEStats"));
    grid->addWidget(groupBox, 0, 0);
    // The plot spans both rows and its column has the only column stretch, so extra width goes to
    // the histogram.
    grid->addWidget(plotAEHist, 0, 1, 2, 1);
    grid->addWidget(tableAEStats, 1, 0);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 2);

    const AeWorkmodeEntries entries = aeWorkmodeEntriesFor(workingMode);
    for (int entry : entries.unavailable) {
        // The combo box's standard item model keeps an item's flags under the role just below
        // UserRole. Setting them to 0 makes the entry impossible to select; the grey background
        // only shows it.
        comboWorkmode->setItemData(entry, 0, Qt::UserRole - 1);
        comboWorkmode->setItemData(entry, QColor(Qt::lightGray), Qt::BackgroundRole);
    }
    comboWorkmode->setCurrentIndex(entries.current);
    // Connected only now: the entry chosen above is not reported.
    connect(comboWorkmode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AEStatsDialog::slotcomboWorkmodeChanged);
    connect(comboChannel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AEStatsDialog::slotcomboChannelChanged);
}

void AEStatsDialog::slotcomboWorkmodeChanged(int index)
{
    emit signalsendAEWorkmode(index);
}

void AEStatsDialog::slotcomboChannelChanged(int index)
{
    emit signalsendAEChannel(index);
}

// Expects 256 counts, or null for an empty histogram. The values are copied into vectors during
// the call, and the pointer is not kept.
void AEStatsDialog::slotShowAeHist(uint32_t *data)
{
    QVector<double> keys(256);
    QVector<double> values(256);
    double top = 0.0;
    for (int i = 0; i < 256; ++i) {
        keys[i] = i;
        values[i] = data ? double(data[i]) : 0.0;
        top = std::max(top, values[i]);
    }
    plotAEHist->xAxis->setRange(0, 256);
    plotAEHist->yAxis->setRange(0, double(qint64(top)));
    // One bar plottable with the 256 bars, its data replaced at every update.
    auto *bars = plotAEHist->plottableCount() == 1 ? qobject_cast<QCPBars *>(plotAEHist->plottable(0)) : nullptr;
    // Anything other than exactly one bar plottable is cleared and built anew. The new object
    // registers with the plot through its axes, and the plot then owns it, so it is not deleted
    // here.
    if (!bars) {
        plotAEHist->clearGraphs();
        plotAEHist->clearPlottables();
        bars = new QCPBars(plotAEHist->xAxis, plotAEHist->yAxis);
        bars->setPen(QPen(QColor(0, 0, 0, 255)));
        bars->setWidth(0.05);
    }
    plotAEHist->clearItems();
    // The last argument says the keys are already in ascending order, which the loop above ensures
    // with 0 to 255; the plot then skips sorting.
    bars->setData(keys, values, true);
    plotAEHist->setVisible(true);
    plotAEHist->replot(QCustomPlot::rpRefreshHint);
}

// Does not call the base version, because QDialog::closeEvent calls reject, which here leads back
// to close.
void AEStatsDialog::closeEvent(QCloseEvent *event)
{
    emit signalStopAeStatsThread();
    event->accept();
}

// The base reject would only hide the dialog without a close event, and the stop signal would not
// be sent. Going through close makes Escape take the same route as the close button.
void AEStatsDialog::reject()
{
    close();
}

// Both boxes start ticked, which corresponds to block state 2, but the constructor does not emit
// it; the first signal comes with the first click.
AWBStatsDialog::AWBStatsDialog(QWidget *parent) : QDialog(parent, kDialogFlags)
{
    setObjectName(QStringLiteral("AWBStatsDialog"));
    resize(550, 521);
    setWindowTitle(QStringLiteral("AWB Statistics"));
    QGridLayout *grid = gridOf(this, "gridLayout");
    auto *box = new QGroupBox(QStringLiteral("AWB Preview Statistics Control"), this);
    box->setObjectName(QStringLiteral("groupBox_2"));
    QGridLayout *inner = gridOf(box, "gridLayout_2");
    checkWpNO = new QCheckBox(QStringLiteral("WpNo"), box);
    checkWpNO->setObjectName(QStringLiteral("checkWpNO"));
    checkWpNO->setChecked(true);
    checkRGB = new QCheckBox(QString::fromUtf8("RGain\u3001BGain"), box);
    checkRGB->setObjectName(QStringLiteral("checkRGB"));
    checkRGB->setChecked(true);
    inner->addWidget(checkWpNO, 0, 0);
    inner->addWidget(checkRGB, 1, 0);
    txtAwbLog = new QTextEdit(this);
    txtAwbLog->setObjectName(QStringLiteral("txtAwbLog"));
    txtAwbLog->setReadOnly(true);
    txtAwbLog->setLineWrapMode(QTextEdit::NoWrap);
    grid->addWidget(box, 0, 0);
    grid->addWidget(txtAwbLog, 1, 0);
    // clicked is emitted for user actions only, so a setChecked from code does not report a new
    // state.
    connect(checkWpNO, &QCheckBox::clicked, this, &AWBStatsDialog::slotcheckAwbBlock);
    connect(checkRGB, &QCheckBox::clicked, this, &AWBStatsDialog::slotcheckAwbBlock);
}

// The text view owns the document, so the pointer must not be used after the dialog is gone.
QTextDocument *AWBStatsDialog::reportDocument() const
{
    return txtAwbLog->document();
}

// Serves both boxes and reads both again, whichever was clicked: clearing the gains box while the
// count stays ticked sends 0.
void AWBStatsDialog::slotcheckAwbBlock()
{
    emit signalSetAwbBlockState(awbBlockStateOf(checkWpNO->isChecked(), checkRGB->isChecked()));
}

void AWBStatsDialog::closeEvent(QCloseEvent *event)
{
    emit signalStopAwbStatsThread();
    event->accept();
}

void AWBStatsDialog::reject()
{
    close();
}
