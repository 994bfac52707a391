#include "awbreport.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QRegularExpression &mainTokenPattern()
{
    static const QRegularExpression pattern(QStringLiteral("#[PB]\\d+"));
    return pattern;
}

int heldRepetitions(int maxNum)
{
    return std::clamp(maxNum, 0, AwbReport::kMaxRepetitions);
}

QString replacedAll(QString text, QChar marker, int index)
{
    return text.replace(marker, QString::number(index));
}

} // namespace

void AwbReport::clear()
{
    m_awbParamSlots.clear();
    m_awbBlocks.clear();
    m_text.clear();
    m_anchors.clear();
    m_slotAnchor.clear();
    m_slots.clear();
    m_instances.clear();
    m_shown.clear();
}

int AwbReport::addAnchor(int pos, bool keep)
{
    m_anchors.push_back({pos, keep});
    return int(m_anchors.size()) - 1;
}

void AwbReport::insertAt(int anchor, const QString &text)
{
    const int pos = m_anchors[size_t(anchor)].pos;
    m_text.insert(pos, text);
    const int n = text.size();
    for (size_t k = 0; k < m_anchors.size(); ++k) {
        Anchor &a = m_anchors[k];
        if (int(k) == anchor || a.pos > pos || (a.pos == pos && !a.keep))
            a.pos += n;
    }
}

void AwbReport::removeAt(int pos, int length)
{
    m_text.remove(pos, length);
    for (Anchor &a : m_anchors) {
        if (a.pos >= pos + length)
            a.pos -= length;
        else if (a.pos > pos)
            a.pos = pos;
    }
}

AwbParamSlot *AwbReport::newSlot(const QString &token, const QString &path, int position, bool isIndex)
{
    auto slot = std::make_unique<AwbParamSlot>();
    slot->token = token;
    slot->path = path;
    slot->isIndex = isIndex;
    AwbParamSlot *raw = slot.get();
    m_slotAnchor.insert(raw, addAnchor(position, true));
    m_slots.push_back(std::move(slot));
    return raw;
}

void AwbReport::build(const QString &mainTemplate, const TokenGroups &groups, const FileReader &readFile)
{
    clear();
    m_readFile = readFile;
    m_text = mainTemplate.left(kMaxTextLength);
    const int search = addAnchor(0, false);
    while (m_anchors[size_t(search)].pos < m_text.size() && !full()) {
        const QRegularExpressionMatch match = mainTokenPattern().match(m_text, m_anchors[size_t(search)].pos);
        if (!match.hasMatch())
            break;
        const QString token = match.captured();
        const int at = match.capturedStart();
        removeAt(at, match.capturedLength());
        m_anchors[size_t(search)].pos = at;
        if (token.contains(QLatin1Char('P'))) {
            m_awbParamSlots.insert(token, newSlot(token, groups(token).path, at, false));
            continue;
        }
        const AwbTokenGroup group = groups(token);
        AwbBlockTemplate block;
        block.token = token;
        block.structPath = group.structPath;
        block.moduleText = readFile(group.textModule);
        block.maxNum = group.maxNum;
        expandBlock(block, search, groups, readFile);
        m_awbBlocks.insert(token, block);
    }
    for (auto it = m_slotAnchor.cbegin(); it != m_slotAnchor.cend(); ++it)
        it.key()->position = m_anchors[size_t(it.value())].pos;
}

void AwbReport::expandBlock(AwbBlockTemplate &block, int cursor, const TokenGroups &groups,
                            const FileReader &readFile)
{
    const QRegularExpression inner(QRegularExpression::escape(block.token) + QStringLiteral("[PS]\\d+"));
    const int count = heldRepetitions(block.maxNum);
    for (int i = 0; i < count && !full(); ++i) {
        const int start = m_anchors[size_t(cursor)].pos;
        insertAt(cursor, i + 1 < block.maxNum ? block.moduleText + QLatin1Char('\n') : block.moduleText);
        auto instance = std::make_unique<AwbBlockInstance>();
        instance->token = block.token;
        instance->index = i;
        const int search = addAnchor(start, false);
        while (!full()) {
            const QRegularExpressionMatch match = inner.match(m_text, m_anchors[size_t(search)].pos);
            if (!match.hasMatch())
                break;
            const QString token = match.captured();
            const int at = match.capturedStart();
            removeAt(at, match.capturedLength());
            m_anchors[size_t(search)].pos = at;
            const AwbTokenGroup group = groups(token);
            if (token.contains(QLatin1Char('P'))) {
                const bool index = group.path.endsWith(QLatin1Char('*'));
                AwbParamSlot *slot = newSlot(token, index ? group.path : replacedAll(group.path, QLatin1Char('*'), i),
                                             at, index);
                if (index)
                    slot->text = QString::number(i);
                instance->params << slot;
                continue;
            }
            AwbBlockTemplate sub;
            sub.token = token;
            sub.structPath = replacedAll(group.structPath, QLatin1Char('*'), i);
            sub.moduleText = readFile(group.textModule);
            sub.maxNum = group.maxNum;
            expandSubBlock(sub, search, i, groups);
            instance->subBlocks << sub;
        }
        block.instances << instance.get();
        m_instances.push_back(std::move(instance));
    }
}

