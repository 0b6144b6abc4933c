#include "viewer/lite/LegacyAttributes.h"

#include <el_anchor.h>
#include <el_body.h>
#include <el_break.h>
#include <el_div.h>
#include <el_font.h>
#include <el_image.h>
#include <el_para.h>
#include <el_table.h>
#include <el_td.h>
#include <el_tr.h>

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tevrolan {

namespace {

enum class Kind
{
    Length,
    Color,
    Url,
    Float,
    Clear,
    TableAlign,
    Spacing,
    TextAlign,
    TableBorder,
    RuleSize,
    NoShade
};

// One presentational attribute and the style property it stands for. The
// style attribute of the element is read after these, and wins.
struct Mapping
{
    const char *tags; // blank-separated
    const char *attribute;
    const char *property;
    Kind kind;
};

constexpr Mapping kMappings[] = {
    {"td th tr table", "height", "height", Kind::Length},
    {"td th", "nowrap", "white-space", Kind::Length},
    {"table", "align", "", Kind::TableAlign},
    {"body", "bgcolor", "background-color", Kind::Color},
    {"body", "text", "color", Kind::Color},
    {"body", "background", "background-image", Kind::Url},
    {"img", "align", "float", Kind::Float},
    {"img", "hspace", "", Kind::Spacing},
    {"img", "vspace", "", Kind::Spacing},
    {"img", "border", "border-width", Kind::Length},
    {"br", "clear", "clear", Kind::Clear},
    {"h1 h2 h3 h4 h5 h6", "align", "text-align", Kind::TextAlign},
    {"table", "border", "", Kind::TableBorder},
    {"hr", "width", "width", Kind::Length},
    {"hr", "size", "", Kind::RuleSize},
    {"hr", "noshade", "", Kind::NoShade},
};

bool namesTag(const char *tags, const char *tag)
{
    // Whole names only: "h1" is in "h1 h2", "h" is not. Built with QByteArray: GCC 12 at -O3
    // warns of an overlapping copy that is not there when std::string is glued together here.
    const QByteArray list = QByteArray(" ").append(tags).append(' ');
    const QByteArray name = QByteArray(" ").append(QByteArray(tag).toLower()).append(' ');
    return list.contains(name);
}

// "80" is 80 pixels; "50%" and lengths with units stay as written.
std::string length(const char *value)
{
    std::string text(value);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.pop_back();
    }
    const bool number = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
    return number ? text + "px" : text;
}

void add(litehtml::style &style, const char *property, const std::string &value, const litehtml::element *element)
{
    style.add_property(property, value.c_str(), nullptr, false, element);
}

void applyMapping(const Mapping &mapping, const char *value, litehtml::style &style, litehtml::element *element)
{
    const QByteArray lower = QByteArray(value).trimmed().toLower();
    switch (mapping.kind) {
    case Kind::Length:
        if (std::strcmp(mapping.attribute, "nowrap") == 0) {
            add(style, mapping.property, "nowrap", element);
        } else {
            add(style, mapping.property, length(value), element);
            if (std::strcmp(mapping.attribute, "border") == 0) {
                add(style, "border-style", "solid", element);
            }
        }
        break;
    case Kind::Color:
        add(style, mapping.property, value, element);
        break;
    case Kind::Url:
        add(style, mapping.property, std::string("url('") + value + "')", element);
        break;
    case Kind::Float:
        if (lower == "left" || lower == "right") {
            add(style, mapping.property, lower.toStdString(), element);
        } else if (lower == "middle" || lower == "top" || lower == "bottom") {
            add(style, "vertical-align", lower.toStdString(), element);
        }
        break;
    case Kind::Clear:
        add(style, mapping.property, lower == "all" ? std::string("both") : lower.toStdString(), element);
        break;
    case Kind::TableAlign:
        if (lower == "center") {
            add(style, "margin-left", "auto", element);
            add(style, "margin-right", "auto", element);
        } else if (lower == "left" || lower == "right") {
            add(style, "float", lower.toStdString(), element);
        }
        break;
    case Kind::TextAlign:
        if (lower == "left" || lower == "right" || lower == "center" || lower == "justify") {
            add(style, mapping.property, lower.toStdString(), element);
        }
        break;
    case Kind::TableBorder:
        // As browsers draw it: a raised frame, and every cell sunk by a pixel (tableHasBorder() frames the cells).
        if (lower.toInt() > 0) {
            add(style, "border", QByteArray::number(lower.toInt()).append("px outset #808080").toStdString(), element);
        }
        break;
    case Kind::RuleSize:
        // The size counts the rule's two border lines.
        add(style, "height", QByteArray::number(std::max(lower.toInt() - 2, 0)).append("px").toStdString(), element);
        break;
    case Kind::NoShade:
        add(style, "border", "1px solid #808080", element);
        add(style, "background-color", "#808080", element);
        break;
    case Kind::Spacing: {
        const std::string size = length(value);
        const bool across = std::strcmp(mapping.attribute, "hspace") == 0;
        add(style, across ? "margin-left" : "margin-top", size, element);
        add(style, across ? "margin-right" : "margin-bottom", size, element);
        break;
    }
    }
}

// The table's cellpadding, for a cell inside it.
const char *cellPadding(const litehtml::element &cell)
{
    for (litehtml::element::ptr up = cell.parent(); up; up = up->parent()) {
        const char *tag = up->get_tagName();
        if (tag && std::strcmp(tag, "table") == 0) {
            return up->get_attr("cellpadding");
        }
    }
    return nullptr;
}

// Whether a cell's table asks for a frame (border="N", N above zero): its cells are framed too.
bool tableHasBorder(const litehtml::element &cell)
{
    for (litehtml::element::ptr up = cell.parent(); up; up = up->parent()) {
        const char *tag = up->get_tagName();
        if (tag && std::strcmp(tag, "table") == 0) {
            const char *border = up->get_attr("border");
            return border && QByteArray(border).trimmed().toInt() > 0;
        }
    }
    return false;
}

// The line height `element` asks for, rounded as a browser rounds it: the
// library cuts 1.55 × 16 px = 24.8 px down to 24, a browser lays such lines
// 24.8 px apart, and over a page of sixty lines the light engine's text ended
// two lines higher. Whole pixels stay whole either way; the nearest is
// nearer. Units other than a bare number are the library's own.
int lineHeightOf(const litehtml::element &element, int fontSize, int fallback)
{
    litehtml::css_length height;
    height.fromString(element.get_style_property("line-height", true, "normal"), "normal");
    if (height.is_predefined() || height.units() != litehtml::css_units_none) {
        return fallback;
    }
    return int(std::lround(double(height.val()) * fontSize));
}

// How far a browser moves the baseline of a <sub> down (positive) or of a
// <sup> up, from the font size of the text it sits in.
int baselineShiftOf(litehtml::vertical_align align, int parentFontSize)
{
    switch (align) {
    case litehtml::va_sub:
        return parentFontSize / 5 + 1;
    case litehtml::va_super:
        return parentFontSize / 3 + 1;
    default:
        return 0;
    }
}

// The element litehtml makes, with a browser's line metrics: line heights
// rounded, and a line holding a lowered <sub> or a raised <sup> made as much
// taller as the moved box sticks out of the line's own, as a browser makes
// it. The library lays such text on the line's baseline; alignBaselines()
// then moves it where it belongs.
//
// And margins collapsed as a browser collapses them. The library lets the
// bottom margin of a block meet its next sibling's top margin only when the
// block could also collapse it with its own last child's, which a bottom
// border or padding forbids: below each <h2> of the atlas (a rule under it)
// it added the next block's top margin to the heading's, 8 to 16 px more
// than a browser. Here the next block's top margin loses what the two share.
class SiblingMargins
{
public:
    virtual ~SiblingMargins() = default;
    // In pixels, as the style gives them; nothing for a margin the layout
    // works out (a share of the width, auto).
    virtual std::optional<int> topMargin() const = 0;
    virtual std::optional<int> bottomMargin() const = 0;
    // Kept, and applied again when the element's style alone is read again (on hover).
    virtual void shortenTopMargin(int by) = 0;
};

template <typename Base> class BrowserLines : public Base, public SiblingMargins
{
public:
    explicit BrowserLines(const std::shared_ptr<litehtml::document> &doc) : Base(doc) {}

    std::optional<int> topMargin() const override { return m_top; }
    std::optional<int> bottomMargin() const override { return pixels(this->m_css_margins.bottom); }
    void shortenTopMargin(int by) override
    {
        m_shortenedBy = by;
        if (by > 0 && m_top && *m_top > 0) {
            this->m_css_margins.top.set_value(float(std::max(0, *m_top - by)), litehtml::css_units_px);
        } else {
            // As the style gives it: negative margins (p.scale's -0.6em) and all.
            this->m_css_margins.top = m_givenTop;
        }
    }

    void parse_styles(bool isReparse) override
    {
        Base::parse_styles(isReparse);
        m_givenTop = this->m_css_margins.top;
        m_top = pixels(m_givenTop);
        shortenTopMargin(m_shortenedBy);
        collapseChildMargins();
        this->m_line_height = lineHeightOf(*this, this->m_font_size, this->m_line_height);
        const bool moved = this->m_vertical_align == litehtml::va_sub || this->m_vertical_align == litehtml::va_super;
        const litehtml::element::ptr up = this->parent();
        if (!moved || !up || this->m_display != litehtml::display_inline) {
            return;
        }
        litehtml::font_metrics outer;
        up->get_font(&outer);
        const int outerHeight = lineHeightOf(*up, up->get_font_size(), up->line_height());
        const litehtml::font_metrics &inner = this->m_font_metrics;
        const int innerHeight = this->m_line_height;
        // Each box reaches half its leading above its ascent and below its descent.
        const double outerAbove = outer.ascent + (outerHeight - outer.ascent - outer.descent) / 2.0;
        const double innerAbove = inner.ascent + (innerHeight - inner.ascent - inner.descent) / 2.0;
        const double down = this->m_vertical_align == litehtml::va_sub
                                ? baselineShiftOf(litehtml::va_sub, up->get_font_size())
                                : -baselineShiftOf(litehtml::va_super, up->get_font_size());
        const double overTop = std::max(0.0, innerAbove - down - outerAbove);
        const double overBottom = std::max(0.0, (innerHeight - innerAbove) + down - (outerHeight - outerAbove));
        this->m_line_height = std::max(innerHeight, outerHeight + int(std::lround(overTop + overBottom)));
    }

private:
    litehtml::css_length m_givenTop;
    std::optional<int> m_top;
    int m_shortenedBy = 0;

    std::optional<int> pixels(const litehtml::css_length &length) const
    {
        if (length.is_predefined() || length.units() == litehtml::css_units_percentage) {
            return std::nullopt;
        }
        const std::shared_ptr<litehtml::document> document = this->get_document();
        if (!document) {
            return std::nullopt;
        }
        litehtml::css_length copy = length;
        return document->cvt_units(copy, this->m_font_size);
    }

    // Children's styles are read by now: the library reads them within the parent's.
    void collapseChildMargins()
    {
        litehtml::element::ptr previous;
        for (int i = 0; i < int(this->get_children_count()); ++i) {
            const litehtml::element::ptr child = this->get_child(i);
            if (!child || child->is_white_space()) {
                continue;
            }
            auto *margins = dynamic_cast<SiblingMargins *>(child.get());
            if (!child->in_normal_flow() || child->get_float() != litehtml::float_none) {
                // Floats and positioned boxes keep their margins whole, and stand between no two.
                if (margins) {
                    margins->shortenTopMargin(0);
                }
                continue;
            }
            const litehtml::style_display display = child->get_display();
            const bool block = display == litehtml::display_block || display == litehtml::display_list_item ||
                               display == litehtml::display_table;
            if (!block || !margins) {
                if (margins) {
                    margins->shortenTopMargin(0);
                }
                previous.reset();
                continue;
            }
            int shared = 0;
            if (previous && !previous->collapse_bottom_margin()) {
                const std::optional<int> above = dynamic_cast<SiblingMargins *>(previous.get())->bottomMargin();
                const std::optional<int> below = margins->topMargin();
                if (above && below && *above > 0 && *below > 0) {
                    shared = std::min(*above, *below);
                }
            }
            margins->shortenTopMargin(shared);
            previous = child;
        }
    }
};

// The library's list item (its class is left out of the headers Debian
// ships): it numbers itself among its parent's items when first laid out.
class ListItem final : public BrowserLines<litehtml::html_tag>
{
public:
    explicit ListItem(const std::shared_ptr<litehtml::document> &doc) : BrowserLines<litehtml::html_tag>(doc) {}

    int render(int x, int y, int maxWidth, bool secondPass) override
    {
        const litehtml::element::ptr up = parent();
        if (!m_numbered && up && m_list_style_type >= litehtml::list_style_type_armenian) {
            const char *start = up->get_attr("start");
            long long number = start ? QByteArray(start).trimmed().toLongLong() : 1;
            for (int i = 0; i < int(up->get_children_count()); ++i) {
                const litehtml::element::ptr child = up->get_child(i);
                if (child.get() == this) {
                    set_attr("list_index", QByteArray::number(number).constData());
                    break;
                }
                const char *tag = child->get_tagName();
                number += tag && std::strcmp(tag, "li") == 0 ? 1 : 0;
            }
            m_numbered = true;
        }
        return BrowserLines<litehtml::html_tag>::render(x, y, maxWidth, secondPass);
    }

private:
    bool m_numbered = false;
};

template <typename Base> class Legacy final : public BrowserLines<Base>
{
public:
    explicit Legacy(const std::shared_ptr<litehtml::document> &doc) : BrowserLines<Base>(doc) {}

    void set_attr(const char *name, const char *value) override
    {
        // Spans clamped as browsers clamp them: a cell of colspan="2000000000"
        // once made litehtml reserve 3.9 GiB of columns for a 150-byte page.
        if (name && value && (std::strcmp(name, "colspan") == 0 || std::strcmp(name, "rowspan") == 0)) {
            const long long most = std::strcmp(name, "colspan") == 0 ? 1000 : 65534;
            const long long span = std::clamp(QByteArray(value).trimmed().toLongLong(), 1LL, most);
            Base::set_attr(name, QByteArray::number(span).constData());
            return;
        }
        Base::set_attr(name, value);
    }

    void parse_attributes() override
    {
        const char *tag = this->get_tagName();
        if (tag && (std::strcmp(tag, "td") == 0 || std::strcmp(tag, "th") == 0)) {
            if (const char *padding = cellPadding(*this)) {
                add(this->m_style, "padding", length(padding), this);
            }
            if (tableHasBorder(*this)) {
                add(this->m_style, "border", "1px inset #808080", this);
            }
        }
        for (const Mapping &mapping : kMappings) {
            const char *value = this->get_attr(mapping.attribute);
            if (value && tag && namesTag(mapping.tags, tag)) {
                applyMapping(mapping, value, this->m_style, this);
            }
        }
        Base::parse_attributes();
    }
};

} // namespace

