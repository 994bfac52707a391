#pragma once
// The exchanges of the I2C and JSON-to-binary tools and of the AIQ command channel, over a
// ByteChannel. Each reports its failure texts as it finds them; a stopped run reports nothing.

#include "boardexchange.h"

#include <QString>

#include <functional>

// The most bytes of I2C transfer output taken (1024 register bytes print about 5 KiB).
constexpr qint64 kI2cOutputCap = 16 * 1024;
// The largest conversion program, JSON file or converted binary the JSON-to-binary tool moves.
constexpr qint64 kJ2sFileCap = 64 * 1024 * 1024;

// Result codes of the tools' reports.
constexpr int kReportFailure = -1;
constexpr int kReportLine = 0;
constexpr int kReportSuccess = 1;

// One run of a tool: its channel, stop token and waits, and where its texts go.
struct ToolRun
{
    ByteChannel &channel;
    const StopToken &stop;
    BoardToolTimes times;
    std::function<void(int code, const QString &text)> report;

    void fail(const QString &text) const;
    void line(const QString &text) const;
};

// I2C: the board's transfer program is present. 0x81 when it is; the reply's status value when
// it is not; 0xFFFF when no valid reply came.
quint16 ProcessCheckI2C(const ToolRun &run);
// I2C: the board ran the write command text.
bool ProcessWriteI2C(const ToolRun &run, const QString &cmdText);
// I2C: the read command's output, CRC-32 checked, into result (cleared first); an announced
// output above `cap` is refused.
bool ProcessReadI2C(const ToolRun &run, const QString &cmdText, QByteArray *result, qint64 cap = kI2cOutputCap);

// JSON-to-binary: the board's AIQ version text (line feeds removed); empty on failure.
QString ProcessGetAiqVersion(const ToolRun &run);
// JSON-to-binary: sends the conversion program (0x3002) or the JSON file (0x3003).
bool ProcessSendJson2BinTool(const ToolRun &run, const QByteArray &bytes);
bool ProcessSendJson2BinJson(const ToolRun &run, const QByteArray &bytes);
// JSON-to-binary: converts and fetches the binary into `bin`; announced sizes above `cap` are
// refused. Writing the file is the caller's.
bool ProcessRecvBinFile(const ToolRun &run, QByteArray *bin, qint64 cap = kJ2sFileCap);
