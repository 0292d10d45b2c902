// Reading and writing the sandbox settings file.
#include "sandbox/store/Settings.h"

#include "platform/FileSystem.h"
#include "platform/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Sandbox {
namespace {

using Json = nlohmann::ordered_json;

// Turns settings between JSON text and a Settings value, and loads and saves them as a file.
// ParseSettings walks the document with nested Readers, fills a copy, checks the rules that span
// several members and only then hands the copy over; LoadSettingsFile puts the reading of the file
// in front of it. In the other direction SettingsJson builds the document that FormatSettings and
// DescribeSettings print. The member names are spelt out separately for reading and for writing,
// so a new setting has to be added on both sides.
constexpr std::string_view kDefaultText = R"({
  "version": 1,
  "login": {
    "loggedIn": true,
    "userId": "10001",
    "userName": "sandbox",
    "role": "editor",
    "organisation": "Sandbox",
    "server": "sandbox scene library",
    "tenant": "sandbox",
    "token": ""
  },
  "project": { "name": "沙盒项目", "code": "SANDBOX" },
  "serverDeviceId": "",
  "rights": [ "delete model" ],
  "converters": {
    "skp": { "command": [], "timeoutSeconds": 300 },
    "qdx": { "command": [], "timeoutSeconds": 300 }
  },
  "view": {
    "width": 1280, "height": 720,
    "eye": [ 0, -60, 40 ], "target": [ 0, 0, 0 ],
    "fieldOfView": 45, "nearClip": 0.5, "farClip": 5000,
    "groundHeight": 0, "heightField": ""
  },
  "commit": { "entryDelayMs": 0, "failAfterObjects": -1, "failPolls": 0 }
}
)";

// The version SettingsJson writes and the highest one ParseSettings accepts. As the lowest is 1,
// only 1 passes at present; a document without a version passes too.
constexpr int kSettingsVersion = 1;

// One row per WholeSetting, in its order.
constexpr WholeSettingRange kWholeRanges[] = {
    {"view.width", 1, 16384},
    {"view.height", 1, 16384},
    {"converters.*.timeoutSeconds", 1, 24 * 3600},
    {"commit.entryDelayMs", 0, 60000},
    {"commit.failAfterObjects", -1, 1000000},
    {"commit.failPolls", 0, 1000000},
};
static_assert(std::size(kWholeRanges) == static_cast<std::size_t>(WholeSetting::CommitFailPolls) + 1);

// Walks one JSON object, taking known members and refusing unknown ones, so every error names the
// member's full path.
class Reader {
public:
    Reader(const Platform::JsonDocument& object, std::string path, std::string* error)
        : object(object), path(std::move(path)), error(error) {}

    // Comes before any member is read. The root has an empty path, so its message reads "settings:
    // settings must be an object".
    bool IsObject() {
        if (object.is_object())
            return true;
        return Fail(path.empty() ? "settings" : path, "must be an object");
    }

    bool Text(const char* key, std::string& value) {
        const Platform::JsonDocument* member = Find(key);
        if (!member)
            return ok;
        if (!member->is_string())
            return Fail(Path(key), "must be a text");
        value = member->get<std::string>();
        return ok;
    }

    bool Flag(const char* key, bool& value) {
        const Platform::JsonDocument* member = Find(key);
        if (!member)
            return ok;
        if (!member->is_boolean())
            return Fail(Path(key), "must be true or false");
        value = member->get<bool>();
        return ok;
    }

    bool Integer(const char* key, int& value, int minimum, int maximum) {
        long long read = 0;
        if (!Whole(key, read))
            return ok;
        if (read < minimum || read > maximum)
            return Fail(Path(key),
                        "must lie between " + std::to_string(minimum) + " and " + std::to_string(maximum));
        value = static_cast<int>(read);
        return ok;
    }

    // A setting of the range table.
    bool Integer(const char* key, int& value, WholeSetting setting) {
        long long read = 0;
        if (!Whole(key, read))
            return ok;
        std::string why;
        if (!CheckSettingValue(setting, read, &why, Path(key)))
            return Fail(why);
        value = static_cast<int>(read);
        return ok;
    }

