// The prompts handler: default boxes run in the GUI thread; the scripted user answers dialogs.
#include "prompts.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The worker blocks until its box is answered, and the box needs the GUI thread's event loop. This
// thread therefore plays both parts: it pumps events so the box can open, and a timer closes it.
TEST(Prompts, DefaultBoxFromWorkerRunsInGuiThread)
{
    QThread *boxThread = nullptr;
    QString boxText;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // The timer also fires inside the box's own modal loop. Ticks before the box appears find
        // no active modal widget and do nothing.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxThread = box->thread();
            boxText = box->text();
            box->done(QMessageBox::Ok);
        }
    });
    closer.start(20);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        prompts::information(nullptr, "Hint", "from worker");
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    // Joining straight away would deadlock, because the worker waits for events that only this
    // thread can process. The time limit ends the pumping if the box is never answered.
    while (!done && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(boxThread, qApp->thread());
    EXPECT_EQ(boxText, "from worker");
}

// Goes through the notice three ways: shown directly, requested from a worker, and taken over by a
// scripted handler.
TEST(Prompts, DefaultNoticeShowsWithoutWaitingAndDeletesItselfOnClose)
{
    QWidget parent;
    prompts::notice(&parent, "Warning", "Please load IQ file first.");
    QMessageBox *box = parent.findChild<QMessageBox *>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->windowTitle(), "Warning");
    EXPECT_EQ(box->text(), "Please load IQ file first.");
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().first()->text(), "OK");
    EXPECT_EQ(box->buttonRole(box->buttons().first()), QMessageBox::RejectRole);
    QPointer<QMessageBox> watched(box);
    box->buttons().first()->click();
    // No event loop is running here, so the deletion requested by closing the box has to be
    // delivered by hand. The QPointer then turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());

    // From a worker the box is queued to the GUI thread; the worker does not wait for it.
    std::thread worker([&] { prompts::notice(&parent, "Warning", "from worker"); });
    // The join returns although no events are being processed, which proves that the worker
    // doesn't wait. The box exists only after the processEvents call below.
    worker.join();
    EXPECT_EQ(parent.findChild<QMessageBox *>(), nullptr);
    QCoreApplication::processEvents();
    QMessageBox *queued = parent.findChild<QMessageBox *>();
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(queued->text(), "from worker");

    // From here until it is destroyed, the scripted handler receives the prompts, so no real box
    // opens.
    ScriptedPrompts scripted;
    prompts::notice(&parent, "Warning", "scripted");
    ASSERT_EQ(scripted.shown().size(), 1);
    EXPECT_EQ(scripted.shown().first().kind, "notice");
    EXPECT_EQ(scripted.shown().first().text, "scripted");
}

// A small dialog for the scripted user to answer. The dialog member must stay first, because the
// list and button are created with it as parent; it also deletes them, so the raw pointers need no
// cleanup.
struct ListDialog
{
    QDialog dialog;
    QListWidget *list = new QListWidget(&dialog);
    QPushButton *ok = new QPushButton("OK", &dialog);
    ListDialog()
    {
        dialog.setWindowTitle("Pick");
        list->addItems({"a", "b", "c"});
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    }
};

// Answers are used up in the order they were queued, one per dialog. Three dialogs and one warning
// are recorded in call order, so the warning is at index 3.
TEST(Prompts, ScriptedUserPicksRowsRejectsAndRecords)
{
    ScriptedPrompts script;
    script.queueDialogRow(2);
    script.queueDialogReject();
    ListDialog first;
    EXPECT_EQ(prompts::runDialog(&first.dialog), QDialog::Accepted);
    EXPECT_EQ(first.list->currentRow(), 2);
    ListDialog second;
    EXPECT_EQ(prompts::runDialog(&second.dialog), QDialog::Rejected);
    ListDialog third; // empty queue rejects
    EXPECT_EQ(prompts::runDialog(&third.dialog), QDialog::Rejected);
    prompts::warning(nullptr, "Error", "Scene name is empty!");
    const auto shown = script.shown();
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown.at(0).kind, "dialog");
    EXPECT_EQ(shown.at(0).title, "Pick");
    EXPECT_EQ(shown.at(3).kind, "warning");
    EXPECT_EQ(shown.at(3).title, "Error");
    EXPECT_EQ(shown.at(3).text, "Scene name is empty!");
}

