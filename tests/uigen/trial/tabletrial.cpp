/*
 * Turns the table options into steps, plays them on the generated page by driving its Qt widgets,
 * and reports the resulting cells as JSON. parseStep only fills a list, so a malformed option can
 * be refused before there is a page. runStep then looks its widgets up afresh for each step, by
 * the widgetTag property or through TableEditWindow::openedFor, since an earlier step may have
 * opened a window. tableStates and openWindows read the widgets once the last step is done; a step
 * that cannot be carried out prints to stderr and returns false.
 */
#include "tabletrial.h"

#include "tables/tableblock.h"
#include "tables/tableeditwindow.h"
#include "uigentest_util.h"
#include "windowbases.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>

#include <cstdio>
#include <cstring>

namespace tabletrial {

namespace {

// "TAG@R,C" into its parts; the cell part is optional when allowed.
bool splitCell(const QString &text, Step &step, bool cellRequired)
{
    // The last '@' splits, so the tag may hold one itself: "a@b@2,3" gives tag "a@b", row 2,
    // column 3. The pattern takes digits only, so a minus sign is refused.
    const int at = text.lastIndexOf(QLatin1Char('@'));
    if (at < 0) {
        step.tag = text;
        return !cellRequired && !text.isEmpty();
    }
    step.tag = text.left(at);
    static const QRegularExpression cell(QStringLiteral("^(\\d+),(\\d+)$"));
    const QRegularExpressionMatch m = cell.match(text.mid(at + 1));
    if (!m.hasMatch() || step.tag.isEmpty())
        return false;
    step.row = m.captured(1).toInt();
    step.column = m.captured(2).toInt();
    return true;
}

QTableWidget *inPlaceTable(uigentest::FakeMainWindow &fake, const QString &tag)
{
    // A table without the property reads as an empty string here, so it can match only an empty
    // tag.
    for (QTableWidget *table : fake.parameterArea->findChildren<QTableWidget *>())
        if (table->property("widgetTag").toString() == tag)
            return table;
    return nullptr;
}

QPushButton *showButton(const QString &tag)
{
    // Goes through the top-level widgets rather than the page alone, so a row in a separate window
    // is found as well. The object name is shared by many buttons; the tag decides.
    for (QWidget *top : QApplication::topLevelWidgets())
        for (QPushButton *button : top->findChildren<QPushButton *>(QStringLiteral("pushButton")))
            if (button->property("widgetTag").toString() == tag)
                return button;
    return nullptr;
}

QJsonArray cellTexts(const QTableWidget *table)
{
    QJsonArray rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QJsonArray row;
        // A cell that was never set has no item; it becomes an empty string so that column indexes
        // stay aligned.
        for (int c = 0; c < table->columnCount(); ++c)
            row.append(table->item(r, c) ? table->item(r, c)->text() : QString());
        rows.append(row);
    }
    return rows;
}

// The "+" or "-" of an array table: a button of the table's header row.
QPushButton *arrayTableButton(const QTableWidget *table, const QString &text)
{
    // The search starts at the table's parent because the buttons lie beside the table, not inside
    // it.
    for (QPushButton *button : table->parentWidget()->findChildren<QPushButton *>(QStringLiteral("pushButton")))
        if (button->text() == text)
            return button;
    return nullptr;
}

// The cells of an array table's short rows: enabled, nothing more.
bool isFillerCell(const QTableWidgetItem *item)
{
    // An exact comparison: an item that is also selectable or editable is an ordinary cell, and a
    // missing item is no filler.
    return item && item->flags() == Qt::ItemIsEnabled;
}

bool fail(const char *what, const QString &tag)
{
    std::fprintf(stderr, "uigen_trial: %s %s\n", what, qPrintable(tag));
    return false;
}

} // namespace

