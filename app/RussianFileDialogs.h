#pragma once

namespace tevrolan {

// Qt's own file dialogs (opening a picture, saving a report) write the
// modification dates of files the Russian way, as the status clock does,
// whatever the desktop's language: Qt writes them in the desktop's. Watches
// every dialog the program opens; installed once, with the application object.
void installRussianFileDialogs();

} // namespace tevrolan
