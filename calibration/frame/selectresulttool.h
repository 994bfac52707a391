#pragma once
// VXSelectResultTool: the window in which the user picks, after a calibration, which named
// results the IQ file is to hold: the IQ file's results on the left ("XML"), the new ones on the
// right ("Calibration"). A name present on both sides pairs its rows: ticking one clears the
// other. Save emits one vector of ticks per list and closes; Cancel and the close button emit
// nothing. Top-level, not modal, deleted on close. GUI thread only.

#include <QMainWindow>
#include <QMap>
#include <QStringList>
#include <QVector>

class QTableWidget;

namespace Ui {
class VXSelectResultTool;
}

// One row of either table.
struct SelectResult
{
    QString name;
    bool selected = true; // initial state of the row's "Sel." box
    bool paired = false;  // the name occurs in the other list; the row is shaded
};

class VXSelectResultTool : public QMainWindow
{
    Q_OBJECT
public:
    VXSelectResultTool(QStringList xmlNames, QStringList calibNames, QWidget *parent = nullptr);
    ~VXSelectResultTool() override;

    Ui::VXSelectResultTool *ui;
    QStringList xmlNames;
    QStringList calibNames;
    QMap<int, int> xmlTwins;   // IQ-file row -> calibration row of the same name, or -1
    QMap<int, int> calibTwins; // calibration row -> IQ-file row of the same name, or -1
    QVector<SelectResult> xmlRows;
    QVector<SelectResult> calibRows;

signals:
    void signalSetTableParameter(QTableWidget *table, QVector<SelectResult> vecselect);
    void signalSendSelectedResult(QVector<bool> vecXmlChoose, QVector<bool> vecCalibChoose);

public slots:
    void save_on_clicked();
    void cancel_on_clicked();
    void xml_table_cell_changed(int row, int col);
    void calib_table_cell_changed(int row, int col);
    void slotSetTableParameter(QTableWidget *table, QVector<SelectResult> vecselect);
};
