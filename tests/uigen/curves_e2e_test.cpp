// Curve editors on the sample platform with the fake board: a finished change is
// one packet, and the board's model equals the document afterwards.
#include "curvetest_util.h"
#include "iq_test_paths.h"

#include "fakeboard.h"
#include "qdoubleslider.h"

#include <QLineEdit>

#include <cjson/cJSON.h>

using uigentest::pumpUntil;

namespace {

// Copies the text into a QByteArray before freeing it, since cJSON allocates the buffer and leaves
// it to the caller. A failed print gives an empty array.
QByteArray printed(const cJSON *node)
{
    char *text = cJSON_PrintUnformatted(node);
    const QByteArray out = text ? QByteArray(text) : QByteArray();
    cJSON_free(text);
    return out;
}

// Members are destroyed in reverse order, so the generator goes before the board and the window it
// points to.
struct Sample
{
    iqtest::WorkDir dir;
    uigentest::FakeMainWindow fake;
    FakeBoard board;
    std::unique_ptr<UIGenerator> generator;

    // The order matters: the board's model is taken from the loaded document, so both start equal,
    // and the board must be started before its port is used to connect. Failures are reported with
    // EXPECT because ASSERT cannot be used in a constructor.
    Sample()
    {
        const QString platform = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/");
        EXPECT_TRUE(fake.load(platform + "isp21_ui.json", platform + "isp21_iq.json"));
        EXPECT_TRUE(board.setModelJson(uigentest::boardModelOf(fake.iqDocument())));
        EXPECT_TRUE(board.start());
        EXPECT_TRUE(fake.connectBoard(board.port()));
        fake.setAutoWrite(true);
        generator = std::make_unique<UIGenerator>(&fake);
    }
    // Runs while the board still exists, so every test using this fixture also fails on a protocol
    // error or a patch the board could not apply.
    ~Sample()
    {
        EXPECT_TRUE(board.protocolErrors().isEmpty());
        EXPECT_TRUE(board.patchFailures().isEmpty());
    }
    // The path must exist in the document, because the found object is used directly.
    QByteArray documentAt(const QString &path) const
    {
        return printed(fake.iqDocument()->FindObject(path)->jsonNode());
    }
};

} // namespace

TEST(CurvesEndToEnd, DrcCoefficientReleaseIsOnePacket)
{
    Sample s;
    const QString path = QStringLiteral("/drc_v21/compress/curve");
    auto *editor = qobject_cast<DrcCurveEditor *>(curveeditors::openDrcEditor(s.generator.get(), path, "Curve"));
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->drawn);
    editor->form.compressCoeffPSlider->setValue(0.2, true);
    emit editor->form.compressCoeffPSlider->sliderReleased();
    ASSERT_TRUE(s.board.waitForPackets(1, 5000));
    // The condition is never true, so this waits the full 100 ms. A second packet sent late would
    // then be counted by the next check.
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(s.board.packets().size(), 1);
    EXPECT_EQ(s.board.modelAt(path), s.documentAt(path));
    // The formula reaches 8192 at x = 1, so changing P must leave the last value there.
    EXPECT_EQ(s.fake.iqDocument()->GetElement(path)->uintArray().last(), 8192u);
}

TEST(CurvesEndToEnd, GammaCurveOfTheSampleEditsAndSends)
{
    Sample s;
    const QString path = QStringLiteral("/gamma_v21/Common/curve45");
    auto *editor = qobject_cast<GammaCurveEditor *>(
        curveeditors::openGammaEditor(s.generator.get(), path, "Gamma Curve 45", "Edit Curve"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->m_gammaPointSeries->count(), 45);
    editor->form.offsetLineEdit->setText("16");
    // setText does not emit editingFinished, so the test emits it to commit the typed offset.
    emit editor->form.offsetLineEdit->editingFinished();
    ASSERT_TRUE(s.board.waitForPackets(1, 5000));
    EXPECT_EQ(s.board.modelAt(path), s.documentAt(path));
    // The sample's struct "Luma Table" has no 45 or 49 values.
    EXPECT_EQ(curveeditors::openGammaEditor(s.generator.get(), "/ccm_v21/lut", "Luma Table", "Edit Curve"), nullptr);
    EXPECT_EQ(s.fake.prompts.shown().last().text, "Gamma point number not match required 45 or 49.");
}
