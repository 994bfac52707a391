/*
 * Shows an array nested in an array: the first combo picks an outer item, the second an item of
 * its inner array. The stack holds the pages of all inner items in one flat row, outer item after
 * outer item, so a page number is the sum of the inner counts before it plus the inner position.
 * Adding, removing and copying change the document model first; syncAndRebuild then patches the
 * shadow copy and asks the generator for a rebuild. Reads and these edits are refused while the
 * generator is busy.
 */
#include "cells.h"

#include "cellframe.h"
#include "cellrequests.h"
#include "iqelement.h"
#include "iqgroupfilter.h"
#include "mainwindowservices.h"
#include "uigenerator.h"
#include "walkrules.h"

#include "ui_isocopywidget.h"
#include "ui_popupinput.h"

#include <cjson/cJSON.h>
#include <cjson_utils.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using cellframe::arialFont;
using cellframe::makeIndexCombo;
using cellframe::makeSizedButton;
using cellframe::makeSmallButton;
using cellframe::translated;

DataCellTwoCombo::DataCellTwoCombo(UIGenerator *cellParent, QString widgetTag, QString dataCellName,
                                   int targetCellIndex, int noRWBtnFlag)
    : GeneratedCell(cellParent, widgetTag, dataCellName)
{
    groupBox = cellframe::makeGroupBox(boxParent(), QRect(10, 20, 300, 481));
    bindGroupBox();

    verticalLayout = new QVBoxLayout(groupBox);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    // A margin of -1 keeps the style's own value; only the top is fixed.
    verticalLayout->setContentsMargins(-1, 40, -1, -1);
    gridLayout_2 = new QGridLayout();
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setSpacing(3);
    const QSize rwMax(70, 100);
    pushButtonRead =
        makeSizedButton(groupBox, "pushButtonRead", QSizePolicy::Minimum, QSize(0, 0), rwMax, arialFont(10));
    gridLayout_2->addWidget(pushButtonRead, 0, 0);
    pushButtonWrite =
        makeSizedButton(groupBox, "pushButtonWrite", QSizePolicy::Minimum, QSize(0, 0), rwMax, arialFont(10));
    gridLayout_2->addWidget(pushButtonWrite, 0, 1);

    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setHorizontalSpacing(5);
    gridLayout->setVerticalSpacing(9);
    index1Text = new QLineEdit(groupBox);
    index1Text->setObjectName(QStringLiteral("index1Text"));
    gridLayout->addWidget(index1Text, 0, 0);
    comboBox_1 = makeIndexCombo(groupBox, "comboBox_1");
    gridLayout->addWidget(comboBox_1, 0, 1, 1, 2);
    pushButton_add_1 = makeSmallButton(groupBox, "pushButton_add_1", QSizePolicy::Preferred);
    gridLayout->addWidget(pushButton_add_1, 0, 2);
    pushButton_remove_1 = makeSmallButton(groupBox, "pushButton_remove_1", QSizePolicy::Preferred);
    gridLayout->addWidget(pushButton_remove_1, 0, 3);
    index2Text = new QLineEdit(groupBox);
    index2Text->setObjectName(QStringLiteral("index2Text"));
    gridLayout->addWidget(index2Text, 1, 0);
    comboBox_2 = makeIndexCombo(groupBox, "comboBox_2");
    gridLayout->addWidget(comboBox_2, 1, 1);
    pushButton_copy_2 = makeSizedButton(groupBox, "pushButton_copy_2", QSizePolicy::Preferred, QSize(50, 30),
                                        QSize(50, 30), arialFont(0));
    gridLayout->addWidget(pushButton_copy_2, 1, 2);
    pushButton_add_2 = makeSmallButton(groupBox, "pushButton_add_2", QSizePolicy::Preferred);
    gridLayout->addWidget(pushButton_add_2, 1, 3);
    pushButton_remove_2 = makeSmallButton(groupBox, "pushButton_remove_2", QSizePolicy::Preferred);
    gridLayout->addWidget(pushButton_remove_2, 1, 4);
    gridLayout->setColumnStretch(0, 1);
    gridLayout->setColumnStretch(1, 2);
    gridLayout_2->addLayout(gridLayout, 0, 2);
    gridLayout_2->setColumnStretch(0, 1);
    gridLayout_2->setColumnStretch(1, 1);
    // The index grid takes four of the six stretch shares, and the read and write buttons one
    // each.
    gridLayout_2->setColumnStretch(2, 4);
    verticalLayout->addLayout(gridLayout_2);
    stackedWidget = new QStackedWidget(groupBox);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    verticalLayout->addWidget(stackedWidget);

    setFrameTexts(pushButtonRead, pushButtonWrite);
    pushButton_add_1->setText(translated("+"));
    pushButton_remove_1->setText(translated("-"));
    pushButton_add_2->setText(translated("+"));
    pushButton_remove_2->setText(translated("-"));
    pushButton_copy_2->setText(translated("Copy"));
    placeOnPage(targetCellIndex);
    if (noRWBtnFlag == 1) {
        pushButtonRead->hide();
        pushButtonWrite->hide();
    }
    startFadeIn();
    // Has to come after the four add and remove buttons exist.
    hideFixedIndexButtons();

    if (cellParent) {
        // The connections belong to the generator and are shared by its cells; the unique flag
        // keeps a further cell from making a slot run once more per signal.
        const auto unique = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
        connect(cellParent, &UIGenerator::signalReadCellData, cellParent, &UIGenerator::slotReadCellData, unique);
        connect(cellParent, &UIGenerator::signalWriteCellDataOneCombo, cellParent,
                &UIGenerator::slotWriteCellDataOneCombo, unique);
    }
    // activated fires for a user's choice only, so filling the combos from code does not turn
    // pages. Code that restores a selection has to call these slots itself.
    connect(comboBox_1, qOverload<int>(&QComboBox::activated), this, &DataCellTwoCombo::firstIndexActivated);
    connect(comboBox_2, qOverload<int>(&QComboBox::activated), this, &DataCellTwoCombo::secondIndexActivated);
    connect(pushButtonRead, &QPushButton::clicked, this, &DataCellTwoCombo::readClicked);
    connect(pushButtonWrite, &QPushButton::clicked, this, &DataCellTwoCombo::writeClicked);
    connect(pushButton_add_1, &QPushButton::clicked, this, &DataCellTwoCombo::addOuterClicked);
    connect(pushButton_remove_1, &QPushButton::clicked, this, &DataCellTwoCombo::removeOuterClicked);
    connect(pushButton_add_2, &QPushButton::clicked, this, &DataCellTwoCombo::addInnerClicked);
    connect(pushButton_remove_2, &QPushButton::clicked, this, &DataCellTwoCombo::removeInnerClicked);
    connect(pushButton_copy_2, &QPushButton::clicked, this, &DataCellTwoCombo::copyClicked);
}

