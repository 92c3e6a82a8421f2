/*
 * Gives each GL function a thin inline wrapper that asks enter first and reaches the driver only
 * on a yes. A refused wrapper that returns a value gives 0, -1 or null, and one that fills an
 * output leaves it untouched. Most fix the arguments the engine does not vary, such as the 2D
 * texture target or a count of one. As in GL itself, many act on whatever is bound at the time, so
 * the bind must come first.
 */
#pragma once

// Every OpenGL call of the graphics engine goes through this layer. It makes
// the call only on the main thread, which owns the context, and counts it, so
// that a test can tell what a change cost. A call from another thread is a
// bug: it is logged and not made. Include this from .cpp files only: GLEW's
// header is large.

#include <GL/glew.h>

#include <cstdint>

// One list feeds both the enum and the name table, so a call added here gets its counter and its
// log name together. The entries carry GL's own names: deleteTexture counts as DeleteTextures.
#define ZARET_GL_CALLS(X)                                                                                                    \
    X(ActiveTexture) X(AttachShader) X(BindAttribLocation) X(BindTexture) X(CompileShader) X(CreateProgram) X(CreateShader) \
    X(DeleteProgram) X(DeleteShader) X(DeleteTextures) X(DetachShader) X(Enable) X(GenerateMipmap) X(GenTextures)          \
    X(GetAttribLocation) X(GetIntegerv) X(GetProgramInfoLog) X(GetProgramiv) X(GetShaderInfoLog) X(GetShaderiv)           \
    X(GetString) X(GetUniformLocation) X(LinkProgram) X(PixelStorei) X(ShaderSource) X(TexImage2D) X(TexParameteri)       \
    X(Uniform1f) X(Uniform1i) X(Uniform2f) X(Uniform4f) X(UniformMatrix3fv) X(UseProgram)                                 \
    X(BindFramebuffer) X(BlendEquation) X(BlendFunc) X(BlendFuncSeparate) X(CheckFramebufferStatus) X(Clear)              \
    X(ClearColor) X(ColorMask) X(DeleteFramebuffers) X(Disable) X(DisableVertexAttribArray) X(DrawArrays)                 \
    X(EnableVertexAttribArray) X(Finish) X(FramebufferTexture2D) X(GenFramebuffers) X(LineWidth) X(ReadPixels)            \
    X(Scissor) X(VertexAttribPointer) X(Viewport)

