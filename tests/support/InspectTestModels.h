// The defect models as the inspector's tests take them: one by its name, and as the
// loader would have read it. Header-only; link vellora_defect_models and the
// inspector's libraries.
#ifndef INSPECT_TEST_MODELS_H
#define INSPECT_TEST_MODELS_H

#include "DefectModels.h"
#include "ModelLoader.h"

#include <gtest/gtest.h>

#include <string>

inline DefectModel DefectNamed(const std::string& name)
{
    for (DefectModel& model : DefectModels()) {
        if (model.name == name) {
            return model;
        }
    }
    ADD_FAILURE() << "no defect model " << name;
    return DefectModel();
}

inline LoadedMesh AsLoadedMesh(const DefectModel& defect)
{
    LoadedMesh mesh;
    mesh.name = defect.name;
    mesh.positions = defect.positions;
    mesh.normals = defect.normals;
    mesh.indices = defect.indices;
    return mesh;
}

#endif
