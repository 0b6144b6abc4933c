#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>

namespace tevrolan {

// A picture of the page on show that the reader asked to look at closely
// (a double-click on it, or the pane's command for the picture under the
// pointer, else the page's first picture).
struct PictureRequest
{
    QUrl picture;          // the picture's file, resolved against the page
    QString caption;       // the figure's caption: its <figcaption>, else its alt text, else the page's title
    QString pageText;      // the page's text as a reader sees it, where a scale may be written
    bool fromLink = false; // asked by a click on a link to the picture, not by a double-click or a key
};

} // namespace tevrolan

Q_DECLARE_METATYPE(tevrolan::PictureRequest)
