// Plain cores of the viewer window: statistics window maths, pane texts and view rules.
#include "imagetestutil.h"
#include "infotext.h"
#include "jpgparse.h"
#include "rawparse.h"
#include "statwindow.h"
#include "viewrules.h"

#include <QImage>

#include <cmath>

using namespace statwindow;

// Checks the maths and rules behind the viewer window by calling them directly, with no widget
// involved. The first part follows the square statistics window: slider value to size, placement
// inside the image, split into colour planes, figures and their texts, and the way back from a
// mouse press to a window pixel. The second part covers the texts of the info panes and the rules
// that choose a view, enable actions and judge file sizes. Many tests walk a table of rows, with a
// trace that tells which row failed.
TEST(StatWindowCore, SliderBandsAndMoveSteps)
{
    // The rows sit at the band edges. Up to 24 the size is the value raised to even, so 5 gives 6.
    // From 25 it grows by 2 per step (49 gives 26 + 24 * 2 = 74), from 50 by 8 (60 gives 82 + 10 *
    // 8 = 162) and from 75 by 16 (100 gives 290 + 25 * 16 = 690). In these three upper bands the
    // move step equals that growth.
    const struct {
        int value, size, step;
    } rows[] = {{4, 4, 1},    {5, 6, 1},    {24, 24, 1},  {25, 26, 2},   {49, 74, 2},
                {50, 82, 8},  {60, 162, 8}, {74, 274, 8}, {75, 290, 16}, {100, 690, 16}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(windowSizeForSlider(r.value), r.size);
        EXPECT_EQ(moveStepForSlider(r.value), r.step);
    }
}

TEST(StatWindowCore, PlacementClampsAtTheFourCornersAndRefusesLargeWindows)
{
    // Width and height differ so that the tighter side decides: size 30 just fits the height,
    // while 32 is refused although 40 columns would hold it.
    const int w = 40, h = 30;
    // The centre is kept half a window away from each edge: x = 39 with size 8 gives centre 36 and
    // left 36 - 4 = 32. Size 7 becomes 8 before the left edge is worked out, hence 20 - 4 = 16.
    // The zeros in the refused rows are fillers that are not compared.
    const struct {
        int x, y, size;
        bool placed;
        int cx, cy, left, top, n;
    } rows[] = {
        {0, 0, 8, true, 4, 4, 0, 0, 8},
        {w - 1, 0, 8, true, w - 4, 4, w - 8, 0, 8},
        {0, h - 1, 8, true, 4, h - 4, 0, h - 8, 8},
        {w - 1, h - 1, 8, true, w - 4, h - 4, w - 8, h - 8, 8},
        {20, 15, 7, true, 20, 15, 16, 11, 8}, // odd size raised
        {20, 15, 30, true, 20, 15, 5, 0, 30},
        {20, 15, 32, false, 0, 0, 0, 0, 0}, // above the height
        {20, 15, 0, false, 0, 0, 0, 0, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " n " << r.size);
        Placement p;
        ASSERT_EQ(placeWindow(r.x, r.y, r.size, w, h, p), r.placed);
        if (!r.placed)
            continue;
        EXPECT_EQ(p.centreX, r.cx);
        EXPECT_EQ(p.centreY, r.cy);
        EXPECT_EQ(p.left, r.left);
        EXPECT_EQ(p.top, r.top);
        EXPECT_EQ(p.size, r.n);
    }
    Placement p;
    EXPECT_FALSE(placeWindow(2, 2, 8, 4, 4, p)) << "an image smaller than the window";
    EXPECT_FALSE(placeWindow(0, 0, 8, 0, 0, p)) << "no image";
}

