// The sensor list file: listing, importing into "/sensor_calib" and exporting
// the working "/sensor_calib" under a name, never damaging the file.
#include "typed_fixture.h"

#include <QDir>

using namespace iqtest;

namespace {

// Checks how JsonParser handles a file whose "CIS_List" object maps names to sensor records.
// Import merges one entry into the document's "/sensor_calib", while export writes that whole
// group back as an entry, replacing any of the same name. Both depend on the document already
// having the group, so the tests with a bare document expect a refusal. ListFile sets up the
// document, the parser and the file on disk, and the refusal tests compare the state before and
// after the call.
const char kList[] = R"({
	"Comment":	"kept",
	"CIS_List":	{
		"imx_a":	{"resolution": {"width": 640, "height": 480}},
		"imx_b":	{"resolution": {"width": 800}, "Gain2Reg": {"GainMode": "on"}}
	}
})";

struct ListFile
{
    TypedDocument t;
    QString path;
    explicit ListFile(const QByteArray &content = QByteArray(kList))
    {
        path = t.dir.path("SensorList.json");
        // A null array means that no file is created, while an empty but non-null one would write
        // an empty file. The test of a missing file relies on this difference.
        if (!content.isNull())
            writeFile(path, content);
    }
    // Reads the file anew on each call, so it sees the latest export. The caller owns the tree and
    // must delete it; text that is not JSON gives null.
    cJSON *parse() { return cJSON_Parse(readFile(path).constData()); }
};

// Prints the group from the working JSON, not from the typed nodes, so it serves both as a
// snapshot and as the text expected in an exported entry.
std::string sensorCalibText(IQGroupFilter &doc) { return print(IQGroupFilter::GetJsonNode("/sensor_calib", doc.jsonUI)); }

// ---------------------------------------------------------------- listing

TEST(SensorList, ListsNamesInFileOrder)
{
    ListFile f;
    EXPECT_EQ(f.t.parser.getCISList(f.path), QStringList({"imx_a", "imx_b"}));
}

TEST(SensorList, UnusableFilesListNothing)
{
    ListFile f;
    // The cases are an empty file, text that is not JSON, a list that is an array, a missing list
    // and an array at the top.
    for (const char *content : {"", "not json", "{\"CIS_List\": [1]}", "{\"Other\": {}}", "[1,2]"}) {
        writeFile(f.path, content);
        EXPECT_TRUE(f.t.parser.getCISList(f.path).isEmpty()) << content;
    }
    EXPECT_TRUE(f.t.parser.getCISList(f.t.dir.path("missing.json")).isEmpty());
}

// ---------------------------------------------------------------- import

TEST(SensorList, ImportChangesOnlyTheEntrysMembers)
{
    ListFile f;
    // Fixes the starting value, so that finding 1944 again after the import proves it was kept.
    // The imx_b entry has a width but no height.
    ASSERT_EQ(f.t.element("/sensor_calib/resolution/height")->uintValue(), 1944u);
    ASSERT_TRUE(f.t.parser.loadSensorCalibFromCISList(f.path, "imx_b"));
    EXPECT_EQ(f.t.element("/sensor_calib/resolution/width")->uintValue(), 800u);
    EXPECT_EQ(f.t.element("/sensor_calib/resolution/height")->uintValue(), 1944u);
    EXPECT_EQ(f.t.element("/sensor_calib/Gain2Reg/GainMode")->stringValue(), "on");
    // The typed node and the JSON under it must agree, so the merged result is checked in both.
    EXPECT_EQ(f.t.jsonText("/sensor_calib/resolution"), "{\"width\":800,\"height\":1944}");
    // The entry's Gain2Reg carries only GainMode, so the merge must go member by member inside
    // nested groups too and leave this array alone.
    EXPECT_EQ(f.t.jsonText("/sensor_calib/Gain2Reg/GainRange"), "[1,2,128,1,16,32]");
}

