/*
 * Looks up each known section in the skin and builds one text of style rules from its keys, in a
 * single pass made by the constructor. A key is split into a part, which picks the selector, and a
 * property name, which picks the CSS name and the converter for its value. The converters share
 * one contract: they return finished CSS text, or nothing when the value is out of range or
 * malformed, and the constructor then warns and goes on. Textures are collected before a section's
 * keys are read, because they decide which background keys are dropped.
 */
#include "app/skin/SkinStyleSheet.h"

#include "app/skin/SkinLogging.h"
#include "app/skin/SkinReader.h"

#include <QColor>
#include <QRegularExpression>

#include <optional>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// One row of the part table. The name is what stands before the last dot of a key, so it may
// itself hold a colon, as in "tab:selected".
struct Part
{
    QString name;
    QString suffix; // what follows the control's selector
    bool menu;      // a part of the drop-down menus rather than of the control
};

// Parts of a control a key may address.
const QList<Part> &parts()
{
    // The first row has an empty name and stands for the control itself, which is how a key
    // without a dot finds a part. The hover rule for tabs excludes the selected tab, so it can't
    // override "tab:selected" whichever of the two the skin names first.
    static const QList<Part> table{
        {QString(), QString(), false},
        {u"hover"_s, u":hover"_s, false},
        {u"focus"_s, u":focus"_s, false},
        {u"disabled"_s, u":disabled"_s, false},
        {u"pane"_s, u"::pane"_s, false},
        {u"tab"_s, u" QTabBar::tab"_s, false},
        {u"tab:selected"_s, u" QTabBar::tab:selected"_s, false},
        {u"tab:hover"_s, u" QTabBar::tab:hover:!selected"_s, false},
        {u"item"_s, u"::item"_s, false},
        {u"item:selected"_s, u"::item:selected"_s, false},
        {u"item:hover"_s, u"::item:hover"_s, false},
        {u"item:pressed"_s, u"::item:pressed"_s, false},
        {u"menu"_s, QString(), true},
        {u"menu-item"_s, u"::item"_s, true},
        {u"menu-item:selected"_s, u"::item:selected"_s, true},
        {u"menu-separator"_s, u"::separator"_s, true},
    };
    return table;
}

// The pointer leads into the static table, so it stays valid and callers may keep it. Null means
// the skin named an unknown part.
const Part *findPart(const QString &name)
{
    for (const Part &part : parts()) {
        if (part.name == name) {
            return &part;
        }
    }
    return nullptr;
}

// The drop-down menus of a skinned menu bar may name the section themselves
// or only through their menu bar, so menu parts select both ways; and the
// menu bar's own rules must not reach its menus, which are widgets too.
QString partSelector(const QString &section, const Part &part)
{
    // The section goes between the quotes unescaped. That holds because the constructor passes
    // names from knownSections(), not text from the skin. For ICOLINE and "menu-item" the result
    // is QMenu[skinSection="ICOLINE"]::item, QMenuBar[skinSection="ICOLINE"] QMenu::item.
    const QString attribute = u"[skinSection=\""_s + section + u"\"]"_s;
    const QString control = section == "ICOLINE"_L1 ? u"QMenuBar"_s : u"*"_s;
    if (part.menu) {
        return u"QMenu"_s + attribute + part.suffix + u", "_s + control + attribute + u" QMenu"_s + part.suffix;
    }
    return control + attribute + part.suffix;
}

