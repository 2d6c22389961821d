// The engine: the runtime layer above every module. It composes them (the
// scene, physics, sound, input, settings, the platform) and runs one frame at
// a time (runFrame); the platform decides when frames run
// (platform/platform.h). Components see it as their World (core/world.h),
// through their object's scene; it provides the subsystems there by type.
// The platform's device events come in through the engine's InputSink in the
// input step; the engine owns the one renderer and draws on the platform's
// surface in the draw step.
//
// One frame:
//  1. the main-thread queue is emptied          6. frame steps
//  2. input (script actions, device input)      7. timed routines whose wait is over
//  3. time advances by the frame's duration     8. animation
//  4. start-up steps not yet run                9. drawing
//  5. fixed physics steps (0.02 s by default)  10. removals, settings to disk, reload
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/answers.h"
#include "engine/core/assets.h"
#include "engine/core/math.h"
#include "engine/core/random.h"
#include "engine/core/registry.h"
#include "engine/core/result.h"
#include "engine/core/scene.h"
#include "engine/core/scheduler.h"
#include "engine/core/trace.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/input/input_system.h"
#include "engine/platform/platform.h"
#include "engine/settings/settings.h"
#include "engine/ui/device_input.h"

namespace engine {

struct SceneFile;
class PhysicsWorld;
class AudioSystem;
class SceneRenderer;
struct PixelImage;

// What the program tells the engine. Fill it with designated initializers;
// every field left out has a working default.
struct EngineDesc {
    std::filesystem::path assetDir{};  // the working folder when empty
    // The stored settings' folder. Empty: the platform's data folder of
    // `gameName`; with no name either, the working folder.
    std::filesystem::path dataDir{};
    std::string gameName{};         // names the data folder and the game's own log lines, e.g. "zigzag"
    Vec2 referenceSize{};           // interface design size in pixels; 0: 1080 x 1920
    double frameTime = 1.0 / 60.0;  // fixed frame duration of headless runs, seconds
    double fixedStep = 0.02;        // physics step, seconds; should stay fixed
    std::uint64_t seed = 1;
    bool trace = false;
    bool verbose = false;                 // ordinary log lines on the console without trace too
    std::ostream* out = nullptr;          // standard output when null
    std::ostream* err = nullptr;          // standard error when null
    PlatformBackend* platform = nullptr;  // not owned, outlives the engine; a headless one when null
};

// Several engines may live in one process (tests); each is the world of its own scenes.
class Engine final : public World, private InputSink {
public:
    explicit Engine(EngineDesc desc);
    ~Engine() override;

    Registry& registry() override { return registry_; }
    Assets& assets() override { return *assets_; }
    Trace& trace() override { return trace_; }
    Settings& settings() { return *settings_; }
    Random& random() override { return random_; }
    Scheduler& scheduler() override { return scheduler_; }
    Input& input() { return input_; }
    // Actions, bindings and composites; composites register before the first scene.
    InputSystem& inputSystem() { return inputSystem_; }
    PlatformBackend& platform() { return *platform_; }
    // The description's game name ("" when it gave none).
    const std::string& gameName() const { return gameName_; }
    // The renderer that draws on the platform's surface; null when the
    // platform has none or the renderer could not start (its error was logged).
    SceneRenderer* renderer();
    // Size the interface is designed for, in pixels (see ui/layout.h).
    Vec2 referenceSize() const override { return referenceSize_; }
    PhysicsWorld& physics() { return *physics_; }
    AudioSystem& audio() { return *audio_; }
    Scene& scene() override { return *scene_; }
    bool hasScene() const override { return scene_ != nullptr; }

    // Reads the stored settings (once per process, after the scene file checked out).
    void loadSettings();
    // Reads the input configuration (device_input.h) into inputSystem(), after
    // the composites registered; returns one error line on failure.
    Status loadInputConfig(const std::filesystem::path& file);
    // Reads and checks a scene file; returns one error line on failure.
    Status loadSceneFile(const std::filesystem::path& file);
    const SceneFile* sceneFile() const override { return sceneFile_.get(); }
    // Builds the loaded scene file anew: creation and enable steps of every
    // component, then every start-up step.
    void startScene();
    // The reload at once, between frames: the scene is built anew from the
    // loaded scene file, as reloadScene does at the end of a frame (its timed
    // routines dropped, the physics clock put back); the engine keeps its
    // assets, settings and clock. A scene must have been started.
    void restartScene();
    // Called after each scene tree is built, before its creation steps, in the
    // order added (e.g. to add objects the scene file does not hold).
    void addSceneSetup(std::function<void(Scene&)> setup) override { sceneSetups_.push_back(std::move(setup)); }
    // Called in the input step of every frame (the script player).
    void setInputHook(std::function<void(Engine&)> hook) { inputHook_ = std::move(hook); }
    // Called when a scene event is broadcast.
    using EventListener = std::function<void(std::string_view)>;
    void setEventListener(EventListener listener) override { eventListener_ = std::move(listener); }

