/*
 * Puts message boxes, file pickers and input dialogs behind a replaceable handler, so callers ask
 * a question without knowing who answers it. The free functions in namespace prompts forward to
 * current(), which prefers the calling thread's handler, then the installed one, then the default
 * that shows Qt dialogs. ScriptedPrompts records what it is asked and answers from queues filled
 * beforehand; RecordingPrompts keeps texts and declines. Handlers are held by plain pointer and
 * must outlive their use.
 */
#include "prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAtomicPointer>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>

namespace {

// Runs fn in the GUI thread and waits for it; directly when already there.
template <typename Fn>
void runInGuiThread(Fn fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    // A blocking call queued to the current thread would wait for itself, hence the direct call.
    // Without an application there is no other thread to hand the work to.
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    // Lambdas may capture locals by reference because the caller stays blocked until fn has run.
    // The GUI thread must be processing events and must not be waiting for the calling thread, or
    // neither gets on.
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

// Shows the real Qt dialogs. Prompts it does not override, such as question() or notice(), use the
// bodies that Prompts itself defines.
class DefaultPrompts : public Prompts
{
public:
    void warning(QWidget *parent, const QString &title, const QString &text) override
    {
        runInGuiThread([&] { QMessageBox::warning(parent, title, text, QMessageBox::Ok); });
    }
    void information(QWidget *parent, const QString &title, const QString &text) override
    {
        runInGuiThread([&] { QMessageBox::information(parent, title, text, QMessageBox::Ok); });
    }
    void about(QWidget *parent, const QString &title, const QString &text) override
    {
        runInGuiThread([&] { QMessageBox::about(parent, title, text); });
    }
    QString openFileName(QWidget *parent, const QString &caption, const QString &startName,
                         const QString &filter) override
    {
        // Stays a null string when the user cancels, so callers test for an empty name.
        QString name;
        runInGuiThread([&] { name = QFileDialog::getOpenFileName(parent, caption, startName, filter); });
        return name;
    }
    QString saveFileName(QWidget *parent, const QString &caption, const QString &startName,
                         const QString &filter) override
    {
        QString name;
        runInGuiThread([&] { name = QFileDialog::getSaveFileName(parent, caption, startName, filter); });
        return name;
    }
    int runDialog(QDialog *dialog) override
    {
        // The dialog runs in the GUI thread even when a worker asks, and remains the caller's to
        // delete.
        int result = QDialog::Rejected;
        runInGuiThread([&] { result = dialog->exec(); });
        return result;
    }
};

DefaultPrompts defaultPrompts;
// Atomic because one thread may install a handler while others look it up. Null means the default
// handler.
QAtomicPointer<Prompts> installed;
// Overrides the installed handler for one thread; ThreadScope sets and restores it.
thread_local Prompts *threadHandler = nullptr;

} // namespace

// Unlike the other prompts, does not wait for an answer: the box is modeless, and a call from a
// worker thread returns once the request is queued.
void Prompts::notice(QWidget *parent, const QString &title, const QString &text)
{
    QPointer<QWidget> owner(parent);
    // Captures by value, since a queued call runs after this function has returned. hadParent
    // separates a call made without a parent, which still shows, from one whose parent was
    // destroyed meanwhile, which is dropped.
    auto show = [owner, hadParent = parent != nullptr, title, text] {
        if (hadParent && !owner)
            return;
        auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::NoButton, owner.data());
        box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        // Nobody keeps a pointer to the box, so it has to delete itself when closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    };
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        show();
    else
        QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
}

bool Prompts::warningWithCheckBox(QWidget *parent, const QString &title, const QString &text,
                                  const QString &checkBoxText, bool checked)
{
    bool state = checked;
    // The box is built, run and destroyed inside the GUI thread. The tick is read before the box
    // goes, since the check box is its child, and counts however the box was closed.
    runInGuiThread([&] {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
        box.setDefaultButton(QMessageBox::Ok);
        auto *check = new QCheckBox(checkBoxText, &box);
        check->setChecked(checked);
        box.setCheckBox(check);
        box.exec();
        state = check->isChecked();
    });
    return state;
}

namespace prompts {

bool warningWithCheckBox(QWidget *parent, const QString &title, const QString &text, const QString &checkBoxText,
                         bool checked)
{
    return current().warningWithCheckBox(parent, title, text, checkBoxText, checked);
}

// Does not take ownership; null brings the default handler back. The release store pairs with the
// acquire load in current(), so another thread that sees the pointer also sees the finished
// object.
void install(Prompts *handler) { installed.storeRelease(handler); }

// Looked up afresh for each prompt, so a newly installed handler takes effect with the next call.
// The thread's own handler wins even over one installed later.
Prompts &current()
{
    if (threadHandler)
        return *threadHandler;
    Prompts *p = installed.loadAcquire();
    return p ? *p : defaultPrompts;
}

void notice(QWidget *parent, const QString &title, const QString &text) { current().notice(parent, title, text); }

void warning(QWidget *parent, const QString &title, const QString &text)
{
    current().warning(parent, title, text);
}

void information(QWidget *parent, const QString &title, const QString &text)
{
    current().information(parent, title, text);
}

void about(QWidget *parent, const QString &title, const QString &text)
{
    current().about(parent, title, text);
}

QString openFileName(QWidget *parent, const QString &caption, const QString &startName, const QString &filter)
{
    return current().openFileName(parent, caption, startName, filter);
}

QString saveFileName(QWidget *parent, const QString &caption, const QString &startName, const QString &filter)
{
    return current().saveFileName(parent, caption, startName, filter);
}

// Adds the filter's first extension to a name without one: "/tmp/plot" with "Images (*.png *.jpg)"
// becomes "/tmp/plot.png". Only the last path component is searched for a dot, so a folder such as
// "/a.b" does not count, while "plot.v2" is left alone. An empty name, from a cancelled dialog, is
// returned as it is.
QString withFilterSuffix(const QString &name, const QString &filter)
{
    const QString file = QFileInfo(name).fileName();
    if (file.isEmpty() || file.contains(QLatin1Char('.')))
        return name;
    // Captures what follows "*." up to a space, semicolon, bracket or star. "*.tar.gz" yields
    // "tar.gz"; "*.*" and "*" do not match, so the name then stays without an extension.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([^\\s;()*]+)"));
    const QRegularExpressionMatch match = pattern.match(filter);
    return match.hasMatch() ? name + QLatin1Char('.') + match.captured(1) : name;
}

// A refused replacement returns a null string, which looks to the caller like a cancelled dialog.
// The extra question goes through the current handler too, so a scripted run needs an answer
// queued for it.
QString saveFileNameWithSuffix(QWidget *parent, const QString &caption, const QString &startName,
                               const QString &filter)
{
    const QString chosen = saveFileName(parent, caption, startName, filter);
    const QString path = withFilterSuffix(chosen, filter);
    // The dialog asked about replacing the name typed, not the one the extension makes.
    if (path != chosen && QFileInfo::exists(path) &&
        !question(parent, caption,
                  QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName())))
        return QString();
    return path;
}

int runDialog(QDialog *dialog) { return current().runDialog(dialog); }

} // namespace prompts

