/*
 * Copies samples between a mosaic and four planes, two mosaic rows per plane row, with split and
 * merge as mirror images.
 */
#include "bayerplanes.h"

// Pointers are not checked, and the planes must not overlap the mosaic, since cells are written
// while later ones are still to be read. A 5 x 3 mosaic gives planes of 2 x 1; column 4 and row 2
// are not touched.
void splitBayerCells(const uint16_t *mosaic, int64_t mosaicStride, int width, int height, int bayerOrder,
                     uint16_t *const planes[4], const int64_t planeStrides[4])
{
    const int pw = width / 2;
    const int ph = height / 2;
    // The four planes are looked up once because the pattern repeats in each cell. For order 1
    // they are 2, 3, 0, 1, so the top left sample goes to plane 2.
    const int a = bayerCellPlane(bayerOrder, 0, 0);
    const int b = bayerCellPlane(bayerOrder, 0, 1);
    const int c = bayerCellPlane(bayerOrder, 1, 0);
    const int d = bayerCellPlane(bayerOrder, 1, 1);
    for (int y = 0; y < ph; ++y) {
        const uint16_t *top = mosaic + int64_t(2 * y) * mosaicStride;
        const uint16_t *bottom = top + mosaicStride;
        uint16_t *pa = planes[a] + y * planeStrides[a];
        uint16_t *pb = planes[b] + y * planeStrides[b];
        uint16_t *pc = planes[c] + y * planeStrides[c];
        uint16_t *pd = planes[d] + y * planeStrides[d];
        for (int x = 0; x < pw; ++x) {
            pa[x] = top[2 * x];
            pb[x] = top[2 * x + 1];
            pc[x] = bottom[2 * x];
            pd[x] = bottom[2 * x + 1];
        }
    }
}

// Takes the same order as the split; with another one the samples would return to the wrong cell
// positions.
void mergeBayerCells(const uint16_t *const planes[4], const int64_t planeStrides[4], int width, int height,
                     int bayerOrder, uint16_t *mosaic, int64_t mosaicStride)
{
    const int pw = width / 2;
    const int ph = height / 2;
    const int a = bayerCellPlane(bayerOrder, 0, 0);
    const int b = bayerCellPlane(bayerOrder, 0, 1);
    const int c = bayerCellPlane(bayerOrder, 1, 0);
    const int d = bayerCellPlane(bayerOrder, 1, 1);
    for (int y = 0; y < ph; ++y) {
        // Plane row 1 fills mosaic rows 2 and 3, and its sample 1 lands in columns 2 and 3.
        uint16_t *top = mosaic + int64_t(2 * y) * mosaicStride;
        uint16_t *bottom = top + mosaicStride;
        const uint16_t *pa = planes[a] + y * planeStrides[a];
        const uint16_t *pb = planes[b] + y * planeStrides[b];
        const uint16_t *pc = planes[c] + y * planeStrides[c];
        const uint16_t *pd = planes[d] + y * planeStrides[d];
        for (int x = 0; x < pw; ++x) {
            top[2 * x] = pa[x];
            top[2 * x + 1] = pb[x];
            bottom[2 * x] = pc[x];
            bottom[2 * x + 1] = pd[x];
        }
    }
}
