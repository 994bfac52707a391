/*
 * Runs the viewer window, which shows either one picture or a compare page. A file chosen in the
 * dialog or the tree goes through openFile, showImage and makeStatisticsSource; the scene item
 * then owns the image object, while currentImage and imageItem merely point at it until close()
 * clears them. The display switches act on the compare panes while that page is active and on the
 * single picture otherwise, where the frame, type and Bayer members change after a successful
 * redraw. Tree, address box and buttons share one history list, and updates of the box call back
 * into changeDir.
 */
#include "vximageviewer.h"

#include "compareviewer.h"
#include "convertnframe.h"
#include "customformatdialog.h"
#include "filesystemtree.h"
#include "histogramwindow.h"
#include "imagefactory.h"
#include "imageobject.h"
#include "imageviewer.h"
#include "infopanes.h"
#include "prompts.h"
#include "rawparse.h"
#include "statsourceimage.h"
#include "statwidget.h"
#include "view.h"
#include "viewrules.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QStackedLayout>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

// Which page was last switched to: -1 at start, 1 the single view, 2 the compare view (shared by all
// windows).
int displayMode = -1;

// The path last navigated to, a folder or a double-clicked file (shared by all windows).
QString currentPath;

const char *const kSettingsGroup = "VXImageViewer";

} // namespace

// The order matters: the docks exist before buildMenus takes their toggle actions, and the view
// exists before its signals are connected. Widgets get a Qt parent here or through their dock or
// layout, so the destructor need not free them.
VXImageViewer::VXImageViewer(QWidget *parent) : QMainWindow(parent)
{
    resize(1200, 840);
    // A relative path, resolved against the working directory: starting the program from elsewhere
    // uses another settings file.
    settings = new QSettings(QStringLiteral("./config/config.ini"), QSettings::IniFormat, this);
    readSettings();

    buildFileSystemDock();
    fileInfoDock = new QDockWidget(tr("File Info"), this);
    fileInfoDock->setObjectName(QStringLiteral("File Info"));
    leftWindow = new LeftWindow;
    fileInfoDock->setWidget(leftWindow);
    addDockWidget(Qt::LeftDockWidgetArea, fileInfoDock);
    statDock = new QDockWidget(tr("Stat Window"), this);
    statDock->setObjectName(QStringLiteral("Stat Window"));
    statWidget = new StatWidget;
    statDock->setWidget(statWidget);
    addDockWidget(Qt::RightDockWidgetArea, statDock);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    view = new View(this);
    scene = view->scene();
    graphicsView = view->graphicsView();
    compareViewer = new CompareViewer(this);
    centralStack = new QStackedLayout;
    centralStack->addWidget(view);
    centralStack->addWidget(compareViewer);
    central->setLayout(centralStack);
    setCentralWidget(central);

    setWindowTitle(QStringLiteral("ZEVAVOzud v1.0.2"));

    auto *splitter = new QSplitter(this);
    positionLabel = new QLabel(QStringLiteral("0, 0"), splitter);
    positionLabel->setMinimumWidth(600);
    infoLabel1 = new QLabel(splitter);
    infoLabel1->setMinimumWidth(50);
    infoLabel2 = new QLabel(splitter);
    infoLabel2->setMinimumWidth(50);
    splitter->addWidget(positionLabel);
    splitter->addWidget(infoLabel1);
    splitter->addWidget(infoLabel2);
    statusBar()->addWidget(splitter, 0);

    buildMenus();
    buildNavigation();

    connect(graphicsView, &GraphicsView::mouseMovePoint, this, &VXImageViewer::on_mouseMovePoint);
    connect(graphicsView, &GraphicsView::mousePressPoint, this, &VXImageViewer::on_mousePressPoint);
    // A new window shows its single view, whatever page another window switched to last.
    centralStack->setCurrentWidget(view);
    switchToPage(0);
    recordHistory = true;
    // -1 stands for an empty history; the first pushHistory raises it to 0.
    historyIndex = -1;
    graphicsView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(graphicsView, &QWidget::customContextMenuRequested, this, &VXImageViewer::showPictureMenu);
    compareViewer->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(compareViewer, &QWidget::customContextMenuRequested, this, &VXImageViewer::showComparePaneMenu);
}

