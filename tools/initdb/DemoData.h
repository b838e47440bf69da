#pragma once

class Database;

namespace initdb {

// A few examinees, one exam slot with its thirteen settings, an article and a roster, so that
// every window has something to show on a new folder. Runs inside the caller's transaction.
void addDemoData(const Database& db);

} // namespace initdb
