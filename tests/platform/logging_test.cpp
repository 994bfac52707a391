/*
 * Drives the logger from configuration text to finished output and compares the result with
 * expected lines. A typical test writes a log.conf into a temporary folder, configures the logger
 * from it, logs through Qt's message functions or the direct calls, and reads the log file back.
 * The configuration is shared by the whole process, so the fixture resets it after each test and
 * tests can't rely on one another's settings. The pattern table skips all this and formats one
 * fixed event. The last tests cover concurrent writers, a message raised while another is being
 * handled, sinks, and a message that ends the process.
 */
#include "iq_test_paths.h"
#include "log_capture.h"
#include "logger.h"
#include "logging.h"
#include "pattern_layout.h"

#include <gtest/gtest.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <future>
#include <thread>

namespace {

const QString kDataDir = QString::fromUtf8(IQ_TEST_DATA_DIR) + QStringLiteral("/platform");

// Each test writes its log.conf and log files into a fresh folder and leaves the logger
// in its unconfigured state afterwards.
class Logging : public ::testing::Test
{
protected:
    // TearDown runs before the fixture's members are destroyed, so the logger is pointed away from
    // this folder before m_dir removes it.
    void TearDown() override { configureLogging(m_dir.filePath("no-such-log.conf")); }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The file is closed before configuring because QFile buffers its writes, and the logger could
    // otherwise read an incomplete configuration. Relative appender paths are expected to land
    // beside this log.conf. A failed ASSERT leaves only this helper, not the calling test.
    void configureWith(const QString &confText)
    {
        QFile file(path("log.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(confText.toUtf8());
        file.close();
        configureLogging(path("log.conf"));
    }

    // QFile::copy refuses to overwrite an existing file, so this can't follow configureWith in the
    // same test.
    void configureFromFixture(const QString &fixture)
    {
        ASSERT_TRUE(QFile::copy(kDataDir + QLatin1Char('/') + fixture, path("log.conf")));
        configureLogging(path("log.conf"));
    }

    // A missing file gives one marker line, which differs from the empty list of an existing empty
    // file and shows the name when a comparison fails. The text "a\nb\n" splits into "a", "b" and
    // an empty tail; the tail is dropped, leaving two lines.
    QStringList lines(const QString &name) const
    {
        QFile file(path(name));
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("<missing %1>").arg(name)};
        QStringList result = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }

    void writeFile(const QString &name, const QByteArray &content)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir m_dir;
};

// An empty fileLevel produces "log4j.logger.File=, F", which leaves the File logger to inherit the
// root level. The three-argument arg() substitutes in a single pass, so percent signs inside the
// pattern are not expanded again. The extra text goes after a finished line and must consist of
// whole lines itself.
QString fileConf(const QString &rootLevel, const QString &fileLevel, const QString &pattern = "%p %m%n",
                 const QString &extra = QString())
{
    return QStringLiteral("log4j.rootLogger=%1\n"
                          "log4j.logger.File=%2, F\n"
                          "log4j.appender.F=org.apache.log4j.FileAppender\n"
                          "log4j.appender.F.File=out.log\n"
                          "log4j.appender.F.layout=org.apache.log4j.PatternLayout\n"
                          "log4j.appender.F.layout.ConversionPattern=%3\n")
               .arg(rootLevel, fileLevel, pattern)
        + extra;
}

// Fatal is left out because qFatal would end the test process.
void emitEveryLevel()
{
    qDebug("d");
    qInfo("i");
    qWarning("w");
    qCritical("c");
}

// ---------------------------------------------------------------- levels

struct LevelRow {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char *name;
    const char *rootLevel;
    // Empty means that the root level applies.
    const char *fileLevel;
    const char *expected; // lines joined by "/"
};

class LoggingLevels : public Logging, public ::testing::WithParamInterface<LevelRow> {};

TEST_P(LoggingLevels, QtTypesMapToLevelsAndTheFilterApplies)
{
    const LevelRow &row = GetParam();
    configureWith(fileConf(row.rootLevel, row.fileLevel));
    emitEveryLevel();
    // The rows that expect an empty string still require out.log to exist, because lines() would
    // return its marker for a missing file.
    EXPECT_EQ(lines("out.log").join('/').toStdString(), row.expected);
}

// Level names are accepted in any letter case. With root DEBUG and File "warn", d and i are
// dropped and w and c remain. OwnBeatsRoot shows that the root level does not filter a second
// time: root is OFF, yet File's own INFO lets three messages through.
INSTANTIATE_TEST_SUITE_P(
    Table, LoggingLevels,
    ::testing::Values(LevelRow{"All", "ALL", "", "DEBUG d/INFO i/WARN w/ERROR c"},
                      LevelRow{"DebugInherited", "debug", "", "DEBUG d/INFO i/WARN w/ERROR c"},
                      LevelRow{"InfoInherited", "Info", "", "INFO i/WARN w/ERROR c"},
                      LevelRow{"WarnOwn", "DEBUG", "warn", "WARN w/ERROR c"},
                      LevelRow{"ErrorOwn", "ALL", "ERROR", "ERROR c"},
                      LevelRow{"FatalOwn", "ALL", "FATAL", ""},
                      LevelRow{"Off", "OFF", "", ""},
                      LevelRow{"OwnBeatsRoot", "OFF", "INFO", "INFO i/WARN w/ERROR c"}),
    [](const ::testing::TestParamInfo<LevelRow> &info) { return std::string(info.param.name); });

// Unlike qFatal, logFatal must return, as the call after it is expected in the file too.
TEST_F(Logging, DirectCallsLogAtTheirLevel)
{
    configureWith(fileConf("ALL", ""));
    logDebug("one");
    logInfo("two");
    logWarn("three");
    logError("four");
    logFatal("five");
    logInfo("gr\xC3\xBC\xC3\x9F"); // UTF-8
    EXPECT_EQ(lines("out.log"),
              QStringList({"DEBUG one", "INFO two", "WARN three", "ERROR four", "FATAL five", QString::fromUtf8("INFO grüß")}));
}

// ---------------------------------------------------------------- log.conf

TEST_F(Logging, FixtureWritesRelativeFileIntoNewFolder)
{
    // The logs folder does not exist in the fresh directory, so the logger has to create it. The
    // two spaces after WARN come from padding the level to five characters.
    configureFromFixture("file_logger.conf");
    qWarning() << "value" << 3;
    EXPECT_EQ(lines("logs/iq.log"), QStringList({"WARN  File - value 3"}));
}

// Each reconfiguration opens the same out.log again, so the setting shows in whether earlier lines
// survive. AppendFile is accepted as another spelling of Append.
TEST_F(Logging, AppendKeepsOldLinesAndTruncateDropsThem)
{
    writeFile("out.log", "old\n");
    configureWith(fileConf("ALL", "", "%m%n", "log4j.appender.F.Append=true\n"));
    qInfo("new");
    EXPECT_EQ(lines("out.log"), QStringList({"old", "new"}));

    configureWith(fileConf("ALL", "", "%m%n", "log4j.appender.F.Append=false\n"));
    qInfo("fresh");
    EXPECT_EQ(lines("out.log"), QStringList({"fresh"}));

    configureWith(fileConf("ALL", "", "%m%n", "log4j.appender.F.AppendFile=false\n"));
    qInfo("again");
    EXPECT_EQ(lines("out.log"), QStringList({"again"}));
}

TEST_F(Logging, ConsoleTargets)
{
    const QString conf = QStringLiteral("log4j.rootLogger=ALL, C\n"
                                        "log4j.appender.C=org.apache.log4j.ConsoleAppender\n"
                                        "log4j.appender.C.Target=%1\n"
                                        "log4j.appender.C.layout=org.apache.log4j.PatternLayout\n"
                                        "log4j.appender.C.layout.ConversionPattern=[%p] %m%n\n");
    // The appender is configured before the capture starts. The capture redirects the underlying
    // descriptor, so later output still arrives in it.
    configureWith(conf.arg("System.err"));
    ::testing::internal::CaptureStderr();
    qWarning("to stderr");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[WARN] to stderr\n");

    configureWith(conf.arg("System.out"));
    ::testing::internal::CaptureStdout();
    qInfo("to stdout");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[INFO] to stdout\n");
}

// The time is the current one, so only its form can be matched. INFO padded to five characters
// plus the pattern's own space gives the two spaces before the bracket.
TEST_F(Logging, DateConversionsByRegex)
{
    configureWith(fileConf("ALL", "", "%d %-5p [%c] %m%n"));
    qInfo("dated");
    qInfo("%s", "second");
    const QStringList result = lines("out.log");
    ASSERT_EQ(result.size(), 2);
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} INFO  \[File\] dated$)")
                    .match(result.at(0))
                    .hasMatch())
        << result.at(0).toStdString();

    // File appenders add to an existing file unless told otherwise, so without Append=false the
    // two lines above would still be there and the count of one would fail.
    configureWith(fileConf("ALL", "", "%d{ISO8601}|%d{yyyyMMdd}|%r|%m%n", "log4j.appender.F.Append=false\n"));
    qInfo("x");
    const QStringList second = lines("out.log");
    ASSERT_EQ(second.size(), 1);
    EXPECT_TRUE(
        QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\|\d{8}\|\d+\|x$)").match(second.at(0)).hasMatch())
        << second.at(0).toStdString();
}

