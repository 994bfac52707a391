// "Batch Update...": IQ files brought up to the loaded UI description in result/, failures
// reported per file, the stop, and the settings it borrows.
#include "apptest_util.h"

#include "iqgroupfilter.h"
#include "progressprocessthread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cjson/cJSON.h>

using namespace apptest;

namespace {

// Three scenes: two main scenes, the first with a sub scene of its own. The base scenes
// lack "/ae/tune", which the template has; "r_len" is wrong everywhere.
const char *const kThreeScenes = R"({"main_scene": [
 {"name": "normal", "sub_scene": [
   {"name": "day", "scene_isp21": {"ae": {"exp": {"gain": 0.875, "time": 20}}, "lut": {"tbl": {"r": [4, 5, 6], "r_len": 7}}}},
   {"name": "night", "scene_isp21": {"ae": {"exp": {"gain": 0.125, "time": 30}}}}]},
 {"name": "hdr", "sub_scene": [
   {"name": "day", "scene_isp21": {"ae": {"exp": {"gain": 0.25, "time": 40}}, "lut": {"tbl": {"r": [7, 8, 9], "r_len": 1}}}}]}
]})";

// A failed ASSERT in here returns from this helper, not from the calling test, which carries on
// with the failure recorded. The file is flushed and closed when the QFile goes out of scope.
void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A file that cannot be opened reads as empty, the same as an empty file, so existence is checked
// separately where it matters.
QByteArray readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The scene_isp21 object of main scene m, sub scene s of a file, printed; "<none>" when absent.
QByteArray sceneOf(const QString &path, int m, int s)
{
    // The scene is a node inside the tree owned by root, so it is printed and copied into the byte
    // array before the tree is deleted. Both cJSON release calls accept null, which covers a
    // failed parse and an absent scene.
    cJSON *root = cJSON_Parse(readText(path).constData());
    cJSON *scene = IQGroupFilter::GetJsonNode(QStringLiteral("/main_scene/%1/sub_scene/%2/scene_isp21").arg(m).arg(s), root);
    char *text = scene ? cJSON_PrintUnformatted(scene) : nullptr;
    const QByteArray out(text ? text : "<none>");
    cJSON_free(text);
    cJSON_Delete(root);
    return out;
}

class BatchTest : public AppTest
{
protected:
    // The config has to be on disk before window() is called, because the main window is built
    // from it.
    IqStudio &loaded()
    {
        writeConfig({});
        IqStudio &w = window();
        EXPECT_TRUE(w.InitParam(dataPath("batch_ui.json"), dataPath("batch_iq.json")));
        return w;
    }
    // Needs a main window, since it is dereferenced here. The cast gives null while no batch
    // thread has been started.
    ProgressProcessThread *worker() const { return qobject_cast<ProgressProcessThread *>(mainWindow->m_ProgressThread); }
    // worker() is looked up again on each poll, so the wait may begin before the thread exists.
    // Finishing the thread does not mean its queued updates have reached the progress window;
    // tests pump again for those.
    bool waitForWorker() { return pumpUntil([&] { return worker() && worker()->isFinished(); }, 60000); }
    QString label() const;
    QStringList failureLines() const
    {
        QStringList out;
        for (const QString &line : outputLines())
            if (line.startsWith(QLatin1String("Batch update failed: ")))
                out << line;
        return out;
    }
    // Reads through its own QSettings object and returns a marker for an absent key, so that a key
    // left behind with an empty value is not mistaken for one that was removed.
    QString checkDifferent() const
    {
        QSettings settings(QStringLiteral("./config/config.ini"), QSettings::IniFormat);
        return settings.contains("Common/CheckDifferent") ? settings.value("Common/CheckDifferent").toString()
                                                           : QStringLiteral("<missing>");
    }
};

} // namespace

#include "ui_progresswidget.h"

// Defined down here because it reaches into the generated form, whose full type comes from the
// include just above.
QString BatchTest::label() const
{
    return worker() && worker()->progressWindow() ? worker()->form()->label->text() : QStringLiteral("<closed>");
}