TEST(SensorList, ImportReportsMembersTheTreeLacks)
{
    ListFile f(R"({"CIS_List": {"s": {"resolution": {"width": 320}, "ghost": {"a": 1}, "ghost_len": 1}}})");
    // Removes any leftover report, so the text read below can only come from this import.
    QFile::remove("MismatchParam.txt");
    // Unknown members are reported but do not make the import fail, and the known ones are still
    // applied.
    ASSERT_TRUE(f.t.parser.loadSensorCalibFromCISList(f.path, "s"));
    EXPECT_EQ(f.t.element("/sensor_calib/resolution/width")->uintValue(), 320u);
    const QString mismatch = QString::fromUtf8(readFile("MismatchParam.txt"));
    EXPECT_TRUE(mismatch.contains("Can not find member: /sensor_calib/ghost")) << mismatch.toStdString();
    // The tree lacks this one as well, but a length member is not reported.
    EXPECT_FALSE(mismatch.contains("ghost_len"));
}

TEST(SensorList, ImportRefusals)
{
    ListFile f;
    const std::string before = sensorCalibText(f.t.doc);
    EXPECT_FALSE(f.t.parser.loadSensorCalibFromCISList(f.path, "IMX_A")); // names match with case
    EXPECT_FALSE(f.t.parser.loadSensorCalibFromCISList(f.path, "nobody"));
    EXPECT_FALSE(f.t.parser.loadSensorCalibFromCISList(f.t.dir.path("missing.json"), "imx_a"));
    // Here the name is found, but its value is an array and not an object.
    writeFile(f.path, "{\"CIS_List\": {\"imx_a\": [1]}}");
    EXPECT_FALSE(f.t.parser.loadSensorCalibFromCISList(f.path, "imx_a"));
    // One comparison covers all four refusals: none of them may leave a partial change.
    EXPECT_EQ(sensorCalibText(f.t.doc), before);
}

TEST(SensorList, ImportWithoutSensorGroupInTheTree)
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    writeFile(dir.path("list.json"), kList);
    QtLogCapture log;
    // The list does contain imx_a. The call fails because no description was loaded, so the
    // document has no group to fill.
    EXPECT_FALSE(parser.loadSensorCalibFromCISList(dir.path("list.json"), "imx_a"));
    EXPECT_TRUE(logHasAny(log, "Error: Can not find node: /sensor_calib"));
}

// ---------------------------------------------------------------- export

TEST(SensorList, ExportReplacesAnEntryAndMovesItLast)
{
    ListFile f;
    ASSERT_TRUE(f.t.parser.saveSensorCalibToCISList(f.path, "imx_a"));
    EXPECT_EQ(f.t.parser.getCISList(f.path), QStringList({"imx_b", "imx_a"}));
    cJSON *root = f.parse();
    // The entry equals the full group, so export replaces the old record and does not merge into
    // it.
    EXPECT_EQ(print(cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(root, "CIS_List"), "imx_a")),
              sensorCalibText(f.t.doc));
    EXPECT_EQ(print(cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(root, "CIS_List"), "imx_b")),
              "{\"resolution\":{\"width\":800},\"Gain2Reg\":{\"GainMode\":\"on\"}}");
    EXPECT_EQ(print(cJSON_GetObjectItemCaseSensitive(root, "Comment")), "\"kept\"");
    cJSON_Delete(root);
}

TEST(SensorList, NameDifferingInCaseAddsAnEntry)
{
    ListFile f;
    ASSERT_TRUE(f.t.parser.saveSensorCalibToCISList(f.path, "IMX_A"));
    EXPECT_EQ(f.t.parser.getCISList(f.path), QStringList({"imx_a", "imx_b", "IMX_A"}));
}

TEST(SensorList, ExportRemovesEveryMemberOfTheName)
{
    // cJSON keeps both members named "x". Removing only the first would leave x, y, x turned into
    // y, x, x after the export.
    ListFile f(R"({"CIS_List": {"x": {"a": 1}, "y": {}, "x": {"a": 2}}})");
    ASSERT_TRUE(f.t.parser.saveSensorCalibToCISList(f.path, "x"));
    EXPECT_EQ(f.t.parser.getCISList(f.path), QStringList({"y", "x"}));
}

TEST(SensorList, ExportStartsAMissingFile)
{
    ListFile f(QByteArray{});
    ASSERT_FALSE(QFile::exists(f.path));
    ASSERT_TRUE(f.t.parser.saveSensorCalibToCISList(f.path, "fresh"));
    cJSON *root = f.parse();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(print(root), "{\"CIS_List\":{\"fresh\":" + sensorCalibText(f.t.doc) + "}}");
    cJSON_Delete(root);
    // Hidden files are listed too, so a temporary file with a leading dot would also be noticed.
    EXPECT_EQ(QDir(f.t.dir.path(".")).entryList(QDir::Files | QDir::Hidden),
              QStringList({"SensorList.json"})); // no temporary file left
}

