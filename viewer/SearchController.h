#pragma once

#include <QString>

class QTabWidget;
class QWidget;

namespace tevrolan {

class DocumentViewer;
class ListQuery;

// The filter expression the window keeps for a search text: empty for empty
// text, otherwise the quoted "like" form with single quotes doubled. It is
// window state only; matching never parses it (see ListQuery::setFilter).
QString filterExpressionFor(const QString &text);

// What a change of the search box does, step by step.
class SearchController final
{
public:
    struct Targets
    {
        QString *filterExpression;
        ListQuery *list;
        QTabWidget *pages;
        QWidget *contentsPage;
        QWidget *searchPage;
        DocumentViewer *viewer;
    };

    explicit SearchController(const Targets &targets) : m_t(targets) {}

    void textChanged(const QString &text);

private:
    Targets m_t;
};

} // namespace tevrolan
