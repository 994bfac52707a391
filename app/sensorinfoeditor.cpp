// The sensor information editor: the "/sensor_calib" group as a page, moved between the document,
// the sensor list file and the board.
#include "iqstudio.h"

#include "configwindow.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "parampacket.h"
#include "prompts.h"
#include "ui_cisinfo.h"

#include <QDebug>

#include <cjson/cJSON.h>

namespace {

const QString kEditorKey = QStringLiteral("/EditSennsorInfoWindow");
const QString kSensorListPath = QStringLiteral("config/SensorList.json");
const QString kSensorCalibPath = QStringLiteral("/sensor_calib");

// The one-pixel nudge alternates between growing and shrinking across all openings.
bool g_relayoutGrows = true;

// Builds the text of a one-element patch array, [{"op":"get","path":"/sensor_calib"}]. The array
// takes ownership of the object added to it, so the single cJSON_Delete on the array frees both;
// deleting the object as well would free it twice.
QByteArray sensorReadRequest()
{
    cJSON *array = cJSON_CreateArray();
    cJSON *get = cJSON_CreateObject();
    cJSON_AddStringToObject(get, "op", "get");
    cJSON_AddStringToObject(get, "path", "/sensor_calib");
    cJSON_AddItemToArray(array, get);
    const QByteArray text = iqjson::print(array);
    cJSON_Delete(array);
    return text;
}

} // namespace

// Opens the page at most once per key: raiseOrRefuse ends the call before anything is created. The
// form is a local struct of widget pointers, so the delayed lambda copies it instead of referring
// to it. The menu handlers use the window as context object and are disconnected when it goes.
void IqStudio::EditSensorInfo()
{
    if (ConfigWindow::raiseOrRefuse(this, kEditorKey))
        return;
    auto *window = new ConfigWindow(this, kEditorKey);
    m_SensorInfoWindow = window;
    Ui::CIS_Info form;
    form.setupUi(window);
    window->open();
    window->attachPage(form.dataCellLayoutWidget);
    window->generatePage(kSensorCalibPath);
    m_SensorInfoExported = false;
    // After the key removal, which the window connected first.
    connect(window, &ConfigWindow::released, this, [this] {
        // Emitting here rather than at each export means that several exports in one session
        // announce the changed list once, after the window is released. The flag is cleared before
        // the signal, so a slot that opens the editor again starts from a clean state.
        m_SensorInfoWindow = nullptr;
        if (m_SensorInfoExported) {
            m_SensorInfoExported = false;
            emit signalUpdateSensorList();
        }
    });
    window->later(ConfigWindow::timings.relayoutMs, [form] {
        // The step is read before the flag flips: the first opening resizes by +1, the second by
        // -1, the third by +1 again.
        const int step = g_relayoutGrows ? 1 : -1;
        g_relayoutGrows = !g_relayoutGrows;
        form.centralwidget->resize(form.centralwidget->size() + QSize(step, step));
    });

    connect(form.actionOpen_CIS_info_file, &QAction::triggered, window, [this, window] {
        const QStringList names = m_JsonParser->getCISList(kSensorListPath);
        // lastFileRefused describes the latest file call, so it is read right after getCISList and
        // before the dialog.
        if (m_JsonParser->lastFileRefused())
            return;
        bool ok = false;
        const QString name = prompts::itemChoice(window, QStringLiteral("Import Sensor Information"),
                                                 QStringLiteral("Sensor:"), names, 0, &ok);
        if (!ok)
            return;
        if (!m_JsonParser->loadSensorCalibFromCISList(kSensorListPath, name))
            qDebug() << "Failed to import the sensor info to IQ file.";
        // Reached after a failed import too, which is only logged; the page is then generated
        // again from what the document holds.
        window->activateWindow();
        qDebug() << "update dataCellLayoutWidget";
        window->generatePage(kSensorCalibPath);
    });

    connect(form.actionExport_to_Sensor_List, &QAction::triggered, window, [this, window] {
        bool ok = false;
        const QString name = prompts::textInput(window, QStringLiteral("Export Sensor Information"),
                                                QStringLiteral("Please input sensor name:"), QString(), &ok);
        if (!ok)
            return;
        // A list that is not valid JSON is reported and never written over.
        const QStringList names = m_JsonParser->getCISList(kSensorListPath);
        if (m_JsonParser->lastFileRefused())
            return;
        if (names.contains(name)) {
            const QString question =
                QStringLiteral("The sensor name (") + name + QStringLiteral(") already exists, do you want to overwrite it?");
            if (!prompts::question(window, QStringLiteral("Warning"), question)) {
                window->activateWindow();
                return;
            }
        }
        if (m_JsonParser->saveSensorCalibToCISList(kSensorListPath, name)) {
            prompts::information(window, QStringLiteral("Hint"), QStringLiteral("Export to sensor list success!"));
            m_SensorInfoExported = true;
        } else if (!m_JsonParser->lastFileRefused()) {
            // Only for failures other than a refused list, so that case gets no second message
            // here.
            prompts::warning(window, QStringLiteral("Warning"), QStringLiteral("Failed to export the sensor info to file."));
        }
        window->activateWindow();
    });

    connect(form.actionRead_All_Data_From_Board, &QAction::triggered, window, [this, window] {
        const QByteArray request = sensorReadRequest();
        qDebug().noquote() << QString::fromUtf8(request);
        emit m_UIGenerator->signalSendToToolServer(kParamPacketRead, request.constData(), uint(request.size()));
        window->emptyPage();
        // Nothing here waits for the board. The page is emptied at once and generated after
        // regenerateMs from whatever the document contains by then.
        window->later(ConfigWindow::timings.regenerateMs, [window] { window->generatePage(kSensorCalibPath); });
    });
}
