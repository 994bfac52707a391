/*
 * Turns a template with "#P" and "#B" tokens into plain text plus a list of value slots, then
 * works out the text replacements that show the slots' values. The build step fixes each slot's
 * position in the base text; updateTexts changes only what the slots should show, and renderEdits
 * compares that with what they showed last and returns the difference. All levels of the expansion
 * write through out() and share one size budget, m_written plus m_pending. Slots and instances are
 * owned by the report, and the maps and lists hold raw pointers to them, which end with clear() or
 * the next build.
 */
#include "awbreport.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Bounds only the number of repetitions made: -3 gives 0 and 5000 gives 1000. The block keeps its
// own maxNum, so with 5000 the 1000th repetition is not the last one and is still followed by a
// line break.
int heldRepetitions(int maxNum)
{
    return std::clamp(maxNum, 0, AwbReport::kMaxRepetitions);
}

QString replacedAll(QString text, QChar marker, int index)
{
    return text.replace(marker, QString::number(index));
}

} // namespace

// Everything that holds slot pointers must be emptied together with m_slots. An entry left in
// m_shown could otherwise match a new slot allocated at the same address and pass off an old text
// as already shown.
void AwbReport::clear()
{
    m_awbParamSlots.clear();
    m_awbBlocks.clear();
    m_text.clear();
    m_main.clear();
    m_mainTokens.clear();
    m_blockReach.clear();
    m_subReach.clear();
    m_fragments.clear();
    m_fragment = nullptr;
    m_written = 0;
    m_pending = 0;
    m_modules.clear();
    m_moduleStore.clear();
    m_problems.clear();
    m_slots.clear();
    m_instances.clear();
    m_shown.clear();
}

// The cache key holds the pattern as well as the file, since one file can be searched for the
// tokens of different blocks. Modules are held by pointer, so a returned reference stays valid
// when a nested sub-block loads further ones. Without a reader the text is empty.
AwbReport::Module &AwbReport::module(const QString &file, const QString &pattern)
{
    const QString key = pattern + QLatin1Char('\n') + file;
    if (Module *known = m_modules.value(key))
        return *known;
    auto read = std::make_unique<Module>();
    read->text = m_readFile ? m_readFile(file) : QString();
    QRegularExpressionMatchIterator matches = QRegularExpression(pattern).globalMatch(read->text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        read->tokens.append({int(match.capturedStart()), int(match.capturedLength()), match.captured()});
    }
    Module &kept = *read;
    m_modules.insert(key, read.get());
    m_moduleStore.push_back(std::move(read));
    return kept;
}

const AwbReport::Module &AwbReport::moduleOf(AwbBlockTemplate &block, const QString &file, const QString &suffix,
                                             const QString &outer)
{
    Module &text = module(file, QRegularExpression::escape(block.token) + suffix);
    block.moduleText = text.text;
    // The token names its block, so one check per module text and token serves.
    if (!text.checked)
        checkSelfNaming(text.text, block.token, outer);
    text.checked = true;
    return text;
}

QString AwbReport::takeAhead(MainToken &found, int length)
{
    found.taken = length;
    m_pending -= length;
    return m_main.mid(found.start, length);
}