bool parseStep(const char *option, const QString &value, QList<Step> &steps, QString &error)
{
    Step step;
    step.option = QString::fromLatin1(option);
    if (!std::strcmp(option, "--cell")) {
        // The first '=' ends the address, so the text may hold more of them or be empty:
        // "T@0,1=a=b" puts "a=b" into row 0, column 1.
        const int eq = value.indexOf(QLatin1Char('='));
        if (eq <= 0 || !splitCell(value.left(eq), step, true))
            error = QStringLiteral("--cell takes TAG@R,C=TEXT");
        step.op = value.mid(eq + 1);
    } else if (!std::strcmp(option, "--lock")) {
        if (!splitCell(value, step, true))
            error = QStringLiteral("--lock takes TAG@R,C");
    } else if (!std::strcmp(option, "--show")) {
        step.tag = value;
    } else if (!std::strcmp(option, "--table-button")) {
        const int eq = value.indexOf(QLatin1Char('='));
        QString rest = eq > 0 ? value.mid(eq + 1) : QString();
        step.tag = value.left(eq);
        // splitCell refuses an empty tag, so the cell part borrows the tag "x": "add-row@2,0" is
        // checked as "x@2,0". Without a cell, row and column stay -1, which tells runStep to leave
        // the current cell alone.
        const int at = rest.indexOf(QLatin1Char('@'));
        Step cell;
        if (at >= 0 && !splitCell(QStringLiteral("x") + rest.mid(at), cell, true))
            error = QStringLiteral("--table-button takes TAG=BUTTON[@R,C]");
        step.row = cell.row;
        step.column = cell.column;
        step.op = at >= 0 ? rest.left(at) : rest;
        static const QStringList buttons{"add-row", "remove-row", "add-column", "remove-column", "+", "-"};
        if (eq <= 0 || !buttons.contains(step.op))
            error = QStringLiteral("--table-button takes TAG=add-row|remove-row|add-column|remove-column|+|-[@R,C]");
    } else {
        // Nothing is appended and error is untouched, so the caller can tell an unknown option
        // from a malformed one.
        return false;
    }
    // The step is appended even when error was set; the caller has to look at error before it runs
    // the list.
    steps.append(step);
    return true;
}

bool runStep(uigentest::FakeMainWindow &fake, UIGenerator &generator, const Step &step)
{
    // Null when no window is open for the tag; the branches that need one test for it.
    TableEditWindow *window = TableEditWindow::openedFor(&generator, step.tag);
    if (step.option == QLatin1String("--show")) {
        QPushButton *button = showButton(step.tag);
        if (!button)
            return fail("no table-edit row for", step.tag);
        button->click();
        return true;
    }
    if (step.option == QLatin1String("--table-button") && (step.op == "+" || step.op == "-")) {
        QTableWidget *table = inPlaceTable(fake, step.tag);
        // A table that lacks the button is reported in the same way as a missing table.
        QPushButton *button = table ? arrayTableButton(table, step.op) : nullptr;
        if (!button)
            return fail("no array table for", step.tag);
        // The current cell is set before the click, so that the button's handler already finds it.
        if (step.row >= 0)
            table->setCurrentCell(step.row, step.column);
        button->click();
        return true;
    }
    if (step.option == QLatin1String("--table-button")) {
        if (!window)
            return fail("no open table-edit window for", step.tag);
        // From the option's word to the button's object name. parseStep lets through only these
        // four besides "+" and "-", which have returned above.
        static const QMap<QString, QString> names{{"add-row", "addRowBtn"},
                                                  {"remove-row", "removeRowBtn"},
                                                  {"add-column", "addColumnBtn"},
                                                  {"remove-column", "removeColumnBtn"}};
        if (step.row >= 0)
            window->table()->setCurrentCell(step.row, step.column);
        window->window()->findChild<QPushButton *>(names.value(step.op))->click();
        return true;
    }
    // An open edit window goes before the in-place table of the same tag, for --lock as well as
    // --cell.
    QTableWidget *table = window ? window->table() : inPlaceTable(fake, step.tag);
    if (!table)
        return fail("no table for", step.tag);
    // Upper bounds are enough: the cell pattern takes digits only, so neither index is negative
    // here.
    if (step.row >= table->rowCount() || step.column >= table->columnCount())
        return fail("no such cell in", step.tag);
    if (step.option == QLatin1String("--cell")) {
        // setText ignores the item's flags, so the refusal a user would meet at such a cell has to
        // be made here.
        if (isFillerCell(table->item(step.row, step.column)))
            return fail("a filler cell takes no edit in", step.tag);
        if (QTableWidgetItem *item = table->item(step.row, step.column))
            item->setText(step.op);
        else
            table->setItem(step.row, step.column, tableblocks::newCellItem(step.op));
        uigentest::pumpFor(20); // the packet on its way
        return true;
    }
    auto *lock = table->findChild<QAction *>();
    if (!lock)
        return fail("no lock menu on", step.tag);
    // The cell becomes current before the menu is asked for. The menu is then hidden and the
    // action triggered directly, which spares a click into a popup.
    table->setCurrentCell(step.row, step.column);
    emit table->customContextMenuRequested(QPoint());
    if (auto *menu = table->findChild<QMenu *>())
        menu->hide();
    lock->trigger();
    return true;
}

