#include "viewer/PageLimits.h"

#include "content/RussianPlural.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace tevrolan {

std::optional<PassedLimit> passedLimit(const PageComplexity &page, const PageLimits &limits)
{
    // Size first: past it the page is not read at all, and nothing else is known of it.
    if (page.bytes > limits.bytes) {
        return PassedLimit{PassedLimit::Bytes, page.bytes, limits.bytes};
    }
    if (page.depth > limits.depth) {
        return PassedLimit{PassedLimit::Depth, page.depth, limits.depth};
    }
    if (page.tables > limits.tables) {
        return PassedLimit{PassedLimit::Tables, page.tables, limits.tables};
    }
    if (page.floats > limits.floats) {
        return PassedLimit{PassedLimit::Floats, page.floats, limits.floats};
    }
    if (page.selectorWork > limits.selectorWork) {
        return PassedLimit{PassedLimit::Selectors, page.selectorWork, limits.selectorWork};
    }
    if (page.longestSelector > limits.longestSelector) {
        return PassedLimit{PassedLimit::SelectorLength, page.longestSelector, limits.longestSelector};
    }
    if (page.elements > limits.elements) {
        return PassedLimit{PassedLimit::Elements, page.elements, limits.elements};
    }
    return std::nullopt;
}

QString passedLimitText(const PassedLimit &passed)
{
    auto levels = [](qint64 count) { return countedNoun(count, u"уровень"_s, u"уровня"_s, u"уровней"_s); };
    auto elements = [](qint64 count) { return countedNoun(count, u"элемент"_s, u"элемента"_s, u"элементов"_s); };
    // Kilobytes rounded up: a page a byte past the limit is never said to be as large as the limit.
    auto kilobytes = [](qint64 bytes) {
        return countedNoun((bytes + 1023) / 1024, u"килобайт"_s, u"килобайта"_s, u"килобайт"_s);
    };
    switch (passed.kind) {
    case PassedLimit::Bytes:
        return u"её размер — %1, а предел — %2."_s.arg(kilobytes(passed.value), kilobytes(passed.limit));
    case PassedLimit::Elements:
        return u"в ней %1, а предел — %2."_s.arg(elements(passed.value), elements(passed.limit));
    case PassedLimit::Depth:
        return u"её элементы вложены друг в друга на %1, а предел — %2."_s.arg(levels(passed.value),
                                                                               levels(passed.limit));
    case PassedLimit::Tables:
        return u"её таблицы вложены друг в друга на %1, а предел — %2."_s.arg(levels(passed.value),
                                                                              levels(passed.limit));
    case PassedLimit::Floats:
        return u"в ней %1, а предел — %2."_s.arg(
            countedNoun(passed.value, u"плавающий блок"_s, u"плавающих блока"_s, u"плавающих блоков"_s),
            QLocale(QLocale::Russian).toString(passed.limit));
    case PassedLimit::Time: {
        auto seconds = [](qint64 ms) {
            return countedNoun((ms + 999) / 1000, u"секунду"_s, u"секунды"_s, u"секунд"_s);
        };
        return u"её раскладка не закончилась за %1, отведённые на неё."_s.arg(seconds(passed.limit));
    }
    case PassedLimit::Selectors:
        return u"её правила стилей потребовали бы %1, а предел — %2."_s.arg(
            countedNoun(passed.value, u"сравнение элементов"_s, u"сравнения элементов"_s, u"сравнений элементов"_s),
            QLocale(QLocale::Russian).toString(passed.limit));
    case PassedLimit::SelectorLength:
        return u"в её правилах стилей селектор из %1, а предел — %2."_s.arg(
            countedNoun(passed.value, u"части"_s, u"частей"_s, u"частей"_s),
            QLocale(QLocale::Russian).toString(passed.limit));
    }
    return {};
}

} // namespace tevrolan