// Each plane of every d and Bayer order holds one colour of a mosaic whose levels name the colour.
TEST(StatWindowCore, PlanesAreBlueGreenGreenRedForEveryOrderAndOffset)
{
    // Flat levels make the expected means exact: a plane of blue samples alone averages to 100
    // without rounding, and a single green sample among them would raise it.
    const uint16_t R = 900, G = 500, B = 100;
    for (int bayer = 0; bayer < 4; ++bayer) {
        const std::vector<uint16_t> mosaic = fixtures::bayerMosaic(16, 16, bayer, R, G, B);
        // The mosaic repeats every 2 pixels, so offsets 0 and 1 on both axes cover every parity a
        // window corner can have. At offset 1 the 8 x 8 window still ends well inside the 16 x 16
        // mosaic.
        for (int top = 0; top < 2; ++top) {
            for (int left = 0; left < 2; ++left) {
                SCOPED_TRACE(testing::Message() << "bayer " << bayer << " left " << left << " top " << top);
                const auto planes = bayerStats(mosaic.data(), 16, left, top, 8, bayer);
                ASSERT_EQ(planes.size(), 4u);
                EXPECT_EQ(planes[0].mean, B);
                EXPECT_EQ(planes[1].mean, G);
                EXPECT_EQ(planes[2].mean, G);
                EXPECT_EQ(planes[3].mean, R);
            }
        }
    }
    // Row d gives, for the planes blue, green, green and red, the cell of the 2 x 2 pattern each
    // is read from. Order 0 has blue in cell 0 and red in cell 3, order 3 the reverse.
    const int expected[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
    for (int d = 0; d < 4; ++d)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(planePositions(d)[k], expected[d][k]) << "d " << d << " plane " << k;
    // A window offset turns one order into another. One pixel along one axis makes order 1 out of
    // 0; one pixel along both axes makes 0 out of 3, because RGGB shifted diagonally starts at its
    // blue.
    EXPECT_EQ(planeOrder(1, 0, 0), 1);
    EXPECT_EQ(planeOrder(1, 1, 3), 0);
}

TEST(StatWindowCore, ChannelNamesPerOrderAndParity)
{
    const char *names[4][4] = {
        {"B", "Gb", "Gr", "R"}, {"Gb", "B", "R", "Gr"}, {"Gr", "R", "B", "Gb"}, {"R", "Gr", "Gb", "B"}};
    // Row 10 and column 20 are even, so cell / 2 and cell % 2 alone set the parity. Cell 2 of BGGR
    // is an odd row and even column, which is Gr.
    for (int bayer = 0; bayer < 4; ++bayer)
        for (int cell = 0; cell < 4; ++cell)
            EXPECT_EQ(channelName(bayer, 10 + cell / 2, 20 + cell % 2), names[bayer][cell]) << bayer << "/" << cell;
    EXPECT_EQ(channelName(3, 1, 0), "Gb") << "RGGB, odd row, even column";
    EXPECT_TRUE(channelName(5, 0, 0).isEmpty()) << "YUV codes name no channel";
}

TEST(StatWindowCore, StatisticsTextsIncludingDegenerateNumbers)
{
    // The ramp has mean 3 and squared deviations 9, 1, 1 and 9, so its deviation is sqrt(20 / 4) =
    // 2.2361: the sum is divided by the count, not by the count less one.
    const std::vector<uint16_t> flat(16, 7);
    const std::vector<uint16_t> zero(16, 0);
    const std::vector<uint16_t> ramp = {0, 2, 4, 6};
    // Each text joins one figure across the channels: min, max, mean, deviation, 20 * log10 of the
    // deviation, deviation / mean, and 20 * log10 of that ratio. A flat channel has deviation 0,
    // whose logarithm is -inf; an all-zero one also divides 0 by 0, which gives nan.
    const QStringList texts = fieldTexts({channelStats(flat), channelStats(zero), channelStats(ramp)});
    EXPECT_EQ(texts[0], "7.00, 0.00, 0.00");
    EXPECT_EQ(texts[1], "7.00, 0.00, 6.00");
    EXPECT_EQ(texts[2], "7.00, 0.00, 3.00");
    EXPECT_EQ(texts[3], "0.0000, 0.0000, 2.2361");
    EXPECT_EQ(texts[4], "-inf, -inf, 6.9897");
    EXPECT_EQ(texts[5], "0.0000, nan, 0.7454") << "0 / 0 reads as printf writes it";
    EXPECT_EQ(texts[6].section(", ", 0, 1), "-inf, nan");
}

TEST(StatWindowCore, PictureNumbersMatchADirectComputation)
{
    const int w = 12, h = 10;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    // Neighbouring bytes differ by 37 modulo 251, so reading one channel or column off changes the
    // samples.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t((i * 37 + 11) % 251);
    const int left = 3, top = 2, n = 6;
    const auto stats = rgbStats(rgb.data(), w, left, top, n);
    ASSERT_EQ(stats.size(), 3u);
    for (int c = 0; c < 3; ++c) {
        // Both limits start outside 0 to 255, so the first sample replaces them.
        double sum = 0, sq = 0, lo = 1e9, hi = -1;
        for (int y = top; y < top + n; ++y)
            for (int x = left; x < left + n; ++x) {
                const double v = rgb[(size_t(y) * w + x) * 3 + c];
                sum += v;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        const double mean = sum / (n * n);
        // The deviations need the finished mean, hence a second pass over the same 36 pixels.
        for (int y = top; y < top + n; ++y)
            for (int x = left; x < left + n; ++x) {
                const double v = rgb[(size_t(y) * w + x) * 3 + c];
                sq += (v - mean) * (v - mean);
            }
        const double sd = std::sqrt(sq / (n * n));
        SCOPED_TRACE(c);
        EXPECT_EQ(stats[size_t(c)].min, lo);
        EXPECT_EQ(stats[size_t(c)].max, hi);
        EXPECT_DOUBLE_EQ(stats[size_t(c)].mean, mean);
        EXPECT_DOUBLE_EQ(stats[size_t(c)].std, sd);
        // The logarithm is taken of deviation over mean, so a quieter window gives a smaller
        // number here. EXPECT_DOUBLE_EQ leaves room for rounding in the last places, which a
        // different order of summing may cause.
        EXPECT_DOUBLE_EQ(stats[size_t(c)].snrLog, 20 * std::log10(sd / mean));
    }
}

TEST(StatWindowCore, PressMapsToTheWindowPixel)
{
    // With 200 screen pixels for 8 window pixels each one covers 25, so 100 / 25 = 4 and 199 / 25
    // = 7. A press at 250 would give 10 and is limited to 7. With 4 window pixels each covers 50,
    // so 170 / 50 = 3.
    const struct {
        int px, py, labelW, labelH, enlarged, n, x, y;
    } rows[] = {
        {100, 100, 200, 200, 200, 8, 4, 4}, // the middle of an 8 x 8 window
        {0, 0, 200, 200, 200, 8, 0, 0},
        {199, 199, 200, 200, 200, 8, 7, 7},
        {250, 10, 200, 200, 200, 8, 7, 0}, // beyond the label: limited
        {30, 170, 200, 200, 200, 4, 0, 3},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << r.px << "," << r.py);
        // No row expects -1, so an output that was never written fails the check.
        int x = -1, y = -1;
        pressToWindowPixel(r.px, r.py, r.labelW, r.labelH, r.enlarged, r.n, x, y);
        EXPECT_EQ(x, r.x);
        EXPECT_EQ(y, r.y);
    }
}

// ---- pane texts ----

TEST(PaneTexts, RegisterLinesForTheDumpSizes)
{
    // Word i is 0x100000A0 + i, stored lowest byte first. The 0x10 in the last byte makes a wrong
    // byte order visible in the printed text.
    auto words = [](int count) {
        fixtures::Bytes b;
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < 4; ++k)
                b.push_back(uint8_t((0xA0 + i) >> (8 * k) | (k == 3 ? 0x10 : 0)));
        return b;
    };
    // Four words fill a line and the address grows by 16 per line. Isp lines keep a blank after
    // each word; a full Ispp line drops the final blank but a short one keeps it. Ten bytes leave
    // two over, printed as a word filled up with zeros: 09 0A becomes 00000A09.
    const struct {
        fixtures::Bytes payload;
        infotext::DumpStyle style;
        QStringList lines;
    } rows[] = {
        {words(8), infotext::DumpStyle::Isp,
         {"10000: 100000A0 100000A1 100000A2 100000A3 ", "10010: 100000A4 100000A5 100000A6 100000A7 "}},
        {words(6), infotext::DumpStyle::Ispp,
         {"10000: 100000A0 100000A1 100000A2 100000A3", "10010: 100000A4 100000A5 "}},
        {words(9), infotext::DumpStyle::Ispp,
         {"10000: 100000A0 100000A1 100000A2 100000A3", "10010: 100000A4 100000A5 100000A6 100000A7",
          "10020: 100000A8 "}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, infotext::DumpStyle::Isp, {"10000: 04030201 08070605 00000A09 "}},
        {{}, infotext::DumpStyle::Isp, {}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << r.payload.size() << " bytes");
        EXPECT_EQ(infotext::registerLines(r.payload, 0x10000, r.style), r.lines);
    }
}

