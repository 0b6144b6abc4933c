#include "viewer/PageComplexity.h"

#include "viewer/AtlasFile.h"
#include "viewer/AtlasUrlResolver.h"
#include "viewer/PageEncoding.h"

#include <QByteArray>
#include <QHash>
#include <QPair>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

namespace tevrolan {

namespace {

// What the parser does with an element, as far as nesting goes.
enum Trait : unsigned
{
    Void = 1u << 0,       // holds nothing: <br>, <img>
    RawText = 1u << 1,    // holds text up to its own end tag: <script>, <title>
    Ignored = 1u << 2,    // <html>, <head>, <body>: there once whatever the markup says
    Special = 1u << 3,    // stops the search for an end tag's element
    ClosesP = 1u << 4,    // its start tag closes an open paragraph
    Formatting = 1u << 5, // reopened by the parser after a block closes it: <b>, <font>
    Marker = 1u << 6,     // formatting never reaches past it: cells, captions, objects
    ScopeDefault = 1u << 7,
    ScopeButton = 1u << 8,
    ScopeList = 1u << 9,
    ScopeTable = 1u << 10,
    TablePart = 1u << 11, // <tbody>, <tr>, <td>...: placed by the table's own rules
    Heading = 1u << 12,
    Foreign = 1u << 13,   // <svg>, <math>: there "/>" closes an element
    Paragraph = 1u << 14, // <address>, <div>, <p>: an open list item is found through them
};

struct Known
{
    const char *name;
    unsigned traits;
};

constexpr unsigned kScopeAll = ScopeDefault | ScopeButton | ScopeList;
constexpr unsigned kBlock = Special | ClosesP;

// The HTML parsing rules' lists, as far as they change the depth.
constexpr Known kKnown[] = {
    {"html", Ignored | Special | kScopeAll | ScopeTable},
    {"head", Ignored | Special},
    {"body", Ignored | Special},
    {"area", Void | Special},
    {"base", Void | Special},
    {"basefont", Void | Special},
    {"bgsound", Void | Special},
    {"br", Void | Special},
    {"col", Void | Special | TablePart},
    {"embed", Void | Special},
    {"frame", Void | Special},
    {"hr", Void | kBlock},
    {"image", Void},
    {"img", Void | Special},
    {"input", Void | Special},
    {"keygen", Void | Special},
    {"link", Void | Special},
    {"meta", Void | Special},
    {"param", Void | Special},
    {"source", Void | Special},
    {"track", Void | Special},
    {"wbr", Void | Special},
    {"script", RawText | Special},
    {"style", RawText | Special},
    {"title", RawText | Special},
    {"textarea", RawText | Special},
    {"xmp", RawText | kBlock},
    {"iframe", RawText | Special},
    {"noembed", RawText | Special},
    {"noframes", RawText | Special},
    {"address", kBlock | Paragraph},
    {"article", kBlock},
    {"aside", kBlock},
    {"blockquote", kBlock},
    {"center", kBlock},
    {"details", kBlock},
    {"dialog", ClosesP},
    {"dir", kBlock},
    {"div", kBlock | Paragraph},
    {"dl", kBlock},
    {"dd", kBlock},
    {"dt", kBlock},
    {"fieldset", kBlock},
    {"figcaption", kBlock},
    {"figure", kBlock},
    {"footer", kBlock},
    {"form", kBlock},
    {"header", kBlock},
    {"hgroup", kBlock},
    {"li", kBlock},
    {"listing", kBlock},
    {"main", kBlock},
    {"menu", kBlock},
    {"nav", kBlock},
    {"ol", kBlock | ScopeList},
    {"ul", kBlock | ScopeList},
    {"p", kBlock | Paragraph},
    {"plaintext", kBlock},
    {"pre", kBlock},
    {"section", kBlock},
    {"summary", kBlock},
    {"h1", kBlock | Heading},
    {"h2", kBlock | Heading},
    {"h3", kBlock | Heading},
    {"h4", kBlock | Heading},
    {"h5", kBlock | Heading},
    {"h6", kBlock | Heading},
    {"button", Special | ScopeButton},
    {"select", Special},
    {"frameset", Special},
    {"noscript", Special},
    {"colgroup", Special | TablePart},
    {"applet", Special | kScopeAll | Marker},
    {"marquee", Special | kScopeAll | Marker},
    {"object", Special | kScopeAll | Marker},
    {"caption", Special | kScopeAll | Marker | TablePart},
    {"template", Special | kScopeAll | ScopeTable | Marker},
    {"table", Special | kScopeAll | ScopeTable},
    {"td", Special | kScopeAll | Marker | TablePart},
    {"th", Special | kScopeAll | Marker | TablePart},
    {"tr", Special | TablePart},
    {"tbody", Special | TablePart},
    {"thead", Special | TablePart},
    {"tfoot", Special | TablePart},
    {"a", Formatting},
    {"b", Formatting},
    {"big", Formatting},
    {"code", Formatting},
    {"em", Formatting},
    {"font", Formatting},
    {"i", Formatting},
    {"nobr", Formatting},
    {"s", Formatting},
    {"small", Formatting},
    {"strike", Formatting},
    {"strong", Formatting},
    {"tt", Formatting},
    {"u", Formatting},
    {"svg", Foreign},
    {"math", Foreign},
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// What a style rule or a style attribute makes of an element, as far as layout cost goes.
enum CssKind : unsigned
{
    CssFloat = 1u << 0,
    CssTable = 1u << 1,     // display: table or inline-table
    CssTableRow = 1u << 2,  // display: table-row, table-row-group and the like
    CssTableCell = 1u << 3, // display: table-cell
};

// The value of `property` in declarations `text` (lower-cased), or empty.
QByteArrayView propertyValue(QByteArrayView text, QByteArrayView property)
{
    for (qsizetype at = text.indexOf(property); at >= 0; at = text.indexOf(property, at + 1)) {
        if (at > 0 && (isLetter(text[at - 1]) || text[at - 1] == '-')) {
            continue;
        }
        qsizetype i = at + property.size();
        while (i < text.size() && isSpace(text[i])) {
            ++i;
        }
        if (i >= text.size() || text[i] != ':') {
            continue;
        }
        ++i;
        while (i < text.size() && isSpace(text[i])) {
            ++i;
        }
        const qsizetype start = i;
        while (i < text.size() && text[i] != ';' && text[i] != '}' && text[i] != '!' && text[i] != '"' &&
               text[i] != '\'') {
            ++i;
        }
        return text.sliced(start, i - start).trimmed();
    }
    return {};
}

qsizetype blanksFrom(QByteArrayView text, qsizetype from)
{
    while (from < text.size() && isSpace(text[from])) {
        ++from;
    }
    return from;
}

// Where the block opened at `open` closes, blocks inside it counted; the end of `css` when it never does.
qsizetype closingBrace(QByteArrayView css, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < css.size(); ++i) {
        if (css[i] == '{') {
            ++depth;
        } else if (css[i] == '}' && --depth == 0) {
            return i;
        }
    }
    return css.size();
}

// @media inside @media: litehtml reads each level again by recursion.
constexpr int kMostNestedAtRules = 8;

unsigned cssKindOf(QByteArrayView declarations)
{
    unsigned kind = 0;
    const QByteArrayView floating = propertyValue(declarations, "float");
    if (floating == "left" || floating == "right") {
        kind |= CssFloat;
    }
    const QByteArrayView display = propertyValue(declarations, "display");
    if (display == "table" || display == "inline-table") {
        kind |= CssTable;
    } else if (display == "table-cell") {
        kind |= CssTableCell;
    } else if (display.startsWith("table-")) {
        kind |= CssTableRow;
    }
    return kind;
}

// The style rules of a page, reduced to which tags, classes and ids float or
// are CSS tables, the most descendant combinators one selector holds, and the
// most compounds one selector holds: litehtml parses a selector by recursion,
// a level a compound.
struct StyleRules
{
    QHash<QByteArray, unsigned> tags, classes, ids;
    int combinators = 0;
    int compounds = 0;

