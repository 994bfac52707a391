/*
 * Runs the panel's Read buttons: each one opens a connection in runRead and sends its queries
 * through queryPath, which collects and decodes the answer and hands it to applyAnswer. The parser
 * writes the payload into the document, and the fields are then filled from the document, not from
 * the payload itself. Two members carry state from one answer to the next: the work mode answer
 * sets m_workMode, which showAe needs to choose between linear and HDR, and showAe sets
 * m_versionIndex, which selects the envlv path. The queries therefore have to run in that order,
 * and both values persist between Reads.
 */
#include "vevuzassistant.h"

#include "elementvalues.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "mainwindowservices.h"
#include "parampacket.h"
#include "prompts.h"

#include <QDebug>
#include <QLineEdit>
#include <QTcpSocket>
#include <QThread>

namespace {

// Relative to the working directory of the process, not to the executable.
const QString kConfigPath = QStringLiteral("./config/VevuzAssistant.ini");
// The time is fixed text that matches the default connectWaitMs; change the two together.
const QString kNoConnection = QStringLiteral("Waiting for a connection timeout!! > 1.5s");
// Pending bytes thrown away after an answer with a wrong magic.
constexpr qint64 kDiscardAfterBadMagic = 8192;

// The Read's socket as the collector sees it.
class SocketSource : public AnswerSource
{
public:
    explicit SocketSource(QTcpSocket *socket) : m_socket(socket) {}
    qint64 bytesAvailable() const override { return m_socket->bytesAvailable(); }
    QByteArray readAvailable() override { return m_socket->readAll(); }
    bool waitForBytes(int ms) override { return m_socket->waitForReadyRead(ms); }

private:
    // Not owned. The source lives inside one queryPath call, and the socket outlives it in
    // runRead.
    QTcpSocket *m_socket;
};

void logLines(const QStringList &lines)
{
    for (const QString &line : lines)
        qDebug().noquote() << line;
}

} // namespace

VevuzAssistant::VevuzAssistant(MainWindowServices *mainWindow) : QWidget(nullptr)
{
    form.setupUi(this);
    m_mainWindow = mainWindow;
    // Has to follow setupUi, which creates the fields found here.
    for (QLineEdit *field : findChildren<QLineEdit *>()) {
        field->setReadOnly(true);
        field->setEnabled(false);
    }
    loadConfig();
    connect(form.btnAELinearRead, &QPushButton::clicked, this, &VevuzAssistant::slotbtnAELinearReadonclicked);
    connect(form.btnAEHdrRead, &QPushButton::clicked, this, &VevuzAssistant::slotbtnAEHdrRead_onclicked);
    connect(form.btnAWBRead, &QPushButton::clicked, this, &VevuzAssistant::slotbtnAWBRead_onclicked);
    connect(form.btnSystemRead, &QPushButton::clicked, this, &VevuzAssistant::slotbtnSystemRead_onclicked);
}

VevuzAssistant::~VevuzAssistant() = default;

void VevuzAssistant::loadConfig()
{
    m_paths = loadAssistantPaths(kConfigPath);
}

void VevuzAssistant::pause()
{
    // A negative pause is raised to 0, since cast to ulong it would become an enormous sleep.
    QThread::msleep(ulong(qMax(0, timings.pauseMs)));
}

template <typename Requests>
void VevuzAssistant::runRead(QPushButton *button, Requests requests)
{
    // requests runs synchronously, so the button stays disabled until the last query is done or
    // the warning is closed.
    button->setEnabled(false);
    const BoardAddress board = m_mainWindow ? m_mainWindow->boardAddress() : BoardAddress();
    {
        // The inner scope destroys the socket before the button is enabled again, so no connection
        // is carried over to the next Read.
        QTcpSocket socket;
        // Port 0 stands for a port outside 1-65535 in the settings: nothing to connect to.
        if (board.port != 0)
            socket.connectToHost(board.host, board.port, QIODevice::ReadWrite);
        // With port 0 the wait is skipped and the warning appears at once.
        if (board.port != 0 && socket.waitForConnected(timings.connectWaitMs)) {
            requests(&socket);
        } else {
            qCritical().noquote() << kNoConnection;
            prompts::warning(this, QStringLiteral("Error"), kNoConnection);
        }
        socket.close();
    }
    button->setEnabled(true);
}

