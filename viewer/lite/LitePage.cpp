#include "viewer/lite/LitePage.h"

#include "content/SearchFolding.h"
#include "viewer/AtlasFile.h"
#include "viewer/AtlasUrlResolver.h"
#include "viewer/PageEncoding.h"
#include "viewer/lite/LegacyAttributes.h"
#include "viewer/lite/LineBreaks.h"
#include "viewer/lite/MasterStyleSheet.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

#include <litehtml.h>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// CSS pixels per inch; a point is 1/72 inch.
constexpr int kCssDpi = 96;
constexpr int kDefaultFontSize = 16;

// One context serves all pages, so the master style sheet is parsed once, on first use. Documents
// are given a plain pointer to it, which is why it is a static that outlives them.
litehtml::context &sharedContext()
{
    static litehtml::context context = [] {
        litehtml::context c;
        c.load_master_stylesheet(kMasterStyleSheet);
        return c;
    }();
    return context;
}

QString fromUtf8(const litehtml::tchar_t *text)
{
    return QString::fromUtf8(text);
}

QColor toColor(const litehtml::web_color &c)
{
    return QColor(c.red, c.green, c.blue, c.alpha);
}

// The families a CSS font list names, with the generic ones given the faces of the desktop.
QStringList families(const QString &faceNames)
{
    // The result is in order of preference. For "'Times New Roman', sans-serif" it is Times New
    // Roman, Arial, Liberation Sans, DejaVu Sans and the closing Liberation Serif.
    QStringList result;
    for (QString name : faceNames.split(u',', Qt::SkipEmptyParts)) {
        name = name.trimmed();
        // The size check keeps a lone quote character from being taken for a quoted name. Quotes
        // go before the generic names are compared, so a quoted "serif" is widened like a bare
        // one.
        if (name.size() > 1 && (name.front() == u'"' || name.front() == u'\'')) {
            name = name.mid(1, name.size() - 2);
        }
        const QString generic = name.toLower();
        if (generic == u"serif"_s) {
            result << u"Times New Roman"_s << u"Liberation Serif"_s << u"DejaVu Serif"_s;
        } else if (generic == u"sans-serif"_s) {
            result << u"Arial"_s << u"Liberation Sans"_s << u"DejaVu Sans"_s;
        } else if (generic == u"monospace"_s) {
            result << u"Courier New"_s << u"Liberation Mono"_s << u"DejaVu Sans Mono"_s;
        } else if (!name.isEmpty()) {
            result << name;
        }
    }
    // Added whatever the list held, so an empty list still yields one family.
    result << u"Liberation Serif"_s;
    return result;
}

// QRect counts its right and bottom edges as the last pixel inside: x 10 and width 30 give right()
// 39, not 40. Code that needs the outer edge has to add 1.
QRect toQRect(const litehtml::position &pos)
{
    return QRect(pos.x, pos.y, pos.width, pos.height);
}

QList<QRect> toQRects(const litehtml::position::vector &boxes)
{
    QList<QRect> rects;
    rects.reserve(qsizetype(boxes.size()));
    for (const litehtml::position &box : boxes) {
        rects << toQRect(box);
    }
    return rects;
}

// The library hands its drawing context back as a number: ours is always a painter.
QPainter *painterOf(litehtml::uint_ptr hdc)
{
    return reinterpret_cast<QPainter *>(hdc);
}

} // namespace

// The side of the page litehtml sees: it lays the page out through these
// calls and draws it through them, and it is told nothing in Qt's terms
// beyond this file. In a recording pass nothing is drawn: the words and
// pictures are noted where they lie.
class LitePage::Container final : public litehtml::document_container
{
public:
    // What a litehtml font handle points to. The metrics are built once with the font, because
    // text_width is asked for them again and again during layout.
    struct Font
    {
        QFont font;
        QFontMetrics metrics;
        int ascent;
    };

    Container(const QUrl &location, const QString &atlasFolder, Loader loader, Hooks hooks)
        : location(location), base(location), resolver(atlasFolder), loader(std::move(loader)), hooks(std::move(hooks))
    {}
    ~Container()
    {
        // The document's elements call back into the container while they go.
        document.reset();
    }
    Q_DISABLE_COPY_MOVE(Container)

    static const Font *fontOf(litehtml::uint_ptr hFont) { return reinterpret_cast<const Font *>(hFont); }

    struct Decoded
    {
        QImage image; // perhaps smaller than the picture: it is always drawn into a box
        QSize size;   // the picture's own, which the layout goes by
    };
    const Decoded &picture(const litehtml::tchar_t *src, const litehtml::tchar_t *baseurl);
    Decoded decode(const QUrl &url);
    QUrl resolveAgainst(const QString &href, const QUrl &base) const;
    // With `starts`, where each run's text begins in the result.
    QString textOf(std::size_t first, std::size_t last, std::vector<qsizetype> *starts = nullptr) const;
    void record();
    void orderByDocument();

