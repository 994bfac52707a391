#ifndef IQMODEL_JSONATTR_H
#define IQMODEL_JSONATTR_H

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

struct cJSON;

// The attributes of one node of the UI description, parsed from its attribute string,
// e.g. type='u16', size='[1 17]', range='[0 4095]', default='[0]', alias='Gain'.
// A plain value: each node holds its own copy; copies cross threads as the metatype "JsonAttr".
class JsonAttr
{
public:
    // Largest rows x columns accepted from a "size" entry; larger sizes are malformed.
    static constexpr qint64 kMaxValueCount = 1000000;
    // Largest number of values all entries of one UI description may declare together.
    static constexpr qint64 kMaxDocumentValueCount = 16 * 1024 * 1024;

    // rows x columns the "size" entry of an attribute string makes a leaf hold,
    // by the same rules as parsing it (1 when absent, dynamic or malformed). Logs nothing.
    static qint64 declaredValueCount(const QString &attributes);

    // Starting values with empty texts.
    JsonAttr();
    // Parses the attribute member `node` ("@" + member name). A null node gives the
    // starting values with an empty name; a node that is not a string is read as an
    // empty attribute string. The node is only read.
    explicit JsonAttr(const cJSON *node);

    QString name() const { return m_name; }
    QString type() const { return m_type; }
    QString alias() const { return m_alias; }
    QString baseAlias() const { return m_baseAlias; }
    QString uiModule() const { return m_uiModule; }
    QString uiModuleParam() const { return m_uiModuleParam; }
    QString defaultString() const { return m_defaultString; }
    QString defaultEnum() const { return m_defaultEnum; }
    QStringList defaultStrings() const { return m_defaultStrings; }
    QVector<double> defaultDoubles() const { return m_defaultDoubles; }
    QVector<int> defaultInts() const { return m_defaultInts; }
    QVector<uint> defaultUInts() const { return m_defaultUInts; }
    bool defaultBool() const { return m_defaultBool; }

    // index 0: rows, 1: columns.
    int size(int index) const { return index == 0 ? m_rows : m_columns; }
    // index 0: minimum, 1: maximum.
    float range(int index) const { return index == 0 ? m_minimum : m_maximum; }

    bool isArray() const { return m_array; }
    bool isDynamic() const { return m_dynamic; }
    bool isDynamic1() const { return dynamicMode == 1; }
    bool isDynamic2() const { return dynamicMode == 2; }
    bool isAliasPrefixed() const { return m_aliasPrefixed; }

    void setAlias(const QString &alias) { m_alias = alias; }
    void setAliasPrefixed(bool prefixed) { m_aliasPrefixed = prefixed; }
    // Refuses sizes below 1 with a debug line; the array flag is not changed.
    void setSize(int rows, int columns);

    // Brackets removed, split at commas when there is one, otherwise at blanks; blank parts dropped.
    static QStringList splitNumberList(const QString &text);
    // As splitNumberList, each item simplified.
    static QStringList splitTextList(const QString &text);

    QString order;
    QString notes;
    QString ref;
    int digit = -1;
    int dynamicMode = 0;
    bool hide = false;
    bool readOnly = false;
    bool backgroundImage = false;
    QString enumDef;
    QVector<double> dataX;

private:
    // Calls entry(key, value) for each key='value' pair of an attribute string.
    static void scanEntries(const QString &attributes, const std::function<void(const QString &, const QString &)> &entry);
    // The size entry's rows and columns; false when malformed (nothing logged).
    static bool readSize(const QString &value, int &rows, int &columns, bool &dynamic);
    void parse(const QString &attributes);
    void applyEntry(const QString &key, const QString &value);
    void applySize(const QString &value);
    void applyRange(const QString &value);
    void applyDigit(const QString &value);
    void applyDefault(const QString &value);
    void applyDataX(const QString &value);
    void complete();
    qint64 valueCount() const { return qint64(m_rows) * m_columns; }

    QString m_name;
    QString m_type;
    QString m_alias;
    QString m_baseAlias;
    QString m_uiModule;
    QString m_uiModuleParam;
    int m_rows = 1;
    int m_columns = 1;
    float m_minimum = -5050;
    float m_maximum = -5050;
    bool m_dynamic = false;
    bool m_array = false;
    bool m_aliasPrefixed = false;
    QString m_defaultString;
    QStringList m_defaultStrings;
    QVector<double> m_defaultDoubles;
    QVector<int> m_defaultInts;
    QVector<uint> m_defaultUInts;
    bool m_defaultBool = false;
    QString m_defaultEnum;
};

#endif