// Items can be added and removed only where the UI description makes the index
// member dynamic.
void DataCellTwoCombo::hideFixedIndexButtons()
{
    IQGroupFilter *document = cellParent && cellParent->mainWindow ? cellParent->mainWindow->iqDocument() : nullptr;
    IQGroupArray *outer = document ? document->GetGroupArray(widgetTag) : nullptr;
    // Without a first item there is nothing to inspect, and the buttons stay as they are.
    if (!outer || outer->items.isEmpty())
        return;
    // The first item stands for all of them: its members tell whether the outer index is fixed,
    // and the first entry of its nested array tells the same for the inner index.
    for (IQObject *member : outer->items.first()) {
        if (member->jsonAttr.uiModuleParam() == QLatin1String("index1") && !member->jsonAttr.isDynamic()) {
            pushButton_add_1->hide();
            pushButton_remove_1->hide();
        }
        if (!member->isGroupArrayKind())
            continue;
        IQGroupArray *inner = document->GetGroupArray(member->fullPath);
        if (!inner || inner->items.isEmpty())
            continue;
        for (IQObject *entry : inner->items.first()) {
            if (entry->jsonAttr.uiModuleParam() == QLatin1String("index2") && !entry->jsonAttr.isDynamic()) {
                pushButton_add_2->hide();
                pushButton_remove_2->hide();
            }
        }
    }
}

