#pragma once

class QWidget;

namespace tevrolan {

// The moments a benchmark measures from outside the process, reported on the
// logging category tevrolan.timing (off by default; QT_LOGGING_RULES=
// "tevrolan.timing=true" turns it on). Times are milliseconds of the
// monotonic clock, the clock the measuring side reads when it starts us.
//   painted <ms>                    the window's first frame is on screen
//   contents <x> <y> <row height>   global centre of the contents tree's first row
//   pane <width> <height>           the document pane's size at that moment
//   loaded <ms> <ok|failed> <url>   the document pane finished a page
//   selection <id> <row>            then: the tree's selected entry id (0 for
//                                   none) and the result list's current row
//   focus <control>                 the keyboard focus went to that control
//   exit <x> <y>                    centre of the menu's exit command, in the window
//   layout <x> <y> <w> <h> <tree h> the document pane's geometry and the tree's
//                                   height, each time either changes
namespace Diagnostics {

// Watches `window` (the main window, with its children "WebBrowser1",
// "sTreeView1" and the exit command "N2"); does nothing while the category is off.
void watch(QWidget *window);

} // namespace Diagnostics

} // namespace tevrolan
