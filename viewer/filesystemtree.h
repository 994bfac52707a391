#pragma once
// The folder tree of the viewer's "File System" dock: one column of drives, folders and files over
// its own model, several rows selectable, rows draggable out of it; a drop on the tree itself
// copies or moves nothing. GUI thread only.

#include <QFileSystemModel>
#include <QModelIndex>
#include <QTreeView>

class FileSystemModel : public QFileSystemModel {
    Q_OBJECT
public:
    using QFileSystemModel::QFileSystemModel;

    // A folder has children only when it holds an entry the tree would show.
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
};

class FileSystemTree : public QTreeView {
    Q_OBJECT
public:
    explicit FileSystemTree(QWidget *parent = nullptr);

    FileSystemModel *fileSystemModel() const { return model_; }
    // All visible columns of all selected rows (the compare command reads them).
    using QTreeView::selectedIndexes;
    // The first selected row when the current drag entered the tree; invalid before.
    QModelIndex dragSourceIndex() const { return dragSource_; }

public slots:
    void resizeTreeColumn(QModelIndex index);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // A drop whose drag started in this program puts the dragged row back as the current one.
    void restoreAfterDrop(bool fromThisProgram);

private:
    FileSystemModel *model_;
    QModelIndex dragSource_;
};