namespace {

// Used both for reads and for rebuilds, so that the two name the same kind of cell.
const char kCellType[] = "CellTwoCombo";

// Finds the member that the UI description marks with the given role, "index1" for outer and
// "index2" for inner items. The first match wins; null means the item has no such member.
IQObject *memberWithIndexRole(const QList<IQObject *> &item, const char *role)
{
    for (IQObject *member : item)
        if (member->jsonAttr.uiModuleParam() == QLatin1String(role))
            return member;
    return nullptr;
}

// An index value from the user's text by the member's type: integer types take
// the number truncated (their combo text comes from the integer), floats and
// others the double. A text that is no number gives 0.
void setIndexNumber(IQElement *element, double value)
{
    switch (walkrules::numberKind(element->jsonAttr.type())) {
    case walkrules::NumberKind::Unsigned:
        // The value is limited before the cast, because converting a double outside the target's
        // range is undefined in C++. So 2.9 becomes 2, -3 becomes 0 and 5000000000 becomes
        // 4294967295.
        element->setUIntValue(value > 0 ? uint(qMin(value, 4294967295.0)) : 0u);
        break;
    case walkrules::NumberKind::Signed:
        // Same limit for the signed 32-bit range; the cast drops the fraction towards zero, so
        // -2.7 becomes -2.
        element->setIntValue(int(qBound(-2147483648.0, value, 2147483647.0)));
        break;
    default:
        element->setDoubleValue(value);
        break;
    }
}

// The exact value of an index member as text: 17 significant digits for floats.
QString exactIndexText(const IQElement *element)
{
    switch (walkrules::numberKind(element->jsonAttr.type())) {
    case walkrules::NumberKind::Unsigned:
        return QString::number(element->uintValue());
    case walkrules::NumberKind::Signed:
        return QString::number(element->intValue());
    default:
        // Seventeen digits are enough for a double to come back unchanged when the text is parsed
        // again.
        return QString::number(element->doubleValue(), 'g', 17);
    }
}

} // namespace

// Looked up afresh on each call, so no array pointer is kept between clicks while the document may
// change. Null when the generator, its window, the document or the array is absent.
IQGroupArray *DataCellTwoCombo::outerArray() const
{
    IQGroupFilter *document = cellParent && cellParent->mainWindow ? cellParent->mainWindow->iqDocument() : nullptr;
    return document ? document->GetGroupArray(widgetTag) : nullptr;
}

// Returns the first nested array among the members of outer item i; a second one would be ignored.
// An index out of range gives null, so callers may pass a combo index of -1 unchecked.
IQGroupArray *DataCellTwoCombo::innerArrayOf(int i) const
{
    IQGroupArray *outer = outerArray();
    if (!outer || i < 0 || i >= outer->items.size())
        return nullptr;
    for (IQObject *member : outer->items.at(i))
        if (member->isGroupArrayKind())
            return static_cast<IQGroupArray *>(member);
    return nullptr;
}

// Turns an entry of the second combo into a position in the inner array. The two differ when items
// share an index text, as the combo lists a repeated text once: items "1", "1", "2" give entries
// "1", "2", so entry 1 is item 2. The comparison relies on the combo texts coming from the same
// indexValueText call. Returns -1 if no item matches.
int DataCellTwoCombo::innerItemOfEntry(int outer, int entry) const
{
    IQGroupArray *inner = innerArrayOf(outer);
    if (!inner || entry < 0 || entry >= comboBox_2->count())
        return -1;
    const QString text = comboBox_2->itemText(entry);
    for (int j = 0; j < inner->items.size(); ++j) {
        IQObject *index = memberWithIndexRole(inner->items.at(j), "index2");
        if (index && walkrules::indexValueText(index, walkrules::IndexLevel::Inner) == text)
            return j;
    }
    return -1;
}