void VevuzAssistant::slotbtnAELinearReadonclicked()
{
    runRead(form.btnAELinearRead, [this](QTcpSocket *socket) {
        // The work mode comes first because its answer decides whether the AE values are
        // requested: an unrecognised text gives -1 and skips them. An answer that was not applied,
        // for instance during a page generation, also returns true and leaves m_workMode as it
        // was.
        if (queryPath(socket, m_paths.systemPaths.workModeMainPath)) {
            pause();
            if (m_workMode >= 0)
                queryPath(socket, m_paths.aeMainPath);
        }
        // The index comes from showAe, in this Read or an earlier one, and is -1 until a version
        // has been found. The request does not depend on the two above having succeeded.
        if (m_versionIndex == 0 || m_versionIndex == 1)
            queryPath(socket, m_paths.envlvPaths[m_versionIndex].mainPath);
    });
}

// Requests the same AE subtree as the linear Read. The button does not choose the kind of display:
// showAe goes by m_workMode alone.
void VevuzAssistant::slotbtnAEHdrRead_onclicked()
{
    runRead(form.btnAEHdrRead, [this](QTcpSocket *socket) {
        if (queryPath(socket, m_paths.systemPaths.workModeMainPath)) {
            pause();
            if (m_workMode >= 0)
                queryPath(socket, m_paths.aeMainPath);
        }
    });
}

void VevuzAssistant::slotbtnAWBRead_onclicked()
{
    runRead(form.btnAWBRead, [this](QTcpSocket *socket) {
        // The results are not needed, as the two requests are independent. If the connection drops
        // in between, the state check in queryPath ends the second one.
        queryPath(socket, m_paths.awbPaths.modeMainPath);
        pause();
        queryPath(socket, m_paths.awbPaths.wbGainMainPath);
    });
}

void VevuzAssistant::slotbtnSystemRead_onclicked()
{
    runRead(form.btnSystemRead, [this](QTcpSocket *socket) {
        queryPath(socket, m_paths.systemPaths.sceneMainPath);
        pause();
        // Besides showing its text, this answer updates m_workMode for later AE answers.
        queryPath(socket, m_paths.systemPaths.workModeMainPath);
    });
}

bool VevuzAssistant::queryPath(QTcpSocket *socket, const QString &path)
{
    const QByteArray json = readRequestJson(path);
    qDebug().noquote() << QString::fromUtf8(json);
    if (socket->state() != QAbstractSocket::ConnectedState)
        return false;
    {
        const QByteArray packet = encodeParamPacket(kParamPacketRead, json);
        // write() only queues the bytes. No event loop runs during the Read, so the wait is what
        // sends them.
        socket->write(packet);
        socket->waitForBytesWritten(timings.writeWaitMs);
    }
    // The write wait may already have taken in the first answer bytes.
    if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(timings.answerWaitMs)) {
        qDebug().noquote() << QStringLiteral("Waiting for replay timeout!!");
        return false;
    }

    SocketSource source(socket);
    // Must come after the wait for first bytes: collectAnswer takes an empty source for a
    // finished, empty answer and would report success.
    const CollectedAnswer collected = collectAnswer(source, timings.chunkWaitMs);
    logLines(collected.log);
    if (!collected.ok)
        return false;
    const DecodedAnswer decoded = decodeAnswer(collected.received);
    logLines(decoded.log);
    switch (decoded.outcome) {
    case DecodedAnswer::Nothing:
        return true;
    case DecodedAnswer::WrongMagic:
        // Later queries use the same connection and would otherwise take these leftover bytes for
        // the start of their own answer.
        socket->read(kDiscardAfterBadMagic);
        return false;
    case DecodedAnswer::Failed:
        return false;
    case DecodedAnswer::Answer:
        break;
    }
    return applyAnswer(decoded.payload, decoded.path);
}