    // As litehtml reads a sheet: an at-rule runs to its ';' or to the end of
    // its block, and @media's block holds rules; any other rule's selectors
    // are all the text from where the last rule ended to its '{' (a ';' ends
    // none), its declarations the text to the first '}'. A page whose text
    // ran on as a sheet once gave it a selector of 4 000 compounds.
    void read(QByteArrayView css, int nesting = 0)
    {
        qsizetype pos = blanksFrom(css, 0);
        while (pos < css.size()) {
            while (pos < css.size() && css[pos] == '@') {
                qsizetype end = pos;
                while (end < css.size() && css[end] != '{' && css[end] != ';') {
                    ++end;
                }
                if (end < css.size() && css[end] == '{') {
                    const qsizetype close = closingBrace(css, end);
                    if (nesting < kMostNestedAtRules && css.sliced(pos).startsWith("@media")) {
                        read(css.sliced(end + 1, close - end - 1), nesting + 1);
                    }
                    end = close;
                }
                pos = blanksFrom(css, end + 1);
            }
            if (pos >= css.size()) {
                break;
            }
            const qsizetype open = css.indexOf('{', pos);
            const qsizetype close = css.indexOf('}', pos);
            if (open < 0 || close < 0) {
                break;
            }
            const unsigned kind = close > open ? cssKindOf(css.sliced(open + 1, close - open - 1)) : 0;
            for (const QByteArrayView selector : QByteArray(css.sliced(pos, open - pos).toByteArray()).split(',')) {
                selectorRead(QByteArrayView(selector).trimmed(), kind);
            }
            pos = blanksFrom(css, close + 1);
        }
    }

private:
    void selectorRead(QByteArrayView selector, unsigned kind)
    {
        int descendants = 0;
        int parts = selector.isEmpty() ? 0 : 1;
        qsizetype last = 0;
        bool gap = false;
        bool combinator = false;
        for (qsizetype i = 0; i < selector.size(); ++i) {
            const char c = selector[i];
            if (isSpace(c)) {
                gap = true;
                continue;
            }
            if (c == '>' || c == '+' || c == '~') {
                if (!combinator) {
                    ++parts;
                }
                combinator = true;
                gap = false;
                last = i + 1;
                continue;
            }
            if (gap && !combinator) {
                ++descendants;
                ++parts;
            }
            if (gap || combinator) {
                last = i;
            }
            gap = false;
            combinator = false;
        }
        combinators = std::max(combinators, descendants);
        compounds = std::max(compounds, parts);
        if (!kind) {
            return;
        }
        // The compound the rule is for: its tag, classes and id.
        const QByteArrayView subject = selector.sliced(last).trimmed();
        qsizetype i = 0;
        while (i < subject.size() && (isLetter(subject[i]) || (subject[i] >= '0' && subject[i] <= '9'))) {
            ++i;
        }
        if (i > 0) {
            tags[subject.first(i).toByteArray()] |= kind;
        }
        while (i < subject.size()) {
            const char mark = subject[i++];
            const qsizetype start = i;
            while (i < subject.size() && subject[i] != '.' && subject[i] != '#' && subject[i] != ':' &&
                   subject[i] != '[') {
                ++i;
            }
            if (mark == '.') {
                classes[subject.sliced(start, i - start).toByteArray()] |= kind;
            } else if (mark == '#') {
                ids[subject.sliced(start, i - start).toByteArray()] |= kind;
            } else {
                break;
            }
        }
    }
};

// The value of attribute `name` in a start tag's attributes (lower-cased), or null.
std::optional<QByteArrayView> attributeValue(QByteArrayView attributes, QByteArrayView name)
{
    for (qsizetype at = attributes.indexOf(name); at >= 0; at = attributes.indexOf(name, at + 1)) {
        if (at > 0 && !isSpace(attributes[at - 1]) && attributes[at - 1] != '"' && attributes[at - 1] != '\'') {
            continue;
        }
        qsizetype i = at + name.size();
        while (i < attributes.size() && isSpace(attributes[i])) {
            ++i;
        }
        if (i >= attributes.size() || attributes[i] != '=') {
            continue;
        }
        ++i;
        while (i < attributes.size() && isSpace(attributes[i])) {
            ++i;
        }
        if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
            const qsizetype end = attributes.indexOf(attributes[i], i + 1);
            return attributes.sliced(i + 1, (end < 0 ? attributes.size() : end) - i - 1);
        }
        const qsizetype start = i;
        while (i < attributes.size() && !isSpace(attributes[i]) && attributes[i] != '>') {
            ++i;
        }
        return attributes.sliced(start, i - start);
    }
    return std::nullopt;
}

// C(n, k) as far as a double holds it.
double combinations(int n, int k)
{
    if (k < 0 || k > n) {
        return 0;
    }
    double result = 1;
    for (int i = 1; i <= k; ++i) {
        result = result * double(n - k + i) / double(i);
    }
    return result;
}

// The parser's stack of open elements, reduced to what the depth needs. Every
// question the parsing rules ask of it ("is there a <p> in button scope?")
// is answered from the element on top, which carries where the nearest
// element of each kind below it is: a page of 30 000 open elements is
// measured in one pass, not in a pass per tag.
class OpenElements
{
public:
    enum Stop
    {
        AnySpecial,
        SpecialButBlock, // special, but not <address>, <div> or <p>: ends the search for an open <li>
        DefaultScope,
        ButtonScope,
        ListScope,
        TableScope,
        StopCount
    };

