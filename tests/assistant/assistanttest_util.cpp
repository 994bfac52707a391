/*
 * Sets up an assistant panel that can be driven like the real one, with known settings and known
 * board values. The constructor prepares the folder, the services double and the board before it
 * builds the panel, since the panel is given a pointer to the double and the double needs the
 * board's port. A test then clicks a button through read(), looks at the result with field(), and
 * checks the board's side with requestedPaths() and connectionClosed(). The destructor takes
 * things down in the reverse direction.
 */
#include "assistanttest_util.h"
#include "iq_test_paths.h"

#include <QDir>
#include <QFile>
#include <QTabWidget>

#include <cjson/cJSON.h>

#include <chrono>
#include <thread>

namespace assistanttest {

QString dataPath(const QString &name)
{
    return QString::fromUtf8(IQ_TEST_DATA_DIR) + QStringLiteral("/assistant/") + name;
}

QByteArray standardIni()
{
    // Some entries are there for the odd cases: LinearMeanLuma1 names a path the standard model
    // does not hold, and version 1 has no HDRISO1 at all.
    return R"([AE]
aemainpath=/uapi/0/status/ae
versionnum=2
LinearMeanLuma0=/linear/mean_luma
LinearCISTime0=/linear/cis_time
LinearAGain0=/linear/again
LinearDGain0=/linear/dgain
LinearISPDGain0=/linear/isp_dgain
LinearISO0=/linear/iso
LinearDcgMode0=/linear/dcg_mode
FPS0=/linear/fps
HDRMeanLuma0=/hdr/frame*/mean_luma
HDRCISTime0=/hdr/frame*/cis_time
HDRAGain0=/hdr/frame*/again
HDRDGain0=/hdr/frame*/dgain
HDRISPDGain0=/hdr/frame*/isp_dgain
HDRISO0=/hdr/frame*/iso
HDRDcgMode0=/hdr/frame*/dcg_mode
envlvmainpath0=/uapi/0/status/env
Envlv0=/uapi/0/status/env/level
LinearMeanLuma1=/linear/absent
HDRMeanLuma1=/hdr/luma3
HDRCISTime1=/hdr/frame*/cis_time
HDRAGain1=/hdr/frame*/again
HDRDGain1=/hdr/frame*/dgain
HDRISPDGain1=/hdr/frame*/isp_dgain
HDRDcgMode1=/hdr/frame*/dcg_mode
FPS1=/hdr/fps
envlvmainpath1=/uapi/0/status/env
Envlv1=/uapi/0/status/env/level

[AWB]
modemainpath=/uapi/0/status/awb
Mode=/mode
wbgainmainpath=/uapi/0/status/awb/gain
RGain=/r
GrGain=/gr
GbGain=/gb
BGain=/b

[System]
scenemainpath=/uapi/0/status/scene
mainscenepath=/main
subscenepath=/sub
workmodemainpath=/uapi/0/status/work
workmodepath=/mode
)";
}

QByteArray standardBoardModel()
{
    // "uapi" is an array of one element, which is what the 0 in /uapi/0/status picks. The three
    // HDR frames have no "iso", and their dcg_mode runs through 0, 1 and -1.
    return R"({"uapi":[{"status":{
 "work":{"mode":"VX_AIQ_WORKING_MODE_NORMAL"},
 "ae":{"linear":{"mean_luma":120,"cis_time":0.0333,"again":2.0,"dgain":1.25,"isp_dgain":1.5,"iso":150,"dcg_mode":-1,"fps":30},
       "hdr":{"frame0":{"mean_luma":10,"cis_time":0.001,"again":1,"dgain":1,"isp_dgain":1,"dcg_mode":0},
              "frame1":{"mean_luma":40,"cis_time":0.004,"again":2,"dgain":1,"isp_dgain":1.5,"dcg_mode":1},
              "frame2":{"mean_luma":90,"cis_time":0.016,"again":4,"dgain":2,"isp_dgain":2,"dcg_mode":-1},
              "luma3":[11,22,33],"fps":25}},
 "awb":{"mode":"MANUAL","gain":{"r":2,"gr":1,"gb":1,"b":1.5}},
 "scene":{"main":"normal","sub":"day"},
 "env":{"level":3.25}}}]})";
}

Panel::Panel(const QByteArray &ini, const QByteArray &model) : previousDir(QDir::currentPath())
{
    QDir(work.path()).mkpath(QStringLiteral("config"));
    QFile file(work.filePath(QStringLiteral("config/VevuzAssistant.ini")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();
    // The ini file is found relative to the current folder, so this comes before the panel is
    // built.
    QDir::setCurrent(work.path());
    EXPECT_TRUE(fake.load(dataPath(QStringLiteral("assistant_ui.json")), dataPath(QStringLiteral("assistant_iq.json"))));
    fake.platform = QStringLiteral("VX7308");
    EXPECT_TRUE(board.setModelJson(model));
    EXPECT_TRUE(board.start());
    // The port is read after start().
    fake.boardTarget = BoardAddress{QStringLiteral("127.0.0.1"), board.port()};
    panel = std::make_unique<VevuzAssistant>(&fake);
    panel->timings.connectWaitMs = 400;
    panel->timings.writeWaitMs = 2000;
    panel->timings.pauseMs = 1;
}

void Panel::shortWaits()
{
    panel->timings.answerWaitMs = kShortAnswerWaitMs;
    panel->timings.chunkWaitMs = kShortChunkWaitMs;
}

Panel::~Panel()
{
    // The panel goes first because it holds a pointer to fake. The old folder is restored before
    // the members are destroyed, as that removes the working folder.
    panel.reset();
    board.stop();
    QDir::setCurrent(previousDir);
}

QLineEdit *Panel::edit(const char *objectName) const
{
    return panel->findChild<QLineEdit *>(QLatin1String(objectName));
}

QString Panel::field(const char *objectName) const
{
    QLineEdit *e = edit(objectName);
    // A wrong object name gives a text of its own, so it cannot pass for an empty field.
    return e ? e->text() : QStringLiteral("<no field>");
}

void Panel::read(QPushButton *button)
{
    // The button must sit directly on the tab page, since setCurrentWidget takes only a page of
    // the tab widget.
    QWidget *page = button->parentWidget();
    panel->form.tabWidget->setCurrentWidget(page);
    button->click();
}

QStringList Panel::requestedPaths() const
{
    QStringList paths;
    for (const FakeBoardPacket &packet : board.packets()) {
        // A payload that does not parse gives a null list, which the cJSON calls accept, and ends
        // as "<bad>". The path is copied into a QString before the list is freed.
        cJSON *list = cJSON_ParseWithLength(packet.payload.constData(), size_t(packet.payload.size()));
        const cJSON *path = cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(list, 0), "path");
        paths << (cJSON_IsString(path) ? QString::fromUtf8(path->valuestring) : QStringLiteral("<bad>"));
        cJSON_Delete(list);
    }
    return paths;
}

bool Panel::connectionClosed() const
{
    // The close may reach the board a little later, so this polls for up to 200 x 10 ms, about two
    // seconds.
    for (int i = 0; i < 200 && board.isConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !board.isConnected();
}

} // namespace assistanttest
