#pragma once

#include <QImage>
#include <QList>
#include <QString>

namespace tevrolan {

// The cast-iron columns of `tevrolan --measure=graphite`: titles, and how many decimals each number is written
// with. No carbon content: the lever rule of steel says nothing of a cast iron's carbon, most of which is in the
// graphite.
struct GraphiteColumn
{
    QString title;
    int precision;
};
const QList<GraphiteColumn> &graphiteColumns();

// One file's numbers in the order of graphiteColumns(); NaN where nothing could be rated, and then the reason, in
// Russian, in `note`.
QList<double> graphiteRow(const QImage &image, double micrometresPerPixel, QString *note);

} // namespace tevrolan
