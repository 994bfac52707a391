/*
 * Tests how the attribute text of a JSON member, such as type='u8', size='[2 3]', becomes a
 * JsonAttr record, and how such records travel between threads. The parse cases are table rows: a
 * row's text is wrapped in a cJSON object and parsed while debug lines are captured, then the
 * fields are turned back into text through one lookup and compared with the row. Two tables, one
 * for default values and one for the other keys, share that test body. Separate tests cover nodes
 * without text, later changes to size and alias, list splitting, and a queued signal to a worker
 * thread, which needs the meta types registered before the connection is made.
 */
#include "jsonattr.h"
#include "log_capture.h"
#include "metatypes.h"
#include "msgitem.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <functional>
#include <map>
#include <memory>

// Objects of the queued-connection test (moc needs them outside the anonymous namespace).
namespace queued {

class Sender : public QObject
{
    Q_OBJECT
signals:
    // The test connects by signature text, so the argument types must be spelled the same here, in
    // take and in the connect call.
    void send(JsonAttr attr, MsgItem item);
};

class Receiver : public QObject
{
    Q_OBJECT
public:
    // Guards the fields below while the worker thread writes them and the test thread polls
    // received.
    QMutex mutex;
    bool received = false;
    JsonAttr attr;
    MsgItem item;
    // Thread the slot ran on, compared later with the test's own thread.
    Qt::HANDLE thread = nullptr;
public slots:
    // Runs in the worker thread, since the receiver is moved there before the signal is sent. The
    // whole record is stored under one lock, so a reader that sees received as true also sees the
    // rest.
    void take(JsonAttr a, MsgItem m)
    {
        QMutexLocker lock(&mutex);
        attr = a;
        item = m;
        thread = QThread::currentThreadId();
        received = true;
    }
};

} // namespace queued