// For "#B1S2P3" the lengths are 3 for "#B1", 5 for "#B1S2" and 7 for the whole. The token is then
// listed under "#B1" in m_blockReach and under "#B1S2" in m_subReach, so either level can take it.
// For "#P12" the length is 4, the other two are 0 and it is in neither index.
void AwbReport::indexMainTemplate()
{
    // "#[PB]\d+", a block's "[PS]\d+" after it and a sub-block's "P\d+" after that.
    static const QRegularExpression pattern(QStringLiteral("#(?:P\\d+|(B\\d+)(?:(P\\d+)|(S\\d+)(P\\d+)?)?)"));
    QRegularExpressionMatchIterator matches = pattern.globalMatch(m_main);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        MainToken token;
        token.start = int(match.capturedStart());
        const int blockEnd = int(std::max(match.capturedEnd(2), match.capturedEnd(3)));
        const int subEnd = int(match.capturedEnd(4)); // -1: not captured
        token.length = int(match.capturedStart(1) >= 0 ? match.capturedEnd(1) : match.capturedEnd()) - token.start;
        token.blockLength = blockEnd >= 0 ? blockEnd - token.start : 0;
        token.subLength = subEnd >= 0 ? subEnd - token.start : 0;
        const int index = int(m_mainTokens.size());
        m_mainTokens.push_back(token);
        if (token.blockLength > 0)
            m_blockReach[m_main.mid(token.start, token.length)].tokens.push_back(index);
        if (token.subLength > 0)
            m_subReach[m_main.mid(token.start, token.blockLength)].tokens.push_back(index);
    }
    for (Reach &reach : m_blockReach)
        reach.alive = int(reach.tokens.size());
    for (Reach &reach : m_subReach)
        reach.alive = int(reach.tokens.size());
}

// Starts at the first listed token at or behind `from`. The taken check matters because take() can
// expand a sub-block whose own search takes tokens of this same list: with "#B1S2" followed by
// "#B1S2P3", taking the first also uses up the second. A search cut short by a full report leaves
// `alive` as it was, which has no effect, since later searches stop at the same check.
void AwbReport::searchMainTemplate(Reach *reach, int from, const std::function<void(MainToken &)> &take)
{
    if (!reach)
        return;
    // A search runs to the end, so whatever lies behind an earlier one's start was taken: each
    // token is looked at once.
    const auto begin = reach->tokens.begin();
    const int first = int(std::lower_bound(begin, begin + reach->alive, from,
                                           [this](int token, int at) { return m_mainTokens[size_t(token)].start < at; })
                          - begin);
    for (int k = first; k < reach->alive; ++k) {
        if (full())
            return;
        MainToken &token = m_mainTokens[size_t(reach->tokens[size_t(k)])];
        if (token.taken == 0)
            take(token);
    }
    reach->alive = first;
}

// Moves characters from pending to written, so the sum tested by full() does not change. The
// caller must have added the text to m_pending beforehand and must subtract the tokens it skips.
void AwbReport::copy(const QString &text, int from, int to)
{
    out().append(text.constData() + from, to - from);
    m_written += to - from;
    m_pending -= to - from;
}

void AwbReport::newLine()
{
    out().append(QLatin1Char('\n'));
    ++m_written;
    --m_pending;
}

// Slot positions were counted from the fragment's start, so 10 becomes 510 when the report already
// holds 500 characters. The length is not added to m_written, as it was counted while the fragment
// was written.
void AwbReport::splice(Fragment &fragment)
{
    const int base = m_text.size();
    m_text.append(fragment.text);
    for (AwbParamSlot *slot : fragment.held)
        slot->position += base;
    fragment.text.clear();
    fragment.text.squeeze();
}

// For "#B1", neither "#B12" nor "#B1P3" counts as naming it. An empty `outer`, as passed for a
// top-level block, matches nothing, and a message already in the list is not added again.
void AwbReport::checkSelfNaming(const QString &text, const QString &token, const QString &outer)
{
    // The token itself, not a longer token that starts with it.
    auto names = [&text](const QString &named) {
        return !named.isEmpty()
               && QRegularExpression(QRegularExpression::escape(named) + QStringLiteral("(?![0-9]|[PS][0-9])"))
                      .match(text)
                      .hasMatch();
    };
    QString message;
    if (names(token))
        message = QStringLiteral("AWB report: the module text of %1 names %1 itself; it is expanded once").arg(token);
    else if (names(outer))
        message = QStringLiteral("AWB report: the module text of %1 names %2, which holds it; it is expanded once")
                      .arg(token, outer);
    if (!message.isEmpty() && !m_problems.contains(message))
        m_problems << message;
}

