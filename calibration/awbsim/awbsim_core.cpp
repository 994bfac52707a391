/*
 * Runs the AWB statistics model for the simulation and turns its results into table texts, a
 * coloured white-point map and values for a single pixel. A run clears the model's registers, sets
 * them from the calibration record and then processes a RAW image or a dump; the results stay in
 * the model, where the pixel readers find them. The statistics table is kept as printed text, so
 * an edit parses the cells again, recomputes shares and totals and prints them back. Other
 * functions prepare input: black levels for an ISO, OTP gains, and the light name and ISO taken
 * from a file name.
 */
#include "calibration/awbsim/awbsim_core.h"

#include "calibration/awbsim/rawawb_dumps.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *const kAwbSimWindowRefusedLine = "->ERROR(AWB): statistics window does not fit the image.";

namespace {

std::string printed(const char *pattern, double a)
{
    // Large enough for any float at "%.3f": a sign, 39 digits, the point and 3 decimals make 44
    // characters.
    char text[64];
    std::snprintf(text, sizeof text, pattern, a);
    return text;
}

std::string printed(const char *pattern, double a, double b)
{
    // Two floats of up to 44 characters, the comma and space and the terminating zero need 91
    // bytes.
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

std::string counts_text(long long a, long long b)
{
    char text[64];
    std::snprintf(text, sizeof text, "%lld, %lld", a, b);
    return text;
}

std::string trimmed(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

// Parts of a two-part cell: before and after its last comma; the whole text twice without one.
void parts_of(const std::string &text, std::string *first, std::string *second)
{
    // The last comma decides, so "1,234, 5" splits into "1,234" and " 5". The parts keep their
    // blanks; the number readers trim them. A cell without a comma supplies the same value for the
    // normal and the big range.
    const size_t comma = text.rfind(',');
    if (comma == std::string::npos) {
        *first = *second = text;
        return;
    }
    *first = text.substr(0, comma);
    *second = text.substr(comma + 1);
}

// A decimal number: sign, digits with at most one point, optional exponent.
bool decimal_float(const std::string &text, float *value)
{
    // Checks the form by hand because strtof alone would also take hexadecimal, "inf", "nan" and
    // trailing text. ".5", "5." and "1e-3" pass; ".", "1e" and "1 " do not. On failure *value is
    // untouched.
    if (text.empty())
        return false;
    size_t i = 0;
    if (text[i] == '+' || text[i] == '-')
        ++i;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            break;
    }
    // A lone sign or point is no number.
    if (!digits)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        const size_t start = j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9')
            ++j;
        // An exponent mark needs at least one digit after it.
        if (j == start)
            return false;
        i = j;
    }
    if (i != text.size())
        return false;
    const float parsed = std::strtof(text.c_str(), nullptr);
    // A well-formed text can still exceed the float range, as "1e99" does, and strtof then returns
    // infinity.
    if (!std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

} // namespace

// ------------------------------------------------------------------ black level

float interp_by_iso(float x, const float *isoTable, const float *valueTable, int count)
{
    // Linear interpolation in a table whose ISO values have to ascend. Outside the table the end
    // values hold, with no extrapolation.
    if (count <= 0)
        return 0.0f;
    if (x <= isoTable[0])
        return valueTable[0];
    if (x >= isoTable[count - 1])
        return valueTable[count - 1];
    // Finds the last entry at or below x. With ISO 50, 100, 200 and values 10, 20, 40, x = 150
    // gives k = 1 and 20 + 50 / 100 * 20 = 30.
    int k = -1;
    for (int i = 0; i < count - 1; ++i)
        if (isoTable[i] <= x)
            k = i;
    if (k < 0)
        return valueTable[0]; // NaN
    const float step = isoTable[k + 1] - isoTable[k];
    // Equal neighbours would divide by zero, so the lower entry's value is taken; a descending
    // step ends here as well.
    if (double(step) < 0.001)
        return valueTable[k];
    return valueTable[k] + (x - isoTable[k]) / step * (valueTable[k + 1] - valueTable[k]);
}

// Computes one black level per channel, in the order R, Gr, Gb, B, from up to three switchable
// tables, each read at the same ISO.
void blc_for_iso(const BlcCalibData &blc, const AwbCalibDataV32 &awb, float iso, int out[4])
{
    const int n = kCalibIsoCount;
    float acc[4] = {0, 0, 0, 0};
    const float ob = blc.Ob.enable ? interp_by_iso(iso, blc.Ob.iso, blc.Ob.isp_ob_Offset, n) : 0.0f;
    const float *blc0[4] = {blc.Blc0.r, blc.Blc0.gr, blc.Blc0.gb, blc.Blc0.b};
    const float *blc1[4] = {blc.Blc1.r, blc.Blc1.gr, blc.Blc1.gb, blc.Blc1.b};
    const float *extra[4] = {awb.blc2ForAwbR, awb.blc2ForAwbGr, awb.blc2ForAwbGb, awb.blc2ForAwbB};
    for (int c = 0; c < 4; ++c) {
        // The Ob offset is taken off with Blc0 and put back with Blc1, so it cancels when both are
        // on. With Blc0 256, Ob 64 and Blc1 8, the sum goes 192, then 264. With just one of them
        // on, the offset stays in the result.
        if (blc.Blc0.enable)
            acc[c] = interp_by_iso(iso, blc.Blc0.iso, blc0[c], n) - ob;
        if (blc.Blc1.enable)
            acc[c] = acc[c] + interp_by_iso(iso, blc.Blc1.iso, blc1[c], n) + ob;
        if (awb.blc2ForAwbEnable)
            acc[c] = acc[c] + interp_by_iso(iso, awb.blc2ForAwbIso, extra[c], n);
        // The sum becomes a whole number before the multiplication, so the output is a multiple of
        // 16: 264 gives 4224.
        out[c] = int(rawawb_truncate_to_int64(acc[c])) * 16;
    }
}

// Adds the first entries of Blc0 and Blc1 directly. The enable switches, Ob and the extra AWB
// offsets play no part here.
void blc_first_iso(const BlcCalibData &blc, int out[4])
{
    const float first[4] = {blc.Blc0.r[0] + blc.Blc1.r[0], blc.Blc0.gr[0] + blc.Blc1.gr[0],
                            blc.Blc0.gb[0] + blc.Blc1.gb[0], blc.Blc0.b[0] + blc.Blc1.b[0]};
    for (int c = 0; c < 4; ++c)
        out[c] = int(rawawb_truncate_to_int64(first[c])) * 16;
}

// Expects levels as the two functions above return them; the shift by 4 undoes their factor of 16,
// so 4224 is printed as 264.
std::string blc_log_line(const int blc[4])
{
    char text[128];
    std::snprintf(text, sizeof text, "->INFO(AWB): BlcValue(12bit)= %d ,%d ,%d ,%d ", blc[0] >> 4, blc[1] >> 4,
                  blc[2] >> 4, blc[3] >> 4);
    return text;
}

// ------------------------------------------------------------------ file names

namespace {

// Empty parts are dropped, so "a__b" cut at '_' gives two parts and a field's index counts
// non-empty fields.
std::vector<std::string> nonempty_parts(const std::string &text, char cut)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(cut, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        // At the end of the text this moves start past size(), which ends the loop.
        start = end + 1;
    }
    return parts;
}

} // namespace

// Takes the light name from the last path component, and for a "vxisp" name in V32 mode the ISO as
// well. Doubled or trailing slashes make no difference.
AwbSimNameInfo awbsim_name_info(const std::string &path, bool v32)
{
    AwbSimNameInfo info;
    const std::vector<std::string> folders = nonempty_parts(path, '/');
    const std::string name = folders.empty() ? std::string() : folders.back();
    const std::vector<std::string> fields = nonempty_parts(name, '_');
    info.vxisp = !fields.empty() && fields[0] == "vxisp";
    if (!info.vxisp) {
        // Other names carry the light first: "D50_1.raw" gives "D50". A name without an underscore
        // is taken whole, extension included.
        info.lightName = fields.empty() ? std::string() : fields[0];
        return info;
    }
    info.lightName = fields.size() > 2 ? fields[2] : std::string();
    if (!v32)
        return info;
    // The gain is the seventh field. A shorter name is reported as a parse error, but the light
    // name found above is kept.
    if (fields.size() < 7) {
        info.parseError = true;
        return info;
    }
    const std::string &gainField = fields[6];
    // Text from the last 'x' on is ignored, so "4.0x" reads as 4.0 and gives ISO 200. An
    // unreadable gain counts as 0.
    const size_t x = gainField.rfind('x');
    float gain = 0;
    if (!decimal_float(x == std::string::npos ? gainField : gainField.substr(0, x), &gain))
        gain = 0;
    info.iso = gain * 50.0f;
    // A gain below 1 is an error, which also catches the 0 of an unreadable field.
    info.parseError = !(info.iso >= 50.0f);
    return info;
}

// ------------------------------------------------------------------ OTP

void apply_otp_gains(cv::Mat planes[4], float gainR, float gainGr, float gainB)
{
    // Scales planes 0, 1 and 3 in place; plane 2 stays as it is. The planes have to hold 16-bit
    // unsigned values.
    const float gains[3] = {gainR, gainGr, gainB};
    const int channels[3] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) {
        cv::Mat &plane = planes[channels[i]];
        for (int row = 0; row < plane.rows; ++row) {
            uint16_t *p = plane.ptr<uint16_t>(row);
            for (int col = 0; col < plane.cols; ++col) {
                const float product = float(p[col]) * gains[i];
                const int64_t value = rawawb_truncate_to_int64(product);
                // Limits the product before narrowing, as it would wrap otherwise: 40000 with gain
                // 2 is stored as 65535, not as 14464.
                p[col] = uint16_t(std::min<int64_t>(std::max<int64_t>(value, 0), 65535));
            }
        }
    }
}

