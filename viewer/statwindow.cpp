/*
 * Turns slider values and label presses into an even-sized pixel window that lies inside the
 * image, then measures it channel by channel. placeWindow yields the left, top and size that
 * bayerStats or rgbStats take; both gather one channel at a time in a buffer for channelStats, and
 * fieldTexts formats the results. The two statistics functions do no bounds checks, so placeWindow
 * must have accepted the window first.
 */
#include "statwindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace statwindow {

// An odd slider value below 25 is raised by one; the other bands have even factors and offsets, so
// the result is even throughout: 7 gives 8, 25 gives 26, 50 gives 82.
int windowSizeForSlider(int value)
{
    if (value < 25)
        return value + (value % 2 ? 1 : 0);
    if (value < 50)
        return 2 * value - 24;
    if (value < 75)
        return 8 * value - 318;
    return 16 * value - 910;
}

int moveStepForSlider(int value)
{
    if (value < 25)
        return 1;
    if (value < 50)
        return 2;
    if (value < 75)
        return 8;
    return 16;
}

bool placeWindow(int x, int y, int size, int width, int height, Placement &out)
{
    // Rounding up comes before the fit test: size 7 needs 8 pixels and fails in an image 7 wide.
    if (size % 2)
        ++size;
    if (size <= 0 || size > width || size > height)
        return false;
    const int h = size / 2;
    if (x - h < 0)
        x = h;
    // The window covers x - h to x + h - 1. With width 100 and size 8, x = 98 would end at 101, so
    // the centre moves to 96 and the window covers 92 to 99.
    if (x + h - 1 >= width)
        x = width - h;
    if (y - h < 0)
        y = h;
    if (y + h - 1 >= height)
        y = height - h;
    out = {x, y, x - h, y - h, size};
    return true;
}

const int *planePositions(int d)
{
    static const int table[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
    return table[d & 3];
}

// The parity of the corner shifts the pattern by XOR. At left 3, top 2 and pattern 0 the result is
// 1, whose first position code is 1: one column right, at an even row and column again.
int planeOrder(int left, int top, int bayerPattern) { return ((top % 2) * 2 + (left % 2)) ^ bayerPattern; }

QString channelName(int bayerPattern, int row, int column)
{
    static const char *const names[4][4] = {
        {"B", "Gb", "Gr", "R"}, {"Gb", "B", "R", "Gr"}, {"Gr", "R", "B", "Gb"}, {"R", "Gr", "Gb", "B"}};
    if (bayerPattern < 0 || bayerPattern > 3)
        return QString();
    return QString::fromLatin1(names[bayerPattern][(row % 2) * 2 + column % 2]);
}

template <typename T>
ChannelStats channelStats(const std::vector<T> &samples)
{
    ChannelStats s;
    // No samples: the fields stay 0 and no division by zero takes place.
    if (samples.empty())
        return s;
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    s.min = double(*lo);
    s.max = double(*hi);
    double sum = 0;
    for (T v : samples)
        sum += double(v);
    s.mean = sum / double(samples.size());
    // A second pass, since the deviations need the finished mean: 2, 4, 6, 8 have mean 5 and
    // squares summing to 20, so std is the root of 5.
    double squares = 0;
    for (T v : samples)
        squares += (double(v) - s.mean) * (double(v) - s.mean);
    s.std = std::sqrt(squares / double(samples.size()));
    s.stdLog = 20.0 * std::log10(s.std);
    s.snr = s.std / s.mean;
    s.snrLog = 20.0 * std::log10(s.std / s.mean);
    return s;
}

// The template body is in this source file, so other sources can link just the sample types
// instantiated here.
template ChannelStats channelStats<uint16_t>(const std::vector<uint16_t> &);
template ChannelStats channelStats<uint8_t>(const std::vector<uint8_t> &);

std::vector<ChannelStats> bayerStats(const uint16_t *frame, int width, int left, int top, int size, int bayerPattern)
{
    const int *positions = planePositions(planeOrder(left, top, bayerPattern));
    const int half = size / 2;
    std::vector<ChannelStats> out;
    std::vector<uint16_t> plane(size_t(half) * size_t(half));
    for (int k = 0; k < 4; ++k) {
        const int dy = positions[k] / 2;
        const int dx = positions[k] % 2;
        size_t n = 0;
        for (int i = 0; i < half; ++i) {
            const uint16_t *row = frame + size_t(top + 2 * i + dy) * size_t(width);
            for (int j = 0; j < half; ++j)
                plane[n++] = row[left + 2 * j + dx];
        }
        out.push_back(channelStats(plane));
    }
    return out;
}

std::vector<ChannelStats> rgbStats(const uint8_t *rgb, int width, int left, int top, int size)
{
    std::vector<ChannelStats> out;
    std::vector<uint8_t> channel(size_t(size) * size_t(size));
    for (int c = 0; c < 3; ++c) {
        size_t n = 0;
        for (int y = 0; y < size; ++y) {
            const uint8_t *row = rgb + (size_t(top + y) * size_t(width) + size_t(left)) * 3;
            for (int x = 0; x < size; ++x)
                channel[n++] = row[3 * x + c];
        }
        out.push_back(channelStats(channel));
    }
    return out;
}

namespace {

QString joined(const std::vector<ChannelStats> &channels, double ChannelStats::*field, const char *format)
{
    QStringList parts;
    char buffer[64];
    for (const ChannelStats &c : channels) {
        // 0 / 0 carries a sign bit that printf would show as "-nan"
        if (std::isnan(c.*field))
            std::snprintf(buffer, sizeof buffer, "nan");
        else
            std::snprintf(buffer, sizeof buffer, format, c.*field);
        parts << QString::fromLatin1(buffer);
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

QStringList fieldTexts(const std::vector<ChannelStats> &channels)
{
    return {joined(channels, &ChannelStats::min, "%.2f"),    joined(channels, &ChannelStats::max, "%.2f"),
            joined(channels, &ChannelStats::mean, "%.2f"),   joined(channels, &ChannelStats::std, "%.4f"),
            joined(channels, &ChannelStats::stdLog, "%.4f"), joined(channels, &ChannelStats::snr, "%.4f"),
            joined(channels, &ChannelStats::snrLog, "%.4f")};
}

void pressToWindowPixel(int px, int py, int labelW, int labelH, int enlarged, int n, int &posX, int &posY)
{
    const float ex = labelW > 0 ? std::round(float(px) / float(labelW) * float(enlarged)) : 0.0f;
    const float ey = labelH > 0 ? std::round(float(py) / float(labelH) * float(enlarged)) : 0.0f;
    // With a label 200 wide, enlarged 160 and n 8, px 50 becomes 40 and then pixel 2; px 200 would
    // give 8 and is limited to 7.
    posX = enlarged > 0 ? int(std::floor(ex * float(n) / float(enlarged))) : 0;
    posY = enlarged > 0 ? int(std::floor(ey * float(n) / float(enlarged))) : 0;
    posX = std::clamp(posX, 0, std::max(0, n - 1));
    posY = std::clamp(posY, 0, std::max(0, n - 1));
}

} // namespace statwindow
