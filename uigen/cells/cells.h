#pragma once

#include <QMutex>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "cellframe.h"

#include <memory>
#include <unordered_set>
#include <vector>

class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QSpacerItem;
class QStackedWidget;
class QThread;
class QVBoxLayout;
class IQGroupArray;
class IQObject;
class UIGenerator;

// What a generated cell or window keeps for its generator and its walk: its
// entry in the generator's set of live targets (builders drop requests for
// targets gone) and the views the walk made for its editors, which go with it.
class GeneratedTarget
{
public:
    // Enters target in the set of generator, when there is one.
    GeneratedTarget(const QWidget *target, UIGenerator *generator);
    ~GeneratedTarget();
    GeneratedTarget(const GeneratedTarget &) = delete;
    GeneratedTarget &operator=(const GeneratedTarget &) = delete;

    // Leaves the set (once; the destructor does it too).
    void leaveLiveSet();
    // Takes a view, moved to ownerThread when it lives in the calling one (views
    // are made in the walk's worker; their target dies in the GUI thread). A view
    // lists tree nodes and never owns them. Any thread.
    void adoptView(IQObject *view, QThread *ownerThread);
    int viewCount() const;

private:
    const QWidget *target;
    std::shared_ptr<std::unordered_set<const QWidget *>> liveTargets;
    mutable QMutex viewMutex;
    std::vector<std::unique_ptr<IQObject>> views;
};

// What every generated cell shares. The cell object is an invisible QWidget made
// without parent and never shown; the user sees its group box. The cell dies with
// its group box (and deleting the cell deletes the box), so clearing a page or
// replacing a cell leaves nothing behind. GUI thread, except adoptView.
class GeneratedCell : public QWidget
{
    Q_OBJECT
public:
    ~GeneratedCell() override;

    // The generator that asked for the cell; not owned.
    UIGenerator *cellParent = nullptr;
    // The visible frame; carries the property "cellTagName".
    QGroupBox *groupBox = nullptr;
    QString widgetTag;
    QString dataCellName;

    // Takes a view made by a walk for this cell's editors; it goes with the cell.
    // A view lists tree nodes and never owns them. Any thread.
    void adoptView(IQObject *view);
    int viewCount() const;

    // The cell whose group box this is, or null.
    static GeneratedCell *ofGroupBox(const QWidget *box);

protected:
    GeneratedCell(UIGenerator *cellParent, const QString &widgetTag, const QString &dataCellName);
    // The parent the group box is made with: the page's widget when there is a page
    // (placing it then moves nothing: moving a made box restyles its whole subtree),
    // else cellParent.
    QWidget *boxParent() const;
    // Binds the group box to the cell's life; called once the box exists.
    void bindGroupBox();
    // Title, button texts of the frame and the tag property.
    void setFrameTexts(QPushButton *read, QPushButton *write);
    // Appends the box to the page, or replaces the page item at targetCellIndex.
    void placeOnPage(int targetCellIndex);
    // The 150 ms opacity fade-in of the box.
    void startFadeIn();

private:
    QMetaObject::Connection boxGone;
    GeneratedTarget life;
};

// The cell of one group: one content area.
class DataCell : public GeneratedCell, public cellframe::PlainFrame
{
    Q_OBJECT
public:
    DataCell(UIGenerator *cellParent, QString widgetTag, QString dataCellName, int targetCellIndex, int noRWBtnFlag);

private:
    void readClicked();
    void writeClicked();
};

// The cell of one group array: one stacked page per item, chosen with comboBox.
class DataCellOneCombo : public GeneratedCell, public cellframe::OneIndexFrame
{
    Q_OBJECT
public:
    DataCellOneCombo(UIGenerator *cellParent, QString widgetTag, QString dataCellName, int targetCellIndex,
                     int noRWBtnFlag);

private:
    void readClicked();
    void writeClicked();
    void addClicked();
    void removeClicked();
    // After "+" or "-": the baseline, the page search and the cell's rebuild.
    void requestRebuild();
    void indexHighlighted(int index);
    void indexChanged(int index);
};

// The cell of a two-level group array: comboBox_1 chooses the outer item,
// comboBox_2 the inner one, stackedWidget holds one page per inner item of all
// outer items.
class DataCellTwoCombo : public GeneratedCell
{
    Q_OBJECT
public:
    DataCellTwoCombo(UIGenerator *cellParent, QString widgetTag, QString dataCellName, int targetCellIndex,
                     int noRWBtnFlag);

