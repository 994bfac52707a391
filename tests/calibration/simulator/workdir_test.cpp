// scripts/make-workdir.sh FOLDER BIN: the simulator's programs and default
// pages are linked at every run; a file the user put in their place, and every
// other file of simulator/, stays.
#include "iq_test_paths.h"
#include "simbridge_workfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace simtest;

namespace {

// Gives the script's exit code, or -1 when it cannot be started or takes longer than 60 seconds.
int makeWorkdir(const QStringList &arguments)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), QStringList{QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/scripts/make-workdir.sh")} + arguments);
    if (!script.waitForFinished(60000))
        return -1;
    return script.exitCode();
}

// A stand-in of a build's bin/.
QString fakeBin(const QTemporaryDir &top, const QString &name)
{
    const QString bin = top.filePath(name);
    // Every file holds the name of its bin folder, so reading through a link later shows which
    // build it points to.
    for (const char *file : {"paramreport", "pipesim", "pipesim_data/config_full.html", "pipesim_data/config_v2.html"})
        write_bytes(bin + QLatin1Char('/') + QLatin1String(file), name.toUtf8());
    return bin;
}

} // namespace

TEST(SimBridgeWorkingFolder, LinksAreRenewedAndUserFilesKept)
{
    QTemporaryDir top;
    // The blanks in this name and in both bin names also check that the script copes with such
    // paths.
    const QString work = top.filePath(QStringLiteral("work dir"));
    const QString first = fakeBin(top, QStringLiteral("bin one"));
    const QString second = fakeBin(top, QStringLiteral("bin two"));

    // Without a BIN argument the script still succeeds but creates no simulator/ folder.
    ASSERT_EQ(makeWorkdir({work}), 0);
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/simulator")));

    ASSERT_EQ(makeWorkdir({work, first}), 0);
    const QString simulator = work + QStringLiteral("/simulator/");
    // The pages come from pipesim_data/ of the build but are expected under config/ here.
    const QStringList linked = {"paramreport", "pipesim", "config/config_full.html", "config/config_v2.html"};
    for (const QString &name : linked)
        EXPECT_EQ(read_bytes(simulator + name), "bin one") << name.toStdString();

    // The user's own pipesim and files of the configuration folder.
    QFile::remove(simulator + QStringLiteral("pipesim"));
    // The link had to be removed first: writing through it would have changed the file in "bin
    // one" and left a link for the script to renew.
    write_bytes(simulator + QStringLiteral("pipesim"), "mine");
    write_bytes(simulator + QStringLiteral("config/config.dat"), "my table");
    ASSERT_EQ(makeWorkdir({work, second}), 0);
    // The target is checked besides the content, because a plain copy would read the same as a
    // link.
    EXPECT_EQ(QFileInfo(simulator + QStringLiteral("paramreport")).symLinkTarget(), second + QStringLiteral("/paramreport"));
    EXPECT_EQ(read_bytes(simulator + QStringLiteral("paramreport")), "bin two");
    // A regular file now stands where the link was, so the second run must leave it alone while it
    // moves the links around it to "bin two".
    EXPECT_EQ(read_bytes(simulator + QStringLiteral("pipesim")), "mine");
    EXPECT_EQ(read_bytes(simulator + QStringLiteral("config/config_full.html")), "bin two");
    EXPECT_EQ(read_bytes(simulator + QStringLiteral("config/config_v2.html")), "bin two");
    EXPECT_EQ(read_bytes(simulator + QStringLiteral("config/config.dat")), "my table");
}