    int nameOf(QByteArrayView name)
    {
        const auto found = m_ids.constFind(name.toByteArray());
        if (found != m_ids.constEnd()) {
            return *found;
        }
        const int id = int(m_traits.size());
        m_ids.insert(name.toByteArray(), id);
        m_traits.push_back(0);
        m_open.emplace_back();
        return id;
    }

    OpenElements()
    {
        for (const Known &known : kKnown) {
            m_traits[std::size_t(nameOf(QByteArrayView(known.name)))] = known.traits;
        }
    }

    unsigned traits(int name) const { return m_traits[std::size_t(name)]; }
    int count(int name) const { return int(m_open[std::size_t(name)].size()); }
    int size() const { return int(m_stack.size()); }
    int top() const { return m_stack.empty() ? -1 : m_stack.back().name; }

    // The position of the topmost open `name`, or -1.
    int topmost(int name) const
    {
        const std::vector<int> &open = m_open[std::size_t(name)];
        return open.empty() ? -1 : open.back();
    }

    // Whether the topmost open `name` is reached from the top before an element of kind `stop`.
    bool reaches(int name, Stop stop) const
    {
        const int at = topmost(name);
        return at >= 0 && at >= nearest(stop);
    }

    void push(int name)
    {
        Entry entry{name, {}};
        const unsigned t = traits(name);
        const int at = size();
        for (int stop = 0; stop < StopCount; ++stop) {
            entry.nearest[std::size_t(stop)] = stops(t, Stop(stop)) ? at : nearest(Stop(stop));
        }
        m_stack.push_back(entry);
        m_open[std::size_t(name)].push_back(at);
    }

