// Placeholder until the shader manager lands.
#ifndef GL_SHADER_MGR_H
#define GL_SHADER_MGR_H
class GlShaderMgr {
public:
    GlShaderMgr() = delete;
};
#endif
