/*
 * Starts real server processes with fork and exec, watches them until they answer, and stops and
 * reaps them. The launchers share one path: a free port or port 0 is chosen, spawn sends the
 * child's output to a log in the object's own folder, and waitUntil polls redis-cli output or that
 * log until the child proves ready. A pid of -1 marks a process as already reaped, which lets
 * stops be repeated. Destructor bodies end the processes before the member folder is deleted from
 * under them.
 */
#include "processes.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

using namespace std::chrono_literals;

// Binds (or connects) a fresh socket to 127.0.0.1:port; true on success.
bool onLoopback(int port, bool connectTo) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const auto* where = reinterpret_cast<sockaddr*>(&addr);
    // A bind fails while another socket holds the port, which is how portFree learns that it is
    // taken. The socket is closed straight after, so the answer holds only for that moment and a
    // later bind may still lose the port.
    const bool ok = (connectTo ? connect(fd, where, sizeof addr) : bind(fd, where, sizeof addr)) == 0;
    close(fd);
    return ok;
}

bool portFree(int port) { return onLoopback(port, false); }

// The condition is tested before the clock, so it runs at least once and an already true one
// returns without sleeping. An exception thrown by `ready` passes through, which ServerProcess
// uses to give up early.
void waitUntil(const std::function<bool()>& ready, const std::string& what, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) throw std::runtime_error("timed out waiting for " + what);
        std::this_thread::sleep_for(10ms);
    }
}

// A file that cannot be opened reads as an empty string, so a log may be polled before the child
// has created it.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only the output comes back; the exit status is dropped and a failed popen gives an empty string.
// Callers add 2>&1 so that error text is returned too and fails their comparisons.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Whether the Redis answering on `port` is the process `pid`: a port found
// free may be bound by another test's Redis before ours binds it, and that
// one would answer just as well (with another test's keys).
bool redisOf(int port, pid_t pid) {
    const std::string info = run("/usr/bin/redis-cli -h 127.0.0.1 -p " + std::to_string(port) + " info server 2>&1");
    const auto at = info.find("process_id:");
    // atoi stops at the first non-digit, so "process_id:4242" followed by a line end yields 4242.
    // An error message has no such field and counts as not ours.
    return at != std::string::npos && std::atoi(info.c_str() + at + std::string("process_id:").size()) == pid;
}

}  // namespace

