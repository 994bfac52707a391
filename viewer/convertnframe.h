#pragma once
// The "BatchConversion" window: picks multi-frame captures or containers, maps them read-only and
// runs the batch conversion core over them with the form's settings. Runs in the GUI thread;
// every box goes through the prompts. Made by the viewer with the viewer as parent; closing it
// only hides it; the mapped inputs go with the next Open or with the window.

#include "nframeconvert.h"

#include <QMainWindow>

class QButtonGroup;
namespace Ui {
class ConvertNFrame;
}

class ConvertNFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit ConvertNFrame(QWidget *parent = nullptr);
    ~ConvertNFrame() override;

    const QStringList &selectedPaths() const { return inputs.paths(); }
    int loadedCount() const { return int(inputs.inputs().size()); }
    // The setting of the last run (cleared at its start, filled from the form for "Raw to VXRawV2").
    const NFrameConvertSetting &lastSetting() const { return setting; }

signals:
    void signalSetprogressBarValue(int value);
    // An output file was replaced whole.
    void outputWritten(const QString &path);

public slots:
    void slotOpenNFrameFile();
    void slotBatchConversion();
    void slotRadiobtnChanged(int idx);
    void slotcomboFormatChanged(int idx);
    void slotSetprogressBarValue(int value);

private:
    bool convertRawToVXRaw();
    bool convertVXRawToRaw();
    NFrameConvertSetting settingFromForm() const;

    class Sink;
    Ui::ConvertNFrame *ui;
    QButtonGroup *compactGroup;
    QButtonGroup *endianGroup;
    QButtonGroup *bitOrderGroup;
    NFrameConvertSetting setting;
    MappedInputs inputs;
};
