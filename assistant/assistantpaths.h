#pragma once
// The JSON paths the assistant requests and shows, read from its ini file.

#include <QString>

// Elements of one AE exposure, in the order the ini keys name them.
struct AePathSet {
    QString meanLuma;
    QString cisTime;
    QString aGain;
    QString dGain;
    QString ispDGain;
    QString iso;
    QString dcgMode;
};

struct AwbPathSet {
    QString modeMainPath;
    QString mode;
    QString wbGainMainPath;
    QString rGain;
    QString grGain;
    QString gbGain;
    QString bGain;
};

struct SystemPathSet {
    QString sceneMainPath;
    QString mainScene;
    QString subScene;
    QString workModeMainPath;
    QString workMode;
};

struct EnvlvPathSet {
    QString mainPath;
    QString envlv;
};

// Main paths are requested from the board; the others name document elements.
// Up to two versions of AE paths; HDR paths per version and frame 0, 1, 2.
struct AssistantPathTable {
    static constexpr int kMaxVersions = 2;
    static constexpr int kHdrFrames = 3;

    QString aeMainPath;
    int versionNum = 0;
    QString fpsPath[kMaxVersions];
    AePathSet linearPaths[kMaxVersions];
    AePathSet hdrPaths[kMaxVersions][kHdrFrames];
    AwbPathSet awbPaths;
    SystemPathSet systemPaths;
    EnvlvPathSet envlvPaths[kMaxVersions];
};

// Reads the table from an INI file; a missing file or key gives empty paths (and no
// versions). Paths are joined by plain concatenation, nothing trimmed.
AssistantPathTable loadAssistantPaths(const QString &iniPath);

// The path of one HDR frame: prefix + the value's text before its last "*" + the frame
// digit + the text after it; a value without "*" stands on both sides of the digit.
QString hdrFramePath(const QString &prefix, const QString &value, int frame);
