// .mod to .glb: read, walk, write.
#include "import/ConvertModToGlb.h"

#include "gltf/GltfWriter.h"
#include "import/SceneToGltf.h"
#include "modfile/ModelFileManager.h"
#include "modfile/ModelFileReader.h"
#include "platform/FileSystem.h"

// Turns a model file into a glb in three stages: the reader builds a scene tree, VisitNode walks
// it into a GltfWriter, and the writer saves the file. The stage and the fraction of the whole
// work go to the optional ConversionProgress, which another thread can poll. A failure returns at
// once and leaves the progress at the last stage reported.
const char* ConversionStageName(int stage) {
    switch (stage) {
    case StageReading:
        return "reading";
    case StageConverting:
        return "converting";
    case StageWriting:
        return "writing";
    default:
        return "done";
    }
}

bool ConvertModToGlb(const std::string& modPath, const std::string& glbPath, std::string* error,
                     ConversionProgress* progress, ConversionStatistics* statistics, GlbFormat format) {
    auto stage = [&](int s, double fraction) {
        if (progress) {
            progress->stage.store(s);
            progress->fraction.store(fraction);
        }
    };
    // Shares of the whole work, measured on large models: reading, walking (welding, splitting), writing.
    constexpr double readShare = 0.35, walkShare = 0.55;

    // Refused before any work: an output that is a link, a device or the input itself.
    if (!Platform::CheckOutputTarget(glbPath, error) ||
        !Platform::CheckOutputNotInput(modPath, glbPath, error))
        return false;

    CModelFileManager::Shared().Reset();
    stage(StageReading, 0.0);
    SceneNode root;
    std::string reason;
    if (!ModelFileRead::CModelFileReader_Main().ReadModelFile(modPath, root, &reason)) {
        if (error)
            *error = reason.empty() ? "not a readable model file" : reason;
        return false;
    }

    stage(StageConverting, readShare);
    GltfWriter writer(format);
    WalkProgress walk;
    // Counted before the walk, which empties the triangle lists as it goes; the statistics reuse
    // this number because a later count would miss them.
    walk.totalTriangles = root.CountTriangles();
    walk.fraction = progress ? &progress->fraction : nullptr;
    // The walk covers 0.35 to 0.90 of the whole work: with half the triangles done, 0.35 + 0.55 *
    // 0.5 = 0.625.
    walk.base = readShare;
    walk.span = walkShare;
    if (!VisitNode(root, writer, &walk)) {
        if (error)
            *error = "the model's scene could not be converted";
        return false;
    }
    // Releases what is left of the scene before writing, when only the writer's data is needed.
    root = SceneNode();

    stage(StageWriting, readShare + walkShare);
    if (!writer.WriteGlb(glbPath, error))
        return false;
    if (statistics) {
        statistics->trianglesIn = walk.totalTriangles;
        statistics->trianglesOut = writer.Counts().trianglesOut;
        statistics->verticesBeforeWeld = writer.Counts().verticesBeforeWeld;
        statistics->verticesAfterWeld = writer.Counts().verticesAfterWeld;
    }
    stage(StageDone, 1.0);
    return true;
}