    // Pops elements down to and including position `at`; returns the names popped, top first.
    template <typename Popped> void popThrough(int at, Popped popped)
    {
        while (size() > at && at >= 0) {
            const int name = m_stack.back().name;
            m_stack.pop_back();
            m_open[std::size_t(name)].pop_back();
            popped(name, size());
        }
    }

private:
    struct Entry
    {
        int name;
        std::array<int, StopCount> nearest;
    };

    int nearest(Stop stop) const { return m_stack.empty() ? -1 : m_stack.back().nearest[std::size_t(stop)]; }

    static bool stops(unsigned t, Stop stop)
    {
        switch (stop) {
        case AnySpecial:
            return t & Special;
        case SpecialButBlock:
            return (t & Special) && !(t & Paragraph);
        case DefaultScope:
            return t & ScopeDefault;
        case ButtonScope:
            return t & ScopeButton;
        case ListScope:
            return t & ScopeList;
        case TableScope:
            return t & ScopeTable;
        case StopCount:
            break;
        }
        return false;
    }

    QHash<QByteArray, int> m_ids;
    std::vector<unsigned> m_traits;
    std::vector<std::vector<int>> m_open; // per name, the positions where it is open
    std::vector<Entry> m_stack;
};

class Measure
{
public:
    Measure(QByteArrayView page, QByteArrayView styleSheets) : m_page(page), m_styleSheets(styleSheets)
    {
        m_result.bytes = page.size();
    }

    PageComplexity run()
    {
        m_p = m_ids.nameOf("p");
        m_li = m_ids.nameOf("li");
        m_dd = m_ids.nameOf("dd");
        m_dt = m_ids.nameOf("dt");
        m_table = m_ids.nameOf("table");
        m_tbody = m_ids.nameOf("tbody");
        m_tr = m_ids.nameOf("tr");
        m_td = m_ids.nameOf("td");
        m_th = m_ids.nameOf("th");
        m_a = m_ids.nameOf("a");
        m_nobr = m_ids.nameOf("nobr");
        m_svg = m_ids.nameOf("svg");
        m_math = m_ids.nameOf("math");
        m_img = m_ids.nameOf("img");
        for (int h = 1; h <= 6; ++h) {
            m_headings[std::size_t(h - 1)] = m_ids.nameOf(QByteArray("h").append(char('0' + h)));
        }
        readStyleElements();
        for (auto it = m_rules.tags.cbegin(); it != m_rules.tags.cend(); ++it) {
            m_tagKinds[m_ids.nameOf(it.key())] |= it.value();
        }
        qsizetype at = 0;
        while (at < m_page.size()) {
            const qsizetype open = m_page.indexOf('<', at);
            const qsizetype textEnd = open < 0 ? m_page.size() : open;
            text(at, textEnd);
            if (open < 0) {
                break;
            }
            at = markup(open);
        }
        m_result.selectorWork = m_work > 9e18 ? std::numeric_limits<qint64>::max() : qint64(m_work);
        m_result.longestSelector = m_rules.compounds;
        return m_result;
    }

private:
    // The rules of every <style> element, wherever it stands: they apply to the elements before it too.
    void readStyleElements()
    {
        m_rules.read(m_styleSheets.toByteArray().toLower());
        const QByteArray lowered = m_page.toByteArray().toLower();
        for (qsizetype at = lowered.indexOf("<style"); at >= 0; at = lowered.indexOf("<style", at + 6)) {
            const qsizetype open = lowered.indexOf('>', at);
            if (open < 0) {
                break;
            }
            qsizetype close = lowered.indexOf("</style", open);
            if (close < 0) {
                close = lowered.size();
            }
            m_rules.read(QByteArrayView(lowered).sliced(open + 1, close - open - 1));
            at = close;
        }
    }

    // What the rules and the element's own attributes make of it.
    unsigned cssKind(int id, QByteArrayView attributes) const
    {
        if (attributes.isEmpty()) {
            return m_tagKinds.value(id);
        }
        const QByteArray lowered = attributes.toByteArray().toLower();
        unsigned kind = m_tagKinds.value(id);
        if (const auto classes = attributeValue(lowered, "class")) {
            for (const QByteArray &name : classes->toByteArray().simplified().split(' ')) {
                kind |= m_rules.classes.value(name);
            }
        }
        if (const auto idName = attributeValue(lowered, "id")) {
            kind |= m_rules.ids.value(idName->toByteArray());
        }
        if (const auto style = attributeValue(lowered, "style")) {
            kind |= cssKindOf(*style);
        }
        if (const auto align = attributeValue(lowered, "align");
            align && (*align == "left" || *align == "right") && (id == m_img || id == m_table)) {
            kind |= CssFloat;
        }
        return kind;
    }

