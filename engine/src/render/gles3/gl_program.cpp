/*
 * Turns a pair of GLSL sources into a linked program, or into an Error carrying the driver's log.
 * Each stage is compiled on its own before both are linked, and a failure at either step deletes
 * the GL objects made so far, so a caller owns nothing but a returned program. A GL context must
 * be current.
 */
#include "gl_program.h"

#include <string>
#include <vector>

namespace engine::gles3 {

namespace {

// The driver's log of a shader or a program.
template <class GetInteger, class GetLog>
std::string infoLog(GLuint object, GetInteger getInteger, GetLog getLog) {
    GLint length = 0;
    getInteger(object, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the closing zero. For 0 or 1 a one-byte buffer still holds that
    // zero, and the result is an empty string.
    std::vector<char> log(static_cast<std::size_t>(length > 1 ? length : 1));
    getLog(object, static_cast<GLsizei>(log.size()), nullptr, log.data());
    return log.data();
}

Result<GLuint> compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        Error error{std::string(kind == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                    " shader: " + infoLog(shader, glGetShaderiv, glGetShaderInfoLog)};
        // Only after infoLog has copied the log, which goes with the shader.
        glDeleteShader(shader);
        return error;
    }
    return shader;
}

}  // namespace

Result<GLuint> buildProgram(const char* vertexSource, const char* fragmentSource) {
    const Result<GLuint> vertex = compile(GL_VERTEX_SHADER, vertexSource);
    if (!vertex) return Error{vertex.error()};
    const Result<GLuint> fragment = compile(GL_FRAGMENT_SHADER, fragmentSource);
    if (!fragment) {
        glDeleteShader(*vertex);
        return Error{fragment.error()};
    }
    const GLuint vs = *vertex, fs = *fragment;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // An attached shader is only marked here and goes with the program, so the failed link below
    // needs no clean-up of its own.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        Error error{"shader link: " + infoLog(program, glGetProgramiv, glGetProgramInfoLog)};
        glDeleteProgram(program);
        return error;
    }
    return program;
}

}  // namespace engine::gles3
