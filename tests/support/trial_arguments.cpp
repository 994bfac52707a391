/*
 * Sorts the words in one pass, adding to what `out` already holds.
 */
#include "trial_arguments.h"

bool parseTrialArguments(const QStringList &args, const QStringList &flagNames, TrialArguments &out)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (!a.startsWith(QLatin1String("--"))) {
            out.positional << a;
        } else if (flagNames.contains(a)) {
            out.flags << a;
            out.ordered.emplace_back(a, QString());
        } else {
            if (i + 1 >= args.size())
                return false;
            // The next word is taken whatever it looks like: "--a --b" makes "--b" the value of
            // "--a".
            out.values[a] = args[++i];
            out.ordered.emplace_back(a, args[i]);
        }
    }
    return true;
}
