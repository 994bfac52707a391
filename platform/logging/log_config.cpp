/*
 * Turns a log4j-style properties text into a Configuration with levels and appenders for two
 * loggers, the root and the one named by kFileLogger. readConfiguration reads the file,
 * parseProperties joins continued lines and splits them into keys and values, and readLoggerLine
 * takes a level and appender names from a value. AppenderFactory then builds the named appenders
 * from their options, and attach collects those that could be made. Unusable settings fall back to
 * a default or are left out, so one bad entry does not stop the rest.
 */
#include "log_config.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QStringList>

#include <cstdio>
#include <functional>

namespace iqlog {

namespace {

const QString kRootKey = QStringLiteral("log4j.rootLogger");
const QString kAppenderPrefix = QStringLiteral("log4j.appender.");

QString unescape(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            result += c;
            continue;
        }
        const QChar next = text.at(++i);
        switch (next.unicode()) {
        case 't': result += QLatin1Char('\t'); break;
        case 'n': result += QLatin1Char('\n'); break;
        case 'r': result += QLatin1Char('\r'); break;
        case 'f': result += QLatin1Char('\f'); break;
        case 'u': {
            bool ok = false;
            const uint code = text.mid(i + 1, 4).toUInt(&ok, 16);
            if (ok && i + 4 < text.size()) {
                result += QChar(code);
                i += 4;
            } else {
                result += next;
            }
            break;
        }
        default: result += next; break;
        }
    }
    return result;
}

// Index of the first unescaped "=" or ":" in a logical line, or -1.
int separatorIndex(const QString &line)
{
    // The character after a backslash is skipped, so a\:b=c is split at the =, index 4, and the
    // key becomes a:b after unescape.
    for (int i = 0; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (line.at(i) == QLatin1Char('=') || line.at(i) == QLatin1Char(':'))
            return i;
    }
    return -1;
}

bool endsWithContinuation(const QString &line)
{
    int backslashes = 0;
    for (int i = line.size() - 1; i >= 0 && line.at(i) == QLatin1Char('\\'); --i)
        ++backslashes;
    // Backslashes pair up as escaped ones, so an odd count leaves one that joins the next line:
    // two at the end do not continue, three do.
    return backslashes % 2 == 1;
}

bool readBool(const QString &text, bool fallback)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("true"))
        return true;
    if (word == QLatin1String("false"))
        return false;
    return fallback;
}

// "10MB", "512KB", "1GB" or plain bytes.
qint64 readFileSize(const QString &text, qint64 fallback)
{
    QString word = text.trimmed().toUpper();
    qint64 unit = 1;
    static const std::pair<const char *, qint64> units[] = {
        {"KB", 1024LL}, {"MB", 1024LL * 1024}, {"GB", 1024LL * 1024 * 1024}};
    for (const auto &u : units) {
        // 10MB leaves 10 with unit 1048576, so 10485760 bytes; zero, a negative number or other
        // text gives the fallback.
        if (word.endsWith(QLatin1String(u.first))) {
            unit = u.second;
            word.chop(2);
            break;
        }
    }
    bool ok = false;
    const qint64 value = word.trimmed().toLongLong(&ok);
    return ok && value > 0 ? value * unit : fallback;
}

struct LoggerLine {
    bool levelSet = false;
    Level level = Level::Debug;
    QStringList appenders;
};

// "LEVEL, A1, A2": an empty or unknown level leaves the level unset.
LoggerLine readLoggerLine(const QString &value)
{
    LoggerLine line;
    const QStringList items = value.split(QLatin1Char(','));
    line.levelSet = !items.isEmpty() && levelFromText(items.first().trimmed(), &line.level);
    // A name listed twice is taken once, so that the logger does not write the same line twice to
    // it.
    for (int i = 1; i < items.size(); ++i) {
        const QString name = items.at(i).trimmed();
        if (!name.isEmpty() && !line.appenders.contains(name))
            line.appenders.append(name);
    }
    return line;
}

class AppenderFactory
{
public:
    AppenderFactory(const QMap<QString, QString> &properties, const QDir &confDir)
        : m_properties(properties)
        , m_confDir(confDir)
    {
    }

    // One appender per name, shared by every logger that names it.
    std::shared_ptr<Appender> get(const QString &name)
    {
        // Tests for the name, not for a pointer, because a failed make is stored as null: a second
        // logger naming it gets null without another note on stderr.
        if (m_made.contains(name))
            return m_made.value(name);
        std::shared_ptr<Appender> appender = make(name);
        m_made.insert(name, appender);
        return appender;
    }

private:
    QString option(const QString &name, const QString &key, const QString &fallback = QString()) const
    {
        return m_properties.value(kAppenderPrefix + name + QLatin1Char('.') + key, fallback);
    }

