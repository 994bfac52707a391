/*
 * Builds the generated AWB simulation form on a bare host widget and compares the result with
 * tables of expected names, classes, texts and grid cells. Each test sets up its own form, so no
 * state passes between tests. The tables drive lookups by object name, while layouts and defaults
 * are read through the form's member pointers. Clicks on the buttons show up as counts in the
 * host, which tells wired buttons from unwired ones. The last tests set up a host that already has
 * a name, and re-apply the texts after the tabs were swapped.
 */
#include "ui_awbsimulation.h"

#include <QSpacerItem>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Stands in for the window: the two slots the form connects itself, counting their calls.
class FormHost : public QWidget
{
    Q_OBJECT
public:
    // Tests compare exact counts, so a button connected twice would show here just as one not
    // connected at all.
    int loads = 0;
    int runs = 0;
public slots:
    void load_image_on_clicked() { ++loads; }
    void run_simulator_on_clicked() { ++runs; }
};

// The constructor body runs after both members exist, so setupUi gets a finished host. The widgets
// become children of the host and are deleted with it; the pointers in ui must not be used after
// that.
struct Form
{
    Form() { ui.setupUi(&host); }
    FormHost host;
    Ui_AwbSimulation ui;
};

// The shown text of a label, button or group box.
QString shownText(const QWidget *w)
{
    // A group box keeps its caption in title and has no "text" property, so the generic lookup
    // below would give an empty string for it.
    if (auto *box = qobject_cast<const QGroupBox *>(w))
        return box->title();
    // The property lookup by name serves labels, buttons and line edits without a cast for each
    // class. A widget without that property yields an empty string.
    return w->property("text").toString();
}

struct WidgetRow
{
    const char *name;
    const char *className;
    // Null means the text is not checked, as for the tab widget and its pages. An empty string is
    // a check: the widget must show nothing.
    const char *text;
};

// Every widget of the form, in creation order.
const WidgetRow kWidgets[] = {
    {"previewGroupBox", "QGroupBox", "Preview"},
    {"tabWidget", "QTabWidget", nullptr},
    {"tab", "QWidget", nullptr},
    {"AWB_SIMULATION_IMG", "QLabel", "Image"},
    {"tab_2", "QWidget", nullptr},
    {"AWB_SIMULATION_IMG_2", "PreviewLabel", "Image"},
    {"btnGetOnlineImage", "QPushButton", " Get Online Image"},
    {"LOAD_IMAGE", "QPushButton", "Load Image"},
    {"RUN_SIMULATOR", "QPushButton", "Run Simulator1"},
    {"btnShowSimulation", "QPushButton", "Run Simulator2"},
    {"label", "QLabel", "White Point Display :        "},
    {"rbtnNormal", "QRadioButton", "Normal Range"},
    {"rbtnBig", "QRadioButton", "Big Range"},
    {"rbtnExtra", "QRadioButton", "Additional Range"},
    {"checkExclude", "QCheckBox", "Show Exclusion Range"},
    {"STATS_RESULT_GROUP", "QGroupBox", "Stats Result"},
    {"groupBox_2", "QGroupBox", "Stats of Point Track"},
    {"label_35", "QLabel", "Pos:"},
    {"TRACK_POINT_POS", "QLabel", "0,0"},
    {"label_5", "QLabel", "X:"},
    {"label_19", "QLabel", "RGain:"},
    {"label_7", "QLabel", "R:"},
    {"label_8", "QLabel", "G:"},
    {"TRACK_POINT_RGB_B", "QLineEdit", ""},
    {"TRACK_POINT_RGB_R", "QLineEdit", ""},
    {"label_9", "QLabel", "B:"},
    {"TRACK_POINT_RGB_G", "QLineEdit", ""},
    {"TRACK_POINT_YUV_V", "QLineEdit", ""},
    {"label_11", "QLabel", "V:"},
    {"TRACK_POINT_YUV_U", "QLineEdit", ""},
    {"label_10", "QLabel", "U:"},
    {"label_12", "QLabel", "Y:"},
    {"TRACK_POINT_YUV_Y", "QLineEdit", ""},
    {"label_6", "QLabel", "Y:"},
    {"TRACK_POINT_XY_X", "QLineEdit", ""},
    {"TRACK_POINT_XY_Y", "QLineEdit", ""},
    {"TRACK_POINT_RGAIN", "QLineEdit", ""},
    {"label_20", "QLabel", "BGain:"},
    {"TRACK_POINT_BGAIN", "QLineEdit", ""},
};

