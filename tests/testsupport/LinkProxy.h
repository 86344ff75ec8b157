#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace testsupport {

// A link between a client and the test server: listens on 127.0.0.1 and passes each connection on to
// the server's Unix socket, holding every chunk for `oneWay` in each direction (a round trip of its
// own).  cut() stops it forwarding anything, in both directions, while every socket stays open: what a
// station behind a dead network link looks like to the server.
class LinkProxy {
public:
    LinkProxy(const QString &socketPath, std::chrono::microseconds oneWay = {});
    ~LinkProxy();
    LinkProxy(const LinkProxy &) = delete;
    LinkProxy &operator=(const LinkProxy &) = delete;

    int port() const { return m_port; }
    void cut() { m_cut->store(true); }

private:
    std::string m_target;
    int m_listener = -1;
    int m_port = 0;
    std::shared_ptr<std::atomic<bool>> m_cut = std::make_shared<std::atomic<bool>>(false);
    std::thread m_accepting;
};

} // namespace testsupport
