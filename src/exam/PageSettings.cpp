// Writes the typing page's settings.js from the table of slot settings (run by the build).
#include "exam/SlotSettingTable.h"

#include <QFile>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s settings.js\n", argv[0]);
        return 2;
    }
    const QByteArray text = exam::PageSettingsModule().toUtf8();
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (out.open(QIODevice::ReadOnly) && out.readAll() == text)
        return 0; // unchanged: the page is not embedded again
    out.close();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