    litehtml::uint_ptr create_font(const litehtml::tchar_t *faceName, int size, int weight, litehtml::font_style italic,
                                   unsigned int decoration, litehtml::font_metrics *fm) override;
    void delete_font(litehtml::uint_ptr hFont) override;
    int text_width(const litehtml::tchar_t *text, litehtml::uint_ptr hFont) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t *text, litehtml::uint_ptr hFont,
                   litehtml::web_color color, const litehtml::position &pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const litehtml::tchar_t *get_default_font_name() const override;
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker &marker) override;
    void load_image(const litehtml::tchar_t *src, const litehtml::tchar_t *baseurl, bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t *src, const litehtml::tchar_t *baseurl, litehtml::size &sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint &bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders &borders, const litehtml::position &draw_pos,
                      bool root) override;
    void set_caption(const litehtml::tchar_t *caption) override;
    void set_base_url(const litehtml::tchar_t *base_url) override;
    void link(const std::shared_ptr<litehtml::document> &doc, const litehtml::element::ptr &el) override;
    void on_anchor_click(const litehtml::tchar_t *url, const litehtml::element::ptr &el) override;
    void set_cursor(const litehtml::tchar_t *cursor) override;
    void transform_text(litehtml::tstring &text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring &text, const litehtml::tstring &url, litehtml::tstring &baseurl) override;
    void set_clip(const litehtml::position &pos, const litehtml::border_radiuses &bdr_radius, bool valid_x,
                  bool valid_y) override;
    void del_clip() override;
    void get_client_rect(litehtml::position &client) const override;
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t *tag_name,
                                                      const litehtml::string_map &attributes,
                                                      const std::shared_ptr<litehtml::document> &doc) override;
    void get_media_features(litehtml::media_features &media) const override;
    void get_language(litehtml::tstring &language, litehtml::tstring &culture) const override;
    litehtml::tstring resolve_color(const litehtml::tstring &color) const override;

    QUrl location;
    QUrl base;
    AtlasUrlResolver resolver;
    Loader loader;
    Hooks hooks;
    QString title;
    // Decoded once per page: every picture of a page is drawn from here.
    QHash<QUrl, Decoded> images;
    // By file, symbolic links resolved: one decoded copy however many addresses
    // (big.png?1, big.png?2...) name it. Copies share the pixels.
    QHash<QString, Decoded> files;
    qint64 decodedBytes = 0;
    // Style sheets imported so far: a sheet that imports itself, or two that
    // import each other, once took litehtml past the end of the stack.
    QSet<QUrl> importedSheets;
    // Custom properties the page's stylesheets declare, for colours given as var(--name).
    QHash<QString, QString> customProperties;
    std::vector<TextRun> runs;
    QString plainText;
    QList<QRect> pictureBoxes;
    bool recording = false;
    bool forPrint = false;
    int layoutWidth = 0;
    bool laidOut = false;
    int clipDepth = 0;
    QPainter *canvas = nullptr; // the painter of the paint under way, for clips
    QRect paintArea;            // the part of the page that paint under way paints
    litehtml::document::ptr document;
};

LitePage::LitePage(const QString &html, const QUrl &location, const QString &atlasFolder, Loader loader, Hooks hooks)
    : d(std::make_unique<Container>(location, atlasFolder, std::move(loader), std::move(hooks)))
{
    d->document = litehtml::document::createFromUTF8(keepBracketsWithTheirWords(html).toUtf8().constData(), d.get(),
                                                     &sharedContext());
}

LitePage::~LitePage() = default;

void LitePage::layOut(int width, bool forPrint)
{
    // Laid out already at this width for the same medium, perhaps off the window's thread: the same layout again.
    if (d->laidOut && width == d->layoutWidth && forPrint == d->forPrint) {
        return;
    }
    d->laidOut = true;
    d->layoutWidth = width;
    // The page's styles were chosen for the screen when it was read; paper takes its own (@media print).
    if (std::exchange(d->forPrint, forPrint) != forPrint) {
        d->document->media_changed();
    }
    d->document->render(width);
    alignBaselines(d->document->root());
    d->record();
}

int LitePage::width() const
{
    return d->document->width();
}

int LitePage::height() const
{
    return d->document->height();
}

void LitePage::paint(QPainter *painter, const QRect &clip)
{
    const litehtml::position where(clip.x(), clip.y(), clip.width(), clip.height());
    d->canvas = painter;
    d->paintArea = clip;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    d->document->draw(reinterpret_cast<litehtml::uint_ptr>(painter), 0, 0, &where);
    while (d->clipDepth > 0) {
        d->del_clip();
    }
    painter->restore();
    d->canvas = nullptr;
}

// The mouse methods give the library both page and viewport positions and return the boxes it
// wants repainted, for instance when a hover style comes or goes.
QList<QRect> LitePage::mouseMove(const QPoint &documentPos, const QPoint &viewportPos)
{
    litehtml::position::vector redraw;
    d->document->on_mouse_over(documentPos.x(), documentPos.y(), viewportPos.x(), viewportPos.y(), redraw);
    return toQRects(redraw);
}

QList<QRect> LitePage::mousePress(const QPoint &documentPos, const QPoint &viewportPos)
{
    litehtml::position::vector redraw;
    // The library clicks the element it last saw the pointer over.
    d->document->on_mouse_over(documentPos.x(), documentPos.y(), viewportPos.x(), viewportPos.y(), redraw);
    d->document->on_lbutton_down(documentPos.x(), documentPos.y(), viewportPos.x(), viewportPos.y(), redraw);
    return toQRects(redraw);
}

// A release over a link is when the library calls on_anchor_click, so hooks.linkClicked can run
// before this returns. The hook has to leave the page alive until then, since the document is
// still at work.
QList<QRect> LitePage::mouseRelease(const QPoint &documentPos, const QPoint &viewportPos)
{
    litehtml::position::vector redraw;
    d->document->on_lbutton_up(documentPos.x(), documentPos.y(), viewportPos.x(), viewportPos.y(), redraw);
    return toQRects(redraw);
}

QList<QRect> LitePage::mouseLeave()
{
    litehtml::position::vector redraw;
    d->document->on_mouse_leave(redraw);
    return toQRects(redraw);
}

QUrl LitePage::location() const
{
    return d->location;
}

QString LitePage::title() const
{
    return d->title;
}

// The reference stays good for the life of the page, but the next layOut refills the vector, so
// indexes and references to single runs do not outlast it.
const std::vector<LitePage::TextRun> &LitePage::textRuns() const
{
    return d->runs;
}

const QList<QRect> &LitePage::pictureBoxes() const
{
    return d->pictureBoxes;
}

QString LitePage::plainText() const
{
    return d->plainText;
}

// One pass over the laid-out page without painting: where every word and picture lies.
void LitePage::Container::record()
{
    runs.clear();
    pictureBoxes.clear();
    recording = true;
    const litehtml::position all(0, 0, qMax(1, document->width()), qMax(1, document->height()));
    document->draw(0, 0, 0, &all);
    recording = false;
    orderByDocument();
    plainText = runs.empty() ? QString() : textOf(0, runs.size() - 1);
}

