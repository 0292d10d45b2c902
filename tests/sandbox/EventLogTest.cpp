// Tests of the event log: one JSON line per event with project, code, name, elapsed time and
// properties, whole lines under concurrent writers, and damaged logs reported.
#include "sandbox/store/EventLog.h"
#include "sandbox/store/WorkspaceFiles.h"

#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace Sandbox;

// Drives EventLog against real files in a scratch folder that TempFolder creates in its
// constructor and deletes with all its content in its destructor. Events go in through Open and
// RecordEvent, stamped with the project name and code the log holds at that moment, and come back
// through the static ReadEvents, which needs only the path. Refusals are checked by the false
// return and, mostly, by a piece of the reason text, so rewording a message can fail a test here.
struct TempFolder {
    std::string path;
    TempFolder() { MakeFreshFolder(Platform::SystemTempFolder(), "sbstore-events-", path, nullptr); }
    ~TempFolder() { RemoveFolderTree(path, nullptr); }
};

TEST(EventLog, EachEventIsOneLineWithItsContext) {
    TempFolder temp;
    std::string file = temp.path + "/events.jsonl";
    EventLog log;
    log.Open(file);
    log.SetProjectName("沙盒项目");
    log.SetProjectCode("SANDBOX");
    std::string error;
    ASSERT_TRUE(log.RecordEvent("InLibObjDelete", 0, {{"deviceid", "{D}"}, {"opetype", "批量删除"}}, &error))
        << error;
    // Changes the context between two events: the first line must keep "SANDBOX", because the code
    // is taken when the event is recorded and not when the file is read.
    log.SetProjectCode("OTHER");
    // The note holds a quote and a line break, the two characters that would end a JSON string or
    // a log line early if written raw.
    ASSERT_TRUE(log.RecordEvent(
        "ModelManager", 12.5,
        {{"deviceid", "{D}"}, {"success", "成功"}, {"editcount", "3"}, {"note", "a\"b\nc"}}, &error))
        << error;

    std::string text;
    ASSERT_TRUE(Platform::ReadWholeFile(file, text));
    // Counts raw line breaks in the file: two events give two. The break inside the note has to be
    // escaped, or there would be a third.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;

    std::vector<EventRecord> events;
    ASSERT_TRUE(EventLog::ReadEvents(file, events, &error)) << error;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "InLibObjDelete");
    EXPECT_EQ(events[0].project, "沙盒项目");
    EXPECT_EQ(events[0].code, "SANDBOX");
    EXPECT_EQ(events[0].elapsed, 0.0);
    // Compares an ordered list of pairs, so properties must come back in the order they were
    // recorded.
    EXPECT_EQ(events[0].properties, (std::vector<std::pair<std::string, std::string>>{
                                        {"deviceid", "{D}"}, {"opetype", "批量删除"}}));
    EXPECT_EQ(events[1].code, "OTHER");
    EXPECT_EQ(events[1].elapsed, 12.5);
    ASSERT_EQ(events[1].properties.size(), 4u);
    EXPECT_EQ(events[1].properties[2], (std::pair<std::string, std::string>{"note", "a\"b\nc"}));
    // Pins only the length of the time text, since its value differs from run to run.
    EXPECT_EQ(events[1].time.size(), 20u) << events[1].time;
}

TEST(EventLog, ConcurrentWritersLeaveWholeLines) {
    TempFolder temp;
    std::string file = temp.path + "/events.jsonl";
    EventLog first, second; // two loggers on one file, as two processes would be
    first.Open(file);
    second.Open(file);
    std::vector<std::thread> writers;
    // Threads 1 and 3 share the first logger, 0 and 2 the second, so writers compete both inside
    // one object and between two objects on the same file.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            // t is captured by value because the loop goes on changing it; the loggers are
            // captured by reference and outlive the threads, which are joined below.
            EventLog& log = t % 2 ? first : second;
            for (int i = 0; i < 200; ++i)
                log.RecordEvent("e" + std::to_string(t), i,
                                {{"payload", std::string(300, static_cast<char>('a' + t))}});
        });
    // All writers must have ended before the file is read, or the count below could miss lines
    // still to come.
    for (std::thread& writer : writers)
        writer.join();
    std::vector<EventRecord> events;
    std::string error;
    ASSERT_TRUE(EventLog::ReadEvents(file, events, &error)) << error;
    // 4 threads times 200 events. A lost line lowers the count, and a torn one makes ReadEvents
    // fail.
    ASSERT_EQ(events.size(), 800u);
    for (const EventRecord& e : events) {
        ASSERT_EQ(e.properties.size(), 1u);
        // The digit in the name tells which letter the payload must hold: "e2" goes with 300 times
        // 'c'. Bytes of another writer inside the line would show here.
        EXPECT_EQ(e.properties[0].second, std::string(300, static_cast<char>('a' + (e.name[1] - '0'))));
    }
}

