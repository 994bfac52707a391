#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_set>

class DataCell;
class DataCellOneCombo;
class DataCellTwoCombo;
class DataChartView;
class DataWin;
class DataWinOneCombo;
class FlowLayout;
class IQElement;
class IQGroup;
class IQGroupArray;
class IQObject;
class MainWindowServices;
class PageWalkTask;

// The cell a rebuild makes, copied in the GUI thread when the rebuild starts; the
// worker reads only this copy.
struct CellRefreshRequest
{
    QString tag;
    QString cellType;
    QString title;
    int cellIndex = -1;
    bool isParamCell = false;
};

// Delays of the rebuild's timers in milliseconds; tests shorten them.
struct CellRefreshTimings
{
    int releaseMs = 100;
    int firstNudgeMs = 1000;
    int secondNudgeMs = 2000;
};

// The page builder. Turns a group of the IQ tree into a page of cells: the walk runs
// in a worker of the global pool and asks the GUI thread for every widget through
// this object's signals; the builder slots run in the GUI thread. One generation or
// cell rebuild at a time per generator (the generation lock); a request while busy
// is dropped. Never shown: it is the receiver of the builder slots and the context
// of their timers. The main window owns one; each configuration window owns its own.
class UIGenerator : public QWidget
{
    Q_OBJECT
public:
    explicit UIGenerator(MainWindowServices *mainWindow);
    // Stops a running walk first (stopGeneration).
    ~UIGenerator() override;

    // Replaces the page by the page of group; GUI thread. A null group does nothing.
    void GenerateGroupUI(IQObject *group);
    // As GenerateGroupUI; every cell gets noRWBtnFlag (1 hides READ and WRITE).
    void GenerateGroupUIWithRWFlag(IQObject *group, int noRWBtnFlag);

    // Ends the walk of this generator, GUI thread: a queued walk is taken back, a
    // running one is released from its pending calls and waited for, nothing of it
    // runs afterwards; the lock is free on return.
    void stopGeneration();
    // True while a generation or a cell rebuild holds the lock.
    bool isGenerating() const { return generationLock.load(); }
    // True once stopGeneration has begun; walks test it before every request.
    bool walkCancelled() const { return cancelRequested.load(); }

    // The generation lock, for the cell rebuild: a zero-wait try, and the release
    // (GUI thread) that emits generationFinished.
    bool tryLockGeneration();
    void releaseGeneration();

    // Slider rate limit on sliders named "horizontalSlider" (the value controls
    // install the generator as their filter).
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The gates' clock in milliseconds, monotonic; tests set their own (empty
    // restores the default) and reopen the gates.
    static void setSliderGateClock(std::function<qint64()> clock);
    static void resetSliderGates();
    static constexpr qint64 kKeyGateMs = 100;
    static constexpr qint64 kMouseGateMs = 500;

    // Group walker: parentCell null builds the cell of node on the page; otherwise
    // hands node to the element walker for that cell. Worker thread.
    void WalkGroup(QWidget *parentCell, IQObject *node, int noRWBtnFlag);
    // Element walker: the editors of node inside cell, by the cell type in
    // refreshCellType for group arrays. Worker thread.
    void WalkElement(QWidget *cell, IQObject *node);
    // The rebuild of one cell or one-index window from the tree. Worker thread, with
    // the generation lock held; ends by arming the timers that free it.
    void RefreshCell(const CellRefreshRequest &request);
    static CellRefreshTimings refreshTimings;

    // A sub-window generation: the rows of the window, copied in the GUI thread by
    // the click (controls/subwindowbuttons.cpp). The worker that runs it reads no model.
    struct SubWindowJob;
    // The generations of a group window and of a group-array window. Worker thread.
    void GenerateDataWin(const std::shared_ptr<SubWindowJob> &job);
    void GenerateDataWinOneCombo(const std::shared_ptr<SubWindowJob> &job);

    // Cells and windows of this generator still alive (GUI thread): constructors
    // enter themselves, destructors leave; shared, so whichever of generator and
    // target goes first, the set stays valid. Builder slots drop requests for a
    // target that is gone (dropsClosedTarget, with a debug line).
    using LiveTargetSet = std::unordered_set<const QWidget *>;
    std::shared_ptr<LiveTargetSet> liveTargetSet() const { return liveTargets; }
    bool isLiveTarget(const QWidget *target) const;
    bool dropsClosedTarget(const QWidget *target, const char *slot) const;

