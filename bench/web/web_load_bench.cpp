// The progress page under load on loopback: `quorvel serve` on a station of 2,000
// students in 40 classes, 200 open event streams, and 1,000 requests a second for 10
// seconds (the school's progress and class pages, kept-alive connections, open loop:
// each request's time counts from when it was due), twice, while a station stores a
// photo every 200 ms. Prints the latency percentiles beside the same client against a
// bare loopback server answering a fixed text (the floor of client and loopback), the
// server's memory before, between and after the rounds, and how long a stored photo took
// to reach the streams beside the watch's poll interval.
//
//   web_load_bench [REQUESTS_PER_SECOND] [SECONDS] [STREAMS]     (default 1000 10 200)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/AdoDatabase.h"
#include "db/RosterTable.h"

namespace {

using Clock = std::chrono::steady_clock;
// Together with kClassSize this fixes the number of classes: 2000 / 50 = 40. The roster insert and
// the list of request targets both divide by kClassSize, so every class asked for exists.
constexpr int kStudents = 2000;
constexpr int kClassSize = 50;
constexpr int kConnections = 25;
constexpr int kStoreEveryMs = 200;
// Only printed beside the measured delay; it is not passed to the server, so it has to be kept
// equal to the watch's interval by hand.
constexpr int kWatchPollMs = 300;

double msSince(Clock::time_point t0, Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - t0).count();
}

// Returns a connected blocking socket that the caller must close, or -1 when the connection is
// refused.
int connectLoopback(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // Without TCP_NODELAY the kernel may hold back a small request until earlier data is
    // acknowledged, and that wait would be counted as server latency.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads one whole response (headers and Content-Length body) from a kept-alive
// connection; false when the connection ended first. Leftover bytes stay in buf.
bool readResponse(int fd, std::string* buf, int* status) {
    for (;;) {
        // The buffer is searched before the socket is read, because the bytes left by the previous
        // call may already hold the next answer.
        const size_t end = buf->find("\r\n\r\n");
        if (end != std::string::npos) {
            const size_t at = buf->find("Content-Length: ");
            // A missing header gives npos, which is never below end, so the length becomes 0; a
            // match inside the body is ignored the same way. The 16 is the length of
            // "Content-Length: ".
            const size_t length = at < end ? std::stoul(buf->substr(at + 16)) : 0;
            // The 4 is the blank line's "\r\n\r\n". With end at 80 and a length of 1500, the
            // answer is complete once 1584 bytes are in. The status code starts at offset 9, just
            // after "HTTP/1.1 ".
            if (buf->size() >= end + 4 + length) {
                *status = std::atoi(buf->c_str() + 9);
                buf->erase(0, end + 4 + length);
                return true;
            }
        }
        char chunk[16384];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            return false;
        }
        buf->append(chunk, static_cast<size_t>(n));
    }
}

struct Round {
    // Latencies of requests answered with 200 only; failures are counted in failed and leave no
    // time here. load() returns the list sorted, which percentile() and printRound() rely on.
    std::vector<double> ms;
    int failed = 0;
};

