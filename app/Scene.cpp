#include "Scene.h"

#include "AppState.h"
#include "Camera.h"
#include "GlErrors.h"

void InitScene()
{
    CheckGlErrors();
    UpdateViewMatrix();
    CheckGlErrors();
}

void DrawScene()
{
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const GLfloat farDepth = 1.0f;
    glClearBufferfv(GL_COLOR, 0, black);
    glClearBufferfv(GL_DEPTH, 0, &farDepth);
    CheckGlErrors();
}
