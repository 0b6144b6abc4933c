/*
 * Shows one laid-out page in a scroll area and turns mouse, wheel, keyboard and menu input into
 * scrolling, zoom, selection, link focus, search and signals to its owner. The page works in its
 * own unzoomed pixels, the scroll bars in zoomed ones; pagePoint() converts input and the
 * painter's transform converts drawing. Selection, focused link and current match are indices into
 * lists of the page on show, so setPage() resets them before a new page is laid out. Layout
 * follows the viewport's width and the zoom, and the scroll ranges are set after it, because they
 * depend on the page's size.
 */
#include "viewer/lite/LiteHtmlView.h"

#include "viewer/lite/LiteHtmlAccessible.h"
#include "viewer/lite/LitePage.h"

#include <QAccessible>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <array>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// The zoom steps of Ctrl+plus and Ctrl+minus, as browsers offer them.
constexpr std::array<qreal, 13> kZoomSteps = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// In viewport pixels, so an arrow key scrolls the same distance on screen at every zoom.
constexpr int kLineStep = 40;

} // namespace

LiteHtmlView::LiteHtmlView(QWidget *parent) : QAbstractScrollArea(parent)
{
    // A function's static is initialised once, so the factory is installed with the first view and
    // not again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(&LiteHtmlAccessible::factory);
        return true;
    }();
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events would come only while a button is down, and links would not
    // react to hovering.
    viewport()->setMouseTracking(true);
}

// Defined here because deleting the page needs LitePage to be a complete type.
LiteHtmlView::~LiteHtmlView() = default;

// Takes the page over and drops the one before; a null page leaves a blank view. The zoom is kept
// from page to page.
void LiteHtmlView::setPage(std::unique_ptr<LitePage> page, const QString &fragment)
{
    m_page = std::move(page);
    // Tells the pages apart for the accessible interface, which keeps its parts for one
    // generation.
    ++m_pageGeneration;
    // No real width equals -1, since layOut() asks for at least 1, so the new page is sure to be
    // laid out.
    m_laidOutWidth = -1;
    m_selectionAnchor = m_selectionEnd = -1;
    m_focusedLink = -1;
    // Cleared before layOut(), which would otherwise search the new page for the old words.
    m_findText.clear();
    m_matches.clear();
    m_currentMatch = -1;
    layOut();
    setAccessibleName(m_page ? m_page->title() : QString());
    // The events and the page's plain text are made only when an assistive tool is listening.
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
        // The headings, links and pictures of the page before are gone.
        if (auto *accessible = dynamic_cast<LiteHtmlAccessible *>(QAccessible::queryAccessibleInterface(this))) {
            accessible->pageChanged();
        }
        QAccessibleTextUpdateEvent text(this, 0, QString(), m_page ? m_page->plainText() : QString());
        QAccessible::updateAccessibility(&text);
    }
    // The top comes first, so that a fragment the page does not have leaves the reader there.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    if (!fragment.isEmpty()) {
        scrollToFragment(fragment);
    }
    viewport()->update();
}

// Returns false and leaves the scroll position alone when there is no page or no such fragment.
// Needs a finished layout with its scroll ranges set, as the bar clamps the value to its range.
bool LiteHtmlView::scrollToFragment(const QString &fragment)
{
    if (!m_page) {
        return false;
    }
    const std::optional<QRect> place = m_page->placeOf(fragment);
    if (!place) {
        return false;
    }
    // A place 300 pixels down the page is at 450 on the scroll bar at zoom 1.5.
    verticalScrollBar()->setValue(qRound(place->top() * m_zoom));
    return true;
}

// Lays the page out only when its width in page pixels has changed; a change of height alone just
// updates the scroll bars.
void LiteHtmlView::layOut()
{
    if (!m_page) {
        updateScrollBars();
        return;
    }
    // A viewport 900 pixels wide at zoom 1.5 gives the page 600 to fill. The floor of 1 keeps a
    // collapsed viewport from asking for no width.
    const int width = qMax(1, int(viewport()->width() / m_zoom));
    if (width != m_laidOutWidth) {
        m_page->layOut(width);
        // Recorded before updateScrollBars(): a scroll bar that appears or goes resizes the
        // viewport, and resizeEvent() then comes back into this method.
        m_laidOutWidth = width;
        if (!m_findText.isEmpty()) {
            // The words moved; the matches are the same ones.
            m_matches = m_page->find(m_findText);
        }
    }
    updateScrollBars();
}

