// Uploads a model-view matrix into the program the current drawing pass uses,
// through currentModelviewLoc and the shared scratch array of 16 floats.
#ifndef MODELVIEW_UPLOAD_H
#define MODELVIEW_UPLOAD_H

#include "LinearR4.h"

void UploadModelview(const MatrixR4& modelview);

#endif
