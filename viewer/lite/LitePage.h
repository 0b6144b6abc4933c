#pragma once

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace tevrolan {

// One page laid out by litehtml and drawn with a QPainter. The library stays
// behind this class: the view hands in the pointer in Qt's terms and gets back
// what to repaint. Coordinates are the page's own CSS pixels; the view scales
// them for zoom and print.
class LitePage final
{
public:
    struct TextRun
    {
        QRect box;
        QString text;
        QFont font; // as drawn: a part of the run is measured in it
        // The block (paragraph, heading, list item, cell) the run is part of,
        // numbered in document order; runs of one block read as one paragraph.
        int block = -1;
        bool afterBreak = false; // a <br> comes before it within its block
    };

    struct Link
    {
        QRect box;
        QUrl href;
    };

    struct Picture
    {
        QRect box;
        QUrl source;
        QString caption; // its figure's caption, else its alt text, else the page's title
    };

    struct Hooks
    {
        // A link was clicked; `href` is already resolved against the page.
        std::function<void(const QUrl &href)> linkClicked;
        std::function<void(Qt::CursorShape shape)> cursorChanged;
    };

    // The bytes of a picture or style sheet the page names, its address
    // resolved already; empty for one that cannot be read. The page reads
    // nothing else.
    using Loader = std::function<QByteArray(const QUrl &url)>;

    // `html` is decoded already; `location` is where relative addresses start.
    LitePage(const QString &html, const QUrl &location, const QString &atlasFolder, Loader loader, Hooks hooks = {});
    ~LitePage();
    Q_DISABLE_COPY_MOVE(LitePage)

    // Lays the page out `width` CSS pixels wide, for the screen or for paper.
    void layOut(int width, bool forPrint = false);
    int width() const;
    int height() const;
    // Paints the part of the page within `clip` (page coordinates) at the painter's origin.
    void paint(QPainter *painter, const QRect &clip);

    // The pointer, at `documentPos` on the page and `viewportPos` in the view
    // showing it; each returns the boxes of the page to repaint, empty when
    // nothing changed. A press is the left button's: the library knows no other.
    QList<QRect> mouseMove(const QPoint &documentPos, const QPoint &viewportPos);
    QList<QRect> mousePress(const QPoint &documentPos, const QPoint &viewportPos);
    QList<QRect> mouseRelease(const QPoint &documentPos, const QPoint &viewportPos);
    QList<QRect> mouseLeave();

    QUrl location() const;
    QString title() const;
    // The words of the page in document order, with their boxes, as laid out last.
    const std::vector<TextRun> &textRuns() const;
    // The boxes of pictures, as laid out last.
    const QList<QRect> &pictureBoxes() const;
    // Text of runs [first, last]: a line to each block of the page (and to each
    // <br>), its words set apart by blanks wherever the layout wraps them.
    QString textOf(std::size_t first, std::size_t last) const;
    // The text of the whole page, as a reader sees it.
    QString plainText() const;
    // Every place of the page's text where `query` occurs, letter case and
    // ё/е ignored as the search box ignores them, in reading order, as laid
    // out last: the boxes of each, one for every word it runs over.
    std::vector<QList<QRect>> find(const QString &query) const;

    // What a screen reader moves between on the page: its headings, links and pictures.
    struct Part
    {
        enum Kind
        {
            Heading,
            Link,
            Picture,
        };
        Kind kind;
        QString text; // a heading's or a link's text, a picture's caption
        QRect box;
        QUrl href;     // a link's address, a picture's source
        int level = 0; // a heading's, 1 to 6
        int link = -1; // a link's index among the page's links(), shown or not
    };
    // The parts shown, in document order.
    std::vector<Part> parts() const;

    std::vector<Link> links() const;
    std::vector<Picture> pictures() const;
    // The box of the element whose id, or whose anchor name, is `fragment`.
    std::optional<QRect> placeOf(const QString &fragment) const;

    // Resolves an address of the page: relative to it, and in any letter case under the atlas folder.
    QUrl resolve(const QString &href) const;

private:
    class Container;
    std::unique_ptr<Container> d;
};

// The loader of pages shown from disk: the bytes of a local regular file of
// at most kPictureFileBytes, nothing for any other address, for a folder, a
// FIFO or a device.
QByteArray readLocalFile(const QUrl &url);

// The loader of the page at `page`: readLocalFile, and for a page inside
// `atlasFolder` only files inside it too, symbolic links resolved.
LitePage::Loader pageLoader(const QUrl &page, const QString &atlasFolder);

// Lays out and paints one page `width` pixels wide, with no widget: for tools
// and tests that look at what the light engine draws. The picture is at most
// 16384 pixels high, the top of a page taller than that.
QImage renderPage(const QUrl &page, int width, const QString &atlasFolder = QString());
QImage renderHtml(const QByteArray &html, const QUrl &baseUrl, int width, const QString &atlasFolder = QString());

} // namespace tevrolan
