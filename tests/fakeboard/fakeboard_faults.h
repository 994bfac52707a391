#pragma once
// The faults of the demo board's command line, "--fault KIND[:ARG]": each names one fault of
// FakeBoard::scriptFault (the next parameter answer) or FakeBoard::scriptControlFault (the next
// control reply, or the next announced stream).

#include "fakeboard.h"

#include <QString>
#include <QStringList>

struct FakeFaultOption {
    bool control = false; // a control-frame fault; else a parameter-answer fault
    FakeBoardFault answer;
    FakeControlFault frame;
};

// Reads "KIND[:ARG]"; false, with *error naming the option, for an unknown kind or an argument
// that is missing, not wanted or not a number.
bool parseFaultOption(const QString &text, FakeFaultOption *out, QString *error);

// One line per kind: its spelling with its argument, and what it does.
QStringList faultOptionHelp();
