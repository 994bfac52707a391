#pragma once
// The exposure record of a RAW capture: a wanted gain and exposure time turned into the sensor's
// register values by its calibration model and the timing the board reported; and the manual
// exposure plan that the form's gain and time ranges define.

#include "capturerecords.h"
#include "capturerun.h"
#include "capturesettings.h"

#include <QVector>

// The sensor model of the gain and time registers, as the capture tool encodes them and a board
// (the demo board) decodes them. The gain register of a gain (1 = unity): 0.3 dB steps in the
// "EXPGAIN_MODE_NONLINEAR_DB" mode, else factor x gain^exponent - offset of the gain table's row
// that holds the gain; false, with the line to show, when the model has no register for it.
bool gainRegisterOf(const SensorInfo &info, double gain, double *reg, QString *error);
// The gain a register stands for (the inverse, up to the register's rounding); 0 when no row of
// the table gives one back.
double gainOfRegister(const SensorInfo &info, double reg);
// The time register of an exposure of `lines` lines in a frame of `frameLength` lines, and back.
double timeRegisterOf(const SensorInfo &info, quint64 frameLength, double lines);
double linesOfTimeRegister(const SensorInfo &info, quint64 frameLength, double reg);

// Fills every field of `params` for the gain (1 = unity) and the time (seconds) from the
// settings' conversion-gain boxes, MULTI_FRAME_ON_OFF, frame counts, BITS_VAL, VCM_VAL,
// captureMode and sensorInfo, and the job's rawHeight. The frame length of `sensorParams` may
// grow so that one frame lasts the exposure. False, after one line to the sink, when the gain
// or time cannot be expressed: the board is then not asked.
bool buildRawCaptureParams(double gain, double time, SensorParams &sensorParams, RawCaptureParams &params,
                           const CaptureSettings &settings, int rawHeight, CaptureSink &sink);

// The captures of the manual plan, gains in the outer order: with MANUAL_STEP, gains from
// GAIN_BEGIN to GAIN_END (doubling with MANUAL_2N, else adding GAIN_STEP) and times from
// EXP_BEGIN to EXP_END adding EXP_STEP (summed in double precision); without it the single pair
// GAIN_BEGIN, EXP_BEGIN. A begin above its end gives an empty list.
struct ExposurePlan
{
    QVector<double> gains;
    QVector<double> times;
    bool tooLong = false; // a list would pass maxEntries: the plan is refused
    int count() const { return gains.size() * times.size(); }
};
ExposurePlan manualExposurePlan(const CaptureSettings &settings, int maxEntries = kExposurePlanEntries);
