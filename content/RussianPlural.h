#pragma once

#include <QString>

namespace tevrolan {

// The form of a Russian noun that agrees with a count: «1 пиксель»,
// «2 пикселя», «5 пикселей», «21 пиксель», «11 пикселей», «111 пикселей».
// The last two digits decide: 11 to 14 always take the many form, else the
// last digit does (1: one; 2 to 4: few; 0 and 5 to 9: many). A negative
// count agrees as its magnitude does.
QString pluralForm(qint64 count, const QString &one, const QString &few, const QString &many);

// The count, its digits grouped as Russian writes them (64 000 000), and the
// noun in the form that agrees with it.
QString countedNoun(qint64 count, const QString &one, const QString &few, const QString &many);

} // namespace tevrolan