// ------------------------------------------------------------------ statistics table

int64_t stats_count_of(const std::string &text)
{
    // Accepts a whole decimal number with an optional sign. Anything else, such as "12.5" or an
    // empty cell, counts as 0.
    const std::string t = trimmed(text);
    if (t.empty())
        return 0;
    size_t i = 0;
    if (t[0] == '+' || t[0] == '-')
        i = 1;
    if (i == t.size())
        return 0;
    for (size_t j = i; j < t.size(); ++j)
        if (t[j] < '0' || t[j] > '9')
            return 0;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would spoil
    // the test below.
    errno = 0;
    const long long value = std::strtoll(t.c_str(), nullptr, 10);
    return errno == ERANGE ? 0 : value;
}

float stats_float_of(const std::string &text)
{
    float value = 0;
    return decimal_float(trimmed(text), &value) ? value : 0.0f;
}

float stats_gain_of_cell(const std::string &text)
{
    // Reads the normal-range half of a gain cell: "1.500, 1.800" gives 1.5.
    const size_t comma = text.rfind(',');
    return stats_float_of(comma == std::string::npos ? text : text.substr(0, comma));
}

// Builds the table from the statistics, where index 0 of a light is the normal range and 1 the big
// one. The light count is limited to the model's slots.
AwbStatsCells stats_table_cells(const RawAwbLightStats (*lightStats)[2], int lights)
{
    const int n = std::min(std::max(lights, 0), kRawAwbSlots);
    AwbStatsCells cells;
    int64_t totalN = 0, totalB = 0;
    for (int i = 0; i < n; ++i) {
        // wpNum counts in 1/1024 of a point, and the fraction is dropped for each light before
        // adding. The total thus equals the sum of the counts shown.
        totalN += lightStats[i][0].wpNum / 1024;
        totalB += lightStats[i][1].wpNum / 1024;
    }
    float sN = 0, sB = 0, wRN = 0, wBN = 0, wRB = 0, wBB = 0;
    for (int i = 0; i < n; ++i) {
        const RawAwbLightStats &normal = lightStats[i][0], &big = lightStats[i][1];
        AwbStatsRow row;
        row.wpNumber = counts_text(normal.wpNum / 1024, big.wpNum / 1024);
        // The gain sums and wpNum share one weighting, so their quotient is the mean gain; a light
        // without points gets 0.
        const float rN = normal.wpNum > 0 ? float(normal.sumRGain) / float(normal.wpNum) : 0.0f;
        const float bN = normal.wpNum > 0 ? float(normal.sumBGain) / float(normal.wpNum) : 0.0f;
        const float rB = big.wpNum > 0 ? float(big.sumRGain) / float(big.wpNum) : 0.0f;
        const float bB = big.wpNum > 0 ? float(big.sumBGain) / float(big.wpNum) : 0.0f;
        row.rGain = printed("%.3f, %.3f", rN, rB);
        row.bGain = printed("%.3f, %.3f", bN, bB);
        // A share divides the unrounded count by the total of whole counts. With 1536 and 2560 the
        // total is 1 + 2 = 3, and the shares are 0.500 and 0.833. The total is 0 when no light
        // reaches a full point.
        const float pN = totalN != 0 ? float((double(normal.wpNum) / 1024.0) / double(totalN)) : 0.0f;
        const float pB = totalB != 0 ? float((double(big.wpNum) / 1024.0) / double(totalB)) : 0.0f;
        row.normalProb = printed("%.3f", pN);
        row.bigProb = printed("%.3f", pB);
        sN += pN;
        sB += pB;
        // The total gain is the mean of the lights' gains weighted by their shares.
        wRN += rN * pN;
        wBN += bN * pN;
        wRB += rB * pB;
        wBB += bB * pB;
        cells.rows.push_back(row);
    }
    cells.totals.wpNumber = counts_text(totalN, totalB);
    cells.totals.rGain = printed("%.3f, %.3f", wRN, wRB);
    cells.totals.bGain = printed("%.3f, %.3f", wBN, wBB);
    cells.totals.normalProb = printed("%.3f", sN);
    cells.totals.bigProb = printed("%.3f", sB);
    return cells;
}

