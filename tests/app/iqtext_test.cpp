// Text in an IQ file as a user meets it: loaded with the platform (or answered by the board,
// or typed into the page), shown in the page and written back by Save As. No character is
// lost, whatever form the file gave it.
#include "apptree_util.h"

#include "fakeboard.h"
#include "flowlayout.h"
#include "moduletreewindow.h"
#include "savesceneoptionwindow.h"
#include "uigenerator.h"

#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>

#include <cjson/cJSON.h>

#include <ostream>

using namespace apptest;

namespace {

const char kUi[] = R"({"main_scene": [{"name": "n", "sub_scene": [{"name": "s", "scene_isp21": {
 "@cam": "type='struct', alias='Cam'",
 "cam": {"@info": "type='struct', alias='Info'", "info": {"@label": "type='string', alias='Label'", "label": ""}}
}}]}]})";

// The IQ file around the label's JSON literal (its bytes as written).
QByteArray iqWithLabel(const QByteArray &literal)
{
    return R"({"main_scene": [{"name": "normal", "sub_scene": [{"name": "day", "scene_isp21": {"cam": {"info": {"label": )"
           + literal + "}}}}]}]}";
}

// cJSON's formatted print of the text, the form a save writes.
QByteArray formatted(const QByteArray &json)
{
    cJSON *root = cJSON_ParseWithLength(json.constData(), size_t(json.size()));
    char *text = root ? cJSON_Print(root) : nullptr;
    const QByteArray out = text ? QByteArray(text) : QByteArray("<not JSON>");
    cJSON_free(text);
    cJSON_Delete(root);
    return out;
}

enum class Source { File, Board, Typed };

struct TextCase {
    const char *name;
    Source source;
    QByteArray literal; // the label as the file (or the board) holds it
    QString shown;      // what the page shows
    QByteArray saved;   // the label as the saved file holds it
};

void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

const TextCase kCases[] = {
    {"Utf8Text", Source::File, "\"v1 \xE7\x9B\xB8\xE6\x9C\xBA \xC3\xA9\"", QString::fromUtf8("v1 \xE7\x9B\xB8\xE6\x9C\xBA \xC3\xA9"),
     "\"v1 \xE7\x9B\xB8\xE6\x9C\xBA \xC3\xA9\""},
    {"BmpEscapes", Source::File, R"("\u00e9 \u76f8")", QString::fromUtf8("\xC3\xA9 \xE7\x9B\xB8"), "\"\xC3\xA9 \xE7\x9B\xB8\""},
    {"SurrogatePairEscape", Source::File, R"("a\ud83d\ude00b")", QString::fromUtf8("a\xF0\x9F\x98\x80" "b"),
     "\"a\xF0\x9F\x98\x80" "b\""},
    {"Latin1OnlyText", Source::File, "\"caf\xC3\xA9 gr\xC3\xBC\xC3\x9F\"", QString::fromUtf8("caf\xC3\xA9 gr\xC3\xBC\xC3\x9F"),
     "\"caf\xC3\xA9 gr\xC3\xBC\xC3\x9F\""},
    // An older file written in Latin-1: its bytes are read as Latin-1 characters, saved as UTF-8.
    {"NotUtf8ReadAsLatin1", Source::File, "\"caf\xE9\"", QString::fromUtf8("caf\xC3\xA9"), "\"caf\xC3\xA9\""},
    {"BoardAnswerUtf8", Source::Board, "\"v1 \xE7\x9B\xB8\xE6\x9C\xBA \xC3\xA9\"",
     QString::fromUtf8("v1 \xE7\x9B\xB8\xE6\x9C\xBA \xC3\xA9"), "\"v1 \xE7\x9B\xB8\xE6\x9C\xBA \xC3\xA9\""},
    {"TypedInThePage", Source::Typed, "\"old\"", QString::fromUtf8("\xE7\x9B\xB8\xE6\x9C\xBA \xF0\x9F\x98\x80"),
     "\"\xE7\x9B\xB8\xE6\x9C\xBA \xF0\x9F\x98\x80\""},
};