QString LitePage::textOf(std::size_t first, std::size_t last) const
{
    return d->textOf(first, last);
}

QString LitePage::Container::textOf(std::size_t first, std::size_t last, std::vector<qsizetype> *starts) const
{
    QString text;
    for (std::size_t i = first; i <= last && i < runs.size(); ++i) {
        const TextRun &run = runs[i];
        if (i > first) {
            const TextRun &previous = runs[i - 1];
            const bool newLine = run.box.top() >= previous.box.bottom() || run.box.left() < previous.box.left();
            if (run.block != previous.block || run.afterBreak) {
                text += u'\n';
            } else if (newLine) {
                // The layout's own line end within a paragraph: a blank, as the page's text has there.
                if (!text.endsWith(u' ') && !run.text.startsWith(u' ')) {
                    text += u' ';
                }
            } else if (run.box.left() > previous.box.right() + 1 && !text.endsWith(u' ') &&
                       !run.text.startsWith(u' ')) {
                text += u' ';
            }
        }
        if (starts) {
            starts->push_back(text.size());
        }
        text += run.text;
    }
    return text;
}

namespace {

// Where in a run its text's letters lie, measured in the run's font. Asked
// in reading order, it measures only the letters since the last answer: a
// word of 250 000 letters with a match at every one of them once took
// minutes, measured from its start for each.
class RunMeasure final
{
public:
    int advance(const LitePage::TextRun &run, qsizetype to)
    {
        if (to == 0) {
            return 0;
        }
        if (&run != m_run || to < m_at) {
            m_run = &run;
            m_metrics.emplace(run.font);
            m_at = 0;
            m_advance = 0;
        }
        m_advance += m_metrics->horizontalAdvance(run.text.mid(m_at, to - m_at));
        m_at = to;
        return m_advance;
    }

    // The part [from, to) of a run's text.
    QRect partOf(const LitePage::TextRun &run, qsizetype from, qsizetype to)
    {
        if (from == 0 && to == run.text.size()) {
            return run.box;
        }
        const int left = advance(run, from);
        const int right = to == run.text.size() ? run.box.width() : advance(run, to);
        return QRect(run.box.left() + left, run.box.top(), qMax(1, right - left), run.box.height());
    }

private:
    const LitePage::TextRun *m_run = nullptr;
    std::optional<QFontMetrics> m_metrics;
    qsizetype m_at = 0;
    int m_advance = 0;
};

} // namespace

std::vector<QList<QRect>> LitePage::find(const QString &query) const
{
    std::vector<QList<QRect>> found;
    if (d->runs.empty()) {
        return found;
    }
    // The page's text as a reader copies it, so that a match may run over
    // words set apart by tags (фер<b>рит</b>); a line end is a blank to it.
    std::vector<qsizetype> starts;
    QString text = d->textOf(0, d->runs.size() - 1, &starts);
    text.replace(u'\n', u' ');
    RunMeasure measure;
    for (const TextSpan &span : findFolded(text, query)) {
        const qsizetype end = span.start + span.length;
        QList<QRect> boxes;
        auto first = std::upper_bound(starts.cbegin(), starts.cend(), span.start);
        for (auto i = std::size_t(std::distance(starts.cbegin(), first)) - 1; i < d->runs.size() && starts[i] < end;
             ++i) {
            const TextRun &run = d->runs[i];
            const qsizetype from = qMax(span.start, starts[i]) - starts[i];
            const qsizetype to = qMin(end, starts[i] + run.text.size()) - starts[i];
            if (to > from) {
                boxes << measure.partOf(run, from, to);
            }
        }
        if (!boxes.isEmpty()) {
            found.push_back(boxes);
        }
    }
    return found;
}

namespace {

QString tagOf(const litehtml::element::ptr &element)
{
    const char *tag = element->get_tagName();
    return tag ? QString::fromUtf8(tag).toLower() : QString();
}

QString attributeOf(const litehtml::element::ptr &element, const char *name)
{
    const char *value = element->get_attr(name);
    return value ? QString::fromUtf8(value) : QString();
}

// The element's box in page coordinates. With a parent at (10, 40), an inline piece at (5, 0)
// sized 30 by 20 gives (15, 40, 30, 20); pieces on several lines are united into one rectangle.
QRect boxOf(const litehtml::element::ptr &element)
{
    const QRect box = toQRect(element->get_placement());
    // Without a parent there is nothing to place the pieces against, so the empty box is returned
    // as it is.
    if (!box.isEmpty() || !element->parent()) {
        return box;
    }
    // An inline element has no box of its own, only the pieces of its lines,
    // placed within its parent.
    litehtml::position::vector pieces;
    element->get_inline_boxes(pieces);
    const litehtml::position origin = element->parent()->get_placement();
    QRect united;
    for (const litehtml::position &piece : pieces) {
        united |= QRect(origin.x + piece.x, origin.y + piece.y, piece.width, piece.height);
    }
    // When there are no pieces either, the empty box is kept for its position, which placeOf can
    // still pass on as a place to scroll to.
    return united.isEmpty() ? box : united;
}

QString textOfElement(const litehtml::element::ptr &element)
{
    litehtml::tstring text;
    element->get_text(text);
    return QString::fromStdString(text).simplified();
}

// Calls `visit` on `element` and every element below it, in document order.
// Without recursion: the stack of the window's thread is no limit to the depth of a page.
void forEachElement(const litehtml::element::ptr &element,
                    const std::function<void(const litehtml::element::ptr &)> &visit)
{
    std::vector<litehtml::element::ptr> todo{element};
    while (!todo.empty()) {
        const litehtml::element::ptr next = std::move(todo.back());
        todo.pop_back();
        if (!next) {
            continue;
        }
        visit(next);
        // Children are pushed last to first, so the first one is on top of the stack and is
        // visited next, together with all below it, before its siblings.
        for (std::size_t i = next->get_children_count(); i-- > 0;) {
            todo.push_back(next->get_child(int(i)));
        }
    }
}

// Whether `element` starts a block of its own: its text is a paragraph apart from the text around it.
bool isBlock(const litehtml::element::ptr &element)
{
    switch (element->get_display()) {
    case litehtml::display_block:
    case litehtml::display_list_item:
    case litehtml::display_table:
    case litehtml::display_table_caption:
    case litehtml::display_table_cell:
        return true;
    default:
        return false;
    }
}

// Whether `a` comes before `b` in reading order: by line, then from the left.
bool readsBefore(const QRect &a, const QRect &b)
{
    if (a.bottom() < b.center().y() && b.top() > a.center().y()) {
        return true;
    }
    if (b.bottom() < a.center().y() && a.top() > b.center().y()) {
        return false;
    }
    return a.left() < b.left();
}

} // namespace

