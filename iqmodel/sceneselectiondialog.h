#pragma once

#include <QDialog>
#include <QStringList>

namespace Ui {
class SceneSelectionDialog;
}

// The modal list of scene keys shown when an IQ file is opened.
class SceneSelectionDialog : public QDialog
{
    Q_OBJECT
public:
    SceneSelectionDialog(const QStringList &sceneKeys, QWidget *parent = nullptr);
    ~SceneSelectionDialog() override;

    QString selectedScene() const { return selected; }

private slots:
    void ok_on_clicked();
    void cancel_on_clicked();

private:
    Ui::SceneSelectionDialog *ui;
    QString selected;
};
