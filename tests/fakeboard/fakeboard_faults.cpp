/*
 * Turns the text of one fault option into a fault record for the fake board, and prints the help
 * for those options. Both jobs read one table, whose rows give a kind's spelling, the form of its
 * argument and the enum value it stands for. The parser splits the text at the colon, finds the
 * row, reads the argument as that row demands and fills either the answer record or the
 * control-frame record. The output is written only once everything has been accepted, so a refused
 * option leaves it untouched and sets the error text.
 */
#include "fakeboard_faults.h"

namespace {

enum class Arg {
    None,
    Number,     // a whole number
    NumberPair, // N or N,M
    Text,
    Hex,        // bytes in hex
};

// The kind is a plain int because it holds values of two different enums; the control flag tells
// which one to cast it back to.
struct FaultKind {
    const char *name;
    Arg arg;
    const char *argName; // in the help line
    bool control;
    int kind;            // FakeBoardFault::Kind or FakeControlFault::Kind
    int defaultNumber;   // an optional number left out
    bool optional;
    const char *help;
};

// The help lists the rows in this order. The default 16 of close-mid-answer also stands in its
// help text, so the two must change together.
const FaultKind kKinds[] = {
    {"bad-magic", Arg::None, "", false, FakeBoardFault::BadMagic, 0, false, "the answer's magic word is wrong"},
    {"size-zero", Arg::None, "", false, FakeBoardFault::SizeZero, 0, false, "the answer's two sizes are 0"},
    {"oversize", Arg::None, "", false, FakeBoardFault::SizeOverLimit, 0, false,
     "the answer's sizes are one above the 5 MiB limit"},
    {"second-size", Arg::None, "", false, FakeBoardFault::SecondSizePastPacket, 0, false,
     "the answer's second size runs one past the packet"},
    {"silence", Arg::None, "", false, FakeBoardFault::Silence, 0, false, "no answer"},
    {"close-mid-answer", Arg::Number, "BYTES", false, FakeBoardFault::CloseBefore, 16, true,
     "the connection closes after BYTES bytes of the answer (16)"},
    {"delay", Arg::Number, "MS", false, FakeBoardFault::Delay, 0, false, "the whole answer MS milliseconds late"},
    {"chunks", Arg::NumberPair, "BYTES[,MS]", false, FakeBoardFault::DelayedChunks, 0, false,
     "the answer in pieces of BYTES bytes, MS milliseconds apart (0)"},
    {"join-next", Arg::None, "", false, FakeBoardFault::TwoInOneWrite, 0, false,
     "the answer is held and sent with the next one in one write"},
    {"status", Arg::Text, "TEXT", false, FakeBoardFault::StatusMessage, 0, false,
     "the bytes of TEXT in place of the answer"},
    {"answer-path", Arg::Text, "PATH", false, FakeBoardFault::AnswerPath, 0, false,
     "the answer names PATH in place of the path asked"},
    {"control-delay", Arg::Number, "MS", true, FakeControlFault::Delay, 0, false,
     "the control reply MS milliseconds late"},
    {"control-silence", Arg::None, "", true, FakeControlFault::Silence, 0, false, "no control reply"},
    {"control-bad-sum", Arg::None, "", true, FakeControlFault::BadSum, 0, false, "the reply's checksum one off"},
    {"control-short", Arg::Number, "BYTES", true, FakeControlFault::Short, 0, false,
     "only the first BYTES bytes of the reply"},
    {"control-length-49", Arg::None, "", true, FakeControlFault::Length49, 0, false, "the reply's length field 49"},
    {"control-wrong-id", Arg::None, "", true, FakeControlFault::WrongId, 0, false, "the reply's id one off"},
    {"control-wrong-process-id", Arg::None, "", true, FakeControlFault::WrongProcessId, 0, false,
     "the reply's first data byte one off (sum right)"},
    {"control-status", Arg::Hex, "HEX", true, FakeControlFault::Status, 0, false,
     "the reply's data starts with the bytes HEX (sum right), e.g. 82"},
    {"control-split", Arg::NumberPair, "BYTES[,MS]", true, FakeControlFault::SplitWrite, 0, false,
     "BYTES bytes of the reply, the rest MS milliseconds later (0)"},
    {"stream-stall", Arg::Number, "BYTES", true, FakeControlFault::StreamStall, 0, false,
     "the next announced stream stops after BYTES bytes, the connection stays"},
    {"stream-wrong-crc", Arg::None, "", true, FakeControlFault::WrongCrc, 0, false,
     "the next stream's announced CRC-32 one off"},
    {"stream-total", Arg::Number, "BYTES", true, FakeControlFault::AnnouncedTotal, 0, false,
     "the next stream is announced as BYTES bytes, whatever it holds"},
    {"stream-close", Arg::Number, "BYTES", true, FakeControlFault::CloseMidStream, 0, false,
     "BYTES bytes of the next stream, then the connection closes"},
};

// Base 0 lets the prefix choose the base: "0x10" gives 16 and "010" gives 8. Negative, empty and
// overflowing texts are refused, but *value is overwritten even then, so a caller must not use it
// after false.
bool wholeNumber(const QString &text, int *value)
{
    bool ok = false;
    *value = text.toInt(&ok, 0);
    return ok && *value >= 0;
}

} // namespace

