// The host's usage tracking: events with a name, an elapsed time and text properties, recorded
// for the current project.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Korvane {

class IEventTracking {
public:
    static IEventTracking* Get();

    virtual ~IEventTracking() = default;
    virtual void SetProjectName(const std::string& name) = 0;
    virtual void SetProjectCode(const std::string& code) = 0;
    virtual bool RecordEvent(const std::string& name, std::int64_t elapsedSeconds,
                             const std::map<std::string, std::string>& properties) = 0;
};

} // namespace Korvane
