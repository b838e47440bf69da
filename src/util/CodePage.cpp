/*
 * Converts text to and from the bytes of kName, with a fresh converter for each call.
 */
#include "util/CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace cp936 {

QByteArray fromUnicode(const QString& text)
{
    QStringEncoder encoder(kName);
    return encoder.encode(text);
}

QString toUnicode(const QByteArray& bytes)
{
    QStringDecoder decoder(kName);
    return decoder.decode(bytes);
}

} // namespace cp936
