/*
 * Hands one matrix to the current program; GL copies the floats, so the scratch array can be
 * refilled on return.
 */
#include "ModelviewUpload.h"

#include <GL/glew.h>

#include "AppState.h"

void UploadModelview(const MatrixR4& modelview)
{
    glUniformMatrix4fv(currentModelviewLoc, 1, GL_FALSE, modelview.ExportToFloats(matrixUploadFloats));
}
