// Times typed access by path, IQ file saving and a large board answer on a
// generated lens-shading worst case: 280 tables of four 17 x 17 channels.
// Usage: iqaccess_bench [runs]
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "platform/atomic_save.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The sizes multiply to 280 x 4 x 289 = 323 680 numbers for the full table set.
constexpr int kTables = 280;
constexpr int kChannels = 4;
// 17 x 17 = 289; it must match the size='[17 17]' attribute given to each channel.
constexpr int kPoints = 289;
// Must match size='[1 4096]' of long_curve in the UI description.
constexpr int kLongArray = 4096;
const char *const kChannelNames[kChannels] = {"r_data", "gr_data", "gb_data", "b_data"};

// A parameter is a pair of members: "@name" with the attribute string, then "name" with the value.
// The object takes ownership of value, so the caller must not delete it.
void addParam(cJSON *object, const char *name, const char *attributes, cJSON *value)
{
    cJSON_AddItemToObject(object, (QByteArray("@") + name).constData(), cJSON_CreateString(attributes));
    cJSON_AddItemToObject(object, name, value);
}

// Element i is first + step * i: numbers(3, 1000, 0.0625) gives 1000, 1000.0625, 1000.125. A step
// of 0 gives a constant array.
cJSON *numbers(int n, double first, double step)
{
    cJSON *a = cJSON_CreateArray();
    for (int i = 0; i < n; ++i)
        cJSON_AddItemToArray(a, cJSON_CreateNumber(first + step * i));
    return a;
}

// One table item; with attributes for the UI description.
cJSON *table(bool withAttributes, int index, double step)
{
    cJSON *item = cJSON_CreateObject();
    // Both forms go through this one lambda, which keeps member names and order the same in the UI
    // description and the IQ file; only the "@" members differ.
    auto member = [&](const char *name, const char *attributes, cJSON *value) {
        if (withAttributes)
            addParam(item, name, attributes, value);
        else
            cJSON_AddItemToObject(item, name, value);
    };
    member("name", "type='string', default='t'", cJSON_CreateString(QByteArray::number(index).constData()));
    // The four channels of a table get identical values, starting at 1000 + index, so tables
    // differ from each other by their first number.
    for (const char *channel : kChannelNames)
        member(channel, "type='f32', size='[17 17]', digit='4', default='[1024]'",
               numbers(kPoints, 1000.0 + index, step));
    return item;
}

// Nests the list as tbl/tableAll inside the returned object. Each level takes ownership of the one
// below, so deleting the returned object frees all tables.
cJSON *lscModule(bool withAttributes, int tables, double step)
{
    cJSON *list = cJSON_CreateArray();
    for (int t = 0; t < tables; ++t)
        cJSON_AddItemToArray(list, table(withAttributes, t, step));
    cJSON *tbl = cJSON_CreateObject();
    cJSON *lsc = cJSON_CreateObject();
    if (withAttributes) {
        addParam(tbl, "tableAll", "type='struct_list'", list);
        addParam(lsc, "tbl", "type='struct'", tbl);
    } else {
        cJSON_AddItemToObject(tbl, "tableAll", list);
        // Only the plain form carries the item count beside the list.
        cJSON_AddNumberToObject(tbl, "tableAll_len", tables);
        cJSON_AddItemToObject(lsc, "tbl", tbl);
    }
    return lsc;
}

cJSON *scene(const char *name, cJSON *isp)
{
    cJSON *sub = cJSON_CreateObject();
    cJSON_AddStringToObject(sub, "name", name);
    cJSON_AddItemToObject(sub, "scene_isp30", isp);
    return sub;
}

// Takes over root and deletes it, even when the file cannot be opened; callers must not use the
// tree afterwards.
void writeJson(const QString &path, cJSON *root)
{
    char *text = cJSON_PrintUnformatted(root);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
    cJSON_free(text);
    cJSON_Delete(root);
}

QByteArray uiDescription()
{
    cJSON *isp = cJSON_CreateObject();
    // A single table is enough here: it describes the members of a list item, while the IQ file
    // brings up to 280 items.
    addParam(isp, "lsc_v2", "type='struct'", lscModule(true, 1, 0.0));
    cJSON *other = cJSON_CreateObject();
    // The value holds one number although the attribute declares 4096; the full length comes from
    // the IQ file.
    addParam(other, "long_curve", "type='f32', size='[1 4096]', digit='4', default='[0]'", numbers(1, 0, 0));
    addParam(isp, "curves", "type='struct'", other);
    cJSON *main = cJSON_CreateObject();
    cJSON_AddStringToObject(main, "name", "normal");
    cJSON *subs = cJSON_AddArrayToObject(main, "sub_scene");
    cJSON_AddItemToArray(subs, scene("day", isp));
    cJSON *root = cJSON_CreateObject();
    cJSON_AddItemToArray(cJSON_AddArrayToObject(root, "main_scene"), main);
    cJSON *sensor = cJSON_CreateObject();
    addParam(sensor, "gain", "type='f32', default='1'", cJSON_CreateNumber(1));
    cJSON_AddItemToObject(root, "sensor_calib", sensor);
    char *text = cJSON_PrintUnformatted(root);
    // QByteArray makes its own copy, which is why the cJSON text can be freed before returning.
    const QByteArray bytes(text);
    cJSON_free(text);
    cJSON_Delete(root);
    return bytes;
}