TEST(PaneTexts, RowsOfAContainerAndOfOtherKinds)
{
    TempFiles files;
    fixtures::ContainerSpec spec;
    spec.hdrMode = 2;
    auto vx = openFile(files.write("a.vxraw", fixtures::container(spec)));
    ASSERT_TRUE(vx);
    const auto raw = infotext::rawFormatRows(vx.get());
    // The count is asserted, not just expected, because the lines below index into the rows.
    ASSERT_EQ(raw.size(), 13u);
    EXPECT_EQ(raw[0].header, QStringLiteral("版本号"));
    EXPECT_EQ(raw[4].text, "8");
    EXPECT_EQ(raw[7].text, "RGGB");
    EXPECT_EQ(raw[8].text, "long/short");
    EXPECT_EQ(raw[9].text, "packed");
    const auto info = infotext::frameInfoRows(vx.get());
    ASSERT_EQ(info.size(), 20u);
    EXPECT_EQ(info[0].text, "2.0");
    EXPECT_EQ(info[2].header, "Normal_Exp");
    EXPECT_EQ(info[2].text, "0.01");
    EXPECT_EQ(info[5].header, "Normal_Gain_REG");
    EXPECT_EQ(info[5].text, "200");
    EXPECT_EQ(info[9].header, "HDR_Gain_L_REG");
    EXPECT_EQ(info[14].header, "HDR_Exp_S");
    EXPECT_EQ(info[14].text, "0.005");
    EXPECT_EQ(info[18].text, "1.75");
    const auto platform = infotext::platformInfoRows(vx.get());
    EXPECT_EQ(platform[0].text, "VX7308");
    EXPECT_EQ(platform[2].text, "aiq-0123456789abcdefghijklmnopqr") << "cut at 32 bytes";

    // A picture still gets its rows, with zeros for numbers and empty texts, so a table filled
    // from them keeps its shape.
    jpgParse picture("p.png");
    ASSERT_TRUE(picture.loadPicture(QImage(4, 4, QImage::Format_RGB888)));
    const auto zero = infotext::rawFormatRows(&picture);
    EXPECT_EQ(zero[0].text, "0.0");
    EXPECT_EQ(zero[4].text, "0");
    EXPECT_TRUE(zero[7].text.isEmpty());
    EXPECT_TRUE(infotext::platformInfoRows(&picture)[0].text.isEmpty());
    // The two answers differ on purpose: an image without a dump asks for the text to be cleared,
    // while having no image at all does not.
    EXPECT_EQ(infotext::registerDump(&picture, infotext::DumpStyle::Isp).kind, infotext::DumpResult::Clear);
    EXPECT_EQ(infotext::registerDump(nullptr, infotext::DumpStyle::Isp).kind, infotext::DumpResult::Keep);
}