AwbParamSlot *AwbReport::newSlot(const QString &token, const QString &path, bool isIndex)
{
    auto slot = std::make_unique<AwbParamSlot>();
    slot->token = token;
    slot->path = path;
    slot->isIndex = isIndex;
    AwbParamSlot *raw = slot.get();
    m_slots.push_back(std::move(slot));
    return raw;
}

void AwbReport::place(AwbParamSlot *slot)
{
    slot->position = out().size();
    if (m_fragment)
        m_fragment->held.push_back(slot);
}

void AwbReport::build(const QString &mainTemplate, const TokenGroups &settings, const FileReader &readFile)
{
    clear();
    m_readFile = readFile;
    // Every token's group is read once, however often the token is met.
    QHash<QString, AwbTokenGroup> known;
    const TokenGroups groups = [&known, &settings](const QString &token) {
        auto it = known.find(token);
        if (it == known.end())
            it = known.insert(token, settings(token));
        return *it;
    };
    m_main = mainTemplate.left(kMaxTextLength);
    // The whole template counts as pending from the start. One that reaches kMaxTextLength
    // therefore makes the report full at once, and its tokens are copied as plain text.
    m_pending = m_main.size();
    indexMainTemplate();
    int from = 0;
    for (MainToken &found : m_mainTokens) {
        // This comes before the check for a full report: these slots and fragments already exist
        // and still need their place in the text.
        if (found.taken > 0) {
            // Taken ahead by a repetition: its slot stands here, or its sub-block's text.
            copy(m_main, from, found.start);
            from = found.start + found.taken;
            if (found.slot)
                place(found.slot);
            else if (found.fragment >= 0)
                splice(*m_fragments[size_t(found.fragment)]);
            continue;
        }
        // A full report keeps the rest of the template as it stands.
        if (full())
            continue;
        copy(m_main, from, found.start);
        from = found.start + found.length;
        m_pending -= found.length;
        const QString token = m_main.mid(found.start, found.length);
        if (token.contains(QLatin1Char('P'))) {
            AwbParamSlot *slot = newSlot(token, groups(token).path, false);
            place(slot);
            m_awbParamSlots.insert(token, slot);
            continue;
        }
        const AwbTokenGroup group = groups(token);
        AwbBlockTemplate block;
        block.token = token;
        block.structPath = group.structPath;
        block.maxNum = group.maxNum;
        expandBlock(block, group.textModule, from, groups);
        m_awbBlocks.insert(token, block);
    }
    copy(m_main, from, m_main.size());
}

// A path ending in '*' makes an index slot, which shows the repetition number itself and is never
// formatted. Otherwise each '*' becomes the number: "a[*].b" in repetition 2 gives "a[2].b". A
// sub-block is written out here and leaves *slot unset, so the caller has nothing to place.
void AwbReport::takeBlockToken(AwbBlockInstance &instance, const QString &token, const QString &blockToken, int i,
                               int after, const TokenGroups &groups, AwbParamSlot **slot)
{
    const AwbTokenGroup group = groups(token);
    if (token.contains(QLatin1Char('P'))) {
        const bool index = group.path.endsWith(QLatin1Char('*'));
        *slot = newSlot(token, index ? group.path : replacedAll(group.path, QLatin1Char('*'), i), index);
        if (index)
            (*slot)->text = QString::number(i);
        instance.params << *slot;
        return;
    }
    AwbBlockTemplate sub;
    sub.token = token;
    sub.structPath = replacedAll(group.structPath, QLatin1Char('*'), i);
    sub.maxNum = group.maxNum;
    expandSubBlock(sub, group.textModule, blockToken, i, after, groups);
    instance.subBlocks << sub;
}