// Remembers the handler in place before taking over, so instances can be nested. A thread that has
// its own handler does not see this one.
ScriptedPrompts::ScriptedPrompts() : previous(installed.loadAcquire()) { prompts::install(this); }

// Nested instances must end in reverse order; otherwise this would install a pointer to one
// already destroyed.
ScriptedPrompts::~ScriptedPrompts() { prompts::install(previous); }

// For runDialog(): the row to select in the dialog's list before OK is pressed.
void ScriptedPrompts::queueDialogRow(int row)
{
    QMutexLocker lock(&mutex);
    answers.append({row, {}});
}

// Row 0 only keeps the answer from counting as a rejection; runDialog() calls fill instead of
// selecting a row.
void ScriptedPrompts::queueDialogFill(std::function<void(QDialog *)> fill)
{
    QMutexLocker lock(&mutex);
    answers.append({0, std::move(fill)});
}

void ScriptedPrompts::queueFileName(const QString &name)
{
    QMutexLocker lock(&mutex);
    fileNames.append(name);
}

// A negative row is the mark for rejecting the dialog.
void ScriptedPrompts::queueDialogReject() { queueDialogRow(-1); }

// Returns a copy taken under the lock, so the caller can read it while prompts keep arriving.
QList<ScriptedPrompts::Shown> ScriptedPrompts::shown() const
{
    QMutexLocker lock(&mutex);
    return records;
}

