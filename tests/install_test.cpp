/*
 * Runs upward_calls_install() and then checks that no pointer in the three call tables is still
 * null, by copying each table into a pointer array and counting the nulls.
 */
#include "gui/install.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/gui_calls.h"
#include "mixer/mixer.h"
#include "mixer/module_panel.h"
#include "mixer/sources.h"

namespace {

// The tables hold pointers only, so each can be walked as a row of them.
template <typename Table>
int unset_entries(const Table& table) {
    static_assert(sizeof(Table) % sizeof(void*) == 0, "a table of pointers");
    void* entries[sizeof(Table) / sizeof(void*)];
    memcpy(entries, &table, sizeof table);
    int unset = 0;
    for (void* e : entries) unset += e == nullptr;
    return unset;
}

TEST(Install, EveryUpwardEntryIsFilled) {
    upward_calls_install();
    // The sizes are pinned so that a table gaining or losing an entry fails here, even when all
    // its pointers are set.
    EXPECT_EQ(sizeof(GuiCalls) / sizeof(void*), 14u);
    EXPECT_EQ(unset_entries(gui_calls), 0);
    EXPECT_EQ(sizeof(PanelCalls) / sizeof(void*), 17u);
    EXPECT_EQ(unset_entries(panel_calls), 0);
    EXPECT_EQ(sizeof(MixerEngineRequests) / sizeof(void*), 6u);
    EXPECT_EQ(unset_entries(mixer_engine_requests), 0);
    ASSERT_NE(source_modules[0].dispatch, nullptr);
    EXPECT_STREQ(source_modules[0].name, "black");
    EXPECT_NE(sources.posteffects, nullptr);
}

}  // namespace