TEST(Prompts, ScriptedFileDialogsAboutAndFilledDialog)
{
    ScriptedPrompts script;
    script.queueFileName("/tmp/a.raw");
    EXPECT_EQ(prompts::openFileName(nullptr, "", "", ""), "/tmp/a.raw");
    EXPECT_EQ(prompts::saveFileName(nullptr, "Save As", "/tmp/c", "Image Files (*.bmp)"), ""); // empty queue cancels
    // A queued empty name looks to the caller just like the cancel from an empty queue.
    script.queueFileName("");
    EXPECT_EQ(prompts::openFileName(nullptr, "", "", ""), "");
    prompts::about(nullptr, "file unknown", "file can not be recognized");
    // The function gets the dialog while it is being answered, changes it as a user would, and the
    // dialog then counts as accepted.
    script.queueDialogFill([](QDialog *d) { d->findChild<QListWidget *>()->setCurrentRow(1); });
    ListDialog filled;
    EXPECT_EQ(prompts::runDialog(&filled.dialog), QDialog::Accepted);
    EXPECT_EQ(filled.list->currentRow(), 1);

    const auto shown = script.shown();
    ASSERT_EQ(shown.size(), 5);
    EXPECT_EQ(shown.at(0).kind, "open-file");
    EXPECT_EQ(shown.at(1).kind, "save-file");
    EXPECT_EQ(shown.at(1).title, "Save As");
    // For file prompts, the recorded text is the starting path.
    EXPECT_EQ(shown.at(1).text, "/tmp/c");
    EXPECT_EQ(shown.at(1).filter, "Image Files (*.bmp)");
    EXPECT_EQ(shown.at(3).kind, "about");
    EXPECT_EQ(shown.at(3).text, "file can not be recognized");
    EXPECT_EQ(shown.at(4).kind, "dialog");
}

// Handlers nest like a stack: each one puts back the handler it found, so they must be destroyed
// in reverse order of creation. The block scopes guarantee that.
TEST(Prompts, ScriptedHandlerRestoresPrevious)
{
    Prompts *before = &prompts::current();
    {
        ScriptedPrompts outer;
        {
            ScriptedPrompts inner;
            EXPECT_EQ(&prompts::current(), &inner);
        }
        EXPECT_EQ(&prompts::current(), &outer);
    }
    EXPECT_EQ(&prompts::current(), before);
}

} // namespace