    QVBoxLayout *verticalLayout = nullptr;
    QGridLayout *gridLayout_2 = nullptr;
    QPushButton *pushButtonRead = nullptr;
    QPushButton *pushButtonWrite = nullptr;
    QGridLayout *gridLayout = nullptr;
    QLineEdit *index1Text = nullptr;
    QComboBox *comboBox_1 = nullptr;
    QPushButton *pushButton_add_1 = nullptr;
    QPushButton *pushButton_remove_1 = nullptr;
    QLineEdit *index2Text = nullptr;
    QComboBox *comboBox_2 = nullptr;
    QPushButton *pushButton_add_2 = nullptr;
    QPushButton *pushButton_remove_2 = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    QPushButton *pushButton_copy_2 = nullptr;

    // The inner item that entry entry of comboBox_2 stands for in outer item outer:
    // the first whose index text is the entry's (entries skip repeated texts); -1
    // when there is none.
    int innerItemOfEntry(int outer, int entry) const;

private:
    void hideFixedIndexButtons();
    IQGroupArray *outerArray() const;
    // The "struct_list" member of outer item i, or null.
    IQGroupArray *innerArrayOf(int i) const;
    void firstIndexActivated(int i);
    void secondIndexActivated(int j);
    void readClicked();
    void writeClicked();
    void addOuterClicked();
    void removeOuterClicked();
    void addInnerClicked();
    void removeInnerClicked();
    void copyClicked();
    // The input window of both "+": its "Add" runs onAdd with the entered text.
    void askItemName(void (DataCellTwoCombo::*onAdd)(QWidget *input, const QString &text));
    void addOuter(QWidget *input, const QString &text);
    void addInner(QWidget *input, const QString &text);
    void copyOnto(QWidget *form, int target);
    // Baseline of the changed array in line with the document, then the rebuild.
    void syncAndRebuild(const QString &changedPath);
};

class NewQWidget;

// What a sub-window keeps besides its form: the views its editors show and its place
// in the generator's set of live targets. GUI thread, except adoptView.
class SubWindowBase : public QWidget
{
    Q_OBJECT
public:
    ~SubWindowBase() override;

    // The visible top-level window; owned, deleted with this object.
    NewQWidget *subWindow = nullptr;
    // The window's grid and the frame box in it.
    QGridLayout *gridLayout = nullptr;
    QGroupBox *groupBox = nullptr;

    void adoptView(IQObject *view);

protected:
    SubWindowBase(QWidget *cellParent, const QString &widgetTag, const QString &dataCellName);
    // The title-less top-level window with its margin-2 grid; on its close this
    // object goes (deleteLater), with its views.
    QGridLayout *makeSubWindow();
    void keyPressEvent(QKeyEvent *event) override;

    QString widgetTag;
    QString dataCellName;

private:
    GeneratedTarget life;
};

// A nested group in a window of its own: the builders fill it as a DataCell.
// WRITE writes the group through the generator given as cellParent; READ stays
// disabled, as no rebuild exists for a one-page window.
class DataWin : public SubWindowBase, public cellframe::PlainFrame
{
    Q_OBJECT
public:
    DataWin(QWidget *cellParent, QString widgetTag, QString dataCellName);

    // The path WRITE sends (the title at first); a group window gets its group's.
    void setWritePath(const QString &path) { writePath = path; }

private:
    QString writePath;
};

// A group array in a window of its own, one item per page: the builders fill it as
// a DataCellOneCombo. READ, "+" and "-" close it; the generator opens the rebuilt one.
class DataWinOneCombo : public SubWindowBase, public cellframe::OneIndexFrame
{
    Q_OBJECT
public:
    DataWinOneCombo(UIGenerator *cellParent, QString widgetTag, QString dataCellName);

private:
    void readClicked();
    void writeClicked();
    void addClicked();
    void removeClicked();
    // Changes the array, then asks for the rebuilt window and closes this one.
    void requestRebuild();

    QPointer<UIGenerator> generator;
};

namespace cellpages {

// The item page of a page stack: a QWidget "widgetPage" whose QVBoxLayout
// "verticalLayout_8" has margins 2. An index at or beyond the page count appends
// one page (with a combo entry indexStr, or the new page count when it is empty;
// no entry when combo is null) and gives its layout; a lower index gives that
// page's layout. A negative index gets null (debug line).
QVBoxLayout *itemPageLayout(QStackedWidget *stack, QComboBox *combo, int index, const QString &indexStr);

// The same for a cell: one-index cells add combo entries, two-index cells none;
// other widgets get null.
QVBoxLayout *itemPageLayout(QWidget *cell, int index, const QString &indexStr);

} // namespace cellpages
