#ifndef IQMODEL_MSGITEM_H
#define IQMODEL_MSGITEM_H

#include <QString>
#include <QtGlobal>

class QObject;

// Answer header of a write request (12 bytes on the wire).
struct MsgWriteAnswerHeader {
    quint32 errorCode = 0;
    quint32 errorTextLength = 0;
    quint32 crc = 0;
};

// Answer header of a read request (12 bytes on the wire).
struct MsgReadAnswerHeader {
    quint32 errorCode = 0;
    quint32 jsonLength = 0;
    quint32 crc = 0;
};

// One read, write or status request to the board's command processor and its answer.
// A plain value: copied member by member, travels through queued signals as "MsgItem".
struct MsgItem {
    quint32 requestId = 0;
    quint32 requestKind = 0;
    QObject *requester = nullptr; // not owned
    QString errorText;
    bool failed = false;
    QString statusText;
    QString writeJson;
    MsgWriteAnswerHeader writeAnswerHeader;
    QString readJson;
    QString readAnswerJson;
    MsgReadAnswerHeader readAnswerHeader;
    quint32 statusRequestCode = 0;
    quint32 statusAnswerCode = 0;
    QString statusAnswerText;
    quint32 statusResult = 0;
};

#endif
