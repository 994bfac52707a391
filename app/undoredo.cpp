// The edit history of the main window: counting recorded steps, walking the
// patch lists on Undo and Redo, and rebuilding the page of the restored value.
#include "iqstudio.h"

#include "cjson_utils.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "parampacket.h"
#include "uigenerator.h"

#include <QDebug>
#include <QRegularExpression>
#include <QTcpSocket>

#include <cjson/cJSON.h>

namespace {

const QString kIqNotLoaded = QStringLiteral("IQ file not loaded.");

// The unformatted text of a patch; empty when there is none.
QString printPatch(const cJSON *patch)
{
    return QString::fromUtf8(iqjson::print(patch));
}

void releaseLast(QList<cJSON *> &list)
{
    if (!list.isEmpty())
        cJSON_Delete(list.takeLast());
}

} // namespace

void IqStudio::updateUndoRedoActions()
{
    ui.actionUndo->setEnabled(m_UndoRedoPos != 0);
    ui.actionRedo->setEnabled(m_UndoRedoPos != m_UndoRedoCount);
}

void IqStudio::UpdateUndoRedoCombo(QString)
{
    IQGroupFilter *document = m_IQDocument;
    if (!document)
        return;
    QList<cJSON *> &forward = document->redoPatches;
    QList<cJSON *> &reverse = document->undoPatches;

    if (!document->iqLoaded) {
        qDebug().noquote() << kIqNotLoaded;
        OutputDebugInfo(kIqNotLoaded);
        // The pair just appended belongs to no step: the lists keep c entries.
        if (forward.size() > m_UndoRedoCount)
            releaseLast(forward);
        if (reverse.size() > m_UndoRedoCount)
            releaseLast(reverse);
        return;
    }

    if (m_UndoRedoPos < m_UndoRedoCount) {
        // An edit after undos: the undone steps go, the new one follows step p.
        cJSON *newForward = forward.isEmpty() ? nullptr : forward.takeLast();
        cJSON *newReverse = reverse.isEmpty() ? nullptr : reverse.takeLast();
        while (m_UndoRedoCount > m_UndoRedoPos) {
            releaseLast(forward);
            releaseLast(reverse);
            --m_UndoRedoCount;
        }
        forward.append(newForward);
        reverse.append(newReverse);
        ++m_UndoRedoCount;
        ++m_UndoRedoPos;
    } else {
        m_UndoRedoCount = reverse.size();
        m_UndoRedoPos = m_UndoRedoCount;
    }
    updateUndoRedoActions();

    const QString printed = printPatch(forward.isEmpty() ? nullptr : forward.last());
    qDebug().noquote() << printed;
    if (printed == QLatin1String("[]"))
        return;
    QString path;
    QString value;
    bool haveValue = false;
    for (const cJSON *op = forward.last() ? forward.last()->child : nullptr; op; op = op->next) {
        const cJSON *opPath = cJSON_GetObjectItemCaseSensitive(op, "path");
        if (cJSON_IsString(opPath))
            path = iqjson::textOf(opPath->valuestring);
        const cJSON *opValue = cJSON_GetObjectItemCaseSensitive(op, "value");
        if (cJSON_IsNumber(opValue)) {
            value = QString::number(opValue->valuedouble, 'g', 6);
            haveValue = true;
        } else if (cJSON_IsString(opValue)) {
            value = iqjson::textOf(opValue->valuestring);
            haveValue = true;
        }
    }
    if (!path.isEmpty() && haveValue)
        OutputDebugInfo(QStringLiteral("Write | ") + path + QLatin1Char(':') + value);
}

void IqStudio::UndoRedo(int)
{
    const QString who = sender() ? sender()->objectName() : QString();
    const bool undo = who == QLatin1String("actionUndo");
    if (!undo && who != QLatin1String("actionRedo"))
        return;
    IQGroupFilter *document = m_IQDocument;
    if (!document)
        return;
    if (!document->iqLoaded) {
        // The tree would refuse the values while the baseline took them.
        qDebug().noquote() << kIqNotLoaded;
        OutputDebugInfo(kIqNotLoaded);
        return;
    }

    const int target = undo ? qMax(m_UndoRedoPos - 1, 0) : qMin(m_UndoRedoPos + 1, m_UndoRedoCount);
    if (target == m_UndoRedoPos)
        return;

    // An editor losing the focus may record its edit now, before the walk.
    ui.scrollArea->setFocus();

    const QList<cJSON *> &list = undo ? document->undoPatches : document->redoPatches;
    const char *word = undo ? "Undo" : "Redo";
    QString lastText;
    QList<QByteArray> applied;
    auto apply = [&](int entry) {
        const cJSON *patch = entry >= 0 && entry < list.size() ? list.at(entry) : nullptr;
        lastText = printPatch(patch);
        const int code = cJSONUtils_ApplyPatches(m_ShadowSceneNode, patch);
        if (code == 0) {
            qDebug().noquote() << word + QStringLiteral(" success. Data:") << lastText;
            applied << lastText.toUtf8();
        } else {
            qDebug().noquote() << word + QStringLiteral(" apply patch failed, code=") << code << "data:" << lastText;
        }
    };
    if (undo) {
        for (int k = m_UndoRedoPos; k > target; --k)
            apply(k - 1);
    } else {
        for (int k = m_UndoRedoPos + 1; k <= target; ++k)
            apply(k - 1);
    }
    m_UndoRedoPos = target;
    updateUndoRedoActions();

    m_JsonParser->applyJsonToIQ(m_ShadowSceneNode);
    refreshPageOfPatch(lastText);

    // With Auto Write the board follows the document: each applied patch goes out as an edit's
    // write packet does. Without a connection the step stays local, as before.
    if (!m_AutoWriteChecked || !m_UIGenerator || m_Socket->state() != QAbstractSocket::ConnectedState)
        return;
    for (const QByteArray &text : applied) {
        if (text.isEmpty() || text == "[]")
            continue;
        OutputDebugInfo(QStringLiteral("%1 | send %2").arg(QLatin1String(word), QString::fromUtf8(text)));
        m_UIGenerator->slotSendToToolServer(kParamPacketWrite, text.constData(), uint(text.size()));
    }
}

void IqStudio::refreshPageOfPatch(const QString &patchText)
{
    if (patchText.isEmpty()) {
        qDebug() << "last op string len error.";
        return;
    }
    static const QRegularExpression pathPattern(QStringLiteral("\"path\":\"(.*)\"\\,"));
    const QRegularExpressionMatch match = pathPattern.match(patchText);
    if (!match.hasMatch())
        return;
    const QString targetPath = match.captured(1);
    if (targetPath.isEmpty()) {
        qDebug() << "last op targetPath string len error.";
        return;
    }
    static const QRegularExpression pagePattern(QStringLiteral("(/\\w+/\\w+)"));
    const QRegularExpressionMatch page = pagePattern.match(targetPath);
    if (!page.hasMatch())
        return;
    IQObject *group = m_IQDocument->FindObject(page.captured(1));
    if (!group)
        return;
    m_UIGenerator->GenerateGroupUI(group);
}