// Recomputes shares and totals after a count was typed. The first pass reads the counts, since a
// share needs the full total; the second prints the shares and weights the gains. Counts of 30 and
// 10 give 0.750 and 0.250.
void stats_wp_number_edited(AwbStatsCells *cells)
{
    const size_t n = cells->rows.size();
    std::vector<int64_t> normal(n), big(n);
    int64_t tn = 0, tb = 0;
    for (size_t i = 0; i < n; ++i) {
        std::string a, b;
        parts_of(cells->rows[i].wpNumber, &a, &b);
        normal[i] = stats_count_of(a);
        big[i] = stats_count_of(b);
        tn += normal[i];
        tb += big[i];
    }
    float rn = 0, bn = 0, rb = 0, bb = 0, pn = 0, pb = 0;
    for (size_t i = 0; i < n; ++i) {
        AwbStatsRow &row = cells->rows[i];
        const float shareN = tn != 0 ? float(normal[i]) / float(tn) : 0.0f;
        const float shareB = tb != 0 ? float(big[i]) / float(tb) : 0.0f;
        row.normalProb = printed("%.3f", shareN);
        row.bigProb = printed("%.3f", shareB);
        std::string a, b;
        // The gains come from the cell texts, so they carry the three printed decimals, or
        // whatever was typed there.
        parts_of(row.rGain, &a, &b);
        rn += stats_float_of(a) * shareN;
        rb += stats_float_of(b) * shareB;
        parts_of(row.bGain, &a, &b);
        bn += stats_float_of(a) * shareN;
        bb += stats_float_of(b) * shareB;
        pn += shareN;
        pb += shareB;
    }
    cells->totals.wpNumber = counts_text(tn, tb);
    cells->totals.rGain = printed("%.3f, %.3f", rn, rb);
    cells->totals.bGain = printed("%.3f, %.3f", bn, bb);
    cells->totals.normalProb = printed("%.3f", pn);
    cells->totals.bigProb = printed("%.3f", pb);
}

