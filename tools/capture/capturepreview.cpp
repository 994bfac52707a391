#include "capturepreview.h"

QString capturedListItemName(const QString &path)
{
    int cut = path.lastIndexOf(QLatin1Char('/'));
    if (cut < 0)
        cut = path.lastIndexOf(QLatin1Char('\\'));
    return cut < 0 ? path : path.mid(cut + 1);
}

QVector<double> histogramCounts(const QImage &image)
{
    QVector<double> counts(256, 0.0);
    const bool eightBit = image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Grayscale8
                          || image.format() == QImage::Format_Alpha8;
    const QImage grey = eightBit ? image : image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            counts[row[x]] += 1;
    }
    return counts;
}