QJsonObject tableStates(uigentest::FakeMainWindow &fake)
{
    QJsonObject states;
    for (QTableWidget *table : fake.parameterArea->findChildren<QTableWidget *>()) {
        const QString tag = table->property("widgetTag").toString();
        // The tag is the key of the result, so a table without one cannot be listed.
        if (tag.isEmpty())
            continue;
        QJsonObject state;
        state["cells"] = cellTexts(table);
        QJsonArray locked;
        for (int r = 0; r < table->rowCount(); ++r)
            for (int c = 0; c < table->columnCount(); ++c)
                if (tableblocks::isLockedCell(table->item(r, c)))
                    locked.append(QJsonArray{r, c});
        state["locked"] = locked;
        if (auto *check = table->parentWidget()->findChild<QCheckBox *>())
            state["checkBox"] = check->isChecked();
        // isHidden is the table's own flag; isVisible would also be false for a table inside a
        // hidden parent.
        state["hidden"] = table->isHidden();
        // Having a "+" button is what marks an array table; other tables do not get the keys
        // below.
        if (QPushButton *add = arrayTableButton(table, QStringLiteral("+"))) {
            QJsonArray rows;
            for (int r = 0; r < table->rowCount(); ++r)
                rows.append(table->verticalHeaderItem(r) ? table->verticalHeaderItem(r)->text() : QString());
            state["rows"] = rows;
            QJsonArray fillers;
            for (int r = 0; r < table->rowCount(); ++r)
                for (int c = 0; c < table->columnCount(); ++c)
                    if (isFillerCell(table->item(r, c)))
                        fillers.append(QJsonArray{r, c});
            state["filler"] = fillers;
            // The "+" button stands for both buttons here.
            state["columnButtons"] = !add->isHidden();
        }
        states[tag] = state;
    }
    return states;
}

QJsonObject openWindows(uigentest::FakeMainWindow &fake, UIGenerator &generator)
{
    QJsonObject windows;
    for (const QString &tag : fake.openedWindows().keys()) {
        TableEditWindow *window = TableEditWindow::openedFor(&generator, tag);
        // A recorded window that is no table editor of this generator is passed over.
        if (!window)
            continue;
        windows[tag] = QJsonObject{{"title", window->window()->windowTitle()},
                                   {"label", window->window()->findChild<QLabel *>("wigetTagLabel")->text()},
                                   {"rows", window->rowCount()},
                                   {"columns", window->columnCount()},
                                   {"cells", cellTexts(window->table())}};
    }
    return windows;
}

} // namespace tabletrial