// Takes what QColor can parse, names included. An opaque colour becomes #rrggbb; that form has no
// room for alpha, so "#80ff0000" becomes rgba(255, 0, 0, 128) instead.
std::optional<QString> colour(const QString &value)
{
    const QColor color = QColor::fromString(value.trimmed());
    if (!color.isValid()) {
        return std::nullopt;
    }
    if (color.alpha() == 255) {
        return color.name(QColor::HexRgb);
    }
    return u"rgba(%1, %2, %3, %4)"_s.arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// Accepts a bare whole number from 0 to the limit, both included. A unit makes the conversion
// fail, so "12" passes and "12px" does not.
std::optional<int> pixels(const QString &value, int limit = 64)
{
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    if (!ok || number < 0 || number > limit) {
        return std::nullopt;
    }
    return number;
}

// Commas and white space separate alike and in runs, so "4, 8" and "4 8" both give two fields. A
// blank value gives an empty list, which callers must reject by its size.
QStringList fields(const QString &value)
{
    static const QRegularExpression separators(u"[,\\s]+"_s);
    return value.trimmed().split(separators, Qt::SkipEmptyParts);
}

// "vertical, #top, #middle, #bottom": evenly spaced stops.
std::optional<QString> gradient(const QString &value)
{
    const QStringList items = fields(value);
    // One direction and 2 to 16 colours. The lower bound also keeps the division by count - 1
    // below from dividing by zero.
    if (items.size() < 3 || items.size() > 17) {
        return std::nullopt;
    }
    QString direction;
    if (items.first() == "vertical"_L1) {
        direction = u"x1: 0, y1: 0, x2: 0, y2: 1"_s;
    } else if (items.first() == "horizontal"_L1) {
        direction = u"x1: 0, y1: 0, x2: 1, y2: 0"_s;
    } else {
        return std::nullopt;
    }
    QString stops;
    const qsizetype count = items.size() - 1;
    for (qsizetype i = 0; i < count; ++i) {
        const std::optional<QString> stop = colour(items.at(i + 1));
        if (!stop) {
            return std::nullopt;
        }
        // Three colours give the positions 0.000, 0.500 and 1.000.
        stops += u", stop: "_s + QString::number(double(i) / double(count - 1), 'f', 3) + u' ' + *stop;
    }
    return u"qlineargradient("_s + direction + stops + u')';
}

// "1 #7f9db9", or "none".
std::optional<QString> border(const QString &value)
{
    if (value.trimmed() == "none"_L1) {
        return u"none"_s;
    }
    const QStringList items = fields(value);
    if (items.size() != 2) {
        return std::nullopt;
    }
    // Fields are split at spaces and commas, so the colour has to be a single word such as
    // "#7f9db9". Widths run from 0 to 8.
    const std::optional<int> width = pixels(items.at(0), 8);
    const std::optional<QString> color = colour(items.at(1));
    if (!width || !color) {
        return std::nullopt;
    }
    return QString::number(*width) + u"px solid "_s + *color;
}

// One to four pixel sizes, as in CSS.
std::optional<QString> box(const QString &value)
{
    const QStringList items = fields(value);
    if (items.isEmpty() || items.size() > 4) {
        return std::nullopt;
    }
    QStringList out;
    for (const QString &item : items) {
        const std::optional<int> size = pixels(item);
        if (!size) {
            // One bad size rejects the whole value, since dropping it would shift the meaning of
            // the others: "4 x 8" would turn into "4 8".
            return std::nullopt;
        }
        out.append(QString::number(*size) + u"px"_s);
    }
    return out.join(u' ');
}

std::optional<QString> fontFamily(const QString &value)
{
    // One family name of up to 64 characters, in any script. Quotes, backslashes, commas,
    // semicolons and braces don't match, so the name can be put in quotes below without escaping.
    static const QRegularExpression plain(u"^[\\w][\\w \\-]{0,63}$"_s, QRegularExpression::UseUnicodePropertiesOption);
    const QString family = value.trimmed();
    if (!plain.match(family).hasMatch()) {
        return std::nullopt;
    }
    return u'"' + family + u'"';
}

std::optional<QString> fontSize(const QString &value)
{
    bool ok = false;
    const int size = value.trimmed().toInt(&ok);
    if (!ok || size < 4 || size > 48) {
        return std::nullopt;
    }
    return QString::number(size) + u"pt"_s;
}

std::optional<QString> fontWeight(const QString &value)
{
    const QString weight = value.trimmed();
    if (weight == "normal"_L1 || weight == "bold"_L1) {
        return weight;
    }
    return std::nullopt;
}

std::optional<QString> size(const QString &value)
{
    const std::optional<int> number = pixels(value, 512);
    if (!number) {
        return std::nullopt;
    }
    return QString::number(*number) + u"px"_s;
}

std::optional<QString> radius(const QString &value)
{
    const std::optional<int> number = pixels(value, 32);
    if (!number) {
        return std::nullopt;
    }
    return QString::number(*number) + u"px"_s;
}

using Converter = std::optional<QString> (*)(const QString &);

// A row tying a skin's property name to its CSS name and converter. The converter alone decides
// which values are allowed, so a new row needs one that rebuilds its output rather than passing
// text through.
struct Property
{
    const char *key;
    const char *css;
    Converter convert;
    const char *alsoCss = nullptr; // a second property taking the same value
};

// Our skin's property names and the style sheet properties they become.
constexpr Property properties[] = {
    {"background", "background-color", &colour},
    {"gradient", "background", &gradient},
    {"text", "color", &colour},
    {"selection", "selection-background-color", &colour},
    {"selection-text", "selection-color", &colour},
    {"border", "border", &border},
    {"border-top", "border-top", &border},
    {"border-bottom", "border-bottom", &border},
    {"border-left", "border-left", &border},
    {"border-right", "border-right", &border},
    {"radius", "border-radius", &radius},
    {"radius-top", "border-top-left-radius", &radius, "border-top-right-radius"},
    {"padding", "padding", &box},
    {"margin", "margin", &box},
    {"font", "font-family", &fontFamily},
    {"font-size", "font-size", &fontSize},
    {"font-weight", "font-weight", &fontWeight},
    {"min-width", "min-width", &size},
    {"min-height", "min-height", &size},
};

const Property *findProperty(const QString &key)
{
    for (const Property &property : properties) {
        if (key == QLatin1StringView(property.key)) {
            return &property;
        }
    }
    return nullptr;
}

} // namespace

