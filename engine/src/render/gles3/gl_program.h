// Shader programs for the ES 3.0 renderer.
#pragma once

#include <GLES3/gl3.h>

#include "engine/core/result.h"

namespace engine::gles3 {

// Compiles and links a program from GLSL ES 3.00 sources; on failure the
// driver's log ("vertex shader: ...", "shader link: ...").
Result<GLuint> buildProgram(const char* vertexSource, const char* fragmentSource);

}  // namespace engine::gles3