// The full table set and a second main scene with fewer tables: about 5 MB.
cJSON *iqFile()
{
    cJSON *root = cJSON_CreateObject();
    cJSON *mains = cJSON_AddArrayToObject(root, "main_scene");
    for (const char *name : {"normal", "night"}) {
        // The second letter tells the names apart: "normal" gets 280 tables, "night" gets 280 * 9
        // / 20 = 126. The differing counts let main notice if the wrong scene was loaded.
        const int tables = name[1] == 'o' ? kTables : kTables * 9 / 20;
        cJSON *isp = cJSON_CreateObject();
        cJSON_AddItemToObject(isp, "lsc_v2", lscModule(false, tables, 0.0625));
        cJSON *curves = cJSON_CreateObject();
        cJSON_AddItemToObject(curves, "long_curve", numbers(kLongArray, 0, 0.25));
        cJSON_AddItemToObject(isp, "curves", curves);
        cJSON *main = cJSON_CreateObject();
        cJSON_AddStringToObject(main, "name", name);
        cJSON_AddItemToArray(cJSON_AddArrayToObject(main, "sub_scene"), scene("base", isp));
        cJSON_AddItemToArray(mains, main);
    }
    cJSON *sensor = cJSON_CreateObject();
    cJSON_AddNumberToObject(sensor, "gain", 2);
    cJSON_AddItemToObject(root, "sensor_calib", sensor);
    return root;
}

// A struct answer for "/lsc_v2/tbl" of about 5 MB (values with many digits).
QString largeAnswer(double step)
{
    cJSON *root = cJSON_CreateArray();
    cJSON *entry = cJSON_CreateObject();
    cJSON_AddStringToObject(entry, "path", "/lsc_v2/tbl");
    cJSON *lsc = lscModule(false, kTables, step);
    // Detaching moves tbl out of its wrapper, so deleting lsc leaves it alive. The wrapper is not
    // needed because the entry's path already names /lsc_v2/tbl.
    cJSON *value = cJSON_DetachItemFromObjectCaseSensitive(lsc, "tbl");
    cJSON_Delete(lsc);
    cJSON_AddItemToObject(entry, "value", value);
    cJSON_AddItemToArray(root, entry);
    char *text = cJSON_PrintUnformatted(root);
    const QString answer = QString::fromLatin1(text);
    cJSON_free(text);
    cJSON_Delete(root);
    return answer;
}

// doc is declared before parser because parser is built with its address; members are also
// destroyed in reverse order, so doc outlives parser. The UI description is loaded before the IQ
// file.
struct Loaded
{
    IQGroupFilter doc;
    JsonParser parser{&doc};
    Loaded(const QString &ui, const QString &iq)
    {
        parser.loadUIFile(ui);
        parser.loadIQFileWithScene(iq, 0);
    }
};

// Returns the fastest run, which is the one least disturbed by other load. runs must be at least
// 1, otherwise the starting 1e30 comes back.
double best(int runs, const std::function<void()> &work)
{
    double ms = 1e30;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        work();
        ms = std::min(ms, timer.nsecsElapsed() / 1e6);
    }
    return ms;
}