std::shared_ptr<litehtml::element> createPageElement(const char *tag, const std::shared_ptr<litehtml::document> &doc)
{
    const QByteArray name = QByteArray(tag).toLower();
    if (name == "td" || name == "th") {
        return std::make_shared<Legacy<litehtml::el_td>>(doc);
    }
    if (name == "tr") {
        return std::make_shared<Legacy<litehtml::el_tr>>(doc);
    }
    if (name == "table") {
        return std::make_shared<Legacy<litehtml::el_table>>(doc);
    }
    if (name == "body") {
        return std::make_shared<Legacy<litehtml::el_body>>(doc);
    }
    if (name == "img") {
        return std::make_shared<Legacy<litehtml::el_image>>(doc);
    }
    if (name == "br") {
        return std::make_shared<Legacy<litehtml::el_break>>(doc);
    }
    if (name == "hr" || (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')) {
        return std::make_shared<Legacy<litehtml::html_tag>>(doc);
    }
    // The rest as the library makes them, but for the elements that hold no text.
    if (name == "p") {
        return std::make_shared<BrowserLines<litehtml::el_para>>(doc);
    }
    if (name == "div") {
        return std::make_shared<BrowserLines<litehtml::el_div>>(doc);
    }
    if (name == "a") {
        return std::make_shared<BrowserLines<litehtml::el_anchor>>(doc);
    }
    if (name == "font") {
        return std::make_shared<BrowserLines<litehtml::el_font>>(doc);
    }
    if (name == "li") {
        return std::make_shared<ListItem>(doc);
    }
    if (name == "style" || name == "script" || name == "title" || name == "link" || name == "base") {
        return nullptr;
    }
    return std::make_shared<BrowserLines<litehtml::html_tag>>(doc);
}

void alignBaselines(const litehtml::element::ptr &root)
{
    // Without recursion, as everywhere the page's depth is the page's to choose.
    std::vector<std::pair<litehtml::element::ptr, int>> todo{{root, 0}};
    while (!todo.empty()) {
        auto [element, shift] = std::move(todo.back());
        todo.pop_back();
        if (!element) {
            continue;
        }
        const litehtml::element::ptr up = element->parent();
        if (up && element->get_display() == litehtml::display_inline) {
            const int by = baselineShiftOf(element->get_vertical_align(), up->get_font_size());
            shift += element->get_vertical_align() == litehtml::va_super ? -by : by;
        } else if (element->get_display() != litehtml::display_inline_text) {
            // A block or an inline-block starts lines of its own.
            shift = 0;
        }
        if (element->get_display() == litehtml::display_inline_text && shift != 0) {
            element->get_position().y += shift;
        }
        for (std::size_t i = element->get_children_count(); i-- > 0;) {
            todo.emplace_back(element->get_child(int(i)), shift);
        }
    }
}

} // namespace tevrolan