// Created on demand by makeStatisticsSource, so it may be null here, which delete accepts.
VXImageViewer::~VXImageViewer() { delete statSource; }

void VXImageViewer::buildFileSystemDock()
{
    fileSystemDock = new QDockWidget(tr("File System"), this);
    fileSystemDock->setObjectName(QStringLiteral("File System"));
    auto *holder = new QWidget(fileSystemDock);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    fileSystemTree = new FileSystemTree(fileSystemDock);
    layout->addWidget(fileSystemTree);
    fileSystemDock->setWidget(holder);
    addDockWidget(Qt::BottomDockWidgetArea, fileSystemDock);
    connect(fileSystemTree, &QTreeView::clicked, this, &VXImageViewer::fileSystemTreeToDir);
    connect(fileSystemTree, &QTreeView::doubleClicked, this, &VXImageViewer::fileSystemTreeTofile);
    fileSystemTree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The lambda reads treeMenu when it runs: buildMenus creates that menu after this dock is
    // built.
    connect(fileSystemTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &) { treeMenu->popup(QCursor::pos()); });
}

void VXImageViewer::buildNavigation()
{
    // A missing icon file gives an empty icon.
    auto make = [this](const QString &text, const char *name, const char *icon, void (VXImageViewer::*slot)()) {
        const QString file = QLatin1String(icon);
        auto *a = new QAction(QFileInfo::exists(file) ? QIcon(file) : QIcon(), tr(text.toUtf8().constData()), this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    backAction = make(QStringLiteral("Back"), "goBack", "./icon/arrow-back.ico", &VXImageViewer::pathBack);
    forwardAction = make(QStringLiteral("Forward"), "goFrwd", "./icon/arrow-forward.ico", &VXImageViewer::pathForward);
    upAction = make(QStringLiteral("Go Up"), "up", "./icon/arrow-up.ico", &VXImageViewer::pathUp);
    homeAction = make(QStringLiteral("Home"), "home", "./icon/home.ico", &VXImageViewer::pathHome);
    backAction->setEnabled(false);
    forwardAction->setEnabled(false);

    navigationToolBar = addToolBar(tr("Navigation Toolbar"));
    navigationToolBar->setObjectName(QStringLiteral("Navigation"));
    navigationToolBar->addAction(backAction);
    navigationToolBar->addAction(forwardAction);
    navigationToolBar->addAction(upAction);
    navigationToolBar->addAction(homeAction);
    addressBox = new QComboBox(this);
    addressBox->setEditable(true);
    addressBox->setMinimumWidth(700);
    addressBox->setMaximumWidth(700);
    addressBox->lineEdit()->selectAll();
    navigationToolBar->addWidget(addressBox);
    // This signal follows index changes made in code as well as typing, so pushHistory re-enters
    // through changeDir when it moves the box.
    connect(addressBox, &QComboBox::currentTextChanged, this, &VXImageViewer::changeDir);
}

QAction *VXImageViewer::navigationAction(const QString &objectName) const
{
    for (QAction *a : {backAction, forwardAction, upAction, homeAction})
        if (a->objectName() == objectName)
            return a;
    return nullptr;
}

void VXImageViewer::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    openAction = file->addAction(tr("&Open"), this, &VXImageViewer::open);
    openAction->setShortcut(QKeySequence::New);
    saveAction = file->addAction(tr("&Save"), this, &VXImageViewer::save);
    saveAction->setShortcut(QKeySequence::Save);
    // This is the class's own close(), which empties the scene and leaves the window open, unlike
    // the QWidget::close() behind Quit.
    QAction *closeAction = file->addAction(tr("&Close"), this, &VXImageViewer::close);
    closeAction->setShortcut(QKeySequence::Close);
    // Quit ends this viewer only: inside IqStudio the other windows hold unsaved work.
    QAction *quitAction = file->addAction(tr("&Quit"), this, [this] { QWidget::close(); });
    quitAction->setShortcut(QKeySequence::Quit);
    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    batchConversionAction = edit->addAction(tr("&Batch Conversion"), this, &VXImageViewer::BatchConversion);
    QMenu *viewMenu = menuBar()->addMenu(tr("&View"));
    QMenu *showHide = viewMenu->addMenu(tr("Show hide"));
    showHide->addAction(fileInfoDock->toggleViewAction());
    showHide->addAction(fileSystemDock->toggleViewAction());

    imageMenu = new QMenu(this);
    // Qt toggles a checkable action on the click itself; after a successful switch
    // updateImageActions sets the marks again from the current state.
    auto checkable = [this](QMenu *menu, const QString &text, void (VXImageViewer::*slot)()) {
        QAction *a = menu->addAction(text, this, slot);
        a->setCheckable(true);
        return a;
    };
    QMenu *format = imageMenu->addMenu(tr("Format"));
    grayAction = checkable(format, tr("Gray"), &VXImageViewer::switchGrayScale);
    rgbAction = checkable(format, tr("RGB"), &VXImageViewer::switchRgbScale);
    QMenu *frame = imageMenu->addMenu(tr("Frame"));
    normalAction = checkable(frame, tr("Normal"), &VXImageViewer::switchNormal);
    hdrShortAction = checkable(frame, tr("Hdr Short"), &VXImageViewer::switchShort);
    hdrMidAction = checkable(frame, tr("Hdr Mid"), &VXImageViewer::switchHdrMid);
    hdrLongAction = checkable(frame, tr("Hdr Long"), &VXImageViewer::switchHdrLong);
    QMenu *bayer = imageMenu->addMenu(tr("Bayer Pattern"));
    bggrAction = checkable(bayer, tr("BGGR"), &VXImageViewer::switchBGGR);
    gbrgAction = checkable(bayer, tr("GBRG"), &VXImageViewer::switchGBRG);
    grbgAction = checkable(bayer, tr("GRBG"), &VXImageViewer::switchGRBG);
    rggbAction = checkable(bayer, tr("RGGB"), &VXImageViewer::switchRGGB);
    QMenu *convert = imageMenu->addMenu(tr("Convert"));
    convertRawAction = convert->addAction(tr("Raw"), this, &VXImageViewer::convertRawFormat);
    convertVXRawV2Action = convert->addAction(tr("VXRawV2"), this, &VXImageViewer::convertVXRawV2Format);
    compareVXRawV2Action = imageMenu->addAction(tr("compareVXRawV2"), this, &VXImageViewer::compareVXRawV2);

    treeMenu = new QMenu(this);
    compareAction = treeMenu->addAction(tr("Compare"), this, &VXImageViewer::goCompare);
}

// ---- settings ----

void VXImageViewer::readSettings()
{
    // A reference, so the values read land in the shared format. Without a stored file the
    // defaults describe 1280 x 800 at 10 bits.
    UserRawFormat &f = sharedUserFormat();
    settings->beginGroup(QLatin1String(kSettingsGroup));
    auto read = [this](const char *key, int fallback) { return settings->value(QLatin1String(key), fallback).toInt(); };
    f.align = read("align", 0);
    f.width = read("width", 1280);
    f.height = read("height", 800);
    f.bpp = read("bpp", 10);
    f.edian = read("edian", 0);
    f.isPacked = read("isPacked", 0);
    f.offset = read("offset", 0);
    f.bayer_fmt = read("bayer_fmt", 0);
    settings->endGroup();
}

// Mirrors readSettings key by key; a key spelt differently here, "edian" included, would fall back
// to its default at the next start.
void VXImageViewer::writeSettings()
{
    const UserRawFormat &f = sharedUserFormat();
    settings->beginGroup(QLatin1String(kSettingsGroup));
    settings->setValue(QStringLiteral("align"), f.align);
    settings->setValue(QStringLiteral("width"), f.width);
    settings->setValue(QStringLiteral("height"), f.height);
    settings->setValue(QStringLiteral("bpp"), f.bpp);
    settings->setValue(QStringLiteral("edian"), f.edian);
    settings->setValue(QStringLiteral("isPacked"), f.isPacked);
    settings->setValue(QStringLiteral("offset"), f.offset);
    settings->setValue(QStringLiteral("bayer_fmt"), f.bayer_fmt);
    settings->endGroup();
    settings->sync();
}

// ---- opening and closing ----

void VXImageViewer::open()
{
    const QString path = prompts::openFileName(this, QString(), QString(), QString());
    // The page changes after a successful open, so a refused file leaves the current page in view.
    if (openFile(path))
        switchToPage(0);
}

void VXImageViewer::switchToPage(int page)
{
    QWidget *target = page == 1 ? static_cast<QWidget *>(compareViewer) : view;
    // displayMode is shared by every window: this window's own page and flag decide as well, or a
    // second window's compare would never show its panes
    if (displayMode == page + 1 && centralStack->currentWidget() == target && compareViewer->active == (page == 1))
        return;
    // The flag and the stacked widget must change together: save and the switches go by the flag,
    // the user sees the widget.
    compareViewer->active = page == 1;
    centralStack->setCurrentWidget(target);
    displayMode = page + 1;
}

QWidget *VXImageViewer::shownPage() const { return centralStack->currentWidget(); }

bool VXImageViewer::openFile(QString path)
{
    if (path.isEmpty()) {
        prompts::about(this, QStringLiteral("file name error"), QStringLiteral("file name can not be empty"));
        return false;
    }
    currentImagePath = path;
    // The unique_ptr frees the image on the early returns below, until showImage takes it over.
    std::unique_ptr<imageObject> image(openImageFile(path));
    if (!image) {
        prompts::about(this, QStringLiteral("file unknown"), QStringLiteral("file can not be recognized"));
        return false;
    }
    if (image->typeCode() == TypeRaw) {
        auto *raw = static_cast<RawParse *>(image.get());
        // The dialog receives the RawParse object, whose userFormat() the size check then reads,
        // so the check must follow it.
        customFormatDialog dialog(raw);
        if (prompts::runDialog(&dialog) != QDialog::Accepted)
            return false;
        // A short file is refused, for its format asks for more bytes than exist; a longer one
        // shows the message and still opens.
        switch (viewrules::checkPlainRawSize(raw->dataLength(), raw->userFormat())) {
        case viewrules::SizeCheck::Less:
            prompts::about(this, QStringLiteral("ERROR"), QStringLiteral("Image actual size is less than expected size"));
            return false;
        case viewrules::SizeCheck::Larger:
            prompts::about(this, QStringLiteral("ERROR"),
                           QStringLiteral("Image actual size is larger than expected size"));
            break;
        case viewrules::SizeCheck::Exact:
            break;
        }
    }
    // Kept because release() empties the unique_ptr. After a null result the item, and the image
    // with it, is gone, so this pointer may be used just in the success path.
    imageObject *opened = image.get();
    VXGraphicsItem *item = showImage(image.release()); // the item owns the object from here on
    if (!item) {
        // the render refused the file: the previous picture and its statistics stay
        qDebug().noquote() << "openFile: cannot show" << path;
        prompts::about(this, QStringLiteral("file unknown"), QStringLiteral("file can not be recognized"));
        return false;
    }
    // Set after showImage, since its close() resets imageItem to null.
    imageItem = item;
    makeStatisticsSource(opened);
    return true;
}

// Gives the statistics pane its input for the new picture: a JPG is decoded by file name, the
// other types hand over their bytes. Placing comes last, at the image centre, (640, 400) for 1280
// x 800.
void VXImageViewer::makeStatisticsSource(imageObject *image)
{
    if (image->typeCode() == TypeJpg) {
        statWidget->loadImageFile(image->fileName());
        statWidget->placeWindow(image->width() / 2, image->height() / 2, -1);
        return;
    }
    const UserRawFormat *format = nullptr;
    if (image->typeCode() == TypeRaw)
        format = &static_cast<RawParse *>(image)->userFormat();
    // The image object's bytes, not a second reading of the file; the previous source's buffers are
    // reused (it measured the picture that is gone now).
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(image->data()), int(image->dataLength()));
    // bytes borrows the image object's memory through fromRawData, so nothing may read it after
    // the image is gone.
    if (statSource)
        statSource->reload(bytes, image->fileName(), format);
    else
        statSource = new StatSourceImage(bytes, image->fileName(), format);
    if (statSource->failed)
        return;
    statWidget->setSource(statSource, 0);
    statWidget->placeWindow(statSource->rawFormat.width / 2, statSource->rawFormat.height / 2, -1);
}

