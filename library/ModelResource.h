// The model table the framework shows: each item stands for a 3D model of the library, with its
// glb file and preview picture in the library folder and its data folder in the model cache.
#pragma once

#include "plugin/host/KVTessaResourceManager.h"

#include <string>

class CModelResource : public KVTessaResourceManager::CDBResource {
public:
    // The framework finds the table under the label "Model".
    CModelResource();

    void CloseAuxiliaryWindows() override;
    bool CopyItemFiles(std::string folder, const ItemNode& item) override;
    bool GetItemPreviewPathById(std::string folder, int itemId, std::string& path) override;
    // False for a picture name that is not one plain file name; no picture at all is no error.
    bool GetItemPreviewPath(std::string folder, const ItemNode& item, std::string& path) override;
    bool GetItemModelPathById(std::string folder, int itemId, std::string& path) override;
    bool GetItemModelPath(std::string folder, const ItemNode& item, std::string& path) override;
    bool PackItemFiles(std::string folder, const ItemNode& item, FileMap& files, std::string& json) override;
    // A missing "PreviewFileName" or a picture that cannot be copied into the preview folder is an
    // ordinary failure: no item is made, and the received picture stays where it was.
    bool UnpackItemFiles(std::string folder, const FileMap& files, const std::string& json,
                         ItemNode& item) override;
};