    std::shared_ptr<Appender> make(const QString &name)
    {
        const QString appenderClass = m_properties.value(kAppenderPrefix + name).trimmed();
        if (appenderClass.isEmpty()) {
            std::fprintf(stderr, "log.conf: appender \"%s\" is not defined\n", name.toUtf8().constData());
            return nullptr;
        }
        const PatternLayout layout(option(name, QStringLiteral("layout.ConversionPattern"), QStringLiteral("%m%n")));
        if (appenderClass.endsWith(QLatin1String("ConsoleAppender"))) {
            const QString target = option(name, QStringLiteral("Target")).trimmed();
            const bool toStderr = target.compare(QLatin1String("System.err"), Qt::CaseInsensitive) == 0
                || target.compare(QLatin1String("STDERR_TARGET"), Qt::CaseInsensitive) == 0;
            return std::make_shared<ConsoleAppender>(layout, toStderr);
        }
        // RollingFileAppender has this ending too; the inner test tells the two apart.
        if (appenderClass.endsWith(QLatin1String("FileAppender"))) {
            QString file = option(name, QStringLiteral("File")).trimmed();
            if (file.isEmpty()) {
                std::fprintf(stderr, "log.conf: appender \"%s\" has no File\n", name.toUtf8().constData());
                return nullptr;
            }
            // A relative file name is resolved against the folder of the configuration file,
            // whatever the working folder of the process is.
            if (QFileInfo(file).isRelative())
                file = m_confDir.absoluteFilePath(file);
            bool append = readBool(option(name, QStringLiteral("Append"), QStringLiteral("true")), true);
            // AppendFile wins over Append when it holds true or false; missing or unreadable, it
            // keeps the value just read.
            append = readBool(option(name, QStringLiteral("AppendFile")), append);
            if (appenderClass.endsWith(QLatin1String("RollingFileAppender"))) {
                const qint64 maxSize = readFileSize(option(name, QStringLiteral("MaxFileSize")), 10LL * 1024 * 1024);
                bool ok = false;
                int backups = option(name, QStringLiteral("MaxBackupIndex")).trimmed().toInt(&ok);
                // 0 is valid and keeps no old files; a missing, negative or non-numeric value
                // means 1.
                if (!ok || backups < 0)
                    backups = 1;
                return std::make_shared<RollingFileAppender>(layout, file, append, maxSize, backups);
            }
            return std::make_shared<FileAppender>(layout, file, append);
        }
        std::fprintf(stderr, "log.conf: unknown appender class \"%s\" for \"%s\"\n", appenderClass.toUtf8().constData(),
                     name.toUtf8().constData());
        return nullptr;
    }

    // A reference, so the map given to the constructor has to outlive the factory.
    const QMap<QString, QString> &m_properties;
    QDir m_confDir;
    QMap<QString, std::shared_ptr<Appender>> m_made;
};

void attach(std::vector<std::shared_ptr<Appender>> &list, AppenderFactory &factory, const QStringList &names)
{
    for (const QString &name : names) {
        // Appenders that could not be made are null and are left out, so the list holds no null
        // pointers.
        if (std::shared_ptr<Appender> appender = factory.get(name))
            list.push_back(std::move(appender));
    }
}

} // namespace

QMap<QString, QString> parseProperties(const QByteArray &text)
{
    QMap<QString, QString> properties;
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    QString logical;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Blank and comment lines are tested for at the start of a logical line; inside a
        // continued one, # is ordinary text.
        if (logical.isEmpty()) {
            const QString trimmed = line.trimmed();
            if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1Char('!')))
                continue;
            line = trimmed;
        } else {
            line = line.trimmed();
        }
        if (endsWithContinuation(line)) {
            line.chop(1);
            logical += line;
            continue;
        }
        logical += line;
        const int separator = separatorIndex(logical);
        // Needs at least one character before the separator, so a line with no separator or an
        // empty key is ignored. A later line with the same key replaces the earlier value.
        if (separator > 0) {
            // Trimming comes before unescape, so a value written as \t keeps its tab.
            const QString key = unescape(logical.left(separator).trimmed());
            properties.insert(key, unescape(logical.mid(separator + 1).trimmed()));
        }
        logical.clear();
    }
    return properties;
}

std::unique_ptr<Configuration> readConfiguration(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QMap<QString, QString> properties = parseProperties(file.readAll());
    // One factory serves both loggers, so an appender named by both is a single object with one
    // open file.
    AppenderFactory factory(properties, QFileInfo(path).absoluteDir());

    auto configuration = std::make_unique<Configuration>();
    const LoggerLine root = readLoggerLine(properties.value(kRootKey));
    if (root.levelSet)
        configuration->rootLevel = root.level;
    attach(configuration->rootAppenders, factory, root.appenders);

    const QString fileKey = QStringLiteral("log4j.logger.") + QLatin1String(kFileLogger);
    const LoggerLine fileLogger = readLoggerLine(properties.value(fileKey));
    configuration->fileLevelSet = fileLogger.levelSet;
    configuration->fileLevel = fileLogger.level;
    attach(configuration->fileAppenders, factory, fileLogger.appenders);
    configuration->additivity =
        readBool(properties.value(QStringLiteral("log4j.additivity.") + QLatin1String(kFileLogger)), true);
    return configuration;
}

// Gives the file logger a stderr console appender and attaches none to the root, whose level is
// set to All.
std::unique_ptr<Configuration> fallbackConfiguration()
{
    auto configuration = std::make_unique<Configuration>();
    configuration->rootLevel = Level::All;
    configuration->fileAppenders.push_back(
        std::make_shared<ConsoleAppender>(PatternLayout(QStringLiteral("%-5p %m%n")), true));
    return configuration;
}

} // namespace iqlog