namespace {

// Keeps the share typed in row k and scales the other rows to fill the remainder in their old
// proportions. For 0.5, 0.3, 0.2 with 0.6 typed in the first row, the remainder is 0.4 and the
// others become 0.3 * 0.4 / 0.5 = 0.24 and 0.16.
void share_edited(AwbStatsCells *cells, int k, bool bigRange)
{
    const int n = int(cells->rows.size());
    if (k < 0 || k >= n)
        return;
    auto share = [bigRange](AwbStatsRow &row) -> std::string & { return bigRange ? row.bigProb : row.normalProb; };
    const float typed = stats_float_of(share(cells->rows[size_t(k)]));
    // A typed value is limited to 0 to 1; text that is no number counts as 0.
    float p = typed > 1 ? 1.0f : typed < 0 ? 0.0f : typed;
    const float rest = 1.0f - p;
    // Has to be complete before the loop below, which overwrites the cells it is summed from.
    float others = 0;
    for (int j = 0; j < n; ++j)
        if (j != k)
            others += stats_float_of(share(cells->rows[size_t(j)]));
    // When the other shares are all zero there is nothing to scale, so the edited row takes the
    // whole.
    if (others == 0.0f)
        p = 1.0f;
    float r = 0, b = 0, w = 0;
    for (int j = 0; j < n; ++j) {
        AwbStatsRow &row = cells->rows[size_t(j)];
        float weight = p;
        // Row j's old share is read here, just before its cell is replaced.
        if (j != k)
            weight = others > 0 ? stats_float_of(share(row)) * rest / others : 0.0f;
        share(row) = printed("%.3f", weight);
        std::string normalPart, bigPart;
        parts_of(row.rGain, &normalPart, &bigPart);
        r += stats_float_of(bigRange ? bigPart : normalPart) * weight;
        parts_of(row.bGain, &normalPart, &bigPart);
        b += stats_float_of(bigRange ? bigPart : normalPart) * weight;
        w += weight;
    }
    // One half of each total cell belongs to the range that was not edited; it is parsed and
    // printed back unchanged in meaning.
    std::string rNormal, rBig, bNormal, bBig;
    parts_of(cells->totals.rGain, &rNormal, &rBig);
    parts_of(cells->totals.bGain, &bNormal, &bBig);
    if (bigRange) {
        cells->totals.rGain = printed("%.3f, %.3f", stats_float_of(rNormal), r);
        cells->totals.bGain = printed("%.3f, %.3f", stats_float_of(bNormal), b);
        cells->totals.bigProb = printed("%.3f", w);
    } else {
        cells->totals.rGain = printed("%.3f, %.3f", r, stats_float_of(rBig));
        cells->totals.bGain = printed("%.3f, %.3f", b, stats_float_of(bBig));
        cells->totals.normalProb = printed("%.3f", w);
    }
}

} // namespace

