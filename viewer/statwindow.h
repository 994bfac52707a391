#pragma once
// Pixel-window maths of the statistics pane, without widgets: window size and move steps from the
// slider, placement inside the image, the Bayer planes of a window and their statistics.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace statwindow {

// N for a slider value: four bands of growing slope (4..24, 26..74, 82..274, 290..690).
int windowSizeForSlider(int value);
// Move step for a slider value: 1, 2, 8 or 16 pixels by band.
int moveStepForSlider(int value);

struct Placement {
    int centreX = 0;
    int centreY = 0;
    int left = 0;
    int top = 0;
    int size = 0;
};

// Places a window of `size` (odd raised by one) centred near (x, y) inside a width x height image.
// False when it does not fit (a size above either side, or an empty image).
bool placeWindow(int x, int y, int size, int width, int height, Placement &out);

// Position codes (row offset p / 2, column offset p % 2) of the four planes for d = 0..3; plane 1 is
// always blue and plane 4 red.
const int *planePositions(int d);
// d of a window at (left, top) over a frame of that Bayer order.
int planeOrder(int left, int top, int bayerPattern);

// Channel name of a pixel at (row, column) of a frame of that Bayer order; empty outside 0..3.
QString channelName(int bayerPattern, int row, int column);

struct ChannelStats {
    double min = 0;
    double max = 0;
    double mean = 0;
    double std = 0; // population form
    double stdLog = 0;
    double snr = 0;
    double snrLog = 0;
};

// Statistics of the samples; -inf and nan stay as the maths gives them.
template <typename T>
ChannelStats channelStats(const std::vector<T> &samples);

// The four planes of a size x size window at (left, top) of a width-wide 16-bit frame.
std::vector<ChannelStats> bayerStats(const uint16_t *frame, int width, int left, int top, int size, int bayerPattern);
// R, G, B of a size x size window at (left, top) of a width-wide RGB888 picture (rows of width x 3).
std::vector<ChannelStats> rgbStats(const uint8_t *rgb, int width, int left, int top, int size);

// The seven field texts in the order Min, Max, Avg, Std, Std(Log), SNR, SNR(Log).
QStringList fieldTexts(const std::vector<ChannelStats> &channels);

// Window pixel (column, row) under a press at (px, py) in a labelW x labelH label showing the window
// enlarged to enlarged x enlarged; each limited to 0..n-1.
void pressToWindowPixel(int px, int py, int labelW, int labelH, int enlarged, int n, int &posX, int &posY);

} // namespace statwindow