// Renders the new item before anything of the old picture is touched, so a failure can return null
// with the old one still shown. The item takes over the image object, and the caller must drop its
// own claim.
VXGraphicsItem *VXImageViewer::showImage(imageObject *image)
{
    int mask = 0;
    int type = 0;
    chooseInitialView(image, mask, type);
    auto *item = new imageViewer(image);
    if (!item->render(mask, type)) {
        // Logged before the delete, which takes the image and its error text along.
        qDebug().noquote() << "showImage:" << (image ? image->lastError() : QString());
        delete item;
        return nullptr;
    }
    // close() must come before addItem, or it would delete the new item too, and before the
    // assignments below, which it would reset.
    close();
    currentImage = image;
    // Read back from the item, so the members hold what it reports after rendering, not what was
    // asked for.
    frameMask = item->frameMask();
    outputType = item->outputType();
    bayerPattern = item->bayerPattern();
    scene->addItem(item);
    scene->setSceneRect(0, 0, image->width(), image->height());
    view->fitImage();
    leftWindow->setImage(currentImage);
    updateImageActions(currentImage);
    return item;
}

void VXImageViewer::close()
{
    // A copy of the list, so removing items does not disturb the loop.
    const QList<QGraphicsItem *> items = scene->items();
    for (QGraphicsItem *item : items) {
        // removeItem hands ownership back to the caller, hence the delete; the pointers to the
        // picture and its image must be cleared afterwards.
        scene->removeItem(item);
        delete item;
    }
    currentImage = nullptr;
    imageItem = nullptr;
    compareViewer->clear();
    compareViewer->active = false;
}