void stats_normal_prob_edited(AwbStatsCells *cells, int k)
{
    share_edited(cells, k, false);
}

void stats_big_prob_edited(AwbStatsCells *cells, int k)
{
    share_edited(cells, k, true);
}

// ------------------------------------------------------------------ white-point map

const uint32_t kAwbSimLightPalette[37] = {
    0xff0000, 0x0000ff, 0xa0a0a0, 0x00ff00, 0xff00ff, 0x00ffff, 0xe59900, 0x1e90ff, 0xffb6c1, 0xb22222,
    0xff8c00, 0xffff00, 0x008000, 0xff69b4, 0xcd5c5c, 0xff8c00, 0x5f9ea0, 0x7fff00, 0x0000ff, 0x8a2be2,
    0x008000, 0xd2691e, 0xff7f50, 0x6495ed, 0xfff8dc, 0xdc143c, 0x00008b, 0x008b8b, 0xb8860b, 0xa9a9a9,
    0x006400, 0x556b2f, 0x9932cc, 0x8b0000, 0xe9967a, 0x8fbc8f, 0x2f4f4f};

void paint_wp_map(cv::Mat *rgb, uint8_t *const planes[kRawAwbPlaneEntries], const std::vector<int> &lights, int mode,
                  bool exclude)
{
    // Without lights, or with an image that is not 8-bit with three channels, nothing is painted.
    if (lights.empty() || rgb->empty() || rgb->type() != CV_8UC3)
        return;
    const size_t count = size_t(rgb->rows) * size_t(rgb->cols);
    // A null plane or an entry out of range counts as not set, so planes may be missing. Planes
    // are packed, one byte per pixel of the image.
    auto set = [planes](int entry, size_t p) {
        return entry >= 0 && entry < kRawAwbPlaneEntries && planes[entry] && planes[entry][p];
    };
    for (size_t p = 0; p < count; ++p) {
        // The row pointer is used because image rows may be padded, unlike the planes.
        uint8_t *pixel = rgb->ptr<uint8_t>(int(p / size_t(rgb->cols))) + 3 * (p % size_t(rgb->cols));
        bool painted = false;
        auto paint = [&](int light) {
            // A pixel claimed by a second listed light turns white, and a third leaves it white.
            if (painted) {
                pixel[0] = pixel[1] = pixel[2] = 255;
                return;
            }
            const uint32_t colour = kAwbSimLightPalette[light % 37];
            // Palette entries are 0xRRGGBB and red goes into the first byte, so the map is in RGB
            // order.
            pixel[0] = uint8_t(colour >> 16);
            pixel[1] = uint8_t(colour >> 8);
            pixel[2] = uint8_t(colour);
            painted = true;
        };
        for (int light : lights) {
            // Each group of planes has 16 entries. Light 16 in mode 0 would read entry 16, which
            // belongs to light 0 of mode 1.
            if (light < 0 || light >= 16)
                continue;
            const bool excluded = exclude && set(48 + light, p);
            // Modes 0 and 1 read the groups starting at entries 0 and 16 and, with exclude, add
            // the group at 48. Mode 2 paints from the group at 48 alone.
            if (mode == 2 ? excluded : (excluded || set(16 * mode + light, p)))
                paint(light);
        }
        // Comes after the lights, so white covers their colours; this plane is used even when
        // exclude is false.
        if (mode == 2 && set(32, p))
            pixel[0] = pixel[1] = pixel[2] = 255;
    }
}

