// Documents whose objects hold a great many members. An object type that finds members by a linear
// search makes parsing quadratic in the member count: a million members then take hours, so the
// program's time limit (set where it is registered) is what fails.
#include "platform/JsonText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string ObjectOf(int members, const std::string& prefix) {
    std::string text = "{";
    for (int i = 0; i < members; ++i)
        text += (i ? ",\"" : "\"") + prefix + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}";
}

TEST(JsonScale, AMillionMembersParseAndAreFound) {
    constexpr int kMembers = 1000000;
    // Nested one level down too, as the readers' documents hold their large tables.
    const std::string text = "{\"table\":" + ObjectOf(kMembers, "member") + ",\"after\":1}";
    Platform::JsonDocument document;
    std::string error;
    ASSERT_TRUE(Platform::ParseJsonText(text, document, &error)) << error;
    const auto& table = document.at("table");
    ASSERT_EQ(table.size(), static_cast<std::size_t>(kMembers));
    for (int i : {0, 1, kMembers / 2, kMembers - 1}) {
        auto found = table.find("member" + std::to_string(i));
        ASSERT_NE(found, table.end()) << i;
        EXPECT_EQ(found->get<int>(), i);
    }
    EXPECT_EQ(table.find("member" + std::to_string(kMembers)), table.end());
    EXPECT_EQ(document.at("after").get<int>(), 1);
}

TEST(JsonScale, ADuplicateMemberKeepsOneEntry) {
    Platform::JsonDocument document;
    ASSERT_TRUE(Platform::ParseJsonText(R"({"a":1,"b":2,"a":3})", document));
    EXPECT_EQ(document.size(), 2u);
    EXPECT_EQ(document.at("a").get<int>(), 3);
}

} // namespace
