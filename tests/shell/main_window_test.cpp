#include "shell/main_window.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include "compat/toolkit.h"

#include <filesystem>
#include <fstream>

#include "common/fatal.h"
#include "common/fixed_address.h"

namespace zav {
namespace {

namespace fs = std::filesystem;

TEST(WindowSize, IsAQuarterWideAndThreeQuartersHighInTruncatingIntegerSteps) {
    struct Case {
        int monitor_width, monitor_height, width, height;
    };
    const Case cases[] = {
        {1920, 1080, 480, 810},  {1366, 768, 341, 576},
        {2560, 1440, 640, 1080}, {1920, 1082, 480, 810},  // the height is divided before it is multiplied
        {1023, 1080, 255, 810},
    };
    for (const Case& c : cases) {
        WindowSize size = window_size_for_monitor(GdkRectangle{0, 0, c.monitor_width, c.monitor_height});
        EXPECT_EQ(size.width, c.width) << c.monitor_width;
        EXPECT_EQ(size.height, c.height) << c.monitor_height;
    }
}

TEST(PageAddress, IsTheFixedHostWithTheServersPort) {
    EXPECT_EQ(page_address(LISTEN_PORT), PAGE_ORIGIN);
    EXPECT_EQ(page_address(8), std::string(PAGE_HOST_PREFIX) + "8");
    EXPECT_EQ(page_address(65535), std::string(PAGE_HOST_PREFIX) + "65535");
}

class WindowIcon : public testing::Test {
protected:
    void SetUp() override {
        if (!initialise_toolkit("zav-tests")) GTEST_SKIP() << "no display to open a window on";
        directory_ = fs::temp_directory_path() / ("zav-icon-" + std::to_string(::getpid()));
        fs::create_directories(directory_);
        window_ = GObjectRef<GtkWindow>::adopt(new_toplevel_window());
    }
    void TearDown() override {
        if (window_) destroy_window(window_.get());
        fs::remove_all(directory_);
    }

    std::string valid_image() {
        std::string path = directory_ / "icon.png";
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
        gdk_pixbuf_fill(pixbuf, 0xb45309ff);
        EXPECT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
        g_object_unref(pixbuf);
        return path;
    }

    bool has_icon() { return window_has_icon(window_.get()); }

    fs::path directory_;
    GObjectRef<GtkWindow> window_;
};

TEST_F(WindowIcon, IsSetFromAnImageAlsoThroughASymbolicLink) {
    fs::path link = directory_ / "link.png";
    fs::create_symlink(valid_image(), link);
    apply_window_icon(window_.get(), link.c_str());
    EXPECT_TRUE(has_icon());
}

TEST_F(WindowIcon, IsLeftOutSilentlyWhenNothingIsThere) {
    fs::path dangling = directory_ / "dangling.svg";
    fs::create_symlink(directory_ / "nowhere.svg", dangling);
    for (const fs::path& path : {directory_ / "missing.svg", dangling}) {
        testing::internal::CaptureStderr();
        apply_window_icon(window_.get(), path.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << path;
        EXPECT_FALSE(has_icon()) << path;
    }
}

TEST_F(WindowIcon, IsFatalWhenAFileIsThereButDoesNotLoad) {
    fs::path damaged = directory_ / "damaged.svg";
    std::ofstream(damaged) << "<svg this is not";
    for (const fs::path& path : {damaged, directory_}) {
        testing::internal::CaptureStderr();
        EXPECT_THROW(apply_window_icon(window_.get(), path.c_str()), FatalThreadExit) << path;
        std::string report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find("expected the window icon " + path.string() + " to load: "), std::string::npos)
            << report;
    }
}

}  // namespace
}  // namespace zav