// The base scene is the first sub scene of each main scene, here 0/0 and 1/0. Those two receive
// "tune" from the template, while "night" at 0/1 stays without it.
TEST_F(BatchTest, ThreeScenesGainTemplateMembersInTheirBaseScenesOnly)
{
    IqStudio &w = loaded();
    const QString file = QDir::current().filePath("old/three.json");
    writeText(file, kThreeScenes);
    // The answer must be queued before the trigger, because the dialog is asked for while the
    // action runs.
    prompts.queueFileNames({file});
    w.ui.actionBatch_Update->trigger();
    ASSERT_EQ(prompts.shown().size(), 1);
    const ScriptedPrompts::Shown dialog = prompts.shown().first();
    EXPECT_EQ(dialog.kind, QStringLiteral("open-files"));
    EXPECT_EQ(dialog.title, QStringLiteral("Select IQ Files"));
    EXPECT_EQ(dialog.text, QFileInfo(dataPath("batch_iq.json")).absolutePath());
    EXPECT_EQ(dialog.filter, QStringLiteral("Json File(*.json)"));
    ASSERT_NE(worker(), nullptr);
    // A QPointer turns null when the widget is destroyed, so the test can wait for the window to
    // go away without touching a dangling pointer.
    QPointer<QWidget> window = worker()->progressWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Form"));
    ASSERT_TRUE(waitForWorker());
    ASSERT_TRUE(pumpUntil([&] { return window.isNull(); }));

    const QString result = QDir::current().filePath("old/result/three.json");
    ASSERT_TRUE(QFileInfo::exists(result));
    // Existing values survive (gain stays 0.875), the missing "tune" is added, and "r_len" goes
    // from 7 to 3, the number of elements in "r".
    EXPECT_EQ(sceneOf(result, 0, 0), QByteArray(R"({"ae":{"exp":{"gain":0.875,"time":20},"tune":{"k":4}},)"
                                                  R"("lut":{"tbl":{"r":[4,5,6],"r_len":3}}})"));
    EXPECT_EQ(sceneOf(result, 0, 1), QByteArray(R"({"ae":{"exp":{"gain":0.125,"time":30}}})"));
    // The same update in the second main scene: "r_len" goes from 1 to 3 and the scene's own gain
    // and time are kept.
    EXPECT_EQ(sceneOf(result, 1, 0), QByteArray(R"({"ae":{"exp":{"gain":0.25,"time":40},"tune":{"k":4}},)"
                                                  R"("lut":{"tbl":{"r":[7,8,9],"r_len":3}}})"));
    // The file itself is untouched.
    EXPECT_EQ(readText(file), QByteArray(kThreeScenes));
    EXPECT_TRUE(failureLines().isEmpty());
    EXPECT_EQ(checkDifferent(), QStringLiteral("<missing>"));
}

TEST_F(BatchTest, FailuresAreReportedPerFileWithoutABoxAndGoodFilesAreUpdated)
{
    IqStudio &w = loaded();
    const QString good1 = QDir::current().filePath("a/good1.json");
    const QString unparsable = QDir::current().filePath("a/broken.json");
    const QString noScenes = QDir::current().filePath("a/empty.json");
    const QString blocked = QDir::current().filePath("b/blocked.json");
    const QString good2 = QDir::current().filePath("a/good2.json");
    const QString twice = QDir::current().filePath("a/twice.json");
    writeText(good1, kThreeScenes);
    writeText(twice, QByteArray(kThreeScenes) + "\n" + kThreeScenes);
    // The text is 16 characters long, so the parser runs out of input at column 17.
    writeText(unparsable, R"({"main_scene": [)");
    writeText(noScenes, R"({"main_scene": []})");
    writeText(blocked, kThreeScenes);
    // A plain file already named "result" keeps the output folder from being created in b/, which
    // makes saving blocked.json fail although its content is good.
    writeText(QDir::current().filePath("b/result"), "a file, not a folder");
    writeText(good2, kThreeScenes);
    // good2 comes last, after all four failing files, so its result proves that a failure does not
    // end the run.
    prompts.queueFileNames({good1, unparsable, twice, noScenes, blocked, good2});
    w.ui.actionBatch_Update->trigger();
    ASSERT_TRUE(waitForWorker());
    // The label changes through the event loop, possibly after the thread has finished. The extra
    // pumping that follows gives an unwanted automatic close time to show itself.
    ASSERT_TRUE(pumpUntil([&] { return label() == QStringLiteral("Update failed for 4 of 6 files."); }));
    pumpFor(100);
    // Stays open until closed.
    ASSERT_NE(worker()->progressWindow(), nullptr);
    EXPECT_TRUE(worker()->progressWindow()->isVisible());

    // The lines follow the order of the queued files. The parentheses hold "-" when no scene had
    // been reached, and main and sub scene once the failure belongs to one.
    EXPECT_EQ(failureLines(), (QStringList{
                                  "Batch update failed: broken.json (-): scene list: broken.json is not valid JSON at "
                                  "line 1, column 17: the text ends before the value is complete, near "
                                  "`{\"main_scene\": [`",
                                  "Batch update failed: twice.json (-): scene list: twice.json is not valid JSON at "
                                  "line 8, column 1: text after the end of the value, near `{\"main_scene\": [`",
                                  "Batch update failed: empty.json (-): scene list: no scenes",
                                  "Batch update failed: blocked.json (normal: day): save failed",
                              }));
    // Only the file dialog was asked; the loaders' boxes never reached anyone.
    EXPECT_EQ(prompts.shown().size(), 1);
    // Scene 1/0 is the last base scene in the file, so finding "tune" there shows that the update
    // went through the whole document.
    for (const QString &good : {good1, good2}) {
        const QString result = QFileInfo(good).absolutePath() + "/result/" + QFileInfo(good).fileName();
        EXPECT_NE(sceneOf(result, 1, 0).indexOf(R"("tune":{"k":4})"), -1) << qPrintable(good);
    }
    EXPECT_EQ(readText(QDir::current().filePath("b/result")), QByteArray("a file, not a folder"));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("a/result/twice.json")));
    EXPECT_EQ(checkDifferent(), QStringLiteral("<missing>"));
}

