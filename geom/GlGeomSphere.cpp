#include "GlGeomSphere.h"
