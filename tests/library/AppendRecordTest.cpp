// The model append record, the model info JSON and the class path.
#include "library/ModelAppendRecord.h"

#include "platform/HeadlessUi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using KVTessaModelManager::ItemPlacementParams;

// One row of the table: a record text with the result expected of the parser. The message is
// checked in every row. The kind, keys and reals are compared only where the record parses, so
// refused rows fill them with placeholders.
struct RecordCase {
    const char* text;
    bool parses;
    // Expected on success; the reals start at the callers' defaults 0, 0, 0, 0, 1.
    int kind;
    const char* modelKey;
    const char* fileKey;
    ItemPlacementParams values;
    const char* message; // the version message, or null for none
};

// The version in field 0 decides how many fields are needed: four for 20140425 (no reals), eight
// for 20150320 (no scale), nine for 20190412. Fields past those are ignored: the 20140425 row with
// five nines keeps 0, 0, 0, 0, 1, and "extra" after the ninth field changes nothing. One field too
// few refuses the record.
TEST(AppendRecord, ParsesEachLayoutAndRefusesShortUnknownAndHostileRecords) {
    const RecordCase cases[] = {
        {"20190412;1;{A};{A};0.000;0.000;0.000;90.000;2.500",
         true,
         1,
         "{A}",
         "{A}",
         {0, 0, 0, 90, 2.5},
         nullptr},
        {"20150320;1;k;f;1;2;3;45", true, 1, "k", "f", {1, 2, 3, 45, 1}, nullptr},
        {"20140425;1;k;f", true, 1, "k", "f", {0, 0, 0, 0, 1}, nullptr},
        {"20140425;7;k;f;9;9;9;9;9", true, 7, "k", "f", {0, 0, 0, 0, 1}, nullptr},
        {"20190412;2;m;f;0;0;0;-30;0.5;extra", true, 2, "m", "f", {0, 0, 0, -30, 0.5}, nullptr},
        {"20150320;1;k;f;1;2;3", false, 0, "", "", {}, nullptr},
        {"20190412;1;k;f;0;0;0;0", false, 0, "", "", {}, nullptr},
        {"20140425;1;k", false, 0, "", "", {}, nullptr},
        {"", false, 0, "", "", {}, nullptr},
        {"20200101;1;k;f;0;0;0;0;1",
         false,
         0,
         "",
         "",
         {},
         "出错提示：存储数据版本和程序版本不一致<20200101-20190412>!"},
        {"pine", false, 0, "", "", {}, "出错提示：存储数据版本和程序版本不一致<0-20190412>!"},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A new UI in each round keeps the message count to this one record. Acknowledging by
        // itself lets the version message return without a scripted answer.
        Platform::CHeadlessUi ui;
        ui.SetAutoAcknowledge(true);
        ItemPlacementParams values;
        int kind = 0;
        std::string modelKey, fileKey;
        EXPECT_EQ(KVTessaModelManager::ParseModelAppendRecord(c.text, values, kind, modelKey, fileKey),
                  c.parses);
        // Only an unknown version speaks to the user. A record that is empty or too short is
        // refused without a message, while "pine" reads as version 0 and so gives <0-20190412>.
        if (c.message) {
            ASSERT_EQ(ui.MessageBoxes().size(), 1u);
            EXPECT_EQ(ui.MessageBoxes()[0].text, c.message);
        } else {
            EXPECT_TRUE(ui.MessageBoxes().empty());
        }
        if (!c.parses)
            continue;
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(modelKey, c.modelKey);
        EXPECT_EQ(fileKey, c.fileKey);
        EXPECT_DOUBLE_EQ(values.reserved1, c.values.reserved1);
        EXPECT_DOUBLE_EQ(values.reserved2, c.values.reserved2);
        EXPECT_DOUBLE_EQ(values.reserved3, c.values.reserved3);
        EXPECT_DOUBLE_EQ(values.faceDir, c.values.faceDir);
        EXPECT_DOUBLE_EQ(values.scale, c.values.scale);
    }
}

// Keys become parts of paths and of the deletion pattern key + ".*": a record from the server must
// not name a file outside the library, or every file of it.
TEST(AppendRecord, KeysThatAreNotOnePlainFileNameMakeTheRecordUnreadable) {
    // Covers the empty key, the two dot folders, climbing paths, both kinds of separator, both
    // wildcards and a control character.
    const char* hostile[] = {"",    ".",    "..", "../x", "a/../b", "a/..",    "..\\x",
                             "a/b", "a\\b", "*",  "k?",   "/abs",   "tab\tkey"};
    for (const char* key : hostile) {
        // Fields count from 0, so 2 is the model key and 3 the file key. The other one holds the
        // plain {K}, which means a refusal can come only from the key under test.
        for (int field : {2, 3}) {
            SCOPED_TRACE(std::string("key \"") + key + "\" in field " + std::to_string(field));
            std::string text = std::string("20190412;1;") + (field == 2 ? key : "{K}") + ";" +
                               (field == 3 ? key : "{K}") + ";0;0;0;0;1";
            ItemPlacementParams values;
            int kind = 0;
            std::string modelKey = "unchanged", fileKey = "unchanged";
            EXPECT_FALSE(KVTessaModelManager::ParseModelAppendRecord(text, values, kind, modelKey, fileKey));
            // Holds in both rounds, so a refusal over either key must leave the caller's file key
            // as it was.
            EXPECT_EQ(fileKey, "unchanged");
            EXPECT_TRUE(KVTessaModelManager::IsPlainFileName("{K}"));
            EXPECT_FALSE(KVTessaModelManager::IsPlainFileName(key));
        }
    }
}