class IqTextTest : public AppTest, public ::testing::WithParamInterface<TextCase>
{
protected:
    ~IqTextTest() override
    {
        if (mainWindow && mainWindow->m_SaveOptionWidget)
            delete mainWindow->m_SaveOptionWidget.data();
    }
    IqStudio &loaded(const QByteArray &iq)
    {
        iqtest::writeFile(work.path("ui.json"), kUi);
        iqtest::writeFile(work.path("iq.json"), iq);
        writeConfig({});
        IqStudio &w = window();
        w.m_LinkTimes.connectWaitMs = 2000;
        w.m_LinkTimes.quietMs = 30;
        w.m_TreeTimes = {300, 150, 5, 40};
        EXPECT_TRUE(w.InitParam(work.path("ui.json"), work.path("iq.json")));
        w.ui.autoWriteCheckbox->setChecked(false);
        return w;
    }
    // Opens the label's page; its line edit, or null.
    QLineEdit *labelField()
    {
        QTreeWidget *tree = mainWindow->m_ModuleTreeWindow->ui.treeWidget;
        QTreeWidgetItem *item = treeItem(tree, QStringLiteral("Cam"), QStringLiteral("Info"));
        if (!item)
            return nullptr;
        tree->setCurrentItem(item);
        emit tree->itemClicked(item, 0);
        return fieldOnPage();
    }
    QLineEdit *fieldOnPage()
    {
        QLineEdit *field = nullptr;
        pumpUntil([&] {
            if (mainWindow->m_UIGenerator->isGenerating())
                return false;
            for (int i = 0; i < mainWindow->m_FlowLayout->count() && !field; ++i)
                field = mainWindow->m_FlowLayout->itemAt(i)->widget()->findChild<QLineEdit *>(QStringLiteral("dataLineEdit"));
            return field != nullptr;
        });
        return field;
    }
    QByteArray saveAs()
    {
        mainWindow->ui.actionSave_IQ_File->trigger();
        SaveSceneOptionWindow *s = mainWindow->m_SaveOptionWidget;
        if (!s)
            return "<no save window>";
        prompts.queueFileName(work.path("saved.json"));
        s->ui.pushButtonSave->click();
        return iqtest::readFile(work.path("saved.json"));
    }

    FakeBoard board;
};

TEST_P(IqTextTest, SurvivesTheLoadThePageAndSaveAs)
{
    const TextCase &c = GetParam();
    IqStudio &w = loaded(iqWithLabel(c.source == Source::Board ? QByteArray("\"from the file\"") : c.literal));
    QLineEdit *field = labelField();
    ASSERT_NE(field, nullptr);
    if (c.source == Source::Board) {
        ASSERT_TRUE(board.start());
        ASSERT_TRUE(board.setModelJson("{\"cam\":{\"info\":{\"label\":" + c.literal + "}}}"));
        w.m_Settings->setValue(QStringLiteral("NetworkConfig/PORT"), QString::number(board.port()));
        w.ui.actionNetworkConnect->trigger();
        ASSERT_TRUE(board.waitForConnection(5000));
        w.ui.readPageParamButton->click();
        ASSERT_TRUE(pumpUntil([&] { return w.m_IQDocument->GetElement("/cam/info/label")->stringValue() == c.shown; }))
            << qPrintable(w.m_IQDocument->GetElement("/cam/info/label")->stringValue());
        field = fieldOnPage();
        ASSERT_NE(field, nullptr);
    } else if (c.source == Source::Typed) {
        field->setText(c.shown);
        QTest::keyClick(field, Qt::Key_Return);
    }
    EXPECT_EQ(field->text(), c.shown);
    EXPECT_EQ(w.m_IQDocument->GetElement("/cam/info/label")->stringValue(), c.shown);

    const QByteArray saved = saveAs();
    EXPECT_EQ(boxes().last(), QStringLiteral("information|Hint|Save json IQ success!"));
    EXPECT_EQ(saved.toStdString(), formatted(iqWithLabel(c.saved)).toStdString());
}

INSTANTIATE_TEST_SUITE_P(IqText, IqTextTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

// A file of ASCII only comes back byte for byte: the save's own form.
TEST_F(IqTextTest, AnAsciiFileIsSavedByteForByte)
{
    const QByteArray file = formatted(iqWithLabel(R"("plain \"quoted\" \\ text")"));
    loaded(file);
    EXPECT_EQ(saveAs().toStdString(), file.toStdString());
}

// A byte-order mark names the file's encoding; the save writes UTF-8 without one.
TEST_F(IqTextTest, AByteOrderMarkIsReadAndNotSaved)
{
    const QByteArray text = iqWithLabel("\"caf\xC3\xA9 \xE7\x9B\xB8\"");
    QByteArray utf16("\xFF\xFE");
    for (const QChar c : QString::fromUtf8(text)) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    for (const QByteArray &file : {QByteArray("\xEF\xBB\xBF") + text, utf16}) {
        SCOPED_TRACE(file.left(3).toHex().toStdString());
        closeWindow();
        IqStudio &w = loaded(file);
        ASSERT_NE(w.m_IQDocument->GetElement("/cam/info/label"), nullptr);
        EXPECT_EQ(w.m_IQDocument->GetElement("/cam/info/label")->stringValue(), QString::fromUtf8("caf\xC3\xA9 \xE7\x9B\xB8"));
        EXPECT_EQ(saveAs().toStdString(), formatted(text).toStdString());
    }
}

// The not-UTF-8 reading is said in the log, with the file.
TEST_F(IqTextTest, AFileThatIsNotUtf8IsLoggedAsReadAsLatin1)
{
    loaded(iqWithLabel("\"\xE9t\xE9\""));
    EXPECT_TRUE(log.contains(QStringLiteral("Not UTF-8: 2 bytes read as Latin-1 characters: \"%1\"").arg(work.path("iq.json"))))
        << qPrintable(log.messages().join('\n'));
}

} // namespace