// One expected place in the point track's value grid. Row span is not stored because the test
// demands 1 for each cell.
struct GridCell
{
    const char *name;
    int row;
    int column;
    int columnSpan;
};

// The grid has six columns. Rows 0 and 1 fill them with three label and field pairs of one column
// each; rows 2 and 3 hold two pairs whose field spans two columns, 1 + 2 + 1 + 2 = 6.
const GridCell kTrackGrid[] = {
    {"label_7", 0, 0, 1},           {"TRACK_POINT_RGB_R", 0, 1, 1}, {"label_8", 0, 2, 1},
    {"TRACK_POINT_RGB_G", 0, 3, 1}, {"label_9", 0, 4, 1},           {"TRACK_POINT_RGB_B", 0, 5, 1},
    {"label_12", 1, 0, 1},          {"TRACK_POINT_YUV_Y", 1, 1, 1}, {"label_10", 1, 2, 1},
    {"TRACK_POINT_YUV_U", 1, 3, 1}, {"label_11", 1, 4, 1},          {"TRACK_POINT_YUV_V", 1, 5, 1},
    {"label_5", 2, 0, 1},           {"TRACK_POINT_XY_X", 2, 1, 2},  {"label_6", 2, 3, 1},
    {"TRACK_POINT_XY_Y", 2, 4, 2},  {"label_19", 3, 0, 1},          {"TRACK_POINT_RGAIN", 3, 1, 2},
    {"label_20", 3, 3, 1},          {"TRACK_POINT_BGAIN", 3, 4, 2},
};

} // namespace

TEST(AwbSimulationForm, WidgetsTextsAndCreationOrder)
{
    Form f;
    // The host had no name before setup, so it takes the form's. KeepsAGivenObjectName covers the
    // other case.
    EXPECT_EQ(f.host.objectName(), "AwbSimulation");
    EXPECT_EQ(f.host.windowTitle(), "AWB Simulation");
    QStringList expectedOrder;
    for (const WidgetRow &row : kWidgets) {
        SCOPED_TRACE(row.name);
        // The search goes through all descendants, so the table needs no parent for a widget, but
        // it relies on object names being unique within the form.
        auto *w = f.host.findChild<QWidget *>(row.name);
        ASSERT_NE(w, nullptr);
        // This compares the exact class, not a base: a plain QLabel in place of the PreviewLabel
        // would fail here.
        EXPECT_STREQ(w->metaObject()->className(), row.className);
        if (row.text)
            EXPECT_EQ(shownText(w), QString::fromUtf8(row.text));
        expectedOrder << row.name;
    }
    // The fatal check comes first because the lines after it use pages 0 and 1.
    ASSERT_EQ(f.ui.tabWidget->count(), 2);
    EXPECT_EQ(f.ui.tabWidget->widget(0), f.ui.tab);
    EXPECT_EQ(f.ui.tabWidget->tabText(0), "Result 1");
    EXPECT_EQ(f.ui.tabWidget->tabText(1), "Result  2");

    // The default focus chain follows creation order.
    QStringList order;
    // The focus chain is a ring, so the walk ends when it is back at the host. It also passes
    // through helper widgets that Qt creates itself, such as the tab bar; the name filter drops
    // those.
    for (QWidget *w = f.host.nextInFocusChain(); w != &f.host; w = w->nextInFocusChain())
        if (expectedOrder.contains(w->objectName()))
            order << w->objectName();
    // Moving a widget's creation in the form changes this order, and with it the default Tab key
    // order, even if the layout looks the same.
    EXPECT_EQ(order, expectedOrder);
}

