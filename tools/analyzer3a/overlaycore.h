#pragma once
// What the video widget draws over a picture, as a plain list: the grid lines and the text
// lines of every cell, in normalised device coordinates of the whole widget (x -1 left to 1
// right, y -1 bottom to 1 top). paintGL executes it; tests read it.

#include "statscore.h"

#include <QString>
#include <QVector>

struct OverlayLine
{
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct OverlayText
{
    int row = 0;    // 0 at the top
    int column = 0;
    float x = 0, y = 0; // raster position of the first character
    QString text;
};

struct OverlayDrawList
{
    int num = 0;                  // grid side actually drawn (0..15)
    QVector<float> gridPositions; // p[i] = 2i/N - 1, i = 0..N
    QVector<OverlayLine> lines;   // vertical and horizontal line of each i
    QVector<OverlayText> texts;   // row by row, in draw order
};

// Statistics modes: -1 none, 0 AE values, 1 AWB blocks. AWB block states: 0 count only,
// 1 gains only, 2 count and gains, 3 (or other) none.
OverlayDrawList buildOverlayDrawList(int num, int mode, int awbBlockState, const uint16_t aeValues[kStatsBlocks],
                                     const AwbBlockGain awbBlocks[kStatsBlocks]);
