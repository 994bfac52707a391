// The sample's array table with the fake board: an edit is one packet and the
// board's model equals the document afterwards.
#include "fakeboard.h"
#include "iq_test_paths.h"
#include "iqtest_util.h"
#include "uigentest_util.h"

#include <QTableWidget>

#include <cjson/cJSON.h>

namespace {

// Gives a node as compact JSON so that values can be compared as text. cJSON allocates the string,
// so it is copied before being freed, and a failed print gives an empty array.
QByteArray printed(const cJSON *node)
{
    char *text = cJSON_PrintUnformatted(node);
    const QByteArray out = text ? QByteArray(text) : QByteArray();
    cJSON_free(text);
    return out;
}

TEST(ArrayTableOnBoard, SampleKneeTableEditIsOnePacket)
{
    iqtest::WorkDir dir;
    uigentest::FakeMainWindow fake;
    FakeBoard board;
    const QString platform = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/");
    ASSERT_TRUE(fake.load(platform + "isp21_ui.json", platform + "isp21_iq.json"));
    // The board starts out with the same model as the document, so any later difference comes from
    // an edit.
    ASSERT_TRUE(board.setModelJson(uigentest::boardModelOf(fake.iqDocument())));
    ASSERT_TRUE(board.start());
    ASSERT_TRUE(fake.connectBoard(board.port()));
    fake.setAutoWrite(true);
    UIGenerator generator(&fake);
    generator.pageLayout = fake.pageLayout;
    generator.GenerateGroupUI(fake.iqDocument()->FindObject("/gamma_v21"));
    // Generation goes on after the call returns, so the table is looked for only once the
    // generator is idle.
    ASSERT_TRUE(uigentest::pumpUntil([&] { return !generator.isGenerating(); }, 60000));

    QTableWidget *table = nullptr;
    for (QTableWidget *t : fake.parameterArea->findChildren<QTableWidget *>())
        if (t->property("widgetTag").toString() == "/gamma_v21/knee")
            table = t;
    ASSERT_TRUE(table);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 1)->text(), "32");
    // Column numbers are array indexes here: gain starts with 32 at index 1, the element that
    // turns into 1024 below when 2000 is cut to the limit.
    EXPECT_EQ(table->item(1, 1)->text(), "0.500");

    // Out of range: one box, one write, one packet.
    table->item(0, 1)->setText("2000");
    ASSERT_TRUE(board.waitForPackets(1, 5000));
    const QString gain = "/gamma_v21/knee/gain";
    EXPECT_EQ(printed(fake.iqDocument()->GetElement(gain)->jsonNode()), "[16,1024,64,128]");
    EXPECT_EQ(board.modelAt(gain), printed(fake.iqDocument()->GetElement(gain)->jsonNode()));
    table->item(1, 2)->setText("0.125");
    // The count runs from the start of the test, so 2 means one further packet.
    ASSERT_TRUE(board.waitForPackets(2, 5000));
    const QString level = "/gamma_v21/knee/level";
    EXPECT_EQ(board.modelAt(level), printed(fake.iqDocument()->GetElement(level)->jsonNode()));
    // Leaves time for a surplus packet to arrive; without it the exact count below could pass too
    // early.
    uigentest::pumpFor(50);
    EXPECT_EQ(board.packets().size(), 2);
    EXPECT_EQ(fake.iqDocument()->undoPatches.size(), 2);
    EXPECT_TRUE(board.protocolErrors().isEmpty());
    EXPECT_TRUE(board.patchFailures().isEmpty());
}

} // namespace
