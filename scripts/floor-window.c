// The floors of scripts/first-window.sh and scripts/scroll-window.sh: a GLFW window with the program's GL 3.3
// core context and size that draws its first frame and one more for each turn of the mouse wheel; prints the
// wall time (ns) after the first swap.
//   floor-window          each frame is a clear
//   floor-window batch    each frame is a clear and one draw as ImGui's OpenGL 3 back end makes it: its
//                         shaders, state and vertex layout, a texture the size of the program's font atlas,
//                         3,000 glyph quads in one batch. A software renderer compiles the shaders at the first
//                         draw, which no window that draws text can skip, and this is the least a frame of text
//                         costs it.
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static long long nowns(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

enum { kQuads = 3000, kAtlasW = 2048, kAtlasH = 1357, kW = 1300, kH = 900 };

typedef struct {
  float x, y, u, v;
  unsigned col;
} vert;

static const char* kVertex =
    "#version 330 core\n"
    "layout (location = 0) in vec2 Position;\n"
    "layout (location = 1) in vec2 UV;\n"
    "layout (location = 2) in vec4 Color;\n"
    "uniform mat4 ProjMtx;\n"
    "out vec2 Frag_UV;\n"
    "out vec4 Frag_Color;\n"
    "void main() { Frag_UV = UV; Frag_Color = Color; gl_Position = ProjMtx * vec4(Position.xy, 0, 1); }\n";
static const char* kFragment =
    "#version 330 core\n"
    "in vec2 Frag_UV;\n"
    "in vec4 Frag_Color;\n"
    "uniform sampler2D Texture;\n"
    "layout (location = 0) out vec4 Out_Color;\n"
    "void main() { Out_Color = Frag_Color * texture(Texture, Frag_UV.st); }\n";

static GLuint program, vao, vbo, ebo, tex;
static vert verts[kQuads * 4];
static unsigned short idx[kQuads * 6];

static GLuint shader(GLenum kind, const char* src) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &src, NULL);
  glCompileShader(s);
  return s;
}

static void makeBatch(void) {
  program = glCreateProgram();
  glAttachShader(program, shader(GL_VERTEX_SHADER, kVertex));
  glAttachShader(program, shader(GL_FRAGMENT_SHADER, kFragment));
  glLinkProgram(program);
  unsigned char* pixels = calloc((size_t)kAtlasW * kAtlasH, 4);
  for (size_t i = 0; i < (size_t)kAtlasW * kAtlasH; ++i) pixels[i * 4 + 3] = (unsigned char)(i * 2654435761u >> 24);
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kAtlasW, kAtlasH, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  free(pixels);
  // Lines of 100 glyphs of 8 x 16 pixels, each from its own cell of the atlas.
  for (int q = 0; q < kQuads; ++q) {
    const float x = 10 + (float)(q % 100) * 9, y = 10 + (float)(q / 100) * 20;
    const float u = (float)(q % 200) * 9 / kAtlasW, v = (float)(q / 200) * 17 / kAtlasH;
    const float du = 8.0f / kAtlasW, dv = 16.0f / kAtlasH;
    vert* p = verts + q * 4;
    p[0] = (vert){x, y, u, v, 0xffe0e0e0u};
    p[1] = (vert){x + 8, y, u + du, v, 0xffe0e0e0u};
    p[2] = (vert){x + 8, y + 16, u + du, v + dv, 0xffe0e0e0u};
    p[3] = (vert){x, y + 16, u, v + dv, 0xffe0e0e0u};
    unsigned short* i = idx + q * 6;
    const unsigned short b = (unsigned short)(q * 4);
    i[0] = b, i[1] = b + 1, i[2] = b + 2, i[3] = b, i[4] = b + 2, i[5] = b + 3;
  }
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  glGenBuffers(1, &ebo);
}

static void drawBatch(int fw, int fh) {
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, fw, fh);
  const float ortho[16] = {2.0f / kW, 0, 0, 0, 0, -2.0f / kH, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "Texture"), 0);
  glUniformMatrix4fv(glGetUniformLocation(program, "ProjMtx"), 1, GL_FALSE, ortho);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(vert), (void*)0);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(vert), (void*)8);
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(vert), (void*)16);
  // As the back end does: the frame's buffers uploaded again each frame.
  glBufferData(GL_ARRAY_BUFFER, sizeof verts, verts, GL_STREAM_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof idx, idx, GL_STREAM_DRAW);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, tex);
  glDrawElements(GL_TRIANGLES, kQuads * 6, GL_UNSIGNED_SHORT, 0);
}

static int turned;
static void onScroll(GLFWwindow* w, double dx, double dy) {
  (void)w, (void)dx, (void)dy;
  turned = 1;
}

int main(int argc, char** argv) {
  const int batch = argc > 1 && strcmp(argv[1], "batch") == 0;
  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* w = glfwCreateWindow(kW, kH, "floor", NULL, NULL);
  if (!w) return 1;
  glfwMakeContextCurrent(w);
  glfwSwapInterval(1);
  if (batch) makeBatch();
  glfwSetScrollCallback(w, onScroll);
  glfwShowWindow(w);
  int first = 1;
  while (!glfwWindowShouldClose(w)) {
    if (!first && !turned) {
      glfwWaitEvents();
      continue;
    }
    turned = 0;
    int fw, fh;
    glfwGetFramebufferSize(w, &fw, &fh);
    glViewport(0, 0, fw, fh);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.1f, 0.1f, 0.1f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (batch) drawBatch(fw, fh);
    glfwSwapBuffers(w);
    if (first) {
      glFinish();
      printf("frame %lld\n", nowns());
      fflush(stdout);
      first = 0;
    }
    glfwWaitEvents();
  }
  glfwTerminate();
  return 0;
}
