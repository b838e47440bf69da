#pragma once
#include <QDate>
#include <QString>

class QDateEdit;
class QWidget;

// Dates are shown, typed and compared as YYYY-MM-DD everywhere in the console.
namespace ui {

inline const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

QDateEdit* createDateEdit(QWidget* parent, const QDate& date = QDate::currentDate());
void applyDateFormat(QDateEdit* edit);
QString formatDate(const QDate& date);

} // namespace ui