TEST(Prompts, ScriptedItemTextAndQuestionAnswersAndTheirCancels)
{
    ScriptedPrompts script;
    const QStringList items{"imx1", "imx2"};
    // Starts out true so that a cancel has to change it; a call that left it alone would fail the
    // check.
    bool ok = true;
    // Empty queues cancel (and a question answers No).
    EXPECT_EQ(prompts::itemChoice(nullptr, "T", "L", items, 0, &ok), QString());
    EXPECT_FALSE(ok);
    EXPECT_EQ(prompts::textInput(nullptr, "T", "L", QString(), &ok), QString());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(prompts::question(nullptr, "Q", "sure?"));

    // Each kind of prompt has its own queue, so only the order within a kind matters. A row of -1
    // stands for cancelling.
    script.queueItemRow(1);
    script.queueItemRow(-1);
    script.queueText(QStringLiteral("")); // an empty name is an answer
    script.queueText(QString());          // null: cancel
    script.queueQuestion(true);
    EXPECT_EQ(prompts::itemChoice(nullptr, "T", "L", items, 0, &ok), QStringLiteral("imx2"));
    EXPECT_TRUE(ok);
    prompts::itemChoice(nullptr, "T", "L", items, 0, &ok);
    EXPECT_FALSE(ok);
    // An empty and a null QString compare equal, so the returned text can't tell an empty answer
    // from a cancel. Only ok does.
    EXPECT_EQ(prompts::textInput(nullptr, "T", "L", QString(), &ok), QString(""));
    EXPECT_TRUE(ok);
    prompts::textInput(nullptr, "T", "L", QString(), &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(prompts::question(nullptr, "Q", "sure?"));

    const QList<ScriptedPrompts::Shown> shown = script.shown();
    // Three cancelled prompts and five answered ones: cancelled prompts are recorded too.
    ASSERT_EQ(shown.size(), 8);
    EXPECT_EQ(shown.at(0).kind, QStringLiteral("item"));
    // An item prompt keeps its choices in the filter field, one per line.
    EXPECT_EQ(shown.at(0).filter, QStringLiteral("imx1\nimx2"));
    EXPECT_EQ(shown.at(1).kind, QStringLiteral("text"));
    EXPECT_EQ(shown.at(2).kind, QStringLiteral("question"));
    EXPECT_EQ(shown.at(2).text, QStringLiteral("sure?"));
}

// This handler has no answers to give: it cancels and notes one text per prompt, the title for a
// choice or an input and the message for a question.
TEST(Prompts, RecordingHandlerCancelsTheNewKinds)
{
    RecordingPrompts recording;
    prompts::ThreadScope scope(&recording);
    bool ok = true;
    prompts::itemChoice(nullptr, "Choose", "L", {"a"}, 0, &ok);
    EXPECT_FALSE(ok);
    // Set back to true, because the previous cancel left it false and would hide a call that
    // doesn't touch it.
    ok = true;
    prompts::textInput(nullptr, "Name", "L", QString(), &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(prompts::question(nullptr, "Q", "overwrite?"));
    EXPECT_EQ(recording.takeTexts(), (QStringList{"Choose", "Name", "overwrite?"}));
}

TEST(Prompts, ScriptedIntegerInputKeepsItsRangeAndCancelsOnAnEmptyQueue)
{
    ScriptedPrompts script;
    bool ok = true;
    // A cancelled input returns the starting value, here 12, so callers have to look at ok and not
    // at the number.
    EXPECT_EQ(prompts::intInput(nullptr, "Options", "Set size:", 12, 1, 20, 1, &ok), 12);
    EXPECT_FALSE(ok);
    script.queueInt(20);
    // The range is 1 to 20, so the queued 21 comes back as 20 and the -3 as 1, both as accepted
    // answers.
    script.queueInt(21); // not offered: the input stops at its maximum
    script.queueInt(-3);
    EXPECT_EQ(prompts::intInput(nullptr, "Options", "Set size:", 12, 1, 20, 1, &ok), 20);
    EXPECT_TRUE(ok);
    EXPECT_EQ(prompts::intInput(nullptr, "Options", "Set size:", 12, 1, 20, 1, &ok), 20);
    EXPECT_EQ(prompts::intInput(nullptr, "Options", "Set size:", 12, 1, 20, 1, &ok), 1);
    const QList<ScriptedPrompts::Shown> shown = script.shown();
    ASSERT_EQ(shown.size(), 4);
    // The filter field holds the starting value, minimum, maximum and step, in that order.
    EXPECT_EQ(shown.at(1).kind + "|" + shown.at(1).title + "|" + shown.at(1).text + "|" + shown.at(1).filter,
              QStringLiteral("int|Options|Set size:|12 1 20 1"));

    RecordingPrompts recording;
    // The scope takes precedence over the scripted handler that is still installed. It is declared
    // after the recorder, so it ends before the recorder is destroyed.
    prompts::ThreadScope scope(&recording);
    ok = true;
    EXPECT_EQ(prompts::intInput(nullptr, "Width", "L", 3, 1, 10, 1, &ok), 3);
    EXPECT_FALSE(ok);
    EXPECT_EQ(recording.takeTexts(), QStringList{"Width"});
}

TEST(Prompts, ScriptedMultiSelectionAnswersFromItsQueueAndRecords)
{
    ScriptedPrompts scripted;
    // The whole list is a single answer, used up by one call.
    scripted.queueFileNames({QStringLiteral("/d/a.json"), QStringLiteral("/d/b.json")});
    EXPECT_EQ(prompts::openFileNames(nullptr, QStringLiteral("Select IQ Files"), QStringLiteral("/d"),
                                     QStringLiteral("Json File(*.json)")),
              (QStringList{"/d/a.json", "/d/b.json"}));
    // An empty queue cancels.
    EXPECT_TRUE(prompts::openFileNames(nullptr, QStringLiteral("Again"), QStringLiteral("/e"), QString()).isEmpty());
    const QList<ScriptedPrompts::Shown> shown = scripted.shown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].kind, QStringLiteral("open-files"));
    EXPECT_EQ(shown[0].title, QStringLiteral("Select IQ Files"));
    EXPECT_EQ(shown[0].text, QStringLiteral("/d"));
    EXPECT_EQ(shown[0].filter, QStringLiteral("Json File(*.json)"));
    EXPECT_EQ(shown[1].title, QStringLiteral("Again"));
}