bool parseFaultOption(const QString &text, FakeFaultOption *out, QString *error)
{
    // Only the first colon separates, so "answer-path:a:b" has the argument "a:b".
    const int colon = text.indexOf(QLatin1Char(':'));
    const QString name = colon < 0 ? text : text.left(colon);
    const QString arg = colon < 0 ? QString() : text.mid(colon + 1);
    const FaultKind *kind = nullptr;
    for (const FaultKind &k : kKinds)
        if (name == QLatin1String(k.name))
            kind = &k;
    // The two-argument arg() fills both places in one pass, so a "%2" typed by the user inside the
    // option is not taken for a placeholder.
    auto fail = [&](const QString &why) {
        *error = QStringLiteral("--fault %1: %2").arg(text, why);
        return false;
    };
    if (!kind)
        return fail(QStringLiteral("unknown kind (fakeboard --help lists them)"));
    // The test is on the colon and not on the argument: "silence:" is refused although nothing
    // follows it, while "delay:" passes here and fails later as an empty number.
    if (kind->arg == Arg::None && colon >= 0)
        return fail(QStringLiteral("takes no argument"));
    if (kind->arg != Arg::None && colon < 0 && !kind->optional)
        return fail(QStringLiteral("needs %1").arg(QLatin1String(kind->argName)));

    FakeFaultOption option;
    option.control = kind->control;
    int first = kind->defaultNumber;
    int second = 0;
    QByteArray bytes;
    switch (kind->arg) {
    case Arg::None:
        break;
    case Arg::Number:
        // Without a colon the default stays in first, which the checks above let through only for
        // an optional argument.
        if (colon >= 0 && !wholeNumber(arg, &first))
            return fail(QStringLiteral("%1 is not a whole number").arg(arg));
        break;
    case Arg::NumberPair: {
        // Splitting always yields at least one part, so parts[0] exists even for an empty
        // argument. "chunks:512,20" gives first 512 and second 20; "chunks:512" leaves second at
        // 0.
        const QStringList parts = arg.split(QLatin1Char(','));
        if (parts.size() > 2 || !wholeNumber(parts[0], &first) || (parts.size() == 2 && !wholeNumber(parts[1], &second)))
            return fail(QStringLiteral("%1 is not BYTES or BYTES,MS").arg(arg));
        break;
    }
    case Arg::Text:
        if (arg.isEmpty())
            return fail(QStringLiteral("needs %1").arg(QLatin1String(kind->argName)));
        bytes = arg.toUtf8();
        break;
    case Arg::Hex:
        // fromHex() skips characters that are not hex digits, so the result is turned back into
        // hex and compared. "8g2" decodes to the byte 82, which differs from the text and is
        // refused, as is the odd-length "8", which comes back as "08".
        bytes = QByteArray::fromHex(arg.toLatin1());
        if (bytes.isEmpty() || bytes.toHex() != arg.toLower().toLatin1())
            return fail(QStringLiteral("%1 is not bytes in hex").arg(arg));
        break;
    }
    // The number is a delay for the delays, a byte count for the rest.
    const bool delay = (!kind->control && kind->kind == FakeBoardFault::Delay)
                       || (kind->control && kind->kind == FakeControlFault::Delay);
    // Only the record chosen by the control flag is filled; the other keeps its defaults.
    // "delay:250" becomes 0 bytes and 250 ms, "chunks:512,20" becomes 512 bytes and 20 ms.
    if (kind->control) {
        option.frame.kind = FakeControlFault::Kind(kind->kind);
        option.frame.bytes = delay ? 0 : first;
        option.frame.delayMs = delay ? first : second;
        option.frame.status = bytes;
    } else {
        option.answer.kind = FakeBoardFault::Kind(kind->kind);
        option.answer.bytes = delay ? 0 : first;
        option.answer.delayMs = delay ? first : second;
        option.answer.text = bytes;
    }
    *out = option;
    return true;
}

// Builds each spelling from the table, with brackets around an optional argument, as in
// "close-mid-answer[:BYTES]".
QStringList faultOptionHelp()
{
    QStringList lines;
    for (const FaultKind &k : kKinds) {
        QString spelling = QLatin1String(k.name);
        if (k.arg != Arg::None)
            spelling += QLatin1String(k.optional ? "[:" : ":") + QLatin1String(k.argName) + QLatin1String(k.optional ? "]" : "");
        // The width -28 pads on the right so the help texts line up; a longer spelling would not
        // be cut, only push its text along.
        lines << QStringLiteral("  %1  %2").arg(spelling, -28).arg(QLatin1String(k.help));
    }
    return lines;
}