    MainWindowServices *mainWindow = nullptr;
    // Set by the owner right after construction; never created or deleted here.
    FlowLayout *pageLayout = nullptr;
    DataCell *lastDataCell = nullptr;
    DataCellOneCombo *lastDataCellOneCombo = nullptr;
    DataCellTwoCombo *lastDataCellTwoCombo = nullptr;
    QString refreshCellTag;
    // Written by the cells in the GUI thread, read by walks in workers.
    std::atomic<int> rememberedFirstIndex{0};
    std::atomic<int> rememberedItemIndex{0};
    QString refreshCellType;
    QString refreshCellTitle;
    int refreshCellIndex = -1;
    // The cell a READ asked for, kept together until its answer arrives (GUI thread).
    QString pendingReadTag;
    QString pendingReadType;
    QString pendingReadTitle;
    // The group array of the last two-index walk of this generator; walks only.
    QString lastTwoIndexPath;

    // Curve editors (curves/): what outlives their windows. The DRC coefficients,
    // and the gamma coefficient and offset last applied (-1: never).
    double m_drcCoeffK = 0.4;
    double m_drcCoeffAlpha = 2.0;
    double m_drcCoeffP = 0.3;
    double m_gammaCoeff = -1;
    double m_gammaOffset = -1;

signals:
    // Emitted in the GUI thread when the generation lock frees.
    void generationFinished();

    // Board link.
    int signalSendToToolServer(int commandID, const char *data, uint dataSize);
    int signalReceiveFromToolServer(QString dataRec, int onlyUpdateUI, QString widgetTag, QString cellType);
    int signalReadCellData(QString widgetTag, QString cellType);
    int signalWriteCellData(QString widgetTag);
    int signalWriteCellDataOneCombo(QString widgetTag);

    // Cells and sub-windows.
    DataCell *SignalCreateDataCell(UIGenerator *cellParent, QString widgetTag, QString dataCellName,
                                   int targetCellIndex, int noRWBtnFlag);
    DataCellOneCombo *SignalCreateDataCellOneCombo(UIGenerator *cellParent, QString widgetTag,
                                                   QString dataCellName, int targetCellIndex, int noRWBtnFlag);
    DataCellTwoCombo *SignalCreateDataCellTwoCombo(UIGenerator *cellParent, QString widgetTag,
                                                   QString dataCellName, int targetCellIndex, int noRWBtnFlag);
    DataWin *SignalCreateDataWin(QWidget *cellParent, QString widgetTag, QString dataCellName);
    DataWinOneCombo *SignalCreateDataWinOneCombo(UIGenerator *cellParent, QString widgetTag, QString dataCellName);
    void SignalShowHideDataCell(QWidget *pDataCell, bool showFlag);
    void SignalOneComboCellRecoverComboSelection(QWidget *pDataCell, int idx1);
    void SignalTwoComboCellSetLabelText(QWidget *pDataCell, QString targetText, int labelIdx);
    void SignalTwoComboCellClearComboText(QWidget *pDataCell);
    void SignalTwoComboCellAppendComboText(QWidget *pDataCell, QString targetText, int comboIdx);
    void SignalTwoComboCellRecoverComboSelection(QWidget *pDataCell, int idx1, int idx2);