// The draw pass gives the words in the order the library paints them: block
// by block, floats and positioned boxes apart, a list's numbers before its
// items. A reader (a screen reader, a copy) wants them in the order of the
// page's source, each with its paragraph: the words are matched to the page's
// text elements by where they lie. Drawn text with no element of its own (a
// list item's number) goes where it reads, before the first word after it.
void LitePage::Container::orderByDocument()
{
    QHash<QString, QList<std::size_t>> drawnAt;
    const auto keyOf = [](const QString &text, const QPoint &at) -> QString {
        return text + u'@' + QString::number(at.x()) + u',' + QString::number(at.y());
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        drawnAt[keyOf(runs[i].text, runs[i].box.topLeft())].append(i);
    }
    std::vector<TextRun> ordered;
    ordered.reserve(runs.size());
    std::vector<bool> placed(runs.size(), false);
    QHash<const litehtml::element *, int> blocks;
    QHash<const litehtml::element *, bool> breakPending;
    forEachElement(document->root(), [&](const litehtml::element::ptr &element) {
        if (element->get_children_count() != 0 || !element->is_visible()) {
            return;
        }
        litehtml::element::ptr block = element->parent();
        while (block && !isBlock(block)) {
            block = block->parent();
        }
        const litehtml::element *owner = block.get();
        if (element->is_break()) {
            breakPending[owner] = true;
            return;
        }
        if (element->is_white_space()) {
            return;
        }
        litehtml::tstring source;
        element->get_text(source);
        const auto found =
            drawnAt.find(keyOf(QString::fromStdString(source), toQRect(element->get_placement()).topLeft()));
        if (found == drawnAt.end() || found->isEmpty()) {
            return;
        }
        const std::size_t index = found->takeFirst();
        placed[index] = true;
        TextRun run = runs[index];
        run.block = *blocks.insert(owner, blocks.value(owner, int(blocks.size())));
        run.afterBreak =
            std::exchange(breakPending[owner], false) && !ordered.empty() && ordered.back().block == run.block;
        ordered.push_back(std::move(run));
    });
    std::vector<TextRun> unplaced;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!placed[i]) {
            unplaced.push_back(runs[i]);
        }
    }
    if (unplaced.empty()) {
        runs = std::move(ordered);
        return;
    }
    // By line, then from the left: an order a sort can keep whatever the boxes (readsBefore is not one).
    std::stable_sort(unplaced.begin(), unplaced.end(), [](const TextRun &a, const TextRun &b) {
        return std::pair(a.box.top(), a.box.left()) < std::pair(b.box.top(), b.box.left());
    });
    std::vector<TextRun> merged;
    merged.reserve(runs.size());
    auto next = unplaced.begin();
    for (TextRun &run : ordered) {
        while (next != unplaced.end() && readsBefore(next->box, run.box)) {
            // It reads with the words that follow it on its line, else as a paragraph of its own.
            const bool sameLine = next->box.bottom() >= run.box.center().y() && run.box.top() <= next->box.center().y();
            next->block = sameLine ? run.block : -2 - int(std::distance(unplaced.begin(), next));
            merged.push_back(std::move(*next++));
        }
        merged.push_back(std::move(run));
    }
    for (; next != unplaced.end(); ++next) {
        next->block = -2 - int(std::distance(unplaced.begin(), next));
        merged.push_back(std::move(*next));
    }
    runs = std::move(merged);
}

std::vector<LitePage::Part> LitePage::parts() const
{
    std::vector<Part> found;
    std::vector<Picture> pictures = this->pictures();
    std::size_t picture = 0;
    int link = 0;
    forEachElement(d->document->root(), [&](const litehtml::element::ptr &element) {
        const QString tag = tagOf(element);
        const bool isPicture = tag == u"img"_s;
        const bool isLink = tag == u"a"_s && element->get_attr("href");
        // Pictures and links are counted shown or not, as pictures() and links() list them.
        const std::size_t index = isPicture ? picture++ : 0;
        const int linkIndex = isLink ? link++ : -1;
        if (!element->is_visible()) {
            return;
        }
        if (tag.size() == 2 && tag.startsWith(u'h') && tag.at(1) >= u'1' && tag.at(1) <= u'6') {
            found.push_back({Part::Heading, textOfElement(element), boxOf(element), {}, tag.at(1).digitValue()});
        } else if (isLink) {
            QString text = textOfElement(element);
            forEachElement(element, [&](const litehtml::element::ptr &inner) {
                if (text.isEmpty() && tagOf(inner) == u"img"_s) {
                    text = attributeOf(inner, "alt").simplified();
                }
            });
            const QUrl href = resolve(attributeOf(element, "href"));
            found.push_back({Part::Link, text.isEmpty() ? href.fileName() : text, boxOf(element), href, 0, linkIndex});
        } else if (isPicture && index < pictures.size()) {
            found.push_back({Part::Picture, pictures[index].caption, pictures[index].box, pictures[index].source});
        }
    });
    return found;
}

