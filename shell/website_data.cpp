#include "shell/website_data.h"

#include <filesystem>

namespace zav {

std::string website_data_directory() {
    return (std::filesystem::path(g_get_user_data_dir()) / WEBSITE_DATA_NAME).string();
}

std::string website_cache_directory() {
    return (std::filesystem::path(g_get_user_cache_dir()) / WEBSITE_DATA_NAME).string();
}

GObjectRef<WebKitWebContext> make_web_context() {
    const std::string data = website_data_directory();
    const std::string cache = website_cache_directory();
    auto manager = GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    // The context holds its own reference to the manager.
    return GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
}

}  // namespace zav
