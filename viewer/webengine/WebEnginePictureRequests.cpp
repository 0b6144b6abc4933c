#include "viewer/webengine/WebEnginePictureRequests.h"

#include "viewer/PictureLink.h"
#include "viewer/webengine/AtlasPageScheme.h"
#include "viewer/webengine/CaseInsensitiveFileInterceptor.h"

#include <QAction>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// x, y in CSS pixels; null when there is no picture there (and none at all with orFirst).
const QString kPictureScript = uR"js(
(function (x, y, orFirst) {
    var picture = null;
    if (x >= 0 && y >= 0) {
        var element = document.elementFromPoint(x, y);
        if (element && element.closest) {
            picture = element.closest('img');
            if (!picture) {
                var figure = element.closest('figure');
                picture = figure ? figure.querySelector('img') : null;
            }
        }
    }
    if (!picture && orFirst && document.images.length > 0) {
        picture = document.images[0];
    }
    if (!picture) {
        return null;
    }
    var caption = '';
    var holder = picture.closest ? picture.closest('figure') : null;
    var figcaption = holder ? holder.querySelector('figcaption') : null;
    if (figcaption) {
        caption = figcaption.innerText.trim();
    }
    if (!caption) {
        caption = (picture.getAttribute('alt') || '').trim();
    }
    if (!caption) {
        caption = document.title;
    }
    return { src: picture.src, caption: caption, text: document.body ? document.body.innerText : '' };
})(%1, %2, %3)
)js"_s;

} // namespace

WebEnginePictureRequests::WebEnginePictureRequests(QWebEngineView *view, Sink sink)
    : QObject(view), m_view(view), m_sink(std::move(sink))
{
    // The view's own menu stays off: ours offers what the light engine's does.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &WebEnginePictureRequests::showContextMenu);
    // A link to a picture of the atlas opens it in the micrograph window, never as a bare file in the view.
    connect(view->page(), &QWebEnginePage::navigationRequested, this, [this](QWebEngineNavigationRequest &request) {
        if (request.navigationType() == QWebEngineNavigationRequest::LinkClickedNavigation && request.isMainFrame() &&
            isPictureLink(request.url()) && AtlasPageScheme::toFileUrl(request.url()).isLocalFile()) {
            request.reject();
            requestLinked(request.url());
        }
    });
    watch(view);
}

void WebEnginePictureRequests::requestLinked(const QUrl &picture)
{
    // The page's text and a caption come from the page's first picture, which is the one such a link wraps.
    findPicture(QPoint(-1, -1), true, [this, picture](const std::optional<PictureRequest> &found) {
        PictureRequest request = found.value_or(PictureRequest{});
        request.picture = picture;
        request.fromLink = true;
        if (m_sink) {
            m_sink(request);
        }
    });
}

void WebEnginePictureRequests::watch(QObject *object)
{
    object->installEventFilter(this);
    // The engine draws into a child widget it makes, and may make it again
    // after a crash of its renderer; input reaches that child, not the view.
    for (QObject *child : object->children()) {
        if (child->isWidgetType()) {
            child->installEventFilter(this);
        }
    }
}

bool WebEnginePictureRequests::eventFilter(QObject *watched, QEvent *event)
{
    if (m_view.isNull()) {
        return false;
    }
    switch (event->type()) {
    case QEvent::ChildAdded: {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (watched == m_view && child->isWidgetType()) {
            child->installEventFilter(this);
        }
        break;
    }
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            const QPoint at = m_view->mapFromGlobal(mouse->globalPosition().toPoint());
            requestAt(at, false);
        }
        break;
    }
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers others = Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;
        // Backspace is the page's: a field of it may have the focus, which the pane cannot see.
        if (key->key() == Qt::Key_Backspace && event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return false;
        }
        if (key->key() == Qt::Key_M && key->modifiers().testFlag(Qt::ControlModifier) && !(key->modifiers() & others)) {
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                const QPoint pointer = m_view->mapFromGlobal(QCursor::pos());
                requestAt(m_view->rect().contains(pointer) ? pointer : QPoint(-1, -1), true);
            }
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

void WebEnginePictureRequests::findPicture(QPoint viewPoint, bool orFirst,
                                           std::function<void(const std::optional<PictureRequest> &)> then)
{
    const double zoom = m_view->zoomFactor() > 0.0 ? m_view->zoomFactor() : 1.0;
    const bool inView = viewPoint.x() >= 0 && viewPoint.y() >= 0;
    const QString script = kPictureScript.arg(inView ? viewPoint.x() / zoom : -1.0)
                               .arg(inView ? viewPoint.y() / zoom : -1.0)
                               .arg(orFirst ? u"true"_s : u"false"_s);
    QPointer<QWebEngineView> view = m_view;
    m_view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                  [view, then = std::move(then)](const QVariant &result) {
                                      if (view.isNull()) {
                                          return;
                                      }
                                      const QVariantMap found = result.toMap();
                                      if (found.isEmpty()) {
                                          then(std::nullopt);
                                          return;
                                      }
                                      PictureRequest request;
                                      request.picture = QUrl(found.value(u"src"_s).toString());
                                      request.caption = found.value(u"caption"_s).toString().simplified();
                                      request.pageText = found.value(u"text"_s).toString();
                                      then(request);
                                  });
}

void WebEnginePictureRequests::requestAt(QPoint viewPoint, bool orFirst)
{
    findPicture(viewPoint, orFirst, [this](const std::optional<PictureRequest> &request) {
        if (request && m_sink) {
            m_sink(*request);
        }
    });
}

void WebEnginePictureRequests::showContextMenu(QPoint viewPoint)
{
    QPointer<QWebEngineView> view = m_view;
    findPicture(viewPoint, false, [this, view, viewPoint](const std::optional<PictureRequest> &request) {
        if (view.isNull()) {
            return;
        }
        QMenu menu(view);
        menu.setObjectName(u"PictureMenu"_s);
        QAction *open = menu.addAction(u"Открыть микрофотографию"_s);
        open->setObjectName(u"OpenMicrograph"_s);
        open->setEnabled(request.has_value());
        menu.addSeparator();
        QAction *find = menu.addAction(u"Найти на странице…"_s);
        find->setObjectName(u"FindInPage"_s);
        QAction *preview = menu.addAction(u"Предварительный просмотр…"_s);
        preview->setObjectName(u"PrintPreview"_s);
        QAction *chosen = menu.exec(view->mapToGlobal(viewPoint));
        if (chosen == open && request && m_sink) {
            m_sink(*request);
        } else if (chosen == find) {
            Q_EMIT findRequested();
        } else if (chosen == preview) {
            Q_EMIT previewRequested();
        }
    });
}

} // namespace tevrolan
