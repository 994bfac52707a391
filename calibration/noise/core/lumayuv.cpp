/*
 * Prepares and runs the simulations that turn raw captures into YUV files, leaving file and
 * process work to the runner passed in. For each ISO the sequence finds its ladder slot, has a
 * configuration written and converted, and only then simulates that ISO's captures, because they
 * depend on the converted configuration. A failure before the captures skips the whole ISO, while
 * a failed capture is only counted and the next one goes on. The gain coding and the renaming
 * target are separate helpers that compute values and touch no files.
 */
#include "calibration/noise/core/lumayuv.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

const char *const kLumaYuvSuffix = "v2070";

void build_luma_yuv_pipeline(PipelineRow *rows)
{
    struct Row
    {
        const char *module;
        uint8_t enable, dbgyuv;
    };
    // The position in this list is the row index in the pipeline. The array is sized by
    // kPipelineRows, so an entry too many does not compile, but one too few would leave a null
    // module name.
    static const Row kRows[kPipelineRows] = {
        {"BLC", 1, 0},       {"DPC", 1, 0},      {"AWBG", 1, 0},      {"HDR_MERGE", 0, 0},    {"BAYER_NR", 0, 0},
        {"LSC", 0, 0},       {"LSC2", 0, 0},     {"HDR_TMO", 0, 0},   {"ADRC", 0, 0},         {"GIC", 0, 0},
        {"VXDM", 1, 0},      {"CTK", 1, 0},      {"VXGAMMA", 1, 0},   {"WDR", 0, 0},          {"VXDEHAZE", 0, 0},
        {"CSM", 1, 0},       {"CONV422", 1, 1},  {"VXCNR", 0, 0},     {"MFNR", 0, 0},         {"VXUVNR", 0, 0},
        {"Y_NR", 0, 0},      {"VXSHARPEN", 0, 0}, {"VXEDGEFILTER", 0, 0}, {"SCALING", 0, 0},  {"CGC", 0, 1},
        {"FISH", 0, 0},
    };
    std::memset(rows, 0, sizeof(PipelineRow) * kPipelineRows);
    for (int i = 0; i < kPipelineRows; ++i)
        fill_pipeline_row(rows, i, kRows[i].module, kRows[i].enable, "V1", 0, kRows[i].dbgyuv);
}

std::string luma_yuv_path(const std::string &raw) { return raw + "_conv422_422SP_8b.yuv_" + kLumaYuvSuffix + ".yuv"; }

int manual_wb_gain_code(double gain)
{
    const double v = std::round(gain * 1024.0);
    // Saturates because converting a double beyond the int range is undefined. A gain of 1.9 gives
    // 1945.6 and so 1946.
    return v >= double(INT_MAX) ? INT_MAX : (v <= double(INT_MIN) ? INT_MIN : int(v));
}

namespace {

// A decimal whole number that fits an int, with an optional sign.
bool wholeNumber(const std::string &text, int &value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // An empty text or a lone sign is refused; value is written only on success.
    if (i == text.size())
        return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
        // Checking after each digit keeps v far from overflow however long the text is. The limit
        // is one above INT_MAX so that -2147483648 gets through; the same number without the minus
        // is refused below.
        if (v > 2147483648LL)
            return false;
    }
    v = negative ? -v : v;
    if (v > INT_MAX || v < INT_MIN)
        return false;
    value = int(v);
    return true;
}

std::vector<std::string> fieldsOf(const std::string &name)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = name.find('_', start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Leading, trailing and doubled underscores make no field, so "a__b_" gives a and b, and
        // field numbers count only the parts that hold text.
        if (!part.empty())
            fields.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return fields;
}

} // namespace