// Writes the module text once per repetition with a line break between them. For 100 characters
// and maxNum 3, the pending count grows by 101, 101 and 100, each before any copying, so full()
// already reckons with the rest of the repetition. Once full, the remaining tokens of the text are
// copied as they stand.
void AwbReport::expandBlock(AwbBlockTemplate &block, const QString &file, int after, const TokenGroups &groups)
{
    const Module &text = moduleOf(block, file, QStringLiteral("[PS]\\d+"), QString());
    const auto known = m_blockReach.find(block.token);
    Reach *reach = known != m_blockReach.end() ? &*known : nullptr;
    const int count = heldRepetitions(block.maxNum);
    for (int i = 0; i < count && !full(); ++i) {
        const bool last = i + 1 >= block.maxNum;
        m_pending += text.text.size() + (last ? 0 : 1);
        auto instance = std::make_unique<AwbBlockInstance>();
        instance->token = block.token;
        instance->index = i;
        int from = 0;
        for (const Token &found : text.tokens) {
            if (full())
                break;
            copy(text.text, from, found.start);
            from = found.start + found.length;
            m_pending -= found.length;
            AwbParamSlot *slot = nullptr;
            takeBlockToken(*instance, found.text, block.token, i, after, groups, &slot);
            if (slot)
                place(slot);
        }
        copy(text.text, from, text.text.size());
        if (!last)
            newLine();
        // Then on into the main template after the block.
        searchMainTemplate(reach, after, [&](MainToken &found) {
            const QString token = takeAhead(found, found.blockLength);
            if (token.contains(QLatin1Char('P'))) {
                takeBlockToken(*instance, token, block.token, i, after, groups, &found.slot);
                return;
            }
            // The sub-block's text waits in a fragment until the pass reaches its place.
            m_fragments.push_back(std::make_unique<Fragment>());
            found.fragment = int(m_fragments.size()) - 1;
            // While this is set, copy, newLine and place all work on the fragment. It must be null
            // again before the module text of the next repetition is written, or that text would
            // land in the fragment. Fragments do not nest, as a sub-block yields only slots.
            m_fragment = m_fragments.back().get();
            takeBlockToken(*instance, token, block.token, i, found.start + found.blockLength, groups, &found.slot);
            m_fragment = nullptr;
        });
        block.instances << instance.get();
        m_instances.push_back(std::move(instance));
    }
}

// With block repetition 1 and sub-block repetition 4, "x[*].y[#]" becomes "x[1].y[4]". A path
// ending in '#' makes an index slot that shows 4.
AwbParamSlot *AwbReport::subBlockSlot(const QString &token, const QString &path, int blockIndex, int j)
{
    const bool index = path.endsWith(QLatin1Char('#'));
    AwbParamSlot *slot = newSlot(
        token, index ? path : replacedAll(replacedAll(path, QLatin1Char('*'), blockIndex), QLatin1Char('#'), j), index);
    if (index)
        slot->text = QString::number(j);
    return slot;
}

void AwbReport::expandSubBlock(AwbBlockTemplate &block, const QString &file, const QString &outer, int blockIndex,
                               int after, const TokenGroups &groups)
{
    const Module &text = moduleOf(block, file, QStringLiteral("P\\d+"), outer);
    const auto known = m_subReach.find(block.token);
    Reach *reach = known != m_subReach.end() ? &*known : nullptr;
    const int count = heldRepetitions(block.maxNum);
    for (int j = 0; j < count && !full(); ++j) {
        const bool last = j + 1 >= block.maxNum;
        m_pending += text.text.size() + (last ? 0 : 1);
        auto instance = std::make_unique<AwbBlockInstance>();
        instance->token = block.token;
        instance->index = j;
        int from = 0;
        for (const Token &found : text.tokens) {
            if (full())
                break;
            copy(text.text, from, found.start);
            from = found.start + found.length;
            m_pending -= found.length;
            AwbParamSlot *slot = subBlockSlot(found.text, groups(found.text).path, blockIndex, j);
            place(slot);
            instance->params << slot;
        }
        copy(text.text, from, text.text.size());
        if (!last)
            newLine();
        // Then on into the main template after it.
        searchMainTemplate(reach, after, [&](MainToken &found) {
            const QString token = takeAhead(found, found.subLength);
            // The slot is only recorded here; build places it when the pass reaches the token,
            // because its final position is not known yet.
            found.slot = subBlockSlot(token, groups(token).path, blockIndex, j);
            instance->params << found.slot;
        });
        block.instances << instance.get();
        m_instances.push_back(std::move(instance));
    }
}

