#include "cells.h"

#include "iqgroupfilter.h"
#include "mainwindowservices.h"
#include "uigenerator.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QFont arial(int pointSize)
{
    QFont font;
    font.setFamily(QStringLiteral("Arial"));
    if (pointSize > 0)
        font.setPointSize(pointSize);
    return font;
}

QComboBox *makeIndexCombo(QWidget *parent, const char *name)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(combo->sizePolicy().hasHeightForWidth());
    combo->setSizePolicy(policy);
    combo->setMinimumSize(QSize(60, 30));
    combo->setMaximumSize(QSize(400, 30));
    combo->setFont(arial(10));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setMinimumContentsLength(1);
    return combo;
}

QPushButton *makeButton(QWidget *parent, const char *name, QSizePolicy::Policy horizontal, const QSize &minimum,
                        const QSize &maximum, const QFont &font)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    QSizePolicy policy(horizontal, QSizePolicy::Fixed);
    policy.setHeightForWidth(button->sizePolicy().hasHeightForWidth());
    button->setSizePolicy(policy);
    button->setMinimumSize(minimum);
    button->setMaximumSize(maximum);
    button->setFont(font);
    return button;
}

QString translated(const char *text)
{
    return QCoreApplication::translate("Form", text);
}

} // namespace

DataCellTwoCombo::DataCellTwoCombo(UIGenerator *cellParent, QString widgetTag, QString dataCellName,
                                   int targetCellIndex, int noRWBtnFlag)
    : GeneratedCell(cellParent, widgetTag, dataCellName)
{
    groupBox = new QGroupBox(cellParent);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupBox->setGeometry(QRect(10, 20, 300, 481));
    QSizePolicy boxPolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    boxPolicy.setHeightForWidth(groupBox->sizePolicy().hasHeightForWidth());
    groupBox->setSizePolicy(boxPolicy);
    groupBox->setMinimumSize(QSize(300, 0));
    groupBox->setMaximumSize(QSize(16777215, 16777215));
    QFont title = arial(14);
    title.setBold(true);
    title.setWeight(75);
    groupBox->setFont(title);
    groupBox->setAutoFillBackground(false);
    groupBox->setStyleSheet(QStringLiteral("QGroupBox#groupBox{border: 2px solid gray;}"));
    groupBox->setFlat(false);
    bindGroupBox();

    verticalLayout = new QVBoxLayout(groupBox);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(-1, 40, -1, -1);
    gridLayout_2 = new QGridLayout();
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setSpacing(3);
    const QSize rwMax(70, 100);
    pushButtonRead = makeButton(groupBox, "pushButtonRead", QSizePolicy::Minimum, QSize(0, 0), rwMax, arial(10));
    gridLayout_2->addWidget(pushButtonRead, 0, 0);
    pushButtonWrite = makeButton(groupBox, "pushButtonWrite", QSizePolicy::Minimum, QSize(0, 0), rwMax, arial(10));
    gridLayout_2->addWidget(pushButtonWrite, 0, 1);

    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setHorizontalSpacing(5);
    gridLayout->setVerticalSpacing(9);
    const QSize plusMin(30, 0);
    const QSize plusMax(30, 16777215);
    index1Text = new QLineEdit(groupBox);
    index1Text->setObjectName(QStringLiteral("index1Text"));
    gridLayout->addWidget(index1Text, 0, 0);
    comboBox_1 = makeIndexCombo(groupBox, "comboBox_1");
    gridLayout->addWidget(comboBox_1, 0, 1, 1, 2);
    pushButton_add_1 = makeButton(groupBox, "pushButton_add_1", QSizePolicy::Preferred, plusMin, plusMax, arial(0));
    gridLayout->addWidget(pushButton_add_1, 0, 2);
    pushButton_remove_1 =
        makeButton(groupBox, "pushButton_remove_1", QSizePolicy::Preferred, plusMin, plusMax, arial(0));
    gridLayout->addWidget(pushButton_remove_1, 0, 3);
    index2Text = new QLineEdit(groupBox);
    index2Text->setObjectName(QStringLiteral("index2Text"));
    gridLayout->addWidget(index2Text, 1, 0);
    comboBox_2 = makeIndexCombo(groupBox, "comboBox_2");
    gridLayout->addWidget(comboBox_2, 1, 1);
    pushButton_copy_2 = makeButton(groupBox, "pushButton_copy_2", QSizePolicy::Preferred, QSize(50, 30),
                                   QSize(50, 30), arial(0));
    gridLayout->addWidget(pushButton_copy_2, 1, 2);
    pushButton_add_2 = makeButton(groupBox, "pushButton_add_2", QSizePolicy::Preferred, plusMin, plusMax, arial(0));
    gridLayout->addWidget(pushButton_add_2, 1, 3);
    pushButton_remove_2 =
        makeButton(groupBox, "pushButton_remove_2", QSizePolicy::Preferred, plusMin, plusMax, arial(0));
    gridLayout->addWidget(pushButton_remove_2, 1, 4);
    gridLayout->setColumnStretch(0, 1);
    gridLayout->setColumnStretch(1, 2);
    gridLayout_2->addLayout(gridLayout, 0, 2);
    gridLayout_2->setColumnStretch(0, 1);
    gridLayout_2->setColumnStretch(1, 1);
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
    hideFixedIndexButtons();
}

// Items can be added and removed only where the UI description makes the index
// member dynamic.
void DataCellTwoCombo::hideFixedIndexButtons()
{
    IQGroupFilter *document = cellParent && cellParent->mainWindow ? cellParent->mainWindow->iqDocument() : nullptr;
    IQGroupArray *outer = document ? document->GetGroupArray(widgetTag) : nullptr;
    if (!outer || outer->items.isEmpty())
        return;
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