// Shows the first page of the chosen outer item and refills the second combo. With inner counts 3,
// 2 and 4, choosing outer item 2 gives base 5, the page of its first inner item.
void DataCellTwoCombo::firstIndexActivated(int i)
{
    if (cellParent)
        cellParent->rememberedFirstIndex = i;
    comboBox_1->setToolTip(comboBox_1->currentText());
    IQGroupArray *outer = outerArray();
    int base = 0;
    for (int k = 0; outer && k < comboBox_1->currentIndex() && k < outer->items.size(); ++k) {
        if (IQGroupArray *inner = innerArrayOf(k)) {
            qDebug() << "add combo2Idx:" << inner->items.size();
            base += inner->items.size();
        }
    }
    qDebug() << "base index:" << base;
    qDebug() << "this->stackedWidget->count():" << stackedWidget->count();
    stackedWidget->setCurrentIndex(base);
    if (!cellParent)
        return;
    // The old entries are cleared before the new ones are sent, and also when the chosen item has
    // no inner array, so no entries of the former item remain.
    emit cellParent->SignalTwoComboCellClearComboText(this);
    // The restore after the last outer item went passes an index without an item.
    IQGroupArray *inner = innerArrayOf(i);
    if (!inner)
        return;
    qDebug() << "index2TagName:" << inner->fullPath;
    for (const QList<IQObject *> &item : inner->items) {
        if (IQObject *index = memberWithIndexRole(item, "index2")) {
            emit cellParent->SignalTwoComboCellSetLabelText(this, index->jsonAttr.alias(), 2);
            emit cellParent->SignalTwoComboCellAppendComboText(
                this, walkrules::indexValueText(index, walkrules::IndexLevel::Inner), 2);
        }
    }
}

// Turns to the page of the chosen inner item. With inner counts 3 and 2, outer item 1 and inner
// item 1 give page 3 + 1 = 4.
void DataCellTwoCombo::secondIndexActivated(int j)
{
    if (cellParent)
        cellParent->rememberedItemIndex = j;
    comboBox_2->setToolTip(comboBox_2->currentText());
    const int current = comboBox_1->currentIndex();
    IQGroupArray *inner = innerArrayOf(current);
    const int n = inner ? int(inner->items.size()) : 0;
    // An outer item without inner items has no page of its own.
    if (n == 0)
        return;
    int base = 0;
    for (int k = 0; k < current; ++k)
        if (IQGroupArray *before = innerArrayOf(k))
            base += before->items.size();
    const int item = innerItemOfEntry(current, j);
    // If no item matches the text, the entry number itself is used. Limiting it to n - 1 keeps the
    // page within this outer item: with base 3 and n = 2, an unmatched entry 4 shows page 4 and
    // not page 7.
    stackedWidget->setCurrentIndex(base + qMin(item >= 0 ? item : j, n - 1));
}

void DataCellTwoCombo::readClicked()
{
    // Dropped while a page or rebuild is being generated.
    if (!cellParent || cellParent->isGenerating())
        return;
    cellrequests::startRead(cellParent, widgetTag, dataCellName, QLatin1String(kCellType), false);
}

void DataCellTwoCombo::writeClicked()
{
    cellrequests::startWrite(cellParent, widgetTag, dataCellName, true, false);
}

// Opens a one-line popup and passes its text to the given method. The popup is handed over as
// well, because that method decides when to close it: after a failed add it stays open for another
// try.
void DataCellTwoCombo::askItemName(void (DataCellTwoCombo::*onAdd)(QWidget *input, const QString &text))
{
    auto *input = new QWidget();
    input->setWindowFlags(input->windowFlags() & ~Qt::WindowMinimizeButtonHint & ~Qt::WindowMaximizeButtonHint);
    // Modality takes effect when a window is shown, so it is set before show.
    input->setWindowModality(Qt::ApplicationModal);
    input->setAttribute(Qt::WA_DeleteOnClose);
    auto *form = new Ui::PopupInput;
    form->setupUi(input);
    QLineEdit *line = form->lineEdit;
    connect(form->pushButton, &QPushButton::clicked, this, [this, input, line, onAdd] { (this->*onAdd)(input, line->text()); });
    // The form is no QObject and has no parent to free it, so it goes with the window. This
    // connection has no context object and therefore still works if the cell is destroyed before
    // the popup.
    connect(input, &QObject::destroyed, [form] { delete form; });
    input->show();
    // The focus is set from the event loop, after show has returned.
    QTimer::singleShot(0, line, qOverload<>(&QWidget::setFocus));
}

void DataCellTwoCombo::addOuterClicked()
{
    if (cellParent && !cellParent->isGenerating())
        askItemName(&DataCellTwoCombo::addOuter);
}

void DataCellTwoCombo::addInnerClicked()
{
    if (cellParent && !cellParent->isGenerating())
        askItemName(&DataCellTwoCombo::addInner);
}