TEST(SensorList, ExportWritesTabsAndLineFeeds)
{
    ListFile f;
    ASSERT_TRUE(f.t.parser.saveSensorCalibToCISList(f.path, "imx_a"));
    const QByteArray bytes = readFile(f.path);
    // imx_b comes first in the list because the exported imx_a has moved behind it.
    EXPECT_TRUE(bytes.contains("\n\t\"CIS_List\":\t{\n\t\t\"imx_b\""));
    EXPECT_FALSE(bytes.contains('\r'));
}

// Each of these leaves the file byte for byte as it was.
struct KeptCase
{
    // Becomes the last part of the test's name, so googletest requires it to be unique and made of
    // letters, digits or underscores.
    const char *label;
    const char *content;
};

class ExportRefusals : public ::testing::TestWithParam<KeptCase>
{
};

TEST_P(ExportRefusals, LeaveTheFileUntouched)
{
    ListFile f(GetParam().content);
    EXPECT_FALSE(f.t.parser.saveSensorCalibToCISList(f.path, "imx_a"));
    EXPECT_EQ(readFile(f.path), QByteArray(GetParam().content));
}

// The case labelled Empty holds a single space. In TopArray the list exists but sits inside an
// array, so it is not a member of the top level.
INSTANTIATE_TEST_SUITE_P(SensorList, ExportRefusals,
                         ::testing::Values(KeptCase{"NotJson", "{\"CIS_List\": {\"imx_a\": {"},
                                           KeptCase{"Empty", " "},
                                           KeptCase{"NoList", "{\"Other\": {\"imx_a\": {}}}"},
                                           KeptCase{"ListNotObject", "{\"CIS_List\": [\"imx_a\"]}"},
                                           KeptCase{"TopArray", "[{\"CIS_List\": {}}]"}),
                         [](const ::testing::TestParamInfo<KeptCase> &info) { return std::string(info.param.label); });

TEST(SensorList, ExportWithoutSensorGroupLeavesTheFile)
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    writeFile(dir.path("list.json"), kList);
    QtLogCapture log;
    EXPECT_FALSE(parser.saveSensorCalibToCISList(dir.path("list.json"), "imx_a"));
    EXPECT_TRUE(logHasAny(log, "Error: Can not find node: /sensor_calib"));
    EXPECT_EQ(readFile(dir.path("list.json")), QByteArray(kList));
}

TEST(SensorList, UnwritableTargetsFailWithTheirLine)
{
    ListFile f(QByteArray{});
    // A directory occupies the target path, so it cannot be opened as a file. The second target
    // fails because its parent folder does not exist.
    QDir(f.t.dir.path(".")).mkdir("taken");
    const QString directory = f.t.dir.path("taken");
    const QString noFolder = f.t.dir.path("absent/SensorList.json");
    for (const QString &target : {directory, noFolder}) {
        // A fresh capture for each target keeps the message of the first from satisfying the check
        // for the second.
        QtLogCapture log;
        EXPECT_FALSE(f.t.parser.saveSensorCalibToCISList(target, "s"));
        EXPECT_TRUE(logHas(log, {"Can not open file: ", target})) << target.toStdString();
    }
    EXPECT_TRUE(QFileInfo(directory).isDir());
    // A failed export must not create the missing folder on its way.
    EXPECT_FALSE(QFileInfo::exists(f.t.dir.path("absent")));
}

TEST(SensorList, NonAsciiNamesRoundTrip)
{
    ListFile f;
    const QString name = QString::fromUtf8("capteur \xc3\xa9t\xc3\xa9");
    ASSERT_TRUE(f.t.parser.saveSensorCalibToCISList(f.path, name));
    EXPECT_TRUE(readFile(f.path).contains("\"capteur \xc3\xa9t\xc3\xa9\""));
    EXPECT_EQ(f.t.parser.getCISList(f.path).last(), name);

    TypedDocument other(-1);
    // A second document imports the entry, so the name has to match again after its trip through
    // the file.
    ASSERT_TRUE(other.parser.loadSensorCalibFromCISList(f.path, name));
    EXPECT_EQ(other.element("/sensor_calib/resolution/width")->uintValue(), 2592u);
}

} // namespace
