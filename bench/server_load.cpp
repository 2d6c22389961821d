// Load on zigzag-server over loopback HTTP, for each store (SQLite, Redis):
// many keep-alive connections writing scores, a mix of writes, tops and ranks,
// and rank reads on a 1 000 000-player board against a 1 000-player one.
// Prints requests/s and p50/p99 latency per phase, then the goals beside the
// figures. Before that, the transport under abuse: the p99 of a newcomer's
// request while 10 000 idle and slow connections are open and while 64 busy
// keep-alive clients send back to back, what one address gets through the
// limits on accounts, ad events and writes a second, and the server's
// memory above idle while clients flood it with header lines. Bounded: a few
// seconds per phase, every connection to 127.0.0.1, and Redis and the servers
// are started and stopped here. Score posts carry made replays that the
// servers read but do not play (--replay-check recorded); verified_posts_bench
// measures the check.
//
//   build/release/server_load [--seconds 3] [--connections 64] [--players 8000] [--big 1000000] [--idle 10000]
//                             [--part load|abuse|all] [--store sqlite|redis|both] [--server OTHER-BUILD/zigzag-server]
#include "support/made_replays.hpp"
#include "support/processes.hpp"

#include <service/redis_store.hpp>
#include <service/sqlite_store.hpp>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

struct Settings {
    double seconds = 3;
    int connections = 64;
    int idle = 10000;
    int players = 8000;  // enough that the 20 writes/s per player do not cap the rate
    int big = 1000000;
    std::string server;       // another build's zigzag-server (empty: this build's)
    bool load = true, abuse = true;
    bool sqlite = true, redis = true;  // the stores the load part runs on
};

// A level board ranks the level a won run unlocks: the scores posted are ones
// a made replay reaches (2 to this; a score past what its run reaches is
// refused with 422, which would measure the refusal, not the write).
constexpr std::int64_t kTopScore = 5000;
std::int64_t reachableScore(std::mt19937& random) { return 2 + static_cast<std::int64_t>(random() % (kTopScore - 1)); }

struct Player {
    std::string token;
    httplib::Headers auth;
    std::string bearer;  // "Bearer TOKEN"
};

// The first refusal's body of a phase, to show what went wrong.
std::mutex refusalMutex;
std::string firstRefusal;

// The phases' client: one keep-alive connection that sends, for each call,
// the bytes cpp-httplib's client sends for it (so the server's work is the
// same) in one write, and reads the answer by its Content-Length. It does
// what a load test needs and no more, so that its own CPU per request,
// spent on the same machine, takes as little as it can from the server's.
class LoadClient {
public:
    explicit LoadClient(int port) : port_(port), host_("127.0.0.1:" + std::to_string(port)) {}
    ~LoadClient() { drop(); }
    LoadClient(const LoadClient&) = delete;
    LoadClient& operator=(const LoadClient&) = delete;