// Covers the properties syntax: both comment marks, a backslash that joins the next line without
// its indentation, a colon as separator, and a CRLF ending. No File logger is configured, so the
// root's WARN level and appender F apply. The layout class is missing, yet the conversion pattern
// takes effect.
TEST_F(Logging, CommentsUnknownKeysAndContinuationLines)
{
    configureWith("# comment\n"
                  "! another\n"
                  "log4j.rootLogger = WARN, \\\n"
                  "    F\n"
                  "log4j.threshold=ALL\n"
                  "log4j.appender.F : org.apache.log4j.FileAppender\r\n"
                  "log4j.appender.F.File=out.log\n"
                  "log4j.appender.F.layout.ConversionPattern=%p:%m%n\n");
    emitEveryLevel();
    EXPECT_EQ(lines("out.log"), QStringList({"WARN:w", "ERROR:c"}));
}

// The debug message reaches neither file: File's INFO level rejects it before additivity matters,
// although the root accepts ALL. file.log keeps its first line across the second configuration
// because appending is the default.
TEST_F(Logging, AdditivityDecidesWhetherRootAppendersWrite)
{
    const QString conf = QStringLiteral("log4j.rootLogger=ALL, R\n"
                                        "log4j.logger.File=INFO, F\n"
                                        "log4j.additivity.File=%1\n"
                                        "log4j.appender.R=org.apache.log4j.FileAppender\n"
                                        "log4j.appender.R.File=root.log\n"
                                        "log4j.appender.R.layout.ConversionPattern=%m%n\n"
                                        "log4j.appender.F=org.apache.log4j.FileAppender\n"
                                        "log4j.appender.F.File=file.log\n"
                                        "log4j.appender.F.layout.ConversionPattern=%m%n\n");
    configureWith(conf.arg("false"));
    qInfo("only file");
    configureWith(conf.arg("true"));
    qInfo("both");
    qDebug("below File's level");
    EXPECT_EQ(lines("file.log"), QStringList({"only file", "both"}));
    EXPECT_EQ(lines("root.log"), QStringList({"both"}));
}

