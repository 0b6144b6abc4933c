#pragma once

#include <QString>

namespace tevrolan {

// The page's source with each short inline element that an opening bracket
// comes straight before, or a closing bracket or a stop straight after, set
// with those marks in one box that no line end cuts: «(фиг. 19).» stays on
// one line. A browser ends lines only where a blank is; litehtml ends them
// between any two boxes of a line, and so left «(» at the end of one line and
// «).» alone at the start of the next. Elements longer than a few words are
// left as they are: a line may still end inside them.
QString keepBracketsWithTheirWords(const QString &html);

} // namespace tevrolan
