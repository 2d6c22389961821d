#pragma once
// An HTTP server whose connections must deliver each request within a
// deadline. The library's own read timeout restarts with every byte, so a
// client sending one byte a second would hold a worker forever; here the
// whole request (line, headers and body) must arrive within `requestDeadline`
// of its first byte, or the connection is closed.

#include <httplib.h>

#include <chrono>

namespace server {

class DeadlineServer : public httplib::Server {
public:
    explicit DeadlineServer(std::chrono::milliseconds requestDeadline) : requestDeadline_(requestDeadline) {}

    // After binding: lets `backlog` connections wait to be accepted. The
    // library listens with a backlog of 5, so a burst of connects would
    // otherwise see dropped handshakes and one-second retries.
    void widenBacklog(int backlog);

private:
    bool process_and_close_socket(socket_t sock) override;

    std::chrono::milliseconds requestDeadline_;
};

}  // namespace server
