#pragma once

#include "content/ListRecord.h"
#include "content/SearchIndex.h"

#include <QAbstractTableModel>

#include <future>

namespace tevrolan {

class AtlasDatabase;

// The list query behind the result list: it fetches every row of its query
// text once, and its record filter narrows those rows without a new query.
// As a model it shows one column, the record titles.
class ListQuery final : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit ListQuery(QObject *parent = nullptr);

    // Close, then run `queryText` and hold all its rows. Throws DatabaseError;
    // the query stays closed then.
    void open(const AtlasDatabase &database, const QString &queryText);
    void close();
    bool isActive() const { return m_active; }

    // Filter off; matching text set; filter on. Matching is a literal,
    // case-folded substring test on the description.
    void setFilter(const QString &text);
    // The matching text stays as it was.
    void setFilterOff();
    bool isFiltered() const { return m_filtered; }
    QString filterText() const { return m_filterText; }

    // Field `files` of the record shown at `row` (no record when out of range).
    // Throws like documentPathOf().
    QString documentPath(int row) const;
    int recordCount() const { return int(m_rows.records.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void refilter();
    const ListRecord *recordAtRow(int row) const;

    const SearchIndex &searchIndex() const;

    ListRows m_rows;
    // Folded on a thread of its own while the window goes on; the first
    // search waits for it if it comes early.
    std::shared_future<SearchIndex> m_index;
    std::vector<int> m_visible; // record indices shown while filtered
    QString m_filterText;
    bool m_filtered = false;
    bool m_active = false;
};

} // namespace tevrolan
