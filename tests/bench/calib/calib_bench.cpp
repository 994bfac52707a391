// Times the calibration readers and writers on their worst cases: 280 LSC
// tables, a full V32 AWB record (32 weight sets of 32 steps) and every noise
// writer. Usage: calib_bench [runs]
#include "calibdoc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using namespace iqtest;

namespace {

// Median of runs timings of body (prepare runs untimed before each).
double medianMs(int runs, const std::function<void()> &prepare, const std::function<void()> &body)
{
    // Sized by runs, which must be at least 1: the median below reads an element even if nothing
    // was timed.
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        // An empty std::function tests false, so callers pass {} when no preparation is needed.
        if (prepare)
            prepare();
        // Started after prepare, which keeps the reset work out of the figure.
        QElapsedTimer t;
        t.start();
        body();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // For an even number of runs this is the upper of the two middle values.
    return ms[ms.size() / 2];
}

// A figure equal to the budget still passes. OVER is only text for the reader; the program returns
// 0 either way.
void report(const char *what, double ms, double budgetMs)
{
    std::printf("%-44s %9.2f ms  (budget %6.0f ms)%s\n", what, ms, budgetMs, ms <= budgetMs ? "" : "  OVER");
}

// Allocates a T and clears all its bytes; the caller deletes it. T has to be plain data, since
// memset would overwrite the internals of members such as strings or containers.
template <typename T>
T *zeroed()
{
    T *p = new T;
    memset(p, 0, sizeof(T));
    return p;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Drops Qt's log messages, so that printing them neither mixes with the results nor adds to
    // the timings.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    {
        CalibDocument d(lscRows(1, 280, 14, 4));
        QVector<LscTableEntry> tables;
        // Each table is read from the document by its index, so the write below puts the
        // document's own 280 entries back over themselves.
        for (int k = 0; k < 280; ++k) {
            LscTableEntry *t = zeroed<LscTableEntry>();
            d->ReadLscTableFromJsonIQ(QStringLiteral("/lsc_v2/tbl/tableAll/%1").arg(k), t);
            tables.append(*t);
            delete t;
        }
        report("WriteLscTablesToJsonIQ, 280 onto 280", medianMs(runs, {}, [&] { d->WriteLscTablesToJsonIQ(tables); }),
               1000);
        LscCalibData *all = zeroed<LscCalibData>();
        // The struct is cleared before each run, outside the timing, so no read finds the values
        // of the previous one. The size is that of the struct, not of the pointer.
        report("ReadLscFromJsonIQ, 280 tables", medianMs(runs, [&] { memset(all, 0, sizeof *all); },
                                                         [&] { d->ReadLscFromJsonIQ(all); }),
               300);
        delete all;
    }

    {
        CalibRows rows = awbV32Rows(13);
        CalibDocument d(rows);
        AwbCalibDataV32 *r = zeroed<AwbCalibDataV32>();
        d->ReadAwbV32FromJsonIQ(r, 1920, 1080, false);
        // The counts are raised after the read, which would otherwise overwrite them. Writing the
        // struct back then gives the timed reads 32 x 32 = 1024 steps to parse.
        r->wpDiffWeightLvSetNum = 32;
        for (auto &set : r->wpDiffWeightLvSet)
            set.ratioNum = 32;
        d->WriteAwbV32ToJsonIQ(*r, 1920, 1080, false); // the document now holds the full record
        // Read and write are timed as one round trip. Each run reads what the one before wrote, so
        // the load stays at the full record.
        report("AWB V32 read + write, 32 x 32 weight sets", medianMs(runs, {}, [&] {
                   d->ReadAwbV32FromJsonIQ(r, 1920, 1080, false);
                   d->WriteAwbV32ToJsonIQ(*r, 1920, 1080, false);
               }),
               300);
        delete r;
    }

    // One writer to time. The platform value selects the document: 0 to 2 index the platforms
    // array, 4 means v30doc. A 3 would index past the end of the array, so a new platform needs
    // its own case in the loop.
    struct Noise
    {
        const char *what;
        int platform;
        std::function<void(IQGroupFilter &)> write;
    };
    BayernrCalibData *nr = zeroed<BayernrCalibData>();
    BayertnrCalibData *tnr = zeroed<BayertnrCalibData>();
    BayertnrV30CalibData *v30 = zeroed<BayertnrV30CalibData>();
    YnrCalibData *ynr = zeroed<YnrCalibData>();
    GicCalibData *gic = zeroed<GicCalibData>();
    const QString mode = QStringLiteral("hcg");
    // The lambdas capture the struct pointers and mode by reference, so these must outlive the
    // loop that calls them; the deletes therefore come last.
    const std::vector<Noise> noise = {
        {"WriteBayernrV2CalibToJsonIQ", 0, [&](IQGroupFilter &d) { d.WriteBayernrV2CalibToJsonIQ(*nr, mode); }},
        {"WriteYnrV2CalibToJsonIQ", 0, [&](IQGroupFilter &d) { d.WriteYnrV2CalibToJsonIQ(*ynr, mode); }},
        {"WriteGicCalibToJsonIQ", 0, [&](IQGroupFilter &d) { d.WriteGicCalibToJsonIQ(*gic); }},
        {"WriteBayertnrV2CalibToJsonIQ", 1, [&](IQGroupFilter &d) { d.WriteBayertnrV2CalibToJsonIQ(*tnr, mode); }},
        {"WriteBayer2dnrV2CalibToJsonIQ", 1, [&](IQGroupFilter &d) { d.WriteBayer2dnrV2CalibToJsonIQ(*tnr, mode); }},
        {"WriteYnrV3CalibToJsonIQ", 1, [&](IQGroupFilter &d) { d.WriteYnrV3CalibToJsonIQ(*ynr, mode); }},
        {"WriteBayertnrV23CalibToJsonIQ", 2, [&](IQGroupFilter &d) { d.WriteBayertnrV23CalibToJsonIQ(*tnr, mode); }},
        {"WriteBayer2dnrV23CalibToJsonIQ", 2, [&](IQGroupFilter &d) { d.WriteBayer2dnrV23CalibToJsonIQ(*tnr, mode); }},
        {"WriteYnrV22CalibToJsonIQ", 2, [&](IQGroupFilter &d) { d.WriteYnrV22CalibToJsonIQ(*ynr, mode); }},
        {"WriteBayertnrV30CalibToJsonIQ", 4, [&](IQGroupFilter &d) { d.WriteBayertnrV30CalibToJsonIQ(*v30, mode); }},
        {"WriteYnrV24CalibToJsonIQ", 4, [&](IQGroupFilter &d) { d.WriteYnrV24CalibToJsonIQ(*ynr, mode); }},
    };
    CalibDocument platforms[3] = {CalibDocument(calibPlatformRows(0)), CalibDocument(calibPlatformRows(1)),
                                  CalibDocument(calibPlatformRows(2))};
    CalibDocument v30doc(calibPlatformRows(4));
    // Writers with the same platform value share one document and run in list order, so a later
    // one works on what the earlier ones left there.
    for (const Noise &n : noise) {
        IQGroupFilter &d = n.platform == 4 ? *v30doc.doc : *platforms[n.platform].doc;
        report(n.what, medianMs(runs, {}, [&] { n.write(d); }), 30);
    }
    delete nr;
    delete tnr;
    delete v30;
    delete ynr;
    delete gic;
    return 0;
}
