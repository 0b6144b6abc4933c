#pragma once

namespace tevrolan {

// What Qt's own accessibility leaves out for a screen reader, made good for
// the whole program: the page control's tabs say which of them is selected,
// and a popup (a page's context menu) is among the program's windows while it
// is open. Installed once, before the first window.
void installAccessibleControls();

} // namespace tevrolan
