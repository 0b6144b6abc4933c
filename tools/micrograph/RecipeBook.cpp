/*
 * Maps the recipe names used in the figures table to the functions that draw them. contains(),
 * names() and run() all work from one constant table, so a recipe added there is at once accepted
 * by the parser, listed and runnable. Callers can test a name with contains() beforehand; run()
 * looks it up again and throws if it is unknown.
 */
#include "tools/micrograph/RecipeBook.h"

#include "content/AtlasError.h"
#include "tools/micrograph/Recipes.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

struct Entry
{
    QLatin1StringView name;
    RecipeBook::Recipe recipe;
};

using namespace Qt::Literals::StringLiterals;

// The array's length follows from its entries. Their order is the order names() returns, and if a
// name appeared twice the first entry would win. A name must hold no spaces, commas or `#`, since
// the table's parser would cut it there.
constexpr std::array entries{
    Entry{"ferrite"_L1, &recipes::ferrite},
    Entry{"austenite"_L1, &recipes::austenite},
    Entry{"pearlite"_L1, &recipes::pearlite},
    Entry{"granular_pearlite"_L1, &recipes::granularPearlite},
    Entry{"steel"_L1, &recipes::steel},
    Entry{"cementite_network"_L1, &recipes::cementiteNetwork},
    Entry{"ledeburite"_L1, &recipes::ledeburite},
    Entry{"widmanstatten"_L1, &recipes::widmanstatten},
    Entry{"decarburized"_L1, &recipes::decarburized},
    Entry{"carburized"_L1, &recipes::carburized},
    Entry{"inclusions"_L1, &recipes::inclusions},
    Entry{"peened"_L1, &recipes::peened},
    Entry{"unetched"_L1, &recipes::unetched},
    Entry{"graphite_flakes"_L1, &recipes::graphiteFlakes},
    Entry{"phosphide"_L1, &recipes::phosphide},
    Entry{"nodular"_L1, &recipes::nodular},
    Entry{"temper_graphite"_L1, &recipes::temperGraphite},
    Entry{"martensite"_L1, &recipes::martensite},
    Entry{"troostite"_L1, &recipes::troostite},
    Entry{"sorbite"_L1, &recipes::sorbite},
    Entry{"bainite"_L1, &recipes::bainite},
    Entry{"bainite_electron"_L1, &recipes::bainiteElectron},
    Entry{"carbides"_L1, &recipes::carbides},
    Entry{"ferrite_patches"_L1, &recipes::ferritePatches},
    Entry{"hardmetal"_L1, &recipes::hardmetal},
    Entry{"pores"_L1, &recipes::pores},
    Entry{"silumin"_L1, &recipes::silumin},
    Entry{"brass_beta"_L1, &recipes::brassBeta},
    Entry{"bronze_dendrites"_L1, &recipes::bronzeDendrites},
    Entry{"babbitt"_L1, &recipes::babbitt},
    Entry{"copper_lead"_L1, &recipes::copperLead},
    Entry{"bearing_layers"_L1, &recipes::bearingLayers},
    Entry{"billet"_L1, &recipes::billet},
    Entry{"fatigue"_L1, &recipes::fatigue},
    Entry{"flakes_fracture"_L1, &recipes::flakesFracture},
    Entry{"hardened_section"_L1, &recipes::hardenedSection},
};

// Matches the exact name, case included. The pointer leads into the constant table, so it stays
// valid for the whole run; null means an unknown name and must be checked before use.
const Entry *find(const QString &name)
{
    for (const Entry &entry : entries) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

bool RecipeBook::contains(const QString &name)
{
    return find(name) != nullptr;
}

QStringList RecipeBook::names()
{
    QStringList list;
    for (const Entry &entry : entries) {
        list.append(entry.name);
    }
    return list;
}

void RecipeBook::run(const QString &name, Canvas &canvas, const Params &params)
{
    const Entry *entry = find(name);
    if (!entry) {
        throw AtlasError(u"Неизвестный рецепт «%1»"_s.arg(name));
    }
    // The recipe draws straight onto the caller's canvas, on top of whatever earlier layers left
    // there.
    entry->recipe(canvas, params);
}

} // namespace tevrolan