void VXImageViewer::mouseDoubleClickEvent(QMouseEvent *) {}

void VXImageViewer::closeEvent(QCloseEvent *event)
{
    writeSettings();
    hide();
    event->accept();
}

// ---- browsing ----

QString VXImageViewer::navigatedPath() { return currentPath; }

// Keeps history and the address box in step up to historyIndex. From A, B, C at index 0, going to
// D inserts it at 1, giving A, D, B, C; the tail is then erased to leave A, D, while the box still
// lists B and C.
void VXImageViewer::pushHistory(QString path)
{
    if (!recordHistory) {
        // A back or forward step: the entry is recorded already, only the box follows.
        addressBox->setCurrentIndex(historyIndex);
        // The flag covers one step; the next navigation is recorded again.
        recordHistory = true;
        return;
    }
    // Going to the entry already current adds nothing. This test also ends the re-entry that the
    // box update below causes.
    if (!history.isEmpty() && historyIndex >= 0 && historyIndex < history.size() && history.at(historyIndex) == path)
        return;
    ++historyIndex;
    // history comes before the box: inserting into the box can already fire changeDir, which must
    // find the path at historyIndex.
    history.insert(historyIndex, path);
    addressBox->insertItem(historyIndex, path);
    addressBox->setInsertPolicy(QComboBox::InsertAtCurrent);
    addressBox->setCurrentIndex(historyIndex); // runs changeDir, which finds the entry recorded
    if (historyIndex != history.size() - 1) {
        // A branch after Back: the forward part goes (the box keeps its entries in the list).
        forwardAction->setEnabled(false);
        history.erase(history.begin() + historyIndex + 1, history.end());
    }
}

