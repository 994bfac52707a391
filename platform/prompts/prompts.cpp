#include "prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAtomicPointer>
#include <QDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

namespace {

// Runs fn in the GUI thread and waits for it; directly when already there.
template <typename Fn>
void runInGuiThread(Fn fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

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
    int runDialog(QDialog *dialog) override
    {
        int result = QDialog::Rejected;
        runInGuiThread([&] { result = dialog->exec(); });
        return result;
    }
};

DefaultPrompts defaultPrompts;
QAtomicPointer<Prompts> installed;

} // namespace

namespace prompts {

void install(Prompts *handler) { installed.storeRelease(handler); }

Prompts &current()
{
    Prompts *p = installed.loadAcquire();
    return p ? *p : defaultPrompts;
}

void warning(QWidget *parent, const QString &title, const QString &text)
{
    current().warning(parent, title, text);
}

void information(QWidget *parent, const QString &title, const QString &text)
{
    current().information(parent, title, text);
}

int runDialog(QDialog *dialog) { return current().runDialog(dialog); }

} // namespace prompts

ScriptedPrompts::ScriptedPrompts() : previous(installed.loadAcquire()) { prompts::install(this); }

ScriptedPrompts::~ScriptedPrompts() { prompts::install(previous); }

void ScriptedPrompts::queueDialogRow(int row)
{
    QMutexLocker lock(&mutex);
    answers.append(row);
}

void ScriptedPrompts::queueDialogReject() { queueDialogRow(-1); }

QList<ScriptedPrompts::Shown> ScriptedPrompts::shown() const
{
    QMutexLocker lock(&mutex);
    return records;
}

void ScriptedPrompts::clear()
{
    QMutexLocker lock(&mutex);
    records.clear();
    answers.clear();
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

int ScriptedPrompts::runDialog(QDialog *dialog)
{
    int row = -1;
    {
        QMutexLocker lock(&mutex);
        records.append({QStringLiteral("dialog"), dialog->windowTitle(), QString()});
        if (!answers.isEmpty())
            row = answers.takeFirst();
    }
    if (row < 0) {
        dialog->reject();
        return dialog->result();
    }
    if (auto *list = dialog->findChild<QListWidget *>())
        list->setCurrentRow(row);
    QAbstractButton *ok = dialog->findChild<QPushButton *>(QStringLiteral("pushButtonOK"));
    if (!ok) {
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            if (b->text() == QLatin1String("OK")) {
                ok = b;
                break;
            }
        }
    }
    if (ok)
        ok->click();
    else
        dialog->accept();
    return dialog->result();
}
