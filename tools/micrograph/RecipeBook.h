#pragma once

#include <QString>
#include <QStringList>

namespace tevrolan {

class Canvas;
class Params;

// The named texture routines a figure line may use.
class RecipeBook final
{
public:
    using Recipe = void (*)(Canvas &, const Params &);

    static bool contains(const QString &name);
    static QStringList names();
    // Throws when there is no such recipe.
    static void run(const QString &name, Canvas &canvas, const Params &params);
};

} // namespace tevrolan
