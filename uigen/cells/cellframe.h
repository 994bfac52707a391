#pragma once

// The frame pieces every generated cell and sub-window builds the same way:
// the titled box, the buttons and item combos, and the header of the plain and
// one-index frames. The object names are the ones the generator's slots, the
// tests and uigen_trial look for. GUI thread.
#include <QFont>
#include <QRect>
#include <QSize>
#include <QSizePolicy>
#include <QString>

class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QPushButton;
class QSpacerItem;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace cellframe {

// Arial of pointSize (0: the default size), bold when asked.
QFont arialFont(int pointSize, bool bold = false);
// A text of the frames' translation context.
QString translated(const char *text);

// The frame box "groupBox": grey border, bold Arial 14, at least 300 wide;
// placed at geometry unless it is null (a window's grid places it).
QGroupBox *makeGroupBox(QWidget *parent, const QRect &geometry = QRect());
QPushButton *makeButton(QWidget *parent, const char *name, const QFont &font);
// A button of a fixed-height policy with the given sizes.
QPushButton *makeSizedButton(QWidget *parent, const char *name, QSizePolicy::Policy horizontal, const QSize &minimum,
                             const QSize &maximum, const QFont &font);
// A "+" or "-" button, 30 wide.
QPushButton *makeSmallButton(QWidget *parent, const char *name, QSizePolicy::Policy horizontal);
// An item combo: 60 to 400 wide, 30 high, sized to its texts.
QComboBox *makeIndexCombo(QWidget *parent, const char *name);

// The frame of a plain cell or window (DataCell, DataWin): in the box a
// layout "verticalLayout" holding the header row "horizontalLayout" (READ,
// WRITE, a spacer) and the content layout "verticalLayout_2".
struct PlainFrame
{
    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *pushButtonRead = nullptr;
    QPushButton *pushButtonWrite = nullptr;
    QSpacerItem *horizontalSpacer = nullptr;
    // The content layout: the builders append every control row here.
    QVBoxLayout *verticalLayout_2 = nullptr;

    void buildFrame(QGroupBox *box);
    // The box's title and the button texts.
    void setTexts(QGroupBox *box, const QString &title) const;
};

// The frame of a one-index cell or window (DataCellOneCombo, DataWinOneCombo):
// the same header with the item combo, "+" and "-" after the spacer, in a
// layout "verticalLayout_5", and the item pages "stackedWidget" under it.
struct OneIndexFrame
{
    QVBoxLayout *verticalLayout_5 = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *pushButtonRead = nullptr;
    QPushButton *pushButtonWrite = nullptr;
    QSpacerItem *horizontalSpacer = nullptr;
    QComboBox *comboBox = nullptr;
    QPushButton *pushButton_add = nullptr;
    QPushButton *pushButton_remove = nullptr;
    QStackedWidget *stackedWidget = nullptr;

    void buildFrame(QGroupBox *box);
    void setTexts(QGroupBox *box, const QString &title) const;
};

} // namespace cellframe
