// The File menu's IQ files: "New" (the generator window), "Open..." and "Save As...".
#include "iqstudio.h"

#include "iqfilegenerator.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "moduletreewindow.h"
#include "prompts.h"
#include "savesceneoptionwindow.h"
#include "uigenerator.h"

#include <QFileInfo>
#include <QSettings>

#include <cjson/cJSON.h>

void IqStudio::NewJsonIQFile()
{
    // The UI file comes first because its path is handed to the generator, which loads a document
    // of its own from the platform's files.
    if (m_UIFilePath.isEmpty()) {
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Please load an UI file first."));
        return;
    }
    IQFileGeneratorInfo info;
    info.uiFilePath = m_UIFilePath;
    info.sensorListPath = QStringLiteral("./config/SensorList.json");
    // The new file starts from the default IQ file, not from the file open in the main window,
    // whose path is m_IQFilePath.
    info.iqFilePath = m_DefaultIQFilePath;
    info.platformName = m_PlatformName;

    // Without a parent it is a separate top-level window that the main window does not own. The
    // two are tied only by the signals below: the generator can ask for the sensor editor, and the
    // main window tells it when the sensor list has changed.
    auto *generator = new IQFileGenerator(info, nullptr);
    connect(generator, &IQFileGenerator::signalNewSensorInfo, this, &IqStudio::EditSensorInfo);
    connect(this, &IqStudio::signalUpdateSensorList, generator, &IQFileGenerator::slotUpdateSensorList);
    generator->show();
}

