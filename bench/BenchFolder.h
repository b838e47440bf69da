#pragma once
// The program folder the benchmarks start from.
#include "data/DataModule.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "util/ExcelTable.h"

#include <QStringList>

namespace bench {

// data.db with every table and the counter rows, under the default key; folder ends with '/'.
inline void CreateDataDb(const QString& folder)
{
    Database db;
    db.open(folder + QStringLiteral("data.db"), TDataModule1::DatabaseFile(folder).key, true);
    schema::createDataTables(db);
}

// A class list of the register import's four columns, numbers stored as numbers.
class ClassList : public ExcelTable {
public:
    explicit ClassList(int rows) : m_rows(rows) {}
    int rowCount() const override { return m_rows; }
    int columnCount() const override { return 4; }
    QString caption(int c) const override { return QStringList{"考生号", "姓名", "密码", "身份证号"}[c]; }
    QVariant value(int row, int column) const override
    {
        switch (column) {
        case 0: return 20260000.0 + row;
        case 1: return QStringLiteral("学生%1").arg(row);
        case 2: return QStringLiteral("pw%1").arg(row % 97);
        default: return QStringLiteral("1101051990%1").arg(row, 8, 10, QLatin1Char('0'));
        }
    }

private:
    int m_rows;
};

} // namespace bench
