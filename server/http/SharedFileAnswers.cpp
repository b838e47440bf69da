/*
 * Keeps ready file responses in a list, most recently used first, so that requests for the same
 * unchanged file share one descriptor. find and keep touch that list without locking, so their
 * caller must hold m_mutex, as queue does.
 */
#include "SharedFileAnswers.h"

#include <sys/stat.h>

namespace http {

SharedFileAnswers::~SharedFileAnswers()
{
    for (const Kept& k : m_answers)
        MHD_destroy_response(k.response);
}

std::string SharedFileAnswers::identity(const FileBody& file)
{
    struct stat info {};
    if (::fstat(file.descriptor(), &info) != 0)
        return {};
    // The closing newline parts the file's identity from the header text that queue appends to
    // form the key.
    return std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + ':' + std::to_string(info.st_size) + ':' +
           std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec) + '\n';
}

MHD_Response* SharedFileAnswers::find(const std::string& key)
{
    for (auto it = m_answers.begin(); it != m_answers.end(); ++it)
        if (it->key == key) {
            // splice relinks the node without copying it, so the iterator stays valid for the next
            // line.
            m_answers.splice(m_answers.begin(), m_answers, it);
            return it->response;
        }
    return nullptr;
}

void SharedFileAnswers::keep(const std::string& key, MHD_Response* response)
{
    m_answers.push_front({key, response});
    if (m_answers.size() > m_kept) {
        MHD_destroy_response(m_answers.back().response); // readers of it go on with their own references
        m_answers.pop_back();
    }
}

} // namespace http
