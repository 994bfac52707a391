#pragma once
// The AIQ command channel's request record, frames and reply, without threads or widgets.

#include "boardexchange.h"

#include <QMetaType>
#include <QString>

// One request as it is queued to the worker: copied byte for byte.
struct AIQ_Portocol_Param_t
{
    char host[16] = {}; // IPv4 address text, NUL-terminated (at most 15 characters)
    qint32 port = 0;
    quint8 frame[kControlFrameSize] = {};
    quint32 dataLength = 0;
    quint8 *data = nullptr;
};
Q_DECLARE_METATYPE(AIQ_Portocol_Param_t)

constexpr quint16 kAiqCommand = 0x0080;
constexpr quint16 kAiqStartStreaming = 0x0102;
constexpr quint16 kAiqStopStreaming = 0x0103;

// "IGNORE", command 0x0080, the id, version "V2", data 80 00 00 00.
ControlFrame aiqStreamingFrame(quint16 id);
// The record of a streaming request; false when the host text does not fit its 15 characters
// (it is never cut: a cut address names another host).
bool buildAiqRequest(const QString &host, int port, quint16 id, AIQ_Portocol_Param_t *request);

// "Tool Server Mode: Tuning" (0), "... Capturing" (1), "... Streaming" (2), "... Stand By" (255),
// otherwise "Unknown Toolserver mode: " and the code.
QString aiqModeText(int code);

// The exchange of one request on a connected channel: the mode byte of a good reply, or -1 with
// the failure text ("Cmd(<id>): ..."; empty when stopped).
int aiqExchange(ByteChannel &channel, const AIQ_Portocol_Param_t &request, int waitMs, const StopToken &stop,
                QString *error);
// The request's frame id.
quint16 aiqRequestId(const AIQ_Portocol_Param_t &request);
