#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// A refused write to a profile file; the message names the file.
class IniWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Windows profile-file rules: case-insensitive sections and keys, every read and write goes
// straight to the file, booleans written 1/0, integer text that is not a number reads as the
// default; of two sections or two keys of one name only the first counts. Files with a UTF-8 or
// UTF-16 byte-order mark are read in that encoding; without one, each line is UTF-8 where it is
// valid UTF-8 and code page 936 where it is not. A file is written back in the encoding it was
// read in (code page 936 as soon as one line was); a new file is UTF-8.
class IniFile {
public:
    explicit IniFile(QString fileName);

    const QString& fileName() const { return m_fileName; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);

    // Integer text as the profile API reads it: decimal, or hex with "0x"/"$"; nullopt otherwise.
    static std::optional<int> parseInteger(const QString& text);

private:
    enum class Encoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Ansi };
    struct Document {
        Encoding encoding = Encoding::Utf8;
        QStringList lines;
    };

    Document load() const;
    void save(const Document& doc) const;
    std::optional<QString> find(const Document& doc, const QString& section, const QString& key) const;

    QString m_fileName;
};