// ---- view rules ----

namespace {

// The file name carries both numbers, so containers of different kinds within one test do not
// overwrite each other.
std::unique_ptr<imageObject> container(TempFiles &files, int hdrMode, int storage = 0)
{
    fixtures::ContainerSpec spec;
    spec.hdrMode = hdrMode;
    spec.storage = storage;
    return openFile(files.write(QStringLiteral("c%1%2.vxraw").arg(hdrMode).arg(storage), fixtures::container(spec)));
}

std::unique_ptr<imageObject> picture()
{
    auto p = std::make_unique<jpgParse>("p.jpg");
    p->loadPicture(QImage(4, 4, QImage::Format_RGB888));
    return p;
}

// No samples are loaded; the rules tested with this object get by with its kind and format.
std::unique_ptr<imageObject> plain(bool packed)
{
    auto r = std::make_unique<RawParse>("p.raw");
    r->setUserFormat(fixtures::userFormat(8, 4, 10, packed));
    return r;
}

} // namespace

TEST(ViewRules, InitialViewPerKind)
{
    // Declared before the rows and therefore destroyed after the objects that were opened from its
    // files.
    TempFiles files;
    // With 0 for both, a container starts at mask 1, 2 or 4 depending on its mode, raw kinds start
    // in type 4 and pictures in type 2. An earlier choice survives if the image supports it, as
    // mask 8 with type 2 does in mode 3. Otherwise it is replaced: on a one-frame container 8
    // becomes 1, and type 1 becomes 2.
    const struct {
        std::unique_ptr<imageObject> image;
        int mask, type, expectMask, expectType;
    } rows[] = {
        {picture(), 0, 0, 0, 2},        {plain(true), 0, 0, 0, 4},         {container(files, 1), 0, 0, 1, 4},
        {container(files, 2), 0, 0, 2, 4}, {container(files, 3), 0, 0, 4, 4}, {container(files, 3), 8, 2, 8, 2},
        {container(files, 1), 8, 1, 1, 2}, // a mask it lacks and an unsupported type
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "type code " << r.image->typeCode() << " mask " << r.mask);
        int mask = r.mask, type = r.type;
        EXPECT_TRUE(viewrules::chooseInitialView(r.image.get(), mask, type));
        EXPECT_EQ(mask, r.expectMask);
        EXPECT_EQ(type, r.expectType);
    }
    int mask = 0, type = 0;
    EXPECT_FALSE(viewrules::chooseInitialView(nullptr, mask, type));
}