    bool Real(const char* key, double& value) {
        const Platform::JsonDocument* member = Find(key);
        if (!member)
            return ok;
        if (!member->is_number() || !std::isfinite(member->get<double>()))
            return Fail(Path(key), "must be a number");
        value = member->get<double>();
        return ok;
    }

    bool Point(const char* key, Eigen::Vector3d& value) {
        const Platform::JsonDocument* member = Find(key);
        if (!member)
            return ok;
        if (!member->is_array() || member->size() != 3)
            return Fail(Path(key), "must be a list of three numbers");
        Eigen::Vector3d read;
        for (int i = 0; i < 3; ++i) {
            const Platform::JsonDocument& c = (*member)[static_cast<std::size_t>(i)];
            if (!c.is_number() || !std::isfinite(c.get<double>()))
                return Fail(Path(key), "must be a list of three numbers");
            read[i] = c.get<double>();
        }
        value = read;
        return ok;
    }

    bool TextList(const char* key, std::vector<std::string>& value) {
        const Platform::JsonDocument* member = Find(key);
        if (!member)
            return ok;
        if (!member->is_array())
            return Fail(Path(key), "must be a list of texts");
        std::vector<std::string> read;
        for (const Platform::JsonDocument& entry : *member) {
            if (!entry.is_string())
                return Fail(Path(key), "must be a list of texts");
            read.push_back(entry.get<std::string>());
        }
        value = std::move(read);
        return ok;
    }

    // A nested object; `parse` reads its members.
    template <typename Parse> bool Object(const char* key, Parse parse) {
        const Platform::JsonDocument* member = Find(key);
        if (!member)
            return ok;
        Reader nested(*member, Path(key), error);
        if (!nested.IsObject() || !parse(nested) || !nested.Finish())
            ok = false;
        return ok;
    }

    // Every member must have been taken.
    bool Finish() {
        // Must be called after all members have been read, since any name not asked for by then is
        // refused. This is how a misspelt setting is reported instead of being ignored.
        if (!ok)
            return false;
        for (auto it = object.begin(); it != object.end(); ++it)
            if (std::find(taken.begin(), taken.end(), it.key()) == taken.end())
                return Fail(Path(it.key().c_str()), "is not a known setting");
        return true;
    }

private:
    // False when the member is missing or is no whole number (the latter fails the reader).
    bool Whole(const char* key, long long& read) {
        const Platform::JsonDocument* member = Find(key);
        if (!member)
            return false;
        if (!member->is_number_integer())
            return Fail(Path(key), "must be a whole number");
        // An unsigned number beyond long long reads as the largest one, which no range holds.
        read = member->is_number_unsigned() && member->get<unsigned long long>() > 0x7fffffffffffffffULL
                   ? 0x7fffffffffffffffLL
                   : member->get<long long>();
        return true;
    }

    const Platform::JsonDocument* Find(const char* key) {
        if (!ok)
            return nullptr;
        taken.emplace_back(key);
        auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }

    // Below "view" the key "width" gives "view.width"; at the root the key stands alone.
    std::string Path(const char* key) const { return path.empty() ? key : path + "." + key; }

    bool Fail(const std::string& where, const std::string& what) { return Fail(where + " " + what); }
    bool Fail(const std::string& reason) {
        if (ok && error)
            *error = "settings: " + reason;
        ok = false;
        return false;
    }

    const Platform::JsonDocument& object;
    std::string path;
    std::string* error;
    std::vector<std::string> taken;
    bool ok = true;
};

bool ReadConverter(Reader& reader, ConverterSettings& converter) {
    return reader.TextList("command", converter.command) &&
           reader.Integer("timeoutSeconds", converter.timeoutSeconds, WholeSetting::ConverterTimeoutSeconds);
}

Json ConverterJson(const ConverterSettings& converter) {
    return Json{{"command", converter.command}, {"timeoutSeconds", converter.timeoutSeconds}};
}

