/*
 * Writes a generated sphere the first time a path is asked for and afterwards returns the
 * remembered path.
 */
#include "BenchModelFiles.h"
#include "DefectModels.h"

#include <malloc.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>

const std::string& BenchModelPath(const LargeModelFile& model, const TempDir& dir)
{
    // Map entries never move, so references returned earlier stay valid as paths are added.
    static std::map<std::string, std::string> paths;
    const std::string path = dir.File(std::string(model.name) + ModelFileSuffix(model.format));
    auto found = paths.find(path);
    if (found != paths.end())
        return found->second;
    {
        // The inner block destroys the sphere before malloc_trim runs, so its freed memory can be
        // handed back.
        const DefectModel sphere = MakeSphere(model.slices, model.stacks);
        std::string error;
        if (!WriteModelFile(path, model.format, sphere.positions, sphere.normals, sphere.indices, &error)) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
            std::exit(1);
        }
    }
    malloc_trim(0);
    return paths.emplace(path, path).first->second;
}

long long BenchFileBytes(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}
