#pragma once
// The program folder the benchmarks start from.
#include "data/DataModule.h"
#include "data/Database.h"
#include "data/Schema.h"

namespace bench {

// data.db with every table and the counter rows, under the default key; folder ends with '/'.
inline void CreateDataDb(const QString& folder)
{
    Database db;
    db.open(folder + QStringLiteral("data.db"), TDataModule1::kDefaultPassword, true);
    schema::createDataTables(db);
}

} // namespace bench
