#pragma once
// Capture-file routines of the calibration pages: base names, light names, folders, sensor modes,
// the simulator's name of a capture, the loaders that fill the noise work records from plain RAW
// captures, and Latin-1 copies for C code. Free functions without state; all are reentrant.

#include "workrecords.h"

#include <QDir>
#include <QString>
#include <QStringList>

// The text after the last "/" (only "/" separates folders), cut before its last ".".
QString file_base_name(const QString &path);
bool dir_exists(const QString &path);
// The folder, or "." when it is empty.
QString dir_or_dot(const QString &folder);

// Upper-cased light source of a capture's base name: field 2 ("_"-separated, from 0) of a name
// starting with "vxisp" in any case (empty when it has fewer fields), else the text before the
// first "_".
QString light_name_from_file_name(const QString &name);
// True when an element equals the text exactly.
bool list_contains(const QString &text, const QStringList &list);

// Sensor mode of a folder of captures by their names: -1 when "*normal_*", "*lcg_*" and "*hcg_*"
// files are all present, 1 when only "*hcg_*" ones are, else 0.
int detect_sensor_mode(const QDir &folder);

// The file name under which a capture goes to the simulator: gain, fields 9, 10, 8, then size, bit
// depth, Bayer order, ISO, exposure in ms, R and B gains x 1024 and "_1024_1024.raw". gains: R, Gr,
// Gb, B.
QString build_simulator_raw_name(const QString &name, int bayerOrder, const float gains[4]);

// The entries of a folder matching the name filters (files only, in listing order): absolute
// paths and file names appended. False, nothing appended, when there is none.
bool list_image_files(const QDir &folder, const QStringList &filters, QStringList &paths, QStringList &names);

// Loaders: file i of the list fills frame i with width x height samples of the record's RAW bit
// depth (one byte each below 9 bits, else two, little-endian) in the low bytes of zeroed 32-bit
// samples; a short file leaves the rest 0. The frame count becomes the list's length. False, the
// count unchanged, when a file cannot be opened (earlier frames stay filled), and, with nothing
// loaded, for a list of more than four files or a record without its size or frames.
bool load_gic_calib_raws(const QStringList &files, GicCalibFrames &record);
bool load_bayernr_calib_raws(const QStringList &files, BayernrCalibFrames &record);
bool load_bayertnr_calib_raws(const QStringList &files, BayertnrCalibFrames &record);
bool load_bayertnr_v30_calib_raws(const QStringList &files, BayertnrV30CalibFrames &record);
// The same for the YNR page's luma frames: one byte per sample by the record's output bit depth (8).
bool load_ynr_calib_raws(const QStringList &files, GicCalibFrames &record);

// A zero-terminated malloc'd copy of the text's Latin-1 bytes (null when memory is short); release
// it with latin1_free.
char *latin1_dup(const QString &text);
void latin1_free(char *text);
