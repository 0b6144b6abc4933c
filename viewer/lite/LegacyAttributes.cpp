#include "viewer/lite/LegacyAttributes.h"

#include <el_body.h>
#include <el_break.h>
#include <el_image.h>
#include <el_table.h>
#include <el_td.h>
#include <el_tr.h>

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <string>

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

template <typename Base> class Legacy final : public Base
{
public:
    explicit Legacy(const std::shared_ptr<litehtml::document> &doc) : Base(doc) {}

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

std::shared_ptr<litehtml::element> createLegacyElement(const char *tag, const std::shared_ptr<litehtml::document> &doc)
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
    return nullptr;
}

} // namespace tevrolan
