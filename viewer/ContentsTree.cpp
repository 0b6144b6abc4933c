#include "viewer/ContentsTree.h"

#include "content/TableOfContents.h"

#include <QTreeWidget>

#include <vector>

namespace tevrolan::ContentsTree {

void populate(QTreeWidget *tree)
{
    tree->clear();
    std::vector<QTreeWidgetItem *> parents; // the last item at each level
    for (const ContentsEntry &entry : tableOfContents()) {
        QTreeWidgetItem *item = nullptr;
        const auto level = std::size_t(entry.level);
        if (level == 0 || parents.size() < level) {
            item = new QTreeWidgetItem(tree);
        } else {
            item = new QTreeWidgetItem(parents[level - 1]);
        }
        item->setText(0, entry.caption);
        item->setToolTip(0, entry.caption);
        item->setData(0, IdRole, entry.id);
        parents.resize(level);
        parents.push_back(item);
    }
    tree->collapseAll();
}

int selectedId(const QTreeWidget *tree)
{
    const QList<QTreeWidgetItem *> selected = tree->selectedItems();
    if (selected.isEmpty()) {
        return 0;
    }
    return selected.first()->data(0, IdRole).toInt();
}

} // namespace tevrolan::ContentsTree
