// Stand-ins until these slots are built: each traces its call, warns and builds,
// writes and sends nothing.
#include "uigenerator.h"

#include "generatortrace.h"

int UIGenerator::slotSendToToolServer(int commandID, const char *data, uint dataSize)
{
    generatortrace::trace("slotSendToToolServer", commandID, data, dataSize);
    warnNotBuilt("slotSendToToolServer", "board link", QStringLiteral("command %1").arg(commandID));
    return 1;
}

int UIGenerator::slotReceiveFromToolServer(QString dataRec, int onlyUpdateUI, QString widgetTag, QString cellType)
{
    generatortrace::trace("slotReceiveFromToolServer", dataRec, onlyUpdateUI, widgetTag, cellType);
    warnNotBuilt("slotReceiveFromToolServer", "board link", widgetTag);
    return 1;
}

int UIGenerator::slotReadCellData(QString widgetTag, QString cellType)
{
    generatortrace::trace("slotReadCellData", widgetTag, cellType);
    warnNotBuilt("slotReadCellData", "board link", widgetTag);
    return 1;
}

int UIGenerator::slotWriteCellData(QString widgetTag)
{
    generatortrace::trace("slotWriteCellData", widgetTag);
    warnNotBuilt("slotWriteCellData", "board link", widgetTag);
    return 1;
}

int UIGenerator::slotWriteCellDataOneCombo(QString widgetTag)
{
    generatortrace::trace("slotWriteCellDataOneCombo", widgetTag);
    warnNotBuilt("slotWriteCellDataOneCombo", "board link", widgetTag);
    return 1;
}

void UIGenerator::AutoWriteParam(QString fullPath)
{
    generatortrace::trace("AutoWriteParam", fullPath);
    warnNotBuilt("AutoWriteParam", "board link", fullPath);
}
