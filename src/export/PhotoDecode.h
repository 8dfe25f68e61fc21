#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Decoding a stored photo and hearing what the decoder says about it. libjpeg decodes
// a photo cut in half (or with damaged data) to a picture, grey where the data ended,
// and only warns; Qt passes the warning to its log, where nobody reads it (and where
// QT_LOGGING_RULES may switch it off). No widgets.
namespace photoexport {

struct DecodedPhoto {
    QImage image;       // null when the bytes are no picture at all
    QByteArray format;  // as QImageReader names it ("jpeg"); empty when unknown
    // What the decoder warned about while it read the bytes ("Corrupt JPEG data:
    // premature end of data segment"); empty for a sound photo.
    QString warning;
};

// Decodes the bytes on the calling thread, collecting the image decoders' warnings.
DecodedPhoto DecodePhoto(const QByteArray& bytes);

}  // namespace photoexport
