/*
 * Fills the information panes from an image object, leaving the wording to infotext. Three panes
 * are tables: initTable lays out their rows at construction and fillTable later updates the cells
 * from the same row builder. Two panes are text views fed by showDump, which differ in the dump
 * style they ask for. LeftWindow creates the panes, puts them in tabs under the histogram and
 * passes an image on to them.
 */
#include "infopanes.h"

#include "histogramwindow.h"
#include "infotext.h"

#include "ui_frameinfowindow.h"
#include "ui_ispplatforminfowindow.h"
#include "ui_isppregisterwindow.h"
#include "ui_rawformatwindow.h"
#include "ui_registerwindow.h"

#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Adding content to the layout also makes it a child of the pane. It must run after setupUi, which
// creates the widget passed in.
void layOut(QWidget *pane, QWidget *content)
{
    auto *layout = new QHBoxLayout(pane);
    layout->setContentsMargins(10, 10, 10, 2);
    layout->addWidget(content);
}

// Updates the table in place: headers and cells are created the first time and reused afterwards,
// so a refresh changes just the cell text. A null image leaves the previous values on show.
void fillTable(QTableWidget *table, imageObject *image, std::vector<infotext::Row> (*rows)(const imageObject *))
{
    if (!image)
        return;
    const std::vector<infotext::Row> r = rows(image);
    if (table->rowCount() != int(r.size()))
        table->setRowCount(int(r.size()));
    for (int i = 0; i < int(r.size()); ++i) {
        // An existing header is kept, which works because the row builders return the same headers
        // in the same order for every image.
        if (!table->verticalHeaderItem(i))
            table->setVerticalHeaderItem(i, new QTableWidgetItem(r[size_t(i)].header));
        QTableWidgetItem *cell = table->item(i, 0);
        // Row count is handled here but column count is not, so the form has to provide column 0.
        if (!cell) {
            cell = new QTableWidgetItem;
            table->setItem(i, 0, cell);
        }
        cell->setText(r[size_t(i)].text);
    }
}

// Calling the builder with null gives the full list of headers with default values. The table
// therefore has its final shape before a file is opened, while the cells stay empty until
// fillTable runs.
void initTable(QTableWidget *table, std::vector<infotext::Row> (*rows)(const imageObject *))
{
    const std::vector<infotext::Row> r = rows(nullptr);
    table->setRowCount(int(r.size()));
    for (int i = 0; i < int(r.size()); ++i)
        table->setVerticalHeaderItem(i, new QTableWidgetItem(r[size_t(i)].header));
    // The cells are a display; an edit would not reach the image.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// A result that is neither Clear nor Lines leaves the current text alone.
void showDump(QTextEdit *text, imageObject *image, infotext::DumpStyle style)
{
    const infotext::DumpResult dump = infotext::registerDump(image, style);
    if (dump.kind == infotext::DumpResult::Clear)
        text->clear();
    else if (dump.kind == infotext::DumpResult::Lines)
        text->setPlainText(dump.lines.join(QLatin1Char('\n'))); // built once, set once
}

} // namespace

RawFormatWindow::RawFormatWindow(QWidget *parent) : QWidget(parent), ui(new Ui::RawFormat)
{
    ui->setupUi(this);
    initTable(ui->twFormat, infotext::rawFormatRows);
    layOut(this, ui->twFormat);
}
// Frees just the generated struct of pointers; the widgets it names are children of the pane and
// go with ~QWidget.
RawFormatWindow::~RawFormatWindow() { delete ui; }
void RawFormatWindow::setImage(imageObject *image) { fillTable(ui->twFormat, image, infotext::rawFormatRows); }
QTableWidget *RawFormatWindow::table() const { return ui->twFormat; }

FrameInfoWindow::FrameInfoWindow(QWidget *parent) : QWidget(parent), ui(new Ui::FrameInfoWindow)
{
    ui->setupUi(this);
    initTable(ui->twFrameinfo, infotext::frameInfoRows);
    layOut(this, ui->twFrameinfo);
}
FrameInfoWindow::~FrameInfoWindow() { delete ui; }
void FrameInfoWindow::setImage(imageObject *image) { fillTable(ui->twFrameinfo, image, infotext::frameInfoRows); }
QTableWidget *FrameInfoWindow::table() const { return ui->twFrameinfo; }

ISPPlatformInfoWindow::ISPPlatformInfoWindow(QWidget *parent) : QWidget(parent), ui(new Ui::ISPPlatformInfoWindow)
{
    ui->setupUi(this);
    initTable(ui->tableWidget, infotext::platformInfoRows);
    layOut(this, ui->tableWidget);
}
ISPPlatformInfoWindow::~ISPPlatformInfoWindow() { delete ui; }
void ISPPlatformInfoWindow::setImage(imageObject *image)
{
    fillTable(ui->tableWidget, image, infotext::platformInfoRows);
}
QTableWidget *ISPPlatformInfoWindow::table() const { return ui->tableWidget; }

RegisterWindow::RegisterWindow(QWidget *parent) : QWidget(parent), ui(new Ui::RegisterWindow)
{
    ui->setupUi(this);
    layOut(this, ui->teRegister);
}
RegisterWindow::~RegisterWindow() { delete ui; }
// The style picks both the block that is read and the spacing of the words.
void RegisterWindow::setImage(imageObject *image) { showDump(ui->teRegister, image, infotext::DumpStyle::Isp); }
QTextEdit *RegisterWindow::text() const { return ui->teRegister; }

ISPPRegisterWindow::ISPPRegisterWindow(QWidget *parent) : QWidget(parent), ui(new Ui::ISPPRegisterWindow)
{
    ui->setupUi(this);
    layOut(this, ui->teRegister);
}
ISPPRegisterWindow::~ISPPRegisterWindow() { delete ui; }
void ISPPRegisterWindow::setImage(imageObject *image) { showDump(ui->teRegister, image, infotext::DumpStyle::Ispp); }
QTextEdit *ISPPRegisterWindow::text() const { return ui->teRegister; }

LeftWindow::LeftWindow()
{
    // Created without a parent because addTab below hands them over to the tab widget, which then
    // deletes them.
    rawFormat_ = new RawFormatWindow;
    frameInfo_ = new FrameInfoWindow;
    register_ = new RegisterWindow;
    isppRegister_ = new ISPPRegisterWindow;
    platformInfo_ = new ISPPlatformInfoWindow;
    tabs_ = new QTabWidget(this);
    tabs_->addTab(rawFormat_, QStringLiteral("RAW Format"));
    tabs_->addTab(frameInfo_, QStringLiteral("Frame Info"));
    tabs_->addTab(register_, QStringLiteral("Register"));
    tabs_->addTab(isppRegister_, QStringLiteral("ISPP Register"));
    tabs_->addTab(platformInfo_, QStringLiteral("Platform Info"));
    histogram_ = new histogramWindow(this);
    auto *layout = new QVBoxLayout(this);
    // Stretch factors of 2 and 5 give the tabs the larger share of the height.
    layout->addWidget(histogram_, 2);
    layout->addWidget(tabs_, 5);
}

void LeftWindow::setImage(imageObject *image)
{
    // The histogram is left out because it also needs a frame mask and an output type, which this
    // call does not receive.
    rawFormat_->setImage(image);
    frameInfo_->setImage(image);
    register_->setImage(image);
    isppRegister_->setImage(image);
    platformInfo_->setImage(image);
}
