#pragma once

#include "viewer/DocumentPane.h"

#include <QWebEngineView>

namespace tevrolan::test {

// The browser view inside a document pane, started if it was not yet.
inline QWebEngineView *engineView(DocumentPane &pane)
{
    return qobject_cast<QWebEngineView *>(pane.view());
}

} // namespace tevrolan::test
