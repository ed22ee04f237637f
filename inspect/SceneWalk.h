// SceneWalk: the nodes of an assimp scene with the transform that places each in the
// world, for the loader and the mending to place the meshes alike.
#ifndef SCENE_WALK_H
#define SCENE_WALK_H

#include <assimp/scene.h>

#include <utility>
#include <vector>

// Calls visit(node, world) for every node, depth first (a node before its children,
// the children in order), world being the product of the transforms from the root
// down to the node; without recursion, as a file may nest its nodes arbitrarily deep.
// Empty child slots are passed over. Stops at, and returns false for, the first visit
// that returns false.
template <typename Visit> bool WalkNodes(const aiScene& scene, Visit visit)
{
    std::vector<std::pair<const aiNode*, aiMatrix4x4>> pending;
    if (scene.mRootNode != nullptr)
        pending.emplace_back(scene.mRootNode, aiMatrix4x4());
    while (!pending.empty()) {
        const aiNode* node = pending.back().first;
        const aiMatrix4x4 world = pending.back().second * node->mTransformation;
        pending.pop_back();
        if (!visit(*node, world))
            return false;
        // Reversed, so that the first child comes off the stack first.
        for (unsigned c = node->mNumChildren; c-- > 0;) {
            if (node->mChildren[c] != nullptr)
                pending.emplace_back(node->mChildren[c], world);
        }
    }
    return true;
}

#endif
