#pragma once
// The AE and AWB statistics dialogs of the 3A analyzer. Closing one (its close button or
// Escape) emits its stop signal; the analyzer then ends that dialog's polling.

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QGroupBox;
class QTableView;
class QTextDocument;
class QTextEdit;

class AEStatsDialog : public QDialog
{
    Q_OBJECT
public:
    AEStatsDialog(int workingMode, QWidget *parent);

    int workingMode() const { return m_workingMode; }

    QGroupBox *groupBox = nullptr;
    QComboBox *comboWorkmode = nullptr;
    QComboBox *comboChannel = nullptr;
    QCustomPlot *plotAEHist = nullptr;
    QTableView *tableAEStats = nullptr;

signals:
    void signalsendAEWorkmode(int index);
    void signalsendAEChannel(int index);
    void signalStopAeStatsThread();

public slots:
    void slotcomboWorkmodeChanged(int index);
    void slotcomboChannelChanged(int index);
    void slotShowAeHist(uint32_t *data);

protected:
    void closeEvent(QCloseEvent *event) override;
    // Escape closes like the close button.
    void reject() override;

private:
    int m_workingMode = 0;
};

class AWBStatsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AWBStatsDialog(QWidget *parent);

    // The report's document (the text view's).
    QTextDocument *reportDocument() const;

    QCheckBox *checkWpNO = nullptr;
    QCheckBox *checkRGB = nullptr;
    QTextEdit *txtAwbLog = nullptr;

signals:
    void signalStopAwbStatsThread();
    void signalSetAwbBlockState(int index);

public slots:
    void slotcheckAwbBlock();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
};

// The block state of the two AWB check boxes: 0 count only, 1 gains only, 2 both, 3 none.
int awbBlockStateOf(bool wpNo, bool gains);
// Which work-mode entries (0 "Linear" .. 3 "Hdr Long") the board's working mode makes
// unavailable, and which entry is current.
struct AeWorkmodeEntries
{
    QList<int> unavailable;
    int current = 0;
};
AeWorkmodeEntries aeWorkmodeEntriesFor(int workingMode);
