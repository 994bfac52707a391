#pragma once

#include "enumitem.h"
#include "iqelement.h"
#include "iqobject.h"
#include "jsonattr.h"
#include "calib/calibrecords.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <type_traits>

struct cJSON;
class QTreeWidget;

// One sub scene of a loaded IQ file.
struct SceneInfo
{
    QString key;
    QString path;
    cJSON *node = nullptr; // points into the document's jsonIQ; not owned
    QStringList paramPaths;
    bool firstSubScene = false;
    QString mainName;
    QString subName;
    QString baseKey;
};

// The loaded parameter document of one tool window. It owns the working
// document (jsonUI), the IQ file and uapi documents, every node of its tree
// (through its node registry) and the undo/redo patches.
class IQGroupFilter : public QObject
{
    Q_OBJECT
public:
    IQGroupFilter();
    ~IQGroupFilter() override;

    QMap<QString, QString> aliasMap;
    cJSON *jsonUI = nullptr;
    cJSON *jsonIQ = nullptr;
    SceneInfo currentScene;
    QStringList sceneKeys;
    QStringList sceneParamPaths;
    QMap<QString, SceneInfo> scenes;
    IQGroup *rootGroup = nullptr;
    cJSON *jsonUapi = nullptr;
    IQNodeRegistry registry; // path map + owned nodes
    IQPathMap &pathMap = registry.pathMap;
    QList<cJSON *> redoPatches;
    QList<cJSON *> undoPatches;
    bool iqLoaded = false;
    bool uapiLoaded = false;
    QMap<QString, QList<EnumItem>> enumDefs;

    // Node creation and lookups.
    bool AddObject(const QString &fullPath, const JsonAttr &attr, cJSON *jsonRoot);
    // Path-map lookups; the typed ones give null for a node of another kind.
    IQElement *GetElement(const QString &path) const;
    IQGroupArray *GetGroupArray(const QString &path) const;
    IQObject *GetObject(const QString &path) const;
    IQObject *FindObject(const QString &path) const; // under the lookup lock
    IQObject *FindTopGroup(const QString &name) const;
    static cJSON *GetJsonNode(const QString &path, cJSON *root);
    static int ParseIndex(const QString &text);
    static cJSON *FindSceneIspNode(cJSON *sceneNode);

    // Scenes.
    void AddSubScene(const QString &subName, const QStringList &paramPaths);
    void UpdateSceneFromWorking(const QString &key);

    // Flattening into view nodes for page generation. The nesting depth
    // belongs to each call, so workers may flatten at the same time.
    bool FlattenGroup(IQGroup *group, IQGroup *view);
    bool FlattenGroupItem(IQGroup *group, IQGroupArray *view, int item);
    bool FlattenGroupArray(IQGroupArray *array, IQGroupArray *view);

    void UpdateModuleTree(QTreeWidget *tree);
    void UpdateGroupTree(IQGroup *group, QTreeWidget *tree);

    static void AppendMismatchLine(const QString &line, const QString &fileName);

    // Patches (the caller releases every returned patch).
    cJSON *CreatePatch(const QString &nodePath, cJSON *from, cJSON *to);
    cJSON *CreateReversePatch(const QString &nodePath, cJSON *from, cJSON *to);
    cJSON *GeneratePatch(const QString &widgetTag, cJSON *baselineRoot);
    cJSON *ApplyNodePatch(const QString &fullPath, cJSON *sourceRoot, cJSON *targetRoot);

    // Releases every patch of both undo lists.
    void clearUndoRedo();

signals:
    void signalUpdateUndoRedoList(QString widgetTag);

private:
    bool flattenGroupAt(IQGroup *group, IQGroup *view, int depth);
    bool flattenGroupItemAt(IQGroup *group, IQGroupArray *view, int item, int depth);
    // Clears tree; true when there is a document to fill it from.
    bool resetTree(QTreeWidget *tree) const;
    void fillTree(const QList<IQObject *> &members, QTreeWidget *tree, bool withWpcAdjust);

