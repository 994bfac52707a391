/*
 * Prepares a headless Qt unless the caller chose a platform, then looks up the command and passes
 * on its result.
 */
#include "trial_main.h"

#include <QApplication>

#include <cstdlib>

int runTrialCommand(int argc, char **argv, const std::map<QString, TrialCommand> &commands,
                    const std::function<int(const char *message)> &usage)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // QApplication keeps a reference to this count, so it is declared before app and outlives it.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    if (args.isEmpty())
        return usage("no command");
    const auto command = commands.find(args.first());
    if (command == commands.end())
        return usage("unknown command");
    return command->second(args.mid(1));
}
