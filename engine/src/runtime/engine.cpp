/*
 * Builds a scene from a loaded scene file and advances it one frame at a time. The order of use is
 * loadSceneFile, startScene, then runFrame over and over. A frame runs posted work and due
 * answers, takes input, starts waiting components, and goes on through physics, updates, scheduled
 * work, animation, audio and drawing. Removals, reloads and window closing are only noted during
 * the frame and carried out in endFrame, when no component list is being walked. The renderer may
 * still be starting on a thread of its own, so code that needs it goes through awaitRenderer
 * first.
 */
#include "engine/runtime/engine.h"

#include <algorithm>
#include <cmath>
#include <cassert>
#include <cctype>
#include <filesystem>
#include <iostream>

#include "engine/audio/audio_system.h"
#include "engine/core/component.h"
#include "engine/core/scene_file.h"
#include "engine/core/time.h"
#include "engine/input/device_controls.h"
#include "engine/physics/physics_world.h"
#include "engine/core/file_storage.h"
#include "engine/render/scene_renderer.h"
#include "engine/ui/layout.h"

namespace engine {

// A platform passed in is borrowed and has to outlive the engine, whose destructor still uses it;
// without one the engine owns a HeadlessBackend. The reference size is taken whole or not at all:
// 1920 x 0 falls back to both default sides.
Engine::Engine(EngineDesc desc)
    : ownPlatform_(desc.platform ? nullptr : std::make_unique<HeadlessBackend>()),
      platform_(desc.platform ? desc.platform : ownPlatform_.get()),
      trace_(desc.out ? *desc.out : std::cout, desc.err ? *desc.err : std::cerr, desc.trace, desc.verbose),
      random_(desc.seed),
      gameName_(desc.gameName),
      referenceSize_(desc.referenceSize.x > 0 && desc.referenceSize.y > 0 ? desc.referenceSize
                                                                          : Vec2{kReferenceWidth, kReferenceHeight}),
      frameTime_(desc.frameTime),
      fixedStep_(desc.fixedStep) {
    GameObject::restartIdsIfNoneAlive();
    assets_ = std::make_unique<Assets>(desc.assetDir, registry_, platform_->storage());
    std::filesystem::path dataDir = desc.dataDir;
    // An explicit data folder wins over the one derived from the game name; with neither, the path
    // stays empty.
    if (dataDir.empty() && !desc.gameName.empty()) dataDir = platform_->storage().dataFolder(desc.gameName);
    settings_ = std::make_unique<Settings>(std::move(dataDir), platform_->storage(), &trace_);
    physics_ = std::make_unique<PhysicsWorld>(trace_);
    audio_ = std::make_unique<AudioSystem>(trace_, platform_->makeAudioOutput(), platform_->headless());
    provide<PhysicsWorld>(*physics_);
    provide<AudioSystem>(*audio_);
    provide<Input>(input_);
    provide<InputSystem>(inputSystem_);
    provide<Settings>(*settings_);
    provide<PlatformBackend>(*platform_);
    startScratch_.reserve(256);
    inputSystem_.setErrorSink([this](std::string_view line) { trace_.error(line); });
    addDeviceControls(inputSystem_);
    // A GL context can be current on one thread at a time, so this thread must release it before
    // the worker can take it. If the release fails, the renderer starts right here instead.
    if (DrawSurface* surface = platform_->surface(); surface && surface->makeCurrent()) {
        renderer_ = std::make_unique<SceneRenderer>();
        if (surface->release()) {
            // The asset folder is copied into the thread because desc is gone once the constructor
            // returns, while init may still be running.
            rendererStart_ = std::thread([this, surface, assetDir = desc.assetDir] {
                surface->makeCurrent();
                rendererStarted_ = renderer_->init(assetDir);
                // Handed back here so that awaitRenderer can make the context current on its own
                // thread after the join.
                surface->release();
            });
        } else {
            rendererStarted_ = renderer_->init(desc.assetDir);
            awaitRenderer();
        }
    }
}

// Until the join, renderer_ and rendererStarted_ belong to the start-up thread; nothing else may
// read them without coming through here. Later calls find nothing to join and cost next to
// nothing.
void Engine::awaitRenderer() {
    if (rendererStart_.joinable()) {
        rendererStart_.join();
        platform_->surface()->makeCurrent();
    }
    // Dropping the failed renderer also keeps the error from being reported again: the next call
    // finds a null pointer.
    if (renderer_ && !rendererStarted_) {
        trace_.error(rendererStarted_.error() + "; nothing is drawn");
        renderer_.reset();
    }
}

SceneRenderer* Engine::renderer() {
    awaitRenderer();
    return renderer_.get();
}

Engine::~Engine() {
    // The start-up thread uses members of this object, so it has to end before any of them is torn
    // down.
    awaitRenderer();
    if (renderer_) {
        // Its GL objects go while the surface's context is current.
        platform_->surface()->makeCurrent();
        renderer_.reset();
    }
    scene_.reset();
    scheduler_.clear();
    sceneFile_.reset();
    // Saved after the scene is gone, so that settings changed while its objects were being
    // destroyed are still written.
    if (settings_) settings_->save();
    trace_.flush();
}

void Engine::loadSettings() {
    if (settingsLoaded_) return;
    // Set before the load, so a failing load is reported once and not tried again.
    settingsLoaded_ = true;
    if (Status loaded = settings_->load(); !loaded) trace_.error(loaded.error());
}

Status Engine::loadInputConfig(const std::filesystem::path& file) { return deviceInput_.load(file, inputSystem_); }

// On failure the scene file loaded earlier stays in place. On success a running scene is not
// touched; the new file takes effect at the next buildScene.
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

// Walks depth first, an object's own components before its children. The created_ flag lets a tree
// be walked more than once, as happens when a creation step instantiates objects that the outer
// walk reaches later.
void Engine::runCreation(GameObject& root) {
    // Creation, then enable when on; order of the tree.
    const bool active = root.activeInHierarchy();
    // By index: a creation step may add components to its own object.
    for (std::size_t i = 0; i < root.components().size(); ++i) {
        Component* c = root.components()[i].get();
        if (c->created_) continue;
        // Set before onCreate, so a nested walk started from there does not create the component a
        // second time.
        c->created_ = true;
        startsDue_ = true;
        c->onCreate();
        // Asked again after onCreate, which may have switched the object off.
        if (active && c->gameObject().activeInHierarchy()) c->onEnable();
    }
    for (std::size_t i = 0; i < root.children().size(); ++i) runCreation(*root.children()[i]);
}

void Engine::createComponents(GameObject& root) { runCreation(root); }

// Clones the loaded trees and leaves the originals alone, so a restart begins from the same state.
// All roots are adopted and the setups run before the first onCreate, which can therefore find
// objects of any root.
void Engine::buildScene() {
    scene_ = std::make_unique<Scene>(*this, sceneFile_->name);
    for (auto& root : cloneTrees(sceneFile_->roots, remapScratch_)) scene_->adopt(std::move(root));
    for (const auto& setup : sceneSetups_) setup(*scene_);
    // By index with the size read each time, since a creation step may add roots to the scene.
    for (std::size_t i = 0; i < scene_->roots().size(); ++i) runCreation(*scene_->roots()[i]);
    runStartups();
    trace_.line("scene", scene_->name());
}

void Engine::runStartups() {
    // Only components still waiting for their start-up step are looked at;
    // a start-up step may create objects, whose components start next frame.
    // One waiting on a switched-off object can only become ready when the
    // tree changes (taken in, removed, added to, switched) or a component is
    // created: without one since the last look, there is nothing new to start.
    if (!startsDue_ && scene_->treeChanges() == startsLookedAt_) return;
    // Both marks are taken before any start() runs, so a component created or a tree changed by
    // one of them brings a new look next frame.
    startsDue_ = false;
    startsLookedAt_ = scene_->treeChanges();
    std::vector<Component*>& waiting = scene_->unstarted();
    startScratch_.clear();
    for (Component* c : waiting)
        if (!c->started_ && c->created_ && !c->removed_ && c->gameObject().activeInHierarchy())
            startScratch_.push_back(c);
    if (startScratch_.empty()) return;
    // The batch is marked and taken off the waiting list before the first start(), because a start
    // may create objects and so add to that same list.
    for (Component* c : startScratch_) c->started_ = true;
    std::erase_if(waiting, [](Component* c) { return c->started_; });
    for (Component* c : startScratch_) {
        // An earlier start in this batch may have removed this component.
        if (c->removed_) continue;
        c->start();
    }
}

// Turns uneven frame times into equal physics steps and carries the remainder over. With a step of
// 0.02 and nothing carried, a frame of 0.05 runs two steps and leaves about 0.01.
void Engine::runFixedSteps() {
    physicsAccumulator_ += deltaTime_;
    while (timeReached(physicsAccumulator_, fixedStep_)) {
        physicsAccumulator_ -= fixedStep_;
        // Recorded before fixedUpdate and the step can move anything, so these are the positions
        // at the end of the previous step.
        physics_->recordPreviousPositions(*scene_);
        const auto& comps = scene_->fixedUpdaters();
        for (std::size_t i = 0; i < comps.size(); ++i) {
            Component* c = comps[i];
            // A fixedUpdate may add components to the list being walked; they are not started yet,
            // so they are passed over until runStartups has seen them.
            if (c->started_ && !c->removed_ && c->gameObject().activeInHierarchy()) c->fixedUpdate();
        }
        physics_->step(*scene_, static_cast<float>(fixedStep_));
    }
}

// How far the leftover time reaches into the next step, for the renderer: 0.01 left of a 0.02 step
// gives 0.5. The clamp covers a remainder that rounding leaves just outside the range.
float Engine::physicsStepFraction() const {
    if (fixedStep_ <= 0) return 1.0f;
    return static_cast<float>(std::clamp(physicsAccumulator_ / fixedStep_, 0.0, 1.0));
}

void Engine::runFrame() {
    assert(scene_ && "start a scene first");
    // Time stands still within a frame. The delta worked out below only moves the next one: a
    // frame at 1.00 with a delta of 0.02 is followed by one at 1.02.
    time_ = nextTime_;
    trace_.setFrame(frame_, time_);

    drainQueue();

    // Both begin their frame before pumpEvents, whose events come back through onDeviceEvent and
    // write into these two objects.
    input_.beginFrame();
    inputSystem_.beginFrame();
    platform_->pumpEvents(*this);
    const SurfaceSize surface = platform_->surfaceSize();
    deviceInput_.apply(input_, inputSystem_, scene_.get(), static_cast<float>(surface.width),
                       static_cast<float>(surface.height));
    // The hook runs after device input and before any component, so what it changes is seen by
    // this frame's updates.
    if (inputHook_) inputHook_(*this);

    // Headless runs use a fixed delta so that they repeat exactly. With a window, a stall of 2 s
    // counts as a third of a second, which bounds the physics steps to catch up on; timeScale_ is
    // applied after this cap.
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
    // Someone may be reading the trace while playing: a frame's lines go out with it.
    if (!platform_->headless()) trace_.flush();
    drawFrame();
    endFrame();
    ++frame_;
}

void Engine::endFrame() {
    scene_->processRemovals(time_);
    settings_->save();
    // closeRequested_ stays set, so the second test keeps quit from being called again at the end
    // of each later frame.
    if (closeRequested_ && !quitRequested_) quit();
    if (reloadRequested_) restartScene();
}

// Replaces the scene at once, which is why reloadScene only sets a flag and leaves the call to
// endFrame. Frame number and time run on; only the physics remainder starts from zero.
void Engine::restartScene() {
    assert(scene_ && "start a scene first");
    // Cleared first, so a reload asked for while the new scene is being built is kept for the next
    // endFrame.
    reloadRequested_ = false;
    scheduler_.clear();
    scene_.reset();
    physicsAccumulator_ = 0;
    buildScene();
}

void Engine::onDeviceEvent(const DeviceEvent& event) {
    using Kind = DeviceEvent::Kind;
    switch (event.kind) {
        case Kind::Press:
        case Kind::Release:
            // Controls the input system does not have are no one's concern.
            if (const int control = inputSystem_.controlIndex(event.control); control >= 0) {
                if (event.kind == Kind::Press) inputSystem_.pressControl(control);
                else inputSystem_.releaseControl(control);
            }
            break;
        case Kind::Stick:
            if (inputSystem_.controlIndex(event.control) >= 0) inputSystem_.setStick(event.control, {event.x, event.y});
            break;
        case Kind::Pointer: input_.setPointer({event.x, event.y, event.width, event.height}); break;
        case Kind::PointerGone: input_.clearPointer(); break;
        case Kind::Close: closeRequested_ = true; break;
    }
}

// Draws without presenting, so drawFrame can show the result and captureFrame can read it back.
bool Engine::drawScene() {
    awaitRenderer();
    DrawSurface* surface = platform_->surface();
    // The order of the tests matters: surface may be null, but a renderer exists only where there
    // was a surface.
    if (!renderer_ || !scene_ || !surface->makeCurrent()) return false;
    const SurfaceSize size = surface->size();
    if (size.width <= 0 || size.height <= 0) return false;  // minimised
    renderer_->draw({
        .scene = scene_.get(),
        .width = size.width,
        .height = size.height,
        .stepFraction = physicsStepFraction(),
        .referenceSize = referenceSize_,
        .assets = assets_.get(),
    });
    return true;
}

bool Engine::drawFrame() {
    if (!drawScene()) return false;
    platform_->surface()->present();
    drewAFrame_ = true;
    return true;
}

Result<PixelImage> Engine::captureFrame() {
    // A shown window buffer cannot be read back: the same state is drawn
    // once more and read before anything shows it.
    if (!drewAFrame_ || !drawScene()) return Error{"no frame was drawn"};
    PixelImage image;
    const SurfaceSize size = platform_->surface()->size();
    image.width = size.width, image.height = size.height;
    platform_->surface()->readPixels(image.rgba);
    return image;
}

// The copy is placed before its creation steps run, so onCreate already sees the position. On
// return creation is done, but start() waits for the next runStartups.
GameObject* Engine::instantiate(const Template& tpl, Vec3 position) {
    assert(scene_ && tpl.root);
    auto copy = cloneTree(*tpl.root, remapScratch_);
    copy->setLocalPosition(position);
    copy->setLocalRotation(Mat3{});
    GameObject& root = scene_->adopt(std::move(copy));
    // Traced before creation, so objects spawned by an onCreate are listed after the one that
    // spawned them.
    if (trace_.enabled())
        trace_.line("spawn", std::to_string(root.id()) + " " + tpl.name + " " + Trace::number(position.x) + " " +
                                 Trace::number(position.y) + " " + Trace::number(position.z));
    runCreation(root);
    return &root;
}

// Only asks for the removal, which endFrame carries out. At time 1.0 a delay of 0.5 makes it due
// at 1.5; a negative delay counts as 0.
void Engine::destroy(GameObject& object, double delay) {
    // The second test is needed when there is no scene: an object without one would then pass the
    // first, null being equal to null.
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

// Passes on an address only if it has an http or https scheme in any letter case, a host, and no
// blanks or control characters. Whatever is refused or fails goes to the trace as an error.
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

// Opens a page lying directly in the site folder of the assets. "help.html#keys" splits into the
// name "help.html" and the fragment "#keys", which keeps its '#'.
void Engine::openBundledPage(std::string_view page) {
    const std::size_t hash = page.find('#');
    const std::string_view name = page.substr(0, hash);
    const std::string_view fragment = hash == std::string_view::npos ? std::string_view{} : page.substr(hash);
    // A slash passes in neither part, so the name cannot lead into another folder.
    auto plain = [](std::string_view text, bool inFragment) {
        return std::all_of(text.begin(), text.end(), [&](char ch) {
            const auto u = static_cast<unsigned char>(ch);
            return std::isalnum(u) || ch == '-' || ch == '_' || (ch == '.' && !inFragment) ||
                   (ch == '#' && inFragment);
        });
    };
    const std::filesystem::path file = assets_->root() / "site" / std::string(name);
    std::error_code ec;
    // The name is checked before the disk is asked, and the error code overload makes a failed
    // lookup count as no file instead of throwing.
    const bool ok = !name.empty() && name.front() != '.' && name.find("..") == std::string_view::npos &&
                    plain(name, false) && plain(fragment, true) && std::filesystem::is_regular_file(file, ec);
    if (!ok) {
        trace_.error("link: no page '" + std::string(page) + "' ships with the game");
        return;
    }
    // A file address: the path's bytes outside the unreserved set escaped.
    std::string url = "file://";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : std::filesystem::absolute(file, ec).lexically_normal().string()) {
        const auto u = static_cast<unsigned char>(ch);
        if (std::isalnum(u) || ch == '/' || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
            url += ch;
        } else {
            // Two hex digits, high half first: a space, 0x20, becomes "%20". The fragment is added
            // afterwards unescaped, since its '#' has to stay one.
            url += '%';
            url += kHex[u >> 4];
            url += kHex[u & 15];
        }
    }
    url += fragment;
    if (Status opened = platform_->openLink(url); !opened) {
        trace_.error("link: " + url + ": " + opened.error());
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

// May be called from other threads, hence the lock. Work not taken by answers_ runs in the next
// drainQueue, on the thread that runs the frames.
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
        // Swapped out under the lock and run without it, so work may itself call post; what it
        // posts there waits for the next frame.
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