namespace {

// Frees the whole tree from its root. A child pointer taken from a Json is borrowed and ends with
// it, so the Json must outlive the parsing of its child.
struct JsonDeleter {
    void operator()(cJSON *node) const { cJSON_Delete(node); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// Builds the attribute member "@<name>" (UTF-8) holding `attributes`.
Json attributeNode(const QString &attributes, const char *name = "@gain")
{
    Json object(cJSON_CreateObject());
    // cJSON copies both the name and the text, so the temporary UTF-8 buffer may end with this
    // statement.
    cJSON_AddStringToObject(object.get(), name, attributes.toUtf8().constData());
    return object;
}

// Works for integer and floating lists alike. QString::number prints a double with six significant
// digits by default, so 2.5 gives "2.5", but a longer expected value in a table would not match.
// An empty list gives an empty text, which is how a check such as "u=" asks for no values.
template <typename List>
QString joinNumbers(const List &list)
{
    QStringList parts;
    for (const auto value : list)
        parts.append(QString::number(value));
    return parts.join(QLatin1Char(','));
}

// The quotes keep an empty list (no text) apart from a list of empty strings: two of those give
// "","" rather than a bare comma.
QString joinTexts(const QStringList &list)
{
    QStringList parts;
    for (const QString &text : list)
        parts.append(QLatin1Char('"') + text + QLatin1Char('"'));
    return parts.join(QLatin1Char(','));
}

// Text views of the record's fields, keyed by the names used in the tables.
QString field(const JsonAttr &a, const QString &key)
{
    // Built once, on the first call. Functions are stored because some entries read plain fields
    // and others call methods with arguments; flags come out as 0 or 1, and size(0) and size(1) as
    // one text such as 2x3.
    static const std::map<QString, std::function<QString(const JsonAttr &)>> fields = {
        {"name", [](const JsonAttr &x) { return x.name(); }},
        {"type", [](const JsonAttr &x) { return x.type(); }},
        {"alias", [](const JsonAttr &x) { return x.alias(); }},
        {"baseAlias", [](const JsonAttr &x) { return x.baseAlias(); }},
        {"uiModule", [](const JsonAttr &x) { return x.uiModule(); }},
        {"uiModuleParam", [](const JsonAttr &x) { return x.uiModuleParam(); }},
        {"order", [](const JsonAttr &x) { return x.order; }},
        {"notes", [](const JsonAttr &x) { return x.notes; }},
        {"ref", [](const JsonAttr &x) { return x.ref; }},
        {"enumDef", [](const JsonAttr &x) { return x.enumDef; }},
        {"size", [](const JsonAttr &x) { return QString("%1x%2").arg(x.size(0)).arg(x.size(1)); }},
        {"range", [](const JsonAttr &x) { return QString("%1,%2").arg(x.range(0)).arg(x.range(1)); }},
        {"digit", [](const JsonAttr &x) { return QString::number(x.digit); }},
        {"dynamic", [](const JsonAttr &x) { return QString::number(x.isDynamic()); }},
        {"mode", [](const JsonAttr &x) { return QString::number(x.dynamicMode); }},
        {"dynamic12",
         [](const JsonAttr &x) { return QString("%1%2").arg(int(x.isDynamic1())).arg(int(x.isDynamic2())); }},
        {"array", [](const JsonAttr &x) { return QString::number(x.isArray()); }},
        {"hide", [](const JsonAttr &x) { return QString::number(x.hide); }},
        {"ro", [](const JsonAttr &x) { return QString::number(x.readOnly); }},
        {"bg", [](const JsonAttr &x) { return QString::number(x.backgroundImage); }},
        {"bool", [](const JsonAttr &x) { return QString::number(x.defaultBool()); }},
        {"string", [](const JsonAttr &x) { return x.defaultString(); }},
        {"strings", [](const JsonAttr &x) { return joinTexts(x.defaultStrings()); }},
        {"enum", [](const JsonAttr &x) { return x.defaultEnum(); }},
        {"u", [](const JsonAttr &x) { return joinNumbers(x.defaultUInts()); }},
        {"s", [](const JsonAttr &x) { return joinNumbers(x.defaultInts()); }},
        {"d", [](const JsonAttr &x) { return joinNumbers(x.defaultDoubles()); }},
        {"dataX", [](const JsonAttr &x) { return joinNumbers(x.dataX); }},
    };
    const auto found = fields.find(key);
    // A misspelled key in a table gives this marker, which then fails the comparison and names the
    // key, instead of passing unnoticed.
    return found == fields.end() ? QStringLiteral("<no such field %1>").arg(key) : found->second(a);
}

struct AttrRow {
    const char *name;
    const char *attributes;
    // A check with nothing after the equals sign expects an empty text. Fields that are not listed
    // are not compared.
    const char *checks; // "field=value" pairs separated by " | "
    // Compared exactly, so an empty text means that parsing must print nothing.
    const char *log;    // every debug line, joined by newlines
};

void PrintTo(const AttrRow &row, std::ostream *os)
{
    *os << row.name;
}

class JsonAttrParse : public ::testing::TestWithParam<AttrRow> {};

// Parses one row and compares the debug output first, then the listed fields. The name is expected
// to be gain in each row, because the member is called @gain and the leading @ is dropped.
TEST_P(JsonAttrParse, FieldsAndDebugLines)
{
    const AttrRow &row = GetParam();
    Json object = attributeNode(QString::fromLatin1(row.attributes));
    // Must be open before the record is built, since the constructor does the parsing and prints
    // the errors.
    LogCapture capture;
    const JsonAttr attr(object->child);
    EXPECT_EQ(capture.text().toStdString(), row.log);
    EXPECT_EQ(attr.name().toStdString(), "gain");
    for (const QString &check : QString::fromLatin1(row.checks).split(QStringLiteral(" | "), Qt::SkipEmptyParts)) {
        // Splits at the first equals sign, so a later one would belong to the expected value.
        // Position 0 or -1 means a missing key or sign and ends the test.
        const int equals = check.indexOf(QLatin1Char('='));
        ASSERT_GT(equals, 0) << "bad check " << check.toStdString();
        const QString key = check.left(equals);
        EXPECT_EQ(field(attr, key).toStdString(), check.mid(equals + 1).toStdString()) << "field " << key.toStdString();
    }
}

// GoogleTest accepts just letters, digits and underscores in these names and needs them unique
// within a table, so a new row must keep to that.
template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

// A short default is filled up with its last item: size [2 3] has six places, so [1 2] gives
// 1,2,2,2,2,2, and a dynamic array with size [1 4] gives 1,2,2,2. Surplus strings are cut to the
// size, but surplus floats stay. The type decides how a default is read, so a default placed
// before the type is ignored. With a missing or empty default, an array starts as zeros or empty
// strings. A second default adds its values to the first, as in 3,4.
INSTANTIATE_TEST_SUITE_P(
    Defaults, JsonAttrParse,
    ::testing::Values(
        AttrRow{"U8ArrayExtendsLastItem", "type='u8', size='[2 3]', default='[1 2]'",
                "u=1,2,2,2,2,2 | array=1 | size=2x3 | digit=0", ""},
        AttrRow{"AllZeros", "type='u16', size='[1 4]', default='all zeros'", "u=0,0,0,0 | array=1", ""},
        AttrRow{"AllZerosOtherCaseReadAsNumbers", "type='u16', size='[1 4]', default='All zeros'", "u=0,0,0,0", ""},
        AttrRow{"FloatListNotCut", "type='f32', size='[1 2]', default='[1.5, 2.5, 3.5]'", "d=1.5,2.5,3.5 | array=1",
                ""},
        AttrRow{"FloatListExtended", "type='f32', size='[1 2]', default='[1.5]'", "d=1.5,1.5", ""},
        AttrRow{"FloatSingle", "type='f64', default='[0.25]'", "d=0.25 | array=0 | digit=-1", ""},
        AttrRow{"StringArrayExtended", "type='string', size='[1 3]', default='a, b'", "strings=\"a\",\"b\",\"b\"", ""},
        AttrRow{"StringArrayCut", "type='string', size='[1 3]', default='a,b,c,d'", "strings=\"a\",\"b\",\"c\"", ""},
        AttrRow{"StringArrayItemsSimplified", "type='string', size='[1 2]', default='[ x   y , z ]'",
                "strings=\"x y\",\"z\"", ""},
        AttrRow{"StringSingleKeepsInnerBlank", "type='string', default='two words'",
                "string=two words | strings=\"two words\" | array=0", ""},
        AttrRow{"DefaultBeforeTypeIgnored", "default='5', type='u8'", "u= | type=u8", ""},
        AttrRow{"DefaultGivenTwiceAppends", "type='u8', default='3', default='4'", "u=3,4", ""},
        AttrRow{"SignedSingle", "type='s32', default='[-7]'", "s=-7 | digit=0", ""},
        AttrRow{"SignedArrayExtended", "type='s16', size='[1 3]', default='-3, 4'", "s=-3,4,4", ""},
        AttrRow{"UnsignedAboveIntRange", "type='u32', default='4000000000'", "u=4000000000", ""},
        AttrRow{"UnsignedNotANumber", "type='u8', default='x'", "u=0", ""},
        AttrRow{"Bool", "type='bool', default='[1]'", "bool=1 | array=0", ""},
        AttrRow{"BoolZero", "type='bool', default='0'", "bool=0", ""},
        AttrRow{"EnumFirstItem", "type='enum', enum_def='Mode', default='[ On , Off ]'", "enum=On | enumDef=Mode", ""},
        AttrRow{"EnumEmpty", "type='enum', default='[]'", "enum=", ""},
        AttrRow{"StructIgnoresDefault", "type='struct', size='[1 4]', default='1'", "u= | s= | d= | array=0", ""},
        AttrRow{"MissingDefaultStartsAsZeros", "type='u8', size='[2 2]'", "u=0,0,0,0 | array=1", ""},
        AttrRow{"EmptyDefaultStartsAsZeros", "type='f32', size='[1 3]', default='[]'", "d=0,0,0", ""},
        AttrRow{"MissingStringDefaultStartsEmpty", "type='string', size='[1 2]'", "strings=\"\",\"\"", ""},
        AttrRow{"DynamicArrayNotExtended", "type='u8', size='[1 4]', dynamic='1', default='[1 2]'",
                "u=1,2,2,2 | dynamic=1", ""}),
    RowName<AttrRow>);

// Order matters here too: type='u8' sets digit to 0, so a digit counts only when it comes after
// the type. Sizes are accepted up to 1000 by 1000 and refused at 1001 by 1000, which leaves 1x1. A
// one-item size clears the dynamic flag but keeps the mode, while a size without a bracket leaves
// both the flag and 1x1. One bad item in data_x empties the list. A missing quote or equals sign
// ends parsing, and the pairs read before it stay.
INSTANTIATE_TEST_SUITE_P(
    Keys, JsonAttrParse,
    ::testing::Values(
        AttrRow{"StartingValues", "",
                "type=unknown | alias=unknown | baseAlias= | uiModule=unknown | uiModuleParam=unknown | size=1x1 | "
                "range=-5050,-5050 | digit=-1 | dynamic=0 | mode=0 | array=0 | hide=0 | ro=0 | bg=0 | enumDef=",
                ""},
        AttrRow{"DigitAfterType", "type='u8', digit='2'", "digit=2", ""},
        AttrRow{"DigitBeforeType", "digit='2', type='u8'", "digit=0", ""},
        AttrRow{"DigitNegative", "digit='-3'", "digit=0", "JsonAttr(ERROR): parser digit error: \"-3\""},
        AttrRow{"SizeOneItem", "dynamic='1', size='[4]'", "size=1x1 | dynamic=0 | mode=1",
                "JsonAttr(ERROR): parser size error: \"[4]\""},
        AttrRow{"SizeWithoutBracket", "dynamic='1', size='3'", "size=1x1 | dynamic=1",
                "JsonAttr(ERROR): parser size error: \"3\""},
        AttrRow{"SizeRaisedToOne", "size='[0 5]'", "size=1x5", ""},
        AttrRow{"SizeOverflowingCount", "type='u8', size='[100000 100000]', default='1'",
                "size=1x1 | u=1 | array=0", "JsonAttr(ERROR): parser size error: \"[100000 100000]\""},
        AttrRow{"SizeAboveLimit", "type='f32', size='[1001 1000]'", "size=1x1 | d= | array=0",
                "JsonAttr(ERROR): parser size error: \"[1001 1000]\""},
        AttrRow{"SizeAtLimit", "type='s8', size='[1000 1000]', default='[2]'", "size=1000x1000 | array=1", ""},
        AttrRow{"RangeOneItem", "range='[5]'", "range=0,1", "JsonAttr(ERROR): parser range error: \"[5]\""},
        AttrRow{"Range", "range='[-2.5 4095]'", "range=-2.5,4095", ""},
        AttrRow{"SizeDynamic", "size='dynamic'", "dynamic=1 | mode=0 | dynamic12=00 | size=1x1", ""},
        AttrRow{"DynamicZeroClears", "size='dynamic', dynamic='0'", "dynamic=0 | mode=0", ""},
        AttrRow{"DynamicModes", "dynamic='2'", "dynamic=1 | mode=2 | dynamic12=01", ""},
        AttrRow{"DynamicTableSmallNotArray", "type='u16', size='dynamic', ui_module='array_table_ui'",
                "array=0 | uiModule=array_table_ui", ""},
        AttrRow{"DynamicTableLargeIsArray", "type='u16', dynamic='2', size='[2 3]', ui_module='array_table_ui'",
                "array=1", ""},
        AttrRow{"DynamicPlainIsArray", "type='u16', dynamic='1'", "array=1 | size=1x1 | u=", ""},
        AttrRow{"HideAnyNonZero", "hide='2', ro='2', background_image='2'", "hide=1 | ro=0 | bg=0", ""},
        AttrRow{"ReadOnlyAndBackground", "ro='1', background_image='1'", "ro=1 | bg=1", ""},
        AttrRow{"TextKeys", "alias='My Gain', ui_module_param='index1', order='3', notes='n o', ref='r'",
                "alias=My Gain | baseAlias=My Gain | uiModuleParam=index1 | order=3 | notes=n o | ref=r", ""},
        AttrRow{"KeyWithBlanks", "t y p e='u8'", "type=u8 | digit=0", ""},
        AttrRow{"KeysAreCaseSensitive", "TYPE='u8'", "type=unknown", ""},
        AttrRow{"SeparatorsSkipped", "type='u8',,'' , alias='A'", "type=u8 | alias=A", ""},
        AttrRow{"MissingClosingQuoteEnds", "type='u8', alias='x", "type=u8 | alias=unknown", ""},
        AttrRow{"MissingEqualsEnds", "type='u8' alias", "type=u8 | alias=unknown", ""},
        AttrRow{"DataX", "data_x='[1 2.5 -3]'", "dataX=1,2.5,-3", ""},
        AttrRow{"DataXBadItem", "data_x='[1, x, 3]'", "dataX=", "JsonAttr(ERROR): parser data_x error: \"x\""},
        AttrRow{"DataXNoItem", "data_x='[]'", "dataX=", "JsonAttr(ERROR): parser data_x error: \"[]\""}),
    RowName<AttrRow>);

// A number where the attribute text belongs still gives the record its name, x. The other fields
// checked keep their starting values, and one debug line reports the problem.
TEST(JsonAttrNode, NonStringAttributeReadsAsEmpty)
{
    Json object(cJSON_Parse(R"({"@x":5})"));
    LogCapture capture;
    const JsonAttr attr(object->child);
    EXPECT_EQ(attr.name(), "x");
    EXPECT_EQ(attr.type(), "unknown");
    EXPECT_EQ(attr.size(0), 1);
    EXPECT_EQ(attr.range(0), -5050.0f);
    EXPECT_EQ(capture.text(), "JsonAttr(ERROR): attribute is not a string: \"x\"");
}

TEST(JsonAttrNode, NullNodeAndDefaultConstructor)
{
    // A null node goes through the same starting values as an empty text, so type and alias read
    // unknown.
    const JsonAttr fromNull(nullptr);
    EXPECT_TRUE(fromNull.name().isEmpty());
    EXPECT_EQ(fromNull.type(), "unknown");
    EXPECT_EQ(fromNull.alias(), "unknown");
    EXPECT_EQ(fromNull.digit, -1);

    // The default constructor differs from the null case: its texts are empty rather than unknown.
    // Size 1 and digit -1 are the same in both.
    const JsonAttr empty;
    EXPECT_TRUE(empty.type().isEmpty());
    EXPECT_TRUE(empty.alias().isEmpty());
    EXPECT_TRUE(empty.uiModule().isEmpty());
    EXPECT_EQ(empty.size(0), 1);
    EXPECT_EQ(empty.size(1), 1);
    EXPECT_EQ(empty.range(1), -5050.0f);
    EXPECT_EQ(empty.digit, -1);
    EXPECT_FALSE(empty.isArray());
}

// An unknown key of 2000 characters must be passed over without losing the pairs after it, and an
// alias of 10000 characters must come through whole. Characters of two and three UTF-8 bytes are
// checked in the value and in the member name.
TEST(JsonAttrNode, Utf8TextsAndLongValues)
{
    const QString longAlias(10000, QLatin1Char('x'));
    const QString longKey(2000, QLatin1Char('k'));
    Json object = attributeNode(QString::fromUtf8("%1='v', alias='%2', notes='gr\xC3\xBC\xC3\x9F \xE7\x9B\xB8'")
                                    .arg(longKey, longAlias),
                                "@\xC3\xA9t\xE7\x9B\xB8");
    const JsonAttr attr(object->child);
    EXPECT_EQ(attr.alias(), longAlias);
    EXPECT_EQ(attr.notes, QString::fromUtf8("gr\xC3\xBC\xC3\x9F \xE7\x9B\xB8"));
    EXPECT_EQ(attr.name(), QString::fromUtf8("\xC3\xA9t\xE7\x9B\xB8"));
}

TEST(JsonAttrSize, SetSizeRefusesBelowOne)
{
    Json object = attributeNode("type='u8', size='[1 3]'");
    JsonAttr attr(object->child);
    LogCapture capture;
    // One bad dimension refuses the whole call: the 5 is not taken either, and the size stays 1 by
    // 3.
    attr.setSize(0, 5);
    EXPECT_EQ(capture.text(), "Incorrect size: [ 0  , 5 ]");
    EXPECT_EQ(attr.size(0), 1);
    EXPECT_EQ(attr.size(1), 3);
    // A size of 1 by 1 is the smallest accepted. The array flag was set while parsing [1 3], so it
    // no longer follows from the size after this call.
    attr.setSize(1, 1);
    EXPECT_EQ(attr.size(1), 1);
    EXPECT_TRUE(attr.isArray()) << "setSize leaves the array flag";
}

// The base alias keeps the parsed text when the shown alias is replaced, so Gain can still be read
// after the alias has become Blc.Gain. The prefixed flag is set here by its own call.
TEST(JsonAttrAlias, SetAliasKeepsBaseAlias)
{
    Json object = attributeNode("alias='Gain'");
    JsonAttr attr(object->child);
    attr.setAlias("Blc.Gain");
    attr.setAliasPrefixed(true);
    EXPECT_EQ(attr.alias(), "Blc.Gain");
    EXPECT_EQ(attr.baseAlias(), "Gain");
    EXPECT_TRUE(attr.isAliasPrefixed());
}

// Blanks separate numbers just when the text has no comma: [1 2  3] gives three items, but [1 2,
// 3] gives "1 2" and "3". Brackets are dropped at both levels of a nested list. Text items are
// split at commas, and a run of blanks or a tab inside one becomes a single blank.
TEST(JsonAttrLists, SplitRules)
{
    EXPECT_EQ(JsonAttr::splitNumberList("[1 2  3]"), QStringList({"1", "2", "3"}));
    EXPECT_EQ(JsonAttr::splitNumberList("[1 2, 3]"), QStringList({"1 2", "3"}));
    EXPECT_EQ(JsonAttr::splitNumberList("[[1,2],[3]]"), QStringList({"1", "2", "3"}));
    EXPECT_EQ(JsonAttr::splitNumberList("[ ]"), QStringList());
    EXPECT_EQ(JsonAttr::splitTextList("a  b, c\td "), QStringList({"a b", "c d"}));
}

// Sends both record types from the test thread to a slot in a worker thread and compares what
// arrives with what was sent.
TEST(JsonAttrMetaType, RecordsCrossAQueuedConnectionIntact)
{
    // Must come before the connect call: Qt has to know both types by name to copy the arguments
    // into the queued event.
    registerIqMetaTypes();
    QThread worker;
    // Declared after the worker, so it is destroyed first, once the thread has been stopped below.
    queued::Receiver receiver;
    receiver.moveToThread(&worker);
    worker.start();
    queued::Sender sender;
    ASSERT_TRUE(QObject::connect(&sender, SIGNAL(send(JsonAttr, MsgItem)), &receiver, SLOT(take(JsonAttr, MsgItem)),
                                 Qt::QueuedConnection));

    Json object = attributeNode("type='u16', size='[2 2]', default='[7 8]', alias='Gain', range='[0 4095]'");
    MsgItem item;
    item.requestId = 42;
    item.failed = true;
    item.readAnswerJson = QStringLiteral("{\"a\":1}");
    item.writeAnswerHeader.crc = 0xDEADBEEF;
    item.readAnswerHeader.jsonLength = 7;
    // The temporary record ends with this statement; the slot works on the copy held by the queued
    // event.
    emit sender.send(JsonAttr(object->child), item);

    QElapsedTimer timer;
    timer.start();
    bool done = false;
    // Polls for up to five seconds. The sleep comes before the lock, and the lock ends with each
    // turn, so the slot can take the mutex in between.
    while (!done && timer.elapsed() < 5000) {
        QThread::msleep(5);
        QMutexLocker lock(&receiver.mutex);
        done = receiver.received;
    }
    // The thread is stopped before the result is asserted, because a failed assertion returns at
    // once and destroying a running QThread aborts the program. After the wait the receiver can be
    // read without its mutex.
    worker.quit();
    worker.wait();
    ASSERT_TRUE(done);
    // Different handles show that the slot ran in the worker and was not called directly by the
    // emit.
    EXPECT_NE(receiver.thread, QThread::currentThreadId());
    EXPECT_EQ(receiver.attr.alias(), "Gain");
    // Size [2 2] has four places, so [7 8] was filled up to 7,8,8,8 while parsing, and that list
    // must arrive unchanged.
    EXPECT_EQ(receiver.attr.defaultUInts(), QVector<uint>({7, 8, 8, 8}));
    EXPECT_EQ(receiver.attr.range(1), 4095.0f);
    EXPECT_TRUE(receiver.attr.isArray());
    EXPECT_EQ(receiver.item.requestId, 42u);
    EXPECT_TRUE(receiver.item.failed);
    EXPECT_EQ(receiver.item.readAnswerJson, "{\"a\":1}");
    EXPECT_EQ(receiver.item.writeAnswerHeader.crc, 0xDEADBEEFu);
    EXPECT_EQ(receiver.item.readAnswerHeader.jsonLength, 7u);
}

// A new item must carry no leftover values: the numbers checked are 0, the requester is null, the
// text is empty and failed is false.
TEST(MsgItemRecord, DefaultIsEmptyAndZero)
{
    const MsgItem item;
    EXPECT_EQ(item.requestId, 0u);
    EXPECT_EQ(item.requester, nullptr);
    EXPECT_FALSE(item.failed);
    EXPECT_TRUE(item.writeJson.isEmpty());
    EXPECT_EQ(item.writeAnswerHeader.errorCode, 0u);
    EXPECT_EQ(item.readAnswerHeader.crc, 0u);
    EXPECT_EQ(item.statusResult, 0u);
}

} // namespace

#include "jsonattr_test.moc"
