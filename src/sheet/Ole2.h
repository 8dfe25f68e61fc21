#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>

// The OLE2 compound-file layer of the codec (libgsf stays inside Ole2.cpp).
namespace xls {

// Takes the workbook stream out of a compound file: "Workbook" (BIFF8) or "Book"
// (BIFF5/7), names compared without regard to case. Recognises files that are no
// compound file at all (an .xlsx, text, HTML) and says so in *error. A stop flag that
// turns true ends the copy of the stream; it then returns false with *error empty.
bool ReadOle2WorkbookStream(const QByteArray& file, QByteArray* stream, QString* error,
                            const std::atomic<bool>* stop = nullptr);

// Wraps a BIFF8 stream as the "Workbook" stream of a new compound file.
bool WriteOle2WorkbookStream(const QByteArray& stream, QByteArray* file, QString* error);

// The compound file with its workbook stream replaced by stream and every other stream
// and storage (document properties, a macro project, ...) copied as it is.
bool ReplaceOle2WorkbookStream(const QByteArray& file, const QByteArray& stream, QByteArray* out, QString* error);

}  // namespace xls