    // The status, or -1 when no answer came (the next call connects anew).
    int get(std::string_view path, std::string_view bearer = {}) { return exchange("GET", path, bearer, {}); }
    int put(std::string_view path, std::string_view bearer, std::string_view text) {
        return exchange("PUT", path, bearer, text);
    }
    // The last answer's body.
    std::string_view body() const { return body_; }

private:
    int exchange(std::string_view method, std::string_view path, std::string_view bearer, std::string_view text) {
        if (fd_ < 0 && !connectNow()) return -1;
        out_.clear();
        out_.append(method).append(" ").append(path).append(" HTTP/1.1\r\nAccept: */*\r\n");
        if (!bearer.empty()) out_.append("Authorization: ").append(bearer).append("\r\n");
        if (method != "GET") {
            out_.append("Content-Length: ").append(std::to_string(text.size()));
            out_.append("\r\nContent-Type: application/json\r\n");
        }
        out_.append("Host: ").append(host_).append("\r\nUser-Agent: cpp-httplib/0.11.4\r\n\r\n").append(text);
        for (std::size_t at = 0; at < out_.size();) {
            const ssize_t n = ::send(fd_, out_.data() + at, out_.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return drop();
            at += static_cast<std::size_t>(n);
        }
        in_.clear();
        std::size_t headEnd = std::string::npos;
        while ((headEnd = in_.find("\r\n\r\n")) == std::string::npos)
            if (!receive()) return drop();
        const std::string_view head(in_.data(), headEnd);
        if (head.size() < 12 || head.compare(0, 5, "HTTP/") != 0) return drop();
        const int status = std::atoi(in_.c_str() + 9);
        std::size_t length = 0;
        if (const auto at = findField(head, "content-length:"); at != std::string_view::npos)
            length = static_cast<std::size_t>(std::strtoull(in_.c_str() + at, nullptr, 10));
        bool closing = false;
        if (const auto at = findField(head, "connection:"); at != std::string_view::npos)
            closing = head.substr(at, head.find("\r\n", at) - at).find("close") != std::string_view::npos;
        while (in_.size() < headEnd + 4 + length)
            if (!receive()) return drop();
        body_.assign(in_, headEnd + 4, length);
        if (closing) drop();
        return status;
    }

    // Where the value of a field (its name given in lower case, with its
    // colon) begins in the head, or npos.
    static std::size_t findField(std::string_view head, std::string_view name) {
        for (std::size_t line = head.find("\r\n"); line != std::string_view::npos; line = head.find("\r\n", line + 2)) {
            const std::string_view rest = head.substr(line + 2);
            if (rest.size() < name.size()) return std::string_view::npos;
            bool same = true;
            for (std::size_t i = 0; same && i < name.size(); ++i)
                same = std::tolower(static_cast<unsigned char>(rest[i])) == name[i];
            if (same) return line + 2 + name.size();
        }
        return std::string_view::npos;
    }

    bool receive() {
        char chunk[16384];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        in_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    bool connectNow() {
        fd_ = testing_support::connectLoopback(port_);
        if (fd_ < 0) return false;
        const int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return true;
    }

    int drop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return -1;
    }

    int port_;
    std::string host_;
    int fd_ = -1;
    std::string out_, in_, body_;
};

// The status; keeps the first refusal's body of a phase.
int answer(LoadClient& c, int status) {
    if (status != 200) {
        std::lock_guard lock(refusalMutex);
        if (firstRefusal.empty()) firstRefusal = std::to_string(status) + " " + std::string(c.body());
    }
    return status;
}

// One request on a connection; returns answer().
using Request = std::function<int(LoadClient&, std::mt19937&, int thread)>;

struct Figures {
    double perSecond = 0;  // answered 200
    double p99 = 0;        // ms
};

// The quantile of sorted latencies in µs, in ms.
double quantile(const std::vector<float>& sorted, double q) {
    return sorted.empty() ? 0.0 : sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))] / 1000.0;
}

// CPU time a process (or one of its threads: /proc/PID/task/TID/stat) has
// used so far (user and system), in seconds; 0 when it is gone.
double cpuSecondsOf(const std::string& stat) {
    std::ifstream in(stat);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');  // the name may hold spaces
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) {
            system = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}
double cpuSeconds(pid_t pid) { return cpuSecondsOf("/proc/" + std::to_string(pid) + "/stat"); }

// The processes whose CPU time a phase reports per request.
struct Watched {
    pid_t server = -1;
    pid_t redis = -1;
    const testing_support::RedisServer* redisServer = nullptr;  // its commands are counted per request
};

// The stat file of the SQLite store's thread `name` in `server` ("sqlite
// writer", "sqlite checkpt": named so by the store), empty when there is
// none (another store, or a build that does not name it).
std::string storeThread(pid_t server, const std::string& wanted) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(server) + "/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == wanted) return (task.path() / "stat").string();
    }
    return {};
}

// "cmdstat_hmget:calls=12,usec=30,..." lines of INFO commandstats: name -> {calls, usec}.
std::map<std::string, std::pair<double, double>> commandStats(const testing_support::RedisServer& redis) {
    std::map<std::string, std::pair<double, double>> stats;
    std::istringstream lines(redis.cli("info commandstats"));
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(':');
        if (line.rfind("cmdstat_", 0) != 0 || colon == std::string::npos) continue;
        const auto field = [&](const char* name) {
            const auto at = line.find(name, colon);
            return at == std::string::npos ? 0.0 : std::atof(line.c_str() + at + std::strlen(name));
        };
        stats[line.substr(8, colon - 8)] = {field("calls="), field("usec=")};
    }
    return stats;
}