    void text(qsizetype from, qsizetype to)
    {
        bool blank = true;
        for (qsizetype i = from; i < to && blank; ++i) {
            blank = isSpace(m_page[i]);
        }
        if (from >= to) {
            return;
        }
        // Blanks between the rows of a table stay in the table; anything else is
        // text, which reopens the formatting a block closed.
        if (!blank || !(m_ids.top() >= 0 && (m_ids.traits(m_ids.top()) & TablePart || m_ids.top() == m_table))) {
            reopenFormatting();
        }
    }

    // The tag, comment or declaration at `open`; returns where the text after it starts.
    qsizetype markup(qsizetype open)
    {
        const qsizetype size = m_page.size();
        const QByteArrayView rest = m_page.sliced(open);
        if (rest.startsWith("<!--")) {
            const qsizetype close = m_page.indexOf("-->", open + 4);
            return close < 0 ? size : close + 3;
        }
        if (rest.size() < 2) {
            return size;
        }
        const char next = rest[1];
        if (next == '!' || next == '?' || (next == '/' && rest.size() > 2 && !isLetter(rest[2]))) {
            const qsizetype close = m_page.indexOf('>', open + 1);
            return close < 0 ? size : close + 1;
        }
        const bool end = next == '/';
        const qsizetype nameStart = open + (end ? 2 : 1);
        if (!isLetter(m_page[nameStart])) {
            return open + 1; // a '<' in text
        }
        qsizetype nameEnd = nameStart;
        QByteArray name;
        while (nameEnd < size && !isSpace(m_page[nameEnd]) && m_page[nameEnd] != '/' && m_page[nameEnd] != '>') {
            name.append(lower(m_page[nameEnd]));
            ++nameEnd;
        }
        const qsizetype close = tagEnd(nameEnd);
        if (close < 0) {
            return size; // a tag cut off by the end of the page is dropped
        }
        const int id = m_ids.nameOf(name);
        if (end) {
            endTag(id);
            return close + 1;
        }
        const bool selfClosing = close > nameEnd && m_page[close - 1] == '/';
        const QByteArrayView attributes = m_page.sliced(nameEnd, close - nameEnd);
        startTag(id, attributes, selfClosing);
        const unsigned traits = m_ids.traits(id);
        if (traits & RawText) {
            return rawTextEnd(name, close + 1);
        }
        if (name == "plaintext") {
            return size;
        }
        return close + 1;
    }

    // The '>' that ends a tag whose name ends at `from`, past quoted attribute values; -1 when there is none.
    qsizetype tagEnd(qsizetype from) const
    {
        qsizetype at = from;
        while (at < m_page.size()) {
            const char c = m_page[at];
            if (c == '>') {
                return at;
            }
            if (c != '=') {
                ++at;
                continue;
            }
            ++at;
            while (at < m_page.size() && isSpace(m_page[at])) {
                ++at;
            }
            if (at < m_page.size() && (m_page[at] == '"' || m_page[at] == '\'')) {
                const qsizetype quote = m_page.indexOf(m_page[at], at + 1);
                if (quote < 0) {
                    return -1;
                }
                at = quote + 1;
            }
        }
        return -1;
    }

    // Where the text of a <script> or <title> started at `from` ends: past its own end tag.
    qsizetype rawTextEnd(const QByteArray &name, qsizetype from) const
    {
        const QByteArray closing = "</" + name;
        for (qsizetype at = m_page.indexOf("</", from); at >= 0; at = m_page.indexOf("</", at + 2)) {
            if (m_page.sliced(at).size() > closing.size() &&
                QByteArrayView(m_page.sliced(at, closing.size())).compare(closing, Qt::CaseInsensitive) == 0) {
                const char after = m_page[at + closing.size()];
                if (isSpace(after) || after == '>' || after == '/') {
                    const qsizetype close = m_page.indexOf('>', at);
                    return close < 0 ? m_page.size() : close + 1;
                }
            }
        }
        return m_page.size();
    }

    void startTag(int id, QByteArrayView attributes, bool selfClosing)
    {
        const unsigned traits = m_ids.traits(id);
        ++m_result.elements;
        if (traits & Ignored) {
            return;
        }
        if (traits & TablePart) {
            if (!tablePart(id)) {
                return;
            }
        } else {
            if (id == m_table && tableMode()) {
                // A table straight in a table (not in a cell) ends the one before.
                m_ids.popThrough(m_ids.topmost(m_table), [this](int name, int at) { popped(name, at); });
            }
            // Blocks are not reopened into: the text inside them reopens the formatting there.
            if (!(traits & ClosesP) && id != m_table) {
                reopenFormatting();
            }
            closeImplied(id, traits);
        }
        const bool foreign = m_ids.topmost(m_svg) >= 0 || m_ids.topmost(m_math) >= 0;
        if (traits & (Void | RawText) || (selfClosing && (foreign || traits & Foreign))) {
            if (cssKind(id, attributes) & CssFloat) {
                ++m_result.floats;
            }
            note(m_ids.size() + 1);
            matched(m_ids.size() + 1);
            return;
        }
        push(id, attributes);
    }