    // Table editors.
    void signalAppendDataTable(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag);
    void signalAppendCCMatrixTable(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag);
    void SignalAppendDataTableEditString(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                         QString btnStr, uint extendMode, int rowCount, int columnCount,
                                         QStringList dataList);
    void SignalAppendDataTableEditU32(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                      QString btnStr, uint extendMode, int rowCount, int columnCount,
                                      QVector<uint> dataList, uint minValue, uint maxValue, int digit);
    void SignalAppendDataTableEditS32(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                      QString btnStr, uint extendMode, int rowCount, int columnCount,
                                      QVector<int> dataList, int minValue, int maxValue, int digit);
    void SignalAppendDataTableEditDouble(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                         QString btnStr, uint extendMode, int rowCount, int columnCount,
                                         QVector<double> dataList, double minValue, double maxValue, int digit);
    void signalAppendDataTableOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString indexStr);
    void signalAppendCCMatrixTableOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                           QString indexStr);
    void SignalAppendDataTableEditOneComboString(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                 QString labelStr, QString btnStr, uint extendMode, int rowCount,
                                                 int columnCount, QStringList dataList, QString indexStr);
    void SignalAppendDataTableEditOneComboU32(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                              QString labelStr, QString btnStr, uint extendMode, int rowCount,
                                              int columnCount, QVector<uint> dataList, uint minValue,
                                              uint maxValue, int digit, QString indexStr);
    void SignalAppendDataTableEditOneComboS32(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                              QString labelStr, QString btnStr, uint extendMode, int rowCount,
                                              int columnCount, QVector<int> dataList, int minValue, int maxValue,
                                              int digit, QString indexStr);
    void SignalAppendDataTableEditOneComboDouble(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                 QString labelStr, QString btnStr, uint extendMode, int rowCount,
                                                 int columnCount, QVector<double> dataList, double minValue,
                                                 double maxValue, int digit, QString indexStr);
    void signalAppendDataTableTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString indexStr);

    // Value controls and sub-window buttons.
    void SignalAppendDataBoolButton(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                    bool isEnabled);
    void SignalAppendDataComboBox(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                  QStringList comboBoxStrList, int currentIdx);
    void SignalAppendDataSpinAndSlide(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                      double spinValue, double slideValue, double minValue, double maxValue,
                                      int digit, QString dataType);
    void SignalAppendDataLineEdit(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                  QString lineEditValue);
    void SignalAppendDataBoolButtonOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                            QString labelStr, bool isEnabled, QString indexStr);
    // Its slot takes the first seven arguments: dataType arrives as the slot's indexStr.
    void SignalAppendDataComboBoxOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                          QString labelStr, QStringList comboBoxStrList, int currentIdx,
                                          QString dataType, QString indexStr);
    void SignalAppendDataSpinAndSlideOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                              QString labelStr, double spinValue, double slideValue,
                                              double minValue, double maxValue, int digit, QString dataType,
                                              QString indexStr);
    void SignalAppendDataLineEditOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                          QString labelStr, QString lineEditValue, QString indexStr);
    void SignalAppendDataBoolButtonTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                            QString labelStr, bool isEnabled);
    void SignalAppendDataComboBoxTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                          QString labelStr, QStringList comboBoxStrList, int currentIdx);
    void SignalAppendDataSpinAndSlideTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                              QString labelStr, double spinValue, double slideValue,
                                              double minValue, double maxValue, int digit, QString dataType);
    void SignalAppendDataLineEditTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                          QString labelStr, QString lineEditValue);
    void SignalAppendDataPushButtonForCell(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                           QString labelStr, QString btnStr, IQGroup *iqGroupData);
    void SignalAppendDataPushButtonForOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                               QString labelStr, QString btnStr, IQGroupArray *iqGroupData);
    void SignalAppendDataPushButtonOneComboIQGroup(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                   QString labelStr, QString btnStr, IQGroup *iqGroupData,
                                                   QString indexStr);
    void SignalAppendDataPushButtonOneComboIQGroupArray(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                        QString labelStr, QString btnStr,
                                                        IQGroupArray *iqGroupData, QString indexStr);

    // Array tables.
    void SignalAppendDataForUIArrayTable(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                         QString labelStr, IQGroup *iqGroupData, bool extendable);
    void SignalAppendDataForOneComboUIArrayTable(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                 QString labelStr, IQGroup *iqGroupData, bool extendable,
                                                 QString indexStr);
    void SignalAppendDataForTwoComboUIArrayTable(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                 QString labelStr, IQGroup *iqGroupData, bool extendable);

    // Curve editors.
    void SignalDataChartAddGammaSpline(DataChartView *pChart, int controlPointNumber, QString curveName,
                                       QColor lineColor, int lineWidth, bool controlable);
    void SignalAppendDataPushButtonForUIGamma(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                              QString labelStr, QString btnStr, IQGroup *iqGroupData);
    void SignalDataChartAddDrcCompressCurve(DataChartView *pChart, double *pointX, double *pointY,
                                            int pointNumber, int *controlPointX, int controlPointNumber,
                                            QString curveName, QColor lineColor, int lineWidth, bool controlable);
    void SignalAppendDataPushButtonForDrcCompressCurveUI(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                         QString labelStr, QString btnStr, IQElement *pElement);
    void SignalDataChartUpdateMousePos(QPointF point);
    void SignalDataChartDrcCompressUpdateMousePos(QPointF point);

