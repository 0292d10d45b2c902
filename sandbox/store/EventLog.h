// The host's usage tracking: every recorded event is appended to a log file of the workspace as one
// JSON line:
//   {"time":"2024-05-01T08:30:00Z","project":"沙盒项目","code":"SANDBOX","name":"KVDeleteModel",
//    "elapsed":0,"properties":{"deviceid":"{...}"}}
// "elapsed" is in seconds. Each line goes to the file in one write, so lines from several threads or
// processes never interleave.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Sandbox {

struct EventRecord {
    std::string time;
    std::string project;
    std::string code;
    std::string name;
    double elapsed = 0.0;
    std::vector<std::pair<std::string, std::string>> properties; // in the order of the line
};

class EventLog {
public:
    EventLog() = default;
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Remembers the file; it is created with the first event.
    void Open(const std::string& path);
    const std::string& Path() const { return path; }

    void SetProjectName(const std::string& name);
    void SetProjectCode(const std::string& code);
    bool RecordEvent(const std::string& name, double elapsedSeconds,
                     const std::map<std::string, std::string>& properties, std::string* error = nullptr);

    // Every event of a log file, oldest first. A missing file holds no events.
    static bool ReadEvents(const std::string& path, std::vector<EventRecord>& events, std::string* error);

private:
    std::mutex mutex;
    std::string path;
    std::string projectName;
    std::string projectCode;
};

} // namespace Sandbox
