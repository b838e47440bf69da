/*
 * Gives date editors a calendar popup and the same format that formatDate writes.
 */
#include "ui/DateEdit.h"

#include <QDateEdit>

namespace ui {

void applyDateFormat(QDateEdit* edit)
{
    edit->setDisplayFormat(kDateFormat);
    edit->setCalendarPopup(true);
}

QDateEdit* createDateEdit(QWidget* parent, const QDate& date)
{
    auto* edit = new QDateEdit(date, parent);
    applyDateFormat(edit);
    return edit;
}

// An invalid date gives an empty string.
QString formatDate(const QDate& date)
{
    return date.toString(kDateFormat);
}

} // namespace ui
