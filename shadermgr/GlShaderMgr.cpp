#include "GlShaderMgr.h"
