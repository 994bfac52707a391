/*
 * Turns the form's choices into one batch run and reports back to the window. Open fills inputs,
 * which Convert then reads, so a selection must be loaded before a run can start. The chosen
 * direction decides whether the form's other fields matter: only raw input needs them, since the
 * reverse call takes no setting. A Sink lives on the stack for each load or run and carries boxes,
 * progress and written paths to the window. Progress travels through a signal to the bar, so other
 * listeners can follow it too.
 */
#include "convertnframe.h"

#include "prompts.h"
#include "ui_convertnframe.h"

#include <QButtonGroup>

// Boxes over the window, progress through its signal, written files announced.
class ConvertNFrame::Sink : public BatchSink {
public:
    // Keeps a plain pointer, so the window must outlive the sink; the slots that make one do so as
    // a local on the window itself.
    explicit Sink(ConvertNFrame *window) : window_(window) {}
    bool write(const OutputFile &file) override
    {
        // The base class does the writing; the signal follows only on success, so a listener never
        // hears of a file that failed.
        if (!BatchSink::write(file))
            return false;
        emit window_->outputWritten(file.path);
        return true;
    }
    void warning(const QString &title, const QString &text) override { prompts::warning(window_, title, text); }
    void information(const QString &title, const QString &text) override { prompts::about(window_, title, text); }
    void progress(int value) override { emit window_->signalSetprogressBarValue(value); }

private:
    ConvertNFrame *window_;
};

// Items are added before the combo signals are connected, so filling the lists does not run
// slotcomboFormatChanged. The button ids equal the values settingFromForm stores: 0 for the first
// button of a pair, 1 for the second.
ConvertNFrame::ConvertNFrame(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::ConvertNFrame), compactGroup(new QButtonGroup(this)),
      endianGroup(new QButtonGroup(this)), bitOrderGroup(new QButtonGroup(this))
{
    ui->setupUi(this);
    ui->comboFormat->addItem(tr("Raw to VXRawV2"), 0);
    ui->comboFormat->addItem(tr("VXRawV2 to Raw"), 1);
    ui->comboBayer->addItem(tr("Bayer BGGR"), 0);
    ui->comboBayer->addItem(tr("Bayer GBRG"), 1);
    ui->comboBayer->addItem(tr("Bayer GRBG"), 2);
    ui->comboBayer->addItem(tr("Bayer RGGB"), 3);
    compactGroup->addButton(ui->rbtnNoncompact, 0);
    compactGroup->addButton(ui->rbtnCompact, 1);
    endianGroup->addButton(ui->rbtnLE, 0);
    endianGroup->addButton(ui->rbtnBE, 1);
    bitOrderGroup->addButton(ui->rbtnLSB, 0);
    bitOrderGroup->addButton(ui->rbtnMSB, 1);

    connect(ui->btnOpen, &QPushButton::clicked, this, &ConvertNFrame::slotOpenNFrameFile);
    connect(ui->btnConvert, &QPushButton::clicked, this, &ConvertNFrame::slotBatchConversion);
    connect(compactGroup, &QButtonGroup::idClicked, this, &ConvertNFrame::slotRadiobtnChanged);
    connect(ui->comboFormat, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ConvertNFrame::slotcomboFormatChanged);
    connect(this, &ConvertNFrame::signalSetprogressBarValue, this, &ConvertNFrame::slotSetprogressBarValue,
            Qt::DirectConnection);
    emit signalSetprogressBarValue(0);
}

ConvertNFrame::~ConvertNFrame() { delete ui; }

void ConvertNFrame::slotOpenNFrameFile()
{
    // Convert stays disabled until loading ends, so no run can start on a half-filled list. The
    // old inputs go before the dialog opens and are not restored if nothing new is picked.
    ui->btnConvert->setEnabled(false);
    inputs.clear(); // unmaps the files of the last Open
    const QStringList paths =
        prompts::openFileNames(this, QStringLiteral("Pick Image Files (*.raw)"), QString(), QString());
    Sink sink(this);
    inputs.load(paths, sink);
    ui->btnConvert->setEnabled(true);
}

void ConvertNFrame::slotBatchConversion()
{
    // Each picked path must have produced an input: with three paths and two inputs the whole run
    // is refused rather than done in part.
    if (inputs.inputs().empty() || inputs.inputs().size() != size_t(inputs.paths().size())) {
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Please load image file first"));
        return;
    }
    // Starts from defaults so that a container-to-raw run, which reads only the format, leaves no
    // values of an earlier run in lastSetting().
    setting = NFrameConvertSetting();
    setting.format = ui->comboFormat->currentIndex();
    if (setting.format == 0)
        convertRawToVXRaw();
    else
        convertVXRawToRaw();
}

NFrameConvertSetting ConvertNFrame::settingFromForm() const
{
    NFrameConvertSetting s;
    s.width = ui->spinWidth->value();
    s.height = ui->spinHeight->value();
    s.bpp = ui->spinBpp->value();
    // The index can stand for the item's code here because the constructor adds codes 0 to 3 in
    // that order; reordering the items would break this.
    s.bayer = ui->comboBayer->currentIndex();
    s.format = ui->comboFormat->currentIndex();
    s.align = ui->spinAlign->value();
    s.skip = ui->spinSkip->value();
    s.compact = ui->rbtnNoncompact->isChecked() ? 0 : 1;
    s.endian = ui->rbtnLE->isChecked() ? 0 : 1;
    s.bitOrder = ui->rbtnLSB->isChecked() ? 0 : 1;
    s.expTime = float(ui->dspinExp->value());
    s.gain = float(ui->dspinGain->value());
    s.rGain = float(ui->dspinRGain->value());
    s.bGain = float(ui->dspinBGain->value());
    s.expReg = ui->spinExpreg->value();
    s.gainReg = ui->spinGainreg->value();
    return s;
}

bool ConvertNFrame::convertRawToVXRaw()
{
    // Open would unmap the inputs the core is reading, so it is disabled for the length of the
    // run.
    ui->btnOpen->setEnabled(false);
    setting = settingFromForm();
    Sink sink(this);
    // The leading :: picks the free function of the core; without it the name would find this
    // member.
    const bool ok = ::convertRawToVXRaw(inputs.inputs(), setting, sink);
    ui->btnOpen->setEnabled(true);
    return ok;
}

bool ConvertNFrame::convertVXRawToRaw()
{
    ui->btnOpen->setEnabled(false);
    Sink sink(this);
    const bool ok = ::convertVXRawToRaw(inputs.inputs(), sink);
    ui->btnOpen->setEnabled(true);
    return ok;
}

void ConvertNFrame::slotRadiobtnChanged(int idx)
{
    // The ids are those of compactGroup: 1 is compact and frees the alignment field, 0 locks it at
    // its lowest value.
    if (idx == 1) {
        ui->spinAlign->setEnabled(true);
    } else if (idx == 0) {
        ui->spinAlign->setEnabled(false);
        ui->spinAlign->setValue(0); // its minimum makes it 1
    }
}

void ConvertNFrame::slotcomboFormatChanged(int idx)
{
    const bool rawInput = idx == 0;
    if (idx == 0 || idx == 1) {
        ui->groupBox_import->setEnabled(rawInput);
        ui->groupBox_export->setEnabled(rawInput);
    }
}

void ConvertNFrame::slotSetprogressBarValue(int value) { ui->progressBar->setValue(value); }
