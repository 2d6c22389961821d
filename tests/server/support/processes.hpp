#pragma once
// Real processes for the service tests: Redis servers, a three-primary Redis
// Cluster and zigzag-server, all on loopback, each in its own temp folder,
// stopped when their object goes.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under the system temp dir, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A loopback TCP port that was free a moment ago (and whose +10000 cluster bus port was too).
int freePort();

bool redisInstalled();

// A TCP connection to 127.0.0.1:port, or -1 when none could be made.
int connectLoopback(int port);

// Starts `argv` with stdout and stderr into `log`; returns the pid.
pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log);
// Sends the signal and waits; returns the exit status as waitpid gives it.
int stopProcess(pid_t pid, int signal);

class RedisServer {
public:
    // Append-only persistence as deployed (synced every second, so a killed
    // Redis keeps every acknowledged write); `syncEveryWrite` syncs each one.
    explicit RedisServer(bool syncEveryWrite = false);
    ~RedisServer();
    void stop(int signal = 15);
    void start();
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Runs redis-cli against it; returns its output.
    std::string cli(const std::string& args) const;
    pid_t pid() const { return pid_; }

private:
    TempDir dir_;
    int port_;
    bool persistent_;
    bool started_ = false;  // once started, a restart keeps the port
    pid_t pid_ = -1;
};

class RedisCluster {
public:
    RedisCluster();  // three primaries, no replicas, all slots assigned
    ~RedisCluster();
    const std::vector<int>& ports() const { return ports_; }
    std::string seeds() const;  // "127.0.0.1:P1,127.0.0.1:P2,127.0.0.1:P3"
    // Runs redis-cli against one node; returns its output.
    std::string cli(int port, const std::string& args) const;
    // Ends one node with the signal.
    void stopNode(std::size_t index, int signal);
    // Starts a stopped node again from its folder (its append-only file and
    // nodes.conf) and waits until every node reports cluster_state:ok.
    void startNode(std::size_t index);

private:
    pid_t spawnNode(int port) const;
    void waitUntilOk() const;

    TempDir dir_;
    std::vector<int> ports_;
    std::vector<pid_t> pids_;
};

// zigzag-server on a free loopback port.
class ServerProcess {
public:
    // `args` are the store and other options; --listen is added, and
    // --replay-check recorded unless `args` name a --replay-check. `binary`
    // runs another build of the server (empty: this build's).
    explicit ServerProcess(std::vector<std::string> args, const std::string& binary = {});
    ~ServerProcess();
    int port() const { return port_; }
    std::string log() const;
    // Ends it with the signal; returns the waitpid status.
    int stop(int signal);
    pid_t pid() const { return pid_; }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace testing_support
