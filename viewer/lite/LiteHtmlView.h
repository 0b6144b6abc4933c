#pragma once

#include "viewer/DocumentEngine.h"
#include "viewer/PictureRequest.h"

#include <QAbstractScrollArea>

#include <memory>
#include <optional>

namespace tevrolan {

class LitePage;

// Shows a LitePage: scrolls it, zooms it, selects and copies its text,
// follows its links and asks for a closer look at its pictures.
class LiteHtmlView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit LiteHtmlView(QWidget *parent = nullptr);
    ~LiteHtmlView() override;

    // Shows `page`, at its `fragment` when it names a place of the page, else at its top.
    void setPage(std::unique_ptr<LitePage> page, const QString &fragment = QString());
    LitePage *page() const { return m_page.get(); }
    // Scrolls to the element whose id or anchor name is `fragment`; false when there is none.
    bool scrollToFragment(const QString &fragment);

    qreal zoom() const { return m_zoom; }
    void setZoom(qreal zoom);
    void zoomIn();
    void zoomOut();

    QString selectedText() const;
    void selectAll();
    void copy() const;

    // The picture under the pointer, else the page's first; empty when the page has none.
    std::optional<PictureRequest> pictureRequestAt(const QPoint &viewportPoint) const;
    // The page's point under `viewportPoint`.
    QPoint pagePoint(const QPoint &viewportPoint) const;
    // Where `pageBox` (page coordinates) is shown, in the viewport's coordinates.
    QRect viewportRect(const QRect &pageBox) const;
    // Counts the pages shown: what was said of an earlier page holds no longer.
    int pageGeneration() const { return m_pageGeneration; }
    // Follows a link of the page as a click on it does.
    void followLink(const QUrl &href) { Q_EMIT linkActivated(href); }
    // The link Tab is on (an index of the page's links), -1 for none.
    int focusedLink() const { return m_focusedLink; }

    // Finds `text` in the page, as DocumentEngine::find does; empty clears.
    FindResult find(const QString &text, bool backward);
    // The boxes of every match on show, in page coordinates, and which is the current one.
    const std::vector<QList<QRect>> &findMatches() const { return m_matches; }
    int currentMatch() const { return m_currentMatch; }

Q_SIGNALS:
    void pictureRequested(const tevrolan::PictureRequest &request);
    void linkActivated(const QUrl &href);
    // «Найти на странице…» in the context menu.
    void findRequested();
    // «Предварительный просмотр…» in the context menu.
    void previewRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void layOut();
    void updateScrollBars();
    int runAt(const QPoint &pagePoint) const;
    void requestPicture(const QPoint &viewportPoint);
    QList<QRect> linkBoxes() const;
    void followFocusedLink();
    void scrollToMatch();

    std::unique_ptr<LitePage> m_page;
    qreal m_zoom = 1.0;
    int m_laidOutWidth = -1;
    int m_selectionAnchor = -1;
    int m_selectionEnd = -1;
    bool m_pressOnPage = false;
    QPoint m_pressPoint;
    int m_focusedLink = -1;
    int m_pageGeneration = 0;
    QString m_findText;
    std::vector<QList<QRect>> m_matches;
    int m_currentMatch = -1;
};

} // namespace tevrolan
