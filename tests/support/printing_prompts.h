#pragma once
// The scripted user of the trial programs: ScriptedPrompts' answers from its queues, with every
// message box printed as it is shown, one line "box <title> / <text>" (or with another
// separator between title and text).

#include "prompts.h"

#include <functional>

class PrintingPrompts : public ScriptedPrompts
{
public:
    using LinePrinter = std::function<void(const QString &line)>;
    using TextForm = std::function<QString(const QString &text)>;

    // `print` writes one line the way the program writes its others (flushed or not); `shown`
    // gives the form a box's title and text are printed in (as they are without one).
    explicit PrintingPrompts(LinePrinter print, TextForm shown = {}, QString separator = QStringLiteral(" / "));

    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    void critical(QWidget *parent, const QString &title, const QString &text) override;
    void about(QWidget *parent, const QString &title, const QString &text) override;
    void notice(QWidget *parent, const QString &title, const QString &text) override;

private:
    void printBox(const QString &title, const QString &text) const;

    LinePrinter m_print;
    TextForm m_shown;
    QString m_separator;
};
