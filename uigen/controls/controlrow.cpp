/*
 * Checks the target of an editor row, builds the row's frame and label and puts it in place. A
 * builder asks rowNode first, fills the layout of a makeRow frame, passes it to placeRow and calls
 * growGroupBox only after that succeeded. targetKind reduces the target's class to a bit that
 * rowNode compares with the kinds a builder accepts. Nothing is stored between calls; all state
 * lives in the widgets and the document.
 */
#include "controlrow.h"

#include "cells/cells.h"
#include "iqelement.h"
#include "iqgroupfilter.h"
#include "iqobject.h"
#include "mainwindowservices.h"
#include "uigenerator.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace controlrow {

TargetKind targetKind(const QWidget *target)
{
    if (qobject_cast<const DataCell *>(target) || qobject_cast<const DataWin *>(target))
        return Plain;
    if (qobject_cast<const DataCellOneCombo *>(target) || qobject_cast<const DataWinOneCombo *>(target))
        return OneCombo;
    if (qobject_cast<const DataCellTwoCombo *>(target))
        return TwoCombo;
    return NoTarget;
}

QGroupBox *groupBoxOf(const QWidget *target)
{
    if (auto *win = qobject_cast<const DataWin *>(target))
        return win->groupBox;
    if (auto *win = qobject_cast<const DataWinOneCombo *>(target))
        return win->groupBox;
    if (auto *cell = qobject_cast<const GeneratedCell *>(target))
        return cell->groupBox;
    return nullptr;
}

QLineEdit *makeLabelField(QWidget *parent, const QString &labelStr)
{
    return makeLabelField(parent, labelStr, QCoreApplication::translate("Form", labelStr.toUtf8().constData()));
}

QLineEdit *makeLabelField(QWidget *parent, const QString &labelStr, const QString &toolTip)
{
    auto *label = new QLineEdit(parent);
    // The object name keeps the untranslated label, so it stays the same in every language while
    // the shown text goes through translate.
    label->setObjectName(labelStr);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    policy.setHeightForWidth(label->sizePolicy().hasHeightForWidth());
    label->setSizePolicy(policy);
    label->setMinimumSize(500, 0);
    label->setMaximumSize(500, 16777215);
    QFont font(QStringLiteral("Arial"), 10);
    font.setBold(true);
    font.setWeight(75);
    label->setFont(font);
    label->setMouseTracking(true);
    label->setFocusPolicy(Qt::NoFocus);
    const QString text = QCoreApplication::translate("Form", labelStr.toUtf8().constData());
    label->setText(text);
    label->setCursorPosition(text.size());
    label->setToolTip(toolTip);
    return label;
}

QWidget *makeRow(QWidget *parent, const char *name, int x, int y, int width, int height)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(name));
    row->setGeometry(x, y, width, height);
    auto *layout = new QHBoxLayout(row);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    return row;
}

QHBoxLayout *rowLayout(QWidget *row)
{
    return qobject_cast<QHBoxLayout *>(row->layout());
}

bool placeRow(QWidget *target, QWidget *row, int stackWidgetIdx, const QString &indexStr)
{
    QVBoxLayout *layout = nullptr;
    if (auto *cell = qobject_cast<DataCell *>(target))
        layout = cell->verticalLayout_2;
    else if (auto *win = qobject_cast<DataWin *>(target))
        layout = win->verticalLayout_2;
    else
        layout = cellpages::itemPageLayout(target, stackWidgetIdx, indexStr);
    if (!layout) {
        // The row is a child of the target but has no layout to sit in, so it is deleted with its
        // children; after false the caller must not touch either.
        delete row;
        return false;
    }
    layout->addWidget(row);
    return true;
}

void growGroupBox(const QWidget *target, int height)
{
    // Growth adds up over the rows: two rows of 37 take a box from 100 to 174.
    if (QGroupBox *box = groupBoxOf(target))
        box->resize(box->width(), box->height() + height);
}

IQObject *rowNode(const UIGenerator *generator, const QWidget *target, const char *slot, unsigned acceptedKinds,
                  const QString &widgetTag, bool groups)
{
    // Has to come first: the class test below reads the target, which may be closed by now.
    if (generator->dropsClosedTarget(target, slot))
        return nullptr;
    // A mask test: Plain | OneCombo is 3, so a TwoCombo target gives 4 & 3 = 0 and is refused, and
    // NoTarget is 0 and fails with every mask.
    if (!(targetKind(target) & acceptedKinds)) {
        qDebug("%s: no row on a target of class %s", slot, target->metaObject()->className());
        return nullptr;
    }
    IQGroupFilter *document = generator->mainWindow ? generator->mainWindow->iqDocument() : nullptr;
    if (!document)
        return nullptr;
    IQObject *node = nullptr;
    if (groups)
        node = document->GetObject(widgetTag);
    else
        node = document->GetElement(widgetTag);
    if (!node || node->jsonAttr.hide)
        return nullptr;
    return node;
}

} // namespace controlrow