// Two flags keep the threads in step: the main thread waits until the worker's scope is active,
// and the worker holds its scope open until the main thread has shown its own message. Without
// them the two scopes of validity might never overlap and the test would prove nothing.
TEST(Prompts, AThreadScopeAnswersOnItsOwnThreadOnly)
{
    ScriptedPrompts scripted;
    RecordingPrompts recorder;
    std::atomic<bool> scoped{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        prompts::ThreadScope quiet(&recorder);
        scoped = true;
        prompts::warning(nullptr, QStringLiteral("Error"), QStringLiteral("Scene name is empty!"));
        EXPECT_TRUE(prompts::openFileName(nullptr, QStringLiteral("c"), QString(), QString()).isEmpty());
        EXPECT_TRUE(prompts::warningWithCheckBox(nullptr, QStringLiteral("W"), QStringLiteral("kept"), QString(), true));
        while (!done)
            std::this_thread::yield();
    });
    while (!scoped)
        std::this_thread::yield();
    // The GUI thread still reaches the installed handler while the worker's scope lives.
    prompts::information(nullptr, QStringLiteral("Info"), QStringLiteral("main"));
    done = true;
    worker.join();
    // The file prompt cancelled in the worker leaves no entry here; the two warnings do. Taking
    // the texts also empties the recorder, as the second call shows.
    EXPECT_EQ(recorder.takeTexts(), (QStringList{"Scene name is empty!", "kept"}));
    EXPECT_TRUE(recorder.takeTexts().isEmpty());
    // Only the main thread's message is here, so nothing from the worker leaked to the installed
    // handler.
    ASSERT_EQ(scripted.shown().size(), 1);
    EXPECT_EQ(scripted.shown()[0].text, QStringLiteral("main"));
}

// The folder chooser draws on the same queue as the single-file prompts. The one queued name
// answers the first call, and the second finds the queue empty and cancels, yet both are recorded,
// which puts the critical box at index 2.
TEST(Prompts, FolderChooserAnswersFromTheFileQueueAndCriticalBoxesAreRecorded)
{
    ScriptedPrompts scripted;
    scripted.queueFileName(QStringLiteral("/captures/d65"));
    EXPECT_EQ(prompts::existingDirectory(nullptr, QStringLiteral("Select Folder"), QStringLiteral("/captures")),
              QStringLiteral("/captures/d65"));
    EXPECT_EQ(prompts::existingDirectory(nullptr, QStringLiteral("Select Folder"), QStringLiteral("/x")), QString());
    prompts::critical(nullptr, QStringLiteral("Error"), QStringLiteral("Disk full."));

    const QList<ScriptedPrompts::Shown> shown = scripted.shown();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown.at(0).kind, QStringLiteral("folder"));
    EXPECT_EQ(shown.at(0).title, QStringLiteral("Select Folder"));
    EXPECT_EQ(shown.at(0).text, QStringLiteral("/captures"));
    EXPECT_EQ(shown.at(2).kind, QStringLiteral("critical"));
    EXPECT_EQ(shown.at(2).text, QStringLiteral("Disk full."));

    RecordingPrompts recording;
    prompts::ThreadScope scope(&recording);
    EXPECT_EQ(prompts::existingDirectory(nullptr, QStringLiteral("Pick"), QString()), QString());
    prompts::critical(nullptr, QStringLiteral("Error"), QStringLiteral("bad"));
    // The recorder notes a folder chooser by its title and a critical box by its message.
    EXPECT_EQ(recording.takeTexts(), (QStringList{"Pick", "bad"}));
}
