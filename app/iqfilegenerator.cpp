/*
 * Creates an IQ file for one platform and sensor from a template. The constructor loads the UI and
 * IQ files into a document of its own, and choosing a sensor copies that sensor's calibration into
 * it. The resolution fields hold the size between loading and saving, so edits made there reach
 * the file. The save button writes size, line mode, lens shading lists and ISO ladders into the
 * document, and only then asks for a file name.
 */
#include "iqfilegenerator.h"

#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "prompts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

namespace {

// A relative path, so it depends on the working directory. It serves reselection and refills,
// while the constructor reads the list named in its info argument.
const QString kSensorListFile = QStringLiteral("config/SensorList.json");
constexpr int kIsoSteps = 13;
// Number of values written to each gain table, 17 x 17 = 289.
constexpr int kTableValues = 17 * 17;
// Each value of each gain table is set to this number, which makes the tables flat.
constexpr quint16 kUnityGain = 1024;

const QString kResolutionList = QStringLiteral("/lsc_v2/common/resolutionAll");
const QString kIlluminantList = QStringLiteral("/lsc_v2/alscCoef/illAll");
const QString kTableList = QStringLiteral("/lsc_v2/tbl/tableAll");

// Fixed values of one light source. name and vigName joined give the table name, as in "A" +
// "_100" = "A_100". Both the illuminant list and the table list build their names from these
// fields, so a change here keeps them in step.
struct Illuminant
{
    const char *name;
    unsigned usedForCase;
    float wbGain[2];
    float gains[4];
    float vig[4];
    const char *vigName;
    float vignetting;
};

const Illuminant kIlluminants[2] = {
    {"A", 0, {1.5f, 2.0f}, {1.0f, 2.0f, 4.0f, 8.0f}, {100, 100, 90, 70}, "_100", 100.0f},
    {"GRAY", 2, {1.0f, 1.0f}, {1.0f, 2.0f, 4.0f, 8.0f}, {90, 60, 25, 0}, "_0", 0.0f},
};

// Paths below one table entry, one for each colour channel. Each target takes kTableValues
// numbers.
const char *const kGainTables[] = {"lsc_samples_red/uCoeff", "lsc_samples_greenR/uCoeff",
                                   "lsc_samples_greenB/uCoeff", "lsc_samples_blue/uCoeff"};

// Removes item 0 until one item is left; false when there is no such array.
bool reduceToLastItem(IQGroupFilter *document, const QString &path)
{
    IQGroupArray *array = document->GetGroupArray(path);
    if (!array)
        return false;
    // The former last item survives and moves to index 0: of four items, three are removed. An
    // empty array skips the loop and still returns true.
    while (array->items.size() > 1) {
        const int before = int(array->items.size());
        array->removeItem(0);
        // Without this check a removeItem that removes nothing would keep the loop running
        // forever.
        if (array->items.size() == before)
            break;
    }
    return true;
}

} // namespace

// Loads in a fixed order: document, parser on that document, UI file with its enum definitions, IQ
// file, then the sensor list. The window deletes itself when closed and takes the document with
// it.
IQFileGenerator::IQFileGenerator(IQFileGeneratorInfo info, QWidget *parent) : QWidget(parent)
{
    m_Info = info;
    m_GenerationPlatform = info.platformName;
    m_LastSavedPath = QString();
    ui.setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);

    m_IQDocument = new IQGroupFilter;
    m_JsonParser = new JsonParser(m_IQDocument);

    m_JsonParser->loadUIFile(m_Info.uiFilePath);
    m_EnumDefs = JsonParser::parseEnumDefinitions(m_Info.uiFilePath);
    m_IQDocument->enumDefs = m_EnumDefs;
    m_JsonParser->loadIQFileWithScene(m_Info.iqFilePath, 0);

    const QStringList names = m_JsonParser->getCISList(m_Info.sensorListPath);
    // An empty list gets the box only if the parser did not refuse the file. A refused file gets
    // neither a box nor entries from here.
    if (names.isEmpty() && !m_JsonParser->lastFileRefused()) {
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("No sensor data loaded, please check file."));
    } else if (!names.isEmpty()) {
        ui.sensorSelectCombo->clear();
        ui.sensorSelectCombo->addItems(names);
        // The combo box is not connected yet, so filling it loads nothing and the first sensor is
        // loaded by hand. This also uses the list path from the info argument rather than the
        // fixed one.
        loadSensor(names.first(), m_Info.sensorListPath);
    }

    // Connected with an empty list too: the editor's "New" and a later refill work.
    connect(ui.newBtn, &QPushButton::clicked, this, &IQFileGenerator::signalNewSensorInfo);
    connect(ui.sensorSelectCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &IQFileGenerator::loadSelectedSensor);
    connect(ui.saveIQFileBtn, &QPushButton::clicked, this, &IQFileGenerator::generateIQFile);
}

