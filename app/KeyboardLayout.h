#pragma once

namespace tevrolan {

// Makes the Russian input layout active for the program, where the platform
// has one configured: the installed layout 0x0419 on Windows, the Russian XKB
// group on X11. The user's layout configuration is never changed; where no
// Russian layout exists, nothing happens. Returns whether one was activated.
bool activateRussianLayout();

} // namespace tevrolan
