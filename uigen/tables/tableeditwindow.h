#pragma once

#include "tablerules.h"
#include "tablevalues.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class NewQWidget;
class QTableWidget;
class UIGenerator;

namespace Ui {
class DataTableEdit;
}

// One open table-edit window: the form "DataTableEdit" on a top-level NewQWidget and
// everything the window keeps (path, counts, data list, extend mode, background
// picture). This object is a child of its NewQWidget, which deletes itself when
// closed, so nothing is shared between windows and nothing outlives the window.
// GUI thread only.
class TableEditWindow : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QString widgetTag;
        QString labelStr;
        QString btnStr;
        tablerules::ValueKind kind = tablerules::ValueKind::None; // the typed member
        int digit = -1;
        bool oneCombo = false;      // one-combo rows: no window for an empty list
        QPointer<QWidget> sizeFrom; // the row's cell group box: the window is 3 x its width
    };

    // The button of a row: raises the open window of request.widgetTag, or opens a new
    // one from the element's current state. Null when no window is (or was) shown.
    static TableEditWindow *open(UIGenerator *generator, const Request &request);
    // The window object of an open window entered in the opened-window map, or null.
    static TableEditWindow *openedFor(UIGenerator *generator, const QString &widgetTag);

    ~TableEditWindow() override;

    NewQWidget *window() const { return topLevel; }
    QTableWidget *table() const;
    Ui::DataTableEdit *form() const { return ui.get(); }
    int rowCount() const { return rows; }
    int columnCount() const { return columns; }
    const TableValues &dataList() const { return data; }
    QImage backgroundPicture() const { return background; }

    // The window's operations, as its buttons run them.
    void addRow();
    void removeRow();
    void addColumn();
    void removeColumn();
    void setBackground();

private:
    TableEditWindow(UIGenerator *generator, NewQWidget *window, const Request &request);
    void fill();
    // Refills the window from the element when a board read, undo or another editor
    // changed it since; true when it did.
    bool refreshIfStale(const class IQElement *element);
    void cellEdited(int row, int column);
    // Pads, writes the data list in the window's shape and records it without a packet.
    void writeAndRecord(class IQElement *element);
    class IQElement *element() const;
    // A row is a line across the columns, a column one across the rows.
    enum class Line { Row, Column };
    // Appends an empty line at the end; removes the selected line (a warning
    // without a selection), the last one staying.
    void addLine(Line line);
    void removeLine(Line line);
    void applyBackground();
    void closed();

    QPointer<UIGenerator> generator;
    NewQWidget *topLevel = nullptr;
    std::unique_ptr<Ui::DataTableEdit> ui;
    QString widgetTag;
    QString labelStr;
    tablerules::ValueKind kind = tablerules::ValueKind::None;
    int digit = -1;
    int rows = 0;
    int columns = 0;
    TableValues data;
    int extendMode = 0;
    QImage background;
};