IQFileGenerator::~IQFileGenerator()
{
    // The parser was built on the document, so it goes first.
    delete m_JsonParser;
    m_JsonParser = nullptr;
    delete m_IQDocument;
    m_IQDocument = nullptr;
}

// Splits n into 16 parts that differ by at most one and add up to exactly n, because each part is
// the difference of two neighbouring rounded-down bounds. For 1080 the bounds 0, 67, 135, 202, 270
// give 67, 68, 67, 68 and so on. For 1920 each part is 120.
QVector<quint16> IQFileGenerator::lscSectorSizes(quint16 n)
{
    QVector<quint16> sizes(16);
    for (int k = 0; k < 16; ++k)
        sizes[k] = quint16((k + 1) * int(n) / 16 - k * int(n) / 16);
    return sizes;
}

// The name must match an entry exactly, including the slash in "VM2204/VM2201"; any other name
// gives 8. With 8, only the first half of the 16 sizes is written: for a width of 1920 that is 8 x
// 120 = 960.
int IQFileGenerator::lscSectorCount(const QString &platformName)
{
    static const QStringList sixteen = {QStringLiteral("VX7308"), QStringLiteral("VM2204/VM2201"),
                                        QStringLiteral("VX7102"), QStringLiteral("VX7206")};
    return sixteen.contains(platformName) ? 16 : 8;
}

// The key is the full platform name, so "VX7106/VX7108" is one key and not two. An unknown name
// gives an empty list, and then no ladder is changed.
QStringList IQFileGenerator::isoLadderPaths(const QString &platformName)
{
    static const QMap<QString, QStringList> paths = {
        {QStringLiteral("VX7106/VX7108"),
         {"/bayernr_v2/Bayernr2D/Setting/0/Tuning_ISO", "/bayernr_v2/CalibPara/Setting/0/Calib_ISO",
          "/ynr_v2/TuningPara/Setting/0/Tuning_ISO", "/ynr_v2/CalibPara/Setting/0/Calib_ISO",
          "/cnr_v1/TuningPara/Setting/0/Tuning_ISO", "/sharp_v3/TuningPara/Setting/0/Tuning_ISO"}},
        {QStringLiteral("VX7308"),
         {"/ynr_v3/TuningPara/Setting/0/Tuning_ISO", "/ynr_v3/CalibPara/Setting/0/Calib_ISO",
          "/bayertnr_v2/TuningPara/Setting/0/Tuning_ISO", "/bayer2dnr_v2/CalibPara/Setting/0/Calib_ISO",
          "/cnr_v2/TuningPara/Setting/0/Tuning_ISO", "/sharp_v4/TuningPara/Setting/0/Tuning_ISO"}},
        {QStringLiteral("VM2204/VM2201"),
         {"/ynr_v22/TuningPara/Setting/0/Tuning_ISO", "/ynr_v22/CalibPara/Setting/0/Calib_ISO",
          "/bayertnr_v23/TuningPara/Setting/0/Tuning_ISO", "/bayertnr_v23/CalibPara/Setting/0/Calib_ISO",
          "/bayer2dnr_v23/TuningPara/Setting/0/Tuning_ISO", "/bayer2dnr_v23/CalibPara/Setting/0/Calib_ISO",
          "/cnr_v30/TuningPara/Setting/0/Tuning_ISO", "/sharp_v33/TuningPara/Setting/0/Tuning_ISO",
          "/ainr_v1/TuningPara/Tuning_ISO"}},
        {QStringLiteral("VX7102"),
         {"/bayertnr_v23/TuningPara/Setting/0/Tuning_ISO", "/bayertnr_v23/CalibPara/Setting/0/Calib_ISO",
          "/ynr_v22/TuningPara/Setting/0/Tuning_ISO", "/ynr_v22/CalibPara/Setting/0/Calib_ISO",
          "/cnr_v30/TuningPara/Setting/0/Tuning_ISO", "/sharp_v33/TuningPara/Setting/0/Tuning_ISO"}},
        {QStringLiteral("VX7206"),
         {"/argbir_calib_v10/RgbirTuningPara/RgbirData", "/bayertnr_v30/TuningPara/Setting/0/Tuning_ISO",
          "/bayertnr_v30/CalibPara/Setting/0/Calib_ISO", "/ynr_v24/TuningPara/Setting/0/Tuning_ISO",
          "/ynr_v24/CalibPara/Setting/0/Calib_ISO", "/cnr_v31/TuningPara/Setting/0/Tuning_ISO",
          "/sharp_v34/TuningPara/Setting/0/Tuning_ISO", "/yuvme_v1/TuningPara/Setting/0/Tuning_ISO"}},
    };
    return paths.value(platformName);
}

