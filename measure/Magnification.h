#pragma once

#include <QString>

#include <optional>

namespace tevrolan {

// The magnification a caption states: "Фиг. 11. Феррит. х500" gives 500. The
// atlas writes it with the Cyrillic «х»; a Latin x or a «×» and a blank
// before the digits are taken as well. A caption naming several ("х2 и х200")
// gives the first. No magnification: no value.
std::optional<double> magnificationFromCaption(const QString &caption);

// "х500".
QString magnificationLabel(double magnification);

} // namespace tevrolan
