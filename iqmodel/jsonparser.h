#pragma once

#include "iqgroupfilter.h"
#include "jsonattr.h"
#include "jsontext.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

struct cJSON;

// Fills one parameter document: UI descriptions, IQ files with scenes and
// uapi files. One parser per document; runs in its owner's thread.
class JsonParser
{
public:
    explicit JsonParser(IQGroupFilter *document);

    // The whole file as text, line ends as LF: UTF-8 (bytes that are not are taken as Latin-1
    // characters), or UTF-16/32 when a byte-order mark says so, the mark kept as the first
    // character; empty when it cannot be read (*opened, when given, tells the two empty cases apart).
    static QString readTextFile(const QString &path, bool *opened = nullptr);
    // The file as text, parsed whole (iqjson::parse). A file that cannot be opened gives
    // neither a tree nor a refusal. Reports nothing.
    static iqjson::Parsed parseFile(const QString &path);
    // True when the last file that a loader of this parser read was refused as JSON: that
    // load changed nothing, and the refusal was shown in one box and one log line, so the
    // caller adds no failure box of its own.
    bool lastFileRefused() const { return lastRefused; }

    // UI description.
    void loadUIFile(const QString &path);
    void loadSensorCalibUI(const QString &path);
    static QMap<QString, QList<EnumItem>> parseEnumDefinitions(const QString &path);
    void parseAttributes(const QString &path, cJSON *object);
    static QStringList listSceneParamPaths(cJSON *node);
    static QString childPath(const QString &parentPath, const cJSON *node);
    void addObject(const QString &path, const JsonAttr &attr);

    // IQ files. Each loader returns true when this call loaded.
    QMap<QString, QString> readSceneList(const QString &path, QStringList &keys);
    bool loadIQFile(const QString &path);
    bool loadIQFileWithScene(const QString &path, int sceneIndex);
    void applyJsonToIQ(cJSON *modules);
    bool loadUapiFile(const QString &path);
    void createSubScene(cJSON *iqRoot, const QString &sourceKey, const QStringList &keepPaths,
                        const QString &mainName, const QString &subName);

    QString sceneIspName;

private:
    // parseFile for a loader: a refusal is shown (one box, one log line) and remembered.
    iqjson::Parsed readJsonFile(const QString &path);
    static QMap<QString, QString> sceneList(const cJSON *root, QStringList &keys);
    enum class Reporting { MismatchFile, LogOnly };
    // Loads the selected scene from newDocument, the file's parse, which it takes over.
    bool loadScene(const QString &path, cJSON *newDocument, const QString &selectedKey,
                   const QMap<QString, QString> &keyPaths, const QStringList &keys, bool baseUsesWorkingPaths,
                   Reporting reporting);
    void applyModules(cJSON *sceneIsp, Reporting reporting);
    cJSON *sceneIspOf(cJSON *sceneNode) const;
    void runDifferenceCheck(cJSON *newDocument);
    // Parses the UI description at path into jsonUI; null when the document already
    // holds a tree or the file does not parse.
    cJSON *takeUIDescription(const QString &path);
    // Registers the top group at groupPath over object and parses its members.
    void addTopGroup(const QString &groupPath, const QString &recordName, cJSON *root, cJSON *object);

    cJSON *currentRoot = nullptr; // not owned
    bool lastRefused = false;
    IQGroupFilter *document = nullptr; // not owned

    // ------------------------------------------------------------------
    // Board answers (jsonparser_replies.cpp) and the sensor list file
    // (sensorlist.cpp).
public:
    // Applies the answer [{"path": P, "value": V}] to the node at P. Runs in
    // the document's own thread and takes no lock: a caller in another thread
    // hands the text to that thread with a blocking queued call. A value that
    // does not fit the node is refused with a log line and changes nothing.
    bool getJsonParam(const QString &answer);
    // As getJsonParam for a struct whose leaf members arrive one by one.
    bool getJsonParamForNoGroupParam(const QString &answer);

    // Sensor names of the file's "CIS_List", in file order.
    QStringList getCISList(const QString &path);
    // Copies the entry of that name into the "/sensor_calib" group.
    bool loadSensorCalibFromCISList(const QString &path, const QString &name);
    // Stores the working "/sensor_calib" under that name, last in "CIS_List".
    // A missing file is started; the file is replaced only once written whole.
    bool saveSensorCalibToCISList(const QString &path, const QString &name);

private:
    // The checks shared by both answer members; the node at "path", or null.
    IQObject *answerTarget(const QString &answer, cJSON *&parsed, cJSON *&value);
};