// Entered by typing and by index changes of the box. currentPath is set first because
// syncTreeToPath reads it.
void VXImageViewer::changeDir(QString str)
{
    currentPath = str;
    pushHistory(str);
    if (historyIndex > 0)
        backAction->setEnabled(true);
    syncTreeToPath();
}

void VXImageViewer::syncTreeToPath()
{
    const QModelIndex index = fileSystemTree->fileSystemModel()->index(currentPath, 0);
    // Half-typed or missing paths have no index in the model; the tree then keeps its selection.
    if (!index.isValid())
        return;
    fileSystemTree->setCurrentIndex(index);
    fileSystemTree->scrollTo(index, QAbstractItemView::EnsureVisible);
}

// Common end of the Back, Forward, Up and Home buttons. Setting the tree's current index in code
// does not emit clicked, so fileSystemTreeToDir does not run as well.
void VXImageViewer::goToPath(QString path)
{
    fileSystemTree->setCurrentIndex(fileSystemTree->fileSystemModel()->index(path, 0));
    currentPath = path;
    pushHistory(path);
    if (historyIndex > 0)
        backAction->setEnabled(true);
}

void VXImageViewer::pathBack()
{
    if (historyIndex <= 0)
        return;
    // The flag and the index change before goToPath, whose pushHistory then selects entry
    // historyIndex in the box in place of inserting a duplicate. From index 2, Back goes to entry
    // 1 and keeps entry 2 for Forward.
    recordHistory = false;
    --historyIndex;
    goToPath(history.at(historyIndex));
    forwardAction->setEnabled(true);
    // goToPath enables Back above index 0 but does not disable it, so that is done here.
    if (historyIndex == 0)
        backAction->setEnabled(false);
}

