// The cube scene: a white cube of side 2, five units in front of the eye,
// turned by spinX and spinY and shown through exponential fog.
#include <GL/gl.h>
#include <GL/glx.h>

#include "host/host.h"

namespace {

constexpr GLfloat cubeDepth = -5.0f;  // translation along Z

struct Corner {
  GLfloat s, t;     // texture coordinate, 0 or 1 (sent, but no texture exists)
  GLfloat x, y, z;  // vertex, -1 or 1 on each axis
};

struct Face {
  GLfloat normal[3];  // outward unit normal (sent, but lighting is off)
  Corner corners[4];  // counter-clockwise as seen from outside the cube
};

constexpr Face cubeFaces[6] = {
    {{0, 0, 1}, {{0, 0, -1, -1, 1}, {1, 0, 1, -1, 1}, {1, 1, 1, 1, 1}, {0, 1, -1, 1, 1}}},          // front
    {{0, 0, -1}, {{1, 0, -1, -1, -1}, {1, 1, -1, 1, -1}, {0, 1, 1, 1, -1}, {0, 0, 1, -1, -1}}},     // back
    {{0, 1, 0}, {{0, 1, -1, 1, -1}, {0, 0, -1, 1, 1}, {1, 0, 1, 1, 1}, {1, 1, 1, 1, -1}}},          // top
    {{0, -1, 0}, {{1, 1, -1, -1, -1}, {0, 1, 1, -1, -1}, {0, 0, 1, -1, 1}, {1, 0, -1, -1, 1}}},     // bottom
    {{1, 0, 0}, {{1, 0, 1, -1, -1}, {1, 1, 1, 1, -1}, {0, 1, 1, 1, 1}, {0, 0, 1, -1, 1}}},          // right
    {{-1, 0, 0}, {{0, 0, -1, -1, -1}, {1, 0, -1, -1, 1}, {1, 1, -1, 1, 1}, {0, 1, -1, 1, -1}}},     // left
};

}  // namespace

// No colour is ever set: the cube is the default opaque white, and hidden
// faces go by the depth test (no culling).
void DrawCube() {
  glBegin(GL_QUADS);
  for (const Face& face : cubeFaces) {
    glNormal3f(face.normal[0], face.normal[1], face.normal[2]);
    for (const Corner& corner : face.corners) {
      glTexCoord2f(corner.s, corner.t);
      glVertex3f(corner.x, corner.y, corner.z);
    }
  }
  glEnd();
}

// The Y rotation acts on the cube first, then the X rotation, then the move
// away from the eye.
void DrawScene() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, cubeDepth);
  glRotatef(spinX, 1.0f, 0.0f, 0.0f);
  glRotatef(spinY, 0.0f, 1.0f, 0.0f);
  DrawCube();
  glXSwapBuffers(demoDisplay, demoWindow);
}
