// The AWB report expander: the input is the main template, two module texts and the token
// groups ("TOKEN path|module|structPath|maxNum" a line), separated by zero bytes. Expansion,
// refresh and renders must stay inside the text, and the edits must give what renderedText says.
// Nothing inserted is searched again, so the text stays within its cap and one module text.
#include "awbreport.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\0');
    const QString mainTemplate = QString::fromUtf8(parts.value(0));
    QMap<QString, QString> files;
    files.insert(QStringLiteral("A"), QString::fromUtf8(parts.value(1)));
    files.insert(QStringLiteral("B"), QString::fromUtf8(parts.value(2)));
    QMap<QString, AwbTokenGroup> groups;
    for (const QByteArray &line : parts.value(3).split('\n')) {
        const int blank = line.indexOf(' ');
        if (blank <= 0)
            continue;
        const QStringList fields = QString::fromUtf8(line.mid(blank + 1)).split(QLatin1Char('|'));
        AwbTokenGroup group;
        group.path = fields.value(0);
        group.textModule = fields.value(1);
        group.structPath = fields.value(2);
        group.maxNum = fields.value(3).toInt() % 50;
        groups.insert(QString::fromUtf8(line.left(blank)), group);
    }
    AwbReport report;
    report.build(mainTemplate, [&groups](const QString &token) { return groups.value(token); },
                 [&files](const QString &file) { return files.value(file); });
    const int longestModule = qMax(files.value(QStringLiteral("A")).size(), files.value(QStringLiteral("B")).size());
    if (report.baseText().size() > AwbReport::kMaxTextLength + longestModule + 1)
        std::abort();
    for (const QString &problem : report.problems())
        if (!problem.startsWith(QLatin1String("AWB report: the module text of #B")))
            std::abort();
    QString shown = report.baseText();
    for (int cycle = 0; cycle < 3; ++cycle) {
        report.updateTexts([cycle](const QString &path) { return path.left(cycle * 3); },
                           [](const QString &structPath) { return int(structPath.size() % 4) - 1; });
        for (const AwbReportEdit &edit : report.renderEdits()) {
            if (edit.start < 0 || edit.length < 0 || edit.start + edit.length > shown.size())
                std::abort();
            shown.replace(edit.start, edit.length, edit.text);
        }
        if (shown != report.renderedText())
            std::abort();
    }
    return 0;
}