void VXImageViewer::pathForward()
{
    // With an empty history this compares -1 with -1 and returns.
    if (historyIndex >= history.size() - 1)
        return;
    recordHistory = false;
    ++historyIndex;
    goToPath(history.at(historyIndex));
    if (historyIndex == history.size() - 1)
        forwardAction->setEnabled(false);
}

void VXImageViewer::pathHome() { goToPath(QDir::homePath()); }

void VXImageViewer::pathUp()
{
    // The folder holding the current path; "/" stays itself; before any navigation the working folder.
    goToPath(currentPath.isEmpty() ? QDir::currentPath() : QFileInfo(currentPath).absolutePath());
}

QString VXImageViewer::selectedTreePath() const
{
    // selectedRows(0) gives one index per selected row, in column 0, not one per cell. Of several
    // rows the first counts; no selection gives an empty path.
    const QModelIndexList rows = fileSystemTree->selectionModel()->selectedRows(0);
    if (rows.isEmpty() || !rows.first().isValid())
        return QString();
    return QFileInfo(fileSystemTree->fileSystemModel()->filePath(rows.first())).absoluteFilePath();
}

QStringList VXImageViewer::selectedFilePaths() const
{
    QStringList paths;
    for (const QModelIndex &index : fileSystemTree->selectionModel()->selectedRows(0))
        paths << fileSystemTree->fileSystemModel()->filePath(index);
    return paths;
}

// The clicked index is ignored in favour of the selection, which the press has updated by the time
// clicked arrives.
void VXImageViewer::fileSystemTreeToDir(QModelIndex)
{
    currentPath = selectedTreePath();
    pushHistory(currentPath);
    if (historyIndex > 0)
        backAction->setEnabled(true);
}

void VXImageViewer::fileSystemTreeTofile(QModelIndex)
{
    currentPath = selectedTreePath();
    const QFileInfo info(currentPath);
    // Folders and vanished paths end here: currentPath has changed, the picture has not. The
    // history entry comes from the clicked signal that Qt sends ahead of the double click.
    if (info.exists() && info.isFile() && openFile(currentPath))
        switchToPage(0);
}

// ---- picture menu and read-outs ----

QGraphicsItem *VXImageViewer::itemAt(const QPoint &point, QPointF &itemPoint) const
{
    // Goes from view to scene to item coordinates. On a miss the result is null and itemPoint
    // keeps its old value, so callers must test the item first.
    const QPointF s = graphicsView->mapToScene(point);
    QGraphicsItem *item = scene->itemAt(s, graphicsView->transform());
    if (item)
        itemPoint = item->mapFromScene(s);
    return item;
}

void VXImageViewer::preparePictureMenu()
{
    // Both actions start enabled, so the menu does not carry over states from an earlier picture
    // when none is loaded now.
    convertRawAction->setEnabled(true);
    convertVXRawV2Action->setEnabled(true);
    if (!currentImage)
        return;
    const viewrules::PictureMenuStates s = viewrules::pictureMenuStates(*currentImage);
    convertRawAction->setEnabled(s.convertRaw);
    convertVXRawV2Action->setEnabled(s.convertVXRawV2);
    if (s.compareVXRawV2 != viewrules::Change::Keep)
        compareVXRawV2Action->setEnabled(s.compareVXRawV2 == viewrules::Change::Enable);
}

void VXImageViewer::showPictureMenu(const QPoint &point)
{
    QPointF q;
    if (!itemAt(point, q))
        return;
    preparePictureMenu();
    imageMenu->popup(QCursor::pos());
}