// ------------------------------------------------------------------ pixel inspection

bool preview_pixel_at(int x, int y, int labelWidth, int labelHeight, int cols, int rows, int *ix, int *iy)
{
    // Maps a position in the label to an image pixel. On false the outputs are not written.
    if (x < 0 || y < 0 || x >= labelWidth || y >= labelHeight || cols <= 0 || rows <= 0)
        return false;
    // Rounding can reach the image size, hence the limit below: x = 399 in a label 400 wide over
    // 200 columns gives about 199.5, which may round to 200.
    const float fx = float(x) / float(labelWidth) * float(cols);
    const float fy = float(y) / float(labelHeight) * float(rows);
    *ix = std::min(int(std::nearbyint(fx)), cols - 1);
    *iy = std::min(int(std::nearbyint(fy)), rows - 1);
    return true;
}

namespace {

template <typename Model> AwbTrackPoint track_point(const Model &model, int ix, int iy, float yuvScale, bool lowByte)
{
    AwbTrackPoint point;
    // The position is filled in even when it lies outside the preview; the other fields then keep
    // their defaults.
    point.posX = ix;
    point.posY = iy;
    const cv::Mat &preview = model.previewImage;
    if (preview.empty() || ix < 0 || iy < 0 || ix >= preview.cols || iy >= preview.rows)
        return point;
    // The model's buffers are packed, so one index serves them all, times 3 for YUV and times 2
    // for xy.
    const size_t e = size_t(iy) * size_t(preview.cols) + size_t(ix);
    const uint8_t *rgb = preview.ptr<uint8_t>(iy) + 3 * ix;
    // Red is read from byte 0, the order the preview has once a run has swapped it with
    // swap_red_blue.
    point.r = rgb[0];
    point.g = rgb[1];
    point.b = rgb[2];
    if (model.limitYuvBuf) {
        const uint16_t *yuv = model.limitYuvBuf + 3 * e;
        // Either the low byte is the value, or the 16-bit value is divided by yuvScale: with 16, a
        // stored 1604 reads as 100.25.
        point.y = lowByte ? float(uint8_t(yuv[0])) : float(yuv[0]) / yuvScale;
        point.u = lowByte ? float(uint8_t(yuv[1])) : float(yuv[1]) / yuvScale;
        point.v = lowByte ? float(uint8_t(yuv[2])) : float(yuv[2]) / yuvScale;
    }
    if (model.xyBuf) {
        point.x = model.xyBuf[2 * e];
        point.xyY = model.xyBuf[2 * e + 1];
    }
    // The two gains are reported together or not at all.
    if (model.gOverR && model.gOverB) {
        point.rGain = model.gOverR[e];
        point.bGain = model.gOverB[e];
    }
    return point;
}

} // namespace

