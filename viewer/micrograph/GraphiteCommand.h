#pragma once

#include "viewer/micrograph/MeasureCommand.h"

#include <QList>

#include <optional>

namespace tevrolan {

struct SpecimenFile;

// The cast-iron columns of `tevrolan --measure=graphite`. No carbon content: the lever rule of steel says nothing of
// a cast iron's carbon, most of which is in the graphite.
const QList<MeasureColumn> &graphiteColumns();

// One picture's numbers in the order of graphiteColumns(); NaN where nothing could be rated, and then the reason, in
// Russian, among the notes. The scale is always given: the method needs one.
MeasuredRow graphiteRow(const SpecimenFile &specimen, std::optional<double> micrometresPerPixel);

} // namespace tevrolan
