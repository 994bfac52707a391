// Every save of a user's file x every write fault: the call reports failure, the old files stay
// byte for byte, no temporary is left and the reported line names the path and the reason.
#include "../support/save_faults.h"
#include "typed_fixture.h"

#include "jsonfilewriter.h"

#include "param_convert.h"
#include "rawfixtures.h"
#include "vxrawv2parse.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace iqtest;
using savefaults::FileSizeLimit;
using savefaults::folderNames;

namespace {

const char kOldList[] = "{\"CIS_List\": {\"old\": {}}}\n";
// Written under the faults' file-size limit of 16 bytes, so it fits whole: a cut text is refused
// before anything is saved.
const char kSmallDat[] = "title \"M\"\n";

// Runs f with stderr going into a pipe; answers what was written there.
std::string stderrOf(const std::function<void()> &f)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(fds[1], 2);
    f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fds[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, size_t(n));
    close(fds[0]);
    return text;
}

struct Outcome
{
    bool saved = false;
    std::string message; // the log line, error text or stderr of the save
};

// A save of the product: the files it writes for a target and the call itself.
struct Saver
{
    const char *label;
    std::function<std::vector<std::string>(const std::string &target)> filesOf;
    std::function<std::string(const std::string &file)> oldContent;
    std::function<Outcome(TypedDocument &doc, const std::string &target)> save;
};

Outcome qtLogged(const std::function<bool()> &save)
{
    QtLogCapture log;
    Outcome o;
    o.saved = save();
    o.message = log.lines().join('\n').toStdString();
    return o;
}

std::vector<Saver> savers()
{
    const auto single = [](const std::string &target) { return std::vector<std::string>{target}; };
    return {
        {"IQ file", single, [](const std::string &) { return std::string("old IQ file\n"); },
         [](TypedDocument &t, const std::string &target) {
             return qtLogged([&] { return t.doc.SaveIQFile(QString::fromStdString(target)); });
         }},
        {"sensor list", single, [](const std::string &) { return std::string(kOldList); },
         [](TypedDocument &t, const std::string &target) {
             return qtLogged([&] { return t.parser.saveSensorCalibToCISList(QString::fromStdString(target), "cam"); });
         }},
        {"VXRAW frames as one unit",
         [](const std::string &target) {
             const std::string base = target.substr(0, target.size() - 6); // without ".vxraw"
             return std::vector<std::string>{base + "_short.raw", base + "_mid.raw", base + "_long.raw"};
         },
         [](const std::string &file) { return "old frame " + file.substr(file.rfind('/') + 1); },
         [](TypedDocument &, const std::string &target) {
             fixtures::ContainerSpec spec;
             spec.hdrMode = 3;
             const fixtures::Bytes bytes = fixtures::container(spec);
             VXRawV2Parse o(QStringLiteral("c.vxraw"));
             EXPECT_TRUE(o.loadFromMemory(bytes.data(), int64_t(bytes.size())));
             Outcome out;
             out.saved = o.saveRaw(QString::fromStdString(target));
             out.message = o.lastError().toStdString();
             return out;
         }},
        {"paramreport output",
         [](const std::string &target) { return std::vector<std::string>{target}; },
         [](const std::string &) { return std::string("previous output\n"); },
         [](TypedDocument &t, const std::string &target) {
             const std::string input = t.dir.path("in.dat").toStdString();
             writeFile(QString::fromStdString(input), kSmallDat);
             Outcome out;
             out.message = stderrOf([&] { out.saved = write_parameter_html(input.c_str(), target.c_str(), 9) == 0; });
             return out;
         }},
    };
}

struct Fault
{
    const char *label;
    const char *reason; // strerror text on the reported line
    rlim_t sizeLimit;   // 0: none
    bool lastFileIsAFolder;
    bool folderMissing;
};

const Fault kFaults[] = {
    {"file-size limit in the middle of the data", "File too large", 16, false, false},
    {"target is a folder", "Is a directory", 0, true, false},
    {"target's folder missing", "No such file or directory", 0, false, true},
};

std::string readAll(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<unreadable>");
}

} // namespace

TEST(SaveFaults, EverySaverKeepsTheOldFilesAndReportsPathAndReason)
{
    for (const Saver &saver : savers()) {
        for (const Fault &fault : kFaults) {
            SCOPED_TRACE(std::string(saver.label) + ", " + fault.label);
            TypedDocument t;
            const std::string folder = t.dir.path("out").toStdString();
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
            const std::string target = fault.folderMissing ? folder + "/absent/x.vxraw" : folder + "/x.vxraw";
            const std::vector<std::string> files = saver.filesOf(target);
            if (!fault.folderMissing) {
                for (size_t i = 0; i < files.size(); ++i) {
                    if (fault.lastFileIsAFolder && i + 1 == files.size())
                        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(files[i])));
                    else
                        writeFile(QString::fromStdString(files[i]), QByteArray::fromStdString(saver.oldContent(files[i])));
                }
            }
            const std::vector<std::string> before = folderNames(folder);

            Outcome outcome;
            if (fault.sizeLimit) {
                FileSizeLimit limit(fault.sizeLimit);
                outcome = saver.save(t, target);
            } else {
                outcome = saver.save(t, target);
            }

            EXPECT_FALSE(outcome.saved);
            EXPECT_NE(outcome.message.find(fault.reason), std::string::npos) << outcome.message;
            const std::string named = fault.lastFileIsAFolder ? files.back() : files.front();
            EXPECT_NE(outcome.message.find(named), std::string::npos) << outcome.message;
            EXPECT_EQ(folderNames(folder), before);
            if (!fault.folderMissing)
                for (size_t i = 0; i + (fault.lastFileIsAFolder ? 1 : 0) < files.size(); ++i)
                    EXPECT_EQ(readAll(files[i]), saver.oldContent(files[i])) << files[i];
        }
    }
}

// Without a fault the bytes are what the old writer wrote: cJSON's formatted print, UTF-8 (a
// byte that is not, as the Latin-1 character it codes), nothing added (paramreport's and the
// image saves' bytes are pinned by their golden tests).
TEST(SaveFaults, FormattedJsonBytesAreUnchanged)
{
    WorkDir dir;
    const QString path = dir.path("list.json");
    writeFile(path, "older and longer content that must not survive in any part\n");
    cJSON *doc = cJSON_Parse("{\"CIS_List\":{\"caf\xe9\":{\"w\":[1,2]}}}");
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(iqjson::writeFormattedJson(path, doc));
    cJSON_Delete(doc);
    EXPECT_EQ(readFile(path), QByteArray("{\n\t\"CIS_List\":\t{\n\t\t\"caf\xc3\xa9\":\t{\n\t\t\t\"w\":\t[1, 2]\n\t\t}\n\t}\n}"));
}
