#pragma once
// The image viewer window: the single view, the "File Info" and "Stat Window" docks, the picture's
// context menu with its display switches, opening, closing and saving. GUI thread only.

#include <QMainWindow>
#include <QString>

class GraphicsView;
class LeftWindow;
class QAction;
class QDockWidget;
class QGraphicsItem;
class QGraphicsScene;
class QLabel;
class QMenu;
class QSettings;
class QStackedLayout;
class StatSourceImage;
class StatWidget;
class VXGraphicsItem;
class View;
class imageObject;

class VXImageViewer : public QMainWindow {
    Q_OBJECT
public:
    explicit VXImageViewer(QWidget *parent = nullptr);
    ~VXImageViewer() override;

    bool openFile(QString path);
    VXGraphicsItem *showImage(imageObject *image);

    // Fills the shared user format from the settings group; writes it back.
    void readSettings();
    void writeSettings();
    static bool chooseInitialView(imageObject *image, int &frameMask, int &outputType);
    void updateImageActions(imageObject *image);

    // Read-only access for the launcher, tests and the trial program.
    View *imageView() const { return view; }
    LeftWindow *fileInfo() const { return leftWindow; }
    StatWidget *statPane() const { return statWidget; }
    QLabel *positionText() const { return positionLabel; }
    QMenu *pictureMenu() const { return imageMenu; }
    VXGraphicsItem *shownItem() const { return imageItem; }
    imageObject *shownImage() const { return currentImage; }
    StatSourceImage *statisticsSource() const { return statSource; }
    QSettings *viewerSettings() const { return settings; }
    int shownFrameMask() const { return frameMask; }
    int shownOutputType() const { return outputType; }
    int shownBayerPattern() const { return bayerPattern; }
    QString lastOpenPath() const { return currentImagePath; }
    // Picture menu states as they are set before it opens (the menu itself is not shown).
    void preparePictureMenu();

public slots:
    void open();
    // Closes the image, not the window (QWidget::close closes the window).
    void close();
    void save();
    void on_mouseMovePoint(QPoint point);
    void on_mousePressPoint(QPoint point);
    void switchNormal();
    void switchShort();
    void switchHdrMid();
    void switchHdrLong();
    void switchGrayScale();
    void switchRgbScale();
    void convertRawFormat();
    void convertVXRawV2Format();
    void BatchConversion();
    void switchBGGR();
    void switchGBRG();
    void switchGRBG();
    void switchRGGB();
    void compareVXRawV2();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void showPictureMenu(const QPoint &point);
    // Item under a viewport point and that point in item coordinates; null when none.
    QGraphicsItem *itemAt(const QPoint &point, QPointF &itemPoint) const;
    void switchFrame(int mask, const QString &failure);
    void switchOutputType(int type, const QString &failure);
    void switchBayer(int code);
    void notBuiltYet(const QString &command);
    void makeStatisticsSource(imageObject *image);

    LeftWindow *leftWindow = nullptr;
    StatWidget *statWidget = nullptr;
    StatSourceImage *statSource = nullptr;
    QGraphicsScene *scene = nullptr;
    GraphicsView *graphicsView = nullptr;
    VXGraphicsItem *imageItem = nullptr;
    imageObject *currentImage = nullptr;
    int frameMask = 0;
    int outputType = 4;
    int bayerPattern = 0;
    QAction *openAction = nullptr;
    QAction *saveAction = nullptr;
    QAction *batchConversionAction = nullptr;
    QAction *normalAction = nullptr;
    QAction *hdrShortAction = nullptr;
    QAction *hdrMidAction = nullptr;
    QAction *hdrLongAction = nullptr;
    QAction *grayAction = nullptr;
    QAction *rgbAction = nullptr;
    QAction *convertRawAction = nullptr;
    QAction *convertVXRawV2Action = nullptr;
    QAction *bggrAction = nullptr;
    QAction *gbrgAction = nullptr;
    QAction *grbgAction = nullptr;
    QAction *rggbAction = nullptr;
    QAction *compareVXRawV2Action = nullptr;
    View *view = nullptr;
    QStackedLayout *centralStack = nullptr;
    QDockWidget *fileInfoDock = nullptr;
    QDockWidget *statDock = nullptr;
    QString currentImagePath;
    QMenu *imageMenu = nullptr;
    QLabel *positionLabel = nullptr;
    QLabel *infoLabel1 = nullptr;
    QLabel *infoLabel2 = nullptr;
    // Each window keeps its own settings object (a child): no window uses another's after it is gone.
    QSettings *settings = nullptr;
};
