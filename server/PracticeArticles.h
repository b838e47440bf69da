#pragma once
#include <QString>
#include <memory>
#include <mutex>

class Database;

namespace examserver {

// Articles for practice on the browser page, drawn from the word library (fontlib.db) with the
// console's own random article generator. The component opens the library itself, read only:
// the console never writes it during an exam, and handing texts over from the console would
// need a new export in the component's fixed interface.
class PracticeArticles {
public:
    PracticeArticles();
    ~PracticeArticles();
    void SetWordLibrary(const QString& path, const QString& key);
    // About this many characters of single characters, two-character words and idioms; throws
    // when the library cannot be read.
    QString Draw(int characters = 300);

private:
    std::mutex m_mutex;
    QString m_path;
    QString m_key;
    std::unique_ptr<Database> m_library;
};

} // namespace examserver
