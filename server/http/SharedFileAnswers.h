#pragma once
// One library answer per file, queued to every connection that asks for it. An answer made
// from a descriptor holds that descriptor until its reader is done: 5,500 slow readers of one
// update file held 5,500 descriptors on it beside their sockets, and the process ran out of them
// under the connection cap (then no desk could connect at all).
#include "HttpRequest.h"

#include <microhttpd.h>

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

namespace http {

class SharedFileAnswers {
public:
    explicit SharedFileAnswers(size_t kept = 32) : m_kept(kept) {}
    ~SharedFileAnswers(); // its own references go; answers under way keep theirs
    SharedFileAnswers(const SharedFileAnswers&) = delete;
    SharedFileAnswers& operator=(const SharedFileAnswers&) = delete;

    // Queues the answer for this file as it stands (device, inode, size, modification time) with
    // these headers, made once and kept; file keeps its descriptor (and closes it) when an answer
    // for it is kept already. addHeaders(response) puts the headers on a new one; headers names
    // them for the key. Under the lock: a kept answer is never let go between lookup and queueing.
    template <typename AddHeaders>
    MHD_Result queue(MHD_Connection* connection, unsigned status, FileBody& file, const std::string& headers, AddHeaders addHeaders)
    {
        const std::string id = identity(file);
        std::lock_guard lock(m_mutex);
        MHD_Response* response = id.empty() ? nullptr : find(id + headers);
        if (response)
            return MHD_queue_response(connection, status, response);
        const uint64_t size = file.size();
        response = MHD_create_response_from_fd64(size, file.release());
        if (!response)
            return MHD_NO;
        addHeaders(response);
        const MHD_Result queued = MHD_queue_response(connection, status, response);
        if (id.empty())
            MHD_destroy_response(response); // not known as it stands: this reader's alone
        else
            keep(id + headers, response);
        return queued;
    }

private:
    static std::string identity(const FileBody& file);
    MHD_Response* find(const std::string& key); // moved to the front when found
    void keep(const std::string& key, MHD_Response* response);

    struct Kept {
        std::string key;
        MHD_Response* response;
    };
    const size_t m_kept;
    std::mutex m_mutex;
    std::list<Kept> m_answers; // the most recently used first
};

} // namespace http