// rate requests a second for seconds, spread over kConnections kept-alive connections,
// each request due at its own time.
Round load(quint16 port, const std::vector<std::string>& targets, int rate, int seconds) {
    // With 1000 requests a second for 10 s over 25 connections, each connection sends 400
    // requests, one every 25 ms. The integer division drops a remainder, so slightly fewer
    // requests than rate * seconds may be sent.
    const int perConnection = rate * seconds / kConnections;
    const auto interval = std::chrono::microseconds(1000000LL * kConnections / rate);
    std::vector<Round> shares(kConnections);
    std::vector<std::thread> threads;
    threads.reserve(kConnections);
    // The common start lies 50 ms ahead so that the threads can start and connect before their
    // first request is due.
    const Clock::time_point t0 = Clock::now() + std::chrono::milliseconds(50);
    for (int c = 0; c < kConnections; ++c) {
        threads.emplace_back([&, c] {
            // Each thread writes to its own element of a vector that is never resized while they
            // run, so no lock is needed; the shares are read only after the joins.
            Round& share = shares[static_cast<size_t>(c)];
            int fd = connectLoopback(port);
            std::string buf;
            // Staggers the connections evenly within one interval: at 25 ms, connection 3 starts 3
            // ms after t0, and its request 2 is due at 53 ms.
            const auto offset = interval * c / kConnections;
            for (int i = 0; i < perConnection; ++i) {
                const Clock::time_point due = t0 + offset + interval * i;
                // Returns at once when due has already passed. If an answer takes 60 ms, the
                // request due at 25 ms goes out at 60 ms, and an answer at 65 ms counts as 40 ms,
                // so a stall shows in the requests queued behind it.
                std::this_thread::sleep_until(due);
                if (fd < 0) {
                    fd = connectLoopback(port);
                }
                // i * kConnections + c is the request's place in the whole schedule, so the
                // connections together walk through the targets in order and start again at the
                // end.
                const std::string& target = targets[static_cast<size_t>(i * kConnections + c) % targets.size()];
                const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                int status = 0;
                if (fd < 0 || ::write(fd, request.data(), request.size()) < 0 || !readResponse(fd, &buf, &status) ||
                    status != 200) {
                    // A failed request is not repeated. The connection is dropped even if only the
                    // status was wrong, and the buffer is emptied because its bytes belong to the
                    // old connection; the next request connects anew.
                    ++share.failed;
                    if (fd >= 0) {
                        ::close(fd);
                    }
                    fd = -1;
                    buf.clear();
                    continue;
                }
                share.ms.push_back(msSince(due, Clock::now()));
            }
            if (fd >= 0) {
                ::close(fd);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    Round all;
    for (const Round& share : shares) {
        all.ms.insert(all.ms.end(), share.ms.begin(), share.ms.end());
        all.failed += share.failed;
    }
    std::sort(all.ms.begin(), all.ms.end());
    return all;
}

// Takes the value at index p * size, capped at the last one: for 4 values and p 0.5 that is index
// 2, the upper of the middle two. The input must be sorted; an empty one gives 0.
double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) {
        return 0;
    }
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
}

void printRound(const char* what, const Round& r, double anchorP99) {
    std::printf("%-34s %6zu answers, %d failed   p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms", what, r.ms.size(), r.failed,
                percentile(r.ms, 0.50), percentile(r.ms, 0.99), r.ms.empty() ? 0.0 : r.ms.back());
    // An anchor of 0 leaves out the ratio. That covers the anchor's own line and also an anchor
    // round without answers, which would otherwise mean dividing by zero.
    if (anchorP99 > 0) {
        std::printf("   p99 %.1fx the anchor", percentile(r.ms, 0.99) / anchorP99);
    }
    std::printf("\n");
}

// Resident memory of a process from Linux's /proc, or -1 when the file cannot be opened or has no
// VmRSS line, as after the process has ended.
long rssKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

// A bare loopback HTTP server on threads of its own: a fixed answer of the size of a
// progress answer to every request. What the client and loopback cost by themselves.
class BareServer {
  public:
    explicit BareServer(size_t bodyBytes) {
        const std::string body(bodyBytes, 'x');
        answer_ =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, so the kernel picks a free one; getsockname()
        // below finds out which.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 256) != 0) {
            std::perror("the anchor server cannot listen");
            std::exit(1);
        }
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] {
            for (;;) {
                const int fd = ::accept(listen_, nullptr, nullptr);
                if (fd < 0 || stopping_) {
                    break;
                }
                std::lock_guard lock(mutex_);
                clients_.emplace_back([this, fd] {
                    std::string buf;
                    char chunk[4096];
                    for (;;) {
                        const ssize_t n = ::read(fd, chunk, sizeof chunk);
                        if (n <= 0) {
                            break;
                        }
                        buf.append(chunk, static_cast<size_t>(n));
                        // Answers every complete request header in the buffer, as one read may
                        // bring several, and keeps a partial one for the next read. Only the blank
                        // line is looked for, so requests must have no body.
                        for (size_t end; (end = buf.find("\r\n\r\n")) != std::string::npos;) {
                            buf.erase(0, end + 4);
                            if (::write(fd, answer_.data(), answer_.size()) < 0) {
                                break;
                            }
                        }
                    }
                    ::close(fd);
                });
            }
        });
    }
    ~BareServer() {
        // The flag is set before the shutdown wakes accept(), and the acceptor is joined before
        // clients_ is walked, so no thread can be added meanwhile. A client thread ends when its
        // peer closes, so all connections must be closed before this runs; load() closes its own
        // before returning.
        stopping_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        acceptor_.join();
        for (std::thread& t : clients_) {
            t.join();
        }
    }
    quint16 port() const { return port_; }

  private:
    // Complete before the acceptor starts and never changed afterwards, so the client threads
    // share it without a lock.
    std::string answer_;
    int listen_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::thread acceptor_;
    std::vector<std::thread> clients_;
};

// The event streams, read on one thread: how many messages each got, whether any ended,
// and when the first stream heard each message.
struct Streams {
    std::vector<int> fds;
    // While the reader runs, messages, ended and heard belong to it; they may be read elsewhere
    // only after it is joined.
    std::vector<int> messages;
    int ended = 0;
    std::vector<Clock::time_point> heard;  // stream 0's messages
    std::atomic<bool> stop{false};
    std::thread reader;

