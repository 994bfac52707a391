// The wheel never changes a value: it scrolls the page (application event filter,
// empty wheel handlers of the slider and spin box); a combo popup still scrolls.
#include "applicationeventfilter.h"
#include "qdoubleslider.h"
#include "uigentest_util.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

// Googletest takes ownership of the environment and sets it up before the tests run, so the filter
// is on the application unless a test removes it. Removal affects the whole process, so a test
// that does it must put the filter back.
static auto *const appFilter = ::testing::AddGlobalTestEnvironment(new uigentest::AppFilterEnvironment);

namespace {

// A wheel turn over target as the window system delivers it: spontaneous, through
// notify, so Qt hands it to the parents when the target leaves it.
void turnWheel(QWidget *target, int delta = -120)
{
    const QPoint pos = target->rect().center();
    QWheelEvent wheel(QPointF(pos), QPointF(target->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(target, &wheel);
}

struct Page
{
    // The area is the one member with automatic lifetime. It takes over content through setWidget,
    // and the layout reparents the three controls to content, so nothing is deleted by hand.
    QScrollArea area;
    QWidget *content = new QWidget;
    QComboBox *combo = new QComboBox;
    QDoubleSlider *slider = new QDoubleSlider(nullptr);
    CDoubleSpinBox *spin = new CDoubleSpinBox(nullptr);

    Page()
    {
        auto *layout = new QVBoxLayout(content);
        combo->addItems({"a", "b", "c"});
        // All three controls start mid-range (index 1 of 0 to 2, 5.0 of 0 to 10), so a step in
        // either direction would show.
        combo->setCurrentIndex(1);
        slider->setRange(0.0, 10.0);
        slider->setValue(5.0);
        spin->setRange(0.0, 10.0);
        spin->setValue(5.0);
        layout->addWidget(combo);
        layout->addWidget(slider);
        layout->addWidget(spin);
        // Makes the content far taller than the 200 pixel area. Without it the scroll bar would
        // have no range and scroll() would stay 0.
        layout->addSpacing(3000);
        // Comes after the layout is filled, because the area sizes a fixed-size widget from its
        // size hint here.
        area.setWidget(content);
        area.resize(300, 200);
        area.show();
        QApplication::processEvents();
    }
    int scroll() const { return area.verticalScrollBar()->value(); }
};

} // namespace

TEST(WheelFilter, ValuesStayAndThePageScrolls)
{
    ASSERT_NE(uigentest::AppFilterEnvironment::filter(), nullptr);
    Page page;
    const struct
    {
        const char *name;
        QWidget *target;
    } rows[] = {{"combo box", page.combo}, {"double slider", page.slider}, {"double spin box", page.spin}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Back to the top, so each row has to scroll the page by itself.
        page.area.verticalScrollBar()->setValue(0);
        turnWheel(row.target);
        EXPECT_EQ(page.combo->currentIndex(), 1);
        EXPECT_EQ(page.slider->value(), 5.0);
        EXPECT_EQ(page.spin->value(), 5.0);
        EXPECT_GT(page.scroll(), 0) << "the page did not scroll";
    }
}

TEST(WheelFilter, WithoutTheFilterTheComboChanges)
{
    Page page;
    qApp->removeEventFilter(uigentest::AppFilterEnvironment::filter());
    turnWheel(page.combo);
    // Restored before the checks, so the filter is back whatever they find.
    qApp->installEventFilter(uigentest::AppFilterEnvironment::filter());
    EXPECT_NE(page.combo->currentIndex(), 1);
    EXPECT_EQ(page.scroll(), 0);
}

TEST(WheelFilter, AComboPopupStillScrolls)
{
    QWidget window;
    auto *combo = new QComboBox(&window);
    // Enough entries to overflow the popup, so its list has room to scroll.
    for (int i = 0; i < 200; ++i)
        combo->addItem(QString::number(i));
    window.resize(200, 100);
    window.show();
    combo->showPopup();
    QApplication::processEvents();
    QAbstractItemView *list = combo->view();
    ASSERT_TRUE(list->isVisible());
    const int before = list->verticalScrollBar()->value();
    // An item view receives its wheel events through the viewport.
    turnWheel(list->viewport());
    EXPECT_GT(list->verticalScrollBar()->value(), before);
    combo->hidePopup();
}

TEST(WheelFilter, OtherEventsPassUntouched)
{
    ApplicationEventFilter filter;
    QComboBox combo;
    QWidget plain;
    QWheelEvent wheel(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Starts accepted, so the ignored state seen later can only come from the filter. For a combo
    // box the filter returns true and ignores the event, which lets Qt offer it to the parent.
    wheel.accept();
    EXPECT_FALSE(filter.eventFilter(&plain, &wheel));
    EXPECT_TRUE(wheel.isAccepted());
    EXPECT_TRUE(filter.eventFilter(&combo, &wheel));
    EXPECT_FALSE(wheel.isAccepted());
    QEvent other(QEvent::KeyPress);
    EXPECT_FALSE(filter.eventFilter(&combo, &other));
}
