#include "app/w_main.h"

#include "app/Branding.h"
#include "util/IniFile.h"

#include <QLabel>

TF_main::TF_main(const QString& programFolder, QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("F_main"));
    const IniFile oem(programFolder + QStringLiteral("Oem.ini"));
    setWindowTitle(branding::MainTitle(branding::IsOem(oem)));
    auto* placeholder = new QLabel(QStringLiteral("控制台"), this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
}
