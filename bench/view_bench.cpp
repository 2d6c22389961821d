// What the player sees of the run at several screen shapes: the built-in
// player wins levels 1 to 6 for each of 12 seeds, and every frame of its runs
// is read through the camera's own view (the scene's camera at the shape's
// aspect) and the world's bend, as the renderer draws it. Prints one line of
// the table per shape:
//
//   - tiles ahead: how many tiles of the route ahead of the figure (along its
//     heading, onto the newest path at its branch) lie on screen one after
//     the other, median over the frames of the runs;
//   - branch lead: for every turn, from the first frame that shows the new
//     path's first tile to the latest tap that still takes the figure onto
//     it, median / 10th percentile / least, and the share of turns with less
//     than 0.3 s;
//   - the frames in which the figure's drawn centre was outside the view;
//   - the smallest drawn size of the figure's tile, over the short side;
//   - in steady running (straight for at least 1 s before and 2 s after), the
//     world's motion on screen from one frame to the next: the largest
//     deviation from its mean within one straight stretch.
//
// Usage: view_bench [SEEDS]   (12 seeds unless given)
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/platform/platform.h"
#include "engine/render/view.h"
#include "engine/runtime/engine.h"
#include "engine/statemachine/state_machines.h"
#include "run/Autoplay.h"
#include "run/CreatePlatform.h"
#include "run/GameManager.h"
#include "run/GlobalValue.h"
#include "run/PlayerController.h"
#include "setup/game_setup.h"