// What Redis ran per request of a phase: calls of each command and their
// time (a script's time includes the commands it calls, counted again on
// their own lines).
void printCommandStats(const char* store, const testing_support::RedisServer& redis, std::size_t requests) {
    std::vector<std::pair<double, std::string>> lines;
    for (const auto& [name, figures] : commandStats(redis)) {
        if (name == "info" || name == "config|resetstat") continue;
        const double calls = figures.first / static_cast<double>(std::max<std::size_t>(1, requests));
        char text[96];
        std::snprintf(text, sizeof text, "%s %.2f x %.1f us", name.c_str(), calls,
                      figures.first > 0 ? figures.second / figures.first : 0.0);
        lines.emplace_back(calls * (figures.first > 0 ? figures.second / figures.first : 0.0), text);
    }
    std::sort(lines.rbegin(), lines.rend());
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : ", ") + line.second;
    std::printf("%-7s   redis commands per request: %s\n", store, text.c_str());
}

Figures phase(const char* store, const char* name, const Settings& s, int port, const Request& request,
              const Watched& watched) {
    if (watched.redisServer) watched.redisServer->cli("config resetstat");
    const double serverCpu = cpuSeconds(watched.server), redisCpu = watched.redis > 0 ? cpuSeconds(watched.redis) : 0;
    const double benchCpu = cpuSeconds(getpid());
    const std::string writer = storeThread(watched.server, "sqlite writer");
    const std::string checkpointer = storeThread(watched.server, "sqlite checkpt");
    const double writerCpu = writer.empty() ? 0 : cpuSecondsOf(writer);
    const double checkpointerCpu = checkpointer.empty() ? 0 : cpuSecondsOf(checkpointer);
    std::vector<std::vector<float>> latencies(static_cast<std::size_t>(s.connections));
    std::vector<std::map<int, int>> failures(static_cast<std::size_t>(s.connections));  // status -> count
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    const auto begin = Clock::now();
    for (int t = 0; t < s.connections; ++t)
        threads.emplace_back([&, t] {
            LoadClient c(port);
            std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1);
            auto& mine = latencies[static_cast<std::size_t>(t)];
            while (!stop.load(std::memory_order_relaxed)) {
                const auto start = Clock::now();
                const int status = request(c, random, t);
                mine.push_back(std::chrono::duration<float, std::micro>(Clock::now() - start).count());
                if (status != 200) ++failures[static_cast<std::size_t>(t)][status];
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(s.seconds));
    stop = true;
    for (auto& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    std::vector<float> all;
    std::map<int, int> failed;
    std::size_t notOk = 0;
    for (std::size_t i = 0; i < latencies.size(); ++i) {
        all.insert(all.end(), latencies[i].begin(), latencies[i].end());
        for (const auto& [status, n] : failures[i]) {
            failed[status] += n;
            notOk += static_cast<std::size_t>(n);
        }
    }
    std::string others;
    for (const auto& [status, n] : failed) others += ", " + std::to_string(n) + " x " + std::to_string(status);
    std::sort(all.begin(), all.end());
    auto at = [&](double q) { return quantile(all, q); };
    const double rate = static_cast<double>(all.size()) / elapsed;
    std::printf("%-7s %-28s %9.0f req/s   p50 %6.2f ms   p99 %6.2f ms   max %7.1f ms   (%zu requests%s)\n", store,
                name, rate, at(0.50), at(0.99), at(1.0), all.size(), others.c_str());
    // CPU per request: steadier than the rate on a busy machine.
    const double perRequest = 1e6 / static_cast<double>(std::max<std::size_t>(1, all.size()));
    std::printf("%-7s   CPU per request: server %.0f us, client %.0f us", store,
                (cpuSeconds(watched.server) - serverCpu) * perRequest, (cpuSeconds(getpid()) - benchCpu) * perRequest);
    if (watched.redis > 0) std::printf(", redis %.0f us", (cpuSeconds(watched.redis) - redisCpu) * perRequest);
    // The single writer sets the rate of writes once it is busy all along.
    if (!writer.empty()) {
        const double used = cpuSecondsOf(writer) - writerCpu;
        std::printf(", writer %.0f us (busy %.0f %%)", used * perRequest, 100 * used / elapsed);
    }
    if (!checkpointer.empty())
        std::printf(", checkpoints %.0f us", (cpuSecondsOf(checkpointer) - checkpointerCpu) * perRequest);
    std::printf("   (load average %.1f)\n", [] {
        double load[1] = {0};
        return getloadavg(load, 1) == 1 ? load[0] : 0.0;
    }());
    if (watched.redisServer) printCommandStats(store, *watched.redisServer, all.size());
    {
        std::lock_guard lock(refusalMutex);
        if (!firstRefusal.empty()) std::printf("%-7s   first refusal: %.200s\n", store, firstRefusal.c_str());
        firstRefusal.clear();
    }
    std::fflush(stdout);
    // Only answered requests count towards a goal: a refusal is cheaper than the work.
    return {static_cast<double>(all.size() - notOk) / elapsed, at(0.99)};
}

std::vector<Player> makePlayers(int port, int count) {
    std::vector<Player> players(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    constexpr int kThreads = 16;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);
            for (int i = t; i < count; i += kThreads) {
                auto r = c.Post("/v1/players", json{{"name", "load" + std::to_string(i)}}.dump(), "application/json");
                auto& p = players[static_cast<std::size_t>(i)];
                p.token = json::parse(r->body)["token"].get<std::string>();
                p.auth = {{"Authorization", "Bearer " + p.token}};
                p.bearer = "Bearer " + p.token;
                // Every player has a score, so rank reads find one.
                c.Put("/v1/leaderboards/load/scores/me", p.auth, testing_support::scoreBody(1), "application/json");
            }
        });
    for (auto& t : threads) t.join();
    return players;
}

