#pragma once
#include <QString>

class Database;
struct sqlite3;

// The tables of data.db and fontlib.db. data.db carries its version in PRAGMA user_version:
// kDataTables is the layout of version 0 (the first folders), and every later change is a
// migration, so a new folder and an old one brought up to date have the same schema.
namespace schema {

extern const char* const kDataTables;
extern const char* const kFontlibTables;

// Counter tables in use, in the order their counters are drawn.
inline constexpr const char16_t* kCounterTables[] = {u"考试场次", u"场次档案", u"考生档案", u"考试文章", u"系统设置"};

void createDataTables(const Database& db);
void createFontlibTables(const Database& db);
inline constexpr int kDataVersion = 5;

int dataVersion(sqlite3* db);
// Brings data.db to kDataVersion in one transaction, by whoever opens it first (the console,
// the tool or the exam server's host); writes nothing when it is current. A database of a
// newer program is refused with DbError.
void migrate(sqlite3* db);

} // namespace schema
