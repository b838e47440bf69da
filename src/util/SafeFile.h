#pragma once
#include <QString>
#include <functional>

// A file written whole or not at all, readable by its owner only.
namespace safefile {

// writeTo(temporary) writes the file under a temporary name beside it (created 0600, as
// exports hold passwords and personal data); it is then synced, renamed over fileName and the
// folder synced. A failure of any step, a kill or a full disk leaves the file that was there
// (and no temporary file after a failure). Throws std::runtime_error naming fileName.
void WriteWhole(const QString& fileName, const std::function<void(const QString& temporary)>& writeTo);

} // namespace safefile
