#pragma once

#include "viewer/PageLimits.h"

#include <QByteArrayView>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace tevrolan {

enum class EngineKind
{
    Light,
    Web
};

// Which engine shows the pages of a run: chosen per page, or one forced for the whole run.
enum class EngineChoice
{
    PerPage,
    Light,
    Web
};

// Whether a page needs a full browser: it runs scripts, holds frames, or
// embeds objects that only a browser can show.
bool pageNeedsBrowser(QByteArrayView page);

// Where a page goes, and what keeps it from the other engine.
struct PageRoute
{
    EngineKind engine = EngineKind::Light;
    // The limit a page passed that no engine of the run may show: the light
    // engine shows a page of ours that says so in its place.
    std::optional<PassedLimit> refused;
    // The light engine's limit a page passed that goes to the web engine for
    // that alone: where the web engine cannot be had, the page is refused for it.
    std::optional<PassedLimit> pastLight;
};

// The route of the page at `location`, measured as `page`. A remote page needs
// a browser; a local page that cannot be read goes to the light engine, which
// tells the reader what could not be read. A page past the light engine's
// limits goes to the web engine, and one past the web engine's limits to
// neither.
PageRoute routeFor(EngineChoice choice, const QUrl &location, bool needsBrowser, const PageComplexity &page);

// The engine for `location`, whose bytes are `page` (empty when unreadable).
EngineKind engineFor(EngineChoice choice, const QUrl &location, QByteArrayView page);

// "light", "web" or "auto", as given on the command line.
std::optional<EngineChoice> engineChoiceNamed(QStringView name);

} // namespace tevrolan