    bool tableMode() const
    {
        const int top = m_ids.top();
        return top == m_table || (top >= 0 && (m_ids.traits(top) & TablePart) && top != m_td && top != m_th);
    }

    // Rows and cells close the ones before them, and stand in a row body and
    // a row the markup may leave out. Outside a table they are no elements at
    // all: false then.
    bool tablePart(int id)
    {
        auto pop = [this](int at) { m_ids.popThrough(at, [this](int name, int where) { popped(name, where); }); };
        const bool cell = id == m_td || id == m_th;
        if (!tableMode() && !m_ids.reaches(m_td, OpenElements::TableScope) &&
            !m_ids.reaches(m_th, OpenElements::TableScope)) {
            return false;
        }
        // A new cell ends the open cell of its table; a new row or row body ends the open row and its cells.
        const int openCell = std::max(m_ids.topmost(m_td), m_ids.topmost(m_th));
        if (openCell >= 0 && openCell >= m_ids.topmost(m_table)) {
            pop(openCell);
        }
        if (!cell && m_ids.reaches(m_tr, OpenElements::TableScope)) {
            pop(m_ids.topmost(m_tr));
        }
        if (!cell && id != m_tr && m_ids.reaches(m_tbody, OpenElements::TableScope)) {
            pop(m_ids.topmost(m_tbody));
        }
        if ((id == m_tr || cell) && m_ids.top() == m_table) {
            push(m_tbody, {});
            ++m_result.elements;
        }
        if (cell && m_ids.top() >= 0 && m_ids.top() != m_tr && (m_ids.traits(m_ids.top()) & TablePart)) {
            push(m_tr, {});
            ++m_result.elements;
        }
        return true;
    }

    void closeImplied(int id, unsigned traits)
    {
        auto pop = [this](int at) { m_ids.popThrough(at, [this](int name, int where) { popped(name, where); }); };
        if (traits & ClosesP && m_ids.reaches(m_p, OpenElements::ButtonScope)) {
            pop(m_ids.topmost(m_p));
        }
        if (id == m_li && m_ids.reaches(m_li, OpenElements::SpecialButBlock)) {
            pop(m_ids.topmost(m_li));
        }
        if (id == m_dd || id == m_dt) {
            const int item = std::max(m_ids.topmost(m_dd), m_ids.topmost(m_dt));
            if (item >= 0 && (m_ids.reaches(m_dd, OpenElements::SpecialButBlock) ||
                              m_ids.reaches(m_dt, OpenElements::SpecialButBlock))) {
                pop(item);
            }
        }
        if (traits & Heading && m_ids.top() >= 0 && m_ids.traits(m_ids.top()) & Heading) {
            pop(m_ids.size() - 1);
        }
        if ((id == m_a || id == m_nobr) && m_ids.reaches(id, OpenElements::DefaultScope)) {
            // An anchor in an anchor ends the first one.
            pop(m_ids.topmost(id));
            forget(id);
        }
    }

    void endTag(int id)
    {
        const unsigned traits = m_ids.traits(id);
        auto pop = [this](int at) { m_ids.popThrough(at, [this](int name, int where) { popped(name, where); }); };
        if (traits & (Ignored | Void)) {
            return;
        }
        if (traits & Heading) {
            int topmost = -1;
            for (const int heading : m_headings) {
                if (m_ids.reaches(heading, OpenElements::DefaultScope)) {
                    topmost = std::max(topmost, m_ids.topmost(heading));
                }
            }
            pop(topmost);
            return;
        }
        if (traits & Formatting) {
            // Closed where it is reached before a block; otherwise the parser
            // moves the blocks under it about, which makes the page no deeper.
            if (m_ids.reaches(id, OpenElements::DefaultScope) && m_ids.reaches(id, OpenElements::AnySpecial)) {
                pop(m_ids.topmost(id));
            }
            forget(id);
            return;
        }
        OpenElements::Stop scope = OpenElements::AnySpecial;
        if (id == m_p) {
            scope = OpenElements::ButtonScope;
        } else if (id == m_li) {
            scope = OpenElements::ListScope;
        } else if (traits & (TablePart) || id == m_table) {
            scope = OpenElements::TableScope;
        } else if (traits & Special) {
            scope = OpenElements::DefaultScope;
        }
        if (m_ids.reaches(id, scope)) {
            pop(m_ids.topmost(id));
        }
    }