namespace {

template <typename Model> std::vector<yuvDetectResult_t> track_lights(const Model &model, int ix, int iy, int rows)
{
    std::vector<yuvDetectResult_t> values;
    const cv::Mat &preview = model.previewImage;
    if (preview.empty() || ix < 0 || iy < 0 || ix >= preview.cols || iy >= preview.rows)
        return values;
    const size_t e = size_t(iy) * size_t(preview.cols) + size_t(ix);
    // The smallest of the table's rows, the plane array and the light number set in the registers
    // limits the list. A light without a plane yields zeros, so entry j still belongs to light j.
    const int lights = std::min({rows, kRawAwbYuvPlanes, int(model.registers.sw_rawawb_light_num)});
    for (int j = 0; j < lights; ++j)
        values.push_back(model.yuvDetectPlanes[j] ? model.yuvDetectPlanes[j][e] : yuvDetectResult_t{0, 0, 0});
    return values;
}

} // namespace

std::vector<yuvDetectResult_t> track_lights_v21(const RawAwbStatModel &model, int ix, int iy, int rows)
{
    return track_lights(model, ix, iy, rows);
}

std::vector<yuvDetectResult_t> track_lights_v32(const RawAwbStatModelV32 &model, int ix, int iy, int rows)
{
    return track_lights(model, ix, iy, rows);
}

AwbTrackPoint track_point_v21(const RawAwbStatModel &model, int ix, int iy)
{
    // With the low byte chosen, the scale is not used.
    return track_point(model, ix, iy, 1.0f, true);
}

AwbTrackPoint track_point_v32(const RawAwbStatModelV32 &model, int ix, int iy)
{
    return track_point(model, ix, iy, 16.0f, false);
}

void swap_red_blue(cv::Mat *image)
{
    // Works in place, so a second call on the same image restores the first order. Images of
    // another type are left alone.
    if (image->empty() || image->type() != CV_8UC3)
        return;
    for (int row = 0; row < image->rows; ++row) {
        uint8_t *p = image->ptr<uint8_t>(row);
        for (int col = 0; col < image->cols; ++col)
            std::swap(p[3 * col], p[3 * col + 2]);
    }
}

// ------------------------------------------------------------------ runs

AwbSimRun awbsim_run_raw_v21(RawAwbStatModel *model, const AwbCalibDataV21 &record, const cv::Mat &raw, int width,
                             int height, int bayer, const AwbSimLog &log)
{
    AwbSimRun run;
    run.ran = true;
    model->image = RawAwbImageDesc{width, height, 16, bayer};
    // Registers are cleared before each setup, so nothing of the previous run's settings remains
    // in fields the setup does not write.
    std::memset(&model->registers, 0, sizeof model->registers);
    // The setup's return value is handed on in run.params but does not stop the run.
    run.params = rawawb_model_set_params(model, record, &model->registers);
    rawawb_model_dump_config(model, model->registers);
    run.status = rawawb_model_run(model, raw, nullptr, 1);
    if (run.status == kRawAwbWindowRefused && log)
        log(kAwbSimWindowRefusedLine);
    swap_red_blue(&model->previewImage);
    return run;
}

