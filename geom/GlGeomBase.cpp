#include "GlGeomBase.h"