namespace gl {

// Count has to stay last, as it sizes the arrays indexed by these values.
enum class Call : uint8_t
{
#define ZARET_GL_ENUM(name) name,
    ZARET_GL_CALLS(ZARET_GL_ENUM)
#undef ZARET_GL_ENUM
    Count
};

bool onMainThread();
// Counts a call about to be made; false, with one error line, off the main thread.
bool enter(Call call);

// Calls made on the main thread since the last reset; main thread.
uint32_t count(Call call);
// Every call made on the main thread since the last reset.
uint32_t totalCount();
// Calls refused because they came from another thread; any thread.
uint32_t offThreadCalls();
// Also zeroes the refused calls. Main thread, because the counters it clears are plain integers.
void resetCounts();
// A string literal with static lifetime, "gl?" for a value outside the list.
const char* nameOf(Call call);

inline void activeTexture(GLenum unit) { if (enter(Call::ActiveTexture)) glActiveTexture(unit); }
inline void attachShader(GLuint program, GLuint shader) { if (enter(Call::AttachShader)) glAttachShader(program, shader); }
inline void bindAttribLocation(GLuint program, GLuint index, const char* name) { if (enter(Call::BindAttribLocation)) glBindAttribLocation(program, index, name); }
inline void bindTexture(GLenum target, GLuint texture) { if (enter(Call::BindTexture)) glBindTexture(target, texture); }
inline void compileShader(GLuint shader) { if (enter(Call::CompileShader)) glCompileShader(shader); }
// A refusal gives 0, the value GL itself returns on failure, so callers need a single test.
inline GLuint createProgram() { return enter(Call::CreateProgram) ? glCreateProgram() : 0; }
inline GLuint createShader(GLenum type) { return enter(Call::CreateShader) ? glCreateShader(type) : 0; }
inline void deleteProgram(GLuint program) { if (enter(Call::DeleteProgram)) glDeleteProgram(program); }
inline void deleteShader(GLuint shader) { if (enter(Call::DeleteShader)) glDeleteShader(shader); }
// GL silently ignores the name 0, so a texture that was never made may be passed.
inline void deleteTexture(GLuint texture) { if (enter(Call::DeleteTextures)) glDeleteTextures(1, &texture); }
inline void detachShader(GLuint program, GLuint shader) { if (enter(Call::DetachShader)) glDetachShader(program, shader); }
inline void enable(GLenum capability) { if (enter(Call::Enable)) glEnable(capability); }
// GLEW keeps this function as a pointer that is null when the driver lacks it; calling it then
// would crash, so ask before generateMipmap. Nothing is sent to GL here, so there is no thread
// check and no count.
inline bool hasGenerateMipmap() { return glGenerateMipmap != nullptr; }
inline void generateMipmap(GLenum target) { if (enter(Call::GenerateMipmap)) glGenerateMipmap(target); }
inline GLuint genTexture()
{
    GLuint texture = 0;
    if (enter(Call::GenTextures))
        glGenTextures(1, &texture);
    return texture;
}
// A refusal looks like an attribute the program does not have.
inline GLint getAttribLocation(GLuint program, const char* name) { return enter(Call::GetAttribLocation) ? glGetAttribLocation(program, name) : -1; }
// Give the variable a value beforehand: after a refusal it still holds what it held. The same goes
// for the other wrappers with an out pointer.
inline void getIntegerv(GLenum name, GLint* out) { if (enter(Call::GetIntegerv)) glGetIntegerv(name, out); }
inline void getProgramInfoLog(GLuint program, GLsizei size, GLsizei* length, char* log) { if (enter(Call::GetProgramInfoLog)) glGetProgramInfoLog(program, size, length, log); }
inline void getProgramiv(GLuint program, GLenum name, GLint* out) { if (enter(Call::GetProgramiv)) glGetProgramiv(program, name, out); }
inline void getShaderInfoLog(GLuint shader, GLsizei size, GLsizei* length, char* log) { if (enter(Call::GetShaderInfoLog)) glGetShaderInfoLog(shader, size, length, log); }
inline void getShaderiv(GLuint shader, GLenum name, GLint* out) { if (enter(Call::GetShaderiv)) glGetShaderiv(shader, name, out); }
// The text belongs to the driver and must not be freed.
inline const char* getString(GLenum name) { return enter(Call::GetString) ? reinterpret_cast<const char*>(glGetString(name)) : nullptr; }
// GL ignores writes to location -1, so a uniform the program lacks, or a refused lookup, needs no
// special case when setting values.
inline GLint getUniformLocation(GLuint program, const char* name) { return enter(Call::GetUniformLocation) ? glGetUniformLocation(program, name) : -1; }
inline void linkProgram(GLuint program) { if (enter(Call::LinkProgram)) glLinkProgram(program); }
inline void pixelStorei(GLenum name, GLint value) { if (enter(Call::PixelStorei)) glPixelStorei(name, value); }
// The length is passed along, so the text needs no terminating zero. GL copies the source during
// the call.
inline void shaderSource(GLuint shader, const char* text, GLint length) { if (enter(Call::ShaderSource)) glShaderSource(shader, 1, &text, &length); }
// Replaces the storage of the bound texture. Null pixels reserve it with undefined contents;
// otherwise the data has one byte per channel, with rows spaced by the current unpack alignment.
inline void texImage2D(GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLenum format, const void* pixels)
{
    if (enter(Call::TexImage2D))
        glTexImage2D(GL_TEXTURE_2D, level, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
}
inline void texParameteri(GLenum name, GLint value) { if (enter(Call::TexParameteri)) glTexParameteri(GL_TEXTURE_2D, name, value); }
// The uniform setters write to the program in use, so useProgram comes before them.
inline void uniform1f(GLint location, GLfloat v) { if (enter(Call::Uniform1f)) glUniform1f(location, v); }
inline void uniform1i(GLint location, GLint v) { if (enter(Call::Uniform1i)) glUniform1i(location, v); }
inline void uniform2f(GLint location, GLfloat a, GLfloat b) { if (enter(Call::Uniform2f)) glUniform2f(location, a, b); }
inline void uniform4f(GLint location, GLfloat a, GLfloat b, GLfloat c, GLfloat d) { if (enter(Call::Uniform4f)) glUniform4f(location, a, b, c, d); }
// Takes nine floats for one matrix and does not transpose them, so GL reads the first three as the
// first column.
inline void uniformMatrix3fv(GLint location, const GLfloat* m) { if (enter(Call::UniformMatrix3fv)) glUniformMatrix3fv(location, 1, GL_FALSE, m); }
inline void useProgram(GLuint program) { if (enter(Call::UseProgram)) glUseProgram(program); }

// Sets the target for drawing and for reading, which is why readPixels sees the framebuffer bound
// here. Zero is the window.
inline void bindFramebuffer(GLuint framebuffer) { if (enter(Call::BindFramebuffer)) glBindFramebuffer(GL_FRAMEBUFFER, framebuffer); }
inline void blendEquation(GLenum mode) { if (enter(Call::BlendEquation)) glBlendEquation(mode); }
inline void blendFunc(GLenum src, GLenum dst) { if (enter(Call::BlendFunc)) glBlendFunc(src, dst); }
inline void blendFuncSeparate(GLenum srcRgb, GLenum dstRgb, GLenum srcAlpha, GLenum dstAlpha)
{
    if (enter(Call::BlendFuncSeparate))
        glBlendFuncSeparate(srcRgb, dstRgb, srcAlpha, dstAlpha);
}
// The 0 of a refusal differs from GL_FRAMEBUFFER_COMPLETE, so FrameBuffer::resize treats it as a
// failed setup.
inline GLenum checkFramebufferStatus() { return enter(Call::CheckFramebufferStatus) ? glCheckFramebufferStatus(GL_FRAMEBUFFER) : 0; }
// Obeys the scissor rectangle and the colour mask, so either can leave part of the target
// uncleared.
inline void clear(GLbitfield mask) { if (enter(Call::Clear)) glClear(mask); }
inline void clearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { if (enter(Call::ClearColor)) glClearColor(r, g, b, a); }
inline void colorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) { if (enter(Call::ColorMask)) glColorMask(r, g, b, a); }
inline void deleteFramebuffer(GLuint framebuffer) { if (enter(Call::DeleteFramebuffers)) glDeleteFramebuffers(1, &framebuffer); }
inline void disable(GLenum capability) { if (enter(Call::Disable)) glDisable(capability); }
inline void disableVertexAttribArray(GLuint index) { if (enter(Call::DisableVertexAttribArray)) glDisableVertexAttribArray(index); }
// The count is in vertices: a quad of two separate triangles is 6, though it takes 12 floats.
inline void drawArrays(GLenum mode, GLint first, GLsizei count) { if (enter(Call::DrawArrays)) glDrawArrays(mode, first, count); }
inline void enableVertexAttribArray(GLuint index) { if (enter(Call::EnableVertexAttribArray)) glEnableVertexAttribArray(index); }
// Blocks until the driver has completed all earlier commands, so it is costly within a frame.
inline void finish() { if (enter(Call::Finish)) glFinish(); }
inline void framebufferTexture2D(GLuint texture)
{
    // Attaches mipmap level 0 to the bound framebuffer; texture 0 detaches the present one.
    if (enter(Call::FramebufferTexture2D))
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}
inline GLuint genFramebuffer()
{
    // Stays 0 on a refusal, which FrameBuffer takes as having nothing to delete.
    GLuint framebuffer = 0;
    if (enter(Call::GenFramebuffers))
        glGenFramebuffers(1, &framebuffer);
    return framebuffer;
}
inline void lineWidth(GLfloat width) { if (enter(Call::LineWidth)) glLineWidth(width); }
// The origin is the lower left corner and the bottom row comes first. The target needs 4 bytes a
// pixel, plus any row padding the pack alignment asks for.
inline void readPixels(GLint x, GLint y, GLsizei width, GLsizei height, void* rgba)
{
    if (enter(Call::ReadPixels))
        glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}
// The y counts from the bottom: in a target 600 high, a box 50 high whose top is 100 below the
// upper edge starts at 600 - 100 - 50 = 450.
inline void scissor(GLint x, GLint y, GLsizei width, GLsizei height) { if (enter(Call::Scissor)) glScissor(x, y, width, height); }
// Two floats per vertex, tightly packed, from client memory.
inline void vertexAttribPointer(GLuint index, const GLfloat* data)
{
    // GL keeps only the pointer and reads the floats in drawArrays, so the data must stay alive
    // and unmoved until that call returns.
    if (enter(Call::VertexAttribPointer))
        glVertexAttribPointer(index, 2, GL_FLOAT, GL_FALSE, 0, data);
}
// Also measured from the lower left corner. The viewport is not part of a framebuffer's state, so
// changing the target does not change it.
inline void viewport(GLint x, GLint y, GLsizei width, GLsizei height) { if (enter(Call::Viewport)) glViewport(x, y, width, height); }

} // namespace gl
