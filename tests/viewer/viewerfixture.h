#pragma once
// The viewer window tests' fixture: a temporary working folder with config/ as the current folder,
// scripted prompts and one viewer window, made on first use.

#include "customformatdialog.h"
#include "prompts.h"
#include "rawfixtures.h"
#include "vximageviewer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class ViewerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir(work.path()).mkpath("config"));
        QDir::setCurrent(work.path());
    }
    void TearDown() override
    {
        viewer.reset();
        QDir::setCurrent(previous);
    }
    VXImageViewer &window()
    {
        if (!viewer) {
            viewer = std::make_unique<VXImageViewer>();
            viewer->show();
            QApplication::processEvents();
        }
        return *viewer;
    }
    QString write(const QString &name, const fixtures::Bytes &bytes)
    {
        const QString p = work.filePath(name);
        EXPECT_TRUE(fixtures::writeFile(p.toStdString(), bytes));
        return p;
    }
    // The format dialog answered with this format: it opens on the shared format, OK keeps it.
    void answerFormat(const UserRawFormat &f)
    {
        sharedUserFormat() = f;
        script.queueDialogRow(0);
    }

    QTemporaryDir work;
    QString previous;
    ScriptedPrompts script;
    std::unique_ptr<VXImageViewer> viewer;
};

// The action of that text in menu or its sub-menus.
inline QAction *menuAction(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction *inner = menuAction(a->menu(), text))
                return inner;
    }
    return nullptr;
}
