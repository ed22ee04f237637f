#include "GlGeomCylinder.h"
