#pragma once

// A UI description + IQ file pair built from a compact table of nodes, loaded
// into a document (scene 0, no dialog) with its enum definitions. Numbered
// path segments are struct-list items (item 0 the template). A row without a
// value gets one derived from its path: distinct per member and valid for
// its type, so a reader or writer that swaps two paths shows.
#include "iqtest_util.h"

#include "prompts.h"

#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace iqtest {

struct CalibRow
{
    std::string path;        // e.g. "/wb_v21/autoPara/lightSources/1/name"
    std::string type;        // u8 … s32, f32, f64, bool, string, enum
    int size = 1;            // values of an array node ([1 size]); 1: a single value
    int digit = -1;          // decimals of a float node; -1: none given
    std::string enumDef;     // enum type of an enum node
    std::string value;       // JSON text of the value; empty: derived
};

struct CalibEnum
{
    std::string name;
    std::vector<std::pair<std::string, int>> texts;
};

using CalibRows = std::vector<CalibRow>;

// The AWB enum types; "AwbDoorType" gives number 2 to two texts.
std::vector<CalibEnum> awbEnums();

// The derived value of a path (JSON text), as the builder writes it.
std::string derivedValue(const CalibRow &row, const std::vector<CalibEnum> &enums = awbEnums());

class CalibDocument
{
public:
    explicit CalibDocument(const CalibRows &rows, const std::vector<CalibEnum> &enums = awbEnums());

    bool loaded = false;
    WorkDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<IQGroupFilter> doc;
    std::unique_ptr<JsonParser> parser;

    IQGroupFilter &operator*() { return *doc; }
    IQGroupFilter *operator->() { return doc.get(); }

    // The working JSON of a path as text, "" when missing.
    std::string json(const QString &path);
    // Saves through SaveIQFile and loads the file into a fresh document.
    bool saveAndReload();

    QString uiPath;
    QString iqPath;
};

// Tables of the calibration subtrees, per platform index 0 to 4.
CalibRows calibPlatformRows(int platform);

// Rows of one module family, shared by the platform tables.
CalibRows blcRows(int platform);
CalibRows lscRows(int platform, int tables = 2, int illuminants = 3, int resolutions = 2, int gridValues = 289);
CalibRows ccmRows(const char *root, int matrices = 3, int illuminants = 2);
CalibRows awbV21Rows(int lights = 3);
CalibRows awbV32Rows(int lights = 3, int blockWeights = 225);
CalibRows noiseRows(const char *module, const char *tuning, const CalibRows &isoKeys, int calibIso = 13,
                    const char *modes = "lcg,hcg");
CalibRows debayerRows(bool perIso);
CalibRows gicRows(int columns = 13);
CalibRows ldchRows();

// "a,b" -> {"a", "b"}.
std::vector<std::string> segmentsOfCommaList(const char *text);

// Appends b to a.
CalibRows &operator+=(CalibRows &a, const CalibRows &b);

} // namespace iqtest
