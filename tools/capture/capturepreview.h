#pragma once
// What the capture tool's preview pane shows, without widgets: the list text of a captured file
// and the 256-bin histogram of an 8-bit picture.

#include <QImage>
#include <QString>
#include <QVector>

// The text after the last "/" of the path, else after the last "\\", else the whole path.
QString capturedListItemName(const QString &path);

// The count of each 8-bit value over the picture's pixels, one byte a pixel, row by row
// (a picture of another format is turned into 8-bit grey first).
QVector<double> histogramCounts(const QImage &image);
