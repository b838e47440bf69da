#pragma once
#include <QString>

// Digest text of a text's code page 936 bytes: how administrator passwords are stored.
QString MD5String(const QString& text);

// Digest text of a file's contents; a missing, unreadable or empty file gives the digest of
// empty input. The path is a native path (this system's file names are not limited to an
// ANSI code page).
QString MD5File(const QString& path);

#include <QStringList>
#include <functional>

using PumpFunction = std::function<void()>;

// Appends "relative path|digest" for every file below Folder whose extension matches Ext
// (".*" for all), depth first in the file system's order; the relative path is the full path
// with every occurrence of BaseFolder removed, its separators written "\\" as the Windows
// clients read them. Names are decoded as UTF-8, or else code page 936, and digested under
// their real bytes. Links to folders are not followed; a name holding "|" is left out (and
// said on standard error). The pump runs at every directory entry.
void CollectFileMd5(QStringList* List, const QString& Folder, const QString& Ext, const QString& BaseFolder,
                    const PumpFunction& pump = {});

// Writes Folder + "/UpdateFile.md5": one line per file below Folder, code page 936, CR LF after
// every line. A missing folder raises the file-creation error.
void MakeUpdateFileMd5(const QString& Folder, const PumpFunction& pump = {});

// ASCII to full-width forms (space to U+3000) and back; the length never changes.
QString ToFullWidth(const QString& S);
QString ToHalfWidth(const QString& S);
