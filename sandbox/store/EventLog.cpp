// Appending usage events as JSON lines and reading them back.
#include "sandbox/store/EventLog.h"

#include "platform/FileSystem.h"
#include "platform/JsonText.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Sandbox {
namespace {

using Json = nlohmann::ordered_json;

// Appends usage events to a log file, one JSON object per line, and reads such a file back into
// records. Open and the two setters only store values; RecordEvent combines them with the time and
// the event's own data, and opens and closes the file for each event. One mutex covers the stored
// values and the append. ReadEvents is independent of that state and takes its own path.
std::string UtcNow() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

} // namespace

void EventLog::Open(const std::string& file) {
    std::lock_guard<std::mutex> lock(mutex);
    path = file;
}

void EventLog::SetProjectName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    projectName = name;
}

void EventLog::SetProjectCode(const std::string& code) {
    std::lock_guard<std::mutex> lock(mutex);
    projectCode = code;
}

// Open must have been called with a path, or the event is refused. The mutex is held through the
// write, so the project values cannot change midway.
bool EventLog::RecordEvent(const std::string& name, double elapsedSeconds,
                           const std::map<std::string, std::string>& properties, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (path.empty()) {
        if (error)
            *error = "the event log has no file";
        return false;
    }
    Json props = Json::object();
    for (const auto& [key, value] : properties)
        props[key] = value;
    // JSON has no NaN or infinity, so such a time is stored as 0. The compact dump escapes line
    // breaks inside strings, which keeps an event on one line.
    Json line = {{"time", UtcNow()},
                 {"project", projectName},
                 {"code", projectCode},
                 {"name", name},
                 {"elapsed", std::isfinite(elapsedSeconds) ? elapsedSeconds : 0.0},
                 {"properties", props}};
    // Text that is not UTF-8 is replaced rather than refused: the event still counts.
    std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    // The log is a plain file of the workspace: a link is not followed (it would put the events
    // wherever it points), and nothing else is waited on (a FIFO without a reader).
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Saved at once, because close and lstat below may overwrite errno.
        const int code = errno;
        if (fd >= 0)
            ::close(fd);
        // The path is examined again without following links, since a refused open leaves no
        // descriptor to tell a link or a FIFO from a missing directory.
        const bool exists = ::lstat(path.c_str(), &st) == 0;
        if (error)
            *error =
                exists && S_ISLNK(st.st_mode) ? path + " is a symbolic link; no event is written through it"
                : exists && !S_ISREG(st.st_mode) ? path + " is not a regular file; no event is written to it"
                                                 : "cannot open " + path + ": " + std::strerror(code);
        return false;
    }
    ssize_t written;
    // A signal arriving before anything was written is no failure, so the write is repeated.
    do
        written = ::write(fd, text.data(), text.size());
    while (written < 0 && errno == EINTR);
    int saved = errno;
    ::close(fd);
    // A short write sets no errno, so the system's text is added only when write returned a
    // negative value.
    if (written != static_cast<ssize_t>(text.size())) {
        if (error)
            *error =
                "cannot append to " + path + (written < 0 ? ": " + std::string(std::strerror(saved)) : "");
        return false;
    }
    return true;
}

// On failure events keeps its former content: records gather in a local list that replaces it only
// once the whole file has been read.
bool EventLog::ReadEvents(const std::string& path, std::vector<EventRecord>& events, std::string* error) {
    std::string bytes;
    if (!Platform::PathExists(path)) {
        events.clear();
        return true;
    }
    if (!Platform::ReadWholeFile(path, bytes)) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    std::vector<EventRecord> read;
    std::size_t start = 0;
    int lineNumber = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        // The last line counts even without a closing line break.
        if (end == std::string::npos)
            end = bytes.size();
        std::string_view text(bytes.data() + start, end - start);
        start = end + 1;
        // Empty lines are skipped but counted, so the number in an error matches the file.
        ++lineNumber;
        if (text.empty())
            continue;
        Platform::JsonDocument line;
        Platform::ParseJsonText(text, line);
        auto textOf = [&](const char* key) {
            auto it = line.find(key);
            return it != line.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        // Only a string name is required. Other fields that are missing or of another type keep
        // their defaults, but one line without a name fails the whole read.
        if (!line.is_object() || !line.contains("name") || !line["name"].is_string()) {
            if (error)
                *error = path + " line " + std::to_string(lineNumber) + ": not an event";
            return false;
        }
        EventRecord event;
        event.time = textOf("time");
        event.project = textOf("project");
        event.code = textOf("code");
        event.name = textOf("name");
        if (line.contains("elapsed") && line["elapsed"].is_number())
            event.elapsed = line["elapsed"].get<double>();
        // Values that are not strings are kept as their JSON text, so the number 5 becomes "5".
        if (line.contains("properties") && line["properties"].is_object())
            for (auto it = line["properties"].begin(); it != line["properties"].end(); ++it)
                event.properties.emplace_back(it.key(),
                                              it->is_string() ? it->get<std::string>() : it->dump());
        read.push_back(std::move(event));
    }
    events = std::move(read);
    return true;
}

} // namespace Sandbox