// Adds an outer item by cloning the last one and writing the typed index into the clone. With
// three items, item 2 is duplicated and the copy is expected at position 3. The selected item is
// checked only for having an index member; it is not the one cloned.
void DataCellTwoCombo::addOuter(QWidget *input, const QString &text)
{
    IQGroupArray *outer = outerArray();
    const int selected = comboBox_1->currentIndex();
    if (!outer || selected < 0 || selected >= outer->items.size() ||
        !memberWithIndexRole(outer->items.at(selected), "index1")) {
        qDebug() << "add failed.";
        return;
    }
    // Checked again because generation may have started while the popup was open. The popup stays,
    // so the button can be pressed once more.
    if (cellParent->isGenerating())
        return;
    // Entries skip repeated texts: the model's count says where the copy goes.
    const int n = outer->items.size();
    qDebug() << "cloneIdx:" << n - 1;
    outer->duplicateItem(n - 1);
    // The size tells whether the clone was really added, so a failed duplicate does not lead to an
    // access past the end.
    if (n < outer->items.size()) {
        auto *index = qobject_cast<IQElement *>(memberWithIndexRole(outer->items.at(n), "index1"));
        const QString type = index ? index->jsonAttr.type() : QString();
        // A missing index member leaves the type empty, which matches no branch, so the null
        // pointer is not used. Text that is no whole number gives 0 for u32 and s32, and a type
        // not listed keeps the cloned value.
        if (type == QLatin1String("string"))
            index->setStringValue(text);
        else if (type == QLatin1String("u32"))
            index->setUIntValue(text.toUInt());
        else if (type == QLatin1String("s32"))
            index->setIntValue(text.toInt());
        else if (type == QLatin1String("f32"))
            index->setDoubleValue(text.toDouble());
    }
    input->close();
    syncAndRebuild(widgetTag);
}

// Works like addOuter, but on the inner array of the selected outer item. That array needs at
// least one item, as there is otherwise nothing to clone.
void DataCellTwoCombo::addInner(QWidget *input, const QString &text)
{
    IQGroupArray *inner = innerArrayOf(comboBox_1->currentIndex());
    if (!inner || inner->items.isEmpty()) {
        qDebug() << "add failed.";
        return;
    }
    if (cellParent->isGenerating())
        return;
    const int n = inner->items.size();
    qDebug() << "cloneIdx:" << n - 1;
    inner->duplicateItem(n - 1);
    if (n < inner->items.size())
        if (auto *index = qobject_cast<IQElement *>(memberWithIndexRole(inner->items.at(n), "index2")))
            setIndexNumber(index, text.toDouble());
    input->close();
    // Only the inner array changed, so its own path is enough for the patch.
    syncAndRebuild(inner->fullPath);
}

void DataCellTwoCombo::removeOuterClicked()
{
    const int selected = comboBox_1->currentIndex();
    IQGroupArray *outer = outerArray();
    if (selected < 0 || !outer || !cellParent || cellParent->isGenerating())
        return;
    // Adding works by cloning, so an emptied array could not be filled again from this cell.
    if (!cellrequests::canRemoveItem(outer)) {
        qDebug() << "The last item stays:" << widgetTag;
        return;
    }
    outer->removeItem(selected);
    syncAndRebuild(widgetTag);
}

// The entry is mapped to its item before removal, since repeated texts shift the numbers: with
// items "1", "1", "2", removing entry 1 must take out item 2.
void DataCellTwoCombo::removeInnerClicked()
{
    const int entry = comboBox_2->currentIndex();
    const int outer = comboBox_1->currentIndex();
    IQGroupArray *inner = innerArrayOf(outer);
    if (!inner) {
        qDebug() << "remove failed.";
        return;
    }
    if (entry < 0 || !cellParent || cellParent->isGenerating())
        return;
    if (!cellrequests::canRemoveItem(inner)) {
        qDebug() << "The last item stays:" << inner->fullPath;
        return;
    }
    const int item = innerItemOfEntry(outer, entry);
    inner->removeItem(item >= 0 ? item : entry);
    syncAndRebuild(inner->fullPath);
}