TEST_F(Logging, ReconfigureReplacesTheConfiguration)
{
    configureWith(fileConf("ALL", "", "%m%n"));
    qInfo("first");
    // This appender has no layout, and the bare message expected below shows what is written in
    // that case.
    configureWith("log4j.rootLogger=ALL, G\n"
                  "log4j.appender.G=org.apache.log4j.FileAppender\n"
                  "log4j.appender.G.File=other.log\n");
    qInfo("second");
    EXPECT_EQ(lines("out.log"), QStringList({"first"}));
    EXPECT_EQ(lines("other.log"), QStringList({"second"}));
}

// A regular file stands where the log folder would have to be, so BAD can't be opened. It comes
// first in the list to show that the appenders after it still work. Capture begins before
// configuring so that notes written at that point are counted, and two messages are sent to show
// that the failure is not reported again.
TEST_F(Logging, UnopenableFileIsNotedOnceAndOtherAppendersGoOn)
{
    writeFile("blocker", "a file where a folder should be");
    ::testing::internal::CaptureStderr();
    configureWith("log4j.rootLogger=ALL, BAD, GOOD, ODD\n"
                  "log4j.appender.BAD=org.apache.log4j.FileAppender\n"
                  "log4j.appender.BAD.File=blocker/x.log\n"
                  "log4j.appender.GOOD=org.apache.log4j.FileAppender\n"
                  "log4j.appender.GOOD.File=good.log\n"
                  "log4j.appender.GOOD.layout.ConversionPattern=%m%n\n"
                  "log4j.appender.ODD=org.apache.log4j.net.SocketAppender\n");
    qInfo("still logged");
    qInfo("and again");
    const QString notes = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(notes.count("cannot open log file"), 1) << notes.toStdString();
    EXPECT_EQ(notes.count("unknown appender class"), 1) << notes.toStdString();
    EXPECT_EQ(lines("good.log"), QStringList({"still logged", "and again"}));
}

