#include "shell/running_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace zav {
namespace {

namespace fs = std::filesystem;

TEST(ApplicationObjectPath, TurnsTheIdsDotsIntoSlashes) {
    EXPECT_EQ(application_object_path("org.example.App"), "/org/example/App");
    EXPECT_EQ(application_object_path("org.dulvin.ZavAdmin"), "/org/dulvin/ZavAdmin");
}

// Sets an environment variable (or removes it) for one test and restores it afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = g_getenv(name)) old_ = old;
        if (value) {
            g_setenv(name, value->c_str(), TRUE);
        } else {
            g_unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_) {
            g_setenv(name_, old_->c_str(), TRUE);
        } else {
            g_unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class SessionBusAddress : public testing::Test {
protected:
    void SetUp() override {
        runtime_ = fs::temp_directory_path() / ("zav-runtime-" + std::to_string(::getpid()));
        fs::create_directories(runtime_);
    }
    void TearDown() override {
        if (socket_ >= 0) ::close(socket_);
        fs::remove_all(runtime_);
    }

    // A listening-capable Unix socket at <runtime>/bus, as a user's bus daemon leaves it.
    void make_bus_socket() {
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socket_, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (runtime_ / "bus").string();
        ASSERT_LT(path.size(), sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }

    fs::path runtime_;
    int socket_ = -1;
};

TEST_F(SessionBusAddress, IsTheEnvironmentsAddressFirst) {
    make_bus_socket();
    ScopedVariable runtime("XDG_RUNTIME_DIR", runtime_.string());
    ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
    EXPECT_EQ(session_bus_address(), "unix:path=/run/user/1000/bus");
}

TEST_F(SessionBusAddress, IsTheUsersBusSocketWhenTheEnvironmentNamesNone) {
    make_bus_socket();
    ScopedVariable runtime("XDG_RUNTIME_DIR", runtime_.string());
    ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    EXPECT_EQ(session_bus_address(), "unix:path=" + (runtime_ / "bus").string());
}

TEST_F(SessionBusAddress, IsNoneRatherThanALaunchedBus) {
    ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    {
        ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(session_bus_address(), "");
    }
    ScopedVariable runtime("XDG_RUNTIME_DIR", runtime_.string());
    EXPECT_EQ(session_bus_address(), "") << "no socket";
    std::ofstream(runtime_ / "bus") << "not a socket";
    EXPECT_EQ(session_bus_address(), "") << "a plain file named bus";
}

TEST(AskRunningInstance, HandsBackNoConnectionWhenTheBusIsNotThere) {
    ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zav-no-bus");
    EXPECT_FALSE(ask_running_instance_to_present({}).bus);
}

// What a launch hands on: read from the environment, sent as GApplication's platform
// data, read back by the running instance.
TEST(LaunchActivation, TravelsFromTheEnvironmentThroughThePlatformData) {
    struct Case {
        std::optional<std::string> token, startup_id;
        const char* platform_data;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "@a{sv} {}"},
        {"", "", "@a{sv} {}"},
        {"wl-token-1", std::nullopt, "{'activation-token': <'wl-token-1'>}"},
        {std::nullopt, "launcher_TIME1234", "{'desktop-startup-id': <'launcher_TIME1234'>}"},
        {"both", "both_TIME1", "{'activation-token': <'both'>, 'desktop-startup-id': <'both_TIME1'>}"},
    };
    for (const Case& c : cases) {
        ScopedVariable token("XDG_ACTIVATION_TOKEN", c.token);
        ScopedVariable startup_id("DESKTOP_STARTUP_ID", c.startup_id);
        const LaunchActivation launch = read_launch_activation();
        EXPECT_EQ(launch.activation_token, c.token.value_or(""));
        EXPECT_EQ(launch.startup_id, c.startup_id.value_or(""));

        GVariant* data = g_variant_ref_sink(activation_platform_data(launch));
        gchar* printed = g_variant_print(data, TRUE);
        EXPECT_STREQ(printed, c.platform_data);
        const LaunchActivation received = launch_activation_of(data);
        EXPECT_EQ(received.activation_token, launch.activation_token) << printed;
        EXPECT_EQ(received.startup_id, launch.startup_id) << printed;
        g_free(printed);
        g_variant_unref(data);
    }
}

// GTK 4 takes both out of the environment as it loads, before main runs: what the start
// kept is what is handed on.
TEST(LaunchActivation, AtStartIsWhatWasKeptBeforeTheEnvironmentLostIt) {
    {
        ScopedVariable token("XDG_ACTIVATION_TOKEN", std::string("wl-token-2"));
        ScopedVariable startup_id("DESKTOP_STARTUP_ID", std::string("launcher_TIME99"));
        keep_launch_activation(environ);
    }
    ScopedVariable token("XDG_ACTIVATION_TOKEN", std::nullopt);
    ScopedVariable startup_id("DESKTOP_STARTUP_ID", std::nullopt);
    const LaunchActivation launch = launch_activation_at_start();
    EXPECT_EQ(launch.activation_token, "wl-token-2");
    EXPECT_EQ(launch.startup_id, "launcher_TIME99");
}

TEST(LaunchActivation, IsEmptyForPlatformDataThatDoesNotCarryStrings) {
    for (const char* text :
         {"@a{sv} {}", "{'activation-token': <7>, 'desktop-startup-id': <@as ['x']>}", "{'other': <'value'>}"}) {
        // g_variant_parse gives a full reference, floating or not depending on GLib's version.
        GVariant* data = g_variant_take_ref(g_variant_parse(nullptr, text, nullptr, nullptr, nullptr));
        ASSERT_NE(data, nullptr) << text;
        const LaunchActivation received = launch_activation_of(data);
        EXPECT_EQ(received.activation_token, "") << text;
        EXPECT_EQ(received.startup_id, "") << text;
        g_variant_unref(data);
    }
    EXPECT_EQ(launch_activation_of(nullptr).activation_token, "");
}

}  // namespace
}  // namespace zav