// Drops the records and the unused answers of each queue; the handler stays installed.
void ScriptedPrompts::clear()
{
    QMutexLocker lock(&mutex);
    records.clear();
    answers.clear();
    fileNames.clear();
    checkBoxStates.clear();
    fileNameLists.clear();
    colourAnswers.clear();
    itemRows.clear();
    texts.clear();
    questionAnswers.clear();
    intAnswers.clear();
}

// The queue holds states to return, not clicks: true means ticked whatever the initial state was.
void ScriptedPrompts::queueCheckBoxState(bool checked)
{
    QMutexLocker lock(&mutex);
    checkBoxStates.append(checked);
}

// With nothing queued the box counts as closed untouched, and the initial state comes back.
bool ScriptedPrompts::warningWithCheckBox(QWidget *, const QString &title, const QString &text,
                                          const QString &checkBoxText, bool checked)
{
    QMutexLocker lock(&mutex);
    Shown shown{QStringLiteral("warning-check"), title, text, checkBoxText};
    shown.checked = checked;
    records.append(shown);
    return checkBoxStates.isEmpty() ? checked : checkBoxStates.takeFirst();
}

void ScriptedPrompts::warning(QWidget *, const QString &title, const QString &text)
{
    QMutexLocker lock(&mutex);
    records.append({QStringLiteral("warning"), title, text});
}

void ScriptedPrompts::information(QWidget *, const QString &title, const QString &text)
{
    QMutexLocker lock(&mutex);
    records.append({QStringLiteral("information"), title, text});
}

void ScriptedPrompts::about(QWidget *, const QString &title, const QString &text)
{
    QMutexLocker lock(&mutex);
    records.append({QStringLiteral("about"), title, text});
}

// Common to opening, saving and choosing a folder, which therefore draw on one queue in the order
// of the calls: with "a" and "b" queued, openFileName() followed by existingDirectory() gets "a"
// and then "b". An empty queue acts as a cancelled dialog.
QString ScriptedPrompts::takeFileName(const QString &kind, const QString &caption, const QString &startName,
                                      const QString &filter)
{
    QMutexLocker lock(&mutex);
    records.append({kind, caption, startName, filter});
    return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}

QString ScriptedPrompts::openFileName(QWidget *, const QString &caption, const QString &startName,
                                      const QString &filter)
{
    return takeFileName(QStringLiteral("open-file"), caption, startName, filter);
}

QString ScriptedPrompts::saveFileName(QWidget *, const QString &caption, const QString &startName,
                                      const QString &filter)
{
    return takeFileName(QStringLiteral("save-file"), caption, startName, filter);
}

// Recorded at once in the calling thread, so the entry is there when the call returns.
void ScriptedPrompts::notice(QWidget *, const QString &title, const QString &text)
{
    QMutexLocker lock(&mutex);
    records.append({QStringLiteral("notice"), title, text});
}

// Operates the dialog without exec(): records the title, takes the next answer, fills in or
// selects, and presses OK. It touches the widgets in the calling thread, so call it from the GUI
// thread.
int ScriptedPrompts::runDialog(QDialog *dialog)
{
    // The lock covers only the record and the queue. It is released before the dialog is touched
    // because fill or the dialog's own slots may raise further prompts, which need the same mutex.
    DialogAnswer answer;
    {
        QMutexLocker lock(&mutex);
        records.append({QStringLiteral("dialog"), dialog->windowTitle(), QString()});
        if (!answers.isEmpty())
            answer = answers.takeFirst();
    }
    const int row = answer.row;
    if (row < 0) {
        dialog->reject();
        return dialog->result();
    }
    // A fill function takes precedence over the row. The row goes to the first list widget found,
    // and a dialog without one is simply confirmed.
    if (answer.fill)
        answer.fill(dialog);
    else if (auto *list = dialog->findChild<QListWidget *>())
        list->setCurrentRow(row);
    // Looks for the button by object name first and then for one whose text is exactly "OK".
    QAbstractButton *ok = dialog->findChild<QPushButton *>(QStringLiteral("pushButtonOK"));
    if (!ok) {
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            if (b->text() == QLatin1String("OK")) {
                ok = b;
                break;
            }
        }
    }
    // Clicking runs whatever the dialog has connected to its button, which accept() alone would
    // skip.
    if (ok)
        ok->click();
    else
        dialog->accept();
    // Read back from the dialog rather than assumed, since its click handler may decline to
    // accept.
    return dialog->result();
}