TEST_F(Logging, RollingFileKeepsBackups)
{
    configureFromFixture("rolling.conf");
    // 21 bytes a line: the file passes 100 bytes, and rolls, after every fifth line.
    for (int i = 0; i < 40; ++i)
        qInfo("line %02d ------------", i);
    // Builds the five lines one backup holds, zero-padded to match the %02d used when logging.
    auto numbered = [](int from) {
        QStringList expected;
        for (int i = from; i < from + 5; ++i)
            expected.append(QString("line %1 ------------").arg(i, 2, 10, QChar('0')));
        return expected;
    };
    EXPECT_EQ(lines("roll/iq.log"), QStringList());
    EXPECT_EQ(lines("roll/iq.log.1"), numbered(35));
    EXPECT_EQ(lines("roll/iq.log.2"), numbered(30));
    EXPECT_FALSE(QFile::exists(path("roll/iq.log.3")));
}

TEST_F(Logging, NoLogConfWritesEveryLevelToStderr)
{
    configureLogging(path("missing/log.conf"));
    ::testing::internal::CaptureStderr();
    qDebug("d");
    qCritical("c");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "DEBUG d\nERROR c\n");
}

// ---------------------------------------------------------------- pattern layout

struct PatternRow {
    const char *pattern;
    const char *expected;
};

class LoggingPattern : public ::testing::TestWithParam<PatternRow> {};

// Every field is fixed, so the output can be compared exactly without a log file or the shared
// configuration.
TEST_P(LoggingPattern, Renders)
{
    iqlog::LogEvent event;
    event.level = iqlog::Level::Warn;
    event.loggerName = "File";
    event.message = "message";
    event.time = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 45));
    event.msSinceStart = 1234;
    event.threadName = "worker";
    EXPECT_EQ(iqlog::PatternLayout(GetParam().pattern).format(event).toStdString(), GetParam().expected);
}

// Precision keeps the end of the text and width pads it: "%-9.4m" turns "message" into "sage" and
// then adds five spaces on the right. A width smaller than the text, as in "%2m", cuts nothing.
// Unknown conversions and a lone trailing percent sign are copied unchanged.
INSTANTIATE_TEST_SUITE_P(Table, LoggingPattern,
                         ::testing::Values(PatternRow{"%d", "2024-03-05 14:07:09.045"},
                                           PatternRow{"%d{ISO8601}", "2024-03-05 14:07:09.045"},
                                           PatternRow{"%d{dd.MM.yyyy hh:mm}", "05.03.2024 14:07"},
                                           PatternRow{"%p|%-6p|%6p|", "WARN|WARN  |  WARN|"},
                                           PatternRow{"%.3m|%-9.4m|%2m", "age|sage     |message"},
                                           PatternRow{"%c %t %r%n", "File worker 1234\n"},
                                           PatternRow{"100%% %m", "100% message"},
                                           PatternRow{"%x %-3y %", "%x %-3y %"},
                                           PatternRow{"", ""}));

// ---------------------------------------------------------------- threads, re-entry, fatal