    // ------------------------------------------------------------------
    // Typed value access by path (iqgroupfilter_access.cpp).
    // One value or one buffer per call, addressed by a node's full path.
    // Integer buffers are typed: the caller's type gives stride and width,
    // the node's type word only decides which members accept the node.
    // Readers cut values to the caller's width; writers extend from the
    // caller's type and cut to the node's width. Array readers return the
    // number of values copied (-1 on failure); everything else returns
    // success. A failing call logs one line and writes nothing. No lock:
    // use the document from its own thread.
public:
    bool ReadBoolValueFromJsonIQ(const QString &path, bool *value);
    template <typename T>
    bool ReadUIntValueFromJsonIQ(const QString &path, T *value)
    {
        return readUIntValue(path, outputBuffer(value));
    }
    bool ReadFloatValueFromJsonIQ(const QString &path, float *value);
    // UTF-8, cut at capacity - 1 bytes on a character boundary, NUL-terminated.
    bool ReadStringValueFromJsonIQ(const QString &path, char *text, int capacity);
    bool ReadStringValueFromJsonIQ(const QString &path, QString &text);
    template <typename T>
    int ReadIntArrayFromJsonIQ(const QString &path, T *values, int count)
    {
        return readIntegerArray(path, outputBuffer(values), count, false);
    }
    template <typename T>
    int ReadUIntArrayFromJsonIQ(const QString &path, T *values, int count)
    {
        return readIntegerArray(path, outputBuffer(values), count, true);
    }
    int ReadFloatArrayFromJsonIQ(const QString &path, float *values, int count);
    // Appends to values (not cleared).
    bool ReadStringListFromJsonIQ(const QString &path, QStringList &values, int count);

    bool WriteBoolValueToJsonIQ(const QString &path, const bool *value);
    template <typename T>
    bool WriteUIntValueToJsonIQ(const QString &path, const T *value)
    {
        return writeUIntValue(path, inputBuffer(value));
    }
    bool WriteFloatValueToJsonIQ(const QString &path, const float *value);
    bool WriteStringValueToJsonIQ(const QString &path, const QString &value);
    template <typename T>
    bool WriteIntArrayToJsonIQ(const QString &path, const T *values, int count)
    {
        return writeIntegerArray(path, inputBuffer(values), count, false);
    }
    template <typename T>
    bool WriteUIntArrayToJsonIQ(const QString &path, const T *values, int count)
    {
        return writeIntegerArray(path, inputBuffer(values), count, true);
    }
    bool WriteFloatArrayToJsonIQ(const QString &path, const float *values, int count);
    // Grows the node to count values; with fewer values than the node
    // declares, the positions beyond count keep the node's values.
    bool WriteFloatArrayToJsonIQExpand(const QString &path, const float *values, int count);
    bool WriteDoubleArrayToJsonIQ(const QString &path, const double *values, int count);
    // Writes exactly the first count strings (count <= values.size()).
    bool WriteStringListToJsonIQ(const QString &path, const QStringList &values, int count);

    // ------------------------------------------------------------------
    // IQ file saving (iqgroupfilter_save.cpp). Runs in the document's own
    // thread and takes no lock.