// Only prints. A time over budget shows as OVER but does not change the exit code, which depends
// on whether the operations succeeded.
void report(const char *what, double ms, double budgetMs)
{
    std::printf("%-58s %9.2f ms  (budget %7.1f ms) %s\n", what, ms, budgetMs, ms <= budgetMs ? "ok" : "OVER");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and the lower bound turns that and negative
    // counts into one run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    // Relative paths opened from here on resolve inside the temporary directory.
    QDir::setCurrent(dir.path());
    const QString ui = dir.filePath("ui.json");
    const QString iq = dir.filePath("iq.json");
    {
        QFile f(ui);
        if (f.open(QIODevice::WriteOnly))
            f.write(uiDescription());
    }
    writeJson(iq, iqFile());
    // Drops Qt messages so that printing them does not add to the measured times.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    Loaded loaded(ui, iq);
    IQGroupFilter &doc = loaded.doc;
    // The checks run left to right, so the array is known to exist before its size is read. A size
    // of 280 also confirms that scene 0 is the "normal" one, since "night" has 126.
    if (!doc.iqLoaded || !doc.GetGroupArray("/lsc_v2/tbl/tableAll")
        || doc.GetGroupArray("/lsc_v2/tbl/tableAll")->items.size() != kTables) {
        std::fprintf(stderr, "generated document did not load\n");
        return 1;
    }

    // All 1120 paths, up to /lsc_v2/tbl/tableAll/279/b_data, are built ahead so that string
    // formatting stays out of the timings.
    std::vector<QString> paths;
    for (int t = 0; t < kTables; ++t)
        for (const char *channel : kChannelNames)
            paths.push_back(QStringLiteral("/lsc_v2/tbl/tableAll/%1/%2").arg(t).arg(QLatin1String(channel)));
    std::vector<float> values(kPoints);
    // Runs from 1024 to about 1059.56 at k = 288, with more decimals than the declared digit='4'.
    for (int k = 0; k < kPoints; ++k)
        values[size_t(k)] = 1024.0f + 0.123456f * float(k);

    bool ok = true;
    const double writeMs = best(runs, [&] {
        // The call stands before && ok, so it still runs after an earlier failure and the timing
        // covers all paths. The same order is used in the measurements below.
        for (const QString &p : paths)
            ok = doc.WriteFloatArrayToJsonIQ(p, values.data(), kPoints) && ok;
    });
    std::vector<float> back(kPoints);
    const double readMs = best(runs, [&] {
        for (const QString &p : paths)
            ok = doc.ReadFloatArrayFromJsonIQ(p, back.data(), kPoints) == kPoints && ok;
    });

    std::vector<float> longValues(kLongArray, 0.5f);
    // One array write is short, so at least 10 runs are taken even when fewer were asked for.
    const double longMs = best(std::max(runs, 10), [&] {
        ok = doc.WriteFloatArrayToJsonIQ("/curves/long_curve", longValues.data(), kLongArray) && ok;
    });

    // Looks at the element itself, so a write that reported success but left another length is
    // caught too.
    if (!doc.GetElement("/curves/long_curve") || doc.GetElement("/curves/long_curve")->doubleArray().size() != kLongArray) {
        std::fprintf(stderr, "the long array was not written\n");
        ok = false;
    }

    const QString saved = dir.filePath("saved.json");
    const double saveMs = best(runs, [&] { ok = doc.SaveIQFile(saved) && ok; });
    const double savedMb = QFileInfo(saved).size() / 1e6;
    // The writer alone on the same bytes, with and without its syncs (what the syncs cost).
    QFile savedFile(saved);
    const QByteArray savedBytes = savedFile.open(QIODevice::ReadOnly) ? savedFile.readAll() : QByteArray();
    const std::string rewritten = dir.filePath("rewritten.json").toStdString();
    // Saves the same bytes to the same path in both modes, so the difference between the two
    // results is the cost of the syncs.
    const auto writerMs = [&](iq_platform::SaveSync sync) {
        return best(runs, [&] {
            ok = iq_platform::save_file(rewritten, savedBytes.constData(), size_t(savedBytes.size()), nullptr, sync) && ok;
        });
    };
    const double syncedMs = writerMs(iq_platform::SaveSync::Durable);
    const double unsyncedMs = writerMs(iq_platform::SaveSync::NoSync);

    // Two answers taken in turn, so every run changes every value.
    const QString answers[2] = {largeAnswer(0.123456789), largeAnswer(0.987654321)};
    // The answer is plain ASCII, so its character count equals its size in bytes.
    const double answerMb = answers[0].size() / 1e6;
    // Kept outside the timed lambda so that it carries over between runs: three runs take answers
    // 0, 1, 0.
    int turn = 0;
    const double answerMs = best(runs, [&] { ok = loaded.parser.getJsonParam(answers[turn++ % 2]) && ok; });

    std::printf("%d tables x %d channels x %d values, %d runs (best)\n", kTables, kChannels, kPoints, runs);
    report("write LSC tables by path (digit 4)", writeMs, 500);
    report("read LSC tables by path", readMs, 150);
    report("write one array of 4096 values", longMs, 2);
    char line[96];
    // The buffer is reused for the second label below, which works because report prints it before
    // returning.
    std::snprintf(line, sizeof line, "SaveIQFile (%.1f MB)", savedMb);
    report(line, saveMs, 1000);
    report("  its write with fsync of file and folder", syncedMs, 1000);
    report("  its write without the syncs", unsyncedMs, 1000);
    std::snprintf(line, sizeof line, "struct answer through getJsonParam (%.1f MB)", answerMb);
    report(line, answerMs, 2000);
    if (!ok) {
        std::fprintf(stderr, "an operation failed\n");
        return 1;
    }
    return 0;
}
