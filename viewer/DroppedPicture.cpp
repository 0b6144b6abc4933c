#include "viewer/DroppedPicture.h"

#include <QChildEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <utility>

namespace tevrolan {

std::optional<QString> droppedPictureFile(const QMimeData *mime)
{
    if (mime == nullptr || !mime->hasUrls()) {
        return std::nullopt;
    }
    const QList<QByteArray> kinds = QImageReader::supportedImageFormats();
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QString file = url.toLocalFile();
        if (kinds.contains(QFileInfo(file).suffix().toLower().toLatin1())) {
            return file;
        }
    }
    return std::nullopt;
}

PictureDropCatcher::PictureDropCatcher(QWidget *widget, std::function<void(const QString &file)> dropped)
    : QObject(widget), m_dropped(std::move(dropped))
{}

void PictureDropCatcher::install(QWidget *widget, std::function<void(const QString &file)> dropped)
{
    auto *catcher = new PictureDropCatcher(widget, std::move(dropped));
    catcher->watch(widget);
}

void PictureDropCatcher::watch(QWidget *widget)
{
    widget->installEventFilter(this);
    for (QWidget *child : widget->findChildren<QWidget *>()) {
        child->installEventFilter(this);
    }
}

bool PictureDropCatcher::eventFilter(QObject * /*watched*/, QEvent *event)
{
    if (event->type() == QEvent::ChildAdded) {
        // The browser view makes the widget that takes its input when its first page is shown.
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child())) {
            watch(child);
        }
        return false;
    }
    const bool dragging = event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove;
    if (!dragging && event->type() != QEvent::Drop) {
        return false;
    }
    auto *drop = static_cast<QDropEvent *>(event);
    const std::optional<QString> file = droppedPictureFile(drop->mimeData());
    if (!file) {
        return false;
    }
    drop->acceptProposedAction();
    if (!dragging) {
        m_dropped(*file);
    }
    return true;
}

} // namespace tevrolan
