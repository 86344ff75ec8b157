// A workbook import and a copy onto the test server over a link with a round trip of its own: a proxy on
// loopback that holds every chunk for half the round trip each way.  Prints seconds a step.
#include "BenchSupport.h"
#include "Synthetic.h"
#include "TestServer.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Settings.h"
#include "db/Users.h"
#include "exchange/Exchange.h"
#include "maintenance/DatabaseCopy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One direction of one connection: what is read goes out `delay` later, in order.
void forward(int from, int to, std::chrono::microseconds delay)
{
    struct Chunk {
        Clock::time_point due;
        std::vector<char> bytes;
    };
    std::deque<Chunk> queue;
    std::mutex m;
    std::condition_variable ready;
    bool closed = false;
    std::thread sender([&] {
        std::unique_lock lock(m);
        for (;;) {
            ready.wait(lock, [&] { return closed || !queue.empty(); });
            if (queue.empty())
                break;
            Chunk c = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            std::this_thread::sleep_until(c.due);
            for (std::size_t sent = 0; sent < c.bytes.size();) {
                const ssize_t n = ::send(to, c.bytes.data() + sent, c.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += std::size_t(n);
            }
            lock.lock();
        }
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

// Listens on 127.0.0.1 and passes each connection on to the server's Unix socket.
class DelayingProxy {
public:
    DelayingProxy(const QString &socketPath, std::chrono::microseconds oneWay) : m_target(socketPath.toStdString())
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listener, 64);
        socklen_t size = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &size);
        m_port = ntohs(a.sin_port);
        m_accepting = std::thread([this, oneWay] {
            for (;;) {
                const int client = ::accept(m_listener, nullptr, nullptr);
                if (client < 0)
                    return;
                const int one = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un u{};
                u.sun_family = AF_UNIX;
                std::snprintf(u.sun_path, sizeof u.sun_path, "%s", m_target.c_str());
                if (::connect(server, reinterpret_cast<sockaddr *>(&u), sizeof u) != 0) {
                    ::close(client);
                    ::close(server);
                    continue;
                }
                std::thread([client, server, oneWay] {
                    std::thread back(forward, server, client, oneWay);
                    forward(client, server, oneWay);
                    back.join();
                    ::close(client);
                    ::close(server);
                }).detach();
            }
        });
    }
    ~DelayingProxy()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_accepting.join();
    }
    int port() const { return m_port; }

private:
    std::string m_target;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_accepting;
};

const QString kKey = u"bench-key"_qs;

double seconds(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const double roundTripMs = args.value(1, u"2"_qs).toDouble();
    const int projects = args.value(2, u"3000"_qs).toInt();
    QTemporaryDir dir;
    const QString workbook = dir.filePath(u"w.xls"_qs);
    const QString file = bench::createDatabase(dir.path(), u"source.db"_qs, kKey);
    {
        db::Connection c;
        c.open(file, kKey);
        synthetic::fill(c, {projects, 0, projects, 2}, u"导入"_qs);
        exchange::exportWorkbook(c, workbook);
    }
    testsupport::TestServer &server = testsupport::TestServer::instance();
    DelayingProxy proxy(server.socketDirectory() + u"/.s.PGSQL."_qs + QString::number(server.port()),
                        std::chrono::microseconds(qint64(roundTripMs * 500)));
    std::printf("| round trip ms | questionnaires | import s | copy s |\n|---|---|---|---|\n");
    for (const double rtt : {0.0, roundTripMs}) {
        const QString database = server.createDatabase();
        {
            db::Connection owner;
            owner.openServer(server.connectionString(database), {});
            db::schema::create(owner);
            db::users::add(owner, u"录入员"_qs, u"bench-pw"_qs, u"11111"_qs, db::users::HashCost::Minimal);
        }
        const QString over = rtt > 0 ? u"host=127.0.0.1 port=%1 dbname=%2"_qs.arg(proxy.port()).arg(database)
                                     : server.connectionString(database, u"录入员"_qs).section(u" user="_qs, 0, 0);
        db::Connection station;
        db::Settings settings;
        settings.server = over;
        station.prepareServer(settings);
        station.logIn(u"录入员"_qs, u"bench-pw"_qs);
        const double import = seconds([&] {
            exchange::emptyStaging(station);
            exchange::stageWorkbook(station, workbook);
            exchange::merge(station, exchange::findDuplicates(station));
        });
        // The copy into a second, empty database, as its owner.
        const QString target = server.createDatabase();
        {
            db::Connection owner;
            owner.openServer(server.connectionString(target), {});
            db::schema::create(owner);
        }
        const QString ownerOver =
            rtt > 0 ? u"host=127.0.0.1 port=%1 dbname=%2 user=%3"_qs.arg(proxy.port()).arg(target, server.superuser())
                    : server.connectionString(target);
        db::Connection from, to;
        from.open(file, kKey);
        to.openServer(ownerOver, {});
        const double copy = seconds([&] { maintenance::copyDatabase(from, to, false); });
        const qint64 stored = station.query(u"select count(*) from tdc_kyglz"_qs).value(0, 0).toLongLong()
                              + station.query(u"select count(*) from tdc_xmfzr"_qs).value(0, 0).toLongLong();
        if (stored != 2 * projects)
            std::fprintf(stderr, "only %lld questionnaires stored\n", stored);
        std::printf("| %.1f | %d | %.2f | %.2f |\n", rtt, 2 * projects, import, copy);
        std::fflush(stdout);
    }
    return 0;
}
