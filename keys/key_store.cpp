#include "keys/key_store.h"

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

}  // namespace zav
