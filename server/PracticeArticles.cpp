#include "PracticeArticles.h"

#include "data/Database.h"
#include "slots/RandomArticle.h"

#include <QFile>
#include <stdexcept>
#include <sys/stat.h>

namespace examserver {

PracticeArticles::PracticeArticles() = default;
PracticeArticles::~PracticeArticles() = default;

void PracticeArticles::SetWordLibrary(const QString& path, const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_path = path;
    m_key = key;
    // Without this reset, Draw would go on using the library of the old path and key.
    m_library.reset();
}

PracticeArticles::FileIdentity PracticeArticles::identityOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
            static_cast<unsigned long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

QString PracticeArticles::Draw(int characters)
{
    std::lock_guard lock(m_mutex);
    if (m_path.isEmpty())
        throw Unreadable("no word library for practice articles");
    // An immutable file is trusted not to change under the connection: one that did (copied
    // over, or replaced) is opened again.
    const FileIdentity now = identityOf(m_path);
    if (m_library && !(now == m_opened))
        m_library.reset();
    try {
        if (!m_library) { // opened once: the key derivation of an encrypted file is the slow part
            auto library = std::make_unique<Database>();
            library->openImmutable(m_path, m_key);
            m_library = std::move(library);
            m_opened = now;
        }
        randomtext::Request request;
        request.ticked = {true, true, true, false, false};
        request.target = characters;
        randomtext::Generator generator(*m_library);
        return generator.Generate(request).text;
    } catch (const std::exception& e) {
        m_library.reset();
        throw Unreadable(e.what());
    }
}

} // namespace examserver
