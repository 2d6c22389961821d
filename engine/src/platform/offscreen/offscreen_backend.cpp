// The offscreen backend (what it supports and lacks: offscreen_backend.h):
// an EGL surfaceless context and a framebuffer object. Linux with Mesa
// (llvmpipe or a GPU driver); the context is OpenGL ES 3.0 or later.
#include "engine/platform/offscreen_backend.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framebuffer_pixels.h"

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

    Status open(int width, int height, int wantedSamples) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY) {
            return Error{"EGL: no surfaceless display (Mesa's EGL_MESA_platform_surfaceless)"};
        }
        if (!eglInitialize(display, nullptr, nullptr)) {
            display = EGL_NO_DISPLAY;
            return Error{"EGL: cannot initialise the display"};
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
                return Error{"EGL: no OpenGL ES 3 configuration"};
            }
        }
        const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
        if (context == EGL_NO_CONTEXT) {
            return Error{"EGL: cannot create an OpenGL ES 3.0 context"};
        }
        if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            return Error{"EGL: cannot make the context current without a surface"};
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
            return Error{"GL: the offscreen framebuffer is incomplete"};
        }
        if (samples > 0) {
            glGenRenderbuffers(1, &resolvedColor);
            glBindRenderbuffer(GL_RENDERBUFFER, resolvedColor);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
            glGenFramebuffers(1, &resolved);
            glBindFramebuffer(GL_FRAMEBUFFER, resolved);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolvedColor);
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                return Error{"GL: the offscreen resolve framebuffer is incomplete"};
            }
        }
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        return {};
    }
};

OffscreenBackend::OffscreenBackend(int width, int height) : width_(width), height_(height) {}

OffscreenBackend::~OffscreenBackend() = default;

Result<std::unique_ptr<OffscreenBackend>> OffscreenBackend::create(int width, int height, int samples) {
    std::unique_ptr<OffscreenBackend> p(new OffscreenBackend(width, height));
    p->context_ = std::make_unique<Context>();
    if (Status opened = p->context_->open(width, height, samples); !opened) return Error{opened.error()};
    return p;
}

// With no window there is no swap to end a frame, and the driver keeps every
// command it was given until something flushes them: a software rasteriser
// then holds each frame's binned geometry and grows by the frame. Each frame
// is therefore flushed, and the next one waits until it is drawn, as a swap
// chain of one frame in flight would: memory stays flat over any number of
// frames.
bool OffscreenBackend::makeCurrent() {
    Context& c = *context_;
    if (c.frameDone) {
        glClientWaitSync(c.frameDone, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        glDeleteSync(c.frameDone);
        c.frameDone = nullptr;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, c.framebuffer);
    return true;
}

void OffscreenBackend::present() {
    Context& c = *context_;
    if (c.frameDone) glDeleteSync(c.frameDone);
    c.frameDone = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
}

void OffscreenBackend::waitForDrawing() { glFinish(); }

void OffscreenBackend::readFrame(std::vector<std::uint8_t>& rgba) {
    if (context_->samples > 0) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, context_->framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, context_->resolved);
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, context_->resolved);
    }
    readFramebufferPixels(width_, height_, rgba);
    glBindFramebuffer(GL_FRAMEBUFFER, context_->framebuffer);
}

}  // namespace engine