// The maps sort by token text, so "#B10" comes before "#B2". Slots that share a position depend on
// this order, and renderEdits and renderedText must both use it to agree.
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
        // With maxNum 8, 5 list items and 8 instances, the first 5 are refreshed and the other 3
        // keep their earlier texts. The instance count matters when the expansion stopped early.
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

namespace {

// The slots of a render order in document order: by position, and at one position the later
// rendered slot first (each render inserts in front of the texts already there). Indices into
// the order.
std::vector<int> documentOrder(const QList<AwbParamSlot *> &order)
{
    std::vector<int> sorted(size_t(order.size()));
    for (int k = 0; k < order.size(); ++k)
        sorted[size_t(k)] = k;
    std::sort(sorted.begin(), sorted.end(), [&order](int a, int b) {
        const int pa = order.at(a)->position, pb = order.at(b)->position;
        return pa != pb ? pa < pb : a > b;
    });
    return sorted;
}

// Sums of the shown text lengths over the document order (a Fenwick tree).
class LengthSums
{
public:
    explicit LengthSums(size_t n) : m_tree(n + 1, 0) {}
    void add(size_t at, int delta)
    {
        // The expression i & (~i + 1) is the lowest set bit of i, 2 for i = 6. Adding it leads
        // from 6 to 8 here; subtracting it in before() leads from 6 to 4 and then 0. Index 0 is
        // unused, as its step would be zero.
        for (size_t i = at + 1; i < m_tree.size(); i += i & (~i + 1))
            m_tree[i] += delta;
    }
    // The sum over the places before `at`.
    int before(size_t at) const
    {
        int sum = 0;
        for (size_t i = at; i > 0; i -= i & (~i + 1))
            sum += m_tree[i];
        return sum;
    }

private:
    std::vector<int> m_tree;
};

} // namespace

// Each start counts the edits before it in the list, so they must be applied in order. With slots
// at 10 and 20 rendered in that order, inserting "ab" at the first puts the second at 22. m_shown
// is updated as if the edits were already applied, so a caller that drops the list loses step with
// the report.
QList<AwbReportEdit> AwbReport::renderEdits()
{
    const QList<AwbParamSlot *> order = renderOrder();
    const std::vector<int> sorted = documentOrder(order);
    std::vector<size_t> place(sorted.size());
    for (size_t d = 0; d < sorted.size(); ++d)
        place[size_t(sorted[d])] = d;
    LengthSums lengths(sorted.size());
    for (int k = 0; k < order.size(); ++k)
        lengths.add(place[size_t(k)], m_shown.value(order.at(k)).size());
    QList<AwbReportEdit> edits;
    for (int k = 0; k < order.size(); ++k) {
        const AwbParamSlot *slot = order.at(k);
        const QString shown = m_shown.value(slot);
        if (shown == slot->text) {
            m_shown.insert(slot, shown);
            continue;
        }
        const int start = slot->position + lengths.before(place[size_t(k)]);
        edits << AwbReportEdit{start, shown.size(), slot->text};
        lengths.add(place[size_t(k)], slot->text.size() - shown.size());
        m_shown.insert(slot, slot->text);
    }
    return edits;
}

// Rebuilds the text from the base text and m_shown, so texts set by updateTexts since the last
// renderEdits do not appear. A slot not yet rendered is skipped, and the base text around it is
// copied with the next piece.
QString AwbReport::renderedText() const
{
    const QList<AwbParamSlot *> order = renderOrder();
    QString text;
    int from = 0;
    for (const int k : documentOrder(order)) {
        const AwbParamSlot *slot = order.at(k);
        const auto shown = m_shown.constFind(slot);
        if (shown == m_shown.cend())
            continue;
        text.append(m_text.constData() + from, slot->position - from);
        from = slot->position;
        text.append(*shown);
    }
    text.append(m_text.constData() + from, m_text.size() - from);
    return text;
}