// An empty list means the user cancelled.
QStringList Prompts::openFileNames(QWidget *parent, const QString &caption, const QString &folder,
                                   const QString &filter)
{
    QStringList names;
    runInGuiThread([&] { names = QFileDialog::getOpenFileNames(parent, caption, folder, filter); });
    return names;
}

QString Prompts::itemChoice(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
                            int current, bool *ok)
{
    QString item;
    bool accepted = false;
    // The false argument makes the list read-only, so the answer is one of the items.
    runInGuiThread([&] { item = QInputDialog::getItem(parent, title, label, items, current, false, &accepted); });
    // The pointer is optional, which is why the dialog reports into a local variable first.
    if (ok)
        *ok = accepted;
    return item;
}

// An empty text can be a confirmed answer; *ok is what separates it from Cancel.
QString Prompts::textInput(QWidget *parent, const QString &title, const QString &label, const QString &text,
                           bool *ok)
{
    QString answer;
    bool accepted = false;
    runInGuiThread(
        [&] { answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &accepted); });
    if (ok)
        *ok = accepted;
    return answer;
}

int Prompts::intInput(QWidget *parent, const QString &title, const QString &label, int value, int minimum,
                      int maximum, int step, bool *ok)
{
    int answer = value;
    bool accepted = false;
    runInGuiThread(
        [&] { answer = QInputDialog::getInt(parent, title, label, value, minimum, maximum, step, &accepted); });
    if (ok)
        *ok = accepted;
    return answer;
}

// True only for Yes; closing the box counts as No.
bool Prompts::question(QWidget *parent, const QString &title, const QString &text)
{
    bool yes = false;
    runInGuiThread([&] {
        yes = QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    });
    return yes;
}

QString Prompts::existingDirectory(QWidget *parent, const QString &caption, const QString &startFolder)
{
    QString folder;
    runInGuiThread([&] { folder = QFileDialog::getExistingDirectory(parent, caption, startFolder); });
    return folder;
}

void Prompts::critical(QWidget *parent, const QString &title, const QString &text)
{
    runInGuiThread([&] { QMessageBox::critical(parent, title, text, QMessageBox::Ok); });
}

// Cancelling gives an invalid colour, and *ok is derived from that because the dialog has no
// separate flag. getColor() takes the initial colour ahead of the parent.
QColor Prompts::colour(QWidget *parent, const QString &title, const QColor &initial, bool *ok)
{
    QColor chosen;
    runInGuiThread([&] { chosen = QColorDialog::getColor(initial, parent, title); });
    if (ok)
        *ok = chosen.isValid();
    return chosen;
}

namespace prompts {

QColor colour(QWidget *parent, const QString &title, const QColor &initial, bool *ok)
{
    return current().colour(parent, title, initial, ok);
}

QString existingDirectory(QWidget *parent, const QString &caption, const QString &startFolder)
{
    return current().existingDirectory(parent, caption, startFolder);
}

void critical(QWidget *parent, const QString &title, const QString &text)
{
    current().critical(parent, title, text);
}

QStringList openFileNames(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    return current().openFileNames(parent, caption, folder, filter);
}

// The parameter is called row because one named current would hide the function current() that the
// body calls.
QString itemChoice(QWidget *parent, const QString &title, const QString &label, const QStringList &items, int row,
                   bool *ok)
{
    return current().itemChoice(parent, title, label, items, row, ok);
}

QString textInput(QWidget *parent, const QString &title, const QString &label, const QString &text, bool *ok)
{
    return current().textInput(parent, title, label, text, ok);
}

int intInput(QWidget *parent, const QString &title, const QString &label, int value, int minimum, int maximum,
             int step, bool *ok)
{
    return current().intInput(parent, title, label, value, minimum, maximum, step, ok);
}

bool question(QWidget *parent, const QString &title, const QString &text)
{
    return current().question(parent, title, text);
}

// Replaces the handler for the calling thread only and keeps the earlier one, so scopes can be
// nested. A null handler lets the thread fall back to the installed one.
ThreadScope::ThreadScope(Prompts *handler) : previous(threadHandler) { threadHandler = handler; }

// Has to run in the thread that created the scope, since threadHandler is a separate variable in
// each thread; nested scopes end in reverse order.
ThreadScope::~ThreadScope() { threadHandler = previous; }

} // namespace prompts