    // Sends the requests without waiting for an answer, and starts the reader once all are sent.
    // Returns false at the first connection that fails; the reader is then not running.
    bool open(quint16 port, const std::string& token, int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = connectLoopback(port);
            const std::string request = "GET /api/events?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            if (fd < 0 || ::write(fd, request.data(), request.size()) < 0) {
                return false;
            }
            fds.push_back(fd);
        }
        messages.assign(fds.size(), 0);
        reader = std::thread([this] {
            std::vector<pollfd> polls;
            for (const int fd : fds) {
                polls.push_back({fd, POLLIN, 0});
            }
            std::vector<bool> open(fds.size(), true);
            while (!stop) {
                // The 100 ms timeout lets the loop notice stop even when no stream sends anything.
                if (::poll(polls.data(), polls.size(), 100) <= 0) {
                    continue;
                }
                for (size_t i = 0; i < polls.size(); ++i) {
                    if (!open[i] || (polls[i].revents & (POLLIN | POLLHUP)) == 0) {
                        continue;
                    }
                    char chunk[65536];
                    const ssize_t n = ::read(polls[i].fd, chunk, sizeof chunk);
                    if (n <= 0) {
                        open[i] = false;
                        // poll() skips negative descriptors, so an ended stream no longer wakes
                        // the loop. The descriptor itself stays in fds, where the destructor
                        // closes it.
                        polls[i].fd = -1;
                        ++ended;
                        continue;
                    }
                    const std::string_view text(chunk, static_cast<size_t>(n));
                    for (size_t at = text.find("event: progress"); at != std::string_view::npos;
                         at = text.find("event: progress", at + 1)) {
                        ++messages[i];
                        if (i == 0) {
                            // Times are appended as they are taken from a steady clock, so the
                            // list is in ascending order, as the binary search in main() needs.
                            heard.push_back(Clock::now());
                        }
                    }
                }
            }
        });
        return true;
    }
    ~Streams() {
        stop = true;
        // main() has normally joined the reader already; this covers the early returns. The join
        // comes before the closes so that the reader never polls a closed descriptor.
        if (reader.joinable()) {
            reader.join();
        }
        for (const int fd : fds) {
            ::close(fd);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rate = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const int streamCount = argc > 3 ? std::atoi(argv[3]) : 200;

    QTemporaryDir dir;
    const QString station = dir.filePath(QStringLiteral("station"));
    if (QProcess::execute(QStringLiteral(QUORVEL_PROGRAM), {QStringLiteral("--init-station"), station}) != 0) {
        std::fprintf(stderr, "cannot make the station\n");
        return 1;
    }
    CAdoDatabase db;
    QString error;
    // n counts from 0 to 1999. Row 120 becomes class 120 / 50 + 1 = 3 and number 120 % 50 + 1 =
    // 21. Both %2 take the class size, while the lone % is SQL's remainder.
    if (!db.Open(station + QStringLiteral("/data/stuinfo.db"), &error) ||
        !db.ExecuteSql(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1 - 1) "
                           "INSERT INTO info (班级, 序号, 姓名, 图片命名) SELECT '高' || (i / %2 + 1) || '班', "
                           "CAST(i % %2 + 1 AS TEXT), '学生' || i, 'p' || i FROM n")
                .arg(kStudents)
                .arg(kClassSize))) {
        std::fprintf(stderr, "cannot fill the station: %s %s\n", qPrintable(error), qPrintable(db.LastError()));
        return 1;
    }
    db.SetStationName(QStringLiteral("负载站"));

    QProcess serve;
    serve.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 leaves the choice of port to the system. The limits leave room for 16 more than the
    // bench opens: with 200 streams, 216 streams and 200 + 25 + 16 = 241 connections.
    serve.start(QStringLiteral(QUORVEL_PROGRAM),
                {QStringLiteral("serve"), QStringLiteral("--station"), station, QStringLiteral("--listen"),
                 QStringLiteral("127.0.0.1:0"), QStringLiteral("--new-token"), QStringLiteral("--max-streams"),
                 QString::number(streamCount + 16), QStringLiteral("--client-connections"),
                 QString::number(streamCount + kConnections + 16)});
    if (!serve.waitForReadyRead(20000)) {
        std::fprintf(stderr, "quorvel serve printed no address\n");
        return 1;
    }
    // The first line printed is a URL, the only source here for the chosen port and the new token.
    const QUrl url(QString::fromUtf8(serve.readLine()).trimmed());
    const quint16 port = static_cast<quint16>(url.port());
    const std::string token = QUrlQuery(url).queryItemValue(QStringLiteral("token")).toStdString();
    std::vector<std::string> targets;
    // The progress page is added once per class, so half of all requests go to it and the other
    // half are spread over the 40 class pages.
    for (int c = 1; c <= kStudents / kClassSize; ++c) {
        targets.push_back("/api/progress?token=" + token);
        targets.push_back("/api/class/" + QUrl::toPercentEncoding(QStringLiteral("高%1班").arg(c)).toStdString() +
                          "?token=" + token);
    }
    std::printf("station of %d students in %d classes; quorvel serve on port %u (pid %lld)\n", kStudents,
                kStudents / kClassSize, port, static_cast<long long>(serve.processId()));

    // The anchor first, with the same client: the floor of what the loop can show.
    Round anchor;
    {
        // The inner scope stops the anchor server and joins its threads before the real server is
        // measured.
        BareServer bare(1500);
        anchor = load(bare.port(), {"/"}, rate, seconds);
    }

    const long rssIdle = rssKiB(serve.processId());
    Streams streams;
    if (!streams.open(port, token, streamCount)) {
        std::fprintf(stderr, "cannot open the streams\n");
        return 1;
    }
    // open() does not wait for the streams' answers, so the server gets a second to take them up
    // before its memory is read.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long rssStreams = rssKiB(serve.processId());

    // A station stores a photo every 200 ms while the load runs: every stream hears each.
    std::atomic<bool> storing{true};
    std::vector<Clock::time_point> stored;
    std::thread writer([&] {
        std::vector<student::RosterRow> rows = student::ReadRoster(db);
        const QByteArray jpeg(20 * 1024, 'j');
        for (size_t i = 0; storing && i < rows.size(); ++i) {
            // 37 and 2000 have no common factor, so the steps 0, 37, 74 and so on reach each row
            // once before any repeats, and the loop ends there. No revision read at the start is
            // therefore used twice.
            const student::RosterRow& row = rows[(i * 37) % rows.size()];
            db.StorePhoto(row.recordId, row.revision, jpeg);
            stored.push_back(Clock::now());
            std::this_thread::sleep_for(std::chrono::milliseconds(kStoreEveryMs));
        }
    });
    const Round first = load(port, targets, rate, seconds);
    const long rssFirst = rssKiB(serve.processId());
    const Round second = load(port, targets, rate, seconds);
    const long rssSecond = rssKiB(serve.processId());
    // The writer sees this after its current sleep at the latest. The second after the join gives
    // the last photo's message time to arrive before the reader is stopped.
    storing = false;
    writer.join();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    streams.stop = true;
    streams.reader.join();

    std::printf("\n%d requests a second for %d s, %d kept-alive connections, %d event streams open:\n", rate, seconds,
                kConnections, streamCount);
    printRound("anchor: bare loopback server", anchor, 0);
    const double anchorP99 = percentile(anchor.ms, 0.99);
    printRound("quorvel serve, round 1", first, anchorP99);
    printRound("quorvel serve, round 2", second, anchorP99);
    std::printf("goal: p99 under 50 ms\n");

    const auto [fewest, most] = std::minmax_element(streams.messages.begin(), streams.messages.end());
    std::printf("\nstreams: %zu open, %d ended early; messages per stream %d to %d for %zu photos stored\n",
                streams.fds.size(), streams.ended, *fewest, *most, stored.size());
    std::vector<double> reach;
    for (const Clock::time_point at : stored) {
        // Pairs each photo with the first message heard at or after its storing. Photos stored at
        // 0 and 200 ms with one message at 300 ms count as 300 and 100 ms. A photo with no later
        // message is left out.
        const auto it = std::lower_bound(streams.heard.begin(), streams.heard.end(), at);
        if (it != streams.heard.end()) {
            reach.push_back(msSince(at, *it));
        }
    }
    std::sort(reach.begin(), reach.end());
    std::printf(
        "photo stored -> message on a stream: median %.0f ms, p99 %.0f ms   anchor: the watch polls every %d ms; "
        "goal: the page within 2000 ms\n",
        percentile(reach, 0.5), percentile(reach, 0.99), kWatchPollMs);
    std::printf(
        "\nserver memory (RSS): %ld KiB idle, %ld KiB with the streams, %ld KiB after round 1, %ld KiB after "
        "round 2 (%+ld KiB from round 1 to round 2)\n",
        rssIdle, rssStreams, rssFirst, rssSecond, rssSecond - rssFirst);

    serve.terminate();
    serve.waitForFinished(10000);
    // The goals are only printed; missing them does not change the exit code.
    return 0;
}