// The largest value is the content less the viewport, so the last position shows the page's end:
// 1000 pixels at zoom 1.5 in a viewport 600 high scroll from 0 to 900. With no page both ranges
// are zero.
void LiteHtmlView::updateScrollBars()
{
    const int contentWidth = m_page ? qCeil(m_page->width() * m_zoom) : 0;
    const int contentHeight = m_page ? qCeil(m_page->height() * m_zoom) : 0;
    horizontalScrollBar()->setRange(0, qMax(0, contentWidth - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(kLineStep);
    verticalScrollBar()->setRange(0, qMax(0, contentHeight - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(kLineStep);
}

void LiteHtmlView::setZoom(qreal zoom)
{
    // Held to the first and last steps, 0.5 to 3.0; values between steps are accepted.
    zoom = qBound(kZoomSteps.front(), zoom, kZoomSteps.back());
    if (qFuzzyCompare(zoom, m_zoom)) {
        return;
    }
    // Keep the line at the top of the view in place.
    const qreal top = verticalScrollBar()->value() / m_zoom;
    // The top was worked out with the old zoom, so it must be read before this line. It is set
    // again after layOut(), since the bar would clamp it to the old range: 300 at zoom 1.0 becomes
    // 450 at 1.5.
    m_zoom = zoom;
    layOut();
    verticalScrollBar()->setValue(qRound(top * m_zoom));
    viewport()->update();
}

// Goes to the first step above the present zoom, so 1.05 leads to 1.1; at 3.0 no step is left and
// nothing happens.
void LiteHtmlView::zoomIn()
{
    for (const qreal step : kZoomSteps) {
        // The margin keeps a rounding difference from counting the present step as a larger one.
        if (step > m_zoom + 0.001) {
            setZoom(step);
            return;
        }
    }
}

// The same search from the largest step down: 1.05 leads to 1.0, and at 0.5 nothing happens.
void LiteHtmlView::zoomOut()
{
    for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it) {
        if (*it < m_zoom - 0.001) {
            setZoom(*it);
            return;
        }
    }
}

// Zooms a page box and then takes off the scroll offset, which is already in zoomed pixels.
QRect LiteHtmlView::viewportRect(const QRect &pageBox) const
{
    return QRect(qFloor(pageBox.left() * m_zoom) - horizontalScrollBar()->value(),
                 qFloor(pageBox.top() * m_zoom) - verticalScrollBar()->value(), qCeil(pageBox.width() * m_zoom),
                 qCeil(pageBox.height() * m_zoom));
}

// The way back from the viewport to the page: the scroll offset is added before the zoom is
// divided out. With the bar at 350 and zoom 1.5, y = 100 is 300 on the page. Rounding down also
// holds for negative points, as when a drag leaves the viewport.
QPoint LiteHtmlView::pagePoint(const QPoint &viewportPoint) const
{
    return QPoint(qFloor((viewportPoint.x() + horizontalScrollBar()->value()) / m_zoom),
                  qFloor((viewportPoint.y() + verticalScrollBar()->value()) / m_zoom));
}

// Paints in layers: white canvas, page, selection, matches, focus outline. The marks are
// translucent and come after the page, so the text shows through.
void LiteHtmlView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    // A page's canvas is white unless the page paints it otherwise, as in a browser.
    painter.fillRect(event->rect(), Qt::white);
    if (!m_page) {
        return;
    }
    // The shift comes before the scale because scroll values are zoomed pixels; from here on
    // everything is drawn in page pixels.
    painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    painter.scale(m_zoom, m_zoom);
    // The exposed area taken back to page pixels, one pixel larger on each side to make up for
    // rounding.
    const QRect exposed = painter.transform().inverted().mapRect(event->rect()).adjusted(-1, -1, 1, 1);
    m_page->paint(&painter, exposed);

    if (m_selectionAnchor >= 0 && m_selectionEnd >= 0) {
        const auto &runs = m_page->textRuns();
        const int first = qMin(m_selectionAnchor, m_selectionEnd);
        const int last = qMax(m_selectionAnchor, m_selectionEnd);
        QColor highlight = palette().color(QPalette::Highlight);
        highlight.setAlpha(110);
        for (int i = first; i <= last && i < int(runs.size()); ++i) {
            painter.fillRect(runs[std::size_t(i)].box, highlight);
        }
    }
    // Every match as a marker pen would show it, the current one stronger.
    for (int i = 0; i < int(m_matches.size()); ++i) {
        const QColor marker = i == m_currentMatch ? QColor(255, 150, 0, 150) : QColor(255, 235, 0, 120);
        for (const QRect &box : m_matches[std::size_t(i)]) {
            painter.fillRect(box, marker);
        }
    }
    if (m_focusedLink >= 0 && hasFocus()) {
        const QList<QRect> links = linkBoxes();
        if (m_focusedLink < links.size()) {
            QPen pen(palette().color(QPalette::Text), 1, Qt::DotLine);
            // A cosmetic pen stays one pixel wide on screen whatever the zoom.
            pen.setCosmetic(true);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // drawRect() draws its right and bottom lines one pixel past the rectangle, so moving
            // just the left and top edges puts the outline around the box on all sides.
            painter.drawRect(links.at(m_focusedLink).adjusted(-1, -1, 0, 0));
        }
    }
}

void LiteHtmlView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layOut();
}

// Nothing is shifted on screen: paintEvent() reads the bars' values, so a repaint is enough.
void LiteHtmlView::scrollContentsBy(int /*dx*/, int /*dy*/)
{
    viewport()->update();
}

// Takes a page point and returns an index into textRuns(), or -1 when there is no page or no text.
// A point before all the text gives 0, so a drag begun in the margin still has a word to start
// from.
int LiteHtmlView::runAt(const QPoint &point) const
{
    if (!m_page || m_page->textRuns().empty()) {
        return -1;
    }
    // The word under the point, else the last word that starts before it in reading order.
    const auto &runs = m_page->textRuns();
    int best = -1;
    for (int i = 0; i < int(runs.size()); ++i) {
        const QRect &box = runs[std::size_t(i)].box;
        if (box.contains(point)) {
            return i;
        }
        // A word counts as before the point if its line ended above it, or if it starts level or
        // higher and to the left. Right of a line's end this finds that line's last word, and
        // below the text the last word of all.
        if (box.top() <= point.y() && (box.bottom() < point.y() || box.left() <= point.x())) {
            best = i;
        }
    }
    return qMax(best, 0);
}

// Drops the old selection and notes where the press fell, in page pixels, so that scrolling does
// not move it. No word is selected until the mouse moves.
void LiteHtmlView::mousePressEvent(QMouseEvent *event)
{
    if (!m_page || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint at = pagePoint(event->position().toPoint());
    m_page->mousePress(at, event->position().toPoint());
    m_selectionAnchor = m_selectionEnd = -1;
    m_pressOnPage = true;
    m_pressPoint = at;
    m_focusedLink = -1;
    viewport()->update();
}

void LiteHtmlView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_page) {
        return;
    }
    const QPoint at = pagePoint(event->position().toPoint());
    // A hover may restyle more than the boxes it names (a neighbour moved by a
    // border); the view is drawn again whole, as it is small.
    if (!m_page->mouseMove(at, event->position().toPoint()).isEmpty()) {
        viewport()->update();
    }
    // The anchor comes from the press, not from this first move, so a fast drag does not lose the
    // word it began on.
    if (m_pressOnPage && (event->buttons() & Qt::LeftButton)) {
        if (m_selectionAnchor < 0) {
            m_selectionAnchor = runAt(m_pressPoint);
        }
        m_selectionEnd = runAt(at);
        viewport()->update();
    }
}