std::vector<service::ImportedScore> boardRows(int count) {
    std::vector<service::ImportedScore> rows(static_cast<std::size_t>(count));
    std::mt19937 random(42);
    for (int i = 0; i < count; ++i)
        rows[static_cast<std::size_t>(i)] = {"fill" + std::to_string(i), "fill",
                                            std::uniform_int_distribution<std::int64_t>(0, kTopScore)(random)};
    return rows;
}

Figures runStore(const char* store, const Settings& s, std::vector<std::string> storeArgs,
                 const std::function<std::unique_ptr<service::Store>()>& openStore,
                 const testing_support::RedisServer* redis = nullptr) {
    // Fill the two rank boards directly in the store before the server runs.
    {
        auto direct = openStore();
        const auto began = Clock::now();
        direct->importScores("ranks.small", boardRows(1000));
        direct->importScores("ranks.big", boardRows(s.big));
        std::printf("%-7s filled boards of 1000 and %d players in %.1f s\n", store, s.big,
                    std::chrono::duration<double>(Clock::now() - began).count());
    }
    storeArgs.insert(storeArgs.end(), {"--threads", std::to_string(s.connections + 8), "--account-rate", "0",
                                        "--score-rate", "0"});
    testing_support::ServerProcess server(storeArgs, s.server);
    const int port = server.port();
    const Watched watched{server.pid(), redis ? redis->pid() : -1, redis};
    const auto players = makePlayers(port, s.players);
    const auto share = static_cast<std::size_t>(s.players / s.connections);
    auto playerFor = [&](std::mt19937& random, int thread) -> const Player& {
        // Each connection writes for its own slice of players, as devices do.
        return players[static_cast<std::size_t>(thread) * share + random() % share];
    };

    const Figures writes = phase(store, "score writes", s, port, [&](LoadClient& c, std::mt19937& random, int t) {
        const Player& p = playerFor(random, t);
        return answer(c, c.put("/v1/leaderboards/load/scores/me", p.bearer,
                               testing_support::scoreBody(reachableScore(random))));
    }, watched);
    phase(store, "mixed: 50% write, top, rank", s, port, [&](LoadClient& c, std::mt19937& random, int t) {
        const Player& p = playerFor(random, t);
        const auto pick = random() % 4;
        return answer(c, pick < 2    ? c.put("/v1/leaderboards/load/scores/me", p.bearer,
                                             testing_support::scoreBody(reachableScore(random)))
                         : pick == 2 ? c.get("/v1/leaderboards/load/top?limit=10")
                                     : c.get("/v1/leaderboards/load/around/me?limit=10", p.bearer));
    }, watched);
    // One player in the middle of each rank board.
    httplib::Client c("127.0.0.1", port);
    for (const char* board : {"ranks.small", "ranks.big"})
        for (int i = 0; i < s.connections; ++i)
            c.Put(std::string("/v1/leaderboards/") + board + "/scores/me", players[static_cast<std::size_t>(i)].auth,
                  testing_support::scoreBody(kTopScore / 2), "application/json");
    for (const char* board : {"ranks.small", "ranks.big"}) {
        const std::string path = std::string("/v1/leaderboards/") + board + "/around/me?limit=1";
        const std::string label = std::string("rank reads, ") + (board == std::string("ranks.big")
                                                                      ? std::to_string(s.big) : std::string("1000")) +
                                  " players";
        phase(store, label.c_str(), s, port, [&](LoadClient& client, std::mt19937&, int t) {
            return answer(client, client.get(path, players[static_cast<std::size_t>(t)].bearer));
        }, watched);
    }
    server.stop(SIGTERM);
    return writes;
}

