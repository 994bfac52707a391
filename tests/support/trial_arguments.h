#pragma once
// The command lines of the trial programs: "--option value" pairs and flags after the command;
// the rest are positional.

#include <QString>
#include <QStringList>

#include <map>
#include <utility>
#include <vector>

struct TrialArguments
{
    std::map<QString, QString> values; // an option given twice keeps its last value
    QStringList flags;
    QStringList positional;
    // Every option and flag in command-line order (a flag with an empty value).
    std::vector<std::pair<QString, QString>> ordered;

    bool has(const char *name) const { return values.count(QLatin1String(name)) > 0; }
    QString value(const char *name) const
    {
        const auto it = values.find(QLatin1String(name));
        return it == values.end() ? QString() : it->second;
    }
};

// `flagNames` are the options without a value. False when the last option lacks its value.
bool parseTrialArguments(const QStringList &args, const QStringList &flagNames, TrialArguments &out);
