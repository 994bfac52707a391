/*
 * Lets the user pick a target sub scene and the module pages it will own. Page entries are derived
 * from the document's path list, grouped by module into a checkable tree, and compared with their
 * owner scene to fill a separate list of differences. After filling, a change to a module or to
 * "all" is passed down to the page rows, whose check states are the actual selection that is read
 * back. A shared flag keeps these programmatic changes from being handled as new clicks, and row 0
 * of the tree is reserved for "all".
 */
#include "savesceneoptionwindow.h"

#include "cjson_utils.h"
#include "iqgroupfilter.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <cjson/cJSON.h>

SaveSceneOptionWindow::SaveSceneOptionWindow()
{
    ui.setupUi(this);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_QuitOnClose, false);
    // Closing destroys the object, so it must be created on the heap, and a pointer kept past the
    // close would dangle.
    setAttribute(Qt::WA_DeleteOnClose);

    // The validator matches the whole text, so typed names hold only letters, digits and
    // underscores: "night_1" passes, "night 1" does not. Text put in by setText is not filtered.
    const QRegularExpression name(QStringLiteral("\\w+$"));
    ui.lineEditCurrentSceneName->setValidator(new QRegularExpressionValidator(name, ui.lineEditCurrentSceneName));
    ui.lineEditCreateSceneName->setValidator(new QRegularExpressionValidator(name, ui.lineEditCreateSceneName));

    // Exactly one of the two choices is checked.
    connect(ui.checkBoxSaveToCurrent, &QCheckBox::clicked, this, [this](bool on) {
        // The clicked signal comes from user clicks and not from setChecked, so the two handlers
        // do not trigger each other.
        ui.lineEditCurrentSceneName->setEnabled(on);
        ui.checkBoxCreateNewScene->setChecked(!on);
        ui.lineEditCreateSceneName->setEnabled(!on);
    });
    connect(ui.checkBoxCreateNewScene, &QCheckBox::clicked, this, [this](bool on) {
        ui.lineEditCreateSceneName->setEnabled(on);
        ui.checkBoxSaveToCurrent->setChecked(!on);
        ui.lineEditCurrentSceneName->setEnabled(!on);
    });
}

QList<PageEntry> SaveSceneOptionWindow::pageEntries(IQGroupFilter *document)
{
    QList<PageEntry> entries;
    const SceneInfo &current = document->currentScene;
    // A page the current sub scene does not own is credited to its base scene.
    const QString mainOwner = document->scenes.value(current.baseKey).subName;
    for (const QString &path : document->sceneParamPaths) {
        PageEntry entry;
        // Section 0 is the empty text before the leading slash, so "/a/b" gives module "a".
        entry.module = path.section(QLatin1Char('/'), 1, 1);
        entry.path = path;
        entry.owned = current.paramPaths.contains(path);
        entry.owner = entry.owned ? current.subName : mainOwner;
        entries.append(entry);
    }
    return entries;
}

bool SaveSceneOptionWindow::pageDiffers(IQGroupFilter *document, const PageEntry &entry)
{
    const SceneInfo &current = document->currentScene;
    // The comparison is against the scene the values come from: the current one for an owned page,
    // otherwise its base.
    const QString ownerKey = entry.owned ? current.key : current.baseKey;
    cJSON *ownerIsp = IQGroupFilter::FindSceneIspNode(document->scenes.value(ownerKey).node);
    cJSON *workingIsp = IQGroupFilter::FindSceneIspNode(
        IQGroupFilter::GetJsonNode(QStringLiteral("/main_scene/0/sub_scene/0"), document->jsonUI));
    cJSON *owner = ownerIsp ? IQGroupFilter::GetJsonNode(entry.path, ownerIsp) : nullptr;
    cJSON *working = workingIsp ? IQGroupFilter::GetJsonNode(entry.path, workingIsp) : nullptr;
    cJSON *patch = owner && working ? cJSONUtils_GeneratePatchesNoSort(owner, working) : nullptr;
    // A page missing on either side yields no patch and counts as not differing.
    if (!patch)
        return false;
    bool differs = false;
    for (const cJSON *op = patch->child; op && !differs; op = op->next) {
        const cJSON *kind = cJSON_GetObjectItemCaseSensitive(op, "op");
        const cJSON *path = cJSON_GetObjectItemCaseSensitive(op, "path");
        const QString kindText = cJSON_IsString(kind) ? iqjson::textOf(kind->valuestring) : QString();
        const QString pathText = cJSON_IsString(path) ? iqjson::textOf(path->valuestring) : QString();
        // Added or removed members do not count, nor do paths ending in "_len". A "replace" at
        // "/x/gain" makes the page differ; one at "/x/gain_len" does not.
        if (kindText == QLatin1String("add") || kindText == QLatin1String("remove"))
            continue;
        if (pathText.endsWith(QLatin1String("_len")))
            continue;
        differs = true;
    }
    // The patch is a separate tree owned here; the texts compared above were copied into QStrings.
    cJSON_Delete(patch);
    return differs;
}

