#pragma once

#include "enumitem.h"
#include "ui_iqfilegenerator.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVector>
#include <QWidget>

class IQGroupFilter;
class JsonParser;

// What the main window hands to a new IQ file generator.
struct IQFileGeneratorInfo
{
    QString uiFilePath;
    QString sensorListPath;
    QString iqFilePath;
    QString spare1;
    QString spare2;
    QString platformName;
};

// "Generate New IQ File": adapts a document of its own, loaded from the platform's
// files, to a sensor of the sensor list and a resolution, and saves it as a new IQ
// file. Deleted on close, with its document.
class IQFileGenerator : public QWidget
{
    Q_OBJECT
public:
    explicit IQFileGenerator(IQFileGeneratorInfo info, QWidget *parent = nullptr);
    ~IQFileGenerator() override;

    // The 16 sector sizes of a size n: floor((k + 1) n / 16) - floor(k n / 16).
    static QVector<quint16> lscSectorSizes(quint16 n);
    // The ISO paths of a platform text, in their order; none for an unknown text.
    static QStringList isoLadderPaths(const QString &platformName);
    // 16 sectors per axis on these platforms, 8 on any other.
    static int lscSectorCount(const QString &platformName);

    // The window's own document (tests read it).
    IQGroupFilter *document() const { return m_IQDocument; }

signals:
    void signalNewSensorInfo();

public slots:
    void slotUpdateSensorList();
    void loadSelectedSensor();
    void generateIQFile();

public:
    // Steps of generateIQFile.
    void setIsoLadder(const QString &path);
    void mapLineMode();

    IQFileGeneratorInfo m_Info;
    JsonParser *m_JsonParser = nullptr;
    QMap<QString, QList<EnumItem>> m_EnumDefs;
    IQGroupFilter *m_IQDocument = nullptr;
    QString m_LastSavedPath;
    Ui::IQFileGeneratorClass ui;

private:
    void loadSensor(const QString &name, const QString &listPath);
    void writeLscSet(quint16 width, quint16 height);
    // The platform text the generation reads, copied when the window was built.
    QString m_GenerationPlatform;
};