// The path is the one named in the answer, not the one requested, and the first match in the order
// below decides. An answer with an unmatched path leaves the document alone and still counts as
// completed.
bool VevuzAssistant::applyAnswer(const QString &payload, const QString &path)
{
    IQGroupFilter *document = m_mainWindow ? m_mainWindow->iqDocument() : nullptr;
    JsonParser *parser = m_mainWindow ? m_mainWindow->iqParser() : nullptr;
    if (!document || !parser)
        return true;
    // A page generation reads these nodes in a worker; an answer could free them.
    if (m_mainWindow->documentBusy()) {
        qDebug().noquote() << QStringLiteral("page generation running, answer not applied.");
        return true;
    }
    const AssistantPathTable &p = m_paths;
    if (path == p.systemPaths.workModeMainPath) {
        parser->getJsonParam(payload);
        // The only branch that can return false: without a work mode element the AE Reads stop
        // before requesting the AE subtree.
        return applyWorkMode(document);
    }
    if (path == p.aeMainPath) {
        if (parser->getJsonParam(payload))
            showAe(document);
        return true;
    }
    if (path == p.awbPaths.modeMainPath) {
        if (parser->getJsonParam(payload)) {
            // Elements are looked up only after the parser has run, since an answer can free nodes
            // of the document.
            const IQElement *mode = document->GetElement(p.awbPaths.mode);
            setField(QStringLiteral("editAwbMode"), mode ? mode->stringValue() : kReadFailure);
        }
        return true;
    }
    if (path == p.awbPaths.wbGainMainPath) {
        if (parser->getJsonParam(payload))
            showAwbGains(document);
        return true;
    }
    if (path == p.systemPaths.sceneMainPath) {
        if (parser->getJsonParam(payload)) {
            const IQElement *mainScene = document->GetElement(p.systemPaths.mainScene);
            const IQElement *subScene = document->GetElement(p.systemPaths.subScene);
            setField(QStringLiteral("editMainscene"), mainScene ? mainScene->stringValue() : kReadFailure);
            setField(QStringLiteral("editSubscene"), subScene ? subScene->stringValue() : kReadFailure);
        }
        return true;
    }
    // The range test has to come first, as it protects the array access while no version is known.
    if ((m_versionIndex == 0 || m_versionIndex == 1) && path == p.envlvPaths[m_versionIndex].mainPath) {
        if (parser->getJsonParam(payload)) {
            // Without a number the field keeps its previous text, unlike the scene and AWB fields,
            // which show the read failure.
            if (const auto level = elementNumber(document->GetElement(p.envlvPaths[m_versionIndex].envlv)))
                setField(QStringLiteral("editEnvlv"), formatNumber(*level, 6));
        }
        return true;
    }
    return true;
}

bool VevuzAssistant::applyWorkMode(IQGroupFilter *document)
{
    // Indexed by tab position, so reordering the tabs in the form means reordering this list. The
    // third tab has no work mode field; there the mode is stored but not shown.
    static const char *const kFieldByTab[] = {"editWorkModeLinear", "editWorkModeHDR", nullptr, "editWorkMode"};
    const int tab = form.tabWidget->currentIndex();
    const char *field = tab >= 0 && tab < 4 ? kFieldByTab[tab] : nullptr;
    const IQElement *element = document->GetElement(m_paths.systemPaths.workMode);
    // A missing element leaves m_workMode at its earlier value; only the visible field reports the
    // failure.
    if (!element) {
        if (field)
            setField(QLatin1String(field), kReadFailure);
        return false;
    }
    const WorkModeReading reading = readWorkMode(element->stringValue());
    m_workMode = reading.mode;
    if (field)
        setField(QLatin1String(field), reading.shown);
    return true;
}

void VevuzAssistant::showAe(IQGroupFilter *document)
{
    // Mode 0 is linear, 1 means two frames and 2 means three. Any other value shows nothing.
    if (m_workMode < 0 || m_workMode > 2)
        return;
    const bool linear = m_workMode == 0;
    const int frames = m_workMode == 1 ? 2 : 3;
    if (!linear)
        form.labelHdr->setText(hdrCaption(frames));
    // The version is found by probing: the first one whose mean-luminance element exists in the
    // document wins. If only the path of version 1 exists, i = 0 misses and i = 1 sets the version
    // to 1. With no hit, the fields and m_versionIndex stay unchanged.
    int version = -1;
    for (int i = 0; i < m_paths.versionNum && version < 0; ++i) {
        const QString &first = linear ? m_paths.linearPaths[i].meanLuma : m_paths.hdrPaths[i][0].meanLuma;
        if (document->GetElement(first))
            version = i;
    }
    if (version < 0)
        return;
    // Kept for the envlv request of the linear Read and for recognising its answer.
    m_versionIndex = version;

    // An element that is missing or holds no number stays an empty optional, so the text functions
    // can tell it from a real 0.
    auto valuesOf = [document](const AePathSet &set) {
        AeValues v;
        v.meanLuma = elementNumber(document->GetElement(set.meanLuma));
        v.cisTime = elementNumber(document->GetElement(set.cisTime));
        v.aGain = elementNumber(document->GetElement(set.aGain));
        v.dGain = elementNumber(document->GetElement(set.dGain));
        v.ispDGain = elementNumber(document->GetElement(set.ispDGain));
        v.dcgMode = elementNumber(document->GetElement(set.dcgMode));
        return v;
    };
    const QString &fpsPath = m_paths.fpsPath[version];
    const OptDouble fps = fpsPath.isEmpty() ? OptDouble() : elementNumber(document->GetElement(fpsPath));

    FieldTexts texts;
    if (linear) {
        texts = linearTexts(valuesOf(m_paths.linearPaths[version]), fps);
    } else {
        QVector<AeValues> perFrame;
        for (int j = 0; j < frames; ++j)
            perFrame << valuesOf(m_paths.hdrPaths[version][j]);
        std::optional<QVector<double>> triple;
        const IQElement *highest = document->GetElement(m_paths.hdrPaths[version][frames - 1].meanLuma);
        // Sizes of 1 x 3 or 3 x 1 set triple, 1 x 1 leaves it unset. The product is formed in 64
        // bits so that large sizes cannot overflow. An element of three entries without a numeric
        // type gives a set but empty vector, which is not the same as unset.
        if (highest && qint64(highest->jsonAttr.size(0)) * highest->jsonAttr.size(1) == 3)
            triple = elementEntries(highest).value_or(QVector<double>());
        texts = hdrTexts(perFrame, fps, triple);
    }
    // The keys are object names of line edits, so the text functions and the form have to agree on
    // them.
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        setField(it.key(), it.value());
}