SkinStyleSheet::SkinStyleSheet(const Skin &skin)
{
    // The log gets each message, while the list kept for callers stops growing at maxWarnings.
    const auto warn = [this](const QString &message) {
        qCInfo(lcSkin).noquote() << message;
        if (m_warnings.size() < SkinReader::maxWarnings) {
            m_warnings.append(message);
        }
    };
    for (const QString &section : SkinReader::knownSections()) {
        const auto found = skin.sections.constFind(section);
        if (found == skin.sections.cend()) {
            continue;
        }
        const QString texture = skin.value(section, u"texture"_s);
        // A texture counts only if its picture was loaded. Otherwise the section has no entry here
        // and its plain background stays in use.
        if (!texture.isEmpty() && skin.images.contains(texture)) {
            m_textures.insert(section, skin.images.value(texture));
        }
        // The hash keeps no order, yet among equally specific rules the later one wins, so the
        // order of first use is kept beside it.
        QStringList order;                        // parts in the order the skin names them
        QHash<QString, QStringList> declarations; // part -> "css: value" lines
        for (const auto &[key, value] : found.value()) {
            if (key == "texture"_L1) {
                continue;
            }
            // "tab:selected.text" splits into "tab:selected" and "text". Without a dot the index
            // is -1, so the part is empty and mid(0) takes the whole key.
            const qsizetype dot = key.lastIndexOf(u'.');
            const QString part = dot < 0 ? QString() : key.left(dot);
            const QString name = key.mid(dot + 1);
            const Property *property = findProperty(name);
            if (!findPart(part) || !property) {
                warn(u"[%1] %2: unknown key, skipped"_s.arg(section, key));
                continue;
            }
            // A texture is painted under the control; a background of the
            // control itself would hide it.
            const bool background = QLatin1StringView(property->css).startsWith("background"_L1);
            // The prefix covers both "background" and "gradient" keys but not
            // "selection-background-color". Parts such as "tab.background" keep theirs.
            if (part.isEmpty() && background && m_textures.contains(section)) {
                continue;
            }
            const std::optional<QString> css = property->convert(value);
            if (!css) {
                warn(u"[%1] %2: bad value \"%3\", skipped"_s.arg(section, key, value.left(60)));
                continue;
            }
            // Reached after the value has converted, so a part with nothing but bad values leaves
            // no empty rule. The test must come before the append below, which creates the entry.
            if (!declarations.contains(part)) {
                order.append(part);
            }
            declarations[part].append(QLatin1StringView(property->css) + u": "_s + *css + u';');
            // "radius-top = 4" thus writes 4px for both the left and the right top corner.
            if (property->alsoCss) {
                declarations[part].append(QLatin1StringView(property->alsoCss) + u": "_s + *css + u';');
            }
        }
        for (const QString &part : std::as_const(order)) {
            // The pointer can be followed unchecked, as a part enters the order only after
            // findPart() has found it.
            m_text += partSelector(section, *findPart(part)) + u" {\n"_s;
            for (const QString &line : declarations.value(part)) {
                m_text += u"    "_s + line + u'\n';
            }
            m_text += u"}\n"_s;
        }
    }
}

} // namespace tevrolan
