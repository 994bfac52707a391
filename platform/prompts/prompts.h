#pragma once

#include <QColor>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>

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
    // A box with the window's icon and one OK button (QMessageBox::about).
    virtual void about(QWidget *parent, const QString &title, const QString &text) = 0;
    // File dialogs; an empty answer means cancelled.
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &startName,
                                 const QString &filter) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &startName,
                                 const QString &filter) = 0;
    // Runs the dialog modally; returns QDialog::Accepted or QDialog::Rejected.
    virtual int runDialog(QDialog *dialog) = 0;
    // A warning box shown without waiting (one OK button, deleted when closed); any thread.
    virtual void notice(QWidget *parent, const QString &title, const QString &text);
    // A modal warning (one OK button) with one check box preset to `checked`; returns the box's
    // state when the box closes, however it is closed.
    virtual bool warningWithCheckBox(QWidget *parent, const QString &title, const QString &text,
                                     const QString &checkBoxText, bool checked);
    // Multi-selection open dialog starting in folder; an empty list means cancelled.
    virtual QStringList openFileNames(QWidget *parent, const QString &caption, const QString &folder,
                                      const QString &filter);
    // A modal choice among items (not editable); ok is false when cancelled.
    virtual QString itemChoice(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
                               int current, bool *ok);
    // A modal one-line text input with normal echo; ok is false when cancelled.
    virtual QString textInput(QWidget *parent, const QString &title, const QString &label, const QString &text,
                              bool *ok);
    // A modal whole-number input offering minimum..maximum in steps of step, starting at value;
    // ok is false when cancelled.
    virtual int intInput(QWidget *parent, const QString &title, const QString &label, int value, int minimum,
                         int maximum, int step, bool *ok);
    // A question with the buttons Yes and No; true for Yes.
    virtual bool question(QWidget *parent, const QString &title, const QString &text);
    // A folder chooser starting in startFolder; an empty answer means cancelled.
    virtual QString existingDirectory(QWidget *parent, const QString &caption, const QString &startFolder);
    // An error box with one OK button (QMessageBox::critical).
    virtual void critical(QWidget *parent, const QString &title, const QString &text);
    // A modal colour picker starting at initial; ok is false when cancelled.
    virtual QColor colour(QWidget *parent, const QString &title, const QColor &initial, bool *ok);
};

namespace prompts {

// Installs a handler (not owned); nullptr restores the QMessageBox/exec() default.
void install(Prompts *handler);
Prompts &current();

void warning(QWidget *parent, const QString &title, const QString &text);
void information(QWidget *parent, const QString &title, const QString &text);
void about(QWidget *parent, const QString &title, const QString &text);
QString openFileName(QWidget *parent, const QString &caption, const QString &startName, const QString &filter);
QString saveFileName(QWidget *parent, const QString &caption, const QString &startName, const QString &filter);
// saveFileName, where a chosen file name without an extension takes the filter's first one ("out" with
// "Lut-Info File(*.vxlut)" gives "out.vxlut"). When that file exists, the user is asked (a question titled
// caption) before it is replaced; No answers as a cancel.
QString saveFileNameWithSuffix(QWidget *parent, const QString &caption, const QString &startName,
                               const QString &filter);
// name with the first "*.ext" of filter appended when its file name is not empty and has no '.';
// otherwise name.
QString withFilterSuffix(const QString &name, const QString &filter);
int runDialog(QDialog *dialog);
void notice(QWidget *parent, const QString &title, const QString &text);
bool warningWithCheckBox(QWidget *parent, const QString &title, const QString &text, const QString &checkBoxText,
                         bool checked);
QStringList openFileNames(QWidget *parent, const QString &caption, const QString &folder, const QString &filter);
QString itemChoice(QWidget *parent, const QString &title, const QString &label, const QStringList &items, int current,
                   bool *ok);
QString textInput(QWidget *parent, const QString &title, const QString &label, const QString &text, bool *ok);
int intInput(QWidget *parent, const QString &title, const QString &label, int value, int minimum, int maximum,
             int step, bool *ok);
bool question(QWidget *parent, const QString &title, const QString &text);
QString existingDirectory(QWidget *parent, const QString &caption, const QString &startFolder);
void critical(QWidget *parent, const QString &title, const QString &text);
QColor colour(QWidget *parent, const QString &title, const QColor &initial, bool *ok);

// While it lives, current() returns handler on the thread that made it, and only there
// (a worker that must not ask the user installs a RecordingPrompts). Scopes nest.
class ThreadScope
{
public:
    explicit ThreadScope(Prompts *handler);
    ~ThreadScope();
    ThreadScope(const ThreadScope &) = delete;
    ThreadScope &operator=(const ThreadScope &) = delete;

private:
    Prompts *previous = nullptr;
};

} // namespace prompts

