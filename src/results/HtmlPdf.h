#pragma once
#include <QString>

class QImage;

// An HTML page written as an A4 PDF at 150 dpi in the font that keeps Chinese searchable: to a
// temporary file beside, then renamed. Throws std::runtime_error naming the file. The result
// sheet and the evidence pack are written so.
namespace htmlpdf {

void Write(const QString& fileName, const QString& title, const QString& html);
// A picture for the page's HTML: a PNG data URI for an <img src>.
QString PngDataUri(const QImage& image);

} // namespace htmlpdf
