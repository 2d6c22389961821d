/*
 * Carries one daily run across a scene reload in a single process-wide state. Arm fixes the date
 * and hands its seed to RunRecord, SceneLoaded makes the start due, and StartDue hands that out
 * once. RunEnded or RunAbandoned disarms; only RunEnded can post, and the stored date limits that
 * to once a day.
 */
#include "run/DailyRun.h"

#include <chrono>
#include <optional>

#include "run/RunRecord.h"
#include "service/daily.hpp"
#include "shared/StoredSettings.h"

namespace {

struct State {
    std::function<std::int64_t()> clock;
    DailyRun::Poster poster;
    bool armed = false;
    bool startDue = false;
    std::string date;
    std::int32_t levelBefore = 1;
    DailyRun::Told told = DailyRun::Told::None;
    std::int32_t score = 0;
};
State g_daily;

std::int64_t now() {
    if (g_daily.clock) return g_daily.clock();
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string DailyRun::Today() { return service::daily::dateOfDay(service::daily::dayAt(now())); }

void DailyRun::SetClock(std::function<std::int64_t()> clock) { g_daily.clock = std::move(clock); }

std::uint64_t DailyRun::SeedOf(const std::string& date) {
    const auto day = service::daily::dayOf(date);
    return day ? service::daily::seedOfDay(*day) : 0;
}

std::int32_t DailyRun::Level() { return service::daily::kLevel; }

void DailyRun::Arm(std::int32_t levelBefore) {
    g_daily.armed = true;
    g_daily.startDue = false;
    // The date is fixed here and RunEnded uses it, so a run that crosses midnight UTC still counts
    // for the day it was armed on.
    g_daily.date = Today();
    g_daily.levelBefore = levelBefore;
    g_daily.told = Told::None;
    RunRecord::SetNextSeed(SeedOf(g_daily.date));
}

bool DailyRun::Active() { return g_daily.armed; }
std::int32_t DailyRun::LevelBefore() { return g_daily.levelBefore; }

// Assigning the flag, not just setting it, also clears a stale start when no run is armed.
void DailyRun::SceneLoaded() { g_daily.startDue = g_daily.armed; }

bool DailyRun::StartDue() {
    if (!g_daily.startDue) return false;
    g_daily.startDue = false;
    return true;
}

bool DailyRun::PostedToday() { return StoredSettings::GetString(postedKey, "") == Today(); }

bool DailyRun::RunEnded(const replay::Replay& r) {
    if (!g_daily.armed) return false;
    // Disarmed before the replay is checked, so a run that fails the check below also ends the
    // daily run.
    g_daily.armed = false;
    g_daily.startDue = false;
    const std::string& date = g_daily.date;
    // Seed and level must both match the armed day; otherwise the score and what the menu tells
    // stay as they were.
    if (r.seed != SeedOf(date) || r.level != Level()) return false;
    // Twelve paths and the door make 13; without the door, 12.
    g_daily.score = r.paths + (r.won ? 1 : 0);
    if (StoredSettings::GetString(postedKey, "") == date) {
        g_daily.told = Told::Practice;
        return true;
    }
    // The day is used up before the post goes out: an answer that never
    // comes does not make the next run count (the service keeps the first
    // score of a day, and an unanswered post is kept and sent again).
    StoredSettings::SetString(postedKey, date);
    StoredSettings::Save();
    g_daily.told = Told::Posted;
    const std::vector<std::uint8_t> bytes = replay::encodeReplay(r);
    // The string only carries bytes: building it from the range keeps zero bytes that a C string
    // would stop at.
    if (g_daily.poster) g_daily.poster(date, g_daily.score, std::string(bytes.begin(), bytes.end()));
    return true;
}

void DailyRun::RunAbandoned() {
    g_daily.armed = false;
    g_daily.startDue = false;
    // Withdraws the seed set by Arm, so that it does not reach an ordinary run.
    RunRecord::SetNextSeed(std::nullopt);
}

DailyRun::Told DailyRun::LastTold() { return g_daily.told; }
std::int32_t DailyRun::LastScore() { return g_daily.score; }
void DailyRun::ClearTold() { g_daily.told = Told::None; }

void DailyRun::SetPoster(Poster poster) { g_daily.poster = std::move(poster); }

void DailyRun::Reset() { g_daily = State{}; }
