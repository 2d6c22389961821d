#include "engine/runtime/engine.h"

#include <algorithm>
#include <cmath>
#include <cassert>
#include <cctype>
#include <iostream>

#include "engine/audio/audio_system.h"
#include "engine/core/component.h"
#include "engine/core/scene_file.h"
#include "engine/core/time.h"
#include "engine/input/device_controls.h"
#include "engine/physics/physics_world.h"
#include "engine/core/file_storage.h"
#include "engine/ui/layout.h"

namespace engine {

namespace {
Engine* g_current = nullptr;
}  // namespace

Engine& Engine::current() {
    assert(g_current && "no engine is running");
    return *g_current;
}

Engine* Engine::currentOrNull() { return g_current; }

Engine::Engine(EngineDesc desc)
    : ownPlatform_(desc.platform ? nullptr : std::make_unique<HeadlessBackend>()),
      platform_(desc.platform ? desc.platform : ownPlatform_.get()),
      trace_(desc.out ? *desc.out : std::cout, desc.err ? *desc.err : std::cerr, desc.trace, desc.verbose),
      random_(desc.seed),
      referenceSize_(desc.referenceSize.x > 0 && desc.referenceSize.y > 0 ? desc.referenceSize
                                                                          : Vec2{kReferenceWidth, kReferenceHeight}),
      frameTime_(desc.frameTime),
      fixedStep_(desc.fixedStep) {
    assert(!g_current && "one engine at a time");
    g_current = this;
    GameObject::restartIdsIfNoneAlive();
    assets_ = std::make_unique<Assets>(desc.assetDir, registry_, platform_->storage());
    std::filesystem::path dataDir = desc.dataDir;
    if (dataDir.empty() && !desc.gameName.empty()) dataDir = platform_->storage().dataFolder(desc.gameName);
    settings_ = std::make_unique<Settings>(std::move(dataDir), platform_->storage(), &trace_);
    physics_ = std::make_unique<PhysicsWorld>(*this);
    audio_ = std::make_unique<AudioSystem>(*this, platform_->makeAudioOutput(), platform_->headless());
    startScratch_.reserve(256);
    inputSystem_.setErrorSink([this](std::string_view line) { trace_.error(line); });
    addDeviceControls(inputSystem_);
}

Engine::~Engine() {
    scene_.reset();
    scheduler_.clear();
    sceneFile_.reset();
    if (settings_) settings_->save();
    trace_.flush();
    g_current = nullptr;
}

void Engine::loadSettings() {
    if (settingsLoaded_) return;
    settingsLoaded_ = true;
    if (Status loaded = settings_->load(); !loaded) trace_.error(loaded.error());
}

Status Engine::loadInputConfig(const std::filesystem::path& file) { return deviceInput_.load(file, inputSystem_); }

Status Engine::loadSceneFile(const std::filesystem::path& file) {
    auto r = readSceneFile(file, registry_, *assets_);
    if (!r) return Error{r.error()};
    sceneFile_ = std::move(*r);
    return {};
}

void Engine::startScene() {
    assert(sceneFile_ && "load a scene file first");
    loadSettings();
    buildScene();
}

void Engine::runCreation(GameObject& root) {
    // Creation, then enable when on; order of the tree.
    const bool active = root.activeInHierarchy();
    // By index: a creation step may add components to its own object.
    for (std::size_t i = 0; i < root.components().size(); ++i) {
        Component* c = root.components()[i].get();
        if (c->created_) continue;
        c->created_ = true;
        c->onCreate();
        if (active && c->gameObject().activeInHierarchy()) c->onEnable();
    }
    for (std::size_t i = 0; i < root.children().size(); ++i) runCreation(*root.children()[i]);
}

void Engine::createComponents(GameObject& root) { runCreation(root); }

void Engine::buildScene() {
    scene_ = std::make_unique<Scene>(*this, sceneFile_->name);
    for (auto& root : cloneTrees(sceneFile_->roots, remapScratch_)) scene_->adopt(std::move(root));
    for (const auto& setup : sceneSetups_) setup(*scene_);
    for (std::size_t i = 0; i < scene_->roots().size(); ++i) runCreation(*scene_->roots()[i]);
    runStartups();
    trace_.line("scene", scene_->name());
}

void Engine::runStartups() {
    // Only components still waiting for their start-up step are looked at;
    // a start-up step may create objects, whose components start next frame.
    std::vector<Component*>& waiting = scene_->unstarted();
    startScratch_.clear();
    for (Component* c : waiting)
        if (!c->started_ && c->created_ && !c->removed_ && c->gameObject().activeInHierarchy())
            startScratch_.push_back(c);
    if (startScratch_.empty()) return;
    for (Component* c : startScratch_) c->started_ = true;
    std::erase_if(waiting, [](Component* c) { return c->started_; });
    for (Component* c : startScratch_) {
        if (c->removed_) continue;
        c->start();
    }
}

void Engine::runFixedSteps() {
    physicsAccumulator_ += deltaTime_;
    while (timeReached(physicsAccumulator_, fixedStep_)) {
        physicsAccumulator_ -= fixedStep_;
        physics_->recordPreviousPositions(*scene_);
        const auto& comps = scene_->fixedUpdaters();
        for (std::size_t i = 0; i < comps.size(); ++i) {
            Component* c = comps[i];
            if (c->started_ && !c->removed_ && c->gameObject().activeInHierarchy()) c->fixedUpdate();
        }
        physics_->step(*scene_, static_cast<float>(fixedStep_));
    }
}

float Engine::physicsStepFraction() const {
    if (fixedStep_ <= 0) return 1.0f;
    return static_cast<float>(std::clamp(physicsAccumulator_ / fixedStep_, 0.0, 1.0));
}

void Engine::runFrame() {
    assert(scene_ && "start a scene first");
    time_ = nextTime_;
    trace_.setFrame(frame_, time_);

    drainQueue();

    input_.beginFrame();
    inputSystem_.beginFrame();
    platform_->pollInput(*this);
    deviceInput_.apply(*this);
    if (inputHook_) inputHook_(*this);

    double dt = platform_->headless() ? frameTime_ : std::min(platform_->elapsedSeconds(), 1.0 / 3.0);
    dt *= timeScale_;
    deltaTime_ = dt;
    nextTime_ = time_ + dt;

    runStartups();
    runFixedSteps();

    {
        const auto& comps = scene_->updaters();
        for (std::size_t i = 0; i < comps.size(); ++i) {
            Component* c = comps[i];
            if (c->started_ && !c->removed_ && c->gameObject().activeInHierarchy()) c->update();
        }
    }

    scheduler_.resume(frame_, time_);

    {
        const auto& comps = scene_->animated();
        const auto step = static_cast<float>(deltaTime_);
        for (std::size_t i = 0; i < comps.size(); ++i) {
            Component* c = comps[i];
            if (c->started_ && !c->removed_ && c->gameObject().activeInHierarchy()) c->animationStep(step);
        }
    }

    audio_->update(deltaTime_);
    platform_->draw(*this);
    endFrame();
    ++frame_;
}

void Engine::endFrame() {
    scene_->processRemovals(time_);
    settings_->save();
    if (platform_->closeRequested() && !quitRequested_) quit();
    if (reloadRequested_) {
        reloadRequested_ = false;
        scheduler_.clear();
        scene_.reset();
        physicsAccumulator_ = 0;
        buildScene();
    }
}

GameObject* Engine::instantiate(const Template& tpl, Vec3 position) {
    assert(scene_ && tpl.root);
    auto copy = cloneTree(*tpl.root, remapScratch_);
    copy->setLocalPosition(position);
    copy->setLocalRotation(Mat3{});
    GameObject& root = scene_->adopt(std::move(copy));
    if (trace_.enabled())
        trace_.line("spawn", std::to_string(root.id()) + " " + tpl.name + " " + Trace::number(position.x) + " " +
                                 Trace::number(position.y) + " " + Trace::number(position.z));
    runCreation(root);
    return &root;
}

void Engine::destroy(GameObject& object, double delay) {
    if (object.scene() != scene_.get() || !scene_) return;
    scene_->requestRemoval(object, time_ + std::max(0.0, delay));
}

void Engine::reloadScene() {
    trace_.line("reload", "");
    reloadRequested_ = true;
}

void Engine::quit() {
    trace_.line("quit", "");
    quitRequested_ = true;
}

void Engine::broadcast(std::string_view event) {
    trace_.line("event", event);
    if (eventListener_) eventListener_(event);
}

void Engine::openLink(std::string_view url) {
    auto startsWith = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        return true;
    };
    const bool schemeOk = startsWith("http://") || startsWith("https://");
    const bool textOk = std::none_of(url.begin(), url.end(), [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return u <= 0x20 || u == 0x7f;
    });
    const std::size_t hostStart = url.find("//") == std::string_view::npos ? url.size() : url.find("//") + 2;
    const bool hostOk = hostStart < url.size() && url[hostStart] != '/';
    if (!schemeOk || !textOk || !hostOk) {
        trace_.error("link: refused '" + std::string(url) + "': only http and https addresses are opened");
        return;
    }
    if (Status opened = platform_->openLink(url); !opened) {
        trace_.error("link: " + std::string(url) + ": " + opened.error());
        return;
    }
    trace_.line("link", url);
}