std::vector<LitePage::Link> LitePage::links() const
{
    std::vector<Link> found;
    forEachElement(d->document->root(), [&](const litehtml::element::ptr &element) {
        // An anchor without href is only a target, not a link. An empty href is present and so
        // counts.
        if (tagOf(element) == u"a"_s && element->get_attr("href")) {
            found.push_back({boxOf(element), resolve(attributeOf(element, "href"))});
        }
    });
    return found;
}

// A caption is looked for in the nearest enclosing figure, then in the alt text, then in the
// page's title; the first one that is not empty wins.
std::vector<LitePage::Picture> LitePage::pictures() const
{
    std::vector<Picture> found;
    forEachElement(d->document->root(), [&](const litehtml::element::ptr &element) {
        if (tagOf(element) != u"img"_s) {
            return;
        }
        QString caption;
        for (litehtml::element::ptr up = element->parent(); up && caption.isEmpty(); up = up->parent()) {
            if (tagOf(up) == u"figure"_s) {
                forEachElement(up, [&](const litehtml::element::ptr &inner) {
                    if (caption.isEmpty() && tagOf(inner) == u"figcaption"_s) {
                        caption = textOfElement(inner);
                    }
                });
                // Only the nearest figure is asked: an outer one describes more than this picture.
                break;
            }
        }
        if (caption.isEmpty()) {
            caption = attributeOf(element, "alt").simplified();
        }
        if (caption.isEmpty()) {
            caption = d->title;
        }
        found.push_back({boxOf(element), resolve(attributeOf(element, "src")), caption});
    });
    return found;
}

// The first match in document order wins when an id is used twice. A missing attribute reads as an
// empty string, so an empty fragment is answered with the first element that has no id.
std::optional<QRect> LitePage::placeOf(const QString &fragment) const
{
    std::optional<QRect> place;
    forEachElement(d->document->root(), [&](const litehtml::element::ptr &element) {
        // The walk cannot be stopped from inside, so once a place is found the remaining visits do
        // nothing.
        if (place) {
            return;
        }
        if (attributeOf(element, "id") == fragment ||
            (tagOf(element) == u"a"_s && attributeOf(element, "name") == fragment)) {
            place = boxOf(element);
        }
    });
    return place;
}

// `base` here is the parameter, not the field: a style sheet's addresses are resolved against the
// sheet, the page's own against the page's base. The resolver has the last word on the finished
// address.
QUrl LitePage::Container::resolveAgainst(const QString &href, const QUrl &base) const
{
    return resolver.resolve(base.resolved(QUrl(href.trimmed())));
}

QUrl LitePage::resolve(const QString &href) const
{
    return d->resolveAgainst(href, d->base);
}

const LitePage::Container::Decoded &LitePage::Container::picture(const litehtml::tchar_t *src,
                                                                 const litehtml::tchar_t *baseurl)
{
    // An empty source names no picture; resolved, it would name the page itself.
    static const Decoded none;
    if (!src || !*src) {
        return none;
    }
    const QUrl url = resolveAgainst(fromUtf8(src), baseurl && *baseurl ? QUrl(fromUtf8(baseurl)) : base);
    auto it = images.find(url);
    if (it == images.end()) {
        const QString file = url.isLocalFile() ? QFileInfo(url.toLocalFile()).canonicalFilePath() : QString();
        if (file.isEmpty()) {
            it = images.insert(url, decode(url));
        } else {
            auto known = files.find(file);
            if (known == files.end()) {
                known = files.insert(file, decode(url));
            }
            it = images.insert(url, *known);
        }
    }
    return *it;
}

namespace {

// Pixels a page's pictures may hold once decoded, and one picture at most:
// a 5 600 × 5 600 picture is 120 MiB. A picture past either is decoded
// smaller, which the box it is drawn into does not show on a screen.
constexpr qint64 kPageDecodedBytes = 256 * 1024 * 1024;
constexpr qint64 kPictureDecodedBytes = 128 * 1024 * 1024;

} // namespace

LitePage::Container::Decoded LitePage::Container::decode(const QUrl &url)
{
    // Nothing read, nothing decoded: given no bytes the reader would load
    // every picture format it has, to ask each whether it knows them. The
    // name's suffix is asked first, as for a file.
    QByteArray bytes = loader ? loader(url) : QByteArray();
    Decoded decoded;
    if (bytes.isEmpty()) {
        return decoded;
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QFileInfo(url.path()).suffix().toLower().toLatin1());
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
        const qint64 room = std::min(kPictureDecodedBytes, kPageDecodedBytes - decodedBytes);
        const qint64 wanted = qint64(size.width()) * size.height() * 4;
        if (room < 4) {
            return {QImage(), size};
        }
        if (wanted > room) {
            const double scale = std::sqrt(double(room) / double(wanted));
            reader.setScaledSize(
                QSize(std::max(1, int(size.width() * scale)), std::max(1, int(size.height() * scale))));
        }
    }
    decoded.image = reader.read();
    decoded.size = decoded.image.size();
    if (reader.scaledSize().isValid()) {
        // The box goes by the picture's own size, turned by its orientation as the reader turned it.
        decoded.size = reader.transformation() & QImageIOHandler::TransformationRotate90 ? size.transposed() : size;
    }
    decodedBytes += decoded.image.sizeInBytes();
    return decoded;
}

