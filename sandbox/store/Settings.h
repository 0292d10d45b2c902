// The sandbox host's settings: login, rights, project, converters, view defaults and the commit
// service, kept as one JSON file ("settings.json") in the workspace.
//
// The file is JSON rather than INI because rights and converter commands are lists. Every member is
// optional (a missing one keeps its default), an unknown member or a value of the wrong type is an
// error naming its path, so a misspelt key never goes unnoticed. Layout and defaults:
//
//   {
//     "version": 1,
//     "login": { "loggedIn": true, "userId": "10001", "userName": "sandbox", "role": "editor",
//                "organisation": "Sandbox", "server": "sandbox scene library",
//                "tenant": "sandbox", "token": "<secret>" },
//     "project": { "name": "沙盒项目", "code": "SANDBOX" },
//     "serverDeviceId": "<GUID text>",
//     "rights": [ "delete model" ],
//     "converters": { "skp": { "command": [], "timeoutSeconds": 300 },
//                     "qdx": { "command": [], "timeoutSeconds": 300 } },
//     "view": { "width": 1280, "height": 720, "eye": [0, -60, 40], "target": [0, 0, 0],
//               "fieldOfView": 45, "nearClip": 0.5, "farClip": 5000,
//               "groundHeight": 0, "heightField": "" },
//     "commit": { "entryDelayMs": 0, "failAfterObjects": -1, "failPolls": 0 }
//   }
//
// A converter "command" is the program and its leading arguments as a list (no shell, no splitting);
// the converter adapters append the paths they pass (see Converter.h). "heightField" is a path,
// relative paths counting from the workspace folder. "entryDelayMs" slows the commit worker down per
// entry, as a remote server would be, so that progress can be watched. "failAfterObjects" (-1: never)
// makes every commit's worker fail once it has written that many objects, so that a failed commit
// can be shown; the library then keeps none of that commit's objects. "failPolls" makes the first
// that many progress polls after the workspace opens answer false, so that a retried poll can be
// shown (saving the settings does not count them again).
// The login token is a secret: DescribeSettings masks it, and nothing else writes it anywhere but
// the settings file itself.
#pragma once

#include <Eigen/Core>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace Sandbox {

struct LoginSettings {
    bool loggedIn = true;
    std::string userId = "10001";
    std::string userName = "sandbox";
    std::string role = "editor";
    std::string organisation = "Sandbox";
    std::string server = "sandbox scene library";
    std::string tenant = "sandbox";
    std::string token; // secret
};

struct ConverterSettings {
    std::vector<std::string> command;
    int timeoutSeconds = 300;
    bool IsConfigured() const { return !command.empty() && !command.front().empty(); }
};

struct ViewSettings {
    int width = 1280;
    int height = 720;
    Eigen::Vector3d eye{0.0, -60.0, 40.0};
    Eigen::Vector3d target{0.0, 0.0, 0.0};
    double fieldOfView = 45.0; // vertical, degrees
    double nearClip = 0.5;
    double farClip = 5000.0;
    double groundHeight = 0.0;
    std::string heightField;
};

struct Settings {
    LoginSettings login;
    std::string projectName = "沙盒项目";
    std::string projectCode = "SANDBOX";
    std::string serverDeviceId;
    std::vector<std::string> rights{"delete model"};
    ConverterSettings skpConverter;
    ConverterSettings qdxConverter;
    ViewSettings view;
    int commitEntryDelayMs = 0;
    int commitFailAfterObjects = -1; // -1: never
    int commitFailPolls = 0;
};

// The whole-number settings and the one range each may take: the settings reader refuses a value
// outside it, and so does everything else that sets one (the scenario statements), with the same
// words.
enum class WholeSetting {
    ViewWidth,
    ViewHeight,
    ConverterTimeoutSeconds, // of either converter
    CommitEntryDelayMs,
    CommitFailAfterObjects,
    CommitFailPolls,
};

struct WholeSettingRange {
    // As errors name it ("commit.entryDelayMs"); a converter's is "converters.*.timeoutSeconds".
    std::string_view path;
    int minimum = 0;
    int maximum = 0;
};

const WholeSettingRange& RangeOf(WholeSetting setting);
// True when the value lies in the setting's range; otherwise false with
// "PATH must lie between MIN and MAX" (PATH: `path`, or the table's when empty).
bool CheckSettingValue(WholeSetting setting, long long value, std::string* error, std::string_view path = {});

// The settings text a new workspace starts from (device id and token are filled in at creation).
std::string_view DefaultSettingsText();

// Parses `text` over the defaults of `Settings`. False with the path of the offending member.
bool ParseSettings(std::string_view text, Settings& settings, std::string* error);
// The complete settings as JSON text (every member, the token included: this is the file's text).
std::string FormatSettings(const Settings& settings);
// The settings for a log or a console: the same JSON with the token replaced by "***".
std::string DescribeSettings(const Settings& settings);

bool LoadSettingsFile(const std::string& path, Settings& settings, std::string* error);
// Replaces the file atomically; settings the reader would refuse are not written (false, the file as
// it was), so a saved file always opens again.
bool SaveSettingsFile(const std::string& path, const Settings& settings, std::string* error);

bool HasRight(const Settings& settings, std::string_view right);

// The twelve texts of the host's login information, from 0:
//   0 user id, 1 project code (the identifier sent with every commit, usage report and layer query),
//   2 project name, 3 role, 4 organisation, 5 server, 6 server device id, 7 session token (secret),
//   8 login time (unused, empty), 9 tenant (sent with every commit), 10 unused (empty), 11 user name.
// False (texts untouched) when the settings say the user is not logged in.
bool GetLoginTexts(const Settings& settings, std::array<std::string, 12>& texts);

} // namespace Sandbox
