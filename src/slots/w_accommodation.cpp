/*
 * Builds a small dialog for one examinee's accommodations and hands the edited values back. The
 * constructor copies the given settings into the widgets, and Value() reads the widgets again, so
 * nothing is written to the passed object or to storage here. A caller runs the dialog and takes
 * Value() once it has been accepted.
 */
#include "slots/w_accommodation.h"

#include "ui/WindowFrame.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

Tf_accommodation::Tf_accommodation(const QString& who, const accommodations::Accommodation& a, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("f_accommodation"));
    setWindowTitle(QStringLiteral("照顾设置"));
    auto* layout = new QVBoxLayout(this);
    lbl_who = new QLabel(who, this);
    lbl_who->setObjectName(QStringLiteral("lbl_who"));
    layout->addWidget(lbl_who);
    auto* form = new QFormLayout;
    spin_extra = new QSpinBox(this);
    spin_extra->setObjectName(QStringLiteral("spin_extra"));
    // The range has to come before setValue: a spin box starts with a maximum of 99 and would clip
    // a larger value to it.
    spin_extra->setRange(0, accommodations::kMaxExtraMinutes);
    spin_extra->setSuffix(QStringLiteral(" 分钟"));
    spin_extra->setValue(a.extraMinutes);
    form->addRow(QStringLiteral("加时："), spin_extra);
    spin_factor = new QDoubleSpinBox(this);
    spin_factor->setObjectName(QStringLiteral("spin_factor"));
    spin_factor->setRange(accommodations::kMinFactor, accommodations::kMaxFactor);
    spin_factor->setDecimals(2);
    spin_factor->setSingleStep(0.25);
    spin_factor->setPrefix(QStringLiteral("× "));
    // Rounded to the two decimals set above, so 1.333 would come back from Value() as 1.33.
    spin_factor->setValue(a.timeFactor);
    form->addRow(QStringLiteral("时间倍数："), spin_factor);
    chk_largeText = new QCheckBox(QStringLiteral("考试页面预设大字"), this);
    chk_largeText->setObjectName(QStringLiteral("chk_largeText"));
    chk_largeText->setChecked(a.largeText);
    form->addRow(QString(), chk_largeText);
    chk_highContrast = new QCheckBox(QStringLiteral("考试页面预设高对比度"), this);
    chk_highContrast->setObjectName(QStringLiteral("chk_highContrast"));
    chk_highContrast->setChecked(a.highContrast);
    form->addRow(QString(), chk_highContrast);
    layout->addLayout(form);
    // The formula is shown as text and not computed here: a 60 minute limit with factor 1.5 and 10
    // extra minutes reads as 100 minutes.
    auto* note = new QLabel(QStringLiteral("考试时长 = 测试限制时长 × 时间倍数 + 加时；考生下次登录起生效。"), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(this);
    btn_ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    btn_ok->setObjectName(QStringLiteral("btn_ok"));
    btn_cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(360, sizeHint().height()); // laid out before the frame fixes its size
    ui::SetFixedDialogFrame(this);
}

accommodations::Accommodation Tf_accommodation::Value() const
{
    // Filled by position, so this order must match Accommodation's: minutes, factor, large text,
    // high contrast.
    return {spin_extra->value(), spin_factor->value(), chk_largeText->isChecked(), chk_highContrast->isChecked()};
}