// The handle returned owns the Font until the library gives it back to delete_font.
litehtml::uint_ptr LitePage::Container::create_font(const litehtml::tchar_t *faceName, int size, int weight,
                                                    litehtml::font_style italic, unsigned int decoration,
                                                    litehtml::font_metrics *fm)
{
    QFont qfont;
    qfont.setFamilies(families(fromUtf8(faceName)));
    // QFont refuses a pixel size of zero or less, which a style sheet can ask for, and takes
    // weights from 1 to 1000; both are brought into range.
    qfont.setPixelSize(qMax(1, size));
    qfont.setWeight(QFont::Weight(qBound(1, weight, 1000)));
    qfont.setItalic(italic == litehtml::fontStyleItalic);
    qfont.setUnderline(decoration & litehtml::font_decoration_underline);
    qfont.setStrikeOut(decoration & litehtml::font_decoration_linethrough);
    qfont.setOverline(decoration & litehtml::font_decoration_overline);
    // Pages are laid out in CSS pixels whatever the device; hinting would tie them to the screen.
    qfont.setHintingPreference(QFont::PreferNoHinting);
    auto *font = new Font{qfont, QFontMetrics(qfont), 0};
    const QFontMetrics &metrics = font->metrics;
    font->ascent = metrics.ascent();
    if (fm) {
        fm->ascent = metrics.ascent();
        fm->descent = metrics.descent();
        fm->height = metrics.height();
        fm->x_height = metrics.xHeight();
        // Blanks are drawn only where they carry a line of their own.
        fm->draw_spaces = italic == litehtml::fontStyleItalic || decoration != 0;
    }
    return reinterpret_cast<litehtml::uint_ptr>(font);
}

void LitePage::Container::delete_font(litehtml::uint_ptr hFont)
{
    delete fontOf(hFont);
}

// Measures with the same QFont that draw_text paints with, so the words fill the boxes laid out
// for them.
int LitePage::Container::text_width(const litehtml::tchar_t *text, litehtml::uint_ptr hFont)
{
    const Font *font = fontOf(hFont);
    return font->metrics.horizontalAdvance(fromUtf8(text));
}

void LitePage::Container::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t *text, litehtml::uint_ptr hFont,
                                    litehtml::web_color color, const litehtml::position &pos)
{
    const Font *font = fontOf(hFont);
    const QString string = fromUtf8(text);
    if (recording) {
        // Blank runs are left out; textOf puts the spaces back from the gaps between boxes.
        if (!string.trimmed().isEmpty()) {
            runs.push_back({toQRect(pos), string, font->font});
        }
        return;
    }
    QPainter *painter = painterOf(hdc);
    painter->setFont(font->font);
    painter->setPen(toColor(color));
    // `pos` is the top left of the text, while drawText wants the baseline: at y 100 with an
    // ascent of 15 the text is drawn at 115.
    painter->drawText(QPoint(pos.x, pos.y + font->ascent), string);
}

int LitePage::Container::pt_to_px(int pt) const
{
    // 12 points make 12 * 96 / 72 = 16 pixels. The product comes before the division to keep
    // precision, and the rest is cut off: 10 points give 13.
    return pt * kCssDpi / 72;
}

int LitePage::Container::get_default_font_size() const
{
    return kDefaultFontSize;
}

const litehtml::tchar_t *LitePage::Container::get_default_font_name() const
{
    return "Times New Roman";
}

