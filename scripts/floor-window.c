// The floor of scripts/first-window.sh: a GLFW window with the program's GL 3.3 core context, its size,
// one cleared frame; prints the wall time (ns) after the first swap.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <stdio.h>
#include <time.h>
static long long nowns(void) { struct timespec t; clock_gettime(CLOCK_REALTIME, &t); return t.tv_sec * 1000000000LL + t.tv_nsec; }
int main(void) {
  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* w = glfwCreateWindow(1300, 900, "floor", NULL, NULL);
  if (!w) return 1;
  glfwMakeContextCurrent(w);
  glfwSwapInterval(1);
  glfwShowWindow(w);
  int first = 1;
  while (!glfwWindowShouldClose(w)) {
    glClearColor(0.1f, 0.1f, 0.1f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(w);
    if (first) { glFinish(); printf("frame %lld\n", nowns()); fflush(stdout); first = 0; }
    glfwWaitEvents();
  }
  glfwTerminate();
  return 0;
}