    void push(int id, QByteArrayView attributes)
    {
        const unsigned traits = m_ids.traits(id);
        if (traits & Formatting) {
            remember(id, attributes);
        } else if (traits & Marker) {
            m_formatting.push_back({-1, 0, -1});
        }
        m_ids.push(id);
        if (traits & Formatting) {
            m_formatting.back().at = m_ids.size() - 1;
        }
        note(m_ids.size());
        matched(m_ids.size());
        const unsigned kind = cssKind(id, attributes);
        if (kind & CssFloat) {
            ++m_result.floats;
        }
        // A cell of CSS outside a row, or a row outside a table, is put in an anonymous table.
        const std::size_t parent = std::size_t(m_ids.size()) - 2;
        const unsigned parentKind = m_ids.size() > 1 && m_cssKinds.size() > parent ? m_cssKinds[parent] : 0u;
        const bool cssLevel = (kind & CssTable) || ((kind & CssTableCell) && !(parentKind & CssTableRow)) ||
                              ((kind & CssTableRow) && !(parentKind & (CssTable | CssTableRow)));
        const int below = m_cssTables.empty() ? 0 : m_cssTables.back();
        m_cssTables.resize(std::size_t(m_ids.size() - 1), below);
        m_cssKinds.resize(std::size_t(m_ids.size() - 1), 0u);
        m_cssTables.push_back(below + (cssLevel ? 1 : 0));
        m_cssKinds.push_back(kind);
        if (id == m_table || cssLevel) {
            m_result.tables = std::max(m_result.tables, m_ids.count(m_table) + m_cssTables.back());
        }
        if (id == m_td || id == m_th) {
            // Browsers clamp a span at 1 000 columns; each costs the table as a cell.
            const QByteArray lowered = attributes.toByteArray().toLower();
            const auto span = attributeValue(lowered, "colspan");
            if (span) {
                const qint64 columns = std::clamp<qint64>(span->toByteArray().toLongLong(), 1, 1000);
                m_result.elements += qsizetype(columns - 1);
            }
        }
    }

    void note(int depth) { m_result.depth = std::max(m_result.depth, depth); }

    // The matcher's work for an element `depth` deep: every way of finding the
    // compounds of the longest selector among its ancestors.
    void matched(int depth)
    {
        if (m_rules.combinators > 0) {
            m_work += combinations(depth, m_rules.combinators);
        }
    }

    // The parser's list of formatting elements in effect, which it reopens after
    // a block closes them: <div><b>a</div>b makes the b bold too.
    struct Formatted
    {
        int name; // -1 for a marker: a cell or an object, which formatting does not leave
        size_t attributes;
        int at; // its position among the open elements, -1 once closed
    };

    void remember(int id, QByteArrayView attributes)
    {
        const size_t key = qHash(attributes.trimmed());
        // At most three alike since the last marker: the fourth drops the first.
        int alike = 0;
        std::size_t first = m_formatting.size();
        for (std::size_t i = m_formatting.size(); i-- > 0 && m_formatting[i].name >= 0;) {
            if (m_formatting[i].name == id && m_formatting[i].attributes == key) {
                ++alike;
                first = i;
            }
        }
        if (alike >= 3) {
            m_formatting.erase(m_formatting.begin() + qsizetype(first));
        }
        m_formatting.push_back({id, key, -1});
    }

    void forget(int id)
    {
        for (std::size_t i = m_formatting.size(); i-- > 0 && m_formatting[i].name >= 0;) {
            if (m_formatting[i].name == id) {
                m_formatting.erase(m_formatting.begin() + qsizetype(i));
                return;
            }
        }
    }

    void popped(int name, int at)
    {
        if (m_cssTables.size() > std::size_t(at)) {
            m_cssTables.resize(std::size_t(at));
            m_cssKinds.resize(std::size_t(at));
        }
        const unsigned traits = m_ids.traits(name);
        if (traits & Formatting) {
            for (std::size_t i = m_formatting.size(); i-- > 0;) {
                if (m_formatting[i].at == at) {
                    m_formatting[i].at = -1;
                    break;
                }
            }
        } else if (traits & Marker) {
            while (!m_formatting.empty()) {
                const bool marker = m_formatting.back().name < 0;
                m_formatting.pop_back();
                if (marker) {
                    break;
                }
            }
        }
    }

    void reopenFormatting()
    {
        std::size_t from = m_formatting.size();
        while (from > 0 && m_formatting[from - 1].name >= 0 && m_formatting[from - 1].at < 0) {
            --from;
        }
        for (std::size_t i = from; i < m_formatting.size(); ++i) {
            m_ids.push(m_formatting[i].name);
            m_formatting[i].at = m_ids.size() - 1;
            ++m_result.elements;
            note(m_ids.size());
        }
    }

    QByteArrayView m_page;
    QByteArrayView m_styleSheets;
    PageComplexity m_result;
    OpenElements m_ids;
    std::vector<Formatted> m_formatting;
    StyleRules m_rules;
    double m_work = 0;
    QHash<int, unsigned> m_tagKinds;
    std::vector<int> m_cssTables;     // per open element, the CSS tables it is in, itself counted
    std::vector<unsigned> m_cssKinds; // per open element, its CssKind
    int m_img = 0;
    int m_p = 0, m_li = 0, m_dd = 0, m_dt = 0, m_table = 0, m_tbody = 0, m_tr = 0, m_td = 0, m_th = 0, m_a = 0,
        m_nobr = 0, m_svg = 0, m_math = 0;
    std::array<int, 6> m_headings{};
};

} // namespace

