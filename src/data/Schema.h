#pragma once
#include <QString>

class Database;
struct sqlite3;

// The tables of data.db and fontlib.db. These build the delivered files (the initialiser) and
// the databases of the tests; at run time only tables added since a folder was made are created
// (addMissingTables).
namespace schema {

extern const char* const kDataTables;
extern const char* const kFontlibTables;

// Counter tables in use, in the order their counters are drawn.
inline constexpr const char16_t* kCounterTables[] = {u"考试场次", u"场次档案", u"考生档案", u"考试文章", u"系统设置"};

void createDataTables(const Database& db);
void createFontlibTables(const Database& db);
// The tables of data.db that folders made by earlier versions lack: 联网考试尝试.
void addMissingTables(sqlite3* db);

} // namespace schema