void SaveSceneOptionWindow::fill(IQGroupFilter *document)
{
    ui.lineEditCurrentSceneName->setText(document->currentScene.subName);

    pageModel = new QStandardItemModel(this);
    pageModel->setHorizontalHeaderLabels(QStringLiteral("Module Pages,Owner Scene").split(QLatin1Char(',')));
    auto *all = new QStandardItem(QStringLiteral("all"));
    all->setCheckable(true);
    all->setEditable(false);
    all->setCheckState(Qt::Unchecked);
    pageModel->appendRow({all, new QStandardItem()});

    QStringList differing;
    // The map sorts by name, so this list keeps the modules in the order the document first
    // mentions them.
    QStringList moduleOrder;
    QMap<QString, QList<PageEntry>> byModule;
    for (const PageEntry &entry : pageEntries(document)) {
        if (!byModule.contains(entry.module))
            moduleOrder.append(entry.module);
        byModule[entry.module].append(entry);
        if (pageDiffers(document, entry))
            differing.append(entry.path);
    }
    for (const QString &module : qAsConst(moduleOrder)) {
        auto *moduleItem = new QStandardItem(module);
        moduleItem->setCheckable(true);
        moduleItem->setEditable(false);
        int owned = 0;
        const QList<PageEntry> &pages = byModule[module];
        for (const PageEntry &entry : pages) {
            auto *page = new QStandardItem(entry.path);
            page->setEditable(false);
            // The user cannot toggle a page alone, but the check state set next still shows its
            // box. Pages change through their module or "all".
            page->setCheckable(false);
            page->setCheckState(entry.owned ? Qt::Checked : Qt::Unchecked);
            auto *owner = new QStandardItem(entry.owner);
            owner->setEditable(false);
            moduleItem->appendRow({page, owner});
            owned += entry.owned ? 1 : 0;
        }
        moduleItem->setCheckState(combinedState(owned, pages.size()));
        pageModel->appendRow({moduleItem, new QStandardItem()});
    }
    updateAllBox();
    ui.treeView->setModel(pageModel);
    ui.treeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui.treeView->expandAll();

    differenceModel = new QStandardItemModel(this);
    for (const QString &path : qAsConst(differing))
        differenceModel->appendRow(new QStandardItem(path));
    ui.listView->setModel(differenceModel);

    // Connected last, so the check states set while filling do not reach the handler.
    connect(pageModel, &QStandardItemModel::itemChanged, this, &SaveSceneOptionWindow::onItemChanged);
}

Qt::CheckState SaveSceneOptionWindow::combinedState(int checked, int total)
{
    // 3 of 3 gives checked, 0 of 3 unchecked, 2 of 3 partly. A total of 0 would give checked, so
    // updateAllBox handles that case itself.
    return checked == total ? Qt::Checked : checked == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
}

void SaveSceneOptionWindow::updateAllBox()
{
    int checked = 0;
    int total = 0;
    for (int m = 1; m < pageModel->rowCount(); ++m) {
        QStandardItem *module = pageModel->item(m);
        for (int p = 0; p < module->rowCount(); ++p, ++total)
            checked += module->child(p)->checkState() == Qt::Checked ? 1 : 0;
    }
    // The old value is restored rather than cleared because onItemChanged calls this with the flag
    // already set and still needs it.
    const bool wasSetting = m_settingChecks;
    m_settingChecks = true;
    setCheck(pageModel->item(0), total == 0 ? Qt::Unchecked : combinedState(checked, total));
    m_settingChecks = wasSetting;
}

void SaveSceneOptionWindow::setCheck(QStandardItem *item, Qt::CheckState state)
{
    if (item)
        item->setCheckState(state);
}

void SaveSceneOptionWindow::onItemChanged(QStandardItem *item)
{
    // The handler's own changes are not user choices.
    if (m_settingChecks || !item || item->parent() || item->column() != 0)
        return;
    // Children get only checked or unchecked; a partial state is treated as unchecked.
    const Qt::CheckState state = item->checkState() == Qt::Checked ? Qt::Checked : Qt::Unchecked;
    // Without the flag, each setCheck below would re-enter this handler through itemChanged.
    m_settingChecks = true;
    if (item->row() == 0) {
        for (int m = 1; m < pageModel->rowCount(); ++m) {
            QStandardItem *module = pageModel->item(m);
            setCheck(module, state);
            for (int p = 0; p < module->rowCount(); ++p)
                setCheck(module->child(p), state);
        }
    } else {
        for (int p = 0; p < item->rowCount(); ++p)
            setCheck(item->child(p), state);
        // "all" shows whether every page, none or some are chosen.
        updateAllBox();
    }
    m_settingChecks = false;
}

QStringList SaveSceneOptionWindow::selectedPages() const
{
    QStringList pages;
    // Before fill there is no model, and the result is empty. Right after fill it holds the pages
    // the current sub scene already owns.
    for (int m = 1; pageModel && m < pageModel->rowCount(); ++m) {
        QStandardItem *module = pageModel->item(m);
        for (int p = 0; p < module->rowCount(); ++p)
            if (module->child(p)->checkState() == Qt::Checked)
                pages.append(module->child(p)->text());
    }
    return pages;
}
