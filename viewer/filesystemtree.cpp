/*
 * Shows the file system as a tree and lets a drag pass over it without changing files. The row
 * picked up is remembered when the drag enters, because moving over the tree shifts the current
 * row; the drop then puts it back.
 */
#include "filesystemtree.h"

#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>

bool FileSystemModel::hasChildren(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return false;
    if (!parent.isValid())
        return true;
    if (flags(parent) & Qt::ItemNeverHasChildren)
        return false;
    // The iterator stops at the first entry, so a large folder is not listed in full. Without
    // NoDotAndDotDot the entries "." and ".." could make an empty folder look filled.
    QDirIterator it(filePath(parent), filter() | QDir::NoDotAndDotDot);
    return it.hasNext();
}

FileSystemTree::FileSystemTree(QWidget *parent) : QTreeView(parent), model_(new FileSystemModel(this))
{
    model_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
    model_->setRootPath(QString()); // the drives; on Linux "/" is the one root
    setModel(model_);
    setAcceptDrops(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The model supplies these columns, so they are hidden after setModel; column 0 holds the
    // names.
    for (int column = 1; column <= 3; ++column)
        setColumnHidden(column, true);
    setHeaderHidden(true);
    connect(this, &QTreeView::expanded, this, &FileSystemTree::resizeTreeColumn);
    connect(this, &QTreeView::collapsed, this, &FileSystemTree::resizeTreeColumn);
}

void FileSystemTree::resizeTreeColumn(QModelIndex index)
{
    // The width is refitted first, then the toggled folder is scrolled into view at the new width.
    resizeColumnToContents(0);
    scrollTo(index, QAbstractItemView::EnsureVisible);
}

void FileSystemTree::dragEnterEvent(QDragEnterEvent *event)
{
    const QModelIndexList rows = selectionModel()->selectedRows(0);
    if (rows.isEmpty()) {
        event->ignore(); // nothing was picked up: nothing may land here
        return;
    }
    dragSource_ = rows.first();
    event->acceptProposedAction();
}

void FileSystemTree::dragMoveEvent(QDragMoveEvent *event)
{
    // The current row follows the pointer, which is why dragSource_ had to be saved on entry.
    setCurrentIndex(indexAt(event->pos()));
    if (dragSource_.isValid())
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileSystemTree::dropEvent(QDropEvent *event)
{
    // source() is null for a drag from another program; the current row then stays where the
    // pointer left it.
    restoreAfterDrop(event->source() != nullptr);
    // Nothing is copied or moved, and the drag's source must not remove anything either.
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
}

void FileSystemTree::restoreAfterDrop(bool fromThisProgram)
{
    if (fromThisProgram)
        setCurrentIndex(dragSource_);
}
