// The fake board's demo video: a short generated loop (colour bars with a bright square
// crossing them) sent as a paced YUV4MPEG2 stream to every viewer of the video listener.
#include "fakeboard.h"
#include "fakeboard_connection.h"

#include <algorithm>

namespace {

struct Rgb {
    int r, g, b;
};

// 75 % bars: white, yellow, cyan, green, magenta, red, blue, black.
const Rgb kBars[8] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                      {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};

quint8 clamp8(int v)
{
    return quint8(std::clamp(v, 0, 255));
}

// Full-range BT.601, as the stream's "C420jpeg" colour space says.
quint8 lumaOf(const Rgb &c)
{
    return clamp8((77 * c.r + 150 * c.g + 29 * c.b + 128) >> 8);
}

quint8 blueDifferenceOf(const Rgb &c)
{
    return clamp8(128 + ((-43 * c.r - 85 * c.g + 128 * c.b + 128) >> 8));
}

quint8 redDifferenceOf(const Rgb &c)
{
    return clamp8(128 + ((128 * c.r - 107 * c.g - 21 * c.b + 128) >> 8));
}

} // namespace

QByteArray FakeBoard::videoFrame(int index)
{
    constexpr int w = videoWidth, h = videoHeight, side = 48;
    // The square goes across and back once a loop.
    const int half = videoFrames / 2;
    const int step = index % videoFrames;
    const int travel = step < half ? step : videoFrames - step;
    const int left = travel * (w - side) / half;
    const int top = (h - side) / 2;
    auto colourAt = [&](int x, int y) {
        if (x >= left && x < left + side && y >= top && y < top + side)
            return Rgb{255, 255, 255};
        return kBars[x * 8 / w];
    };
    QByteArray frame(w * h * 3 / 2, '\0');
    auto *y = reinterpret_cast<quint8 *>(frame.data());
    quint8 *u = y + w * h;
    quint8 *v = u + w * h / 4;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            y[row * w + col] = lumaOf(colourAt(col, row));
    for (int row = 0; row < h / 2; ++row)
        for (int col = 0; col < w / 2; ++col) {
            const Rgb c = colourAt(2 * col, 2 * row);
            u[row * (w / 2) + col] = blueDifferenceOf(c);
            v[row * (w / 2) + col] = redDifferenceOf(c);
        }
    return frame;
}

bool FakeBoard::startVideoPort(uint16_t port)
{
    return openListener(port, m_videoListen, m_videoPort);
}

uint16_t FakeBoard::videoPort() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_videoPort;
}

void FakeBoard::streamVideo(const ConnectionPtr &connection)
{
    const QByteArray header = QByteArray("YUV4MPEG2 W") + QByteArray::number(videoWidth) + " H"
                              + QByteArray::number(videoHeight) + " F" + QByteArray::number(videoFps)
                              + ":1 Ip A1:1 C420jpeg\n";
    QByteArray frames[videoFrames];
    for (int k = 0; k < videoFrames; ++k)
        frames[k] = "FRAME\n" + videoFrame(k);
    if (!writeAll(connection, header))
        return;
    // Until the viewer leaves (a send fails) or the board stops.
    for (int k = 0; writeAll(connection, frames[k % videoFrames]) && pause(1000 / videoFps); ++k) {
    }
}
