// Shared set-up of the panel tests: the UI model's test set-up, with the module's resources being
// this test program's, where the panels' templates and icons land.
#pragma once

#include "panels/PanelTemplates.h"
#include "plugin/ModuleResources.h"
#include "tests/platform/UiFixture.h"

class PanelUiTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        KVTessaModelManager::moduleResourceHandle = Platform::MainProgramHandle();
    }
    void TearDown() override {
        UiTest::TearDown();
        EXPECT_TRUE(failures.empty()) << failures.front();
        EXPECT_EQ(ui.UnusedAnswers(), 0u);
    }
};