TempDir::TempDir() {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() / ("zigzag-service-" + std::to_string(getpid()) + "-" +
                                                      std::to_string(seed()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

int freePort() {
    // Mixing in the pid gives test processes started in the same second different port sequences.
    // Being static, the generator moves on with each call.
    static std::mt19937 random(static_cast<unsigned>(getpid()) * 7919u + static_cast<unsigned>(time(nullptr)));
    for (;;) {
        // The upper bound leaves room for the bus port: 50000 + 10000 = 60000, still under 65535.
        const int port = std::uniform_int_distribution<int>(20000, 50000)(random);
        if (portFree(port) && portFree(port + 10000)) return port;
    }
}

int connectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool redisInstalled() { return access("/usr/bin/redis-server", X_OK) == 0 && access("/usr/bin/redis-cli", X_OK) == 0; }

pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Linux ties this to the thread that forked, so spawn must be called from a thread that
        // lives as long as the child is wanted.
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test killed by its timeout
        // Appending keeps the earlier output when a server is started again with the same log.
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        // execv needs a null-ended array and does not search PATH, so argv[0] must be a path to
        // the program.
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process; the parent still gets a pid and learns of the failure through
        // waitpid.
        _exit(127);
    }
    return pid;
}

int stopProcess(pid_t pid, int signal) {
    // kill treats -1 as every process it may signal and 0 as the caller's group, so the "not
    // running" mark must not reach it.
    if (pid <= 0) return 0;
    kill(pid, signal);
    int status = 0;
    // Waits without a limit, so the signal has to be one that ends the process.
    waitpid(pid, &status, 0);
    return status;
}

RedisServer::RedisServer(bool persistent) : port_(freePort()), persistent_(persistent) { start(); }
RedisServer::~RedisServer() { stop(); }

void RedisServer::start() {
    std::vector<std::string> argv{"/usr/bin/redis-server", "--port", std::to_string(port_), "--bind", "127.0.0.1",
                                  "--dir", dir_.path().string(), "--save", "", "--daemonize", "no"};
    // With snapshots switched off by the empty --save, the append-only file in `--dir` is what a
    // restart loads its keys from.
    argv.insert(argv.end(), {"--appendonly", "yes", "--appendfsync", persistent_ ? "always" : "everysec"});
    for (int attempt = 0;; ++attempt) {
        pid_ = spawn(argv, dir_.path() / "redis.log");
        bool exited = false;
        // Ready once it answers PONG (not LOADING while it reads its append-only file), as itself.
        waitUntil(
            [&] {
                int status = 0;
                // A dead child also ends the wait, with `exited` telling the two outcomes apart,
                // so a lost port is retried at once instead of after the ten-second limit.
                if (waitpid(pid_, &status, WNOHANG) == pid_) return exited = true;
                return run("/usr/bin/redis-cli -h 127.0.0.1 -p " + std::to_string(port_) + " ping 2>&1") == "PONG\n" &&
                       redisOf(port_, pid_);
            },
            "redis-server on port " + std::to_string(port_));
        if (!exited) break;
        // waitpid has already reaped this pid and the system may reuse it, so a later stop must
        // not signal it.
        pid_ = -1;
        // It lost the port between our check and its bind. A first start
        // takes another; a restart must keep the address the test knows.
        if (started_ || attempt == 4)
            throw std::runtime_error("redis-server did not start on port " + std::to_string(port_) + ": " +
                                     readFile(dir_.path() / "redis.log"));
        port_ = freePort();
        // Index 2 is the value after "--port". Attempts run from 0 to 4, so a first start tries at
        // most five ports.
        argv[2] = std::to_string(port_);
    }
    started_ = true;
}

void RedisServer::stop(int signal) {
    stopProcess(pid_, signal);
    pid_ = -1;
}

std::string RedisServer::cli(const std::string& args) const {
    return run("/usr/bin/redis-cli -h 127.0.0.1 -p " + std::to_string(port_) + " " + args + " 2>&1");
}

void RedisCluster::stopNode(std::size_t index, int signal) {
    stopProcess(pids_.at(index), signal);
    pids_[index] = -1;
}

pid_t RedisCluster::spawnNode(int port) const {
    // The folder is named after the port, so a restarted node finds its own append-only file and
    // nodes.conf again.
    const auto nodeDir = dir_.path() / std::to_string(port);
    std::filesystem::create_directories(nodeDir);
    return spawn({"/usr/bin/redis-server", "--port", std::to_string(port), "--bind", "127.0.0.1", "--dir",
                  nodeDir.string(), "--save", "", "--appendonly", "yes", "--appendfsync", "everysec",
                  "--cluster-enabled", "yes", "--cluster-config-file", "nodes.conf", "--cluster-node-timeout", "3000",
                  "--daemonize", "no"},
                 nodeDir / "redis.log");
}

void RedisCluster::waitUntilOk() const {
    for (int port : ports_)
        waitUntil([&] { return cli(port, "cluster info").find("cluster_state:ok") != std::string::npos; },
                  "cluster state ok on " + std::to_string(port), 20s);
}

void RedisCluster::startNode(std::size_t index) {
    // A running node is left alone; only one that stopNode marked with -1 is started.
    if (pids_.at(index) > 0) return;
    const int port = ports_.at(index);
    pids_[index] = spawnNode(port);
    waitUntil([&] { return cli(port, "ping") == "PONG\n"; }, "cluster node " + std::to_string(port) + " to load", 20s);
    waitUntilOk();
}

RedisCluster::RedisCluster() {
    std::string nodes;
    for (int i = 0; i < 3; ++i) {
        const int port = freePort();
        ports_.push_back(port);
        pids_.push_back(spawnNode(port));
        nodes += " 127.0.0.1:" + std::to_string(port);
    }
    // Each port must be answered by our own process before the cluster is created, or another
    // test's Redis could be joined to it.
    for (std::size_t i = 0; i < ports_.size(); ++i)
        waitUntil([&] { return redisOf(ports_[i], pids_[i]); }, "cluster node " + std::to_string(ports_[i]));
    // The output is ignored; whether creation worked shows in waitUntilOk, which asks every node
    // for its own view.
    run("/usr/bin/redis-cli --cluster create" + nodes + " --cluster-replicas 0 --cluster-yes 2>&1");
    waitUntilOk();
}

RedisCluster::~RedisCluster() {
    for (pid_t pid : pids_) stopProcess(pid, SIGTERM);
}

std::string RedisCluster::seeds() const {
    std::string out;
    for (int port : ports_) out += (out.empty() ? "" : ",") + std::string("127.0.0.1:") + std::to_string(port);
    return out;
}

std::string RedisCluster::cli(int port, const std::string& args) const {
    return run("/usr/bin/redis-cli -h 127.0.0.1 -p " + std::to_string(port) + " " + args + " 2>&1");
}

ServerProcess::ServerProcess(std::vector<std::string> args, const std::string& binary) {
    // Port 0 lets the kernel pick a free port at bind time, so there is no gap in which another
    // process could take it.
    std::vector<std::string> argv{binary.empty() ? std::string(ZIGZAG_BINARY_DIR) + "/zigzag-server" : binary, "--listen",
                                  "127.0.0.1:0"};
    // The transport's tests post made replays (made_replays.hpp): they are
    // read, not played, unless a test asks otherwise.
    if (std::find(args.begin(), args.end(), "--replay-check") == args.end())
        argv.insert(argv.end(), {"--replay-check", "recorded"});
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = spawn(argv, dir_.path() / "server.log");
    waitUntil(
        [&] {
            const std::string text = log();
            const auto at = text.find("started on 127.0.0.1:");
            if (at == std::string::npos) {
                int status = 0;
                // Checked only while the start line is absent. An early exit then throws with the
                // log's text rather than running into the timeout.
                if (waitpid(pid_, &status, WNOHANG) == pid_) throw std::runtime_error("zigzag-server exited: " + text);
                return false;
            }
            port_ = std::atoi(text.c_str() + at + std::string("started on 127.0.0.1:").size());
            return true;
        },
        "zigzag-server to start");
}

ServerProcess::~ServerProcess() {
    // SIGKILL gives the server no chance to shut down in order; a test that needs its exit status
    // calls stop first, after which this does nothing.
    if (pid_ > 0) stopProcess(pid_, SIGKILL);
}

std::string ServerProcess::log() const { return readFile(dir_.path() / "server.log"); }

int ServerProcess::stop(int signal) {
    const int status = stopProcess(pid_, signal);
    pid_ = -1;
    return status;
}

}  // namespace testing_support
