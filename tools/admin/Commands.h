#pragma once
#include "Cli.h"

// The sub-commands, each group in its own file.
namespace cli {

std::vector<Command> ExamineeCommands();
std::vector<Command> SlotCommands();
std::vector<Command> ResultCommands();
std::vector<Command> LiveCommands();
std::vector<Command> BackupCommands();

std::vector<Command> AllCommands();

} // namespace cli