TEST_F(BatchTest, NoPlatformOrACancelledDialogWritesNothing)
{
    writeConfig({});
    IqStudio &w = window();
    const QString file = QDir::current().filePath("old/three.json");
    writeText(file, kThreeScenes);

    // Cancelled: nothing at all.
    w.ui.actionBatch_Update->trigger();
    // Nothing was queued, so the dialog counts as cancelled and no thread is even created.
    EXPECT_EQ(w.m_ProgressThread, nullptr);

    // No platform loaded: the UI description fails, the run ends at once.
    prompts.queueFileNames({file});
    w.ui.actionBatch_Update->trigger();
    ASSERT_TRUE(waitForWorker());
    ASSERT_TRUE(pumpUntil([&] { return label() == QStringLiteral("Update failed for 1 of 1 files."); }));
    // The failure comes before any file is opened, so a fixed text stands where the file name
    // would be, yet the label still counts the one selected file as failed.
    EXPECT_EQ(failureLines(), QStringList{"Batch update failed: no UI description (-): UI description load: failed"});
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("old/result")));
    // One entry for the cancelled dialog and one for the accepted one; the failure itself added no
    // box.
    EXPECT_EQ(prompts.shown().size(), 2);
}

// Runs the worker directly, without a main window, once for each starting state of the key:
// absent, "1" and "0".
TEST_F(BatchTest, AStopAtTheSecondFileTouchesNoFurtherFileAndRestoresCheckDifferent)
{
    writeConfig({});
    // A null string stands for the absent key, which must be absent again afterwards rather than
    // written with a default.
    const QString before[] = {QString(), QStringLiteral("1"), QStringLiteral("0")};
    for (const QString &value : before) {
        SCOPED_TRACE(qPrintable(value.isNull() ? QStringLiteral("missing") : value));
        {
            // The inner scope ends this QSettings before the job starts, and its destructor writes
            // pending changes to the file.
            QSettings settings(QStringLiteral("./config/config.ini"), QSettings::IniFormat);
            if (value.isNull())
                settings.remove("Common/CheckDifferent");
            else
                settings.setValue("Common/CheckDifferent", value);
        }
        // Results of the previous round would otherwise satisfy the check for f1.json without the
        // job having written anything.
        QDir(QDir::current().filePath("five")).removeRecursively();
        QStringList files;
        for (int i = 1; i <= 5; ++i) {
            files << QDir::current().filePath(QStringLiteral("five/f%1.json").arg(i));
            writeText(files.last(), kThreeScenes);
        }
        QSettings mainSettings(QStringLiteral("./config/config.ini"), QSettings::IniFormat);
        ProgressProcessThread job(nullptr, nullptr, ProgressProcessThread::BatchUpdate);
        job.files = files;
        job.uiFilePath = dataPath("batch_ui.json");
        job.iqFilePath = dataPath("batch_iq.json");
        // The job gets a bare pointer, so the settings object is declared before the job and
        // therefore destroyed after it.
        job.settings = &mainSettings;
        // Written by the directly connected lambda on the worker thread and read here after the
        // thread has finished, so the two accesses do not overlap.
        QString seenDuringRun;
        // In the worker, as the second file begins.
        QObject::connect(
            &job, &ProgressProcessThread::signalSetProcessText, &job,
            [&](const QString &text) {
                if (text == QLatin1String("f1.json")) {
                    QSettings during(QStringLiteral("./config/config.ini"), QSettings::IniFormat);
                    seenDuringRun = during.value("Common/CheckDifferent").toString();
                }
                // The stop arrives once f1.json is done and before f2.json is saved, which is why
                // exactly one result file is expected.
                if (text == QLatin1String("f2.json"))
                    job.requestStop();
            },
            Qt::DirectConnection);
        job.start();
        ASSERT_TRUE(pumpUntil([&] { return job.isFinished(); }, 60000));
        // The run works with "0" whatever the key held before, even when it was absent.
        EXPECT_EQ(seenDuringRun, QStringLiteral("0"));
        EXPECT_TRUE(QFileInfo::exists(QDir::current().filePath("five/result/f1.json")));
        for (int i = 2; i <= 5; ++i)
            EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("five/result/f%1.json").arg(i)))) << i;
        EXPECT_EQ(checkDifferent(), value.isNull() ? QStringLiteral("<missing>") : value);
        // The window is released through the event loop, so the pointer is polled instead of being
        // checked once.
        EXPECT_TRUE(pumpUntil([&] { return job.progressWindow() == nullptr; }));
    }
}
