#pragma once
#include <QString>

// Digest text of a text's code page 936 bytes: how administrator passwords are stored.
QString MD5String(const QString& text);

// Digest text of a file's contents; a missing, unreadable or empty file gives the digest of
// empty input. The path is a native path (this system's file names are not limited to an
// ANSI code page).
QString MD5File(const QString& path);
