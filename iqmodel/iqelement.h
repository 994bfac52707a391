#pragma once

#include "iqobject.h"

#include <QStringList>
#include <QVector>

#include <functional>

// A typed leaf of the IQ tree. The cache holds the value; every setter also
// writes it into the working document at fullPath (looked up afresh each time).
class IQElement : public IQObject
{
    Q_OBJECT
public:
    // With a JSON root, the attribute default is written at once.
    IQElement(const QString &fullPath, const JsonAttr &attr, cJSON *jsonRoot, IQNodeRegistry *registry);
    // Copy of another node's identity with an empty cache; writes nothing.
    explicit IQElement(const IQObject &other);

    bool boolValue() const { return boolVal; }
    QString stringValue() const { return stringVal; }
    QStringList stringList() const { return stringListVal; }
    int intValue() const { return intVal; }
    uint uintValue() const { return uintVal; }
    double doubleValue() const { return doubleVal; }
    QVector<int> intArray() const { return intArrayVal; }
    QVector<uint> uintArray() const { return uintArrayVal; }
    QVector<double> doubleArray() const { return doubleArrayVal; }

    void setBoolValue(bool value);
    void setIntValue(int value);
    void setUIntValue(uint value);
    void setDoubleValue(double value);
    void setStringValue(const QString &value);
    void setIntArray(const QVector<int> &values);
    void setUIntArray(const QVector<uint> &values);
    void setDoubleArray(const QVector<double> &values);
    void setStringList(const QStringList &values);
    // value may be changed (fixed-size arrays are padded or cut to the node).
    void setValueFromJson(cJSON *value);

    void reloadValue();
    bool resize(int rows, int columns);

    // Writes a whole array in a new shape: the cache takes the values, the size becomes
    // rows x columns and the node is rebuilt, as rows of `columns` values when it held
    // rows, else as one flat list. A shorter list is padded with zeros (empty strings)
    // to rows x columns; a longer one is written whole. Writes nothing and answers false
    // for an element that is not an array of that kind, a missing node or a count
    // below 1. Used for every change of an array's length.
    bool writeShaped(int rows, int columns, const QVector<int> &values);
    bool writeShaped(int rows, int columns, const QVector<uint> &values);
    bool writeShaped(int rows, int columns, const QVector<double> &values);
    bool writeShaped(int rows, int columns, const QStringList &values);

    // Takes every cached value of another element (item copies).
    void copyCacheFrom(const IQElement &other);

signals:
    void signalBoolValueChanged(bool);
    void signalIntValueChanged(int);
    void signalUIntValueChanged(uint);
    void signalDoubleValueChanged(double);
    void signalStringValueChanged(QString);
    void signalIntArrayValueChanged(QVector<qint32>);
    void signalUIntArrayValueChanged(QVector<quint32>);
    void signalDoubleArrayValueChanged(QVector<double>);
    void signalStringListValueChanged(QStringList);

private:
    void writeDefault();
    template <typename T>
    void writeNumberArray(const QVector<T> &values, T &single, QVector<T> &cache);
    bool followsDocumentSize() const;
    // Replaces the node by an array of count items made by makeItem(k), grouped in rows
    // of `columns` when the node held rows; false when there is no node to replace.
    bool rebuildNode(int count, int columns, const std::function<cJSON *(int)> &makeItem);
    template <typename T>
    bool writeShapedNumbers(int rows, int columns, QVector<T> values, QVector<T> &cache, T &single);

    bool boolVal = false;
    QString stringVal;
    QStringList stringListVal;
    int intVal = 0;
    uint uintVal = 0;
    double doubleVal = 0.0;
    QVector<int> intArrayVal;
    QVector<uint> uintArrayVal;
    QVector<double> doubleArrayVal;
};
