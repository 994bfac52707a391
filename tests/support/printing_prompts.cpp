/*
 * Each box is printed first and then handed to the scripted base class, so its line is out before
 * the base deals with the box. The base gets title and text unchanged; only the printed line goes
 * through the text form.
 */
#include "printing_prompts.h"

#include <utility>

PrintingPrompts::PrintingPrompts(LinePrinter print, TextForm shown, QString separator)
    : m_print(std::move(print)), m_shown(std::move(shown)), m_separator(std::move(separator))
{
}

void PrintingPrompts::warning(QWidget *parent, const QString &title, const QString &text)
{
    printBox(title, text);
    ScriptedPrompts::warning(parent, title, text);
}

void PrintingPrompts::information(QWidget *parent, const QString &title, const QString &text)
{
    printBox(title, text);
    ScriptedPrompts::information(parent, title, text);
}

void PrintingPrompts::critical(QWidget *parent, const QString &title, const QString &text)
{
    printBox(title, text);
    ScriptedPrompts::critical(parent, title, text);
}

void PrintingPrompts::about(QWidget *parent, const QString &title, const QString &text)
{
    printBox(title, text);
    ScriptedPrompts::about(parent, title, text);
}

void PrintingPrompts::notice(QWidget *parent, const QString &title, const QString &text)
{
    printBox(title, text);
    ScriptedPrompts::notice(parent, title, text);
}

void PrintingPrompts::printBox(const QString &title, const QString &text) const
{
    // Without a text form both parts are printed as they are: "Error" and "No file" give "box
    // Error / No file" with the default separator.
    m_print(QStringLiteral("box ") + (m_shown ? m_shown(title) : title) + m_separator + (m_shown ? m_shown(text) : text));
}
