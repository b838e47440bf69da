#include "results/HtmlPdf.h"

#include "util/SafeFile.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QFileInfo>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <stdexcept>

namespace htmlpdf {

void Write(const QString& fileName, const QString& title, const QString& html)
{
    safefile::WriteWhole(fileName, [&](const QString& temporary) {
        QFile probe(temporary);
        if (!probe.open(QIODevice::WriteOnly))
            throw std::runtime_error(QStringLiteral("无法写入文件“%1”：%2").arg(temporary, probe.errorString()).toStdString());
        probe.close();
        {
            QPdfWriter writer(temporary);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setResolution(150);
            writer.setTitle(title);
            QTextDocument document;
            // Chinese needs a font that has it (the set-up installs it). Not Noto CJK: it gives
            // some ideographs the glyph of a Kangxi radical, and Qt's writer then maps that glyph
            // back to the radical in the text layer, so 生, 二, 田, 马 … could not be searched for.
            document.setDefaultFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 10));
            document.setHtml(html);
            document.print(&writer);
        }
        if (QFileInfo(temporary).size() == 0) // the writer says nothing of a failure: an empty file is one
            throw std::runtime_error(QStringLiteral("无法写入文件“%1”。").arg(temporary).toStdString());
    });
}

QString PngDataUri(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

} // namespace htmlpdf
