#include "shell/website_data.h"

#include <gtest/gtest.h>

#include "shell/application_id.h"

namespace zav {
namespace {

// Users signed in before the program took its application id as its name keep their
// token: WebKit's directories keep the old program name, whatever the process is called.
TEST(WebsiteData, LivesUnderTheOldProgramNameWhateverTheProgramIsCalled) {
    const std::string data_home = g_get_user_data_dir();
    const std::string cache_home = g_get_user_cache_dir();
    adopt_application_id_as_program_name();
    ASSERT_STREQ(g_get_prgname(), "org.dulvin.ZavAdmin");

    EXPECT_EQ(website_data_directory(), data_home + "/zav-admin");
    EXPECT_EQ(website_cache_directory(), cache_home + "/zav-admin");

    const WebEngine engine = make_web_engine();
    WebKitWebsiteDataManager* manager = website_data_manager_of(engine.network_session.get());
    EXPECT_EQ(webkit_website_data_manager_get_base_data_directory(manager), website_data_directory());
    EXPECT_EQ(webkit_website_data_manager_get_base_cache_directory(manager), website_cache_directory());
    EXPECT_FALSE(webkit_website_data_manager_is_ephemeral(manager));
}

}  // namespace
}  // namespace zav
