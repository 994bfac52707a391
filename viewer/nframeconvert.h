#pragma once
// Batch conversion of multi-frame captures, without widgets: plain RAW captures cut into one
// container per frame, and containers split into plain 16-bit RAW files. Inputs are mapped
// read-only; every output is built in memory and handed to a sink that writes it whole.

#include "imageobject.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

struct NFrameConvertSetting {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bpp = 0;
    int32_t bayer = 0;
    int32_t format = 0; // 0 plain RAW to containers, 1 containers to plain RAW
    int32_t align = 0;
    int32_t skip = 0;
    uint8_t compact = 0;
    uint8_t endian = 0;   // recorded only: input is always little endian
    uint8_t bitOrder = 0; // recorded only: input is always least significant bits first
    float expTime = 0;
    float gain = 0;
    float rGain = 0;
    float bGain = 0;
    int32_t expReg = 0;
    int32_t gainReg = 0;
};

// Where a run reports and writes. The default writes files atomically and logs with qWarning.
class BatchSink {
public:
    virtual ~BatchSink() = default;
    virtual bool makeFolder(const QString &path);
    // False keeps whatever file had the name before.
    virtual bool write(const OutputFile &file);
    virtual void warning(const QString &title, const QString &text);
    virtual void information(const QString &title, const QString &text);
    virtual void progress(int value);
    virtual void log(const QString &line);
};

// One input's bytes (a mapping or any buffer the caller keeps alive).
struct BatchInput {
    QString path;
    const uint8_t *data = nullptr;
    int64_t size = 0;
};

// The selected captures, each mapped read-only until the next load or destruction.
class MappedInputs {
public:
    MappedInputs() = default;
    MappedInputs(const MappedInputs &) = delete;
    MappedInputs &operator=(const MappedInputs &) = delete;

    // Maps the paths in order. Stops at the first that cannot be opened/mapped or is empty (the
    // ones before stay); otherwise reports success, or failure when nothing was given.
    void load(const QStringList &paths, BatchSink &sink);
    void clear();

    const QStringList &paths() const { return paths_; }
    const std::vector<BatchInput> &inputs() const { return inputs_; }

private:
    QStringList paths_;
    std::vector<std::unique_ptr<QFile>> files_;
    std::vector<BatchInput> inputs_;
};

// Bytes of one input frame, skip included (64-bit); 0 for a setting without a layout.
int64_t nframeFrameSize(const NFrameConvertSetting &s);

// True when the setting describes frames the containers can hold: a size, depth 10, 12 or 16, a
// width of whole packing groups and a line stride the raw-format record can store.
bool nframeSettingUsable(const NFrameConvertSetting &s);

// "<folder of path>/result".
QString nframeOutputFolder(const QString &path);
// The file name without its last suffix.
QString nframeBaseName(const QString &path);
// folder/base.vxraw for a single frame, else folder/base_FrameNNNNNN.vxraw.
QString nframeFramePath(const QString &folder, const QString &base, int64_t index, int64_t count);

// One frame's container in memory: raw-format, frame and frame-information blocks. `frame` holds
// the frame's bytes, skip included. False, with `out` untouched, when the frame does not fit.
bool writeVXRawFrame(std::vector<uint8_t> &out, const uint8_t *frame, int64_t length,
                     const NFrameConvertSetting &s, uint32_t index);

bool convertRawToVXRaw(const std::vector<BatchInput> &inputs, const NFrameConvertSetting &s, BatchSink &sink);
bool convertVXRawToRaw(const std::vector<BatchInput> &inputs, BatchSink &sink);

// The Convert button: checks that every selected file is loaded, then runs the setting's direction.
bool runBatchConversion(int pathCount, const std::vector<BatchInput> &inputs, const NFrameConvertSetting &s,
                        BatchSink &sink);
