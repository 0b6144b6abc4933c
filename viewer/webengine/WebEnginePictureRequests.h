#pragma once

#include "viewer/PictureRequest.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWebEngineView;

namespace tevrolan {

// The web engine's side of asking for a picture to look at closely: a
// double-click on a picture; Ctrl+M with the view focused (the picture under
// the pointer, else the page's first picture); and the context menu item
// «Открыть микрофотографию» over a picture; a click on a link to a picture. The page is asked, by a script in
// a world of its own, which picture lies at the point, its figure's caption
// and the page's text. The same menu offers «Найти на странице…».
class WebEnginePictureRequests final : public QObject
{
    Q_OBJECT

public:
    using Sink = std::function<void(const PictureRequest &request)>;

    WebEnginePictureRequests(QWebEngineView *view, Sink sink);

    // The picture at `viewPoint` (view pixels), else with `orFirst` the page's first one.
    void requestAt(QPoint viewPoint, bool orFirst);
    // The picture a link points to, with the page's text.
    void requestLinked(const QUrl &picture);

Q_SIGNALS:
    // «Найти на странице…» in the context menu.
    void findRequested();
    // «Предварительный просмотр…» in the context menu.
    void previewRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QObject *object);
    void showContextMenu(QPoint viewPoint);
    // Runs the picture script at `viewPoint` and hands its answer to `then`, nothing when there is no picture.
    void findPicture(QPoint viewPoint, bool orFirst, std::function<void(const std::optional<PictureRequest> &)> then);

    QPointer<QWebEngineView> m_view;
    Sink m_sink;
};

} // namespace tevrolan
