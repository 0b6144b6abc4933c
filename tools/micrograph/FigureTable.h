#pragma once

#include "tools/micrograph/FigureSpec.h"

#include <QList>
#include <QString>

namespace tevrolan {

// The figures table: a plain text file, one figure a line, `#` starts a comment:
//     number  recipe[,recipe...]  magnification  seed  [key=value ...]
// Malformed lines are reported with their line number, so that a typo never silently drops a picture.
class FigureTable final
{
public:
    static FigureTable parse(const QString &text);
    static FigureTable load(const QString &path);

    const QList<FigureSpec> &figures() const { return m_figures; }
    // Throws when the table has no such figure.
    const FigureSpec &figure(int number) const;

private:
    QList<FigureSpec> m_figures;
};

} // namespace tevrolan
