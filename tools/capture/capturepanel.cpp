/*
 * Works out numbers for the settings panel: the frame count a value snaps to and the size of a
 * manual exposure plan. countManualPlan brings a begin down to its end first and counts
 * afterwards, gains by powers of two or by fixed steps, times by fixed steps. Only
 * CaptureSnapMemory outlives a call, and the counting functions do not touch it.
 */
#include "capturepanel.h"

#include <cmath>

namespace {

constexpr int kLadder[] = {2, 4, 8, 16, 32};

// floor(log2 value) by halving; 0 for values below 2.
int floorLog2(long long value)
{
    int k = 0;
    while (value > 1) {
        value >>= 1;
        ++k;
    }
    return k;
}

// The number of values begin, begin + step, ... (summed in double precision) not above end.
int countSteps(double begin, double end, double step)
{
    if (begin > end)
        return 0;
    // A zero or negative step would never get past the end, so the begin alone counts.
    if (!(step > 0))
        return 1;
    int n = 0;
    for (double value = begin; value <= end; value += step)
        ++n;
    return n;
}

double wholeMilliseconds(double seconds)
{
    return std::round(seconds * 1000.0) / 1000.0;
}

} // namespace

CaptureSnapMemory &CaptureSnapMemory::instance()
{
    static CaptureSnapMemory memory;
    return memory;
}

void CaptureSnapMemory::reset()
{
    instance() = CaptureSnapMemory();
}

// With previous 4, a value of 5 gives 8; with previous 8, a value of 7 gives 4. An unchanged value
// takes the downward path.
int snapMultiFrameCount(int value, int previous)
{
    if (value > previous) {
        for (int count : kLadder)
            if (count >= value)
                return count;
        return 32;
    }
    for (int i = int(sizeof kLadder / sizeof kLadder[0]) - 1; i >= 0; --i)
        if (kLadder[i] <= value)
            return kLadder[i];
    return 2;
}

ManualPlanCount countManualPlan(const ManualPlanFields &f)
{
    ManualPlanCount count;
    count.gainBegin = f.gainBegin;
    count.gainEnd = f.gainEnd;
    count.expBegin = f.expBegin;
    if (!f.step)
        return count;

    if (f.twoN) {
        long long b = static_cast<long long>(f.gainBegin);
        const long long e = static_cast<long long>(f.gainEnd);
        if (b > e)
            b = e;
        // Gains 3 to 20 give kb 1 and ke 4: begin 2, end 16, four gains.
        const int kb = floorLog2(b);
        const int ke = floorLog2(e);
        count.gainBegin = double(1LL << kb);
        count.gainEnd = double(1LL << ke);
        count.gains = kb > ke ? 0 : ke - kb + 1;
    } else {
        if (f.gainBegin > f.gainEnd)
            count.gainBegin = f.gainEnd;
        count.gains = countSteps(count.gainBegin, f.gainEnd, f.gainStep);
    }

    double begin = wholeMilliseconds(f.expBegin);
    const double end = wholeMilliseconds(f.expEnd);
    const double step = wholeMilliseconds(f.expStep);
    if (begin > end) {
        count.expBegin = end;
        begin = end;
    }
    count.times = countSteps(begin, end, step);
    return count;
}
