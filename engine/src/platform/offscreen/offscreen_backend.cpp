// EGL surfaceless context + framebuffer object. Linux with Mesa (llvmpipe
// or a GPU driver); the context is OpenGL ES 3.0 or later.
#include "engine/platform/offscreen_backend.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <vector>

#include "engine/runtime/engine.h"
#include "engine/render/scene_renderer.h"

namespace engine {

struct OffscreenBackend::Context {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint framebuffer = 0, color = 0, depth = 0;
    // With multisampling the frame is drawn into `framebuffer` and resolved
    // into this plain one, which pixels are read from.
    GLuint resolved = 0, resolvedColor = 0;
    int samples = 0;
    // Set when the last frame was handed to the driver; the next frame waits
    // for it (see draw()).
    GLsync frameDone = nullptr;

    ~Context() {
        if (context != EGL_NO_CONTEXT) {
            if (frameDone) glDeleteSync(frameDone);
            const GLuint framebuffers[] = {framebuffer, resolved};
            glDeleteFramebuffers(2, framebuffers);
            const GLuint renderbuffers[] = {color, depth, resolvedColor};
            glDeleteRenderbuffers(3, renderbuffers);
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display, context);
        }
        if (display != EGL_NO_DISPLAY) eglTerminate(display);
    }

    bool open(int width, int height, int wantedSamples, std::string& error) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY) {
            error = "EGL: no surfaceless display (Mesa's EGL_MESA_platform_surfaceless)";
            return false;
        }
        if (!eglInitialize(display, nullptr, nullptr)) {
            display = EGL_NO_DISPLAY;
            error = "EGL: cannot initialise the display";
            return false;
        }
        eglBindAPI(EGL_OPENGL_ES_API);
        const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                           EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count == 0) {
            // Surfaceless contexts need no surface type; some drivers list none.
            const EGLint anyConfig[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
            if (!eglChooseConfig(display, anyConfig, &config, 1, &count) || count == 0) {
                error = "EGL: no OpenGL ES 3 configuration";
                return false;
            }
        }
        const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
        if (context == EGL_NO_CONTEXT) {
            error = "EGL: cannot create an OpenGL ES 3.0 context";
            return false;
        }
        if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            error = "EGL: cannot make the context current without a surface";
            return false;
        }

        GLint maxSamples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        samples = std::min(wantedSamples > 1 ? wantedSamples : 0, static_cast<int>(maxSamples));
        glGenRenderbuffers(1, &color);
        glBindRenderbuffer(GL_RENDERBUFFER, color);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width, height);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            error = "GL: the offscreen framebuffer is incomplete";
            return false;
        }
        if (samples > 0) {
            glGenRenderbuffers(1, &resolvedColor);
            glBindRenderbuffer(GL_RENDERBUFFER, resolvedColor);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
            glGenFramebuffers(1, &resolved);
            glBindFramebuffer(GL_FRAMEBUFFER, resolved);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolvedColor);
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                error = "GL: the offscreen resolve framebuffer is incomplete";
                return false;
            }
        }
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        return true;
    }
};

OffscreenBackend::OffscreenBackend(int width, int height) : width_(width), height_(height) {}

OffscreenBackend::~OffscreenBackend() {
    renderer_.reset();  // its GL objects go while the context is still current
    context_.reset();
}

std::unique_ptr<OffscreenBackend> OffscreenBackend::create(int width, int height, const std::filesystem::path& assetDir,
                                                           std::string& error, int samples) {
    std::unique_ptr<OffscreenBackend> p(new OffscreenBackend(width, height));
    p->context_ = std::make_unique<Context>();
    if (!p->context_->open(width, height, samples, error)) return nullptr;
    p->renderer_ = std::make_unique<SceneRenderer>();
    if (!p->renderer_->init(assetDir, error)) return nullptr;
    return p;
}

// With no window there is no swap to end a frame, and the driver keeps every
// command it was given until something flushes them: a software rasteriser
// then holds each frame's binned geometry and grows by the frame. Each frame
// is therefore flushed, and the next one waits until it is drawn, as a swap
// chain of one frame in flight would: memory stays flat over any number of
// frames.
void OffscreenBackend::draw(Engine& engine) {
    Context& c = *context_;
    if (c.frameDone) {
        glClientWaitSync(c.frameDone, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        glDeleteSync(c.frameDone);
        c.frameDone = nullptr;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, c.framebuffer);
    renderer_->draw(engine, width_, height_);
    c.frameDone = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    drawn_ = true;
}

void OffscreenBackend::waitForDrawing() { glFinish(); }

void OffscreenBackend::readFrame(std::vector<std::uint8_t>& rgba) {
    if (context_->samples > 0) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, context_->framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, context_->resolved);
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, context_->resolved);
    }
    readPixels(width_, height_, rgba);
    glBindFramebuffer(GL_FRAMEBUFFER, context_->framebuffer);
}

bool OffscreenBackend::writeScreenshot(const std::filesystem::path& file, std::string& error) {
    if (!drawn_) {
        error = "no frame was drawn";
        return false;
    }
    std::vector<std::uint8_t> pixels;
    readFrame(pixels);
    return writePng(file, width_, height_, pixels, error);
}

}  // namespace engine