void LitePage::Container::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker &marker)
{
    if (recording) {
        return;
    }
    QPainter *painter = painterOf(hdc);
    const QRect box = toQRect(marker.pos);
    if (!marker.image.empty()) {
        const Decoded &image = picture(marker.image.c_str(), marker.baseurl);
        painter->drawImage(QRect(box.topLeft(), image.size), image.image);
        return;
    }
    const QColor color = toColor(marker.color);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (marker.marker_type) {
    case litehtml::list_style_type_circle:
        painter->setPen(QPen(color, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(box.adjusted(0, 0, -1, -1));
        break;
    case litehtml::list_style_type_square:
        painter->fillRect(box, color);
        break;
    default:
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        painter->drawEllipse(box);
        break;
    }
    painter->restore();
}

void LitePage::Container::load_image(const litehtml::tchar_t *src, const litehtml::tchar_t *baseurl,
                                     bool /*redraw_on_ready*/)
{
    // The result is dropped on purpose: the call fills the cache that get_image_size and the
    // drawing read. The loader hands over its bytes at once, so there is no later moment at which
    // to redraw.
    picture(src, baseurl);
}

void LitePage::Container::get_image_size(const litehtml::tchar_t *src, const litehtml::tchar_t *baseurl,
                                         litehtml::size &sz)
{
    const Decoded &found = picture(src, baseurl);
    sz.width = found.size.width();
    sz.height = found.size.height();
}

void LitePage::Container::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint &bg)
{
    const QRect clip = toQRect(bg.clip_box);
    if (recording) {
        if (!bg.image.empty() && !bg.is_root) {
            pictureBoxes << clip;
        }
        return;
    }
    QPainter *painter = painterOf(hdc);
    if (bg.color.alpha > 0) {
        painter->fillRect(clip, toColor(bg.color));
    }
    if (bg.image.empty()) {
        return;
    }
    const QImage &tile = picture(bg.image.c_str(), bg.baseurl.c_str()).image;
    if (tile.isNull() || bg.image_size.width <= 0 || bg.image_size.height <= 0) {
        return;
    }
    const QSize size(bg.image_size.width, bg.image_size.height);
    const QRect first(QPoint(bg.position_x, bg.position_y), size);
    painter->save();
    painter->setClipRect(clip, Qt::IntersectClip);
    const bool repeatX =
        bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_x;
    const bool repeatY =
        bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_y;
    // Only the part of the box that is painted now: a 1 × 1 tile over a box
    // of 20 000 px once took 25 s to the first paint, one tile at a time.
    QRect area = clip & paintArea;
    if (!repeatX) {
        area &= QRect(first.x(), area.y(), size.width(), qMax(1, area.height()));
    }
    if (!repeatY) {
        area &= QRect(area.x(), first.y(), qMax(1, area.width()), size.height());
    }
    if (area.isEmpty()) {
        painter->restore();
        return;
    }
    // The first tile at or before the area's corner, on the grid the first one sets.
    auto gridStart = [](int from, int origin, int step) {
        const qint64 offset = qint64(from) - origin;
        const qint64 steps = offset >= 0 ? offset / step : -((-offset + step - 1) / step);
        return int(origin + steps * step);
    };
    const int x0 = repeatX ? gridStart(area.left(), first.x(), size.width()) : first.x();
    const int y0 = repeatY ? gridStart(area.top(), first.y(), size.height()) : first.y();
    const qint64 across = repeatX ? (area.right() - x0) / size.width() + 1 : 1;
    const qint64 down = repeatY ? (area.bottom() - y0) / size.height() + 1 : 1;
    constexpr qint64 kMostTilesOneByOne = 64;
    if (across * down <= kMostTilesOneByOne) {
        for (qint64 row = 0; row < down; ++row) {
            for (qint64 column = 0; column < across; ++column) {
                painter->drawImage(QRect(QPoint(int(x0 + column * size.width()), int(y0 + row * size.height())), size),
                                   tile);
            }
        }
    } else {
        // Many small tiles: one fill with the tile as a pattern.
        QBrush pattern(size == tile.size() ? tile : tile.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        pattern.setTransform(QTransform::fromTranslate(x0, y0));
        painter->fillRect(area, pattern);
    }
    painter->restore();
}

void LitePage::Container::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders &borders,
                                       const litehtml::position &draw_pos, bool /*root*/)
{
    if (recording) {
        return;
    }
    QPainter *painter = painterOf(hdc);
    const QRect box = toQRect(draw_pos);
    // Paints one side as a filled strip. `lightSide` is true for the top and left, which an outset
    // border lightens and an inset one darkens.
    auto side = [painter](const litehtml::border &border, const QRect &strip, bool lightSide) {
        if (border.width <= 0 || border.style == litehtml::border_style_none ||
            border.style == litehtml::border_style_hidden) {
            return;
        }
        QColor color = toColor(border.color);
        // Inset and outset borders shade their sides as if lit from the top left.
        if (border.style == litehtml::border_style_inset || border.style == litehtml::border_style_groove) {
            color = lightSide ? color.darker(150) : color.lighter(150);
        } else if (border.style == litehtml::border_style_outset || border.style == litehtml::border_style_ridge) {
            color = lightSide ? color.lighter(150) : color.darker(150);
        }
        if (border.style == litehtml::border_style_dotted || border.style == litehtml::border_style_dashed) {
            QPen pen(color, border.width, border.style == litehtml::border_style_dotted ? Qt::DotLine : Qt::DashLine);
            painter->setPen(pen);
            // A dotted or dashed side is a line along the middle of its strip, as thick as the
            // border. The longer dimension tells whether it runs across or down.
            const QPointF c = QRectF(strip).center();
            if (strip.width() >= strip.height()) {
                painter->drawLine(QPointF(strip.left(), c.y()), QPointF(strip.right() + 1, c.y()));
            } else {
                painter->drawLine(QPointF(c.x(), strip.top()), QPointF(c.x(), strip.bottom() + 1));
            }
            return;
        }
        painter->fillRect(strip, color);
    };
    painter->save();
    // Each strip lies inside the box. For a box from 0 with width 100, right() is 99, so a right
    // border of 3 starts at 99 + 1 - 3 = 97 and covers 97 to 99. Where strips meet at a corner,
    // the one drawn later covers the earlier.
    side(borders.top, QRect(box.left(), box.top(), box.width(), borders.top.width), true);
    side(borders.left, QRect(box.left(), box.top(), borders.left.width, box.height()), true);
    side(borders.bottom, QRect(box.left(), box.bottom() + 1 - borders.bottom.width, box.width(), borders.bottom.width),
         false);
    side(borders.right, QRect(box.right() + 1 - borders.right.width, box.top(), borders.right.width, box.height()),
         false);
    painter->restore();
}

void LitePage::Container::set_caption(const litehtml::tchar_t *caption)
{
    title = fromUtf8(caption).simplified();
}

void LitePage::Container::set_base_url(const litehtml::tchar_t *base_url)
{
    if (base_url && *base_url) {
        // Resolved against the page's location and not the present base, so a second call replaces
        // the first instead of building on it.
        base = location.resolved(QUrl(fromUtf8(base_url)));
    }
}

void LitePage::Container::link(const std::shared_ptr<litehtml::document> & /*doc*/,
                               const litehtml::element::ptr & /*el*/)
{}

void LitePage::Container::on_anchor_click(const litehtml::tchar_t *url, const litehtml::element::ptr & /*el*/)
{
    // Hooks may be left unset, as renderHtml leaves them; each is tested before it is called.
    if (hooks.linkClicked && url && *url) {
        hooks.linkClicked(resolveAgainst(fromUtf8(url), base));
    }
}

void LitePage::Container::set_cursor(const litehtml::tchar_t *cursor)
{
    if (hooks.cursorChanged) {
        hooks.cursorChanged(qstrcmp(cursor, "pointer") == 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

// Goes through QString because the text is UTF-8: letters such as Cyrillic take several bytes and
// have no case byte by byte.
void LitePage::Container::transform_text(litehtml::tstring &text, litehtml::text_transform tt)
{
    QString string = QString::fromStdString(text);
    switch (tt) {
    case litehtml::text_transform_uppercase:
        string = string.toUpper();
        break;
    case litehtml::text_transform_lowercase:
        string = string.toLower();
        break;
    case litehtml::text_transform_capitalize:
        if (!string.isEmpty()) {
            string[0] = string[0].toUpper();
        }
        break;
    default:
        // Other values leave the text as it was, without writing it back.
        return;
    }
    text = string.toStdString();
}

void LitePage::Container::import_css(litehtml::tstring &text, const litehtml::tstring &url, litehtml::tstring &baseurl)
{
    const QUrl sheetBase = baseurl.empty() ? base : QUrl(QString::fromStdString(baseurl));
    const QUrl sheet = resolveAgainst(QString::fromStdString(url), sheetBase);
    // Each sheet once per page, and a few dozen in all: litehtml reads an
    // @import inside the import, so a cycle would never end, and a chain of
    // distinct sheets ends only at the stack's end. Browsers read a sheet a
    // cycle brings back as empty.
    constexpr qsizetype kMostSheets = 64;
    if (importedSheets.contains(sheet) || importedSheets.size() >= kMostSheets) {
        return;
    }
    importedSheets.insert(sheet);
    const QByteArray bytes = loader ? loader(sheet) : QByteArray();
    if (bytes.isEmpty() || bytes.size() > kStyleSheetBytes) {
        return;
    }
    const QString css = decodePage(bytes);
    static const QRegularExpression declaration(u"(--[\\w-]+)\\s*:\\s*([^;}]+)"_s);
    for (auto it = declaration.globalMatch(css); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        customProperties.insert(match.captured(1), match.captured(2).trimmed());
    }
    text = css.toStdString();
    baseurl = sheet.toString(QUrl::FullyEncoded).toStdString();
}

void LitePage::Container::set_clip(const litehtml::position &pos, const litehtml::border_radiuses & /*bdr_radius*/,
                                   bool valid_x, bool valid_y)
{
    if (recording || !canvas) {
        return;
    }
    // Rounded corners are ignored: the clip is the plain rectangle.
    QRect clip = toQRect(pos);
    // An axis the library does not want clipped is opened far beyond a page's extent, leaving the
    // other axis to do the clipping.
    if (!valid_x) {
        clip.setLeft(-1000000);
        clip.setRight(1000000);
    }
    if (!valid_y) {
        clip.setTop(-1000000);
        clip.setBottom(1000000);
    }
    // Saved first, so that del_clip can bring back the clip before this one; intersecting makes
    // nested clips narrow each other.
    canvas->save();
    canvas->setClipRect(clip, Qt::IntersectClip);
    ++clipDepth;
}

void LitePage::Container::del_clip()
{
    // A call without a matching set_clip is ignored, since restoring then would undo the state
    // paint() saved.
    if (recording || !canvas || clipDepth == 0) {
        return;
    }
    --clipDepth;
    canvas->restore();
}

void LitePage::Container::get_client_rect(litehtml::position &client) const
{
    // The page has no window of its own, so one is given it in the proportion 4 to 3: a layout 800
    // wide sees a height of 600. get_media_features reports the same figures.
    client = litehtml::position(0, 0, layoutWidth, layoutWidth * 3 / 4);
}

std::shared_ptr<litehtml::element> LitePage::Container::create_element(const litehtml::tchar_t *tag_name,
                                                                       const litehtml::string_map & /*attributes*/,
                                                                       const std::shared_ptr<litehtml::document> &doc)
{
    return createPageElement(tag_name, doc);
}

void LitePage::Container::get_media_features(litehtml::media_features &media) const
{
    media.type = forPrint ? litehtml::media_type_print : litehtml::media_type_screen;
    media.width = layoutWidth;
    media.height = layoutWidth * 3 / 4;
    media.device_width = layoutWidth;
    media.device_height = layoutWidth * 3 / 4;
    media.color = 8;
    media.color_index = 256;
    media.monochrome = 0;
    media.resolution = kCssDpi;
}

void LitePage::Container::get_language(litehtml::tstring &language, litehtml::tstring &culture) const
{
    language = "ru";
    culture = "ru-RU";
}

litehtml::tstring LitePage::Container::resolve_color(const litehtml::tstring &color) const
{
    // The library knows no custom properties: a colour named through one is
    // looked up among those the stylesheets declare; one it cannot name is
    // dropped, as a browser drops a declaration it cannot read.
    static const QRegularExpression reference(u"^\\s*var\\(\\s*(--[\\w-]+)\\s*(?:,\\s*([^)]*))?\\)\\s*$"_s);
    const QRegularExpressionMatch match = reference.match(QString::fromStdString(color));
    if (!match.hasMatch()) {
        // Not a var() reference: the empty answer says that no colour is known by this name.
        return {};
    }
    // A declared property comes before the fallback. For "var(--ink, #333)" the stored --ink is
    // used, or #333 when none was stored; with neither, the colour becomes transparent.
    const QString value = customProperties.value(match.captured(1), match.captured(2).trimmed());
    return value.isEmpty() ? litehtml::tstring("transparent") : value.toStdString();
}

QByteArray readLocalFile(const QUrl &url)
{
    if (!url.isLocalFile()) {
        return {};
    }
    return readAtlasFile(url.toLocalFile(), kPictureFileBytes).bytes;
}

LitePage::Loader pageLoader(const QUrl &page, const QString &atlasFolder)
{
    if (atlasFolder.isEmpty() || !page.isLocalFile() || !liesInside(page.toLocalFile(), atlasFolder)) {
        return readLocalFile;
    }
    return [atlasFolder](const QUrl &url) {
        return url.isLocalFile() ? readAtlasFile(url.toLocalFile(), kPictureFileBytes, atlasFolder).bytes
                                 : QByteArray();
    };
}

QImage renderHtml(const QByteArray &html, const QUrl &baseUrl, int width, const QString &atlasFolder)
{
    // Lays out and paints off screen, without hooks. Pictures and style sheets come through
    // readLocalFile, so those at other kinds of address are left out.
    LitePage page(decodePage(html), baseUrl, atlasFolder, readLocalFile);
    page.layOut(width);
    // A page can ask for any height at all (a margin of a million pixels); its
    // picture stops at a height no atlas page comes near.
    constexpr int kTallestPicture = 16384;
    // The lower limit matters as well: an image of height 0 is null and cannot be painted on. A
    // page 1000000 high gives a picture 16384 high showing its top; an empty one gives a height of
    // 1. `width` has to be above zero for the same reason.
    QImage image(width, std::clamp(page.height(), 1, kTallestPicture), QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and a page without a background of its own paints none.
    image.fill(Qt::white);
    QPainter painter(&image);
    page.paint(&painter, image.rect());
    return image;
}

// A page that cannot be read is rendered from empty bytes, so the caller gets a picture of the
// requested width and not a null image.
QImage renderPage(const QUrl &page, int width, const QString &atlasFolder)
{
    return renderHtml(readLocalFile(page), page, width, atlasFolder);
}

} // namespace tevrolan
