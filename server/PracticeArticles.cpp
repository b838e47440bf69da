/*
 * Draws random practice texts from a word library that the first draw opens and later draws reuse.
 * One mutex covers both replacing the library and drawing from it, so draws run one at a time.
 */
#include "PracticeArticles.h"

#include "data/Database.h"
#include "slots/RandomArticle.h"

#include <stdexcept>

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

QString PracticeArticles::Draw(int characters)
{
    std::lock_guard lock(m_mutex);
    if (m_path.isEmpty())
        throw std::runtime_error("no word library for practice articles");
    if (!m_library) { // opened once: the key derivation of an encrypted file is the slow part
        auto library = std::make_unique<Database>();
        library->open(m_path, m_key);
        // Stored only once open has returned: if it throws, m_library stays empty and the next
        // Draw tries again.
        m_library = std::move(library);
    }
    randomtext::Request request;
    request.ticked = {true, true, true, false, false};
    request.target = characters;
    randomtext::Generator generator(*m_library);
    return generator.Generate(request).text;
}

} // namespace examserver
