/*
 * Turns one set of AE or AWB statistics into positions for lines and texts, without drawing
 * anything itself. The side is clamped first, the grid positions follow from it, and both the
 * lines and the cell texts are placed from those positions. A mode other than 0 or 1 yields the
 * grid alone.
 */
#include "overlaycore.h"

OverlayDrawList buildOverlayDrawList(int num, int mode, int awbBlockState, const uint16_t aeValues[kStatsBlocks],
                                     const AwbBlockGain awbBlocks[kStatsBlocks])
{
    OverlayDrawList list;
    const int n = clampGridSide(num);
    list.num = n;
    // Must come before the divisions by n; a side of 0 gives an empty list.
    if (n <= 0)
        return list;
    for (int i = 0; i <= n; ++i)
        list.gridPositions << 2.0f * float(i) / float(n) - 1.0f;
    const QVector<float> &p = list.gridPositions;
    for (int i = 0; i <= n; ++i) {
        list.lines << OverlayLine{p[i], -1.0f, p[i], 1.0f};
        list.lines << OverlayLine{-1.0f, p[i], 1.0f, p[i]};
    }
    const float cell = 2.0f / float(n);
    // Rows count from the top but p rises from the bottom, so p[n - r] is the top edge of row r.
    // With n = 2, cell is 1 and row 0 gets 1 - 1 + 0.01, just above its lower line.
    if (mode == 0) {
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                list.texts << OverlayText{r, c, p[c], p[n - r] - cell + 0.01f, QString::number(aeValues[r * n + c])};
    } else if (mode == 1) {
        const float s = cell / 4.0f;
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c) {
                // Blocks are packed by the drawn side, not by 15: with n = 5, row 1 starts at
                // index 5.
                const AwbBlockGain &block = awbBlocks[r * n + c];
                const float t = p[n - r] + 0.01f;
                const float x = p[c];
                const QString count = QStringLiteral("No") + QString::number(block.wpNo);
                const QString rg = QStringLiteral("Rg") + QString::asprintf("%.4f", double(block.rGain));
                const QString bg = QStringLiteral("Bg") + QString::asprintf("%.4f", double(block.bGain));
                switch (awbBlockState) {
                case 0:
                    list.texts << OverlayText{r, c, x, t - 4 * s, count};
                    break;
                case 1:
                    list.texts << OverlayText{r, c, x, t - 3 * s, rg} << OverlayText{r, c, x, t - 4 * s, bg};
                    break;
                case 2:
                    list.texts << OverlayText{r, c, x, t - 2 * s, count} << OverlayText{r, c, x, t - 3 * s, rg}
                               << OverlayText{r, c, x, t - 4 * s, bg};
                    break;
                default:
                    break;
                }
            }
        }
    }
    return list;
}