// A failed import is only logged. The fields are then filled from what the document holds, and a
// size that cannot be read shows as 0. These fields matter later, because generateIQFile takes the
// size from them.
void IQFileGenerator::loadSensor(const QString &name, const QString &listPath)
{
    if (!m_JsonParser->loadSensorCalibFromCISList(listPath, name))
        qDebug() << "Failed to import the sensor info to IQ file.";
    quint16 width = 0;
    quint16 height = 0;
    if (!m_IQDocument->ReadUIntValueFromJsonIQ(QStringLiteral("/sensor_calib/resolution/width"), &width))
        width = 0;
    if (!m_IQDocument->ReadUIntValueFromJsonIQ(QStringLiteral("/sensor_calib/resolution/height"), &height))
        height = 0;
    ui.resolutionWidthLE->setText(QString::number(width));
    ui.resolutionHeightLE->setText(QString::number(height));
    QCoreApplication::processEvents();
}

// Reads the list again, so the index is applied to the file as it is now. The range check covers
// the index -1 of a cleared combo box and a list that has become shorter.
void IQFileGenerator::loadSelectedSensor()
{
    const QStringList names = m_JsonParser->getCISList(kSensorListFile);
    const int index = ui.sensorSelectCombo->currentIndex();
    if (index < 0 || index >= names.size())
        return;
    loadSensor(names.at(index), kSensorListFile);
}

// The combo box is connected by now, so refilling it also loads sensors: adding to the empty box
// selects entry 0, and the last line then moves to the last entry. With one name the second step
// changes nothing.
void IQFileGenerator::slotUpdateSensorList()
{
    const QStringList names = m_JsonParser->getCISList(kSensorListFile);
    ui.sensorSelectCombo->clear();
    ui.sensorSelectCombo->addItems(names);
    if (!names.isEmpty())
        ui.sensorSelectCombo->setCurrentIndex(names.size() - 1);
}