void VevuzAssistant::showAwbGains(IQGroupFilter *document)
{
    const AwbPathSet &p = m_paths.awbPaths;
    // The order R, Gr, Gb, B matters: the ratios below address the values by index.
    const std::pair<const char *, const QString *> gains[] = {
        {"editRGain", &p.rGain}, {"editGrGain", &p.grGain}, {"editGbGain", &p.gbGain}, {"editBGain", &p.bGain}};
    OptDouble values[4];
    bool usable = true;
    for (int k = 0; k < 4; ++k) {
        values[k] = elementNumber(document->GetElement(*gains[k].second));
        setField(QLatin1String(gains[k].first), values[k] ? formatNumber(*values[k], 6) : kReadFailure);
        // One missing, zero or negative gain rules out the ratios, which also keeps the division
        // below away from zero. The other gains are still shown.
        usable = usable && values[k] && *values[k] > 0.0;
    }
    QString lsc = QStringLiteral("Unknown");
    QString ccm = QStringLiteral("Unknown");
    if (usable) {
        // Gains of 2.1, 1.0, 1.1 and 1.68 give g = 1.05, rg = 2.0 and bg = 1.6.
        const double g = (*values[1] + *values[2]) / 2.0;
        const double rg = *values[0] / g;
        const double bg = *values[3] / g;
        lsc = illuminantOf(document, QStringLiteral("LSC"), QStringLiteral("/lsc_v2/alscCoef/illAll"),
                           QStringLiteral("wbGain"), rg, bg);
        // m_mainWindow cannot be null here, because applyAnswer has already taken the document
        // from it. An unknown platform gives an empty table path, which illuminantOf treats as a
        // table without entries.
        ccm = illuminantOf(document, QStringLiteral("CCM"), ccmTablePath(m_mainWindow->platformName()),
                           QStringLiteral("awbGain"), rg, bg);
    }
    setField(QStringLiteral("editLSCillu"), lsc);
    setField(QStringLiteral("editCCMillu"), ccm);
}

QString VevuzAssistant::illuminantOf(IQGroupFilter *document, const QString &prefix, const QString &table,
                                     const QString &gainMember, double rg, double bg)
{
    // Collects the gain pairs of the table's named entries and leaves the choice to
    // chooseIlluminant, which is also called when the map stays empty.
    IlluminantMap map;
    bool graySeen = false;
    const IQGroupArray *array = table.isEmpty() ? nullptr : document->GetGroupArray(table);
    const int count = array ? array->items.size() : 0;
    for (int l = 0; l < count; ++l) {
        // For l = 0 the name is read from the table path followed by "/0/name", and the gains from
        // the same item.
        const QString item = table + QLatin1Char('/') + QString::number(l) + QLatin1Char('/');
        const IQElement *name = document->GetElement(item + QStringLiteral("name"));
        if (!name)
            continue;
        const QString text = name->stringValue();
        // GRAY never becomes a candidate; chooseIlluminant only learns that the table has it.
        if (text == QLatin1String("GRAY")) {
            graySeen = true;
            continue;
        }
        float pair[2] = {0.0f, 0.0f};
        // An entry without exactly two gains is left out rather than entered with zeros. If a name
        // occurs twice, the later pair replaces the earlier one.
        if (document->ReadFloatArrayFromJsonIQ(item + gainMember, pair, 2) == 2)
            map.insert(text, qMakePair(pair[0], pair[1]));
    }
    const IlluminantChoice choice = chooseIlluminant(prefix, map, graySeen, rg, bg);
    m_mainWindow->OutputDebugInfo(choice.logText);
    return choice.name;
}

void VevuzAssistant::setField(const QString &objectName, const QString &text)
{
    // A name without a matching line edit is ignored. setText also works on the read-only,
    // disabled fields, as those settings only block the user.
    if (auto *field = findChild<QLineEdit *>(objectName))
        field->setText(text);
}
