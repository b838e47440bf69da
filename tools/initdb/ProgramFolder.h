#pragma once
#include "initdb/WordLibrary.h"

#include <QString>
#include <stdexcept>
#include <string>

// Creates what a program folder needs before the console can start: db.ini and Config.ini when
// missing, the folders beside the program, and the two encrypted databases.
namespace initdb {

// The folder already holds a database: nothing was changed.
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    QString folder;
    QString adminPassword; // stored only as its digest
    bool demo = false;
    wordlib::Sources sources;
};

struct Result {
    QString dataPath;
    QString fontlibPath;
};

// A failure leaves the folder as it was: the databases and the settings files this call
// created are removed. db.ini, which holds the keys, is created readable by its owner only.
Result initializeProgramFolder(const Options& options);

// The password of a line read from standard input, without the line's CR if it ended CR LF.
QString PasswordFromLine(const std::string& line);

} // namespace initdb