// Fits the sensor's line mode to the texts this platform's enum knows. A text found in the enum
// stays. Otherwise it is replaced by the enum's text of the same kind, DCG or STAGGER, and a text
// of neither kind is written back unchanged.
void IQFileGenerator::mapLineMode()
{
    IQElement *lineMode = m_IQDocument->GetElement(QStringLiteral("/sensor_calib/CISHdrSet/line_mode"));
    if (!lineMode)
        return;
    const QString type = lineMode->jsonAttr.enumDef;
    QString value = lineMode->stringValue();
    QString dcgText;
    QString staggerText;
    for (const EnumItem &item : m_EnumDefs.value(type)) {
        if (item.text == value)
            return;
        // If several enum texts contain the same marker, the last one wins.
        if (item.text.contains(QLatin1String("MODE_DCG")))
            dcgText = item.text;
        else if (item.text.contains(QLatin1String("MODE_STAGGER")))
            staggerText = item.text;
    }
    // A kind the enum does not list keeps its text rather than an empty one.
    if (value.contains(QLatin1String("MODE_DCG"))) {
        if (dcgText.isEmpty())
            qDebug().noquote() << "line_mode kept:" << value << "has no MODE_DCG text in" << type;
        else
            value = dcgText;
    }
    if (value.contains(QLatin1String("MODE_STAGGER"))) {
        if (staggerText.isEmpty())
            qDebug().noquote() << "line_mode kept:" << value << "has no MODE_STAGGER text in" << type;
        else
            value = staggerText;
    }
    lineMode->setStringValue(value);
}

void IQFileGenerator::setIsoLadder(const QString &path)
{
    // A path the loaded document does not have is skipped without a message.
    IQGroupArray *array = m_IQDocument->GetGroupArray(path);
    if (!array)
        return;
    // The document's ladder: items cut or copied to 13, isos 50 x 2^i; an empty
    // array has no item to copy and stays as it is.
    m_IQDocument->NormalizeTuningIso(path);
    if (array->items.size() < kIsoSteps)
        qDebug().noquote() << "ISO ladder not filled, nothing to copy in" << path;
}

// Rebuilds three linked lists: one resolution, two illuminants, and one table for each illuminant.
// They refer to each other by name, so the same resolution and illuminant texts go into all of
// them. Each list is first cut to one item, so a second run does not make it grow.
void IQFileGenerator::writeLscSet(quint16 width, quint16 height)
{
    const int count = lscSectorCount(m_GenerationPlatform);
    const QVector<quint16> xSizes = lscSectorSizes(width);
    const QVector<quint16> ySizes = lscSectorSizes(height);
    // Taken from the text of the fields, for example "1920x1080". This one string names the
    // resolution entry and is repeated in each table entry, so the two always agree.
    const QString resolution =
        ui.resolutionWidthLE->text() + QLatin1Char('x') + ui.resolutionHeightLE->text();

    if (reduceToLastItem(m_IQDocument, kResolutionList)) {
        const QString entry = kResolutionList + QStringLiteral("/0/");
        m_IQDocument->WriteStringValueToJsonIQ(entry + QStringLiteral("name"), resolution);
        // Only the first count of the 16 computed sizes are written, 8 or 16 depending on the
        // platform.
        m_IQDocument->WriteUIntArrayToJsonIQ(entry + QStringLiteral("lsc_sect_size_x"), xSizes.constData(), count);
        m_IQDocument->WriteUIntArrayToJsonIQ(entry + QStringLiteral("lsc_sect_size_y"), ySizes.constData(), count);
    }

    if (reduceToLastItem(m_IQDocument, kIlluminantList)) {
        // One item kept and one appended give the indexes 0 and 1 that the loop fills from
        // kIlluminants. What the kept item held in the fields below is overwritten.
        m_IQDocument->GetGroupArray(kIlluminantList)->appendItem();
        for (int i = 0; i < 2; ++i) {
            const Illuminant &ill = kIlluminants[i];
            const QString entry = kIlluminantList + QStringLiteral("/%1/").arg(i);
            const QString name = QString::fromLatin1(ill.name);
            m_IQDocument->WriteStringValueToJsonIQ(entry + QStringLiteral("name"), name);
            m_IQDocument->WriteUIntValueToJsonIQ(entry + QStringLiteral("usedForCase"), &ill.usedForCase);
            m_IQDocument->WriteFloatArrayToJsonIQ(entry + QStringLiteral("wbGain"), ill.wbGain, 2);
            m_IQDocument->WriteFloatArrayToJsonIQ(entry + QStringLiteral("gains"), ill.gains, 4);
            m_IQDocument->WriteFloatArrayToJsonIQ(entry + QStringLiteral("vig"), ill.vig, 4);
            // Each illuminant refers to a single table, "A_100" for the first and "GRAY_0" for the
            // second. The name has no resolution in front, unlike the one in the table list.
            if (reduceToLastItem(m_IQDocument, entry + QStringLiteral("tableUsed")))
                m_IQDocument->WriteStringValueToJsonIQ(entry + QStringLiteral("tableUsed/0/name"),
                                                       name + QString::fromLatin1(ill.vigName));
        }
    }

    if (reduceToLastItem(m_IQDocument, kTableList)) {
        m_IQDocument->GetGroupArray(kTableList)->appendItem();
        // One flat array serves all four channels of both tables, so its length has to match the
        // count passed to each write.
        const QVector<quint16> unity(kTableValues, kUnityGain);
        for (int i = 0; i < 2; ++i) {
            const Illuminant &ill = kIlluminants[i];
            const QString entry = kTableList + QStringLiteral("/%1/").arg(i);
            const QString name = QString::fromLatin1(ill.name);
            // Joins resolution, illuminant and vignetting part, for example "1920x1080_A_100" and
            // "1920x1080_GRAY_0".
            m_IQDocument->WriteStringValueToJsonIQ(entry + QStringLiteral("name"),
                                                   resolution + QLatin1Char('_') + name
                                                       + QString::fromLatin1(ill.vigName));
            m_IQDocument->WriteStringValueToJsonIQ(entry + QStringLiteral("resolution"), resolution);
            m_IQDocument->WriteStringValueToJsonIQ(entry + QStringLiteral("illumination"), name);
            m_IQDocument->WriteFloatValueToJsonIQ(entry + QStringLiteral("vignetting"), &ill.vignetting);
            for (const char *table : kGainTables)
                m_IQDocument->WriteUIntArrayToJsonIQ(entry + QLatin1String(table), unity.constData(), kTableValues);
        }
    }
}

