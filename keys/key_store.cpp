#include "keys/key_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/fatal.h"
#include "keys/home_directory.h"
#include "keys/key_encoding.h"
#include "keys/key_file_writer.h"
#include "keys/public_key_reader.h"
#include "keys/rsa_key.h"

namespace zav {

std::string key_directory_path() {
    return append_path_component(home_directory(), KEY_DIRECTORY_NAME);
}

std::string generate_key_pair_files() {
    const std::string directory = key_directory_path();
    ensure_directory_exists(directory);
    // Both texts exist before either file is touched; the key's numbers are wiped as
    // soon as they are encoded.
    const KeyPairText texts = encode_key_pair(generate_rsa_key());
    return public_key_body_from_text(replace_key_files(directory, texts));
}

std::string read_public_key_body() {
    const std::string directory = key_directory_path();
    const std::string opened = directory.empty() ? "." : directory;
    const int directory_fd = ::open(opened.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd < 0) {
        const int error_number = errno;
        fatal_errno("failed to open the public key file \"" +
                        append_path_component(directory, PUBLIC_KEY_FILE_NAME) + "\"",
                    error_number);
    }
    std::string text;
    {
        const CleanupOnFatal close_on_fatal([directory_fd] { ::close(directory_fd); });
        text = read_public_key_text_at(directory_fd, directory);
    }
    ::close(directory_fd);
    return public_key_body_from_text(text);
}

}  // namespace zav