// Opens a window that asks for the target of a copy. Its list repeats the second combo entry by
// entry, so the picked number can be used as an entry number of that combo. The source is read
// later, when OK is pressed.
void DataCellTwoCombo::copyClicked()
{
    auto *window = new QWidget();
    auto *form = new Ui::IsoCopyWidget;
    form->setupUi(window);
    // Setting window flags hides a visible widget, so this is done before show.
    window->setWindowFlags(window->windowFlags() & ~Qt::WindowMinimizeButtonHint & ~Qt::WindowMaximizeButtonHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &QObject::destroyed, [form] { delete form; });
    window->show();
    for (int k = 0; k < comboBox_2->count(); ++k)
        form->comboBox->addItem(comboBox_2->itemText(k));
    QComboBox *picked = form->comboBox;
    connect(form->btnOk, &QPushButton::clicked, this, [this, window, picked] { copyOnto(window, picked->currentIndex()); });
    connect(form->btnCancel, &QPushButton::clicked, this, [window] { window->close(); });
}

// Overwrites the target item with a copy of the source but lets the target keep its index value.
// Both numbers are combo entries and are mapped to items first. Copying an entry onto itself just
// closes the window.
void DataCellTwoCombo::copyOnto(QWidget *form, int target)
{
    const int source = comboBox_2->currentIndex();
    if (target == source) {
        form->close();
        return;
    }
    const int outer = comboBox_1->currentIndex();
    IQGroupArray *inner = innerArrayOf(outer);
    if (!inner) {
        qDebug() << "copy iso failed.";
        form->close();
        return;
    }
    // The window is left open here, so OK can be pressed again once generation has ended.
    if (!cellParent || cellParent->isGenerating())
        return;
    const int from = innerItemOfEntry(outer, source);
    const int to = innerItemOfEntry(outer, target);
    auto *index = to >= 0 ? qobject_cast<IQElement *>(memberWithIndexRole(inner->items.at(to), "index2")) : nullptr;
    if (from < 0 || !index) {
        qDebug() << "copy iso failed.";
        form->close();
        return;
    }
    // The target keeps its own index exactly, not as its 6-digit combo text.
    const QString key = index->fullPath.section(QLatin1Char('/'), -1);
    // Read before the replacement, which overwrites the member. The key above is the last part of
    // its path: "a/b/idx" gives "idx".
    const QString kept = exactIndexText(index);
    const double keptNumber = kept.toDouble();
    inner->replaceItemWithCopy(from, key, kept, to);
    // The member is looked up again, because the earlier pointer was taken before the item was
    // replaced. Writing the number back restores the value in the member's own type.
    if (auto *copied = qobject_cast<IQElement *>(memberWithIndexRole(inner->items.at(to), "index2")))
        setIndexNumber(copied, keptNumber);
    form->close();
    syncAndRebuild(inner->fullPath);
}

// Brings the shadow copy in line with the changed model, then asks for a rebuild. Must run after
// the model change, since the patch is made from the node's present state. The final emit uses
// cellParent unchecked, so callers have to test it before.
void DataCellTwoCombo::syncAndRebuild(const QString &changedPath)
{
    MainWindowServices *services = cellParent ? cellParent->mainWindow : nullptr;
    IQGroupFilter *document = services ? services->iqDocument() : nullptr;
    IQObject *node = document ? document->FindObject(changedPath) : nullptr;
    // The path decides which of the two shadow copies the patch belongs to.
    cJSON *baseline = services ? (cellrequests::isRootShadowPath(changedPath) ? services->rootShadowCopy()
                                                                              : services->sceneShadowCopy())
                               : nullptr;
    cJSON *patch = node ? node->createAddPatch() : nullptr;
    // Zero means success; a missing node, patch or baseline is reported as -1. The patch still
    // belongs to this method afterwards, and cJSON_Delete accepts null.
    const int code = patch && baseline ? cJSONUtils_ApplyPatches(baseline, patch) : -1;
    cJSON_Delete(patch);
    // A failed patch is only logged: the rebuild goes ahead, as the model itself has already
    // changed.
    if (code != 0) {
        qDebug() << changedPath;
        qDebug() << "Apply patch failed, code=" << code;
    }
    cellrequests::searchPage(cellParent, widgetTag, dataCellName);
    emit cellParent->signalReceiveFromToolServer(QString(), 1, widgetTag, QLatin1String(kCellType));
}
