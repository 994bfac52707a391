/*
 * Turns a captured file's path into its list text and a picture into 256 value counts. The
 * histogram brings the picture to one byte a pixel, tallies each row in four tables, then adds the
 * tables up; an empty picture gives 256 zeros.
 */
#include "capturepreview.h"

#include <array>

QString capturedListItemName(const QString &path)
{
    int cut = path.lastIndexOf(QLatin1Char('/'));
    if (cut < 0)
        cut = path.lastIndexOf(QLatin1Char('\\'));
    return cut < 0 ? path : path.mid(cut + 1);
}

QVector<double> histogramCounts(const QImage &image)
{
    const bool eightBit = image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Grayscale8
                          || image.format() == QImage::Format_Alpha8;
    const QImage grey = eightBit ? image : image.convertToFormat(QImage::Format_Grayscale8);
    // Four tallies taken in turn, so that neighbouring equal values do not wait on one another.
    std::array<std::array<qint64, 256>, 4> bins {};
    const int width = grey.width();
    const int height = grey.height();
    for (int y = 0; y < height; ++y) {
        const uchar *row = grey.constScanLine(y);
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            ++bins[0][row[x]];
            ++bins[1][row[x + 1]];
            ++bins[2][row[x + 2]];
            ++bins[3][row[x + 3]];
        }
        // The last width % 4 pixels go to the first table: at width 10, x stops at 8 and two are
        // left.
        for (; x < width; ++x)
            ++bins[0][row[x]];
    }
    QVector<double> counts(256);
    for (int v = 0; v < 256; ++v)
        counts[v] = double(bins[0][size_t(v)] + bins[1][size_t(v)] + bins[2][size_t(v)] + bins[3][size_t(v)]);
    return counts;
}
