// simbridge_trial: the simulator bridge by hand.
//   simbridge_trial config --ui U --iq I --platform P --iso-index K --width W --height H --out DIR [--filled N]
//       loads the pair (scene 0), writes DIR/config.dat with the luma noise calibration's
//       26-row pipeline table (only its first N rows filled): "written <bytes>" or
//       "refused: <reason>" (exit 1).
//   simbridge_trial setup            (in a working folder) "setup: ok" or "setup: <what is missing>" (exit 1)
//   simbridge_trial run --raw R      (in a working folder) paramreport on simulator/config/, then
//       pipesim on R with the suffix "v2070": "paramreport: ok" or "paramreport: failed: <reason>"
//       (exit 1, nothing more), then "pipesim: ok <output path>" or "pipesim: failed: <reason>" (exit 1).
// Log lines go to standard error.
#include "iq_test_paths.h"
#include "simbridge_fixture.h"
#include "simulatorconfig.h"
#include "simulatorruns.h"

#include "jsonparser.h"
#include "prompts.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>

#include <cstdio>
#include <cstdlib>

extern "C" const char *__lsan_default_options()
{
    return iqtest_paths::lsan_options;
}

namespace {

const char *const kUsage =
    "usage: simbridge_trial config --ui U --iq I --platform P --iso-index K --width W --height H --out DIR "
    "[--filled N]\n"
    "       simbridge_trial setup\n"
    "       simbridge_trial run --raw R\n";

int usage(const char *message)
{
    std::fprintf(stderr, "simbridge_trial: %s\n%s", message, kUsage);
    return 2;
}

void say(const QString &line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

const QString kConfigFolder = QStringLiteral("simulator/config");

bool toInt(const QString &text, int *value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok;
}

int config(const QMap<QString, QString> &options)
{
    for (const char *key : {"--ui", "--iq", "--platform", "--iso-index", "--width", "--height", "--out"})
        if (!options.contains(QLatin1String(key)))
            return usage((std::string("missing ") + key).c_str());
    int platform = 0, isoIndex = 0, width = 0, height = 0, filled = kPipelineRows;
    if (!toInt(options.value("--platform"), &platform) || !toInt(options.value("--iso-index"), &isoIndex) ||
        !toInt(options.value("--width"), &width) || !toInt(options.value("--height"), &height) ||
        (options.contains("--filled") && !toInt(options.value("--filled"), &filled)))
        return usage("a number is expected");

    ScriptedPrompts prompts; // a box during the load is recorded, not shown
    IQGroupFilter document;
    JsonParser parser(&document);
    parser.loadUIFile(options.value("--ui"));
    document.enumDefs = JsonParser::parseEnumDefinitions(options.value("--ui"));
    if (!parser.loadIQFileWithScene(options.value("--iq"), 0)) {
        say(QStringLiteral("refused: cannot load %1 with %2").arg(options.value("--iq"), options.value("--ui")));
        return 1;
    }
    SimulatorConfigRequest request;
    simtest::fill_luma_noise_pipeline(request.rows.data(), filled);
    request.width = width;
    request.height = height;
    request.platform = platform;
    request.isoIndex = isoIndex;
    const QString folder = options.value("--out");
    QString failure;
    if (!write_simulator_config(gather_simulator_inputs(document, platform), request, folder,
                                QStringLiteral("config.dat"), &failure)) {
        say(QStringLiteral("refused: ") + failure);
        return 1;
    }
    say(QStringLiteral("written %1").arg(QFileInfo(folder + QStringLiteral("/config.dat")).size()));
    return 0;
}

int setup()
{
    const QString missing = check_simulator_setup(kConfigFolder);
    say(QStringLiteral("setup: ") + (missing.isEmpty() ? QStringLiteral("ok") : missing));
    return missing.isEmpty() ? 0 : 1;
}

int run(const QMap<QString, QString> &options)
{
    if (!options.contains("--raw"))
        return usage("missing --raw");
    QString failure;
    if (!run_param_converter(kConfigFolder, nullptr, &failure)) {
        say(QStringLiteral("paramreport: failed: ") + failure);
        return 1;
    }
    say(QStringLiteral("paramreport: ok"));
    const QString raw = options.value("--raw");
    if (!run_simulator_on_raw(raw, kConfigFolder, QStringLiteral("v2070"), nullptr, &failure)) {
        say(QStringLiteral("pipesim: failed: ") + failure);
        return 1;
    }
    say(QStringLiteral("pipesim: ok ") + simulator_expected_output(raw, QStringLiteral("v2070")));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt would take --platform for itself: it sees the program name only.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    if (args.isEmpty())
        return usage("a sub-command is expected");
    const QString command = args.takeFirst();
    QMap<QString, QString> options;
    for (int i = 0; i < args.size(); i += 2) {
        if (!args[i].startsWith(QLatin1String("--")) || i + 1 >= args.size())
            return usage("options come as --name value");
        options.insert(args[i], args[i + 1]);
    }
    if (command == QLatin1String("config"))
        return config(options);
    if (command == QLatin1String("setup"))
        return options.isEmpty() ? setup() : usage("setup takes no options");
    if (command == QLatin1String("run"))
        return run(options);
    return usage("unknown sub-command");
}
