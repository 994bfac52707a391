#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

class UIGenerator;
namespace uigentest {
class FakeMainWindow;
}

// The table editor steps of `uigen_trial page`, run in command-line order after the
// board steps:
//   --cell TAG@R,C=TEXT    a hand edit of cell R,C of TAG's open table-edit window,
//                          else of its in-place table
//   --lock TAG@R,C         the lock menu's action on cell R,C of TAG's colour matrix
//   --show TAG             the "show data" button of TAG's row
//   --table-button TAG=add-row|remove-row|add-column|remove-column[@R,C]
//                          a button of TAG's open window, with that current cell
//   --table-button TAG=+|-[@R,C]
//                          "+" or "-" of the array table of group TAG (R the
//                          member row), with that current cell
namespace tabletrial {

struct Step
{
    QString option;
    QString tag;
    QString op;      // --cell: the text; --table-button: the button
    int row = -1;
    int column = -1;
};

// True when option is a table step; error is set when its value is malformed.
bool parseStep(const char *option, const QString &value, QList<Step> &steps, QString &error);
bool runStep(uigentest::FakeMainWindow &fake, UIGenerator &generator, const Step &step);

// {"TAG": {"cells": [[...]], "locked": [[r, c]...], "checkBox": bool}} of every
// in-place table on the page; array tables (TAG the group) add "rows" (the row
// labels), "filler" ([[r, c]...]) and "columnButtons" ("+" and "-" shown).
QJsonObject tableStates(uigentest::FakeMainWindow &fake);
// {"TAG": {"title", "label", "rows", "columns", "cells"}} of every open window.
QJsonObject openWindows(uigentest::FakeMainWindow &fake, UIGenerator &generator);

} // namespace tabletrial