// One entry answers one openFileNames() call. This queue is separate from the single names of
// queueFileName().
void ScriptedPrompts::queueFileNames(const QStringList &names)
{
    QMutexLocker lock(&mutex);
    fileNameLists.append(names);
}

// An empty queue gives an empty list, the same as Cancel.
QStringList ScriptedPrompts::openFileNames(QWidget *, const QString &caption, const QString &folder,
                                           const QString &filter)
{
    QMutexLocker lock(&mutex);
    records.append({QStringLiteral("open-files"), caption, folder, filter});
    return fileNameLists.isEmpty() ? QStringList() : fileNameLists.takeFirst();
}

// Counts from 0 into the items offered; a negative row cancels the choice.
void ScriptedPrompts::queueItemRow(int row)
{
    QMutexLocker lock(&mutex);
    itemRows.append(row);
}

// A null string stands for Cancel, while an empty but non-null one confirms an empty field.
void ScriptedPrompts::queueText(const QString &text)
{
    QMutexLocker lock(&mutex);
    texts.append(text);
}

void ScriptedPrompts::queueQuestion(bool yes)
{
    QMutexLocker lock(&mutex);
    questionAnswers.append(yes);
}

// The value may lie outside the range of the later prompt; intInput() brings it inside.
void ScriptedPrompts::queueInt(int value)
{
    QMutexLocker lock(&mutex);
    intAnswers.append(value);
}

int ScriptedPrompts::intInput(QWidget *, const QString &title, const QString &label, int value, int minimum,
                              int maximum, int step, bool *ok)
{
    QMutexLocker lock(&mutex);
    // Value, minimum, maximum and step go into one text: 5, 0, 10 and 1 are recorded as "5 0 10
    // 1".
    records.append({QStringLiteral("int"), title, label,
                    QStringLiteral("%1 %2 %3 %4").arg(value).arg(minimum).arg(maximum).arg(step)});
    const bool accepted = !intAnswers.isEmpty();
    if (ok)
        *ok = accepted;
    // Keeps the answer within the range, as the dialog would: 42 with a range of 0 to 10 returns
    // 10. Without an answer the initial value comes back and *ok is false.
    return accepted ? qBound(minimum, intAnswers.takeFirst(), maximum) : value;
}

// The preselected row is ignored. The items are recorded one per line, and a queued row of 1 for
// "a", "b", "c" returns "b".
QString ScriptedPrompts::itemChoice(QWidget *, const QString &title, const QString &label, const QStringList &items,
                                    int, bool *ok)
{
    QMutexLocker lock(&mutex);
    records.append({QStringLiteral("item"), title, label, items.join(QLatin1Char('\n'))});
    // An empty queue becomes row -1 and so a cancelled choice.
    const int row = itemRows.isEmpty() ? -1 : itemRows.takeFirst();
    // OK on an empty list gives the empty text, as the dialog does.
    const bool accepted = row >= 0;
    if (ok)
        *ok = accepted;
    return accepted ? items.value(row) : QString();
}

// The text preset in the field is neither recorded nor used as the answer. With nothing queued the
// answer is null, so *ok becomes false.
QString ScriptedPrompts::textInput(QWidget *, const QString &title, const QString &label, const QString &, bool *ok)
{
    QMutexLocker lock(&mutex);
    records.append({QStringLiteral("text"), title, label});
    const QString answer = texts.isEmpty() ? QString() : texts.takeFirst();
    if (ok)
        *ok = !answer.isNull();
    return answer;
}

bool ScriptedPrompts::question(QWidget *, const QString &title, const QString &text)
{
    QMutexLocker lock(&mutex);
    records.append({QStringLiteral("question"), title, text});
    // Without a queued answer the reply is No, so an unexpected question does not confirm
    // anything.
    return questionAnswers.isEmpty() ? false : questionAnswers.takeFirst();
}

// The start folder is recorded where the file prompts record their start name, and the filter
// stays empty.
QString ScriptedPrompts::existingDirectory(QWidget *, const QString &caption, const QString &startFolder)
{
    return takeFileName(QStringLiteral("folder"), caption, startFolder, QString());
}

