#pragma once

#include <QList>
#include <QMutex>
#include <QString>

class QDialog;
class QWidget;

// Every modal message box and modal dialog of the program goes through the
// installed Prompts object, so tests can replace the user by a script.
//
// Dialogs must be created in the GUI thread; boxes may be requested from any
// thread (the default handler runs them blocking in the GUI thread).
class Prompts
{
public:
    virtual ~Prompts() = default;
    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
    // Runs the dialog modally; returns QDialog::Accepted or QDialog::Rejected.
    virtual int runDialog(QDialog *dialog) = 0;
};

namespace prompts {

// Installs a handler (not owned); nullptr restores the QMessageBox/exec() default.
void install(Prompts *handler);
Prompts &current();

void warning(QWidget *parent, const QString &title, const QString &text);
void information(QWidget *parent, const QString &title, const QString &text);
int runDialog(QDialog *dialog);

} // namespace prompts

// A scripted user for tests: records every box and dialog, answers dialogs from
// a queue. Installs itself on construction and restores the previous handler
// when destroyed.
class ScriptedPrompts : public Prompts
{
public:
    struct Shown
    {
        QString kind; // "warning", "information" or "dialog"
        QString title;
        QString text;
    };

    // Answer for the next dialog: pick this row of its list and press OK;
    // a negative row rejects the dialog. An empty queue rejects.
    void queueDialogRow(int row);
    void queueDialogReject();

    QList<Shown> shown() const;
    void clear();

    ScriptedPrompts();
    ~ScriptedPrompts() override;

    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    int runDialog(QDialog *dialog) override;

private:
    mutable QMutex mutex;
    QList<Shown> records;
    QList<int> answers;
    Prompts *previous = nullptr;
};