namespace {

// Gives the folder a file prompt opens in: "/iq/a.json" gives "/iq", and a relative path is
// resolved against the working directory. With no file yet the result is empty, which leaves the
// choice of folder to the prompt.
QString startFolderOf(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

const QString kWarning = QStringLiteral("Warning");

} // namespace

void IqStudio::LoadJsonIQFile()
{
    const QString path = prompts::openFileName(this, QStringLiteral("Load IQ File"), startFolderOf(m_IQFilePath),
                                               QStringLiteral("Json File(*.json)"));
    if (path.isEmpty()) {
        prompts::warning(this, kWarning, QStringLiteral("Failed to open the file."));
        return;
    }
    if (!m_IQDocument) {
        prompts::warning(this, kWarning, QStringLiteral("Please load UI file first."));
        return;
    }
    // The loader adds and removes list items whose nodes a page walk holds.
    m_UIGenerator->stopGeneration();
    // Read before the call because the loader can clear the flag. This is the value put back after
    // a failed load.
    const bool wasLoaded = m_IQDocument->iqLoaded;
    if (!m_JsonParser->loadIQFile(path)) {
        // A cancel keeps the flag; a failure leaves the earlier file intact, so it
        // stays usable (saving, history) as it was. A refused file has had its box.
        if (!m_IQDocument->iqLoaded) {
            m_IQDocument->iqLoaded = wasLoaded;
            if (!m_JsonParser->lastFileRefused())
                prompts::warning(this, QStringLiteral("Error"), QStringLiteral("load IQ file failed."));
        }
        return;
    }

    // The shadows are deep copies that own all their nodes, so later edits of the document do not
    // reach them and they need their own cJSON_Delete. On the first load the old pointers are
    // null, which cJSON_Delete accepts.
    cJSON *oldScene = m_ShadowSceneNode;
    cJSON *oldRoot = m_ShadowDocRoot;
    m_ShadowSceneNode = cJSON_Duplicate(m_IQDocument->rootGroup->jsonRoot, 1);
    m_ShadowDocRoot = cJSON_Duplicate(m_IQDocument->jsonUI, 1);
    cJSON_Delete(oldScene);
    cJSON_Delete(oldRoot);

    // The tree and the page area still show the state before the load, so both are renewed.
    // Emptying the page area also detaches m_ParamArea, and until it has a parent again layout
    // changes are ignored.
    m_ModuleTreeWindow->ui.treeWidget->setHeaderLabels(QStringList{m_IQDocument->currentScene.key});
    refillModuleTree();
    emptyPageArea();

    // The box appears only when the setting is the text "0". A missing key reads as an empty text
    // and shows nothing.
    if (m_Settings->value(QStringLiteral("Common/CheckDifferent")).toString() == QLatin1String("0"))
        prompts::information(this, QStringLiteral("Hint"), QStringLiteral("Load Json IQ Success!"));
    // Reached only after a successful load, so a failed one keeps the earlier path and undo
    // history.
    m_IQFilePath = path;
    resetUndoRedo();
}

// Only prepares the save: SaveWpcToIQ runs before the window is filled from the document, and the
// file is written by runSceneSave when the button is clicked.
void IqStudio::SaveJsonIQFile()
{
    if (!m_IQDocument || !m_IQDocument->iqLoaded) {
        prompts::warning(this, kWarning, QStringLiteral("Please load IQ file first."));
        return;
    }
    SaveWpcToIQ();

    auto *window = new SaveSceneOptionWindow;
    m_SaveOptionWidget = window;
    window->show();
    window->fill(m_IQDocument);
    connect(window->ui.pushButtonSave, &QPushButton::clicked, this, &IqStudio::runSceneSave);
}

// Stores the selected pages either in the current scene or in a new sub scene, then writes the
// whole document to a chosen file. Each refusal returns with the option window still open, so the
// user can correct the entry and click again.
void IqStudio::runSceneSave()
{
    SaveSceneOptionWindow *window = m_SaveOptionWidget;
    if (!window)
        return;
    const QStringList selection = window->selectedPages();
    if (selection.isEmpty()) {
        prompts::warning(window, kWarning, QStringLiteral("Please select at least one module."));
        return;
    }
    if (window->ui.checkBoxSaveToCurrent->isChecked()) {
        if (window->ui.lineEditCurrentSceneName->text().isEmpty()) {
            prompts::warning(window, kWarning, QStringLiteral("Scene name cannot be empty."));
            return;
        }
        if (!m_IQDocument) {
            prompts::warning(this, kWarning, QStringLiteral("Please load UI file first."));
            return;
        }
        SceneInfo &current = m_IQDocument->currentScene;
        // Only the counts are compared: with 12 parameter paths in the document, a selection of 11
        // is refused and one of 12 passes. Scenes without a first sub scene may be saved with
        // fewer.
        if (current.firstSubScene && selection.size() != m_IQDocument->sceneParamPaths.size()) {
            prompts::warning(window, kWarning, QStringLiteral("The main-sub scene requires all module page parameters."));
            return;
        }
        // The save reads the record in the scene map.
        auto record = m_IQDocument->scenes.find(current.key);
        if (record != m_IQDocument->scenes.end())
            record->paramPaths = selection;
        // currentScene is a copy beside the record in the map, so both must get the selection or
        // they would disagree.
        current.paramPaths = selection;
    } else {
        const QString name = window->ui.lineEditCreateSceneName->text();
        if (name.isEmpty()) {
            prompts::warning(window, kWarning, QStringLiteral("Scene name cannot be empty."));
            return;
        }
        if (!m_IQDocument) {
            prompts::warning(this, kWarning, QStringLiteral("Please load UI file first."));
            return;
        }
        // A main scene "day" and the name "night" give the key "day: night". The comparison
        // ignores case, so "Night" is refused as well once that key exists.
        const QString key = m_IQDocument->currentScene.mainName + QStringLiteral(": ") + name;
        if (m_IQDocument->sceneKeys.contains(key, Qt::CaseInsensitive)) {
            prompts::warning(window, kWarning, QStringLiteral("Subscene name has been used."));
            return;
        }
        m_IQDocument->AddSubScene(name, selection);
        // Success is judged by looking the key up again, so the key built above must match the one
        // AddSubScene stores.
        const auto added = m_IQDocument->scenes.constFind(key);
        if (added == m_IQDocument->scenes.constEnd()) {
            prompts::warning(this, kWarning, QStringLiteral("Failed to save the file."));
            return;
        }
        m_IQDocument->currentScene = *added;
    }

    const QString path = prompts::saveFileName(this, QStringLiteral("Save IQ File"), startFolderOf(m_IQFilePath),
                                               QStringLiteral("Json File(*.json)"));
    if (path.isEmpty()) {
        prompts::warning(this, kWarning, QStringLiteral("Failed to save the file."));
        return;
    }
    // The pointer is tested again after the prompt has returned, right before it is used.
    if (!m_IQDocument) {
        prompts::warning(this, kWarning, QStringLiteral("Please load UI file first."));
        return;
    }
    if (!m_IQDocument->SaveIQFile(path)) {
        prompts::warning(this, kWarning, QStringLiteral("Failed to save the file."));
        return;
    }
    prompts::information(this, QStringLiteral("Hint"), QStringLiteral("Save json IQ success!"));
    // The path and the history change only once the file is written. From here on the saved state
    // is the new starting point for undo.
    m_IQFilePath = path;
    resetUndoRedo();
    window->close();
}
