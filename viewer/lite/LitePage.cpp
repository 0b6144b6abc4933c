#include "viewer/lite/LitePage.h"

#include "viewer/CaseInsensitivePath.h"
#include "viewer/PageEncoding.h"
#include "viewer/lite/LegacyAttributes.h"
#include "viewer/lite/MasterStyleSheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// CSS pixels per inch; a point is 1/72 inch.
constexpr int kCssDpi = 96;
constexpr int kDefaultFontSize = 16;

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
    QStringList result;
    for (QString name : faceNames.split(u',', Qt::SkipEmptyParts)) {
        name = name.trimmed();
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
    result << u"Liberation Serif"_s;
    return result;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

} // namespace

LitePage::LitePage(const QString &html, const QUrl &location, const QString &atlasFolder, Hooks hooks)
    : m_location(location), m_base(location), m_atlasFolder(atlasFolder), m_hooks(std::move(hooks))
{
    m_document = litehtml::document::createFromUTF8(html.toUtf8().constData(), this, &sharedContext());
}

LitePage::~LitePage()
{
    // The document's elements call back into the container while they go.
    m_document.reset();
}

void LitePage::layOut(int width, bool forPrint)
{
    m_forPrint = forPrint;
    m_layoutWidth = width;
    m_document->render(width);
    record();
}

int LitePage::width() const
{
    return m_document->width();
}

int LitePage::height() const
{
    return m_document->height();
}

void LitePage::paint(QPainter *painter, const QRect &clip)
{
    const litehtml::position where(clip.x(), clip.y(), clip.width(), clip.height());
    m_painter = painter;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    m_document->draw(reinterpret_cast<litehtml::uint_ptr>(painter), 0, 0, &where);
    while (m_clipDepth > 0) {
        del_clip();
    }
    painter->restore();
    m_painter = nullptr;
}

// One pass over the laid-out page without painting: where every word and picture lies.
void LitePage::record()
{
    m_runs.clear();
    m_pictureBoxes.clear();
    m_recording = true;
    const litehtml::position all(0, 0, qMax(1, width()), qMax(1, height()));
    m_document->draw(0, 0, 0, &all);
    m_recording = false;
    m_plainText = m_runs.empty() ? QString() : textOf(0, m_runs.size() - 1);
}

QString LitePage::textOf(std::size_t first, std::size_t last) const
{
    QString text;
    for (std::size_t i = first; i <= last && i < m_runs.size(); ++i) {
        const TextRun &run = m_runs[i];
        if (i > first) {
            const TextRun &previous = m_runs[i - 1];
            if (run.box.top() >= previous.box.bottom() || run.box.left() < previous.box.left()) {
                text += u'\n';
            } else if (run.box.left() > previous.box.right() + 1 && !text.endsWith(u' ') &&
                       !run.text.startsWith(u' ')) {
                text += u' ';
            }
        }
        text += run.text;
    }
    return text;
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

QRect boxOf(const litehtml::element::ptr &element)
{
    const litehtml::position place = element->get_placement();
    const QRect box(place.x, place.y, place.width, place.height);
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
    return united.isEmpty() ? box : united;
}

QString textOfElement(const litehtml::element::ptr &element)
{
    litehtml::tstring text;
    element->get_text(text);
    return QString::fromStdString(text).simplified();
}

// Calls `visit` on `element` and every element below it, in document order.
void forEachElement(const litehtml::element::ptr &element,
                    const std::function<void(const litehtml::element::ptr &)> &visit)
{
    if (!element) {
        return;
    }
    visit(element);
    for (std::size_t i = 0; i < element->get_children_count(); ++i) {
        forEachElement(element->get_child(int(i)), visit);
    }
}

} // namespace

std::vector<LitePage::Link> LitePage::links() const
{
    std::vector<Link> found;
    forEachElement(m_document->root(), [&](const litehtml::element::ptr &element) {
        if (tagOf(element) == u"a"_s && element->get_attr("href")) {
            found.push_back({boxOf(element), resolve(attributeOf(element, "href"))});
        }
    });
    return found;
}

