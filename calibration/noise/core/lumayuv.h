#pragma once
// The luma YUV generation of the YNR calibration without its widgets and programs: the pipeline
// table of the simulation (black level, defect correction, white-balance gain, demosaic,
// crosstalk, gamma, colour conversion and the dumped 4:2:2 conversion; no noise reduction), the
// name of a capture's YUV file, the manual white-balance renaming of capture names, and the
// per-ISO sequence (configuration, conversion, four simulations) with its log lines.
//
// generate_luma_yuv runs on the caller's worker thread; the runner does the file and process work
// (the page implements it with the simulator bridge, tests with a fake) and is used from that
// thread only.

#include "iqmodel/calib/calibrecords.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

extern const char *const kLumaYuvSuffix; // "v2070", the output-name suffix given to the simulator

// The 26 rows, cleared and filled (version "V1", no PNG dumps; CONV422 and CGC dump YUV).
void build_luma_yuv_pipeline(PipelineRow *rows);

// raw + "_conv422_422SP_8b.yuv_v2070.yuv"
std::string luma_yuv_path(const std::string &raw);

// A white-balance gain as the capture names carry it: gain x 1024, rounded half away from zero.
int manual_wb_gain_code(double gain);

// The new name of a capture when the manual white balance (codes r and b) differs from the gains
// its name carries in fields 7 and 8 (fields: the name without folder and extension, split at "_",
// empty parts dropped): folder + "/" + fields 0..6 + "_" r "_" b "_" field 9 "_" field 10 + ".raw".
// No rename, with the reason, when the gains already match, the name has fewer than 11 fields or
// field 7 or 8 is not a whole number.
struct WbRename
{
    bool rename = false;
    std::string path;   // the new path when renaming
    std::string reason; // why not, otherwise
};
WbRename manual_wb_rename_target(const std::string &path, int r, int b);

// What the runner writes one ISO's configuration from.
struct LumaYuvConfigRequest
{
    const PipelineRow *rows = nullptr; // kPipelineRows
    int width = 0;
    int height = 0;
    int settingIndex = 0;
    int sensorMode = 0;
    int platform = 0;
    int isoIndex = 0; // ladder position of the ISO
};

class LumaYuvRunner
{
public:
    virtual ~LumaYuvRunner() = default;
    // Composes and writes the configuration; false with the reason when it was refused or not written.
    virtual bool write_config(const LumaYuvConfigRequest &request, std::string *reason) = 0;
    // Converts it to the simulator's page; false with the reason when no fresh page stands.
    virtual bool convert(const std::atomic<bool> *cancel, std::string *reason) = 0;
    // Simulates one capture; true when its YUV file stands at `yuv` afterwards.
    virtual bool simulate(const std::string &raw, const std::string &yuv, const std::atomic<bool> *cancel) = 0;
};

struct LumaYuvJob
{
    std::vector<int> isos;                       // the page's ISOs, in order
    std::vector<std::vector<std::string>> sets;  // per ISO, its captures in slot order
    int isoTable[kCalibIsoCount] = {};           // the page's ISO of every ladder position
    int width = 0;
    int height = 0;
    int sensorMode = 0;
    int platform = 0;
};

struct LumaYuvOutcome
{
    int generated = 0;              // captures whose YUV file was made
    int failed = 0;                 // captures whose simulation left none
    std::vector<int> skippedIsos;   // ISOs without slot, configuration or conversion
    bool cancelled = false;
};

// Per ISO: its slot, configuration and conversion (an ISO lacking one is skipped with
// "->ERROR(YNR & MFNR): ISO <n>: <reason>, skipped."), then each capture simulated with
// "->INFO(YNR & MFNR): Calculating <percent>%" or "->INFO(YNR & MFNR): <file> generate failure!";
// at the end "->INFO(YNR & MFNR): YUV calculation completed.". A set cancel flag stops between
// steps without the closing line.
LumaYuvOutcome generate_luma_yuv(const LumaYuvJob &job, LumaYuvRunner &runner,
                                 const std::function<void(const std::string &)> &sink,
                                 const std::atomic<bool> *cancel = nullptr);