    void runFrame();
    bool quitRequested() const { return quitRequested_; }

    // The draw step: draws the scene as it stands on the platform's surface
    // and shows it. False when nothing was drawn (no renderer, a minimised
    // window). Tests call it to draw between frames.
    bool drawFrame();
    // Draws the scene as it stands once more without showing it and reads
    // it back (screenshots); "no frame was drawn" before any frame was.
    Result<PixelImage> captureFrame();

    // Frame counter of the process (0 for the first frame) and game time at
    // the start of the current frame, in seconds.
    std::int64_t frame() const override { return frame_; }
    double time() const override { return time_; }
    // Game time at the start of the next frame.
    double nextFrameTime() const override { return nextTime_; }
    // Duration of the current frame in seconds (already scaled).
    float deltaTime() const override { return static_cast<float>(deltaTime_); }
    float fixedDeltaTime() const override { return static_cast<float>(fixedStep_); }
    // How far the time not yet spent in physics steps reaches into the next
    // step, 0 to 1: drawing places bodies this far from their previous
    // position to their current one.
    float physicsStepFraction() const override;
    void setTimeScale(double scale) { timeScale_ = scale; }
    double timeScale() const { return timeScale_; }

    // Copies a template into the scene at a world position, with no rotation;
    // its components get their creation and enable steps now and their
    // start-up step at the beginning of the next frame.
    GameObject* instantiate(const Template& tpl, Vec3 position) override;
    // Removes an object at the end of the frame, or `delay` seconds later.
    void destroy(GameObject& object, double delay = 0) override;
    void reloadScene() override;
    void quit() override;
    void broadcast(std::string_view event) override;
    void openLink(std::string_view url) override;
    void openBundledPage(std::string_view page) override;
    // Named message with a trace line; see GameObject::sendMessage.
    void traceMessage(const GameObject& target, std::string_view name, std::optional<float> argument) override;
    void traceAnim(const GameObject& target, std::string_view trigger) override;

    // Any thread may post; the work runs on the main thread in step 1 of the
    // next frame, or, inside a DeliveryScope, with that ticket's answer.
    void post(std::function<void()> work) override;
    // Main thread: a promise that a service answers about `seconds` from now
    // (at least one frame); see core/answers.h.
    Ticket expectAnswer(double seconds) override;

    // Runs the steps of components created since the last call (for tests that build scenes by hand).
    void createComponents(GameObject& root) override;

private:
    void onDeviceEvent(const DeviceEvent& event) override;
    bool drawScene();
    void drainQueue();
    void runStartups();
    void runFixedSteps();
    void endFrame();
    void buildScene();
    void runCreation(GameObject& root);

    Registry registry_;
    std::unique_ptr<PlatformBackend> ownPlatform_;  // when the description brought none
    PlatformBackend* platform_;
    Trace trace_;
    std::unique_ptr<Assets> assets_;
    std::unique_ptr<Settings> settings_;
    Random random_;
    Input input_;
    InputSystem inputSystem_;
    DeviceInput deviceInput_;
    Scheduler scheduler_;
    std::unique_ptr<PhysicsWorld> physics_;
    std::unique_ptr<AudioSystem> audio_;
    std::unique_ptr<SceneRenderer> renderer_;  // with a surface only
    // Where the surface's context may move between threads, the renderer
    // makes its programs and textures on this thread while the application
    // goes on here (reading its scene); everything that uses the renderer
    // first waits for it (awaitRenderer).
    std::thread rendererStart_;
    Status rendererStarted_;
    void awaitRenderer();
    std::string gameName_;
    std::unique_ptr<SceneFile> sceneFile_;
    std::unique_ptr<Scene> scene_;
    std::vector<std::function<void(Scene&)>> sceneSetups_;
    std::function<void(Engine&)> inputHook_;
    EventListener eventListener_;
    RemapTable remapScratch_;
    std::vector<Component*> startScratch_;
    // What runStartups last looked at: the scene's tree changes, and whether
    // components were created since.
    std::uint64_t startsLookedAt_ = 0;
    bool startsDue_ = true;

    std::shared_ptr<AnswerBoard> answers_ = std::make_shared<AnswerBoard>();
    std::vector<std::function<void()>> answersRunning_;
    bool answerWaitReported_ = false;
    std::mutex queueMutex_;
    std::vector<std::function<void()>> queue_, queueRunning_;

    Vec2 referenceSize_;
    double frameTime_;
    double fixedStep_;
    double timeScale_ = 1.0;
    std::int64_t frame_ = 0;
    double time_ = 0;
    double nextTime_ = 0;
    double deltaTime_ = 0;
    double physicsAccumulator_ = 0;
    bool reloadRequested_ = false;
    bool quitRequested_ = false;
    bool closeRequested_ = false;  // the platform's Close event: quit at the end of the frame
    bool drewAFrame_ = false;
    bool settingsLoaded_ = false;
};

}  // namespace engine