AwbSimRun awbsim_run_raw_v32(RawAwbStatModelV32 *model, const AwbCalibDataV32 &record, const cv::Mat &raw,
                             int width, int height, int bayer, const AwbSimLog &log)
{
    // Same sequence as the first-generation run, with the V32 functions: describe the image, clear
    // and set the registers, dump the configuration, run, swap the preview.
    AwbSimRun run;
    run.ran = true;
    model->image = RawAwbImageDesc{width, height, 16, bayer};
    std::memset(&model->registers, 0, sizeof model->registers);
    run.params = rawawb_v32_model_set_params(model, record, &model->registers);
    rawawb_v32_model_dump_config(model, model->registers);
    run.status = rawawb_v32_model_run(model, raw, nullptr, 1);
    if (run.status == kRawAwbWindowRefused && log)
        log(kAwbSimWindowRefusedLine);
    swap_red_blue(&model->previewImage);
    return run;
}

// Repeats the statistics on a dump that is already loaded, for instance after the record changed.
// It does not set model->image, so the description left by the earlier load still applies.
AwbSimRun awbsim_run_dump_v32(RawAwbStatModelV32 *model, const AwbCalibDataV32 &record, const cv::Mat &dump,
                              const AwbSimLog &log)
{
    AwbSimRun run;
    run.ran = true;
    std::memset(&model->registers, 0, sizeof model->registers);
    run.params = rawawb_v32_model_set_params(model, record, &model->registers);
    rawawb_v32_model_dump_config(model, model->registers);
    run.status = rawawb_v32_model_run_online(model, dump);
    // A refused window ends here, before results are measured or the preview is swapped. ran stays
    // true, so the caller has to look at status.
    if (run.status == kRawAwbWindowRefused) {
        if (log)
            log(kAwbSimWindowRefusedLine);
        return run;
    }
    rawawb_v32_dump_measure_result(model, model->results, record);
    swap_red_blue(&model->previewImage);
    return run;
}

AwbSimRun awbsim_load_board_dump(RawAwbStatModelV32 *model, const AwbCalibDataV32 &record, const std::string &path,
                                 int kind, AwbDumpRule rule, int rawWidth, int rawHeight, int rawBayer,
                                 cv::Mat *dumpImage, const AwbSimLog &log)
{
    const AwbDumpNameFields fields = awbsim_dump_name_fields(path);
    // Width and height are taken from the file name separately; either one that is missing falls
    // back to the RAW size.
    model->image = RawAwbImageDesc{fields.hasWidth ? fields.width : rawWidth,
                                   fields.hasHeight ? fields.height : rawHeight, 16, rawBayer};
    std::memset(&model->registers, 0, sizeof model->registers);
    const int params = rawawb_v32_model_set_params(model, record, &model->registers);
    rawawb_v32_model_dump_config(model, model->registers);

    const RawAwbRegsV32 &regs = model->registers;
    // The dump's rows and columns follow from the window registers, so the parameters have to be
    // set before the file can be read.
    const AwbDumpGeometry geometry = awbsim_dump_geometry(fields.downscale, rule, regs.sw_rawawb_wind_size,
                                                          regs.sw_rawawb_h_size, regs.sw_rawawb_v_size);
    std::vector<uint32_t> words;
    if (!awbsim_read_dump_file(path, kind, size_t(geometry.rows) * size_t(geometry.cols), &words)) {
        // The old image is released so that it cannot be mistaken for the file that failed to
        // load.
        dumpImage->release();
        if (log)
            log("->ERROR(AWB): Can not load rgb " + path);
        // A fresh result without ran set marks that the model did not run; the setup's return
        // value is still passed on.
        AwbSimRun refused;
        refused.params = params;
        return refused;
    }
    *dumpImage = awbsim_dump_image(words, geometry.rows, geometry.cols);

    AwbSimRun run;
    run.ran = true;
    run.params = params;
    run.status = rawawb_v32_model_run_online(model, *dumpImage);
    if (run.status == kRawAwbWindowRefused) {
        if (log)
            log(kAwbSimWindowRefusedLine);
        return run;
    }
    // Measuring works on the results of the run just made, so it comes after the status check.
    rawawb_v32_dump_measure_result(model, model->results, record);
    swap_red_blue(&model->previewImage);
    return run;
}
