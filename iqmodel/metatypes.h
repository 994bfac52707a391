#ifndef IQMODEL_METATYPES_H
#define IQMODEL_METATYPES_H

// Registers, by name, the types that travel through queued signals:
// "QVector<uint>", "QVector<int>", "QVector<double>", "QVector<QPoint>", "JsonAttr", "MsgItem".
// Call once before the application object exists (main, test fixtures); repeated calls are harmless.
void registerIqMetaTypes();

#endif
