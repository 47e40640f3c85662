#version 450
// Canvas strokes: positions in canvas units, placed by one view matrix. The matrix passes z
// through, so each vertex lands at its stroke's depth.

layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
layout(location = 2) in float depth;

layout(location = 0) out vec4 v_color;

layout(set = 0, binding = 0) uniform Uniforms {
    mat4 transform;
} uniforms;

void main() {
    gl_Position = uniforms.transform * vec4(position, depth, 1.0);
    v_color = color;
}