    // Recomputes the ynr_v3 sigma tables from their curves, then writes the
    // working scene into the scene record of that key (node and paramPaths
    // are the record's in scenes), cut down to the record's own parameters.
    void SyncSceneToIQ(const QString &key);
    // Sets every "<array>_len" number under node to its array's size.
    static cJSON *SyncLenMembers(cJSON *node);
    // Writes the IQ file: the loaded IQ document with the current scene and
    // the top groups taken from the working document. The file is replaced
    // only once the whole text is written; false (with a log line) when the
    // document cannot be saved or the file cannot be written.
    bool SaveIQFile(const QString &filePath);

private:
    // A caller's integer buffer with its element type erased.
    struct IntegerBuffer
    {
        const void *in = nullptr; // read by the writers
        void *out = nullptr;      // filled by the readers
        qint64 (*load)(const void *data, int index) = nullptr;
        void (*store)(void *data, int index, qint64 value) = nullptr;
    };
    template <typename T>
    static void checkIntegerType()
    {
        static_assert(std::is_integral<T>::value && !std::is_same<T, bool>::value && sizeof(T) <= 8,
                      "integer buffers take 8, 16, 32 or 64-bit integers");
    }
    template <typename T>
    static IntegerBuffer outputBuffer(T *data)
    {
        checkIntegerType<T>();
        IntegerBuffer b;
        b.out = data;
        b.store = [](void *p, int k, qint64 v) { static_cast<T *>(p)[k] = static_cast<T>(v); };
        return b;
    }
    template <typename T>
    static IntegerBuffer inputBuffer(const T *data)
    {
        checkIntegerType<T>();
        IntegerBuffer b;
        b.in = data;
        b.load = [](const void *p, int k) { return static_cast<qint64>(static_cast<const T *>(p)[k]); };
        return b;
    }
    bool readUIntValue(const QString &path, const IntegerBuffer &value);
    bool writeUIntValue(const QString &path, const IntegerBuffer &value);
    int readIntegerArray(const QString &path, const IntegerBuffer &values, int count, bool unsignedClass);
    bool writeIntegerArray(const QString &path, const IntegerBuffer &values, int count, bool unsignedClass);

    // ------------------------------------------------------------------
    // Calibration-data access (iqmodel/calib/): one reader and one writer
    // per module and version, each a fixed mapping between a record and
    // slash paths. Readers take a pointer (noise readers a reference) and
    // never change the document; writers take a const reference. The
    // platform index (0 to 4) selects the module version. GUI thread.
public:
    // Brings the per-ISO struct list to 13 items with isos 50 x 2^i.
    void NormalizeTuningIso(const QString &path);
    // The enum text of value in the type of the leaf at path (last match in
    // file order), its default text when none matches, empty without a leaf.
    static QString GetEnumString(const IQGroupFilter *document, const QString &path, int value);

    void ReadBlcChannelsFromJsonIQ(BlcCalibDataV21 *record);
    void ReadBlcWithBlc1FromJsonIQ(BlcCalibData *record);
    void ReadBlcV32FromJsonIQ(BlcCalibData *record);

    void ReadLscResolutionFromJsonIQ(const QString &entryPath, LscTableEntry *entry, int platform);
    void ReadLscTableFromJsonIQ(const QString &entryPath, LscTableEntry *entry);
    void ReadLscIlluminantFromJsonIQ(const QString &entryPath, LscIlluminantEntry *entry);
    void ReadLscFromJsonIQ(LscCalibData *data);
    void WriteLscTablesToJsonIQ(const QVector<LscTableEntry> &tables);
    void WriteLscIlluminantsToJsonIQ(const QVector<LscIlluminantEntry> &illuminants);
    void WriteLscResolutionsToJsonIQ(const QString &listPath, const LscTableEntry &current,
                                     const QStringList &names, int platform);

    void ReadCcmMatrixFromJsonIQ(const QString &entryPath, CcmMatrixEntry *entry);
    void ReadCcmIlluminantFromJsonIQ(const QString &entryPath, CcmIlluminantEntry *entry);
    void ReadCcmFromJsonIQ(CcmCalibData *data);
    void ReadCcmV2FromJsonIQ(CcmCalibData *data);
    void WriteCcmMatricesToJsonIQ(const QVector<CcmMatrixEntry> &matrices);
    void WriteCcmV2MatricesToJsonIQ(const QVector<CcmMatrixEntry> &matrices);
    void WriteCcmIlluminantsToJsonIQ(const QVector<CcmIlluminantEntry> &illuminants, bool copyAwbGainToLsc);
    void WriteCcmV2IlluminantsToJsonIQ(const QVector<CcmIlluminantEntry> &illuminants, bool copyAwbGainToLsc);
    void ReadDpccIsoFromJsonIQ(float *iso);
    void ReadDebayerFromJsonIQ(DebayerCalibData *data);
    static void SetDefaultDebayer(DebayerCalibData *data);
    void ReadGammaFromJsonIQ(GammaCurveData *curve, int platform);
    void ReadGicFromJsonIQ(GicTuningParams *gic);

