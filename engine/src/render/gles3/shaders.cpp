// The GLSL ES 3.00 sources of the renderer's programs: the lit world (plain,
// and cut-out for pictures), flat colour (the background gradient behind the
// world, one-coloured parts of widgets), and the textured widgets on top.
//
// Every fragment shader computes in highp. GPUs that have a cheaper medium
// precision gain little on shaders this small, and a software rasteriser
// (Mesa's llvmpipe) computes mediump as 16-bit floats it has to convert to
// and from at every step: the sky and the widgets took about twice as long
// per pixel in mediump as in highp.
#include "shaders.h"

#include <string>

namespace engine::gles3 {

const char* const kWorldVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aRow0;   // the placement's rows (3x4)
layout(location = 4) in vec4 aRow1;
layout(location = 5) in vec4 aRow2;
layout(location = 6) in vec4 aColor;
layout(location = 7) in vec4 aBend;   // xy: the material's _QOffset; z: its _Glow
uniform mat4 uViewProjection;
uniform vec3 uBendOrigin;
uniform vec3 uBendAhead;
uniform vec3 uBendRight;
uniform float uBendScale;
uniform float uBendFlat;
uniform vec3 uLightDirection;   // the way the light travels, unit
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uEye;
uniform vec3 uSkyTop;
uniform vec3 uSkyBottom;
uniform vec2 uFog;              // start and end distance from the eye
uniform float uFogged;          // 0 when nothing drawn reaches the fog's start
out float vAbove;              // the world's height: below 0 it darkens
out vec2 vUv;
out vec4 vColor;
out vec3 vLight;                // what the base colour is multiplied by
out vec3 vShine;                // and the specular added to it
out float vGlow;
out vec4 vFog;                  // rgb: the sky's part, a: the lit colour's
void main() {
    vec4 p = vec4(aPosition, 1.0);
    vec3 world = vec3(dot(aRow0, p), dot(aRow1, p), dot(aRow2, p));
    // Normals by the cofactor matrix: correct under any scale, even a flat one.
    vec3 c0 = vec3(aRow0.x, aRow1.x, aRow2.x);
    vec3 c1 = vec3(aRow0.y, aRow1.y, aRow2.y);
    vec3 c2 = vec3(aRow0.z, aRow1.z, aRow2.z);
    vec3 n = normalize(mat3(cross(c1, c2), cross(c2, c0), cross(c0, c1)) * aNormal);
    float d = max(0.0, dot(world - uBendOrigin, uBendAhead) - uBendFlat);
    float k = d * d * uBendScale;
    world += uBendRight * (aBend.x * k) + vec3(0.0, aBend.y * k, 0.0);
    // Lit per corner: the world is made of flat faces, across which the
    // light's direction and the normal do not change. The specular is the
    // one part that is not; on these faces its highlight is too faint to
    // tell. The darkening with depth bends at the surface (a face may cross
    // it) and stays per pixel.
    float diffuse = max(dot(n, -uLightDirection), 0.0);
    vec3 ambient = uAmbient * (0.85 + 0.15 * n.y);
    vec3 toEye = normalize(uEye - world);
    vec3 halfway = normalize(toEye - uLightDirection);
    float h = max(dot(n, halfway), 0.0);
    float h8 = h * h; h8 *= h8; h8 *= h8;
    float specular = h8 * h8 * h8 * h8 * h8 * 0.22;  // h^40
    float glow = clamp(aBend.z, 0.0, 1.0);  // 1: shines by itself, unshaded
    vLight = (ambient + uLightColor * diffuse) * (1.0 - glow);
    vShine = uLightColor * (specular * (1.0 - glow));
    vGlow = glow;
    vAbove = world.y;
    vUv = aUv;
    vColor = aColor;
    gl_Position = uViewProjection * vec4(world, 1.0);
    // The fog per corner as well: it fades over distances far longer than a
    // face, and it blends into the sky behind the corner.
    float fog = uFogged * smoothstep(uFog.x, uFog.y, distance(uEye, world));
    float height = clamp(gl_Position.y / gl_Position.w * 0.5 + 0.5, 0.0, 1.0);
    vFog = vec4(mix(uSkyBottom, uSkyTop, height) * fog, 1.0 - fog);
}
)";

// The world's fragments. Two programs are made from it: the plain one (no
// discard, so a software rasteriser tests depth before shading and pixels
// hidden behind nearer ones cost nothing), and the cut-out one for opaque
// pictures with see-through texels, which must discard.
namespace {
const std::string kWorldFragmentBody = R"(
precision highp float;
in float vAbove;
in vec2 vUv;
in vec4 vColor;
in vec3 vLight;
in vec3 vShine;
in float vGlow;
in vec4 vFog;
uniform sampler2D uTexture;
uniform bool uTextured;
out vec4 outColor;
void main() {
    vec4 base = vColor;
    if (uTextured) base *= texture(uTexture, vUv);
#ifdef CUT_OUT
    if (base.a < 0.5) discard;  // a picture's see-through texels are cut out
#endif
    // Below the path's surface things darken with depth, so columns read as deep.
    float dark = clamp(1.0 + min(vAbove, 0.0) * 0.12, 0.45, 1.0);
    vec3 lit = (base.rgb * vLight + vShine) * dark + base.rgb * vGlow;
    outColor = vec4(lit * vFog.a + vFog.rgb, base.a);
}
)";

const std::string kPlainFragment = "#version 300 es\n" + kWorldFragmentBody;
const std::string kCutOutFragment = "#version 300 es\n#define CUT_OUT 1\n" + kWorldFragmentBody;
}  // namespace

const char* const kWorldFragment = kPlainFragment.c_str();
const char* const kWorldCutOutFragment = kCutOutFragment.c_str();

// Flat colour in window pixels, y down, at the far plane: the sky's gradient
// (its corners' colours, drawn behind the world with the depth test) and the
// one-coloured parts of the interface, which need no texture read.
const char* const kFlatVertex = R"(#version 300 es
layout(location = 0) in vec2 aPosition;  // window pixels, y down
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec4 vColor;
void main() {
    vColor = aColor;
    gl_Position = vec4(aPosition.x / uScreen.x * 2.0 - 1.0, 1.0 - aPosition.y / uScreen.y * 2.0, 1.0, 1.0);
}
)";

const char* const kFlatFragment = R"(#version 300 es
precision highp float;
in vec4 vColor;
out vec4 outColor;
void main() { outColor = vColor; }
)";

const char* const kWidgetVertex = R"(#version 300 es
layout(location = 0) in vec2 aPosition;  // window pixels, y down
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = vec4(aPosition.x / uScreen.x * 2.0 - 1.0, 1.0 - aPosition.y / uScreen.y * 2.0, 0.0, 1.0);
}
)";

const char* const kWidgetFragment = R"(#version 300 es
precision highp float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
uniform int uDistanceField;  // 1: the texture is the font's distance atlas
out vec4 outColor;
void main() {
    // One fetch for both kinds, chosen after: a software rasteriser runs
    // both sides of a branch, and would read the texture twice.
    vec4 texel = texture(uTexture, vUv);
    float d = texel.r;
    float w = max(fwidth(d) * 0.75, 1.0 / 255.0);
    vec4 glyph = vec4(vColor.rgb, vColor.a * smoothstep(0.5 - w, 0.5 + w, d));
    outColor = uDistanceField == 1 ? glyph : texel * vColor;
}
)";

}  // namespace engine::gles3