TEST(ViewRules, ActionStatesPerKindAndHdrMode)
{
    TempFiles files;
    // enabled flags: gray rgb normal short mid long bayer
    const struct {
        std::unique_ptr<imageObject> image;
        int mask, type, bayer;
        // The seventh digit stands for all four Bayer actions. In the checked string a 1 there
        // means that just the action of the row's own order is ticked. Mask 8 with type 2, for
        // example, ticks rgb and long.
        const char *enabled;
        const char *checked;
    } rows[] = {
        {picture(), 0, 2, 0, "1100000", "0100000"},
        {plain(false), 0, 4, 3, "1100001", "1000001"},
        {container(files, 1), 1, 4, 3, "1110001", "1010001"},
        {container(files, 2), 2, 4, 3, "1101011", "1001001"},
        {container(files, 3), 8, 2, 0, "1101111", "0100011"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "type code " << r.image->typeCode() << " mask " << r.mask);
        const auto s = viewrules::imageActionStates(*r.image, r.mask, r.type, r.bayer);
        // The order must match the digits of the strings, since the index is shared.
        const viewrules::ActionState flags[] = {s.gray, s.rgb, s.normal, s.hdrShort, s.hdrMid, s.hdrLong};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(flags[i].enabled, r.enabled[i] == '1') << "action " << i;
            EXPECT_EQ(flags[i].checked, r.checked[i] == '1') << "action " << i;
        }
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(s.bayer[b].enabled, r.enabled[6] == '1');
            EXPECT_EQ(s.bayer[b].checked, r.checked[6] == '1' && b == r.bayer);
        }
    }
}

