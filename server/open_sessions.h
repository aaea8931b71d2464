// The connections of one worker that the HTTP layer has not closed yet: each session
// enters as it opens and leaves as it ends, so the worker can tell when it is idle and
// close whatever is still open when it stops. Used on the worker's thread only.
#pragma once

#include <unordered_set>

namespace zav {

class HttpSession;

class OpenSessions {
public:
    void opened(HttpSession& session) { sessions_.insert(&session); }
    void closed(HttpSession& session) { sessions_.erase(&session); }

    bool empty() const { return sessions_.empty(); }
    auto begin() const { return sessions_.begin(); }
    auto end() const { return sessions_.end(); }

private:
    std::unordered_set<HttpSession*> sessions_;
};

}  // namespace zav
