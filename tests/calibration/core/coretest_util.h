/*
 * Overrides the core's hooks so that each call appends its arguments to a list in call order,
 * which a test reads afterwards. choose_iso_step must also answer: it returns choice, which is -1
 * unless the test sets it before the call. Nothing here clears the lists, so a test that checks a
 * single step empties them first.
 */
#pragma once
// A CalibrationCore that records what its hooks receive, for the core's tests.

#include "calibrationcore.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace calibtest {

class RecordingCore : public CalibrationCore
{
public:
    explicit RecordingCore(int platform) : CalibrationCore(platform) {}

    void send_debug_info(const QString &text) override { log << text; }
    int choose_iso_step(int maxIso, int lowerIso, int upperIso) override
    {
        asked.push_back({maxIso, lowerIso, upperIso});
        return choice;
    }
    void set_module_pages(const QStringList &disabledPages) override { disabled.push_back(disabledPages); }
    void set_sigma_use_point(std::optional<bool> state) override { sigma.push_back(state); }

    struct Asked
    {
        int maxIso;
        int lower;
        int upper;
        bool operator==(const Asked &o) const { return maxIso == o.maxIso && lower == o.lower && upper == o.upper; }
    };

    QStringList log;
    int choice = -1;
    std::vector<Asked> asked;
    std::vector<QStringList> disabled;
    std::vector<std::optional<bool>> sigma;
};

} // namespace calibtest