PageComplexity measurePage(QByteArrayView page, QByteArrayView styleSheets)
{
    return Measure(page, styleSheets).run();
}

PageComplexity measurePageFile(QByteArrayView file, QByteArrayView styleSheets)
{
    const QByteArray text = decodePage(file).toUtf8();
    PageComplexity measured = measurePage(text, styleSheets);
    measured.bytes = std::max(measured.bytes, file.size());
    return measured;
}

namespace {

// The addresses @import names in `css` (lower-cased).
void importsOf(QByteArrayView css, QByteArrayView original, QList<QByteArray> *found)
{
    for (qsizetype at = css.indexOf("@import"); at >= 0; at = css.indexOf("@import", at + 7)) {
        qsizetype i = at + 7;
        while (i < css.size() && isSpace(css[i])) {
            ++i;
        }
        if (css.sliced(i).startsWith("url(")) {
            i += 4;
        }
        while (i < css.size() && (isSpace(css[i]) || css[i] == '"' || css[i] == '\'')) {
            ++i;
        }
        const qsizetype start = i;
        while (i < css.size() && !isSpace(css[i]) && css[i] != '"' && css[i] != '\'' && css[i] != ')' &&
               css[i] != ';') {
            ++i;
        }
        if (i > start) {
            found->append(original.sliced(start, i - start).toByteArray());
        }
    }
}

} // namespace

QList<QByteArray> styleSheetsNamed(QByteArrayView page, QByteArrayView css)
{
    QList<QByteArray> found;
    const QByteArray lowered = page.toByteArray().toLower();
    for (qsizetype at = lowered.indexOf("<link"); at >= 0; at = lowered.indexOf("<link", at + 5)) {
        qsizetype end = lowered.indexOf('>', at);
        if (end < 0) {
            end = lowered.size();
        }
        const QByteArrayView tag = QByteArrayView(lowered).sliced(at, end - at);
        const auto rel = attributeValue(tag, "rel");
        const auto href = attributeValue(tag, "href");
        if (rel && rel->contains("stylesheet") && href && !href->isEmpty()) {
            // The address as written: its letters' case may matter on disk.
            found.append(page.sliced(at + (href->data() - tag.data()), href->size()).toByteArray());
        }
    }
    for (qsizetype at = lowered.indexOf("<style"); at >= 0; at = lowered.indexOf("<style", at + 6)) {
        const qsizetype open = lowered.indexOf('>', at);
        if (open < 0) {
            break;
        }
        qsizetype close = lowered.indexOf("</style", open);
        if (close < 0) {
            close = lowered.size();
        }
        importsOf(QByteArrayView(lowered).sliced(open + 1, close - open - 1), page.sliced(open + 1, close - open - 1),
                  &found);
        at = close;
    }
    const QByteArray cssLowered = css.toByteArray().toLower();
    importsOf(cssLowered, css, &found);
    return found;
}

PageComplexity measurePageAt(const QUrl &location, QByteArrayView file, const QString &atlasFolder)
{
    const QByteArray text = decodePage(file).toUtf8();
    // As many sheets as the light engine reads at most, each once, a few imports deep.
    constexpr int kMostSheets = 64;
    constexpr int kImportLevels = 4;
    QByteArray sheets;
    QList<QUrl> seen;
    QList<QPair<QUrl, QByteArray>> level;
    for (const QByteArray &href : styleSheetsNamed(text)) {
        level.append({location, href});
    }
    const AtlasUrlResolver resolver(atlasFolder);
    const bool inside =
        !atlasFolder.isEmpty() && location.isLocalFile() && liesInside(location.toLocalFile(), atlasFolder);
    for (int depth = 0; depth < kImportLevels && !level.isEmpty(); ++depth) {
        QList<QPair<QUrl, QByteArray>> next;
        for (const auto &[base, href] : level) {
            const QUrl sheet = resolver.resolve(base.resolved(QUrl(QString::fromUtf8(href))));
            if (!sheet.isLocalFile() || seen.contains(sheet) || seen.size() >= kMostSheets) {
                continue;
            }
            seen.append(sheet);
            const AtlasFile read =
                readAtlasFile(sheet.toLocalFile(), kStyleSheetBytes, inside ? atlasFolder : QString());
            if (!read.ok()) {
                continue;
            }
            const QByteArray css = decodePage(read.bytes).toUtf8();
            sheets.append(css).append('\n');
            for (const QByteArray &imported : styleSheetsNamed({}, css)) {
                next.append({sheet, imported});
            }
        }
        level = next;
    }
    PageComplexity measured = measurePage(text, sheets);
    measured.bytes = std::max(measured.bytes, file.size());
    return measured;
}

} // namespace tevrolan
