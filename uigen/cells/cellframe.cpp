/*
 * Builds the Qt widgets that cells and sub-windows share, from a single font or button up to a
 * whole frame. buildFrame of either struct calls buildHeader, which puts a layout on the given box
 * and hands the header row and its buttons back through pointers; the struct then adds its own
 * widgets, hangs the row into the box's layout and puts the content area below it. setTexts needs
 * the pointers that buildFrame stored, so it must run second. The widgets get the box as parent,
 * so Qt deletes them with it.
 */
#include "cellframe.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace cellframe {

QFont arialFont(int pointSize, bool bold)
{
    QFont font;
    font.setFamily(QStringLiteral("Arial"));
    // Zero or a negative size skips the call and keeps the application's default size; QFont
    // accepts only sizes above zero.
    if (pointSize > 0)
        font.setPointSize(pointSize);
    if (bold) {
        font.setBold(true);
        font.setWeight(75);
    }
    return font;
}

QString translated(const char *text)
{
    return QCoreApplication::translate("Form", text);
}

QGroupBox *makeGroupBox(QWidget *parent, const QRect &geometry)
{
    auto *box = new QGroupBox(parent);
    box->setObjectName(QStringLiteral("groupBox"));
    if (!geometry.isNull())
        box->setGeometry(geometry);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    // A fresh QSizePolicy has the height-for-width flag off, so the widget's own flag is copied
    // over before setSizePolicy replaces the old policy.
    policy.setHeightForWidth(box->sizePolicy().hasHeightForWidth());
    box->setSizePolicy(policy);
    box->setMinimumSize(QSize(300, 0));
    box->setMaximumSize(QSize(16777215, 16777215));
    box->setFont(arialFont(14, true));
    box->setAutoFillBackground(false);
    // The selector goes by object name: only boxes called groupBox get the border, and a new name
    // set above without one here would lose it.
    box->setStyleSheet(QStringLiteral("QGroupBox#groupBox{border: 2px solid gray;}"));
    box->setFlat(false);
    return box;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QFont &font)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFont(font);
    return button;
}

QPushButton *makeSizedButton(QWidget *parent, const char *name, QSizePolicy::Policy horizontal, const QSize &minimum,
                             const QSize &maximum, const QFont &font)
{
    auto *button = makeButton(parent, name, font);
    QSizePolicy policy(horizontal, QSizePolicy::Fixed);
    policy.setHeightForWidth(button->sizePolicy().hasHeightForWidth());
    button->setSizePolicy(policy);
    button->setMinimumSize(minimum);
    button->setMaximumSize(maximum);
    return button;
}

QPushButton *makeSmallButton(QWidget *parent, const char *name, QSizePolicy::Policy horizontal)
{
    // Minimum and maximum width are both 30, so the width stays 30 whatever horizontal policy the
    // caller passes.
    return makeSizedButton(parent, name, horizontal, QSize(30, 0), QSize(30, 16777215), arialFont(0));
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
    combo->setFont(arialFont(10));
    // The preferred width follows the longest entry as entries change, within the 60 to 400 set
    // above: a text needing 500 still gets 400.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setMinimumContentsLength(1);
    return combo;
}

namespace {

// The layout of the box with its header row of READ, WRITE and the spacer;
// the item combo, "+" and "-" follow in one-index frames.
QVBoxLayout *buildHeader(QGroupBox *box, bool withItems, QHBoxLayout **header, QPushButton **read,
                         QPushButton **write, QSpacerItem **spacer)
{
    auto *outer = new QVBoxLayout(box);
    if (!withItems)
        outer->setSpacing(9);
    outer->setObjectName(withItems ? QStringLiteral("verticalLayout_5") : QStringLiteral("verticalLayout"));
    outer->setSizeConstraint(QLayout::SetDefaultConstraint);
    // A margin of -1 leaves that side to the style; the 40 at the top keeps the header row clear
    // of the box's title.
    outer->setContentsMargins(-1, 40, -1, -1);
    *header = new QHBoxLayout();
    (*header)->setObjectName(QStringLiteral("horizontalLayout"));
    *read = makeButton(box, "pushButtonRead", arialFont(10));
    (*header)->addWidget(*read);
    *write = makeButton(box, "pushButtonWrite", arialFont(10));
    (*header)->addWidget(*write);
    *spacer = new QSpacerItem(40, 20, withItems ? QSizePolicy::MinimumExpanding : QSizePolicy::Expanding,
                              QSizePolicy::Minimum);
    (*header)->addItem(*spacer);
    // The header row is not yet in this layout: the caller adds it once its own widgets are in the
    // row, and until then it has no parent.
    return outer;
}

void setButtonTexts(QGroupBox *box, const QString &title, QPushButton *read, QPushButton *write)
{
    // translate takes a C string, hence the UTF-8 bytes; a title with no translation comes back
    // unchanged.
    box->setTitle(QCoreApplication::translate("Form", title.toUtf8().constData()));
    read->setText(translated("READ"));
    write->setText(translated("WRITE"));
}

} // namespace

void PlainFrame::buildFrame(QGroupBox *box)
{
    verticalLayout =
        buildHeader(box, false, &horizontalLayout, &pushButtonRead, &pushButtonWrite, &horizontalSpacer);
    verticalLayout->addLayout(horizontalLayout);
    verticalLayout_2 = new QVBoxLayout();
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout->addLayout(verticalLayout_2);
}

void PlainFrame::setTexts(QGroupBox *box, const QString &title) const
{
    setButtonTexts(box, title, pushButtonRead, pushButtonWrite);
}

void OneIndexFrame::buildFrame(QGroupBox *box)
{
    verticalLayout_5 =
        buildHeader(box, true, &horizontalLayout, &pushButtonRead, &pushButtonWrite, &horizontalSpacer);
    comboBox = makeIndexCombo(box, "comboBox");
    horizontalLayout->addWidget(comboBox);
    pushButton_add = makeSmallButton(box, "pushButton_add", QSizePolicy::Fixed);
    horizontalLayout->addWidget(pushButton_add);
    pushButton_remove = makeSmallButton(box, "pushButton_remove", QSizePolicy::Fixed);
    horizontalLayout->addWidget(pushButton_remove);
    verticalLayout_5->addLayout(horizontalLayout);
    // The stack starts without pages; cellpages::itemPageLayout appends them later.
    stackedWidget = new QStackedWidget(box);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    stackedWidget->setFrameShape(QFrame::Box);
    stackedWidget->setFrameShadow(QFrame::Plain);
    verticalLayout_5->addWidget(stackedWidget);
}

void OneIndexFrame::setTexts(QGroupBox *box, const QString &title) const
{
    setButtonTexts(box, title, pushButtonRead, pushButtonWrite);
    pushButton_add->setText(translated("+"));
    pushButton_remove->setText(translated("-"));
}

} // namespace cellframe
