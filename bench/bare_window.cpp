// The baseline of the window benchmark: the least a window can do. A GLFW
// window with an OpenGL ES 3.0 context, as the game's desktop backend opens
// it, that clears its colour buffer and swaps; its size comes from GLFW's
// size callback (no round trip to the display server per frame).
//
//   bare_window WxH FRAMES      (run by window_bench under a display)
//
// Reports its first frame, then frame times and resident memory (frame_report.h).
#include <GLES3/gl3.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>

#include "frame_report.h"

int main(int argc, char** argv) {
    int width = 0, height = 0;
    if (argc != 3 || std::sscanf(argv[1], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "usage: bare_window WxH FRAMES\n");
        return 2;
    }
    const int frames = std::atoi(argv[2]);
    if (!glfwInit()) {
        std::fprintf(stderr, "bare_window: no display\n");
        return 1;
    }
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(width, height, "bare window", nullptr, nullptr);
    if (!window) {
        std::fprintf(stderr, "bare_window: cannot open an OpenGL ES 3.0 window\n");
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);
    // The size as the server last said it: asked once, then told on changes.
    static int viewW = 0, viewH = 0;
    glfwGetFramebufferSize(window, &viewW, &viewH);
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow*, int w, int h) { viewW = w, viewH = h; });
    glClearColor(0.2f, 0.3f, 0.4f, 1.0f);

    bench::FrameTimes times(static_cast<std::size_t>(frames > 0 ? frames : 0));
    std::int64_t last = 0;
    for (int i = 0; i <= frames && !glfwWindowShouldClose(window); ++i) {
        glfwPollEvents();
        glViewport(0, 0, viewW, viewH);
        glClear(GL_COLOR_BUFFER_BIT);
        glfwSwapBuffers(window);
        const std::int64_t now = bench::monotonicNanos();
        if (i == 0) bench::reportFirstFrame(now);
        else times.add(static_cast<double>(now - last) / 1e6);
        last = now;
    }
    bench::reportSummary(times, bench::residentKiB(), -1);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
