#pragma once
// The AWB report without widgets: the main template expanded with its blocks and sub-blocks
// into a text with the value slots' positions, the slot texts, and the edits that render
// them. The dialog's QTextDocument only receives the text and the edits.
//
// The text is built in one pass, left to right: each repetition reads its module text once and
// nothing inserted is searched again, so a module text that names its own block (or the block
// that holds it) is expanded once at its level and reported. A repetition's search goes on from
// its own text into the main template after it: the tokens of its block (or sub-block) that
// stand there are taken ahead of the pass, all by the first repetition, from an index of the
// main template's tokens made once. Positions behave as cursors on the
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
        bool checked = false; // for naming its own token
    };
    // A token of the main template ("#[PB]\d+") with the longer tokens that start there: a
    // block's slot or sub-block ("[PS]\d+" after it) and a sub-block's slot ("P\d+" after that).
    // Once a repetition took it ahead of the pass, it says what stands there instead.
    struct MainToken
    {
        int start = 0;
        int length = 0;      // "#[PB]\d+"
        int blockLength = 0; // with the block's "[PS]\d+"; 0: none
        int subLength = 0;   // with the sub-block's "P\d+"; 0: none
        int taken = 0;       // characters a repetition took; 0: still the main template's
        AwbParamSlot *slot = nullptr;
        int fragment = -1;   // into m_fragments
    };
    // The main template's tokens of one block or sub-block, in order; from `alive` on, all are
    // taken.
    struct Reach
    {
        std::vector<int> tokens; // into m_mainTokens
        int alive = 0;
    };
    // A sub-block expanded ahead of the pass, in the main template: its text and slots wait there.
    struct Fragment
    {
        QString text;
        std::vector<AwbParamSlot *> held; // its slots, positions in text
    };
    Module &module(const QString &file, const QString &pattern);
    // The module text of a block or sub-block, its tokens being its token and `suffix`; checked
    // for naming itself (or `outer`) the first time.
    const Module &moduleOf(AwbBlockTemplate &block, const QString &file, const QString &suffix, const QString &outer);
    void indexMainTemplate();
    // Takes `length` characters of a main template token ahead of the pass; returns them.
    QString takeAhead(MainToken &found, int length);
    // Takes the untaken tokens of a reach from `from` on, in order (one search to the end).
    void searchMainTemplate(Reach *reach, int from, const std::function<void(MainToken &)> &take);
    // The text being written: a fragment's, or the report's.
    QString &out() { return m_fragment ? m_fragment->text : m_text; }
    // Copies text[from, to) to the text being written.
    void copy(const QString &text, int from, int to);
    void newLine();
    void splice(Fragment &fragment);
    void expandBlock(AwbBlockTemplate &block, const QString &file, int after, const TokenGroups &groups);
    void expandSubBlock(AwbBlockTemplate &block, const QString &file, const QString &outer, int blockIndex, int after,
                        const TokenGroups &groups);
    // A token of a block's repetition i: a slot, into *slot for the caller to place, or a
    // sub-block, expanded into the text being written. `after`: where its search of the main
    // template starts.
    void takeBlockToken(AwbBlockInstance &instance, const QString &token, const QString &blockToken, int i, int after,
                        const TokenGroups &groups, AwbParamSlot **slot);
    AwbParamSlot *subBlockSlot(const QString &token, const QString &path, int blockIndex, int j);
    // Reports a module text that names its own token or one of the tokens around it.
    void checkSelfNaming(const QString &text, const QString &token, const QString &outer);
    // A slot whose position is set where it is placed.
    AwbParamSlot *newSlot(const QString &token, const QString &path, bool isIndex);
    // Stands the slot at the end of the text being written.
    void place(AwbParamSlot *slot);
    bool full() const { return m_written + m_pending >= kMaxTextLength || int(m_slots.size()) >= kMaxSlots; }

    QString m_text;
    QString m_main; // the main template as read
    std::vector<MainToken> m_mainTokens;
    QHash<QString, Reach> m_blockReach; // by block token
    QHash<QString, Reach> m_subReach;   // by sub-block token
    std::vector<std::unique_ptr<Fragment>> m_fragments;
    Fragment *m_fragment = nullptr; // the fragment being written, if any
    int m_written = 0; // characters written, fragments included
    int m_pending = 0; // template text still to be copied by the levels being expanded
    QHash<QString, Module *> m_modules; // by token pattern and file
    std::vector<std::unique_ptr<Module>> m_moduleStore;
    QStringList m_problems;
    std::vector<std::unique_ptr<AwbParamSlot>> m_slots;
    std::vector<std::unique_ptr<AwbBlockInstance>> m_instances;
    QHash<const AwbParamSlot *, QString> m_shown; // what the last render left at each slot
    FileReader m_readFile;
};