TEST(EventLog, OddInputAndDamagedLogs) {
    TempFolder temp;
    std::string file = temp.path + "/events.jsonl";
    // Starts with one stale record, so that the check for an empty list proves ReadEvents clears
    // what the caller passes in.
    std::vector<EventRecord> events = {EventRecord{}};
    std::string error;
    ASSERT_TRUE(EventLog::ReadEvents(file, events, &error)) << "a missing log holds no events";
    EXPECT_TRUE(events.empty());

    EventLog unopened;
    EXPECT_FALSE(unopened.RecordEvent("x", 0, {}, &error));

    EventLog log;
    log.Open(file);
    // The bytes 0xFF and 0xFE occur in no valid UTF-8 text, and one sits in the name, the other in
    // a value.
    ASSERT_TRUE(log.RecordEvent("bad\xff text", 0, {{"k", "\xfe"}}, &error)) << "invalid UTF-8 is replaced";
    ASSERT_TRUE(EventLog::ReadEvents(file, events, &error)) << error;
    ASSERT_EQ(events.size(), 1u);
    // Checks only the part before the bad byte, leaving open what replaces it.
    EXPECT_EQ(events[0].name.substr(0, 3), "bad");

    // A line nested 100000 deep is refused by the depth limit instead of walking off the stack.
    const std::string deep = "{\"name\":\"x\",\"properties\":{\"a\":" + std::string(100000, '[') +
                             std::string(100000, ']') + "}}\n";
    // The damage ranges from text that is no JSON, through valid JSON that is no object and a name
    // of the wrong type, to extreme nesting.
    for (const std::string& damage :
         {std::string("{not json\n"), std::string("[1,2]\n"), std::string("{\"name\": 5}\n"), deep}) {
        std::string text;
        Platform::ReadWholeFile(file, text);
        std::string damaged = temp.path + "/damaged.jsonl";
        ASSERT_TRUE(Platform::WriteFileAtomically(damaged, text + damage));
        EXPECT_FALSE(EventLog::ReadEvents(damaged, events, &error)) << damage.substr(0, 40);
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }

    // The same logger is pointed at a path whose folder does not exist. RecordEvent must fail for
    // the new path and not go on writing to the file opened earlier.
    log.Open(temp.path + "/no/such/folder/events.jsonl");
    EXPECT_FALSE(log.RecordEvent("x", 0, {}, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

// The log is a plain file: whatever else has its name is refused at once, with a reason, and nothing
// is written anywhere. A FIFO without a reader would otherwise stop the host at the first event.
TEST(EventLog, ANameThatIsNoPlainFileIsRefusedAtOnce) {
    const struct {
        const char* what;
        // Puts the unusual object under the log's name; outside is a neighbouring plain file that
        // must keep its content.
        std::function<void(const std::string& file, const std::string& outside)> make;
        const char* reason;
    } cases[] = {
        {"a link to a file outside",
         [](const std::string& file, const std::string& outside) {
             ASSERT_EQ(::symlink(outside.c_str(), file.c_str()), 0);
         },
         "symbolic link"},
        {"a link to nowhere",
         [](const std::string& file, const std::string& outside) {
             // The link's target does not exist. An open that follows links and creates files
             // would make it, which the last check of the loop looks for.
             ASSERT_EQ(::symlink((outside + ".new").c_str(), file.c_str()), 0);
         },
         "symbolic link"},
        {"a FIFO",
         [](const std::string& file, const std::string&) { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); },
         "not a regular file"},
        {"a folder",
         [](const std::string& file, const std::string&) { ASSERT_TRUE(Platform::CreateFolder(file)); },
         "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, as each puts a different object under the same name.
        TempFolder temp;
        const std::string file = temp.path + "/events.jsonl", outside = temp.path + "/outside";
        ASSERT_TRUE(Platform::WriteFileAtomically(outside, "outside"));
        c.make(file, outside);
        EventLog log;
        log.Open(file);
        std::string error;
        EXPECT_FALSE(log.RecordEvent("KVDeleteModel", 0, {}, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        std::string text;
        ASSERT_TRUE(Platform::ReadWholeFile(outside, text));
        EXPECT_EQ(text, "outside");
        EXPECT_FALSE(Platform::PathExists(outside + ".new"));
    }
}

} // namespace