// Shows nothing and answers every question with a cancel (check boxes keep their preset);
// keeps the texts of the boxes asked for. Thread-safe.
class RecordingPrompts : public Prompts
{
public:
    // The texts asked for since the last take, oldest first; the list is emptied.
    QStringList takeTexts();

    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    void about(QWidget *parent, const QString &title, const QString &text) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &startName,
                         const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &startName,
                         const QString &filter) override;
    int runDialog(QDialog *dialog) override;
    void notice(QWidget *parent, const QString &title, const QString &text) override;
    bool warningWithCheckBox(QWidget *parent, const QString &title, const QString &text,
                             const QString &checkBoxText, bool checked) override;
    QStringList openFileNames(QWidget *parent, const QString &caption, const QString &folder,
                              const QString &filter) override;
    QString itemChoice(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
                       int current, bool *ok) override;
    QString textInput(QWidget *parent, const QString &title, const QString &label, const QString &text,
                      bool *ok) override;
    int intInput(QWidget *parent, const QString &title, const QString &label, int value, int minimum, int maximum,
                 int step, bool *ok) override;
    bool question(QWidget *parent, const QString &title, const QString &text) override;
    QString existingDirectory(QWidget *parent, const QString &caption, const QString &startFolder) override;
    void critical(QWidget *parent, const QString &title, const QString &text) override;
    QColor colour(QWidget *parent, const QString &title, const QColor &initial, bool *ok) override;

private:
    void keep(const QString &text);
    mutable QMutex mutex;
    QStringList texts;
};

// A scripted user for tests: records every box and dialog, answers dialogs from
// a queue. Installs itself on construction and restores the previous handler
// when destroyed.
class ScriptedPrompts : public Prompts
{
public:
    struct Shown
    {
        // "warning", "information", "about", "notice", "warning-check", "dialog", "open-file", "save-file",
        // "open-files", "folder", "item", "text", "int", "question" or "critical"
        QString kind;
        QString title; // file dialogs: the caption
        QString text;  // file dialogs: the start name; item choices and text inputs: the label
        QString filter = {}; // check-box warnings: the check box's text; item choices: the items, one a line
        bool checked = false; // check-box warnings: the preset state
    };

    // Answer for the next dialog: pick this row of its list and press OK;
    // a negative row rejects the dialog. An empty queue rejects.
    void queueDialogRow(int row);
    void queueDialogReject();
    // Answer for the next dialog: run fill on it (to set its fields), then press OK.
    void queueDialogFill(std::function<void(QDialog *)> fill);
    // Answer for the next file or folder dialog; an empty name (or an empty queue) cancels.
    void queueFileName(const QString &name);
    // State of the check box when the next check-box warning closes; an empty queue leaves
    // the preset state.
    void queueCheckBoxState(bool checked);
    // Answer for the next multi-selection dialog ("open-files": caption, folder, filter);
    // an empty list (or an empty queue) cancels.
    void queueFileNames(const QStringList &names);
    // Answer for the next item choice: that row with OK; a negative row (or an empty queue) cancels.
    void queueItemRow(int row);
    // Answer for the next text input: that text with OK; a null text (or an empty queue) cancels.
    void queueText(const QString &text);
    // Answer for the next question; an empty queue answers No.
    void queueQuestion(bool yes);
    // Answer for the next whole-number input: that value with OK, kept within the range the input
    // offers (as its spin box keeps it); an empty queue cancels. Recorded as "int" with the label
    // as text and "value minimum maximum step" as filter.
    void queueInt(int value);
    // Answer for the next colour picker: that colour with OK; an invalid colour (or an empty queue)
    // cancels. Recorded as "colour" with the title and the initial colour's name as text.
    void queueColour(const QColor &colour);

    QList<Shown> shown() const;
    void clear();

    ScriptedPrompts();
    ~ScriptedPrompts() override;

    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    void about(QWidget *parent, const QString &title, const QString &text) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &startName,
                         const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &startName,
                         const QString &filter) override;
    int runDialog(QDialog *dialog) override;
    void notice(QWidget *parent, const QString &title, const QString &text) override;
    bool warningWithCheckBox(QWidget *parent, const QString &title, const QString &text,
                             const QString &checkBoxText, bool checked) override;
    QStringList openFileNames(QWidget *parent, const QString &caption, const QString &folder,
                              const QString &filter) override;
    QString itemChoice(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
                       int current, bool *ok) override;
    QString textInput(QWidget *parent, const QString &title, const QString &label, const QString &text,
                      bool *ok) override;
    int intInput(QWidget *parent, const QString &title, const QString &label, int value, int minimum, int maximum,
                 int step, bool *ok) override;
    bool question(QWidget *parent, const QString &title, const QString &text) override;
    QString existingDirectory(QWidget *parent, const QString &caption, const QString &startFolder) override;
    void critical(QWidget *parent, const QString &title, const QString &text) override;
    QColor colour(QWidget *parent, const QString &title, const QColor &initial, bool *ok) override;

private:
    QList<QStringList> fileNameLists;
    QList<QColor> colourAnswers;
    QList<int> itemRows;
    QList<QString> texts;
    QList<bool> questionAnswers;
    QList<int> intAnswers;
    struct DialogAnswer
    {
        int row = -1;
        std::function<void(QDialog *)> fill;
    };
    QString takeFileName(const QString &kind, const QString &caption, const QString &startName,
                         const QString &filter);

    mutable QMutex mutex;
    QList<Shown> records;
    QList<DialogAnswer> answers;
    QList<QString> fileNames;
    QList<bool> checkBoxStates;
    Prompts *previous = nullptr;
};
