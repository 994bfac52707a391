#pragma once
// The common start of the trial programs: an offscreen QApplication, then the command named by
// the first argument, given the rest.

#include <QString>
#include <QStringList>

#include <functional>
#include <map>

using TrialCommand = std::function<int(const QStringList &args)>;

// Qt sees the program name only (it would take --platform for itself). Without a command, or
// with one the table lacks, returns usage("no command") or usage("unknown command").
int runTrialCommand(int argc, char **argv, const std::map<QString, TrialCommand> &commands,
                    const std::function<int(const char *message)> &usage);