// Changes the document first and asks for the file name last. Cancelling the dialog therefore
// writes no file but leaves the new values in the document, and the next click sets them again
// from the fields.
void IQFileGenerator::generateIQFile()
{
    // Text that is not a number gives 0, which would also make all sector sizes 0.
    const quint16 width = quint16(ui.resolutionWidthLE->text().toUInt(nullptr, 10));
    const quint16 height = quint16(ui.resolutionHeightLE->text().toUInt(nullptr, 10));
    m_IQDocument->WriteUIntValueToJsonIQ(QStringLiteral("/sensor_calib/resolution/width"), &width);
    m_IQDocument->WriteUIntValueToJsonIQ(QStringLiteral("/sensor_calib/resolution/height"), &height);

    mapLineMode();
    writeLscSet(width, height);
    for (const QString &path : isoLadderPaths(m_GenerationPlatform))
        setIsoLadder(path);

    // The first dialog gets no start folder; later ones open in the folder of the path chosen
    // last.
    const QString startFolder = m_LastSavedPath.isEmpty() ? QString() : QFileInfo(m_LastSavedPath).absolutePath();
    const QString path = prompts::saveFileName(this, tr("Save IQ File"), startFolder, tr("Json File(*.json)"));
    if (path.isEmpty()) {
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Failed to save the file."));
        return;
    }
    const QString key = m_IQDocument->currentScene.key;
    // The current parameter paths are copied into the scene's record and into the current scene
    // before saving, so both agree with the document. A key without a record is passed over, and
    // only the current scene is updated.
    auto record = m_IQDocument->scenes.find(key);
    if (record != m_IQDocument->scenes.end())
        record->paramPaths = m_IQDocument->sceneParamPaths;
    m_IQDocument->currentScene.paramPaths = m_IQDocument->sceneParamPaths;
    if (m_IQDocument->SaveIQFile(path))
        prompts::information(this, QStringLiteral("Hint"), QStringLiteral("Save Json IQ Success!"));
    else
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Failed to save the file."));
    // Kept after a failed save too, so the next dialog starts in the same folder. A cancelled
    // dialog returns earlier and keeps the old path.
    m_LastSavedPath = path;
}