void LiteHtmlView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_page || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_pressOnPage = false;
    // Movement within one word leaves both ends equal and still counts as a click, so a slightly
    // shaky hand can follow a link.
    if (m_selectionAnchor >= 0 && m_selectionAnchor != m_selectionEnd) {
        // A drag selected text; the link it may have started on is not followed.
        m_page->mouseLeave();
        return;
    }
    m_selectionAnchor = m_selectionEnd = -1;
    // May report a clicked link. The owner's hook puts off opening it to the event loop, so the
    // page is not replaced during this call.
    m_page->mouseRelease(pagePoint(event->position().toPoint()), event->position().toPoint());
    viewport()->update();
}

void LiteHtmlView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_page || event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint at = pagePoint(event->position().toPoint());
    for (const LitePage::Picture &picture : m_page->pictures()) {
        if (picture.box.contains(at)) {
            Q_EMIT pictureRequested({picture.source, picture.caption, m_page->plainText()});
            return;
        }
    }
    // A double-click on a word selects it.
    const int run = runAt(at);
    // runAt() also answers with a nearby word for blank space, so the box is checked again.
    if (run >= 0 && m_page->textRuns()[std::size_t(run)].box.contains(at)) {
        m_selectionAnchor = m_selectionEnd = run;
        viewport()->update();
    }
}