Json PointJson(const Eigen::Vector3d& p) {
    return Json::array({p.x(), p.y(), p.z()});
}

// Each member name must match one that ParseSettings asks for. A name written here but not read
// there would be refused as unknown, and a saved file could not be loaded again.
Json SettingsJson(const Settings& s) {
    Json login = {{"loggedIn", s.login.loggedIn},
                  {"userId", s.login.userId},
                  {"userName", s.login.userName},
                  {"role", s.login.role},
                  {"organisation", s.login.organisation},
                  {"server", s.login.server},
                  {"tenant", s.login.tenant},
                  {"token", s.login.token}};
    Json view = {{"width", s.view.width},
                 {"height", s.view.height},
                 {"eye", PointJson(s.view.eye)},
                 {"target", PointJson(s.view.target)},
                 {"fieldOfView", s.view.fieldOfView},
                 {"nearClip", s.view.nearClip},
                 {"farClip", s.view.farClip},
                 {"groundHeight", s.view.groundHeight},
                 {"heightField", s.view.heightField}};
    // The library turns a braced list of pairs that each start with a text into an object, which
    // is how the nested groups come about. The ordered JSON type keeps the members in the order
    // given here.
    return Json{
        {"version", kSettingsVersion},
        {"login", login},
        {"project", {{"name", s.projectName}, {"code", s.projectCode}}},
        {"serverDeviceId", s.serverDeviceId},
        {"rights", s.rights},
        {"converters", {{"skp", ConverterJson(s.skpConverter)}, {"qdx", ConverterJson(s.qdxConverter)}}},
        {"view", view},
        {"commit",
         {{"entryDelayMs", s.commitEntryDelayMs},
          {"failAfterObjects", s.commitFailAfterObjects},
          {"failPolls", s.commitFailPolls}}}};
}

} // namespace

const WholeSettingRange& RangeOf(WholeSetting setting) {
    return kWholeRanges[static_cast<std::size_t>(setting)];
}

bool CheckSettingValue(WholeSetting setting, long long value, std::string* error, std::string_view path) {
    const WholeSettingRange& range = RangeOf(setting);
    if (value >= range.minimum && value <= range.maximum)
        return true;
    if (error)
        *error = std::string(path.empty() ? range.path : path) + " must lie between " +
                 std::to_string(range.minimum) + " and " + std::to_string(range.maximum);
    return false;
}

std::string_view DefaultSettingsText() {
    return kDefaultText;
}

