#pragma once

#include "ui_savesceneoption.h"

#include <QStandardItemModel>
#include <QStringList>
#include <QWidget>

class IQGroupFilter;

// One module page of the "Save to File" window.
struct PageEntry
{
    QString module;
    QString path;
    QString owner;
    bool owned = false;
};

// "Save to File": the target sub scene, the module pages it will own and the pages
// whose working values differ from their owner scene. Parentless, application-modal,
// deleted on close; the main window runs the save.
class SaveSceneOptionWindow : public QWidget
{
    Q_OBJECT
public:
    SaveSceneOptionWindow();

    // Fills the page tree and the difference list from the document.
    void fill(IQGroupFilter *document);
    // The paths of the checked page rows, module by module.
    QStringList selectedPages() const;

    // The page entries of every path of the document's page list, in order.
    static QList<PageEntry> pageEntries(IQGroupFilter *document);
    // True when the working values at the page differ from its owner scene's.
    static bool pageDiffers(IQGroupFilter *document, const PageEntry &entry);

    Ui::SaveSceneOptionUI ui;
    QStandardItemModel *pageModel = nullptr;
    QStandardItemModel *differenceModel = nullptr;

private:
    void onItemChanged(QStandardItem *item);
    void setCheck(QStandardItem *item, Qt::CheckState state);
    // Checked when all `total` are, unchecked when none is, partly otherwise.
    static Qt::CheckState combinedState(int checked, int total);
    // "all" after the page rows: every page, none or some checked (its own change ignored).
    void updateAllBox();
    bool m_settingChecks = false;
};