void LiteHtmlView::wheelEvent(QWheelEvent *event)
{
    // One zoom step for each wheel event, whatever its size. The event is accepted even at the
    // last step, so the page does not scroll instead.
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->angleDelta().y() > 0) {
            zoomIn();
        } else if (event->angleDelta().y() < 0) {
            zoomOut();
        }
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void LiteHtmlView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::ZoomIn) ||
               ((event->modifiers() & Qt::ControlModifier) &&
                (event->key() == Qt::Key_Equal || event->key() == Qt::Key_Plus))) {
        zoomIn();
    } else if (event->matches(QKeySequence::ZoomOut) ||
               ((event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_Minus)) {
        zoomOut();
    } else if ((event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_0) {
        setZoom(1.0);
    } else if ((event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_M) {
        // With the mouse outside the viewport this asks for the page's first picture.
        requestPicture(viewport()->mapFromGlobal(QCursor::pos()));
    } else if (event->key() == Qt::Key_Home && !(event->modifiers() & ~Qt::KeypadModifier & ~Qt::ControlModifier)) {
        verticalScrollBar()->setValue(0);
    } else if (event->key() == Qt::Key_End && !(event->modifiers() & ~Qt::KeypadModifier & ~Qt::ControlModifier)) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    } else if (event->key() == Qt::Key_Space) {
        verticalScrollBar()->triggerAction(event->modifiers() & Qt::ShiftModifier ? QAbstractSlider::SliderPageStepSub
                                                                                  : QAbstractSlider::SliderPageStepAdd);
    } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_focusedLink >= 0) {
        followFocusedLink();
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void LiteHtmlView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    // A menu opened from the keyboard has no mouse point; (-1, -1) lies outside the viewport,
    // which pictureRequestAt() answers with the first picture.
    const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->pos() : QPoint(-1, -1);
    // Keeps the point and not the picture, which is looked up when chosen: the menu runs an event
    // loop in which the page may change.
    QAction *picture = menu.addAction(u"Открыть микрофотографию"_s, this, [this, at] { requestPicture(at); });
    picture->setEnabled(pictureRequestAt(at).has_value());
    menu.addSeparator();
    QAction *copyAction = menu.addAction(u"Копировать"_s, this, &LiteHtmlView::copy);
    copyAction->setEnabled(!selectedText().isEmpty());
    menu.addAction(u"Выделить всё"_s, this, &LiteHtmlView::selectAll)
        ->setEnabled(m_page && !m_page->textRuns().empty());
    menu.addSeparator();
    menu.addAction(u"Найти на странице…"_s, this, &LiteHtmlView::findRequested);
    menu.addAction(u"Предварительный просмотр…"_s, this, &LiteHtmlView::previewRequested)
        ->setEnabled(m_page != nullptr);
    menu.exec(event->globalPos());
}

// Prefers the picture under the point and falls back to the page's first. Empty only when there is
// no page or it has no pictures.
std::optional<PictureRequest> LiteHtmlView::pictureRequestAt(const QPoint &viewportPoint) const
{
    if (!m_page) {
        return std::nullopt;
    }
    const std::vector<LitePage::Picture> pictures = m_page->pictures();
    if (pictures.empty()) {
        return std::nullopt;
    }
    const LitePage::Picture *chosen = &pictures.front();
    if (viewport()->rect().contains(viewportPoint)) {
        const QPoint at = pagePoint(viewportPoint);
        for (const LitePage::Picture &picture : pictures) {
            if (picture.box.contains(at)) {
                chosen = &picture;
                break;
            }
        }
    }
    return PictureRequest{chosen->source, chosen->caption, m_page->plainText()};
}

void LiteHtmlView::requestPicture(const QPoint &viewportPoint)
{
    if (const std::optional<PictureRequest> request = pictureRequestAt(viewportPoint)) {
        Q_EMIT pictureRequested(*request);
    }
}

QString LiteHtmlView::selectedText() const
{
    if (!m_page || m_selectionAnchor < 0 || m_selectionEnd < 0) {
        return {};
    }
    // A drag towards the start of the page leaves the anchor after the end, so the two are put in
    // order.
    return m_page->textOf(std::size_t(qMin(m_selectionAnchor, m_selectionEnd)),
                          std::size_t(qMax(m_selectionAnchor, m_selectionEnd)));
}

void LiteHtmlView::selectAll()
{
    if (!m_page || m_page->textRuns().empty()) {
        return;
    }
    m_selectionAnchor = 0;
    m_selectionEnd = int(m_page->textRuns().size()) - 1;
    viewport()->update();
}

void LiteHtmlView::copy() const
{
    const QString text = selectedText();
    // With nothing selected the clipboard keeps what it had.
    if (!text.isEmpty()) {
        QApplication::clipboard()->setText(text);
    }
}

// In page pixels and in the order of links(), so m_focusedLink serves as an index into both.
QList<QRect> LiteHtmlView::linkBoxes() const
{
    QList<QRect> boxes;
    if (m_page) {
        for (const LitePage::Link &link : m_page->links()) {
            boxes << link.box;
        }
    }
    return boxes;
}

bool LiteHtmlView::focusNextPrevChild(bool next)
{
    // Tab walks the page's links before it leaves the pane.
    const QList<QRect> links = linkBoxes();
    // With three links and none focused, Tab goes to 0 and Shift+Tab to 2. From 2, Tab gives 3,
    // which is out of range, so the focus leaves the view; with no links it leaves at once.
    const int target = m_focusedLink < 0 ? (next ? 0 : int(links.size()) - 1) : m_focusedLink + (next ? 1 : -1);
    if (hasFocus() && target >= 0 && target < links.size()) {
        m_focusedLink = target;
        const QRect box = links.at(target);
        const int top = qRound(box.top() * m_zoom);
        // QRect::bottom() is the last row inside the box, hence the 1 added for its lower edge.
        const int bottom = qRound((box.bottom() + 1) * m_zoom);
        if (top < verticalScrollBar()->value() || bottom > verticalScrollBar()->value() + viewport()->height()) {
            verticalScrollBar()->setValue(top - viewport()->height() / 3);
        }
        viewport()->update();
        // A screen reader says the link Tab came to.
        if (QAccessible::isActive()) {
            if (auto *accessible = dynamic_cast<LiteHtmlAccessible *>(QAccessible::queryAccessibleInterface(this))) {
                if (QAccessibleInterface *link = accessible->linkPart(target)) {
                    QAccessibleEvent focused(link, QAccessible::Focus);
                    QAccessible::updateAccessibility(&focused);
                }
            }
        }
        return true;
    }
    // Forgotten on the way out, so that Tab starts from an end of the list next time.
    m_focusedLink = -1;
    viewport()->update();
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void LiteHtmlView::followFocusedLink()
{
    // A local list, so the address stays valid while the signal's receivers run.
    const std::vector<LitePage::Link> links = m_page ? m_page->links() : std::vector<LitePage::Link>();
    if (m_focusedLink >= 0 && m_focusedLink < int(links.size())) {
        Q_EMIT linkActivated(links[std::size_t(m_focusedLink)].href);
    }
}

// New words start at the page's first match, or its last when searching backward; the same words
// again step to the next one. Empty text removes the marks.
FindResult LiteHtmlView::find(const QString &text, bool backward)
{
    if (!m_page || text.isEmpty()) {
        m_findText.clear();
        m_matches.clear();
        m_currentMatch = -1;
        viewport()->update();
        return {};
    }
    const int count = int(m_matches.size());
    if (text != m_findText) {
        m_findText = text;
        m_matches = m_page->find(text);
        m_currentMatch = m_matches.empty() ? -1 : (backward ? int(m_matches.size()) - 1 : 0);
    } else if (count > 0) {
        // Wraps at both ends. Adding count - 1 steps back without going negative: of 5 matches,
        // backward from 0 gives (0 + 4) % 5 = 4.
        m_currentMatch = (m_currentMatch + (backward ? count - 1 : 1)) % count;
    }
    scrollToMatch();
    viewport()->update();
    // The position is counted from 1 for the reader; with no matches -1 becomes 0.
    return {int(m_matches.size()), m_currentMatch + 1};
}

void LiteHtmlView::scrollToMatch()
{
    if (m_currentMatch < 0 || m_currentMatch >= int(m_matches.size())) {
        return;
    }
    // A match may consist of several boxes; their union is what has to come into view.
    QRect box;
    for (const QRect &part : m_matches[std::size_t(m_currentMatch)]) {
        box |= part;
    }
    // Zoomed but without the scroll offset taken off, as is the visible area it is compared with.
    const QRect shown(qFloor(box.left() * m_zoom), qFloor(box.top() * m_zoom), qCeil(box.width() * m_zoom),
                      qCeil(box.height() * m_zoom));
    const QRect visible(horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->width(),
                        viewport()->height());
    if (shown.top() < visible.top() || shown.bottom() > visible.bottom()) {
        // A third of the way down, where the eye looks first, as for a link reached with Tab.
        verticalScrollBar()->setValue(shown.top() - viewport()->height() / 3);
    }
    if (shown.left() < visible.left() || shown.right() > visible.right()) {
        // Sideways the view moves only when the match is cut off, so an ordinary search keeps the
        // left margin in place.
        horizontalScrollBar()->setValue(shown.left() - viewport()->width() / 3);
    }
}

} // namespace tevrolan
