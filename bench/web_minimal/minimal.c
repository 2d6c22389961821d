// The least a browser page with a GLFW window can do, for bench/web_bench.mjs
// to measure the game's page against: a WebGL 2 context on the canvas, and
// each frame a clear of the colour buffer and a swap. Its size comes from
// the page (the canvas in device pixels) and from GLFW's size callback.
#include <GLES3/gl3.h>
#include <GLFW/glfw3.h>
#include <emscripten.h>
#include <emscripten/html5.h>

static GLFWwindow* window;
static int width, height, frames;

static void onSize(GLFWwindow* w, int newWidth, int newHeight) {
    (void)w;
    width = newWidth;
    height = newHeight;
}

static void frame(void) {
    glViewport(0, 0, width, height);
    glClearColor(0.36f, 0.62f, 0.8f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(window);
    ++frames;
    EM_ASM({
        var m = window.zigzag;
        m.frame = $0;
        if (!m.firstFrameAt) m.firstFrameAt = performance.now();
    }, frames);
}

int main(void) {
    if (!glfwInit()) return 1;
    emscripten_get_canvas_element_size("#canvas", &width, &height);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    window = glfwCreateWindow(width, height, "minimal", NULL, NULL);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    glfwSetWindowSizeCallback(window, onSize);
    emscripten_set_main_loop(frame, 0, 0);
    return 0;
}
