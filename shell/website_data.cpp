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

WebEngine make_web_engine() {
    WebEngine engine = new_web_engine(website_data_directory().c_str(), website_cache_directory().c_str());
    keep_no_http_cache(engine);
    return engine;
}

void keep_no_http_cache(const WebEngine& engine) {
    // Neither stored nor read back from now on, in memory or on disk.
    webkit_web_context_set_cache_model(engine.web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // All of it, whenever it was stored, before the network process opens it.
    WebKitWebsiteDataManager* manager = website_data_manager_of(engine.network_session.get());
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