    // True only when all five members were written.
    bool WriteLdchToJsonIQ(const LdchCalibData &ldch);

    // The simulator's config.dat in folder for one ISO index (0 to 12) of the
    // platform, from rows (kPipelineRows) and this document's values; true only
    // when the whole file is in place. Defined in calibration/simulator/ (library
    // calib_simulator, which callers link): gather_simulator_inputs, then
    // write_simulator_config.
    bool WriteSimulatorConfig(const QString &folder, const QString &fileName, const PipelineRow *rows, int width,
                              int height, int settingIndex, int sensorMode, int platform, int isoIndex);

    void ReadAwbV21FromJsonIQ(AwbCalibDataV21 *data, int width, int height);
    void WriteAwbV21ToJsonIQ(const AwbCalibDataV21 &data, int width, int height);
    void ReadAwbV32FromJsonIQ(AwbCalibDataV32 *data, int width, int height, bool blkWeight5x5);
    void WriteAwbV32ToJsonIQ(const AwbCalibDataV32 &data, int width, int height, bool blkWeight5x5);

    // Noise writers: false when the Setting array, a Setting entry of that
    // sensor mode or its Calib_ISO is missing (GIC: the GicData ISO).
    bool WriteBayernrV2CalibToJsonIQ(const BayernrCalibData &data, QString sensorMode);
    void ReadBayernrV2CalibFromJsonIQ(BayernrCalibData &data, QString sensorMode);
    bool WriteBayertnrV2CalibToJsonIQ(const BayertnrCalibData &data, QString sensorMode);
    void ReadBayertnrV2CalibFromJsonIQ(BayertnrCalibData &data, QString sensorMode);
    bool WriteBayertnrV23CalibToJsonIQ(const BayertnrCalibData &data, QString sensorMode);
    void ReadBayertnrV23CalibFromJsonIQ(BayertnrCalibData &data, QString sensorMode);
    bool WriteBayer2dnrV2CalibToJsonIQ(const BayertnrCalibData &data, QString sensorMode);
    bool WriteBayer2dnrV23CalibToJsonIQ(const BayertnrCalibData &data, QString sensorMode);
    void ReadBayertnrV30CalibFromJsonIQ(BayertnrV30CalibData &data, QString sensorMode);
    bool WriteBayertnrV30CalibToJsonIQ(const BayertnrV30CalibData &data, QString sensorMode);
    bool WriteGicCalibToJsonIQ(const GicCalibData &data);
    void ReadGicCalibFromJsonIQ(GicCalibData &data);
    bool WriteYnrV2CalibToJsonIQ(const YnrCalibData &data, QString sensorMode);
    void ReadYnrV2CalibFromJsonIQ(YnrCalibData &data, QString sensorMode);
    bool WriteYnrV3CalibToJsonIQ(const YnrCalibData &data, QString sensorMode);
    void ReadYnrV3CalibFromJsonIQ(YnrCalibData &data, QString sensorMode);
    bool WriteYnrV22CalibToJsonIQ(const YnrCalibData &data, QString sensorMode);
    void ReadYnrV22CalibFromJsonIQ(YnrCalibData &data, QString sensorMode);
    bool WriteYnrV24CalibToJsonIQ(const YnrCalibData &data, QString sensorMode);
    void ReadYnrV24CalibFromJsonIQ(YnrCalibData &data, QString sensorMode);
};

namespace iqpatch {
// Prefixes every operation path with nodePath (unless it is "/").
void makeAbsolute(cJSON *patch, const QString &nodePath);
// Writes the formatted patch to "Write.json" in the working folder, whole.
void dump(const cJSON *patch);
} // namespace iqpatch
