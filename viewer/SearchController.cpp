#include "viewer/SearchController.h"

#include "content/ListQuery.h"
#include "viewer/DocumentViewer.h"

#include <QTabWidget>

using namespace Qt::StringLiterals;

namespace tevrolan {

QString filterExpressionFor(const QString &text)
{
    if (text.isEmpty()) {
        return {};
    }
    QString quoted = text;
    quoted.replace(u"'"_s, u"''"_s);
    return u"([opis] like '%"_s + quoted + u"%')"_s;
}

void SearchController::textChanged(const QString &text)
{
    *m_t.filterExpression = filterExpressionFor(text);
    if (!m_t.filterExpression->isEmpty()) {
        m_t.list->setFilter(text);
    }
    m_t.pages->setCurrentWidget(m_t.searchPage);
    if (!text.isEmpty()) {
        return;
    }
    m_t.pages->setCurrentWidget(m_t.contentsPage);
    m_t.list->setFilterOff();
    m_t.viewer->showStartPage();
}

} // namespace tevrolan
