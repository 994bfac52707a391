/* meshgen: FEC meshes and LDCH maps of a fitted fisheye model (lensfit's outputs). */
#ifndef MESHGEN_MESHGEN_H
#define MESHGEN_MESHGEN_H

#define MESHGEN_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The mapping. The corrected picture (destination) is a pinhole camera at the fitted centre
 * (cx column, cy row) with focal length -a0. Its pixel (row, column) looks along the ray
 * (row - cy, column - cx, a0), which lensfit's projection with the polynomial a0, a2, a3, a4
 * takes to the offset (u, v) from the centre, and lensfit's affine part to the picture:
 * source row = c u + d v + cy, source column = e u + v + cx (the full correction; the centre
 * itself stays where it is). At correction level L (0 .. 255) the source position is
 * destination + L / 255 x (full correction - destination): level 0 is the identity.
 *
 * Both files sample the destination every 16 columns and 8 rows, in pipesim's formats
 * (pipesim/color/geometry_tables.h):
 *   genFecMesh_c writes folder/fec_mesh_<W>x<H>_level<L>.bin, the FISH mesh: x and y of the
 *   source; with correctX (correctY) 0 the x (y) stays the destination's.
 *   genLdchMesh_c writes folder/ldch_map_<W>x<H>_level<L>.bin, the LDCH map: the source x.
 * W x H is the destination size.
 *
 * Maximum level (genLdchMesh_c, *maxLevel): the highest level 0 .. 255 whose map keeps the
 * source x of every map entry whose destination lies inside the picture within the source
 * picture's columns 0 .. srcWidth - 1, with the source x of every map row (all its entries)
 * non-decreasing from left to right. Judged on the positions in the map's steps, rounded as the
 * map records them but not clamped.
 *
 * Both return 0 when the file was written, -1 when refused or failed. Refused, with nothing
 * written and *maxLevel untouched: a non-finite model value, a0 >= 0, a size <= 0 or above
 * 65535, a level outside 0 .. 255, a null or missing folder (or a null maxLevel). Files are
 * written whole through a temporary file, an earlier file of the name stays on failure.
 */
MESHGEN_API int genFecMesh_c(double cx, double cy, double a0, double a2, double a3, double a4, double c, double d,
                             double e, int srcWidth, int srcHeight, int dstWidth, int dstHeight, int level,
                             int correctX, int correctY, const char *folder);

MESHGEN_API int genLdchMesh_c(double cx, double cy, double a0, double a2, double a3, double a4, double c, double d,
                              double e, int srcWidth, int srcHeight, int dstWidth, int dstHeight, int level,
                              int *maxLevel, const char *folder);

#ifdef __cplusplus
}
#endif

#endif
