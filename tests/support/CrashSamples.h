// Files that crash assimp's importers, made from its own test models as mutation
// fuzzing found them, for the tests of the inspector's isolated loads. Header-only.
#ifndef CRASH_SAMPLES_H
#define CRASH_SAMPLES_H

#include <fstream>
#include <string>

#include "TextFiles.h"

// A file assimp's importer crashes on: one of its own test models, cut short or with
// one byte changed, as mutation fuzzing found them.
struct CrashSample {
    const char* model; // under the models folder
    const char* name; // written as
    long cutAt; // -1: whole
    long byteAt; // -1: none changed
    int byte;
    const char* reason; // the start of the reason, outside sanitizer builds
};

inline const CrashSample kCrashSamples[] = {
    {"ASE/anim.ASE", "ase_segv.ase", -1, 2271, 40, "import crashed (signal 11)"},
    {"LWS/move_xz_bezier.lws", "lws_segv.lws", -1, 226, 126, "import crashed (signal 11)"},
    {"BLEND/Suzanne_248.blend", "blend_segv.blend", -1, 180555, 222, "import crashed (signal 11)"},
    {"OpenGEX/empty_camera.ogex", "ogex_segv.ogex", 156, -1, 0, "import crashed (signal 11)"},
    {"3MF/box.3mf", "3mf_assert.3mf", -1, 179, 75, "import aborted (signal 6)"},
    {"COB/molecule.cob", "cob_terminate.cob", 6071, -1, 0,
        "import aborted (signal 6): terminate called after throwing"},
    {"FBX/box_orphant_embedded_texture.fbx", "fbx_double_free.fbx", -1, 19500, 142, "import aborted (signal 6): "},
    {"MDL/MDL (HL1)/blend_additive.mdl", "mdl_segv.mdl", 1000, -1, 0, "import crashed (signal 11)"},
    {"MD5/SimpleCube.md5mesh", "md5_segv.md5mesh", 1200, -1, 0, "import crashed (signal 11)"},
};

// Writes the crash samples into folder from assimp's models in modelsRoot; false when
// they are missing.
inline bool WriteCrashSamples(const std::string& folder, const std::string& modelsRoot)
{
    for (const CrashSample& sample : kCrashSamples) {
        std::string bytes = ReadWhole(modelsRoot + "/" + sample.model);
        if (bytes.empty())
            return false;
        if (sample.cutAt >= 0)
            bytes.resize(static_cast<std::size_t>(sample.cutAt));
        if (sample.byteAt >= 0)
            bytes[static_cast<std::size_t>(sample.byteAt)] = static_cast<char>(sample.byte);
        if (!WriteWhole(folder + "/" + sample.name, bytes))
            return false;
    }
    // A glTF scene of 100,000 nested nodes: the reader recurses through them.
    std::ofstream gltf(folder + "/deep_nesting.gltf");
    gltf << "{\"asset\": {\"version\": \"2.0\"}, \"scene\": 0, \"scenes\": [{\"nodes\": [0]}], \"nodes\": [";
    const int depth = 100000;
    for (int i = 0; i + 1 < depth; ++i)
        gltf << "{\"children\": [" << i + 1 << "]}, ";
    gltf << "{}]}\n";
    return true;
}

#endif