WbRename manual_wb_rename_target(const std::string &path, int r, int b)
{
    WbRename result;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Searched after the folder is cut off, so a dot in a folder name is not taken for the
    // extension.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    const std::vector<std::string> fields = fieldsOf(name);
    if (fields.size() < 11) {
        result.reason = "the name has " + std::to_string(fields.size()) + " fields, not the 11 of a capture name";
        return result;
    }
    int carriedR = 0, carriedB = 0;
    if (!wholeNumber(fields[7], carriedR)) {
        result.reason = "field 7 (\"" + fields[7] + "\") is not a whole number";
        return result;
    }
    if (!wholeNumber(fields[8], carriedB)) {
        result.reason = "field 8 (\"" + fields[8] + "\") is not a whole number";
        return result;
    }
    // The comparison is between numbers, so a field written "01024" matches a code of 1024 and
    // causes no rename.
    if (carriedR == r && carriedB == b) {
        result.reason = "the name already carries these gains";
        return result;
    }
    // The name is rebuilt from its fields, so repeated underscores collapse, fields after the
    // eleventh are dropped and the extension becomes .raw. With codes 1946 and 1500,
    // a_b_c_d_e_f_g_1024_1024_h_i.raw becomes a_b_c_d_e_f_g_1946_1500_h_i.raw.
    std::string renamed = folder + "/";
    for (int i = 0; i < 7; ++i)
        renamed += fields[size_t(i)] + "_";
    renamed += std::to_string(r) + "_" + std::to_string(b) + "_" + fields[9] + "_" + fields[10] + ".raw";
    result.rename = true;
    result.path = renamed;
    return result;
}

LumaYuvOutcome generate_luma_yuv(const LumaYuvJob &job, LumaYuvRunner &runner,
                                 const std::function<void(const std::string &)> &sink, const std::atomic<bool> *cancel)
{
    LumaYuvOutcome outcome;
    const auto log = [&](const std::string &line) {
        if (sink)
            sink(line);
    };
    // Asking also records the cancellation in outcome, so callers only have to return.
    const auto stopped = [&]() {
        if (cancel && cancel->load()) {
            outcome.cancelled = true;
            return true;
        }
        return false;
    };
    PipelineRow rows[kPipelineRows];
    build_luma_yuv_pipeline(rows);
    const int n = int(job.isos.size());
    for (int i = 0; i < n; ++i) {
        if (stopped())
            return outcome;
        const int iso = job.isos[size_t(i)];
        const auto skip = [&](const std::string &reason) {
            outcome.skippedIsos.push_back(iso);
            log("->ERROR(YNR & MFNR): ISO " + std::to_string(iso) + ": " + reason + ", skipped.");
        };
        int slot = -1;
        for (int s = 0; s < kCalibIsoCount && slot < 0; ++s)
            if (job.isoTable[s] == iso)
                slot = s;
        if (slot < 0) {
            skip("no slot in the ISO table");
            continue;
        }
        LumaYuvConfigRequest request;
        request.rows = rows;
        request.width = job.width;
        request.height = job.height;
        request.settingIndex = 0;
        request.sensorMode = job.sensorMode;
        request.platform = job.platform;
        request.isoIndex = slot;
        std::string reason;
        if (!runner.write_config(request, &reason)) {
            skip(reason.empty() ? "the configuration was not written" : reason);
            continue;
        }
        if (stopped())
            return outcome;
        if (!runner.convert(cancel, &reason)) {
            // Checked before skipping, so an ISO whose conversion ended through cancellation is
            // not reported as an error.
            if (stopped())
                return outcome;
            skip(reason.empty() ? "the configuration was not converted" : reason);
            continue;
        }
        const std::vector<std::string> empty;
        // An ISO without an entry in sets gets the empty list and simulates nothing. Both choices
        // are const objects of one type, so the reference binds without copying.
        const std::vector<std::string> &set = size_t(i) < job.sets.size() ? job.sets[size_t(i)] : empty;
        for (size_t j = 0; j < set.size(); ++j) {
            if (stopped())
                return outcome;
            const std::string yuv = luma_yuv_path(set[j]);
            const bool made = runner.simulate(set[j], yuv, cancel);
            // A capture during which the cancel flag was set counts neither as generated nor as
            // failed, whatever simulate returned.
            if (stopped())
                return outcome;
            if (made) {
                ++outcome.generated;
                char percent[32];
                // Progress assumes four captures per ISO and goes by position, so skipped ISOs and
                // failed captures still move it on. With two ISOs, the second capture of the
                // second gives 6 / 8, or 75.00%.
                const float done = 100.0f * float(4 * i + int(j) + 1) / float(4 * n);
                std::snprintf(percent, sizeof percent, "%.2f%%", double(done));
                log(std::string("->INFO(YNR & MFNR): Calculating ") + percent);
            } else {
                ++outcome.failed;
                const size_t slash = yuv.rfind('/');
                log("->INFO(YNR & MFNR): " + (slash == std::string::npos ? yuv : yuv.substr(slash + 1)) +
                    " generate failure!");
            }
        }
    }
    log("->INFO(YNR & MFNR): YUV calculation completed.");
    return outcome;
}
