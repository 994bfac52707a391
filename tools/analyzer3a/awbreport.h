#pragma once
// The AWB report without widgets: the main template expanded with its blocks and sub-blocks
// into a text with the value slots' positions, the slot texts, and the edits that render
// them. The dialog's QTextDocument only receives the text and the edits.
//
// The text is built in one pass, left to right: each repetition reads its module text once and
// nothing inserted is searched again, so a module text that names its own block (or the block
// that holds it) is expanded once at its level and reported. Positions behave as cursors on the
// report: a slot's position stays in front of text inserted there. A render replaces what the
// slot's previous render inserted, so the report does not grow from cycle to cycle; the first
// render gives what inserting every text at its slot, in render order, gives (slots at one
// position: the later rendered first).

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

// One value slot of the report.
struct AwbParamSlot
{
    QString token;
    QString path;     // after index replacement
    QString text;     // what the slot shows; empty until the first refresh
    int position = 0; // in the expanded text
    bool isIndex = false;
};

struct AwbBlockTemplate;

// One repetition of a block or sub-block.
struct AwbBlockInstance
{
    QString token;
    int index = 0;
    QList<AwbParamSlot *> params;
    QList<AwbBlockTemplate> subBlocks;
};

struct AwbBlockTemplate
{
    QString token;
    QString structPath;
    QString moduleText;
    int maxNum = 0;
    QList<AwbBlockInstance *> instances;
};

// The configuration group of one token.
struct AwbTokenGroup
{
    QString path;
    QString textModule;
    QString structPath;
    int maxNum = 0;
};

// One replacement of the rendered report: `length` characters at `start` become `text`.
struct AwbReportEdit
{
    int start = 0;
    int length = 0;
    QString text;
};

class AwbReport
{
public:
    // Repetitions of one block are held to this; expansion stops once the text is this long or
    // holds this many slots (a report is a few pages).
    static constexpr int kMaxRepetitions = 1000;
    static constexpr int kMaxTextLength = 256 * 1024;
    static constexpr int kMaxSlots = 8192;

    using TokenGroups = std::function<AwbTokenGroup(const QString &token)>;
    using FileReader = std::function<QString(const QString &file)>;

    // Expands the main template; previous contents are dropped.
    void build(const QString &mainTemplate, const TokenGroups &groups, const FileReader &readFile);
    void clear();

    // The expanded text, before any render.
    const QString &baseText() const { return m_text; }
    // What the expansion found wrong with the templates, one message each, in the order found.
    const QStringList &problems() const { return m_problems; }
    // Slots in render order: the top-level slots by token, then every block's instances by token.
    QList<AwbParamSlot *> renderOrder() const;

    // Recomputes the slot texts: top-level slots always; for each block, the first n instances,
    // n = the smaller of maxNum and its struct list's item count (-1: no list, not refreshed),
    // with all repetitions of their sub-blocks. Index slots keep their texts.
    void updateTexts(const std::function<QString(const QString &path)> &format,
                     const std::function<int(const QString &structPath)> &listCount);

    // The replacements that bring the rendered report to the current texts, in application order.
    QList<AwbReportEdit> renderEdits();
    // The report as the renders so far left it.
    QString renderedText() const;

    QMap<QString, AwbParamSlot *> m_awbParamSlots;
    QMap<QString, AwbBlockTemplate> m_awbBlocks;

private:
    // A token found in a template text: where it stands and what it is.
    struct Token
    {
        int start = 0;
        int length = 0;
        QString text;
    };
    // The module text of a block or sub-block with its tokens, read and searched once.
    struct Module
    {
        QString text;
        QVector<Token> tokens;
    };
    const Module &module(const QString &file, const QString &pattern);
    // Copies text[from, to) to the report.
    void copy(const QString &text, int from, int to);
    void expandBlock(AwbBlockTemplate &block, const QString &file, const TokenGroups &groups);
    void expandSubBlock(AwbBlockTemplate &block, const QString &file, const QString &outer, int blockIndex,
                        const TokenGroups &groups);
    // Reports a module text that names its own token or one of the tokens around it.
    void checkSelfNaming(const QString &text, const QString &token, const QString &outer);
    AwbParamSlot *newSlot(const QString &token, const QString &path, bool isIndex);
    bool full() const
    {
        return m_text.size() + m_pending >= kMaxTextLength || int(m_slots.size()) >= kMaxSlots;
    }

    QString m_text;
    int m_pending = 0; // template text still to be copied by the levels being expanded
    QHash<QString, const Module *> m_modules; // by token pattern and file
    std::vector<std::unique_ptr<Module>> m_moduleStore;
    QStringList m_problems;
    std::vector<std::unique_ptr<AwbParamSlot>> m_slots;
    std::vector<std::unique_ptr<AwbBlockInstance>> m_instances;
    QHash<const AwbParamSlot *, QString> m_shown; // what the last render left at each slot
    FileReader m_readFile;
};