bool ParseSettings(std::string_view text, Settings& settings, std::string* error) {
    Platform::JsonDocument document;
    std::string why;
    if (!Platform::ParseJsonText(text, document, &why)) {
        if (error)
            *error = "settings: " + why;
        return false;
    }
    Settings s = settings;
    Reader root(document, "", error);
    int version = kSettingsVersion;
    bool ok =
        root.IsObject() && root.Integer("version", version, 1, kSettingsVersion) &&
        root.Object("login",
                    [&](Reader& r) {
                        return r.Flag("loggedIn", s.login.loggedIn) && r.Text("userId", s.login.userId) &&
                               r.Text("userName", s.login.userName) && r.Text("role", s.login.role) &&
                               r.Text("organisation", s.login.organisation) &&
                               r.Text("server", s.login.server) && r.Text("tenant", s.login.tenant) &&
                               r.Text("token", s.login.token);
                    }) &&
        root.Object(
            "project",
            [&](Reader& r) { return r.Text("name", s.projectName) && r.Text("code", s.projectCode); }) &&
        root.Text("serverDeviceId", s.serverDeviceId) && root.TextList("rights", s.rights) &&
        root.Object("converters",
                    [&](Reader& r) {
                        return r.Object("skp", [&](Reader& c) { return ReadConverter(c, s.skpConverter); }) &&
                               r.Object("qdx", [&](Reader& c) { return ReadConverter(c, s.qdxConverter); });
                    }) &&
        root.Object("view",
                    [&](Reader& r) {
                        return r.Integer("width", s.view.width, WholeSetting::ViewWidth) &&
                               r.Integer("height", s.view.height, WholeSetting::ViewHeight) &&
                               r.Point("eye", s.view.eye) && r.Point("target", s.view.target) &&
                               r.Real("fieldOfView", s.view.fieldOfView) &&
                               r.Real("nearClip", s.view.nearClip) && r.Real("farClip", s.view.farClip) &&
                               r.Real("groundHeight", s.view.groundHeight) &&
                               r.Text("heightField", s.view.heightField);
                    }) &&
        root.Object("commit",
                    [&](Reader& r) {
                        return r.Integer("entryDelayMs", s.commitEntryDelayMs,
                                         WholeSetting::CommitEntryDelayMs) &&
                               r.Integer("failAfterObjects", s.commitFailAfterObjects,
                                         WholeSetting::CommitFailAfterObjects) &&
                               r.Integer("failPolls", s.commitFailPolls, WholeSetting::CommitFailPolls);
                    }) &&
        root.Finish();
    if (!ok)
        return false;
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string("settings: ") + what;
        return false;
    };
    if (!(s.view.fieldOfView > 0.0 && s.view.fieldOfView < 180.0))
        return fail("view.fieldOfView must lie between 0 and 180 degrees");
    if (!(s.view.nearClip > 0.0 && s.view.farClip > s.view.nearClip))
        return fail("view.nearClip must be positive and below view.farClip");
    if ((s.view.eye - s.view.target).norm() == 0.0)
        return fail("view.eye and view.target must differ");
    settings = std::move(s);
    return true;
}

// Writes the login token as it is; DescribeSettings is the variant that masks it.
std::string FormatSettings(const Settings& settings) {
    return SettingsJson(settings).dump(2) + "\n";
}

std::string DescribeSettings(const Settings& settings) {
    Json json = SettingsJson(settings);
    // The mask has a fixed length, so it does not show how long the token is. An empty token stays
    // empty, which tells that none is set.
    if (!settings.login.token.empty())
        json["login"]["token"] = "***";
    return json.dump(2);
}

bool LoadSettingsFile(const std::string& path, Settings& settings, std::string* error) {
    std::string text;
    if (!Platform::ReadWholeFile(path, text)) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    // Starts from a fresh Settings, so members missing from the file get the built-in defaults and
    // not the caller's present values.
    Settings read;
    if (!ParseSettings(text, read, error)) {
        // ParseSettings has filled the error by now, so the path goes in front of it, as in
        // "<path>: settings: view.width must lie between 1 and 16384".
        if (error)
            *error = path + ": " + *error;
        return false;
    }
    settings = std::move(read);
    return true;
}

bool SaveSettingsFile(const std::string& path, const Settings& settings, std::string* error) {
    const std::string text = FormatSettings(settings);
    Settings check;
    std::string why;
    if (!ParseSettings(text, check, &why)) {
        if (error)
            *error = "not saved: " + why;
        return false;
    }
    return Platform::WriteFileAtomically(path, text, error);
}

// The text must match exactly, including upper and lower case.
bool HasRight(const Settings& settings, std::string_view right) {
    return std::find(settings.rights.begin(), settings.rights.end(), right) != settings.rights.end();
}

// The position of each text is the contract with the caller. When nobody is logged in the result
// is false and `texts` is not changed.
bool GetLoginTexts(const Settings& settings, std::array<std::string, 12>& texts) {
    if (!settings.login.loggedIn)
        return false;
    // Clears what the caller passed in; slots 8 and 10 are not set below and so stay empty.
    texts = {};
    texts[0] = settings.login.userId;
    texts[1] = settings.projectCode;
    texts[2] = settings.projectName;
    texts[3] = settings.login.role;
    texts[4] = settings.login.organisation;
    texts[5] = settings.login.server;
    texts[6] = settings.serverDeviceId;
    texts[7] = settings.login.token;
    texts[9] = settings.login.tenant;
    texts[11] = settings.login.userName;
    return true;
}

} // namespace Sandbox
