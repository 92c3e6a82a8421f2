// The baseline of the client's resident memory: a window of the client's
// size with a GL context, drawing a triangle at 60 frames a second, and
// nothing else. What the driver holds for a context (under Xvfb, Mesa's
// software rasteriser with its threads and compiled shaders) is in its
// figure; the start-up benchmark subtracts it from the client's.
// Prints "ready" once the first frames are drawn; SIGTERM ends it.
#include <csignal>
#include <cstdio>
#include <ctime>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

namespace {

volatile std::sig_atomic_t stopping = 0;

void drawFrame(Display* display, Window window, float angle)
{
    glClearColor(0.1f, 0.3f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glLoadIdentity();
    glRotatef(angle, 0, 0, 1);
    glBegin(GL_TRIANGLES);
    glColor3f(1, 0, 0);
    glVertex2f(-0.5f, -0.5f);
    glColor3f(0, 1, 0);
    glVertex2f(0.5f, -0.5f);
    glColor3f(0, 0, 1);
    glVertex2f(0, 0.5f);
    glEnd();
    glXSwapBuffers(display, window);
}

} // namespace

int main()
{
    std::signal(SIGTERM, [](int) { stopping = 1; });
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("bare_gl_context: cannot open the display\n", stderr);
        return 1;
    }
    const int screen = DefaultScreen(display);
    int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True,
                        GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes, &count);
    if (!configs || count == 0) {
        std::fputs("bare_gl_context: no frame buffer configuration\n", stderr);
        return 1;
    }
    XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[0]);
    const Window root = RootWindow(display, screen);
    XSetWindowAttributes wa{};
    wa.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    const Window window = XCreateWindow(display, root, 0, 0, 800, 600, 0, visual->depth, InputOutput, visual->visual, CWColormap, &wa);
    XMapWindow(display, window);
    const GLXContext context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    XFree(visual);
    XFree(configs);
    if (!context || !glXMakeCurrent(display, window, context)) {
        std::fputs("bare_gl_context: no GL context\n", stderr);
        return 1;
    }
    const timespec frame{0, 16'666'667};
    float angle = 0;
    for (int i = 0; i < 30; ++i, angle += 2)
        drawFrame(display, window, angle);
    glFinish();
    std::puts("ready");
    std::fflush(stdout);
    while (!stopping) {
        drawFrame(display, window, angle += 2);
        nanosleep(&frame, nullptr);
    }
    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
