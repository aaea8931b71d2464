#include "shell/web_process_recovery.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ReloadBudget, AllowsThreeReloadsInAnySixtySeconds) {
    const ReloadBudget::Clock::time_point start{};
    struct Step {
        milliseconds at;
        bool allowed;
    };
    const Step steps[] = {
        {seconds(0), true},
        {seconds(1), true},
        {seconds(2), true},
        {seconds(3), false},                     // a fourth within the minute
        {seconds(59), false},                    // still within a minute of the first
        {seconds(60), true},                     // the first has left the window
        {seconds(60) + milliseconds(1), false},  // the second (at 1 s) has not yet
        {seconds(61), true},
        {seconds(61) + milliseconds(500), false},
        {seconds(200), true},
    };
    ReloadBudget budget;
    for (const Step& step : steps) {
        EXPECT_EQ(budget.try_spend(start + step.at), step.allowed) << step.at.count() << " ms";
    }
}

TEST(ReloadBudget, RefusedReloadsDoNotCount) {
    const ReloadBudget::Clock::time_point start{};
    ReloadBudget budget;
    for (int second = 0; second < 3; ++second) EXPECT_TRUE(budget.try_spend(start + seconds(second)));
    for (int second = 3; second < 60; ++second) EXPECT_FALSE(budget.try_spend(start + seconds(second)));
    EXPECT_TRUE(budget.try_spend(start + seconds(60)));
}

TEST(ReloadKey, IsF5OrCtrlRAlone) {
    // X11's modifier bits, which GDK 3 and GDK 4 both keep: Mod1 is Alt, Mod2 Num Lock
    // (GDK 3 names them GDK_MOD1_MASK and GDK_MOD2_MASK, GDK 4 only the first, as GDK_ALT_MASK).
    constexpr guint ALT = 1U << 3;
    constexpr guint NUM_LOCK = 1U << 4;
    struct Case {
        guint keyval;
        guint state;
        bool reload;
    };
    const Case cases[] = {
        {GDK_KEY_F5, 0, true},
        {GDK_KEY_F5, NUM_LOCK, true},  // Num Lock is not a modifier here
        {GDK_KEY_r, GDK_CONTROL_MASK, true},
        {GDK_KEY_R, GDK_CONTROL_MASK | GDK_LOCK_MASK, true},
        {GDK_KEY_r, 0, false},
        {GDK_KEY_r, GDK_CONTROL_MASK | GDK_SHIFT_MASK, false},
        {GDK_KEY_r, ALT, false},
        {GDK_KEY_F5, GDK_CONTROL_MASK, false},
        {GDK_KEY_F4, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_reload_key(c.keyval, static_cast<GdkModifierType>(c.state)), c.reload)
            << gdk_keyval_name(c.keyval) << " state " << c.state;
    }
}

TEST(TerminationReason, NamesWhatEndedTheProcess) {
    EXPECT_EQ(termination_reason_text(WEBKIT_WEB_PROCESS_CRASHED), "crashed");
    EXPECT_EQ(termination_reason_text(WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT), "exceeded its memory limit");
    EXPECT_EQ(termination_reason_text(WEBKIT_WEB_PROCESS_TERMINATED_BY_API), "was terminated");
}

}  // namespace
}  // namespace zav