public slots:
    // Board link (boardslots.cpp).
    int slotSendToToolServer(int commandID, const char *data, uint dataSize);
    int slotReceiveFromToolServer(QString dataRec, int onlyUpdateUI, QString widgetTag, QString cellType);
    int slotReadCellData(QString widgetTag, QString cellType);
    int slotWriteCellData(QString widgetTag);
    int slotWriteCellDataOneCombo(QString widgetTag);
    void AutoWriteParam(QString fullPath);

    // Cells and sub-windows (cellslots.cpp).
    DataCell *CreateDataCell(UIGenerator *cellParent, QString widgetTag, QString dataCellName, int targetCellIndex,
                             int noRWBtnFlag);
    DataCellOneCombo *CreateDataCellOneCombo(UIGenerator *cellParent, QString widgetTag, QString dataCellName,
                                             int targetCellIndex, int noRWBtnFlag);
    DataCellTwoCombo *CreateDataCellTwoCombo(UIGenerator *cellParent, QString widgetTag, QString dataCellName,
                                             int targetCellIndex, int noRWBtnFlag);
    DataWin *CreateDataWin(QWidget *cellParent, QString widgetTag, QString dataCellName);
    DataWinOneCombo *CreateDataWinOneCombo(UIGenerator *cellParent, QString widgetTag, QString dataCellName);
    void ShowHideDataCell(QWidget *pDataCell, bool showFlag);
    void OneComboCellRecoverComboSelection(QWidget *pDataCell, int idx1);
    void TwoComboCellSetLabelText(QWidget *pDataCell, QString targetText, int labelIdx);
    void TwoComboCellClearComboText(QWidget *pDataCell);
    void TwoComboCellAppendComboText(QWidget *pDataCell, QString targetText, int comboIdx);
    void TwoComboCellRecoverComboSelection(QWidget *pDataCell, int idx1, int idx2);

    // Table editors (tables/tableslots.cpp).
    void AppendDataTableWidget(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag);
    void AppendCCMatrixTableWidget(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag);
    void AppendDataTableEditString(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                   QString btnStr, uint extendMode, int rowCount, int columnCount,
                                   QStringList dataList);
    void AppendDataTableEditU32(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                QString btnStr, uint extendMode, int rowCount, int columnCount,
                                QVector<uint> dataList, uint minValue, uint maxValue, int digit);
    void AppendDataTableEditS32(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                QString btnStr, uint extendMode, int rowCount, int columnCount,
                                QVector<int> dataList, int minValue, int maxValue, int digit);
    void AppendDataTableEditDouble(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                   QString btnStr, uint extendMode, int rowCount, int columnCount,
                                   QVector<double> dataList, double minValue, double maxValue, int digit);
    void AppendDataTableOneComboWidget(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString indexStr);
    void AppendCCMatrixTableOneComboWidget(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                           QString indexStr);
    void AppendDataTableEditOneComboString(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                           QString labelStr, QString btnStr, uint extendMode, int rowCount,
                                           int columnCount, QStringList dataList, QString indexStr);
    void AppendDataTableEditOneComboU32(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                        QString btnStr, uint extendMode, int rowCount, int columnCount,
                                        QVector<uint> dataList, uint minValue, uint maxValue, int digit,
                                        QString indexStr);
    void AppendDataTableEditOneComboS32(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                        QString btnStr, uint extendMode, int rowCount, int columnCount,
                                        QVector<int> dataList, int minValue, int maxValue, int digit,
                                        QString indexStr);
    void AppendDataTableEditOneComboDouble(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                           QString labelStr, QString btnStr, uint extendMode, int rowCount,
                                           int columnCount, QVector<double> dataList, double minValue,
                                           double maxValue, int digit, QString indexStr);
    void AppendDataTableTwoComboWidget(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString indexStr);

    // Value controls and sub-window buttons (controls/valuecontrols.cpp, controls/subwindowbuttons.cpp).
    void AppendDataBoolButton(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                              bool isEnabled);
    void AppendDataComboBox(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                            QStringList comboBoxStrList, int currentIdx);
    void AppendDataSpinAndSlide(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                double spinValue, double slideValue, double minValue, double maxValue, int digit,
                                QString dataType);
    void AppendDataLineEdit(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                            QString lineEditValue);
    void AppendDataBoolButtonOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                      bool isEnabled, QString indexStr);
    void AppendDataComboBoxOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                    QStringList comboBoxStrList, int currentIdx, QString indexStr);
    void AppendDataSpinAndSlideOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                        QString labelStr, double spinValue, double slideValue, double minValue,
                                        double maxValue, int digit, QString dataType, QString indexStr);
    void AppendDataLineEditOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                    QString lineEditValue, QString indexStr);
    void AppendDataBoolButtonTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                      bool isEnabled);
    void AppendDataComboBoxTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                    QStringList comboBoxStrList, int currentIdx);
    void AppendDataSpinAndSlideTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                        QString labelStr, double spinValue, double slideValue, double minValue,
                                        double maxValue, int digit, QString dataType);
    void AppendDataLineEditTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                    QString lineEditValue);
    void AppendDataPushButtonForCell(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                     QString btnStr, IQGroup *iqGroupData);
    void AppendDataPushButtonForOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                         QString labelStr, QString btnStr, IQGroupArray *iqGroupData);
    void AppendDataPushButtonOneComboIQGroup(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                             QString labelStr, QString btnStr, IQGroup *iqGroupData,
                                             QString indexStr);
    void AppendDataPushButtonOneComboIQGroupArray(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                  QString labelStr, QString btnStr, IQGroupArray *iqGroupData,
                                                  QString indexStr);

    // Array tables (arraytable/arraytableslots.cpp).
    void AppendDataForUIArrayTable(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                   IQGroup *iqGroupData, bool extendable);
    void AppendDataForOneComboUIArrayTable(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                           QString labelStr, IQGroup *iqGroupData, bool extendable,
                                           QString indexStr);
    void AppendDataForTwoComboUIArrayTable(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                           QString labelStr, IQGroup *iqGroupData, bool extendable);

    // Curve editors (curves/curveslots.cpp).
    void DataChartAddGammaSpline(DataChartView *pChart, int controlPointNumber, QString curveName, QColor lineColor,
                                 int lineWidth, bool controlable);
    void AppendDataPushButtonForUIGamma(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                        QString labelStr, QString btnStr, IQGroup *iqGroupData);
    void DataChartAddDrcCompressCurve(DataChartView *pChart, double *pointX, double *pointY, int pointNumber,
                                      int *controlPointX, int controlPointNumber, QString curveName,
                                      QColor lineColor, int lineWidth, bool controlable);
    void AppendDataPushButtonForDrcCompressCurveUI(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                   QString labelStr, QString btnStr, IQElement *pElement);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class PageWalkTask;
    // Starts the rebuild of the cell named by refreshCellTag and refreshCellType.
    void startCellRefresh(bool isParamCell);
    void connectBuilders();
    void startPageWalk(IQObject *group, int noRWBtnFlag);
    void runPageWalk(IQObject *group, int noRWBtnFlag);
    // A page of a group: a "Param" cell for its leaves, then one cell per member group.
    void walkPageMembers(IQObject *group, int noRWBtnFlag);
    void finishPageWalk();
    void layOutPage();
    // stopGeneration without the signal; true when it freed a held lock.
    bool stopWalk();

    void startTask(std::function<void()> body);
    void armRefreshTimers(quint64 epoch);
    void nudgePage();

    std::atomic<bool> generationLock{false};
    // Counts lock takings, so a rebuild's late release timer never frees a later holder.
    std::atomic<quint64> lockEpoch{0};
    std::atomic<bool> cancelRequested{false};
    bool pageNudged = false;
    std::shared_ptr<LiveTargetSet> liveTargets = std::make_shared<LiveTargetSet>();
    // The current walk; the pool does not delete it, so it can be taken back.
    std::unique_ptr<PageWalkTask> walkTask;

    // Sub-window generations (controls/subwindowbuttons.cpp): the clicks, the
    // GUI-thread step that takes a generated window, the stop that joins them and
    // the close of this generator's sub-windows when it goes.
    void clickGroupButton(const QString &widgetTag, const QString &labelStr, const QString &btnStr,
                          int stackWidgetIdx, bool record);
    void clickGroupArrayButton(const QString &widgetTag, const QString &labelStr, const QString &btnStr,
                               bool record);
    void startSubWindowJob(const std::shared_ptr<SubWindowJob> &job);
    void runSubWindowJob(const std::shared_ptr<SubWindowJob> &job);
    void takeSubWindow(QWidget *window, const std::shared_ptr<SubWindowJob> &job);
    void stopSubWindowJobs();
    void closeGeneratedWindows();
    std::atomic<int> subWindowJobs{0};
    std::atomic<bool> subWindowCancel{false};
    // Paths whose recorded window is being generated (GUI thread).
    QStringList pendingSubWindows;
};
