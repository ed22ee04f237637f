#include "GlGeomTorus.h"