TEST(AwbSimulationForm, StateAfterSetup)
{
    Form f;
    EXPECT_EQ(f.host.size(), QSize(1476, 881));
    EXPECT_EQ(f.host.minimumSize(), QSize(787, 649));
    // Asking for 300 x 200 must end at 787 x 649, since Qt raises each side to the minimum size.
    f.host.resize(300, 200);
    EXPECT_EQ(f.host.size(), QSize(787, 649)) << "never smaller than the minimum";

    EXPECT_EQ(f.ui.tabWidget->currentIndex(), 0);
    EXPECT_FALSE(f.ui.STATS_RESULT_GROUP->isEnabled());
    for (QRadioButton *b : {f.ui.rbtnNormal, f.ui.rbtnBig, f.ui.rbtnExtra})
        EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
    EXPECT_FALSE(f.ui.checkExclude->isChecked());
    // Both result grids start without items, so cells in them have to come from code other than
    // the form's setup.
    EXPECT_EQ(f.ui.STATS_RESULT_GRID_LAYOUT->count(), 0);
    EXPECT_EQ(f.ui.YUV_RESULT_GRID_LAYOUT->count(), 0);

    // The cast gives both list elements the type QLabel *; a braced list of two different pointer
    // types would not compile in this loop.
    for (QLabel *image : {f.ui.AWB_SIMULATION_IMG, static_cast<QLabel *>(f.ui.AWB_SIMULATION_IMG_2)}) {
        SCOPED_TRACE(image->objectName().toStdString());
        EXPECT_TRUE(image->hasScaledContents());
        EXPECT_TRUE(image->autoFillBackground());
        EXPECT_EQ(image->alignment(), Qt::AlignCenter);
        EXPECT_EQ(image->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
        EXPECT_EQ(image->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    }
    // Finds the fields by class instead of by name, so a line edit added to the form later must
    // also be read-only and empty at the start.
    for (QLineEdit *edit : f.host.findChildren<QLineEdit *>()) {
        SCOPED_TRACE(edit->objectName().toStdString());
        EXPECT_TRUE(edit->isReadOnly());
        EXPECT_TRUE(edit->text().isEmpty());
    }
    EXPECT_EQ(f.ui.TRACK_POINT_RGB_R->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // Qt gives AlignTrailing the same value as AlignRight and AlignLeading the same as AlignLeft,
    // so these lines test two flags: the horizontal side and the vertical centre.
    EXPECT_EQ(f.ui.label_35->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    EXPECT_EQ(f.ui.TRACK_POINT_POS->alignment(), Qt::AlignLeft | Qt::AlignLeading | Qt::AlignVCenter);
    for (QLabel *label : {f.ui.label_5, f.ui.label_6, f.ui.label_7, f.ui.label_8, f.ui.label_9, f.ui.label_10,
                          f.ui.label_11, f.ui.label_12, f.ui.label_19, f.ui.label_20}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->alignment(), Qt::AlignCenter);
        EXPECT_EQ(label->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
        EXPECT_EQ(label->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }
}

TEST(AwbSimulationForm, Layouts)
{
    Form f;
    EXPECT_EQ(f.host.layout(), f.ui.horizontalLayout_4);
    ASSERT_EQ(f.ui.horizontalLayout_4->count(), 2);
    EXPECT_EQ(f.ui.horizontalLayout_4->itemAt(0)->layout(), f.ui.verticalLayout_3);
    EXPECT_EQ(f.ui.horizontalLayout_4->itemAt(1)->widget(), f.ui.groupBox_2);
    ASSERT_EQ(f.ui.verticalLayout_3->count(), 2);
    EXPECT_EQ(f.ui.verticalLayout_3->itemAt(0)->widget(), f.ui.previewGroupBox);
    EXPECT_EQ(f.ui.verticalLayout_3->itemAt(1)->widget(), f.ui.STATS_RESULT_GROUP);
    ASSERT_EQ(f.ui.verticalLayout_2->count(), 3);
    EXPECT_EQ(f.ui.verticalLayout_2->itemAt(0)->widget(), f.ui.tabWidget);
    EXPECT_EQ(f.ui.verticalLayout_2->itemAt(1)->layout(), f.ui.horizontalLayout_2);
    EXPECT_EQ(f.ui.verticalLayout_2->itemAt(2)->layout(), f.ui.horizontalLayout_3);

    // The two rows of the preview: left to right, each item with stretch 1.
    const QList<QWidget *> buttons = {f.ui.btnGetOnlineImage, f.ui.LOAD_IMAGE, f.ui.RUN_SIMULATOR,
                                      f.ui.btnShowSimulation};
    const QList<QWidget *> choice = {f.ui.label, f.ui.rbtnNormal, f.ui.rbtnBig, f.ui.rbtnExtra, f.ui.checkExclude};
    // Checks both rows with the same loop; the count is compared first so that itemAt(i) cannot
    // return null for an index in the list.
    for (const auto &row : {qMakePair(f.ui.horizontalLayout_2, buttons), qMakePair(f.ui.horizontalLayout_3, choice)}) {
        SCOPED_TRACE(row.first->objectName().toStdString());
        ASSERT_EQ(row.first->count(), row.second.size());
        for (int i = 0; i < row.second.size(); ++i) {
            EXPECT_EQ(row.first->itemAt(i)->widget(), row.second[i]);
            // Equal stretch factors share out the row's spare width evenly between its items.
            EXPECT_EQ(row.first->stretch(i), 1);
        }
    }

    // The pictures fill their pages.
    EXPECT_EQ(f.ui.tab->layout(), f.ui.horizontalLayout);
    EXPECT_EQ(f.ui.tab_2->layout(), f.ui.gridLayout_5);
    // The pages use different layout classes, so the casts to QLayout * bring them into one list.
    for (QLayout *page : {static_cast<QLayout *>(f.ui.horizontalLayout), static_cast<QLayout *>(f.ui.gridLayout_5)}) {
        EXPECT_EQ(page->spacing(), 0);
        EXPECT_EQ(page->contentsMargins(), QMargins(0, 0, 0, 0));
    }
    EXPECT_EQ(f.ui.horizontalLayout->itemAt(0)->widget(), f.ui.AWB_SIMULATION_IMG);
    EXPECT_EQ(f.ui.gridLayout_5->itemAtPosition(0, 0)->widget(), f.ui.AWB_SIMULATION_IMG_2);
    EXPECT_EQ(f.ui.gridLayout->itemAtPosition(0, 0)->layout(), f.ui.STATS_RESULT_GRID_LAYOUT);

    // The point track: position row, value grid, detection grid, spacer.
    ASSERT_EQ(f.ui.verticalLayout->count(), 4);
    EXPECT_EQ(f.ui.verticalLayout->itemAt(0)->layout(), f.ui.horizontalLayout_14);
    EXPECT_EQ(f.ui.verticalLayout->itemAt(1)->layout(), f.ui.gridLayout_3);
    EXPECT_EQ(f.ui.verticalLayout->itemAt(2)->layout(), f.ui.YUV_RESULT_GRID_LAYOUT);
    // spacerItem() returns null for an item that holds a widget or a layout, so the check that
    // follows also proves the kind of the last item.
    QSpacerItem *spacer = f.ui.verticalLayout->itemAt(3)->spacerItem();
    ASSERT_NE(spacer, nullptr);
    EXPECT_EQ(spacer->sizeHint(), QSize(20, 40));
    EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    // The expanding spacer takes up spare height below the grids, which keeps the rows above it
    // together at the top.
    EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    ASSERT_EQ(f.ui.horizontalLayout_14->count(), 2);
    EXPECT_EQ(f.ui.horizontalLayout_14->itemAt(0)->widget(), f.ui.label_35);
    EXPECT_EQ(f.ui.horizontalLayout_14->itemAt(1)->widget(), f.ui.TRACK_POINT_POS);

    // Together with the loop this makes the table exact: the loop finds a missing or misplaced
    // cell, the count finds an extra one.
    EXPECT_EQ(f.ui.gridLayout_3->count(), int(std::size(kTrackGrid)));
    for (const GridCell &cell : kTrackGrid) {
        SCOPED_TRACE(cell.name);
        auto *w = f.host.findChild<QWidget *>(cell.name);
        ASSERT_NE(w, nullptr);
        // indexOf gives -1 for a widget that exists in the form but is not in this grid, and
        // getItemPosition needs a valid index.
        const int index = f.ui.gridLayout_3->indexOf(w);
        ASSERT_GE(index, 0);
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        f.ui.gridLayout_3->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(row, cell.row);
        EXPECT_EQ(column, cell.column);
        EXPECT_EQ(rowSpan, 1);
        EXPECT_EQ(columnSpan, cell.columnSpan);
    }
}

// Only Load Image and Run Simulator1 are wired by the form; the rest is the window's.
TEST(AwbSimulationForm, ConnectsLoadAndRunOnly)
{
    Form f;
    f.host.show();
    // The other two push buttons, a radio button and the check box must leave both counters at 0.
    for (QAbstractButton *b : {static_cast<QAbstractButton *>(f.ui.btnGetOnlineImage),
                               static_cast<QAbstractButton *>(f.ui.btnShowSimulation),
                               static_cast<QAbstractButton *>(f.ui.rbtnBig),
                               static_cast<QAbstractButton *>(f.ui.checkExclude)})
        b->click();
    EXPECT_EQ(f.host.loads, 0);
    EXPECT_EQ(f.host.runs, 0);
    f.ui.LOAD_IMAGE->click();
    EXPECT_EQ(f.host.loads, 1);
    EXPECT_EQ(f.host.runs, 0);
    // Two clicks must give exactly 2 runs: a doubled connection would give 4.
    f.ui.RUN_SIMULATOR->click();
    f.ui.RUN_SIMULATOR->click();
    EXPECT_EQ(f.host.loads, 1);
    EXPECT_EQ(f.host.runs, 2);
}

TEST(AwbSimulationForm, KeepsAGivenObjectName)
{
    FormHost host;
    // The name has to be set before setupUi, which fills in its own only when there is none.
    host.setObjectName("awbWindow");
    Ui_AwbSimulation ui;
    ui.setupUi(&host);
    EXPECT_EQ(host.objectName(), "awbWindow");
    ui.LOAD_IMAGE->click();
    EXPECT_EQ(host.loads, 1) << "the form's connections do not depend on the name";
}

// Re-applying the texts restores them, each tab's text found by its page.
TEST(AwbSimulationForm, RetranslateFollowsMovedPages)
{
    Form f;
    // The tab bar reports the move and the tab widget reorders its pages to match, so tab_2 is now
    // at index 0.
    f.ui.tabWidget->tabBar()->moveTab(0, 1);
    ASSERT_EQ(f.ui.tabWidget->widget(0), f.ui.tab_2);
    // Blank texts make sure that the values seen later come from retranslateUi and were not simply
    // carried along by the move.
    f.ui.tabWidget->setTabText(0, QString());
    f.ui.tabWidget->setTabText(1, QString());
    f.ui.btnGetOnlineImage->setText("x");
    f.host.setWindowTitle("x");
    f.ui.retranslateUi(&f.host);
    // Setting texts by fixed index would put "Result 1" here; looking up the page's current index
    // gives the right one.
    EXPECT_EQ(f.ui.tabWidget->tabText(0), "Result  2");
    EXPECT_EQ(f.ui.tabWidget->tabText(1), "Result 1");
    EXPECT_EQ(f.ui.btnGetOnlineImage->text(), " Get Online Image");
    EXPECT_EQ(f.host.windowTitle(), "AWB Simulation");
    EXPECT_TRUE(f.ui.TRACK_POINT_RGB_R->text().isEmpty());
}

#include "awbsim_form_test.moc"