int connectTo(int port) { return testing_support::connectLoopback(port); }

// A process's resident memory now and its peak so far (VmRSS, VmHWM), MiB.
std::pair<double, double> memoryOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    double rss = 0, peak = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::stod(line.substr(6)) / 1024.0;
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stod(line.substr(6)) / 1024.0;
    }
    return {rss, peak};
}

struct Abuse {
    double idleP99 = 0;   // ms
    double busyP99 = 0;   // ms, among busy keep-alive clients
    double floodMiB = 0;  // peak above idle
};

// The transport under abuse, on a fresh SQLite server: a crowd of idle and
// slow connections, then a header flood.
Abuse runAbuse(const Settings& s, const std::filesystem::path& folder) {
    Abuse result;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    testing_support::ServerProcess server({"--db", (folder / "abuse.db").string()}, s.server);
    const int port = server.port();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double idleMiB = memoryOf(server.pid()).first;

    // Every third connection sends half a request line and nothing more.
    std::vector<int> crowd;
    const auto opened = Clock::now();
    for (int i = 0; i < s.idle; ++i) {
        const int fd = connectTo(port);
        if (fd < 0) break;
        crowd.push_back(fd);
        if (i % 3 == 0) send(fd, "GET /v1/hea", 11, MSG_NOSIGNAL);
    }
    const double openSeconds = std::chrono::duration<double>(Clock::now() - opened).count();
    // Newcomers, one fresh connection each, while the crowd is open (the
    // server gives idle connections 5 s: the crowd is measured inside them).
    std::vector<float> latencies;
    int failed = 0;
    const auto measuring = Clock::now();
    while (latencies.size() + static_cast<std::size_t>(failed) < 400 &&
           std::chrono::duration<double>(Clock::now() - measuring).count() < 2.5) {
        const auto start = Clock::now();
        httplib::Client c("127.0.0.1", port);
        auto r = c.Get("/v1/leaderboards/main/top?limit=10");
        if (!r || r->status != 200) ++failed;
        else latencies.push_back(std::chrono::duration<float, std::micro>(Clock::now() - start).count());
    }
    std::sort(latencies.begin(), latencies.end());
    result.idleP99 = quantile(latencies, 0.99);
    std::printf("abuse   %zu idle/slow connections (opened in %.1f s): a newcomer's request p50 %.2f ms, p99 %.2f ms, "
                "max %.1f ms (%zu answered, %d failed)\n",
                crowd.size(), openSeconds, quantile(latencies, 0.5), result.idleP99, quantile(latencies, 1.0),
                latencies.size(), failed);
    for (int fd : crowd) close(fd);

    // Busy keep-alive clients, eight times the server's threads, each sending
    // its next request the moment the last is answered; newcomers meanwhile.
    {
        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> busyAnswered{0};
        std::vector<std::thread> busy;
        for (int t = 0; t < 64; ++t)
            busy.emplace_back([&] {
                httplib::Client c("127.0.0.1", port);
                c.set_keep_alive(true);
                while (!stop.load(std::memory_order_relaxed))
                    if (auto r = c.Get("/v1/health"); r && r->status == 200) ++busyAnswered;
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<float> busyLatencies;
        int busyFailed = 0;
        const auto from = Clock::now();
        while (busyLatencies.size() + static_cast<std::size_t>(busyFailed) < 400 &&
               std::chrono::duration<double>(Clock::now() - from).count() < 2.5) {
            const auto start = Clock::now();
            httplib::Client c("127.0.0.1", port);
            auto r = c.Get("/v1/leaderboards/main/top?limit=10");
            if (!r || r->status != 200) ++busyFailed;
            else busyLatencies.push_back(std::chrono::duration<float, std::micro>(Clock::now() - start).count());
        }
        const double busySeconds = std::chrono::duration<double>(Clock::now() - from).count();
        stop = true;
        for (auto& t : busy) t.join();
        std::sort(busyLatencies.begin(), busyLatencies.end());
        result.busyP99 = quantile(busyLatencies, 0.99);
        std::printf("abuse   64 busy keep-alive clients (%.0f req/s among them): a newcomer's request p50 %.2f ms, "
                    "p99 %.2f ms, max %.1f ms (%zu answered, %d failed)\n",
                    static_cast<double>(busyAnswered.load()) / busySeconds, quantile(busyLatencies, 0.5),
                    result.busyP99, quantile(busyLatencies, 1.0), busyLatencies.size(), busyFailed);
    }

    // What one client address gets through the limits when it asks as fast
    // as it can for a second or two: new accounts, anonymous ad events, and
    // score writes spread over every account it could make.
    {
        const double seconds = std::max(1.0, std::min(2.0, s.seconds));
        httplib::Client c("127.0.0.1", port);
        c.set_keep_alive(true);
        c.set_tcp_nodelay(true);
        std::vector<httplib::Headers> made;
        int asked = 0;
        auto from = Clock::now();
        while (std::chrono::duration<double>(Clock::now() - from).count() < seconds) {
            ++asked;
            auto r = c.Post("/v1/players", "{}", "application/json");
            if (r && r->status == 201)
                made.push_back({{"Authorization", "Bearer " + json::parse(r->body)["token"].get<std::string>()}});
        }
        const double accountSeconds = std::chrono::duration<double>(Clock::now() - from).count();
        int events = 0, eventsAsked = 0;
        from = Clock::now();
        while (std::chrono::duration<double>(Clock::now() - from).count() < seconds) {
            ++eventsAsked;
            auto r = c.Post("/v1/ads/house.banner.path/events", R"({"kind": "click"})", "application/json");
            events += r && r->status == 200;
        }
        const double eventSeconds = std::chrono::duration<double>(Clock::now() - from).count();
        int writes = 0, writesAsked = 0;
        from = Clock::now();
        for (std::size_t i = 0; !made.empty() && std::chrono::duration<double>(Clock::now() - from).count() < seconds;
             ++i) {
            ++writesAsked;
            auto r = c.Put("/v1/leaderboards/main/scores/me", made[i % made.size()], testing_support::scoreBody(5),
                           "application/json");
            writes += r && r->status == 200;
        }
        const double writeSeconds = std::chrono::duration<double>(Clock::now() - from).count();
        std::printf("abuse   one address, as fast as it asks: accounts %.0f/s accepted (%zu of %d), ad events %.0f/s "
                    "(%d of %d), score writes over its %zu accounts %.0f/s (%d of %d)\n",
                    static_cast<double>(made.size()) / accountSeconds, made.size(), asked,
                    static_cast<double>(events) / eventSeconds, events, eventsAsked, made.size(),
                    static_cast<double>(writes) / writeSeconds, writes, writesAsked);
    }

    // Header lines of 8 KiB, as fast as six clients can send them, for a
    // few seconds; a connection the server cuts is opened again.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double beforeMiB = memoryOf(server.pid()).first;
    std::atomic<std::uint64_t> sentBytes{0}, cut{0};
    std::atomic<bool> stop{false};
    const std::string line = "X-Flood: " + std::string(8 * 1024 - 11, 'f') + "\r\n";
    std::vector<std::thread> flooders;
    for (int t = 0; t < 6; ++t)
        flooders.emplace_back([&] {
            while (!stop.load()) {
                const int fd = connectTo(port);
                if (fd < 0) continue;
                timeval guard{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);
                static const std::string head = "GET / HTTP/1.1\r\nHost: x\r\n";
                send(fd, head.data(), head.size(), MSG_NOSIGNAL);
                while (!stop.load() && send(fd, line.data(), line.size(), MSG_NOSIGNAL) > 0) sentBytes += line.size();
                ++cut;
                close(fd);
            }
        });
    double peakRss = beforeMiB;
    const auto flooding = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - flooding).count() < std::max(2.0, s.seconds)) {
        peakRss = std::max(peakRss, memoryOf(server.pid()).first);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    for (auto& t : flooders) t.join();
    const double peak = std::max(peakRss, memoryOf(server.pid()).second);
    result.floodMiB = peak - idleMiB;
    std::printf("abuse   header flood, 6 clients: %.0f MiB sent, %llu connections cut; server RSS idle %.1f MiB, "
                "peak %.1f MiB (+%.1f MiB)\n",
                static_cast<double>(sentBytes.load()) / (1 << 20), static_cast<unsigned long long>(cut.load()), idleMiB,
                peak, result.floodMiB);
    std::fflush(stdout);
    server.stop(SIGTERM);
    return result;
}

void goal(const char* what, bool met, const std::string& measured) {
    std::printf("goal    %-52s %-36s %s\n", what, measured.c_str(), met ? "met" : "NOT met");
}

std::string format(const char* pattern, double a, double b = 0) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--server") {
            s.server = argv[i + 1];
            continue;
        }
        if (arg == "--store") {
            s.sqlite = std::string(argv[i + 1]) != "redis";
            s.redis = std::string(argv[i + 1]) != "sqlite";
            continue;
        }
        if (arg == "--part") {
            s.load = std::string(argv[i + 1]) != "abuse";
            s.abuse = std::string(argv[i + 1]) != "load";
            continue;
        }
        const double value = std::stod(argv[i + 1]);
        if (arg == "--seconds") s.seconds = value;
        else if (arg == "--connections") s.connections = static_cast<int>(value);
        else if (arg == "--players") s.players = static_cast<int>(value);
        else if (arg == "--big") s.big = static_cast<int>(value);
        else if (arg == "--idle") s.idle = static_cast<int>(value);
    }
    s.players = std::max(s.players, s.connections);
    std::printf("server_load: %d connections, %d players, %.1f s per phase, loopback\n", s.connections, s.players,
                s.seconds);
    if (!s.server.empty()) std::printf("server: %s\n", s.server.c_str());

    testing_support::TempDir dir;
    std::optional<Abuse> abuse;
    if (s.abuse) abuse = runAbuse(s, dir.path());
    const std::string db = (dir.path() / "load.db").string();
    std::optional<Figures> sqlite, redisFigures;
    if (s.load && s.sqlite)
        sqlite = runStore("sqlite", s, {"--db", db}, [&] { return std::make_unique<service::SqliteStore>(db); });
    if (!s.load || !s.redis) {
    } else if (!testing_support::redisInstalled()) {
        std::printf("redis   skipped: redis-server is not installed\n");
    } else {
        testing_support::RedisServer redis;
        redisFigures = runStore("redis", s, {"--redis", redis.address()}, [&] {
            return std::make_unique<service::RedisStore>(
                service::RedisClientDesc{.seeds = service::parseRedisEndpoints(redis.address())});
        }, &redis);
    }

    std::printf("\ngoals (this machine is shared: compare the figures, not only the verdicts)\n");
    if (sqlite)
        goal("sqlite score writes >= 20000/s, p99 <= 10 ms", sqlite->perSecond >= 20000 && sqlite->p99 <= 10,
             format("%.0f/s, p99 %.2f ms", sqlite->perSecond, sqlite->p99));
    if (redisFigures)
        goal("redis score writes >= 50000/s, p99 <= 3 ms", redisFigures->perSecond >= 50000 && redisFigures->p99 <= 3,
             format("%.0f/s, p99 %.2f ms", redisFigures->perSecond, redisFigures->p99));
    if (abuse) {
        goal(("newcomer's request p99 <= 50 ms, " + std::to_string(s.idle) + " idle open").c_str(), abuse->idleP99 <= 50,
             format("p99 %.2f ms", abuse->idleP99));
        goal("newcomer's request p99 <= 50 ms, 64 busy keep-alive", abuse->busyP99 <= 50,
             format("p99 %.2f ms", abuse->busyP99));
        goal("header flood: server memory < 64 MiB above idle", abuse->floodMiB < 64,
             format("+%.1f MiB", abuse->floodMiB));
    }
    return 0;
}
