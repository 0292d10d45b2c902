// The host's current project: name and code.
#pragma once

#include <string>

class CQrlProjInfoUtils {
public:
    static std::string GetProjName();
    static std::string GetProjCode();
};
