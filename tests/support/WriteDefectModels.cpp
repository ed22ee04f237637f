// Writes every defect model as DIR/<name>.<extension> in each format that holds it
// (PLY, OBJ, STL, OFF), and prints one line per file with what it holds.
#include <cstdio>
#include <string>

#include "DefectModels.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vellora_write_defect_models DIR\n");
        return 2;
    }
    for (const DefectModel& model : DefectModels()) {
        for (DefectFormat format : {PlyFormat, ObjFormat, StlFormat, OffFormat}) {
            if (!(model.formats & format))
                continue;
            const std::string path = std::string(argv[1]) + "/" + model.name + "." + FormatExtension(format);
            std::string error;
            if (!WriteModel(path, model, format, &error)) {
                std::fprintf(stderr, "vellora_write_defect_models: error: %s\n", error.c_str());
                return 2;
            }
            std::printf("%s: %s\n", path.c_str(), model.description.c_str());
        }
    }
    return 0;
}
