#pragma once
// Where text crosses into and out of cJSON. cJSON's strings and member names hold UTF-8
// bytes. Files and board answers are read as UTF-8; a byte that begins no valid UTF-8
// sequence is taken as the Latin-1 character it codes (older tools wrote files that way),
// so no byte of a file is lost and what cJSON gets is always valid UTF-8.

#include <QByteArray>
#include <QString>

#include <utility>

struct cJSON;

namespace iqjson {

// The bytes as valid UTF-8: every valid sequence as it stands, every other byte as the UTF-8
// form of its Latin-1 character. *foreignBytes (when given) counts the bytes so taken.
QByteArray validUtf8(const QByteArray &bytes, int *foreignBytes = nullptr);
// Bytes of a file or a board answer as text, by the rule above; a NUL byte and a leading
// byte-order mark stay characters.
QString decodeText(const QByteArray &bytes, int *foreignBytes = nullptr);

// Why a text was refused as JSON, and where: the 1-based line and column (in characters) of
// the fault and a short excerpt of that line.
struct Refusal {
    QString what;
    int line = 0;
    int column = 0;
    QString excerpt;

    bool isEmpty() const { return what.isEmpty(); }
    // "<source> is not valid JSON at line L, column C: <what>, near `<excerpt>`".
    QString describe(const QString &source) const;
};

// What parse gives: the tree, which it owns until taken, or the refusal. A default one holds
// neither (nothing was read).
class Parsed
{
public:
    Parsed() = default;
    explicit Parsed(cJSON *tree) : m_tree(tree) {}
    explicit Parsed(Refusal refusal) : m_refusal(std::move(refusal)) {}
    ~Parsed();
    Parsed(Parsed &&other) noexcept;
    Parsed &operator=(Parsed &&other) noexcept;
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;

    cJSON *tree() const { return m_tree; }
    // Hands the tree to the caller, who deletes it.
    cJSON *take();
    bool refused() const { return !m_refusal.isEmpty(); }
    const Refusal &refusal() const { return m_refusal; }

private:
    cJSON *m_tree = nullptr;
    Refusal m_refusal;
};

// Parses text that must hold exactly one JSON value, with whitespace around it at most (a
// leading byte-order mark is dropped). Refused, with what and where: empty or blank text,
// syntax errors, text cut short, text after the value, a number beyond a double's range,
// nesting deeper than cJSON's limit, a second byte-order mark, a NUL byte outside a string
// (cJSON takes it for a blank), and strings holding a \u0000 escape, a \u escape without four
// hex digits or a NUL character (cJSON would cut the string there). cJSON's leniency is kept:
// member names may repeat, numbers may have leading zeros or end in a point ("2."), and a
// string may hold a raw tab.
Parsed parse(const QString &text);

enum class PrintForm { Formatted, Unformatted };
// cJSON's print of the node as UTF-8 bytes (tab indentation and LF when formatted); empty
// for a null node or when cJSON cannot print.
QByteArray print(const cJSON *node, PrintForm form = PrintForm::Unformatted);

// A cJSON string value or member name as text (empty for null), and text as cJSON keeps it.
QString textOf(const char *bytes);
QByteArray bytesOf(const QString &text);

} // namespace iqjson