std::vector<LitePage::Picture> LitePage::pictures() const
{
    std::vector<Picture> found;
    forEachElement(m_document->root(), [&](const litehtml::element::ptr &element) {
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
                break;
            }
        }
        if (caption.isEmpty()) {
            caption = attributeOf(element, "alt").simplified();
        }
        if (caption.isEmpty()) {
            caption = m_title;
        }
        found.push_back({boxOf(element), resolve(attributeOf(element, "src")), caption});
    });
    return found;
}

std::optional<QRect> LitePage::placeOf(const QString &fragment) const
{
    std::optional<QRect> place;
    forEachElement(m_document->root(), [&](const litehtml::element::ptr &element) {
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

QUrl LitePage::resolveAgainst(const QString &href, const QUrl &base) const
{
    QUrl url = base.resolved(QUrl(href.trimmed()));
    if (!url.isLocalFile() || m_atlasFolder.isEmpty()) {
        return url;
    }
    const QString path = QDir::cleanPath(url.toLocalFile());
    const QString root = QDir::cleanPath(m_atlasFolder);
    if (QFileInfo::exists(path) || !path.startsWith(root + u'/')) {
        return url;
    }
    QUrl resolved = QUrl::fromLocalFile(resolveCaseInsensitive(root, path.mid(root.size() + 1)));
    resolved.setFragment(url.fragment());
    resolved.setQuery(url.query());
    return resolved;
}

QUrl LitePage::resolve(const QString &href) const
{
    return resolveAgainst(href, m_base);
}

const QImage &LitePage::picture(const litehtml::tchar_t *src, const litehtml::tchar_t *baseurl)
{
    // An empty source names no picture; resolved, it would name the page itself.
    static const QImage none;
    if (!src || !*src) {
        return none;
    }
    const QUrl url = resolveAgainst(fromUtf8(src), baseurl && *baseurl ? QUrl(fromUtf8(baseurl)) : m_base);
    auto it = m_images.find(url);
    if (it == m_images.end()) {
        // Only a file is read: for anything else the reader would load every
        // picture format it has, to ask each whether it knows the bytes.
        const QString path = url.toLocalFile();
        QImage read;
        if (QFileInfo(path).isFile()) {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            read = reader.read();
        }
        it = m_images.insert(url, read);
    }
    return *it;
}

litehtml::uint_ptr LitePage::create_font(const litehtml::tchar_t *faceName, int size, int weight,
                                         litehtml::font_style italic, unsigned int decoration,
                                         litehtml::font_metrics *fm)
{
    QFont qfont;
    qfont.setFamilies(families(fromUtf8(faceName)));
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

void LitePage::delete_font(litehtml::uint_ptr hFont)
{
    delete reinterpret_cast<Font *>(hFont);
}

int LitePage::text_width(const litehtml::tchar_t *text, litehtml::uint_ptr hFont)
{
    const auto *font = reinterpret_cast<Font *>(hFont);
    return font->metrics.horizontalAdvance(fromUtf8(text));
}

void LitePage::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t *text, litehtml::uint_ptr hFont,
                         litehtml::web_color color, const litehtml::position &pos)
{
    const auto *font = reinterpret_cast<Font *>(hFont);
    const QString string = fromUtf8(text);
    if (m_recording) {
        if (!string.trimmed().isEmpty()) {
            m_runs.push_back({QRect(pos.x, pos.y, pos.width, pos.height), string});
        }
        return;
    }
    auto *painter = reinterpret_cast<QPainter *>(hdc);
    painter->setFont(font->font);
    painter->setPen(toColor(color));
    painter->drawText(QPoint(pos.x, pos.y + font->ascent), string);
}

int LitePage::pt_to_px(int pt) const
{
    return pt * kCssDpi / 72;
}

int LitePage::get_default_font_size() const
{
    return kDefaultFontSize;
}

const litehtml::tchar_t *LitePage::get_default_font_name() const
{
    return "Times New Roman";
}

void LitePage::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker &marker)
{
    if (m_recording) {
        return;
    }
    auto *painter = reinterpret_cast<QPainter *>(hdc);
    const QRect box(marker.pos.x, marker.pos.y, marker.pos.width, marker.pos.height);
    if (!marker.image.empty()) {
        painter->drawImage(box.topLeft(), picture(marker.image.c_str(), marker.baseurl));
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

void LitePage::load_image(const litehtml::tchar_t *src, const litehtml::tchar_t *baseurl, bool /*redraw_on_ready*/)
{
    picture(src, baseurl);
}

void LitePage::get_image_size(const litehtml::tchar_t *src, const litehtml::tchar_t *baseurl, litehtml::size &sz)
{
    const QImage &found = picture(src, baseurl);
    sz.width = found.width();
    sz.height = found.height();
}

void LitePage::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint &bg)
{
    const QRect clip(bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
    if (m_recording) {
        if (!bg.image.empty() && !bg.is_root) {
            m_pictureBoxes << clip;
        }
        return;
    }
    auto *painter = reinterpret_cast<QPainter *>(hdc);
    if (bg.color.alpha > 0) {
        painter->fillRect(clip, toColor(bg.color));
    }
    if (bg.image.empty()) {
        return;
    }
    const QImage &tile = picture(bg.image.c_str(), bg.baseurl.c_str());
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
    int x0 = first.x();
    int y0 = first.y();
    if (repeatX) {
        while (x0 > clip.left()) {
            x0 -= size.width();
        }
    }
    if (repeatY) {
        while (y0 > clip.top()) {
            y0 -= size.height();
        }
    }
    for (int y = y0; y <= (repeatY ? clip.bottom() : y0); y += size.height()) {
        for (int x = x0; x <= (repeatX ? clip.right() : x0); x += size.width()) {
            painter->drawImage(QRect(QPoint(x, y), size), tile);
        }
    }
    painter->restore();
}

void LitePage::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders &borders,
                            const litehtml::position &draw_pos, bool /*root*/)
{
    if (m_recording) {
        return;
    }
    auto *painter = reinterpret_cast<QPainter *>(hdc);
    const QRect box(draw_pos.x, draw_pos.y, draw_pos.width, draw_pos.height);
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
    side(borders.top, QRect(box.left(), box.top(), box.width(), borders.top.width), true);
    side(borders.left, QRect(box.left(), box.top(), borders.left.width, box.height()), true);
    side(borders.bottom, QRect(box.left(), box.bottom() + 1 - borders.bottom.width, box.width(), borders.bottom.width),
         false);
    side(borders.right, QRect(box.right() + 1 - borders.right.width, box.top(), borders.right.width, box.height()),
         false);
    painter->restore();
}

void LitePage::set_caption(const litehtml::tchar_t *caption)
{
    m_title = fromUtf8(caption).simplified();
}

void LitePage::set_base_url(const litehtml::tchar_t *base_url)
{
    if (base_url && *base_url) {
        m_base = m_location.resolved(QUrl(fromUtf8(base_url)));
    }
}

void LitePage::link(const std::shared_ptr<litehtml::document> & /*doc*/, const litehtml::element::ptr & /*el*/) {}

void LitePage::on_anchor_click(const litehtml::tchar_t *url, const litehtml::element::ptr & /*el*/)
{
    if (m_hooks.linkClicked && url && *url) {
        m_hooks.linkClicked(resolve(fromUtf8(url)));
    }
}

void LitePage::set_cursor(const litehtml::tchar_t *cursor)
{
    if (m_hooks.cursorChanged) {
        m_hooks.cursorChanged(qstrcmp(cursor, "pointer") == 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

void LitePage::transform_text(litehtml::tstring &text, litehtml::text_transform tt)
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
        return;
    }
    text = string.toStdString();
}

void LitePage::import_css(litehtml::tstring &text, const litehtml::tstring &url, litehtml::tstring &baseurl)
{
    const QUrl base = baseurl.empty() ? m_base : QUrl(QString::fromStdString(baseurl));
    const QUrl sheet = resolveAgainst(QString::fromStdString(url), base);
    if (!sheet.isLocalFile()) {
        return;
    }
    const QString css = decodePage(readFile(sheet.toLocalFile()));
    static const QRegularExpression declaration(u"(--[\\w-]+)\\s*:\\s*([^;}]+)"_s);
    for (auto it = declaration.globalMatch(css); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        m_customProperties.insert(match.captured(1), match.captured(2).trimmed());
    }
    text = css.toStdString();
    baseurl = sheet.toString(QUrl::FullyEncoded).toStdString();
}

void LitePage::set_clip(const litehtml::position &pos, const litehtml::border_radiuses & /*bdr_radius*/, bool valid_x,
                        bool valid_y)
{
    if (m_recording || !m_painter) {
        return;
    }
    QRect clip(pos.x, pos.y, pos.width, pos.height);
    if (!valid_x) {
        clip.setLeft(-1000000);
        clip.setRight(1000000);
    }
    if (!valid_y) {
        clip.setTop(-1000000);
        clip.setBottom(1000000);
    }
    m_painter->save();
    m_painter->setClipRect(clip, Qt::IntersectClip);
    ++m_clipDepth;
}

void LitePage::del_clip()
{
    if (m_recording || !m_painter || m_clipDepth == 0) {
        return;
    }
    --m_clipDepth;
    m_painter->restore();
}

void LitePage::get_client_rect(litehtml::position &client) const
{
    client = litehtml::position(0, 0, m_layoutWidth, m_layoutWidth * 3 / 4);
}

std::shared_ptr<litehtml::element> LitePage::create_element(const litehtml::tchar_t *tag_name,
                                                            const litehtml::string_map & /*attributes*/,
                                                            const std::shared_ptr<litehtml::document> &doc)
{
    return createLegacyElement(tag_name, doc);
}

void LitePage::get_media_features(litehtml::media_features &media) const
{
    media.type = m_forPrint ? litehtml::media_type_print : litehtml::media_type_screen;
    media.width = m_layoutWidth;
    media.height = m_layoutWidth * 3 / 4;
    media.device_width = m_layoutWidth;
    media.device_height = m_layoutWidth * 3 / 4;
    media.color = 8;
    media.color_index = 256;
    media.monochrome = 0;
    media.resolution = kCssDpi;
}

void LitePage::get_language(litehtml::tstring &language, litehtml::tstring &culture) const
{
    language = "ru";
    culture = "ru-RU";
}

litehtml::tstring LitePage::resolve_color(const litehtml::tstring &color) const
{
    // The library knows no custom properties: a colour named through one is
    // looked up among those the stylesheets declare; one it cannot name is
    // dropped, as a browser drops a declaration it cannot read.
    static const QRegularExpression reference(u"^\\s*var\\(\\s*(--[\\w-]+)\\s*(?:,\\s*([^)]*))?\\)\\s*$"_s);
    const QRegularExpressionMatch match = reference.match(QString::fromStdString(color));
    if (!match.hasMatch()) {
        return {};
    }
    const QString value = m_customProperties.value(match.captured(1), match.captured(2).trimmed());
    return value.isEmpty() ? litehtml::tstring("transparent") : value.toStdString();
}

QImage renderHtml(const QByteArray &html, const QUrl &baseUrl, int width, const QString &atlasFolder)
{
    LitePage page(decodePage(html), baseUrl, atlasFolder);
    page.layOut(width);
    // A page can ask for any height at all (a margin of a million pixels); its
    // picture stops at a height no atlas page comes near.
    constexpr int kTallestPicture = 16384;
    QImage image(width, std::clamp(page.height(), 1, kTallestPicture), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    page.paint(&painter, image.rect());
    return image;
}

QImage renderPage(const QUrl &page, int width, const QString &atlasFolder)
{
    return renderHtml(readFile(page.toLocalFile()), page, width, atlasFolder);
}

} // namespace tevrolan
