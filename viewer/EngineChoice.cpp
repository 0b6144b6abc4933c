#include "viewer/EngineChoice.h"

#include <QByteArray>

#include <array>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// Elements whose content the light engine cannot show.
constexpr std::array<QByteArrayView, 6> kBrowserTags = {"script", "frameset", "frame", "iframe", "object", "embed"};

bool endsTagName(char c)
{
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The markup without its comments, lower-cased: a commented-out script runs nowhere.
QByteArray markupWithoutComments(QByteArrayView page)
{
    QByteArray markup;
    markup.reserve(page.size());
    qsizetype at = 0;
    while (at < page.size()) {
        const qsizetype open = page.indexOf("<!--", at);
        if (open < 0) {
            markup.append(page.sliced(at));
            break;
        }
        markup.append(page.sliced(at, open - at));
        const qsizetype close = page.indexOf("-->", open + 4);
        if (close < 0) {
            break;
        }
        at = close + 3;
    }
    return markup.toLower();
}

} // namespace

bool pageNeedsBrowser(QByteArrayView page)
{
    const QByteArray markup = markupWithoutComments(page);
    for (qsizetype at = markup.indexOf('<'); at >= 0; at = markup.indexOf('<', at + 1)) {
        const QByteArrayView rest = QByteArrayView(markup).sliced(at + 1);
        for (const QByteArrayView tag : kBrowserTags) {
            if (rest.startsWith(tag) && rest.size() > tag.size() && endsTagName(rest[tag.size()])) {
                return true;
            }
        }
    }
    return false;
}

PageRoute routeFor(EngineChoice choice, const QUrl &location, bool needsBrowser, const PageComplexity &page)
{
    const QString scheme = location.scheme().toLower();
    const bool remote = scheme == u"http"_s || scheme == u"https"_s;
    switch (choice) {
    case EngineChoice::Light:
        return {EngineKind::Light, remote ? std::nullopt : passedLimit(page, kLightLimits), std::nullopt};
    case EngineChoice::Web:
        if (const std::optional<PassedLimit> passed = remote ? std::nullopt : passedLimit(page, kWebLimits)) {
            return {EngineKind::Light, passed, std::nullopt};
        }
        return {EngineKind::Web, std::nullopt, std::nullopt};
    case EngineChoice::PerPage:
        break;
    }
    if (remote) {
        return {EngineKind::Web, std::nullopt, std::nullopt};
    }
    if (const std::optional<PassedLimit> passed = passedLimit(page, kWebLimits)) {
        return {EngineKind::Light, passed, std::nullopt};
    }
    const std::optional<PassedLimit> pastLight = passedLimit(page, kLightLimits);
    return {needsBrowser || pastLight ? EngineKind::Web : EngineKind::Light, std::nullopt, pastLight};
}

EngineKind engineFor(EngineChoice choice, const QUrl &location, QByteArrayView page)
{
    return routeFor(choice, location, pageNeedsBrowser(page), measurePage(page)).engine;
}

std::optional<EngineChoice> engineChoiceNamed(QStringView name)
{
    if (name.compare(u"light", Qt::CaseInsensitive) == 0) {
        return EngineChoice::Light;
    }
    if (name.compare(u"web", Qt::CaseInsensitive) == 0) {
        return EngineChoice::Web;
    }
    if (name.compare(u"auto", Qt::CaseInsensitive) == 0) {
        return EngineChoice::PerPage;
    }
    return std::nullopt;
}

} // namespace tevrolan