void ScriptedPrompts::critical(QWidget *, const QString &title, const QString &text)
{
    QMutexLocker lock(&mutex);
    records.append({QStringLiteral("critical"), title, text});
}

// An invalid colour, such as QColor(), plays the part of Cancel.
void ScriptedPrompts::queueColour(const QColor &colour)
{
    QMutexLocker lock(&mutex);
    colourAnswers.append(colour);
}

QColor ScriptedPrompts::colour(QWidget *, const QString &title, const QColor &initial, bool *ok)
{
    QMutexLocker lock(&mutex);
    // name() gives the form "#rrggbb", so the initial colour's transparency does not appear in the
    // record.
    records.append({QStringLiteral("colour"), title, initial.name()});
    const QColor answer = colourAnswers.isEmpty() ? QColor() : colourAnswers.takeFirst();
    if (ok)
        *ok = answer.isValid();
    return answer;
}

// All kept texts pass through here, so this and takeTexts() are the places that need the lock.
void RecordingPrompts::keep(const QString &text)
{
    QMutexLocker lock(&mutex);
    texts.append(text);
}

// Hands over the texts in the order they came and leaves the store empty, in one step under the
// lock; a text is returned once, and one arriving later waits for the next call.
QStringList RecordingPrompts::takeTexts()
{
    QMutexLocker lock(&mutex);
    QStringList out;
    out.swap(texts);
    return out;
}

// For messages the text alone is kept; the title and the parent are dropped.
void RecordingPrompts::warning(QWidget *, const QString &, const QString &text) { keep(text); }
void RecordingPrompts::information(QWidget *, const QString &, const QString &text) { keep(text); }
void RecordingPrompts::about(QWidget *, const QString &, const QString &text) { keep(text); }
void RecordingPrompts::notice(QWidget *, const QString &, const QString &text) { keep(text); }

// Answers as if cancelled and keeps nothing, not even the caption.
QString RecordingPrompts::openFileName(QWidget *, const QString &, const QString &, const QString &)
{
    return QString();
}

QString RecordingPrompts::saveFileName(QWidget *, const QString &, const QString &, const QString &)
{
    return QString();
}

// The dialog is neither shown nor changed; its title is kept and the caller sees a rejection.
int RecordingPrompts::runDialog(QDialog *dialog)
{
    keep(dialog->windowTitle());
    return QDialog::Rejected;
}

// Hands back the initial state, as if the user had not touched the box.
bool RecordingPrompts::warningWithCheckBox(QWidget *, const QString &, const QString &text, const QString &,
                                           bool checked)
{
    keep(text);
    return checked;
}

QStringList RecordingPrompts::openFileNames(QWidget *, const QString &, const QString &, const QString &)
{
    return QStringList();
}

// The input prompts keep their title, not the label, and report Cancel through *ok.
QString RecordingPrompts::itemChoice(QWidget *, const QString &title, const QString &, const QStringList &, int,
                                     bool *ok)
{
    keep(title);
    if (ok)
        *ok = false;
    return QString();
}

QString RecordingPrompts::textInput(QWidget *, const QString &title, const QString &, const QString &, bool *ok)
{
    keep(title);
    if (ok)
        *ok = false;
    return QString();
}

// Returns the initial value, so a caller that passes no ok pointer goes on with what it had.
int RecordingPrompts::intInput(QWidget *, const QString &title, const QString &, int value, int, int, int, bool *ok)
{
    keep(title);
    if (ok)
        *ok = false;
    return value;
}

// Always No, so an action that needs confirmation is not confirmed here.
bool RecordingPrompts::question(QWidget *, const QString &, const QString &text)
{
    keep(text);
    return false;
}

// Cancels like the file prompts, but does keep its caption.
QString RecordingPrompts::existingDirectory(QWidget *, const QString &caption, const QString &)
{
    keep(caption);
    return QString();
}

void RecordingPrompts::critical(QWidget *, const QString &, const QString &text) { keep(text); }

// The invalid colour and *ok = false agree, so callers may test either one.
QColor RecordingPrompts::colour(QWidget *, const QString &title, const QColor &, bool *ok)
{
    keep(title);
    if (ok)
        *ok = false;
    return QColor();
}
