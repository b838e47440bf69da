#pragma once
#include <QString>
#include <memory>
#include <mutex>
#include <stdexcept>

class Database;

namespace examserver {

// Articles for practice on the browser page, drawn from the word library (fontlib.db) with the
// console's own random article generator. The component opens the library itself, read only and
// immutable (it writes nothing beside it): the console never writes it during an exam, and
// handing texts over from the console would need a new export in the component's fixed
// interface. A library replaced on disk is opened again before the next draw.
class PracticeArticles {
public:
    PracticeArticles();
    ~PracticeArticles();
    void SetWordLibrary(const QString& path, const QString& key);
    // About this many characters of single characters, two-character words and idioms; throws
    // Unreadable when the library cannot be read (it is opened afresh on the next call).
    QString Draw(int characters = 300);

    struct Unreadable : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

private:
    struct FileIdentity {
        unsigned long long device = 0, inode = 0, size = 0;
        long long modifiedNs = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static FileIdentity identityOf(const QString& path);
    FileIdentity m_opened;
    std::mutex m_mutex;
    QString m_path;
    QString m_key;
    std::unique_ptr<Database> m_library;
};

} // namespace examserver
