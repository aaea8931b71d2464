#include "shell/website_data.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/fatal.h"

namespace zav {
namespace {

// Where WebKit keeps its HTTP disk cache, under the cache directory it is given.
constexpr const char* DISK_CACHE_NAME = "WebKitCache";

}  // namespace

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
    auto context =
        GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    keep_no_http_cache(context.get());
    return context;
}

void keep_no_http_cache(WebKitWebContext* context) {
    // Neither stored nor read back from now on, in memory or on disk.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // All of it, whenever it was stored, before the network process opens it.
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
    const char* cache_directory = require_present(webkit_website_data_manager_get_base_cache_directory(manager),
                                                  "the web context's cache directory");
    const std::filesystem::path disk_cache = std::filesystem::path(cache_directory) / DISK_CACHE_NAME;
    std::error_code error;
    std::filesystem::remove_all(disk_cache, error);
    if (error) {
        const std::string line = "zav-admin: the web cache an earlier version left in " + disk_cache.string() +
                                 " could not be removed: " + error.message() + "\n";
        std::fputs(line.c_str(), stderr);
    }
}

}  // namespace zav
