#include "content/ListQuery.h"

#include "content/AtlasDatabase.h"

using namespace Qt::StringLiterals;

namespace tevrolan {

ListQuery::ListQuery(QObject *parent) : QAbstractTableModel(parent) {}

void ListQuery::open(const AtlasDatabase &database, const QString &queryText)
{
    close();
    // Only the search reads the descriptions, through its own folded copy,
    // made as the rows arrive; the list keeps what it shows.
    SearchIndex index;
    ListRows rows = database.fetchList(queryText, [&index](const QStringView *description) { index.append(description); });
    index.finish();
    beginResetModel();
    m_rows = std::move(rows);
    m_index = std::move(index);
    m_active = true;
    if (m_filtered) {
        m_visible = m_index.find(m_filterText);
    }
    endResetModel();
}

void ListQuery::close()
{
    if (!m_active) {
        return;
    }
    beginResetModel();
    m_rows = {};
    m_index.clear();
    m_visible.clear();
    m_active = false;
    endResetModel();
}

void ListQuery::setFilter(const QString &text)
{
    m_filtered = false;
    m_filterText = text;
    m_filtered = true;
    refilter();
}

void ListQuery::setFilterOff()
{
    if (!m_filtered) {
        return;
    }
    m_filtered = false;
    refilter();
}

void ListQuery::refilter()
{
    if (!m_active) {
        return;
    }
    beginResetModel();
    if (m_filtered) {
        m_visible = m_index.find(m_filterText);
    } else {
        m_visible.clear();
    }
    endResetModel();
}

const ListRecord *ListQuery::recordAtRow(int row) const
{
    if (row < 0 || row >= rowCount()) {
        return nullptr;
    }
    const int record = m_filtered ? m_visible[std::size_t(row)] : row;
    return &m_rows.records[std::size_t(record)];
}

QString ListQuery::documentPath(int row) const
{
    return documentPathOf(m_rows, recordAtRow(row));
}

int ListQuery::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_active) {
        return 0;
    }
    return m_filtered ? int(m_visible.size()) : int(m_rows.records.size());
}

int ListQuery::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant ListQuery::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole) {
        return {};
    }
    const ListRecord *record = recordAtRow(index.row());
    return record ? QVariant(record->names) : QVariant();
}

QVariant ListQuery::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole) {
        return u"Название таблицы"_s;
    }
    return {};
}

Qt::ItemFlags ListQuery::flags(const QModelIndex &index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace tevrolan
