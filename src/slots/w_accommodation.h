#pragma once
#include "slots/Accommodations.h"

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

// "照顾设置": one examinee's extra minutes, time factor and the typing page's large text or
// high contrast preset, in the slot editor's roster.
class Tf_accommodation : public QDialog {
    Q_OBJECT
public:
    Tf_accommodation(const QString& who, const accommodations::Accommodation& a, QWidget* parent = nullptr);
    accommodations::Accommodation Value() const;

    QLabel* lbl_who;
    QSpinBox* spin_extra;
    QDoubleSpinBox* spin_factor;
    QCheckBox* chk_largeText;
    QCheckBox* chk_highContrast;
    QPushButton* btn_ok;
    QPushButton* btn_cancel;
};