void AwbReport::expandSubBlock(AwbBlockTemplate &block, int cursor, int blockIndex, const TokenGroups &groups)
{
    const QRegularExpression inner(QRegularExpression::escape(block.token) + QStringLiteral("P\\d+"));
    const int count = heldRepetitions(block.maxNum);
    for (int j = 0; j < count && !full(); ++j) {
        const int start = m_anchors[size_t(cursor)].pos;
        insertAt(cursor, j + 1 < block.maxNum ? block.moduleText + QLatin1Char('\n') : block.moduleText);
        auto instance = std::make_unique<AwbBlockInstance>();
        instance->token = block.token;
        instance->index = j;
        const int search = addAnchor(start, false);
        while (!full()) {
            const QRegularExpressionMatch match = inner.match(m_text, m_anchors[size_t(search)].pos);
            if (!match.hasMatch())
                break;
            const QString token = match.captured();
            const int at = match.capturedStart();
            removeAt(at, match.capturedLength());
            m_anchors[size_t(search)].pos = at;
            const QString path = groups(token).path;
            const bool index = path.endsWith(QLatin1Char('#'));
            AwbParamSlot *slot = newSlot(
                token, index ? path : replacedAll(replacedAll(path, QLatin1Char('*'), blockIndex), QLatin1Char('#'), j),
                at, index);
            if (index)
                slot->text = QString::number(j);
            instance->params << slot;
        }
        block.instances << instance.get();
        m_instances.push_back(std::move(instance));
    }
}

QList<AwbParamSlot *> AwbReport::renderOrder() const
{
    QList<AwbParamSlot *> order = m_awbParamSlots.values();
    for (const AwbBlockTemplate &block : m_awbBlocks) {
        for (const AwbBlockInstance *instance : block.instances) {
            order << instance->params;
            for (const AwbBlockTemplate &sub : instance->subBlocks)
                for (const AwbBlockInstance *subInstance : sub.instances)
                    order << subInstance->params;
        }
    }
    return order;
}

void AwbReport::updateTexts(const std::function<QString(const QString &)> &format,
                            const std::function<int(const QString &)> &listCount)
{
    auto refresh = [&format](const QList<AwbParamSlot *> &params) {
        for (AwbParamSlot *slot : params)
            if (!slot->isIndex)
                slot->text = format(slot->path);
    };
    refresh(m_awbParamSlots.values());
    for (const AwbBlockTemplate &block : m_awbBlocks) {
        const int items = listCount(block.structPath);
        if (items < 0)
            continue;
        const int n = std::min({block.maxNum, items, int(block.instances.size())});
        for (int i = 0; i < n; ++i) {
            const AwbBlockInstance *instance = block.instances.at(i);
            refresh(instance->params);
            for (const AwbBlockTemplate &sub : instance->subBlocks)
                for (const AwbBlockInstance *subInstance : sub.instances)
                    refresh(subInstance->params);
        }
    }
}

QList<AwbReportEdit> AwbReport::renderEdits()
{
    const QList<AwbParamSlot *> order = renderOrder();
    // Document order of the slots' texts: by position, and at one position the later
    // rendered slot first (each render inserts in front of the texts already there).
    QHash<const AwbParamSlot *, int> rank;
    for (int k = 0; k < order.size(); ++k)
        rank.insert(order.at(k), k);
    auto before = [&rank](const AwbParamSlot *a, const AwbParamSlot *b) {
        if (a->position != b->position)
            return a->position < b->position;
        return rank.value(a) > rank.value(b);
    };
    QList<AwbReportEdit> edits;
    for (const AwbParamSlot *slot : order) {
        const QString shown = m_shown.value(slot);
        if (shown == slot->text) {
            m_shown.insert(slot, shown);
            continue;
        }
        int start = slot->position;
        for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
            if (it.key() != slot && before(it.key(), slot))
                start += it.value().size();
        edits << AwbReportEdit{start, shown.size(), slot->text};
        m_shown.insert(slot, slot->text);
    }
    return edits;
}

QString AwbReport::renderedText() const
{
    // Inserted from the back so earlier positions stay valid; at one position the earlier
    // rendered text goes in first, so the later rendered one ends in front of it.
    QList<const AwbParamSlot *> sorted;
    for (const AwbParamSlot *slot : renderOrder())
        if (m_shown.contains(slot))
            sorted << slot;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const AwbParamSlot *a, const AwbParamSlot *b) { return a->position > b->position; });
    QString text = m_text;
    for (const AwbParamSlot *slot : sorted)
        text.insert(slot->position, m_shown.value(slot));
    return text;
}
