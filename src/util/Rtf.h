#pragma once
#include <QByteArray>
#include <QString>

class QTextDocument;

// Reads the RTF the console writes into a text document: groups, the colour table, \cfN,
// \ul/\ulnone, \strike/\strike0, \fsN, \par, \'hh bytes in code page 936, \uN, escaped
// \\ \{ \}; destinations (\*, font table, ...) are skipped.
namespace rtf {

void Load(const QByteArray& bytes, QTextDocument* document);
// Throws std::runtime_error with the platform's message when the file cannot be read.
void LoadFile(const QString& path, QTextDocument* document);

} // namespace rtf
