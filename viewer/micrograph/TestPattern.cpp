#include "viewer/micrograph/TestPattern.h"

namespace tevrolan {

QList<QLineF> testPatternLines(QSizeF size)
{
    QList<QLineF> lines;
    for (int i = 1; i <= 4; ++i) {
        const double y = size.height() * i / 5.0;
        lines.append(QLineF(size.width() * 0.05, y, size.width() * 0.95, y));
    }
    for (int i = 1; i <= 3; ++i) {
        const double x = size.width() * i / 4.0;
        lines.append(QLineF(x, size.height() * 0.05, x, size.height() * 0.95));
    }
    return lines;
}

double totalLineLength(const QList<QLineF> &lines)
{
    double length = 0.0;
    for (const QLineF &line : lines) {
        length += line.length();
    }
    return length;
}

} // namespace tevrolan
