/*
 * Relays TCP connections from a loopback port to a Unix socket, delaying the bytes on the way. An
 * accept thread gives each client a detached thread, which runs one direction itself and starts
 * another thread for the way back. In each direction a reader stamps chunks with the time they are
 * due and a sender writes them out. The cut flag is held by shared pointer because the detached
 * threads can outlive the proxy object.
 */
#include "LinkProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// One direction of one connection: what is read goes out `delay` later, in order; nothing once cut.
void forward(int from, int to, std::chrono::microseconds delay, std::shared_ptr<std::atomic<bool>> cut)
{
    struct Chunk {
        Clock::time_point due;
        std::vector<char> bytes;
    };
    std::deque<Chunk> queue;
    std::mutex m;
    std::condition_variable ready;
    bool closed = false;
    // Sending has its own thread so that reading never waits for a delay: with 10 ms, chunks read
    // at 0 and 1 ms go out at 10 and 11, not at 10 and 20.
    std::thread sender([&] {
        std::unique_lock lock(m);
        for (;;) {
            // A cut link holds what it has; it is looked at again now and then, to end with the socket.
            ready.wait_for(lock, std::chrono::milliseconds(50), [&] { return closed || (!queue.empty() && !*cut); });
            if (*cut) {
                if (closed)
                    break;
                continue;
            }
            if (queue.empty()) {
                // Tested only once the queue is empty, so chunks read before the end of input
                // still go out.
                if (closed)
                    break;
                continue;
            }
            Chunk c = std::move(queue.front());
            queue.pop_front();
            // The lock is dropped for the sleep and the send, or the reader could queue nothing
            // meanwhile.
            lock.unlock();
            std::this_thread::sleep_until(c.due);
            // send() may take only part of the chunk; the loop goes on from `sent`.
            for (std::size_t sent = 0; sent < c.bytes.size() && !*cut;) {
                const ssize_t n = ::send(to, c.bytes.data() + sent, c.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += std::size_t(n);
            }
            lock.lock();
        }
        // Passes the end of input on as a half-close, leaving the other direction open. After a
        // cut it is withheld, since the far side would notice it.
        if (!*cut)
            ::shutdown(to, SHUT_WR);
    });
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        std::lock_guard lock(m);
        queue.push_back({Clock::now() + delay, std::vector<char>(buffer.begin(), buffer.begin() + n)});
        ready.notify_one();
    }
    {
        std::lock_guard lock(m);
        closed = true;
        ready.notify_one();
    }
    sender.join();
}

} // namespace

LinkProxy::LinkProxy(const QString &socketPath, std::chrono::microseconds oneWay) : m_target(socketPath.toStdString())
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below.
    a.sin_port = 0;
    ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(m_listener, 64);
    socklen_t size = sizeof a;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &size);
    m_port = ntohs(a.sin_port);
    m_accepting = std::thread([this, oneWay, cut = m_cut] {
        for (;;) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            // Without this, small writes could be held back to be merged, adding to the delay
            // asked for.
            const int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un u{};
            u.sun_family = AF_UNIX;
            std::snprintf(u.sun_path, sizeof u.sun_path, "%s", m_target.c_str());
            // With no server behind the socket the client sees its connection closed, and the loop
            // goes on to the next one.
            if (::connect(server, reinterpret_cast<sockaddr *>(&u), sizeof u) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            std::thread([client, server, oneWay, cut] {
                std::thread back(forward, server, client, oneWay, cut);
                forward(client, server, oneWay, cut);
                back.join();
                ::close(client);
                ::close(server);
            }).detach();
        }
    });
}

LinkProxy::~LinkProxy()
{
    ::shutdown(m_listener, SHUT_RDWR);
    ::close(m_listener);
    // The shutdown makes a blocked accept() fail, which ends the thread's loop. The join must come
    // before the members go, as that thread reads m_listener and m_target.
    m_accepting.join();
}

} // namespace testsupport
