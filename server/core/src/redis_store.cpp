/*
 * Keeps sessions, leaderboards, replays, achievements, write limits and ad counts in Redis.
 * Updates that depend on a stored value run as Lua scripts through eval, so no other client can
 * come between their steps; the rest are plain commands, pipelined where one round trip can carry
 * several. A leaderboard is a sorted set ordered by its members' text: 16 hex digits from
 * scoreKey, 16 of a sequence number, then the player's id. The scripts, pageFrom and importScores
 * all depend on these offsets. checked turns an error reply into StoreUnavailable.
 */
#include <service/redis_store.hpp>
#include <service/token.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>
#include <cstdio>
#include <map>
#include <mutex>

namespace service {

// body has to stay declared before sha: members are initialised in declaration order, and the
// digest is computed from the body. Redis finds a cached script by the SHA-1 of its exact text.
struct RedisStore::Script {
    std::string body;
    std::string sha = sha1Hex(body);
};

namespace {

// KEYS: rank, best, names, seq. ARGV: player, score key, name, "best" | "first".
// Returns {member, rank (0-based), total}.
const RedisStore::Script& submitScript() {
    // With 0 as the sorted set score of all members, Redis orders them by their bytes: a smaller
    // score key ranks first, and on a tie the lower sequence number, the earlier entry. An equal
    // score therefore leaves the old entry and its place alone. The old member has to be removed
    // as well, since the new one is a different text and the player would be ranked twice.
    static const RedisStore::Script script{R"lua(
local old = redis.call('HGET', KEYS[2], ARGV[1])
local member = old
if (not old) or (ARGV[4] == 'best' and ARGV[2] < string.sub(old, 1, 16)) then
  local seq = redis.call('INCR', KEYS[4])
  member = ARGV[2] .. string.format('%016x', seq) .. ARGV[1]
  if old then redis.call('ZREM', KEYS[1], old) end
  redis.call('ZADD', KEYS[1], 0, member)
  redis.call('HSET', KEYS[2], ARGV[1], member)
  redis.call('HSET', KEYS[3], ARGV[1], ARGV[3])
end
return {member, redis.call('ZRANK', KEYS[1], member), redis.call('ZCARD', KEYS[1])}
)lua"};
    return script;
}

// KEYS: rank, best, names, replays. ARGV: "top" | "around", limit, player.
// Returns {first rank (0-based) or -1 when the player has no entry, total,
// then member, name, replay id ('' when none is linked to the entry's score) for each entry}.
const RedisStore::Script& pageScript() {
    // For "around" the window is centred on the player, pulled back from the end, and last raised
    // to 0, or a board shorter than the limit would begin at a negative rank. With limit 5, rank
    // 10 and total 12, start goes from 8 to 7 and the page holds ranks 7 to 11. A link is a score
    // key followed by a replay id, given out only if its key equals the entry's.
    static const RedisStore::Script script{R"lua(
local total = redis.call('ZCARD', KEYS[1])
local limit = tonumber(ARGV[2])
local start = 0
if ARGV[1] == 'around' then
  local mine = redis.call('HGET', KEYS[2], ARGV[3])
  if not mine then return {-1, total} end
  start = redis.call('ZRANK', KEYS[1], mine) - math.floor(limit / 2)
  if start + limit > total then start = total - limit end
  if start < 0 then start = 0 end
end
local out = {start, total}
for _, m in ipairs(redis.call('ZRANGE', KEYS[1], start, start + limit - 1)) do
  local who = string.sub(m, 33)
  out[#out + 1] = m
  out[#out + 1] = redis.call('HGET', KEYS[3], who) or ''
  local link = redis.call('HGET', KEYS[4], who)
  if link and string.sub(link, 1, 16) == string.sub(m, 1, 16) then
    out[#out + 1] = string.sub(link, 17)
  else
    out[#out + 1] = ''
  end
end
return out
)lua"};
    return script;
}

// KEYS: the replay's hash. ARGV: player, board, score, bytes. Returns the
// stored {player, board, score}.
const RedisStore::Script& claimScript() {
    // The first claim stands: when the hash already has a player nothing is written, and the
    // caller gets the earlier claim back to compare with its own.
    static const RedisStore::Script script{R"lua(
local stored = redis.call('HMGET', KEYS[1], 'player', 'board', 'score')
if stored[1] then return stored end
redis.call('HSET', KEYS[1], 'player', ARGV[1], 'board', ARGV[2], 'score', ARGV[3], 'bytes', ARGV[4])
return {ARGV[1], ARGV[2], ARGV[3]}
)lua"};
    return script;
}

// KEYS: the board's replay links. ARGV: player, score key, replay id. A link
// is replaced only by one of a higher score (a smaller key).
const RedisStore::Script& linkScript() {
    // Score key and replay id share one field, so they change together. The keys have a fixed
    // width, so comparing them as text compares the scores: those of 5 and 6 end in a and 9, and 6
    // wins.
    static const RedisStore::Script script{R"lua(
local old = redis.call('HGET', KEYS[1], ARGV[1])
if (not old) or ARGV[2] < string.sub(old, 1, 16) then
  redis.call('HSET', KEYS[1], ARGV[1], ARGV[2] .. ARGV[3])
  return 1
end
return 0
)lua"};
    return script;
}

std::string replayKey(std::string_view id) { return "zz:{rp:" + std::string(id) + "}"; }

// KEYS: achievements hash. ARGV: achievement, progress. Returns the kept progress.
const RedisStore::Script& progressScript() {
    // A missing entry counts as -1, so that even a progress of 0 is stored the first time.
    static const RedisStore::Script script{R"lua(
local old = tonumber(redis.call('HGET', KEYS[1], ARGV[1]) or '-1')
local new = tonumber(ARGV[2])
if new > old then
  redis.call('HSET', KEYS[1], ARGV[1], ARGV[2])
  return new
end
return old
)lua"};
    return script;
}

// The part stays outside the braces, Redis's hash tag, so a board's keys (zz:{lb:a}:rank,
// zz:{lb:a}:best) fall into one cluster slot. A script whose keys lie in different slots is
// refused.
std::string boardKey(std::string_view board, std::string_view part) {
    return "zz:{lb:" + std::string(board) + "}:" + std::string(part);
}

std::string achievementKey(std::string_view player) { return "zz:{ach:" + std::string(player) + "}"; }

RedisValue checked(RedisValue value, const char* what) {
    if (value.isError()) throw StoreUnavailable(std::string("redis: ") + what + ": " + value.text);
    return value;
}

// Redis answers ranks and counts as integers but hash fields as text, and both end up here. Text
// that holds no number, or one beyond 64 bits, gives 0.
std::int64_t toInteger(const RedisValue& value) {
    if (value.type == RedisValue::Type::Integer) return value.integer;
    std::int64_t n = 0;
    std::from_chars(value.text.data(), value.text.data() + value.text.size(), n);
    return n;
}

}  // namespace

RedisStore::RedisStore(RedisClientDesc desc) : client_(std::move(desc)) {}

// Makes a text that sorts the highest score first: flipping the sign bit puts negative scores
// below positive ones, inverting the bits reverses the order, and fixed-width hex keeps it when
// compared as text. Score 0 gives 7fffffffffffffff, 5 gives 7ffffffffffffffa and -1 gives
// 8000000000000000.
std::string RedisStore::scoreKey(std::int64_t score) {
    const std::uint64_t ordered = static_cast<std::uint64_t>(score) ^ (std::uint64_t{1} << 63);
    const std::uint64_t inverted = ~ordered;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string key(16, '0');
    for (int i = 0; i < 16; ++i) key[static_cast<std::size_t>(i)] = kDigits[(inverted >> (60 - 4 * i)) & 15];
    return key;
}

// Undoes scoreKey from the first 16 characters alone, so it takes a whole member as well as a bare
// key.
std::int64_t RedisStore::scoreFromKey(std::string_view member) {
    std::uint64_t inverted = 0;
    std::from_chars(member.data(), member.data() + std::min<std::size_t>(16, member.size()), inverted, 16);
    return static_cast<std::int64_t>(~inverted ^ (std::uint64_t{1} << 63));
}

// Sends the script's digest instead of its text. The number of keys goes ahead of them, as it
// tells Redis where KEYS end and ARGV begin. keys must not be empty.
RedisValue RedisStore::eval(const Script& script, const std::vector<std::string>& keys,
                            const std::vector<std::string>& args) {
    RedisClient::Command command{"EVALSHA", script.sha, std::to_string(keys.size())};
    command.insert(command.end(), keys.begin(), keys.end());
    command.insert(command.end(), args.begin(), args.end());
    RedisValue value = client_.run(keys.at(0), command);
    // NOSCRIPT means the server has not cached the script, for instance after a restart, and has
    // run nothing, so sending it again cannot apply it twice. EVAL also caches it for later calls.
    if (value.isError() && value.text.rfind("NOSCRIPT", 0) == 0) {
        command[0] = "EVAL";
        command[1] = script.body;
        value = client_.run(keys.at(0), command);
    }
    return checked(std::move(value), "script");
}

namespace {

// A key of the health check in the slot (any key outside a cluster).
std::string healthKey(int slot) {
    // A key for a given slot is found by trying numbers, on average thousands of them for 16384
    // slots, so it is kept once found. The lock covers the search too, as key refers into the
    // shared map.
    static std::mutex mutex;
    static std::map<int, std::string> keys;
    std::lock_guard lock(mutex);
    auto& key = keys[slot];
    for (unsigned n = 0; key.empty(); ++n) {
        std::string candidate = "zz:health:{" + std::to_string(n) + "}";
        if (slot < 0 || redisKeySlot(candidate) == slot) key = std::move(candidate);
    }
    return key;
}

}  // namespace

// Returns an empty text when the write succeeds on each node asked, else the first problem found.
// It writes for real because a server may answer reads and still refuse writes, as a read-only
// replica does.
std::string RedisStore::writeProblem() {
    try {
        const bool cluster = client_.clusterMode();
        for (int slot : client_.slotPerNode()) {
            const std::string key = healthKey(cluster ? slot : -1);
            if (cluster) {
                // A node can answer while its cluster is down, so the state line is cut out of the
                // reply; a reply without one counts as unknown and fails the check.
                const auto info = client_.run(key, {"CLUSTER", "INFO"});
                const auto at = info.text.find("cluster_state:");
                const std::string state =
                    at == std::string::npos ? "unknown" : info.text.substr(at, info.text.find_first_of("\r\n", at) - at);
                if (state != "cluster_state:ok") return "redis: " + state + " on the node serving slot " + std::to_string(slot);
            }
            checked(client_.run(key, {"SET", key, "1", "PX", "60000"}), "health write");
        }
        return {};
    } catch (const StoreUnavailable& e) {
        return e.what();
    }
}

namespace {

// Without braces a cluster hashes the whole key, which is the same text tokenLimitKey puts between
// its braces.
std::string tokenKey(std::string_view tokenHash) { return "zz:token:" + std::string(tokenHash); }

// A token's write-limit counters share the token key's slot ({the key} is
// their hash tag), so the session and the limit are read in one round trip.
std::string tokenLimitKey(std::string_view tokenHash, long long window) {
    return "{" + tokenKey(tokenHash) + "}:w:" + std::to_string(window);
}

RedisClient::Command sessionRead(const std::string& key) { return {"HMGET", key, "id", "name", "created", "expires"}; }

std::optional<SessionRecord> sessionFrom(const RedisValue& value) {
    // Fields are read by their position in sessionRead. HMGET answers a missing hash with four
    // nils, not an error, so the id tells whether the session exists. An absent created or expires
    // stays 0: age unknown, no lapse.
    if (value.elements.size() != 4 || value.elements[0].type != RedisValue::Type::String) return std::nullopt;
    SessionRecord record{{value.elements[0].text, value.elements[1].text, 0}, 0};
    if (value.elements[2].type == RedisValue::Type::String) record.player.created = toInteger(value.elements[2]);
    if (value.elements[3].type == RedisValue::Type::String) record.expires = toInteger(value.elements[3]);
    return record;
}

// Two fixed windows approximate a sliding one: the calls of this window plus
// the previous window's share of the time still overlapping.
struct WindowKeys {
    std::string current, previous;
    double into = 0;  // how far into the current window, 0..1
};
WindowKeys windowKeys(const std::function<std::string(long long)>& keyOf, int windowSeconds) {
    // Windows are numbered from the epoch, so servers whose clocks agree count in the same keys.
    // At 150 s with windows of 60 s the quotient is 2.5: current is window 2, previous is window 1
    // and into is 0.5. windowSeconds must be above 0.
    const auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto window = static_cast<long long>(now / windowSeconds);
    return {keyOf(window), keyOf(window - 1), now / windowSeconds - static_cast<double>(window)};
}
std::vector<RedisClient::Command> windowCommands(const WindowKeys& keys, int windowSeconds) {
    // A counter is read as the previous one until the next window ends, so it has to outlive two
    // windows: 121 s for windows of 60 s.
    return {{"INCR", keys.current}, {"EXPIRE", keys.current, std::to_string(2 * windowSeconds + 1)}, {"GET", keys.previous}};
}
bool windowAllows(const RedisValue& incremented, const RedisValue& previous, const WindowKeys& keys, double limit) {
    // The count already includes this call, and refused calls count too. With a limit of 5, 2
    // calls in this window and 8 in the previous one, the sum is 6 halfway in (refused) and 4.4 at
    // 0.7 (allowed).
    const double before = previous.type == RedisValue::Type::Nil ? 0.0 : static_cast<double>(toInteger(previous));
    return static_cast<double>(incremented.integer) + before * (1.0 - keys.into) <= limit;
}

}  // namespace

// HSET goes first, since EXPIREAT does nothing to a key that does not exist yet. With expires 0 no
// expiry is set.
void RedisStore::addPlayer(const PlayerRecord& player, std::string_view tokenHash, std::int64_t expires) {
    const std::string key = tokenKey(tokenHash);
    std::vector<RedisClient::Command> commands{{"HSET", key, "id", player.id, "name", player.name, "created",
                                                std::to_string(player.created), "expires", std::to_string(expires)}};
    // Redis forgets the key a day after it lapsed (the service refuses it from the moment it does).
    if (expires > 0) commands.push_back({"EXPIREAT", key, std::to_string(expires + 86400)});
    for (const auto& reply : client_.pipeline(key, commands)) checked(reply, "add player");
}

std::optional<SessionRecord> RedisStore::session(std::string_view tokenHash) {
    const std::string key = tokenKey(tokenHash);
    return sessionFrom(checked(client_.run(key, sessionRead(key)), "find player"));
}

// Builds the commands without sending them, so that checkScorePost can add its own. sessionOf
// expects the replies in this order: the session at 0 and, with a limit, the counter at 1, its
// expiry at 2, the previous counter at 3. into is written only when there is a limit.
std::vector<RedisClient::Command> RedisStore::sessionCommands(std::string_view tokenHash, double limit,
                                                             int windowSeconds, double& into) {
    const std::string key = tokenKey(tokenHash);
    std::vector<RedisClient::Command> commands{sessionRead(key)};
    if (limit <= 0) return commands;
    const WindowKeys window = windowKeys([&](long long w) { return tokenLimitKey(tokenHash, w); }, windowSeconds);
    for (auto& command : windowCommands(window, windowSeconds)) commands.push_back(std::move(command));
    into = window.into;
    return commands;
}

// limit and into must be those of sessionCommands. allowed stays empty without a session or a
// limit.
SessionCheck RedisStore::sessionOf(const std::vector<RedisValue>& replies, double limit, double into) {
    for (const auto& reply : replies) checked(reply, "find player");
    SessionCheck check{sessionFrom(replies.at(0)), std::nullopt};
    if (check.session && limit > 0) {
        WindowKeys window;
        window.into = into;
        check.allowed = windowAllows(replies.at(1), replies.at(3), window, limit);
    }
    return check;
}

SessionCheck RedisStore::sessionForWrite(std::string_view tokenHash, double limit, int windowSeconds) {
    if (limit <= 0) return {session(tokenHash), std::nullopt};
    double into = 0;
    const auto commands = sessionCommands(tokenHash, limit, windowSeconds, into);
    return sessionOf(client_.pipeline(tokenKey(tokenHash), commands), limit, into);
}

// Runs as a script so that a revocation cannot fall between the check and the write. An expires of
// 0 or less takes the key's expiry off again.
void RedisStore::renewSession(std::string_view tokenHash, std::int64_t expires) {
    const std::string key = tokenKey(tokenHash);
    // Only a session that still exists: a revoked token must not come back as a bare hash.
    static const Script renew{R"lua(
if redis.call('EXISTS', KEYS[1]) == 0 then return 0 end
redis.call('HSET', KEYS[1], 'expires', ARGV[1])
if tonumber(ARGV[1]) > 0 then redis.call('EXPIREAT', KEYS[1], tonumber(ARGV[1]) + 86400) else redis.call('PERSIST', KEYS[1]) end
return 1
)lua"};
    eval(renew, {key}, {std::to_string(expires)});
}

bool RedisStore::revokeSession(std::string_view tokenHash) {
    const std::string key = tokenKey(tokenHash);
    return checked(client_.run(key, {"DEL", key}), "revoke").integer > 0;
}

// The standing describes the entry the board keeps, not the score posted: 700 sent under "best"
// against a kept 900 answers 900 with its rank. Redis counts ranks from 0, the standing from 1.
ScoreStanding RedisStore::writeScore(std::string_view board, const PlayerRecord& player, std::int64_t score,
                                     const char* rule) {
    auto value = eval(submitScript(),
                      {boardKey(board, "rank"), boardKey(board, "best"), boardKey(board, "names"), boardKey(board, "seq")},
                      {player.id, scoreKey(score), player.name, rule});
    if (value.elements.size() != 3) throw StoreUnavailable("redis: unexpected reply to a score write");
    return {scoreFromKey(value.elements[0].text), toInteger(value.elements[1]) + 1, toInteger(value.elements[2])};
}

ScoreStanding RedisStore::submitScore(std::string_view board, const PlayerRecord& player, std::int64_t score) {
    return writeScore(board, player, score, "best");
}

ScoreStanding RedisStore::submitFirstScore(std::string_view board, const PlayerRecord& player, std::int64_t score) {
    return writeScore(board, player, score, "first");
}

// Returns the claim that stands, which may be an earlier one by another player, so the caller has
// to compare it with its own. The bytes are left empty.
ReplayRecord RedisStore::claimReplay(const ReplayRecord& replay) {
    auto value = eval(claimScript(), {replayKey(replay.id)},
                      {replay.player, replay.board, std::to_string(replay.score), replay.bytes});
    if (value.elements.size() != 3) throw StoreUnavailable("redis: unexpected reply to a replay write");
    return {replay.id, value.elements[0].text, value.elements[1].text, toInteger(value.elements[2]), {}};
}

namespace {

RedisClient::Command replayRead(const std::string& key, bool withBytes) {
    RedisClient::Command command{"HMGET", key, "player", "board", "score"};
    if (withBytes) command.push_back("bytes");
    return command;
}

std::optional<ReplayRecord> replayFrom(std::string_view id, const RedisValue& value) {
    checked(value, "replay");
    if (value.elements.size() < 3 || value.elements[0].type != RedisValue::Type::String) return std::nullopt;
    return ReplayRecord{std::string(id), value.elements[0].text, value.elements[1].text, toInteger(value.elements[2]),
                        value.elements.size() > 3 ? value.elements[3].text : std::string()};
}

}  // namespace

std::optional<ReplayRecord> RedisStore::replay(std::string_view id) {
    const std::string key = replayKey(id);
    return replayFrom(id, client_.run(key, replayRead(key, true)));
}

// The replay's record is filled in only when the token has a session; whether that session has
// lapsed is left to the caller. An empty replayId skips the replay.
ScorePostCheck RedisStore::checkScorePost(std::string_view tokenHash, double limit, int windowSeconds,
                                          std::string_view replayId) {
    if (replayId.empty()) return {sessionForWrite(tokenHash, limit, windowSeconds), std::nullopt};
    if (client_.clusterMode()) {
        // The replay's key lives in another slot: two round trips.
        ScorePostCheck check{sessionForWrite(tokenHash, limit, windowSeconds), std::nullopt};
        const std::string key = replayKey(replayId);
        if (check.session.session) check.stored = replayFrom(replayId, client_.run(key, replayRead(key, false)));
        return check;
    }
    double into = 0;
    auto commands = sessionCommands(tokenHash, limit, windowSeconds, into);
    commands.push_back(replayRead(replayKey(replayId), false));
    auto replies = client_.pipeline(tokenKey(tokenHash), commands);
    const RedisValue stored = std::move(replies.back());
    replies.pop_back();
    ScorePostCheck check{sessionOf(replies, limit, into), std::nullopt};
    if (check.session.session) check.stored = replayFrom(replayId, stored);
    return check;
}

// A reply of {stored} alone says the replay is already claimed for another player, board or score,
// and standing stays empty. With a second part the board was handled and standing is set; a repeat
// of the same claim gets there too, so a retry is answered like a first post. A cluster takes the
// base class's way, as one script cannot span the slots of replay and board.
ClaimedScore RedisStore::claimAndSubmit(const ReplayRecord& replay, const PlayerRecord& player, bool firstStays) {
    if (client_.clusterMode()) return Store::claimAndSubmit(replay, player, firstStays);
    // One server: one script claims the replay and writes the score as
    // claimScript, submitScript and linkScript do, with one call of Redis
    // fewer (the link of an entry that has just risen needs no reading).
    // KEYS: the replay's hash, then the board's keys as submitScript takes
    // them, then its replay links. ARGV: player, board, score, bytes, then
    // submitScript's, then the replay's id.
    static const Script both{R"lua(
local stored = redis.call('HMGET', KEYS[1], 'player', 'board', 'score')
if not stored[1] then
  redis.call('HSET', KEYS[1], 'player', ARGV[1], 'board', ARGV[2], 'score', ARGV[3], 'bytes', ARGV[4])
elseif stored[1] ~= ARGV[1] or stored[2] ~= ARGV[2] or stored[3] ~= ARGV[3] then
  return {stored}
end
local old = redis.call('HGET', KEYS[3], ARGV[5])
local member = old
if (not old) or (ARGV[8] == 'best' and ARGV[6] < string.sub(old, 1, 16)) then
  local seq = redis.call('INCR', KEYS[5])
  member = ARGV[6] .. string.format('%016x', seq) .. ARGV[5]
  if old then redis.call('ZREM', KEYS[2], old) end
  redis.call('ZADD', KEYS[2], 0, member)
  redis.call('HSET', KEYS[3], ARGV[5], member)
  redis.call('HSET', KEYS[4], ARGV[5], ARGV[7])
  -- The entry reaches this score only now: any link it has is of a lower one.
  redis.call('HSET', KEYS[6], ARGV[5], ARGV[6] .. ARGV[9])
elseif string.sub(old, 1, 16) == ARGV[6] then
  local link = redis.call('HGET', KEYS[6], ARGV[5])
  if (not link) or ARGV[6] < string.sub(link, 1, 16) then redis.call('HSET', KEYS[6], ARGV[5], ARGV[6] .. ARGV[9]) end
end
return {{ARGV[1], ARGV[2], ARGV[3]}, {member, redis.call('ZRANK', KEYS[2], member), redis.call('ZCARD', KEYS[2])}}
)lua"};
    const std::string& board = replay.board;
    auto value = eval(both,
                      {replayKey(replay.id), boardKey(board, "rank"), boardKey(board, "best"), boardKey(board, "names"),
                       boardKey(board, "seq"), boardKey(board, "replays")},
                      {replay.player, board, std::to_string(replay.score), replay.bytes, player.id,
                       scoreKey(replay.score), player.name, firstStays ? "first" : "best", replay.id});
    if (value.elements.empty() || value.elements[0].elements.size() != 3)
        throw StoreUnavailable("redis: unexpected reply to a replay write");
    const auto& stored = value.elements[0].elements;
    ClaimedScore result{{replay.id, stored[0].text, stored[1].text, toInteger(stored[2]), {}}, std::nullopt};
    if (value.elements.size() == 2) {
        const auto& written = value.elements[1].elements;
        if (written.size() != 3) throw StoreUnavailable("redis: unexpected reply to a score write");
        result.standing = ScoreStanding{scoreFromKey(written[0].text), toInteger(written[1]) + 1, toInteger(written[2])};
    }
    return result;
}

void RedisStore::linkReplay(std::string_view board, std::string_view player, std::int64_t score,
                            std::string_view replayId) {
    eval(linkScript(), {boardKey(board, "replays")}, {std::string(player), scoreKey(score), std::string(replayId)});
}

BoardPage RedisStore::page(std::string_view board, std::string_view mode, int limit, std::string_view player,
                           bool& found) {
    auto value =
        eval(pageScript(),
             {boardKey(board, "rank"), boardKey(board, "best"), boardKey(board, "names"), boardKey(board, "replays")},
             {std::string(mode), std::to_string(limit), std::string(player)});
    return pageFrom(value, found);
}

// Reads pageScript's flat reply: first rank, total, then three elements an entry. With a first
// rank of 7, the entry at i = 2 gets rank 8 and the one at i = 5 rank 9. A first rank of -1 clears
// found.
BoardPage RedisStore::pageFrom(const RedisValue& value, bool& found) {
    if (value.elements.size() < 2) throw StoreUnavailable("redis: unexpected reply to a board read");
    BoardPage result;
    const std::int64_t first = toInteger(value.elements[0]);
    result.total = toInteger(value.elements[1]);
    found = first >= 0;
    for (std::size_t i = 2; i + 2 < value.elements.size(); i += 3) {
        const std::string& member = value.elements[i].text;
        result.entries.push_back({first + 1 + static_cast<std::int64_t>((i - 2) / 3),
                                  member.size() > 32 ? member.substr(32) : "", value.elements[i + 1].text,
                                  scoreFromKey(member), value.elements[i + 2].text});
    }
    return result;
}

BoardPage RedisStore::top(std::string_view board, int limit) {
    bool found = false;
    return page(board, "top", limit, "", found);
}

std::optional<BoardPage> RedisStore::around(std::string_view board, std::string_view player, int limit) {
    bool found = false;
    BoardPage result = page(board, "around", limit, player, found);
    if (!found) return std::nullopt;
    return result;
}

// One script does both because the page needs the player's id, known only once the session is
// read. pageScript's body is pasted into a Lua function whose parameters KEYS and ARGV hide the
// global tables, so that body must take its input from these two alone. page stays empty when the
// player has no entry.
SessionPage RedisStore::sessionAndAround(std::string_view tokenHash, std::string_view board, int limit) {
    // A cluster keeps the session and the board in different slots: two round trips.
    if (client_.clusterMode()) return Store::sessionAndAround(tokenHash, board, limit);
    // KEYS: the token's hash, then the board's keys as pageScript takes them.
    // ARGV: limit. Returns {session} when there is none, else {session, page}.
    static const Script both{std::string(R"lua(
local session = redis.call('HMGET', KEYS[1], 'id', 'name', 'created', 'expires')
if not session[1] then return {session} end
local function page(KEYS, ARGV)
)lua") + pageScript().body + R"lua(
end
return {session, page({KEYS[2], KEYS[3], KEYS[4], KEYS[5]}, {'around', ARGV[1], session[1]})}
)lua"};
    auto value = eval(both,
                      {tokenKey(tokenHash), boardKey(board, "rank"), boardKey(board, "best"), boardKey(board, "names"),
                       boardKey(board, "replays")},
                      {std::to_string(limit)});
    if (value.elements.empty()) throw StoreUnavailable("redis: unexpected reply to a board read");
    SessionPage read{sessionFrom(value.elements[0]), std::nullopt};
    if (read.session && value.elements.size() == 2) {
        bool found = false;
        read.page = pageFrom(value.elements[1], found);
        if (!found) read.page.reset();
    }
    return read;
}

// Rows go out in batches so that no command grows with the whole import. A failure leaves the
// batches before it written.
void RedisStore::importScores(std::string_view board, std::span<const ImportedScore> rows) {
    constexpr std::size_t kBatch = 2000;
    const std::string rank = boardKey(board, "rank"), best = boardKey(board, "best"), names = boardKey(board, "names"),
                      seqKey = boardKey(board, "seq");
    for (std::size_t start = 0; start < rows.size(); start += kBatch) {
        const std::size_t count = std::min(kBatch, rows.size() - start);
        // INCRBY reserves a run of sequence numbers and answers with the last. From 10, a batch of
        // 3 gets 13 back and uses 11, 12 and 13, so rows of equal score rank in the order given
        // and no score posted meanwhile shares a number.
        const auto reserved = checked(client_.run(seqKey, {"INCRBY", seqKey, std::to_string(count)}), "import");
        std::uint64_t seq = static_cast<std::uint64_t>(reserved.integer) - count + 1;
        RedisClient::Command zadd{"ZADD", rank}, bests{"HSET", best}, nameSet{"HSET", names};
        char seqText[17];
        for (std::size_t i = start; i < start + count; ++i) {
            std::snprintf(seqText, sizeof seqText, "%016llx", static_cast<unsigned long long>(seq++));
            // The layout submitScript writes. zadd copies the member before it is moved into
            // bests.
            std::string member = scoreKey(rows[i].score) + seqText + rows[i].player;
            zadd.insert(zadd.end(), {"0", member});
            bests.insert(bests.end(), {rows[i].player, std::move(member)});
            nameSet.insert(nameSet.end(), {rows[i].player, rows[i].name});
        }
        for (const auto& reply : client_.pipeline(rank, {zadd, bests, nameSet})) checked(reply, "import");
    }
}

int RedisStore::raiseProgress(std::string_view player, std::string_view achievement, int progress) {
    auto value = eval(progressScript(), {achievementKey(player)}, {std::string(achievement), std::to_string(progress)});
    return static_cast<int>(toInteger(value));
}

std::vector<AchievementState> RedisStore::achievements(std::string_view player) {
    const std::string key = achievementKey(player);
    auto value = checked(client_.run(key, {"HGETALL", key}), "achievements");
    std::vector<AchievementState> list;
    // HGETALL answers field and value in turn, in no promised order, hence the sort.
    for (std::size_t i = 0; i + 1 < value.elements.size(); i += 2)
        list.push_back({value.elements[i].text, static_cast<int>(toInteger(value.elements[i + 1]))});
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return list;
}

// Counted with plain commands in one round trip (no script), as each write pays it.
std::optional<bool> RedisStore::allowShared(std::string_view key, double limit, int windowSeconds) {
    // The window number stays outside the hash tag, so both counters share a slot and fit one
    // pipeline. No session reply comes first here, so the indexes are one lower than in sessionOf.
    const std::string base = "zz:{rl:" + std::string(key) + "}:";
    const WindowKeys window = windowKeys([&](long long w) { return base + std::to_string(w); }, windowSeconds);
    auto replies = client_.pipeline(window.current, windowCommands(window, windowSeconds));
    for (const auto& reply : replies) checked(reply, "rate limit");
    return windowAllows(replies[0], replies[2], window, limit);
}

void RedisStore::countAdEvent(std::string_view ad, std::string_view kind) {
    // One hash for each ad, one field for each kind; HINCRBY starts a missing field at 0.
    const std::string key = "zz:ad:" + std::string(ad);
    checked(client_.run(key, {"HINCRBY", key, std::string(kind), "1"}), "ad event");
}

std::int64_t RedisStore::adEventCount(std::string_view ad, std::string_view kind) {
    const std::string key = "zz:ad:" + std::string(ad);
    auto value = checked(client_.run(key, {"HGET", key, std::string(kind)}), "ad event");
    return value.type == RedisValue::Type::Nil ? 0 : toInteger(value);
}

}  // namespace service
