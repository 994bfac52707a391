/*
 * Loads a document of tables into a fake main window with a generator, and gives the table tests
 * short ways to the widgets built from it. A test names an element by path, and the fixture adds a
 * row or an in-place table for it, finds that block by its label and returns the table or the
 * opened edit window. Document, generator and prompts are shared for the life of one Tables
 * object, so edits made through a widget can be read back as JSON text, undo count or message
 * boxes. The free functions turn attributes, nodes and table rows into values that are easy to
 * compare.
 */
#pragma once

// The fixture of the table editor tests: a loaded tables document, a generator and
// the ways to reach in-place tables and table-edit windows.
#include "cells/cells.h"
#include "iqelement.h"
#include "iqtest_util.h"
#include "tables/tableeditwindow.h"
#include "tables/tablerules.h"
#include "uigentest_util.h"
#include "windowbases.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <cjson/cJSON.h>

#include <cstring>
#include <memory>
#include <string>

namespace tablestest {

using tablerules::ValueKind;
using uigentest::FakeMainWindow;

inline JsonAttr attrOf(const char *attributes)
{
    cJSON *n = cJSON_CreateString(attributes);
    // Three bytes hold "@x" and its terminator. The name comes from cJSON's own allocator because
    // cJSON_Delete frees it together with the node.
    n->string = static_cast<char *>(cJSON_malloc(3));
    std::strcpy(n->string, "@x");
    JsonAttr a(n);
    cJSON_Delete(n);
    return a;
}

inline std::string printed(const cJSON *node)
{
    char *text = cJSON_PrintUnformatted(node);
    // The text is copied into the string before it is freed. A failed print gives "<null>", so a
    // comparison fails instead of crashing.
    std::string out = text ? text : "<null>";
    cJSON_free(text);
    return out;
}


// A loaded tables document, a generator and helpers to reach blocks and windows.
struct Tables
{
    iqtest::WorkDir dir;
    FakeMainWindow fake;
    std::unique_ptr<UIGenerator> generator;

    Tables()
    {
        EXPECT_TRUE(fake.load(uigentest::dataPath("tables/tables_ui.json"), uigentest::dataPath("tables/tables_iq.json")));
        generator = std::make_unique<UIGenerator>(&fake);
        generator->pageLayout = fake.pageLayout;
    }
    ~Tables()
    {
        // This runs while the generator still exists, as members are destroyed only after this
        // body. The windows can therefore still use it while they close.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<NewQWidget *>(w))
                w->close();
        uigentest::pumpFor(10);
    }
    IQGroupFilter *doc() const { return fake.iqDocument(); }
    IQElement *element(const QString &path) const { return doc()->GetElement(path); }
    DataCell *cell() { return generator->CreateDataCell(generator.get(), "/tab", "Tab", -1, 0); }
    DataWin *subWindow() { return generator->CreateDataWin(generator.get(), "/tab", "Tab"); }
    // The table of the block labelled alias in target.
    static QTableWidget *tableOf(QWidget *groupBox, const QString &alias)
    {
        // The label's object name is the alias, and its parent is the block that also holds the
        // table. The result is null when either is missing.
        auto *label = groupBox->findChild<QLineEdit *>(alias);
        return label ? label->parentWidget()->findChild<QTableWidget *>() : nullptr;
    }
    // Builds a new cell on each call, so earlier tables are not reused. The path must name an
    // existing element, because its base alias is read to find the block.
    QTableWidget *inPlace(const QString &path, bool colourMatrix = false)
    {
        DataCell *c = cell();
        if (colourMatrix)
            generator->AppendCCMatrixTableWidget(c, -1, path);
        else
            generator->AppendDataTableWidget(c, -1, path);
        IQElement *e = element(path);
        return tableOf(c->groupBox, e->jsonAttr.baseAlias());
    }
    // Adds a window row for path to a sub-window and clicks its button.
    TableEditWindow *openWindow(const QString &path, const QString &alias = QString())
    {
        DataWin *win = subWindow();
        IQElement *e = element(path);
        // Without an alias the element's own is used. The row's label gets this text as its object
        // name, which the lookup below depends on.
        const QString label = alias.isEmpty() ? e->jsonAttr.alias() : alias;
        const ValueKind kind = tablerules::kindOfType(e->jsonAttr.type());
        appendRow(win, kind, path, label);
        auto *labelField = win->groupBox->findChild<QLineEdit *>(label);
        if (!labelField)
            return nullptr;
        labelField->parentWidget()->findChild<QPushButton *>("pushButton")->click();
        // Asked right after the click with no events processed in between, so the window must be
        // registered during the click itself.
        return TableEditWindow::openedFor(generator.get(), path);
    }
    void appendRow(QWidget *target, ValueKind kind, const QString &path, const QString &label)
    {
        switch (kind) {
        case ValueKind::String:
            generator->AppendDataTableEditString(target, -1, path, label, "show data", 0, 1, 1, {});
            break;
        case ValueKind::Unsigned:
            generator->AppendDataTableEditU32(target, -1, path, label, "show data", 0, 1, 1, {}, 0, 0, -1);
            break;
        case ValueKind::Signed:
            generator->AppendDataTableEditS32(target, -1, path, label, "show data", 0, 1, 1, {}, 0, 0, -1);
            break;
        default:
            // Kinds other than text and whole numbers end up here. They pass the element's own
            // digit setting, where the integer calls pass -1.
            generator->AppendDataTableEditDouble(target, -1, path, label, "show data", 0, 1, 1, {}, 0, 0,
                                                 element(path)->jsonAttr.digit);
            break;
        }
    }
    std::string node(const QString &path) const { return printed(element(path)->jsonNode()); }
    int undoCount() const { return doc()->undoPatches.size(); }
    QStringList boxes() const
    {
        QStringList texts;
        // Each box becomes "kind:text" in the order shown, so one list comparison checks number,
        // order and wording.
        for (const ScriptedPrompts::Shown &s : fake.prompts.shown())
            texts.append(s.kind + ":" + s.text);
        return texts;
    }
};

inline QStringList rowTexts(const QTableWidget *table, int row)
{
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c)
        texts.append(table->item(row, c) ? table->item(row, c)->text() : QStringLiteral("<none>"));
    return texts;
}

} // namespace tablestest