void Engine::traceMessage(const GameObject& target, std::string_view name, std::optional<float> argument) {
    if (!trace_.enabled()) return;
    std::string details = std::to_string(target.id());
    details += ' ';
    details += name;
    if (argument) {
        details += ' ';
        details += Trace::number(*argument);
    }
    trace_.line("message", details);
}

void Engine::traceAnim(const GameObject& target, std::string_view trigger) {
    if (!trace_.enabled()) return;
    trace_.line("anim", std::to_string(target.id()) + " " + std::string(trigger));
}

void Engine::post(std::function<void()> work) {
    if (answers_->postInScope(work)) return;
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(work));
}

Ticket Engine::expectAnswer(double seconds) {
    const double step = platform_->headless() ? frameTime_ : 1.0 / 60.0;
    const auto frames = static_cast<std::int64_t>(std::ceil(std::max(0.0, seconds) / step - 1e-9));
    return answers_->expect(frame_ + std::max<std::int64_t>(1, frames));
}

void Engine::drainQueue() {
    {
        std::lock_guard lock(queueMutex_);
        queueRunning_.swap(queue_);
    }
    for (auto& work : queueRunning_) work();
    queueRunning_.clear();
    // Headless frames wait for the answers due now, so that they land in the
    // same frame on every run; a window never waits.
    constexpr double kMaxAnswerWait = 30;
    const bool waitForDue = platform_->headless();
    if (!answers_->takeDue(frame_, waitForDue, kMaxAnswerWait, answersRunning_) && !answerWaitReported_) {
        answerWaitReported_ = true;
        trace_.error("services: an answer due in frame " + std::to_string(frame_) + " did not come in " +
                     std::to_string(static_cast<int>(kMaxAnswerWait)) + " s; going on without waiting for it");
    }
    for (auto& work : answersRunning_) work();
    answersRunning_.clear();
}

}  // namespace engine