void VXImageViewer::on_mouseMovePoint(QPoint point)
{
    QPointF q;
    QGraphicsItem *item = itemAt(point, q);
    if (!item)
        return;
    // Other item types have no pixels to read, so just the position is shown; the test also makes
    // the static_cast below valid.
    if (item->type() != VXGraphicsItem::ItemType) {
        positionLabel->setText(QString::asprintf("POS:(%.0f, %.0f)", q.x(), q.y()));
        return;
    }
    auto *image = static_cast<VXGraphicsItem *>(item);
    // Cuts to the pixel that holds the point: 12.9 lies in column 12.
    const int x = int(std::trunc(q.x()));
    const int y = int(std::trunc(q.y()));
    // A picture file or an RGB view reads the displayed colours; otherwise pixelValue gives the
    // frame's value. pixelRgb packs red lowest, so 0x302010 shows as RGB (16, 32, 48).
    if ((currentImage && currentImage->typeCode() == TypeJpg) || image->outputType() == 2) {
        const unsigned c = unsigned(image->pixelRgb(x, y));
        positionLabel->setText(
            QString::asprintf("POS:(%.0f, %.0f), RGB:(%u, %u, %u)", q.x(), q.y(), c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        return;
    }
    const int value = image->pixelValue(x, y, image->frameMask());
    if (value < 0)
        return; // outside the picture or before a read-out: the label keeps its text
    positionLabel->setText(QString::asprintf("POS:(%.0f, %.0f), Luma:%u", q.x(), q.y(), unsigned(value) & 0xFFFF));
}

void VXImageViewer::on_mousePressPoint(QPoint point)
{
    QPointF q;
    if (!itemAt(point, q))
        return;
    statWidget->placeWindow(int(std::trunc(q.x())), int(std::trunc(q.y())), -1);
}

// ---- display switches ----

bool VXImageViewer::chooseInitialView(imageObject *image, int &frameMask, int &outputType)
{
    return viewrules::chooseInitialView(image, frameMask, outputType);
}

void VXImageViewer::applyImageActionStates(const viewrules::ImageActionStates &s)
{
    // setChecked does not emit triggered, so setting the marks here does not start the switch
    // slots again.
    auto set = [](QAction *a, const viewrules::ActionState &state) {
        a->setEnabled(state.enabled);
        a->setChecked(state.checked);
    };
    set(grayAction, s.gray);
    set(rgbAction, s.rgb);
    set(normalAction, s.normal);
    set(hdrShortAction, s.hdrShort);
    set(hdrMidAction, s.hdrMid);
    set(hdrLongAction, s.hdrLong);
    // The order follows the pattern codes 0 to 3 that switchBayer takes, as s.bayer does.
    QAction *bayer[4] = {bggrAction, gbrgAction, grbgAction, rggbAction};
    for (int i = 0; i < 4; ++i)
        set(bayer[i], s.bayer[i]);
}

// Call it after frameMask, outputType and bayerPattern are updated: the menu marks come from them,
// and the histogram gets the first two.
void VXImageViewer::updateImageActions(imageObject *image)
{
    if (!image)
        return;
    const viewrules::ImageActionStates s = viewrules::imageActionStates(*image, frameMask, outputType, bayerPattern);
    applyImageActionStates(s);
    leftWindow->setImage(image);
    leftWindow->histogram()->setImage(image, frameMask, outputType);
}

// The mask goes to the active page: the compare pane with its own output type, or the single
// picture with the window's. The failure text appears when the page refuses or no picture is
// loaded.
void VXImageViewer::switchFrame(int mask, const QString &failure)
{
    // Short, mid and long are looked up as slots of the statistics source; for the normal mask the
    // slot is left alone.
    if (mask != MaskNormal && statSource && statWidget)
        statWidget->setSource(statSource, viewrules::statSlotForFrame(mask, statSource->rawFormat.hdrMode));
    if (compareViewer->active) {
        if (!compareViewer->showFrame(mask, comparePaneOutputType, comparePane))
            prompts::warning(this, QStringLiteral("Error"), failure);
        return;
    }
    if (imageItem && imageItem->showFrame(mask, outputType)) {
        // Stored after the redraw succeeded, so the member keeps matching what is shown.
        frameMask = mask;
        updateImageActions(currentImage);
        return;
    }
    prompts::warning(this, QStringLiteral("Error"), failure);
}

void VXImageViewer::switchOutputType(int type, const QString &failure)
{
    if (compareViewer->active) {
        if (!compareViewer->showFrame(comparePaneFrameMask, type, comparePane))
            prompts::warning(this, QStringLiteral("Error"), failure);
        return;
    }
    if (imageItem && imageItem->showFrame(frameMask, type)) {
        outputType = type;
        updateImageActions(currentImage);
        return;
    }
    prompts::warning(this, QStringLiteral("Error"), failure);
}

// code also indexes names, so it must lie in 0 to 3; the four Bayer slots below pass just these.
// The statistics pane is set first, whichever page is active.
void VXImageViewer::switchBayer(int code)
{
    static const char *const names[4] = {"BGGR", "GBRG", "GRBG", "RGGB"};
    statWidget->setBayerPattern(code);
    const QString failure = QStringLiteral("Can not set BayerPartten to ") + QLatin1String(names[code]);
    if (compareViewer->active) {
        if (!compareViewer->showFrame(comparePaneFrameMask, comparePaneOutputType, code, comparePane))
            prompts::warning(this, QStringLiteral("Error"), failure);
        return;
    }
    if (imageItem && imageItem->showFrame(frameMask, outputType, code)) {
        bayerPattern = code;
        updateImageActions(currentImage);
        return;
    }
    prompts::warning(this, QStringLiteral("Error"), failure);
}

void VXImageViewer::switchNormal() { switchFrame(MaskNormal, QStringLiteral("Can not set frame mode to linrear")); }
void VXImageViewer::switchShort() { switchFrame(MaskShort, QStringLiteral("Can not set frame mode to short")); }
void VXImageViewer::switchHdrMid() { switchFrame(MaskMid, QStringLiteral("Can not set frame mode to mid")); }
void VXImageViewer::switchHdrLong() { switchFrame(MaskLong, QStringLiteral("Can not set frame mode to long")); }
// 4 and 2 are the bits that imageActionStates tests for the Gray and RGB marks.
void VXImageViewer::switchGrayScale() { switchOutputType(4, QStringLiteral("Can not set frame type to grayscale")); }
void VXImageViewer::switchRgbScale() { switchOutputType(2, QStringLiteral("Can not set frame type to rgb")); }
void VXImageViewer::switchBGGR() { switchBayer(0); }
void VXImageViewer::switchGBRG() { switchBayer(1); }
void VXImageViewer::switchGRBG() { switchBayer(2); }
void VXImageViewer::switchRGGB() { switchBayer(3); }

// ---- batch conversion ----

void VXImageViewer::BatchConversion()
{
    // A new window each time, a child of this one, shown without modality.
    auto *window = new ConvertNFrame(this);
    window->show();
}

// ---- save ----

void VXImageViewer::save()
{
    if (compareViewer->active) {
        if (compareFiles.isEmpty()) {
            prompts::warning(this, QStringLiteral("Warn"), QStringLiteral("Please select image first!!!"));
            return;
        }
        // No dialog here: each compared file gets a .bmp beside it, a.raw becoming a.bmp, with i
        // naming both file and pane. A failed one gives a warning and the loop goes on.
        for (int i = 0; i < compareFiles.size(); ++i) {
            const QString name = viewrules::withoutRawSuffix(compareFiles[i]) + QStringLiteral(".bmp");
            if (!compareViewer->saveImage(name, i))
                prompts::warning(this, QStringLiteral("Warn"), QStringLiteral("Save .bmp image file failed!!!"));
        }
        return;
    }
    if (!imageItem || !currentImage) {
        prompts::warning(this, QStringLiteral("Warn"), QStringLiteral("Please select image first!!!"));
        return;
    }
    // The shown picture's own name: after a failed open, currentImagePath names another file.
    const QString shownPath = currentImage->fileName();
    if (shownPath.isEmpty()) {
        prompts::warning(this, QStringLiteral("Warn"), QStringLiteral("Please select image first!!!"));
        return;
    }
    // Proposes the name without its .raw ending, as "/d/a" for "/d/a.raw".
    const QString name = prompts::saveFileName(this, tr("Save As"), viewrules::withoutRawSuffix(shownPath),
                                               tr("Image Files (*.bmp)"));
    if (name.isEmpty())
        return;
    if (!imageItem->saveImage(name))
        prompts::warning(this, QStringLiteral("Warn"), QStringLiteral("Save .bmp image file failed!!!"));
}