// Only a whole ".." climbs out of a folder: dots inside a name are part of an ordinary file name.
TEST(AppendRecord, KeysWithDotsInsideTheNameAreOrdinaryFileNames) {
    // Each name serves as model key and file key at once and must come back from both unchanged.
    for (const char* key : {"model..v2", "a..b", "..v2", "v2..", "{K}.glb"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(KVTessaModelManager::IsPlainFileName(key));
        ItemPlacementParams values;
        int kind = 0;
        std::string modelKey, fileKey;
        ASSERT_TRUE(KVTessaModelManager::ParseModelAppendRecord(
            std::string("20190412;1;") + key + ";" + key + ";0;0;0;0;1", values, kind, modelKey, fileKey));
        EXPECT_EQ(modelKey, key);
        EXPECT_EQ(fileKey, key);
    }
}

// Reading an eight-field record and formatting it again moves it to the current version: the kind
// and both keys stay, and the reals are written with three decimals.
TEST(AppendRecord, RewritingAnOlderRecordGivesNineFieldsOfTheCurrentLayoutWithTheSameKeys) {
    Platform::CHeadlessUi ui;
    ItemPlacementParams values;
    int kind = 0;
    std::string modelKey, fileKey;
    ASSERT_TRUE(KVTessaModelManager::ParseModelAppendRecord("20150320;3;mk;fk;1;2;3;45", values, kind,
                                                            modelKey, fileKey));
    // The older layout has no scale field. Setting one here shows that the ninth field comes from
    // the values: 1.25 is written as 1.250.
    values.scale = 1.25;
    std::string text;
    KVTessaModelManager::FormatModelAppendRecord(values, kind, modelKey, fileKey, text);
    EXPECT_EQ(text, "20190412;3;mk;fk;1.000;2.000;3.000;45.000;1.250");
    // Starts at 1 because there is one separator fewer than there are fields: eight semicolons
    // make nine fields.
    int fields = 1;
    for (char c : text)
        fields += c == ';';
    EXPECT_EQ(fields, 9);
}

// The two functions are not inverses. The writer puts faceDir and scale at the top level, whereas
// the reader looks below "config", so the second row, which has the writer's shape, reads back as
// the defaults 0 and 1.
TEST(ModelInfoJson, PackWritesTheTopLevelAndUnpackReadsBelowConfig) {
    EXPECT_EQ(KVTessaModelManager::MakeModelInfoJson({0, 0, 0, 90, 2.5}), R"({"faceDir":90.0,"scale":2.5})");
    struct Case {
        const char* json;
        double faceDir, scale;
    };
    // A value is taken only if it is a number: the string "30" and null leave the default, as do a
    // missing member and text that does not parse.
    const Case cases[] = {
        {R"({"config":{"faceDir":30,"scale":0.5}})", 30, 0.5},
        {R"({"faceDir":30,"scale":0.5})", 0, 1},
        {R"({"config":{"faceDir":"30","scale":null}})", 0, 1},
        {R"({"config":{"scale":4}})", 0, 4},
        {"not json", 0, 1},
        {"", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The defaults belong to the caller; the reader overwrites just what it finds.
        double faceDir = 0, scale = 1;
        KVTessaModelManager::ReadModelInfoJson(c.json, faceDir, scale);
        EXPECT_DOUBLE_EQ(faceDir, c.faceDir);
        EXPECT_DOUBLE_EQ(scale, c.scale);
    }
}

// A class row is id, name and parent id, with 0 for no parent. Item 10 sits in class 3, whose
// chain 3, 2, 1 is written from the root down as Trees-Broadleaf-Small.
TEST(ClassPath, JoinsTheClassNamesFromTheRootAndTheTopClassIsItsFirstPart) {
    KVTessaResourceManager::CDBResource table("Model");
    table.classes[1] = {1, "Trees", 0};
    table.classes[2] = {2, "Broadleaf", 1};
    table.classes[3] = {3, "Small", 2};
    // A second "Small", directly below Trees: the path has to follow the parent ids, since the
    // name alone does not tell classes 3 and 4 apart.
    table.classes[4] = {4, "Small", 1};
    // The name starts with the separator itself. Its top class must still be "-Odd" and not the
    // empty text before the first hyphen.
    table.classes[5] = {5, "-Odd", 0};
    table.items[10] = {10, "Oak", 0, 0, 0, 3, "", "", 0};
    table.items[11] = {11, "Rock", 0, 0, 0, 1, "", "", 0};
    table.items[12] = {12, "Bush", 0, 0, 0, 4, "", "", 0};
    table.items[13] = {13, "Odd", 0, 0, 0, 5, "", "", 0};
    struct Case {
        int item;
        const char* path;
        const char* top;
    };
    const Case cases[] = {{10, "Trees-Broadleaf-Small", "Trees"},
                          {11, "Trees", "Trees"},
                          {12, "Trees-Small", "Trees"},
                          {13, "-Odd", "-Odd"}};
    for (const Case& c : cases) {
        std::string path;
        ASSERT_TRUE(KVTessaModelManager::GetItemClassPath(table, c.item, path));
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(KVTessaModelManager::TopClassOfPath(path), c.top);
    }
    // A cycle in a damaged class tree ends instead of running for ever.
    table.classes[1].parentId = 3;
    // The parents now run 3, 2, 1, 3 and so on. Only the return and its true result are required;
    // the text of the path is left open.
    std::string path;
    EXPECT_TRUE(KVTessaModelManager::GetItemClassPath(table, 10, path));
}

} // namespace