TEST_F(Logging, TwoThreadsWriteWholeLines)
{
    configureWith(fileConf("ALL", "", "%p %m%n"));
    constexpr int kLines = 10000;
    auto writer = [](char name) {
        for (int i = 0; i < kLines; ++i)
            qDebug("%c %d", name, i);
    };
    std::thread a(writer, 'A');
    std::thread b(writer, 'B');
    a.join();
    b.join();
    const QStringList result = lines("out.log");
    // The exact count, together with the per-thread sequence below, shows that no line was lost,
    // doubled or split.
    ASSERT_EQ(result.size(), 2 * kLines);
    const QRegularExpression whole(R"(^DEBUG [AB] \d{1,5}$)");
    int nextA = 0;
    int nextB = 0;
    for (const QString &line : result) {
        ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
        // In "DEBUG A 123" the thread letter is at index 6 and the number starts at index 8.
        const int number = line.mid(8).toInt();
        // Each thread has its own counter because the order between the two threads is free.
        int &next = line.at(6) == 'A' ? nextA : nextB;
        ASSERT_EQ(number, next++) << "lines of one thread keep their order";
    }
}

// A sink that itself raises a message while the handler runs, as a failing file operation
// inside an appender would: through Qt (which may fall back to stderr on its own) or by
// calling the handler again directly.
class NestingSink : public iqlog::LogSink
{
public:
    explicit NestingSink(bool throughQt) : m_throughQt(throughQt) {}
    void write(const iqlog::LogEvent &event) override
    {
        // Stops the recursion if the nested message is delivered to this sink as well.
        if (event.message != "outer")
            return;
        if (m_throughQt)
            qWarning("nested");
        else
            routeQtMessage(QtWarningMsg, QMessageLogContext(), "nested");
    }

private:
    bool m_throughQt;
};

class LoggingReentry : public Logging, public ::testing::WithParamInterface<bool> {};

TEST_P(LoggingReentry, NestedMessageGoesToStderrWithoutDeadlock)
{
    configureWith(fileConf("ALL", "", "%m%n"));
    NestingSink sink(GetParam());
    iqlog::addSink(&sink);
    ::testing::internal::CaptureStderr();
    // The message is logged on another thread so that this one can give up after ten seconds
    // instead of hanging too.
    auto done = std::async(std::launch::async, [] { qDebug("outer"); });
    const bool finished = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    // The sink lives on this stack frame, so it must be unregistered before the test returns.
    iqlog::removeSink(&sink);
    if (!finished) {
        ADD_FAILURE() << "the handler deadlocked";
        // A future from std::async waits for its task when destroyed. Returning normally after a
        // deadlock would therefore hang, and only an immediate exit ends the process.
        std::_Exit(1);
    }
    EXPECT_NE(stderrText.find("nested\n"), std::string::npos) << stderrText;
    // The exact text is checked only for the direct call, since Qt may print a nested message in
    // its own form.
    if (!GetParam())
        EXPECT_EQ(stderrText, "WARN  nested\n");
    EXPECT_EQ(lines("out.log"), QStringList({"outer"}));
}

INSTANTIATE_TEST_SUITE_P(Ways, LoggingReentry, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "ThroughQt" : "DirectCall");
                         });

// The capture receives what passes the File logger's INFO level, so the debug message is absent
// from it.
TEST_F(Logging, CaptureSeesTheLoggersMessages)
{
    configureWith(fileConf("ALL", "INFO"));
    LogCapture capture;
    emitEveryLevel();
    EXPECT_EQ(capture.messages(), QStringList({"i", "w", "c"}));
    EXPECT_EQ(capture.levels(), QVector<iqlog::Level>({iqlog::Level::Info, iqlog::Level::Warn, iqlog::Level::Error}));
}

// qFatal aborts, so it runs in the child of EXPECT_DEATH and the parent reads the file afterwards.
// abort() runs no destructors, so a line still held in a buffer of the child would be lost.
TEST_F(Logging, FatalLineIsOnDiskBeforeTheAbort)
{
    configureWith(fileConf("ALL", "", "%p %m%n"));
    EXPECT_DEATH(qFatal("fatal %d", 7), "");
    EXPECT_EQ(lines("out.log"), QStringList({"FATAL fatal 7"}));
}

} // namespace
