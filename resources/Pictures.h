#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>

class QImageReader;

namespace tevrolan {

// Left to guess a picture's format, Qt asks every image plugin installed
// whether it reads the picture, and each one stays mapped into the process
// with its libraries from then on. PNG, JPEG and BMP announce themselves in
// their first bytes; a reader told so opens only what it needs.

// "png", "jpeg" or "bmp" by the signature `head` starts with; empty otherwise.
QByteArray pictureFormatOf(QByteArrayView head);

// Tells `reader` the format its device's first bytes announce and turns the
// guessing off; a picture of any other kind is left to Qt's guess.
void settlePictureFormat(QImageReader &reader);

// Reads a picture file the way settlePictureFormat() tells the reader to;
// a null image when it cannot be read.
QImage readPicture(const QString &fileName);

} // namespace tevrolan