TEST(ViewRules, PictureMenuPerTypeCode)
{
    TempFiles files;
    using viewrules::Change;
    // Comparing needs more than one frame, so modes 2 and 3 enable it. Storage decides about the
    // VXRaw conversion of a container, packing about the raw conversion of a plain file.
    const struct {
        std::unique_ptr<imageObject> image;
        bool raw, vxraw;
        Change compare;
    } rows[] = {
        {container(files, 1, 0), true, false, Change::Disable}, {container(files, 2, 0), true, false, Change::Enable},
        {container(files, 3, 1), true, true, Change::Enable},   {picture(), false, false, Change::Disable},
        {plain(true), true, true, Change::Disable},            {plain(false), false, true, Change::Disable},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "type code " << r.image->typeCode());
        const auto s = viewrules::pictureMenuStates(*r.image);
        EXPECT_EQ(s.convertRaw, r.raw);
        EXPECT_EQ(s.convertVXRawV2, r.vxraw);
        EXPECT_EQ(s.compareVXRawV2, r.compare);
    }
}

TEST(ViewRules, SizeCheckFollowsTheDecode)
{
    // 100 samples of 10 bits pack into 125 bytes, times 10 rows is 1250, so one byte either way
    // changes the answer. Unpacked samples take 2 bytes each, 2000 in all, yet with 16 as the last
    // argument 2016 is exact and 2000 falls short.
    const struct {
        UserRawFormat format;
        int64_t length;
        viewrules::SizeCheck expected;
    } rows[] = {
        {fixtures::userFormat(100, 10, 10, true), 1249, viewrules::SizeCheck::Less},
        {fixtures::userFormat(100, 10, 10, true), 1250, viewrules::SizeCheck::Exact},
        {fixtures::userFormat(100, 10, 10, true), 1251, viewrules::SizeCheck::Larger},
        {fixtures::userFormat(100, 10, 10, false, 1, 16), 2016, viewrules::SizeCheck::Exact},
        {fixtures::userFormat(100, 10, 10, false, 1, 16), 2000, viewrules::SizeCheck::Less},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.length);
        EXPECT_EQ(viewrules::checkPlainRawSize(r.length, r.format), r.expected);
    }
    // The name is cut where ".raw" begins and whatever follows goes too. Case matters, and a name
    // that would end up empty is left whole.
    EXPECT_EQ(viewrules::withoutRawSuffix("/d/c.raw"), "/d/c");
    EXPECT_EQ(viewrules::withoutRawSuffix("/d/x.raw.dat"), "/d/x");
    EXPECT_EQ(viewrules::withoutRawSuffix("/d/y.RAW"), "/d/y.RAW");
    EXPECT_EQ(viewrules::withoutRawSuffix(".raw"), ".raw");
    // only the file-name part is searched: a folder named like a RAW file stays whole
    EXPECT_EQ(viewrules::withoutRawSuffix("/d/c.raw/p.jpg"), "/d/c.raw/p.jpg");
    EXPECT_EQ(viewrules::withoutRawSuffix("/d/c.raw/x.raw"), "/d/c.raw/x");
    EXPECT_EQ(viewrules::withoutRawSuffix("/d/c.raw/.raw"), "/d/c.raw/.raw");
    // The slot counts the frames a container really holds, so it depends on the mode as well:
    // frame 8 is the second of two in mode 2 (slot 1) and the third of three in mode 3 (slot 2).
    EXPECT_EQ(viewrules::statSlotForFrame(2, 3), 0);
    EXPECT_EQ(viewrules::statSlotForFrame(4, 3), 1);
    EXPECT_EQ(viewrules::statSlotForFrame(8, 2), 1);
    EXPECT_EQ(viewrules::statSlotForFrame(8, 3), 2);
}
