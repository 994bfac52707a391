// The File menu's IQ files: "New" (the generator window), "Open..." and "Save As...".
#include "iqstudio.h"

#include "iqfilegenerator.h"
#include "prompts.h"

void IqStudio::NewJsonIQFile()
{
    if (m_UIFilePath.isEmpty()) {
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Please load an UI file first."));
        return;
    }
    IQFileGeneratorInfo info;
    info.uiFilePath = m_UIFilePath;
    info.sensorListPath = QStringLiteral("./config/SensorList.json");
    info.iqFilePath = m_DefaultIQFilePath;
    info.platformName = m_PlatformName;

    auto *generator = new IQFileGenerator(info, nullptr);
    connect(generator, &IQFileGenerator::signalNewSensorInfo, this, &IqStudio::EditSensorInfo);
    connect(this, &IqStudio::signalUpdateSensorList, generator, &IQFileGenerator::slotUpdateSensorList);
    generator->show();
}