namespace {

using engine::Vec2;
using engine::Vec3;

// A tap still takes the figure onto a new path until this long after the
// figure crosses the branch tile's centre, where the built-in player taps:
// the feel bench's window for the nearest branch closes 0.534 s after the
// wall sound, and the figure crosses that branch's centre about 0.43 s after it.
constexpr double kLateTap = 0.10;
constexpr float kTileReach = 2;  // from a tile's centre to its corners, along x and z

struct Shape {
    const char* name;
    int width, height;
};

// A headless platform that shows a surface of the shape measured.
class ShapedBackend final : public engine::HeadlessBackend {
public:
    explicit ShapedBackend(engine::SurfaceSize size) : size_(size) {}
    engine::SurfaceSize surfaceSize() const override { return size_; }

private:
    engine::SurfaceSize size_;
};

struct Tile {
    Vec3 at;                           // the tile's laid centre
    const engine::GameObject* floor;   // what is drawn of it
};

struct Sample {
    double time;
    int heading;   // 0 still, else a code of the diagonal run along
    float motion;  // pixels the world moved on screen since the previous frame
};

struct Results {
    std::vector<double> leads;  // seconds, one a turn
    std::vector<int> ahead;     // tiles, one a frame
    std::int64_t playingFrames = 0, outside = 0;
    float smallestTile = 1e9f;
    std::vector<float> stretchDeviation;  // one a steady stretch
};

int sign(float v) { return v > 1e-4f ? 1 : v < -1e-4f ? -1 : 0; }

const Tile* tileAt(const std::vector<Tile>& tiles, float x, float z) {
    for (const Tile& t : tiles)
        if (std::fabs(t.at.x - x) < 0.5f && std::fabs(t.at.z - z) < 0.5f) return &t;
    return nullptr;
}

class Run {
public:
    Run(const Shape& shape, std::uint64_t seed, Results& results) : shape_(shape), results_(results) {
        dir_ = std::filesystem::temp_directory_path() /
               ("zigzag_view_bench_" + std::to_string(::getpid()) + "_" + std::to_string(seed));
        std::filesystem::remove_all(dir_);
        GlobalValue::ResetForTests();
        backend_ = std::make_unique<ShapedBackend>(engine::SurfaceSize{shape.width, shape.height});
        engine_ = std::make_unique<engine::Engine>(engine::EngineDesc{.assetDir = ZIGZAG_ASSET_DIR,
                                                                      .dataDir = dir_,
                                                                      .seed = seed,
                                                                      .out = &out_,
                                                                      .err = &out_,
                                                                      .platform = backend_.get()});
        registerGameComponents(engine_->registry());
        initializeGame(*engine_);
        machines_ = installStateMachines(*engine_);
        if (!engine_->loadSceneFile(std::filesystem::path(ZIGZAG_ASSET_DIR) / "scenes" / "game.json").ok()) {
            std::fprintf(stderr, "view_bench: the game's scene did not load\n");
            std::exit(1);
        }
        installAutoplay(*engine_, AutoplayOptions{6});
        engine_->startScene();
    }
    ~Run() {
        machines_.reset();
        engine_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Plays until the six levels are won; false when the player gave up.
    bool play() {
        while (!autoplayFinished() && engine_->frame() < 400000) {
            engine_->runFrame();
            look();
        }
        finishStretches();
        return Autoplay::LevelsWon() == 6;
    }

private:
    float w() const { return static_cast<float>(shape_.width); }
    float h() const { return static_cast<float>(shape_.height); }

    void look() {
        engine::Engine& e = *engine_;
        const std::optional<engine::View> view = engine::sceneView(e.scene(), w() / h());
        const PlayerController* player = e.scene().findFirst<PlayerController>();
        if (!view || !player) return;
        const float fraction = e.physicsStepFraction();
        const double now = e.time();
        const engine::GameObject& figure = player->gameObject();
        const bool playing = GameManager::CurrentState() == GameState::Playing && figure.activeInHierarchy() &&
                             figure.position().y > -0.5f;

        tiles_.clear();
        e.scene().forEachObject([&](engine::GameObject& o) {
            if (!o.activeInHierarchy() || o.removalPending() || !o.findComponentOfClass("Platform")) return;
            const engine::GameObject* floor = o.findChild("Floor");
            tiles_.push_back({o.position(), floor ? floor : &o});
        });
        const auto onScreen = [&](const engine::GameObject& o) {
            return engine::screenPosition(*view, o, fraction, w(), h()).has_value();
        };

        // The newest path and the turn onto it.
        const CreatePlatform* generator = CreatePlatform::instance.get();
        const engine::GameObject* first =
            generator && !generator->listPath.empty() ? generator->listPath.front().get() : nullptr;
        const std::uint64_t firstId = first ? first->id() : 0;
        if (firstId != newestId_) {
            newestId_ = firstId;
            // Paths laid in the menu are the run's first; a path laid in a run is a turn to come.
            turn_.reset();
            if (first && GameManager::CurrentState() == GameState::Playing) turn_ = Turn{firstId, {}, {}};
        }
        if (turn_ && !turn_->seen && first && onScreen(first->findChild("Floor") ? *first->findChild("Floor") : *first))
            turn_->seen = now;
        if (turn_ && !turn_->latest && playing && e.input().anyDown()) turn_->latest = now + kLateTap;
        if (turn_ && turn_->latest && now >= *turn_->latest) {
            results_.leads.push_back(turn_->seen && *turn_->seen <= *turn_->latest ? *turn_->latest - *turn_->seen : 0);
            turn_.reset();
        }

        // Where the figure is drawn, which way it runs.
        const Vec3 drawn = engine::drawnPosition(figure, fraction);
        const int dx = sign(drawn.x - lastDrawn_.x), dz = sign(drawn.z - lastDrawn_.z);
        const bool moving = haveLast_ && dx != 0 && dz != 0;
        lastDrawn_ = drawn;
        haveLast_ = true;

        // The world's motion: the ground point at the centre of the last view, seen now.
        float motion = 0;
        if (lastView_) {
            const auto p = view->toScreen(lastView_->bend.origin, w(), h());
            if (p) motion = std::hypot(p->x - w() / 2, p->y - h() / 2);
        }
        lastView_ = view;
        samples_.push_back({now, playing && moving ? (dx + 2) * 4 + (dz + 2) : 0, motion});
        if (!playing) return;

        ++results_.playingFrames;
        if (!engine::screenPoint(*view, drawn, engine::bendOffset(figure), w(), h())) ++results_.outside;

        // The figure's tile: its drawn size.
        const Tile* under = nullptr;
        for (const Tile& t : tiles_)
            if (std::fabs(t.at.x - drawn.x) + std::fabs(t.at.z - drawn.z) <= kTileReach) under = &t;
        if (under) {
            const Vec2 bend = engine::bendOffset(*under->floor);
            float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
            bool all = true;
            for (const Vec3 d : {Vec3{kTileReach, 0, 0}, Vec3{-kTileReach, 0, 0}, Vec3{0, 0, kTileReach},
                                 Vec3{0, 0, -kTileReach}}) {
                const auto q = view->toScreen(view->bend.apply(under->at + d, bend), w(), h());
                if (!q) {
                    all = false;
                    break;
                }
                minX = std::min(minX, q->x), maxX = std::max(maxX, q->x);
                minY = std::min(minY, q->y), maxY = std::max(maxY, q->y);
            }
            if (all)
                results_.smallestTile =
                    std::min(results_.smallestTile, std::min(maxX - minX, maxY - minY) / std::min(w(), h()));
        }

        // The route ahead, tile by tile, onto the newest path at its branch.
        if (!moving || !under) return;
        const Tile* branchTo = nullptr;  // the newest path's first tile
        int toX = 0, toZ = 0;            // and its direction
        if (generator && generator->listPath.size() >= 2) {
            const engine::GameObject* second = generator->listPath[1].get();
            if (first && second) {
                branchTo = tileAt(tiles_, first->position().x, first->position().z);
                toX = sign(second->position().x - first->position().x);
                toZ = sign(second->position().z - first->position().z);
            }
        }
        const float fx = static_cast<float>(2 * toX), fz = static_cast<float>(2 * toZ);
        int hx = dx, hz = dz, count = 0;
        const Tile* at = under;
        for (int i = 0; i < 40; ++i) {
            const Tile* next = nullptr;
            if (branchTo && hz < 0 && std::fabs(at->at.x + fx - branchTo->at.x) < 0.5f &&
                std::fabs(at->at.z + fz - branchTo->at.z) < 0.5f) {
                next = branchTo;
                hx = toX, hz = toZ;
            } else {
                next = tileAt(tiles_, at->at.x + 2 * static_cast<float>(hx), at->at.z + 2 * static_cast<float>(hz));
            }
            if (!next || !onScreen(*next->floor)) break;
            ++count;
            at = next;
        }
        results_.ahead.push_back(count);
    }

    // Straight stretches: the frames at least 1 s after the stretch began and
    // 2 s before it ended.
    void finishStretches() {
        std::size_t begin = 0;
        for (std::size_t i = 1; i <= samples_.size(); ++i) {
            if (i < samples_.size() && samples_[i].heading == samples_[begin].heading) continue;
            if (samples_[begin].heading != 0) {
                const double from = samples_[begin].time + 1.0, to = samples_[i - 1].time - 2.0;
                std::vector<float> m;
                for (std::size_t k = begin; k < i; ++k)
                    if (samples_[k].time >= from && samples_[k].time <= to) m.push_back(samples_[k].motion);
                if (m.size() >= 10) {
                    double mean = 0;
                    for (float v : m) mean += v;
                    mean /= static_cast<double>(m.size());
                    double worst = 0;
                    for (float v : m) worst = std::max(worst, std::fabs(v - mean) / std::max(mean, 1e-6));
                    results_.stretchDeviation.push_back(static_cast<float>(worst));
                }
            }
            begin = i;
        }
    }

    struct Turn {
        std::uint64_t id;
        std::optional<double> seen, latest;
    };

    Shape shape_;
    Results& results_;
    std::filesystem::path dir_;
    std::ostringstream out_;
    std::unique_ptr<ShapedBackend> backend_;
    std::unique_ptr<engine::Engine> engine_;
    std::unique_ptr<engine::StateMachines> machines_;
    std::vector<Tile> tiles_;
    std::vector<Sample> samples_;
    std::optional<engine::View> lastView_;
    std::uint64_t newestId_ = 0;
    std::optional<Turn> turn_;
    Vec3 lastDrawn_{};
    bool haveLast_ = false;
};

template <class T>
T quantile(std::vector<T> v, double q) {
    if (v.empty()) return T{};
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 12;
    const Shape shapes[] = {{"9:20", 360, 800},
                            {"9:16", 1080, 1920},
                            {"3:4", 768, 1024},
                            {"16:9", 1280, 720},
                            {"21:9", 2520, 1080}};
    std::printf("built-in player, levels 1-6, seeds 1-%d; every tile through the camera's view and the bend\n\n",
                seeds);
    std::printf("| shape | tiles ahead on screen (median) | branch on screen -> latest tap (median / p10 / least) "
                "| turns under 0.3 s | frames with the figure outside | smallest tile (of the short side) "
                "| steady motion, worst deviation from its mean |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    int failed = 0;
    for (const Shape& s : shapes) {
        Results r;
        for (int seed = 1; seed <= seeds; ++seed) {
            Run run(s, static_cast<std::uint64_t>(seed), r);
            if (!run.play()) {
                std::fprintf(stderr, "view_bench: %s seed %d: the built-in player did not win six levels\n", s.name,
                             seed);
                ++failed;
            }
        }
        const auto under = std::count_if(r.leads.begin(), r.leads.end(), [](double l) { return l < 0.3; });
        const double least = r.leads.empty() ? 0 : *std::min_element(r.leads.begin(), r.leads.end());
        const float worstMotion =
            r.stretchDeviation.empty() ? 0 : *std::max_element(r.stretchDeviation.begin(), r.stretchDeviation.end());
        std::printf("| %s (%dx%d) | %d | %.2f s / %.2f s / %.2f s (%zu turns) | %.0f %% | %lld of %lld | %.1f %% "
                    "| %.1f %% (median stretch %.1f %%, %zu stretches) |\n",
                    s.name, s.width, s.height, quantile(r.ahead, 0.5), quantile(r.leads, 0.5),
                    quantile(r.leads, 0.1), least, r.leads.size(),
                    r.leads.empty() ? 0.0 : 100.0 * static_cast<double>(under) / static_cast<double>(r.leads.size()),
                    static_cast<long long>(r.outside), static_cast<long long>(r.playingFrames),
                    r.smallestTile * 100, worstMotion * 100, quantile(r.stretchDeviation, 0.5) * 100,
                    r.stretchDeviation.size());
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}
