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
    std::array<qint64, 256> bins {};
    const int width = grey.width();
    const int height = grey.height();
    for (int y = 0; y < height; ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < width; ++x)
            ++bins[row[x]];
    }
    QVector<double> counts(256);
    for (int v = 0; v < 256; ++v)
        counts[v] = double(bins[size_t(v)]);
    return counts;
}
