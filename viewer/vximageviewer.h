#pragma once
// The image viewer window: the single view, the "File System", "File Info" and "Stat Window" docks,
// file browsing with its history, the picture's context menu with its display switches, opening,
// closing and saving. GUI thread only.

#include <QMainWindow>
#include <QModelIndex>
#include <QString>
#include <QStringList>

class CompareViewer;
class GraphicsView;
class FileSystemTree;
class LeftWindow;
class QAction;
class QComboBox;
class QDockWidget;
class QGraphicsItem;
class QGraphicsScene;
class QLabel;
class QMenu;
class QSettings;
class QStackedLayout;
class QToolBar;
class StatSourceImage;
class StatWidget;
class VXGraphicsItem;
class View;
class imageObject;
namespace viewrules {
struct ImageActionStates;
}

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

    CompareViewer *compareView() const { return compareViewer; }
    QStringList comparedFiles() const { return compareFiles; }
    int comparePaneIndex() const { return comparePane; }
    QWidget *shownPage() const;
    // goCompare over the given files instead of the tree's selection (a name of its own, so that
    // &VXImageViewer::goCompare stays unambiguous in connections).
    void goComparePaths(const QStringList &paths);
    // One file opened for the compare view (format dialog and size check for a plain RAW); the caller
    // owns the object; null after a box or a cancelled dialog.
    imageObject *openCompareImage(QString path);
    // Compare pane menu states as they are set before it opens: false (no menu) when no pane's picture
    // lies under the point (compare-view coordinates).
    bool prepareComparePaneMenu(const QPoint &point);
    void updatePaneActions(imageObject *image, int frameMask, int outputType, int bayerPattern);

    // Browsing: the tree, the history and the navigation controls.
    FileSystemTree *fileTree() const { return fileSystemTree; }
    QComboBox *addressEntry() const { return addressBox; }
    QMenu *fileTreeMenu() const { return treeMenu; }
    QAction *navigationAction(const QString &objectName) const;
    const QStringList &visitedPaths() const { return history; }
    int visitedIndex() const { return historyIndex; }
    // The path last navigated to, shared by every viewer window; empty at program start.
    static QString navigatedPath();
    // The tree model's paths of the selected rows, in the order the selection lists them.
    QStringList selectedFilePaths() const;

    void pushHistory(QString path);
    void goToPath(QString path);
    void syncTreeToPath();
    QString selectedTreePath() const;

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
    void fileSystemTreeTofile(QModelIndex idx);
    void compareViewerMouseMove(QPoint point, bool press);
    void fileSystemTreeToDir(QModelIndex idx);
    void goCompare();
    void pathBack();
    void pathForward();
    void pathUp();
    void pathHome();
    void changeDir(QString str);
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
    // The display switches' enabled and checked states.
    void applyImageActionStates(const viewrules::ImageActionStates &states);
    void buildMenus();
    void buildFileSystemDock();
    void buildNavigation();
    void showPictureMenu(const QPoint &point);
    // Item under a viewport point and that point in item coordinates; null when none.
    QGraphicsItem *itemAt(const QPoint &point, QPointF &itemPoint) const;
    void switchFrame(int mask, const QString &failure);
    void switchOutputType(int type, const QString &failure);
    void switchBayer(int code);
    void makeStatisticsSource(imageObject *image);
    // Page 0 the single view, 1 the compare view.
    void switchToPage(int page);
    void showComparePaneMenu(const QPoint &point);
    void convertShown(bool toContainer);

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
    QAction *compareAction = nullptr;
    View *view = nullptr;
    CompareViewer *compareViewer = nullptr;
    QStackedLayout *centralStack = nullptr;
    QDockWidget *fileSystemDock = nullptr;
    FileSystemTree *fileSystemTree = nullptr;
    QDockWidget *fileInfoDock = nullptr;
    QDockWidget *statDock = nullptr;
    QString currentImagePath;
    QStringList compareFiles;
    int comparePane = -1;
    int comparePaneFrameMask = 0;
    int comparePaneOutputType = 0;
    int comparePaneBayerPattern = 0;
    QMenu *imageMenu = nullptr;
    QMenu *treeMenu = nullptr;
    QLabel *positionLabel = nullptr;
    QLabel *infoLabel1 = nullptr;
    QLabel *infoLabel2 = nullptr;
    QComboBox *addressBox = nullptr;
    QToolBar *navigationToolBar = nullptr;
    QAction *backAction = nullptr;
    QAction *forwardAction = nullptr;
    QAction *upAction = nullptr;
    QAction *homeAction = nullptr;
    QStringList history;
    int historyIndex = -1;
    // Back and Forward clear it for the one step they make, so that step is not recorded.
    bool recordHistory = true;
    // Each window keeps its own settings object (a child): no window uses another's after it is gone.
    QSettings *settings = nullptr;
};
