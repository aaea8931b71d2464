// The key pair store on the happy paths: what the two files hold, byte for byte.
#include "keys/key_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "tests/support/openssl_parsing.h"
#include "tests/support/temporary_home.h"

namespace zav {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;
using testing_support::base64_decode;
using testing_support::crlf_lines;
using testing_support::key_number;
using testing_support::parse_private_key_pem;
using testing_support::parse_public_key_pem;
using testing_support::pem_der;
using testing_support::permission_bits;
using testing_support::read_file;
using testing_support::write_file;

class KeyStoreTest : public testing_support::TemporaryHome {};

// Restores the process umask when a test is done with it.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(saved_); }

private:
    mode_t saved_;
};

std::set<std::string> file_names_in(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST_F(KeyStoreTest, GeneratedPairIsAConsistentRsa1024KeyAsOpenSslReadsIt) {
    generate_key_pair_files();

    testing_support::Pkey private_key = parse_private_key_pem(read_file(private_key_file()));
    testing_support::Pkey public_key = parse_public_key_pem(read_file(public_key_file()));
    ASSERT_TRUE(private_key) << "PEM_read_bio_PrivateKey refused the private key file";
    ASSERT_TRUE(public_key) << "PEM_read_bio_PUBKEY refused the public key file";
    EXPECT_EQ(EVP_PKEY_eq(public_key.get(), private_key.get()), 1);

    Bignum n = key_number(private_key.get(), OSSL_PKEY_PARAM_RSA_N);
    Bignum e = key_number(private_key.get(), OSSL_PKEY_PARAM_RSA_E);
    Bignum d = key_number(private_key.get(), OSSL_PKEY_PARAM_RSA_D);
    Bignum p = key_number(private_key.get(), OSSL_PKEY_PARAM_RSA_FACTOR1);
    Bignum q = key_number(private_key.get(), OSSL_PKEY_PARAM_RSA_FACTOR2);
    Bignum dp = key_number(private_key.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1);
    Bignum dq = key_number(private_key.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2);
    Bignum qinv = key_number(private_key.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
    ASSERT_TRUE(n && e && d && p && q && dp && dq && qinv);

    EXPECT_EQ(BN_num_bits(n.get()), 1024);
    EXPECT_TRUE(BN_is_word(e.get(), 65537));
    BnCtx context(BN_CTX_new());
    for (const BIGNUM* prime : {p.get(), q.get()}) {
        EXPECT_EQ(BN_num_bits(prime), 512);
        EXPECT_TRUE(BN_is_bit_set(prime, 511) && BN_is_bit_set(prime, 510)) << "top two bits";
        EXPECT_EQ(BN_check_prime(prime, context.get(), nullptr), 1);
    }
    EXPECT_NE(BN_cmp(p.get(), q.get()), 0);

    Bignum product(BN_new());
    Bignum p1(BN_new());
    Bignum q1(BN_new());
    Bignum totient(BN_new());
    Bignum value(BN_new());
    ASSERT_TRUE(BN_mul(product.get(), p.get(), q.get(), context.get()));
    EXPECT_EQ(BN_cmp(product.get(), n.get()), 0) << "n = p q";
    ASSERT_TRUE(BN_sub(p1.get(), p.get(), BN_value_one()) && BN_sub(q1.get(), q.get(), BN_value_one()));
    ASSERT_TRUE(BN_mul(totient.get(), p1.get(), q1.get(), context.get()));
    // d is e's inverse modulo the product (p-1)(q-1), reduced below it; an inverse
    // modulo lcm(p-1, q-1) would fail the congruence for all but rare keys.
    ASSERT_TRUE(BN_mod_mul(value.get(), d.get(), e.get(), totient.get(), context.get()));
    EXPECT_TRUE(BN_is_one(value.get())) << "d e = 1 mod (p-1)(q-1)";
    EXPECT_LT(BN_cmp(d.get(), totient.get()), 0);

    ASSERT_TRUE(BN_mod(value.get(), d.get(), p1.get(), context.get()));
    EXPECT_EQ(BN_cmp(value.get(), dp.get()), 0) << "exponent1 = d mod (p-1)";
    ASSERT_TRUE(BN_mod(value.get(), d.get(), q1.get(), context.get()));
    EXPECT_EQ(BN_cmp(value.get(), dq.get()), 0) << "exponent2 = d mod (q-1)";
    ASSERT_TRUE(BN_mod_mul(value.get(), qinv.get(), q.get(), p.get(), context.get()));
    EXPECT_TRUE(BN_is_one(value.get())) << "coefficient q = 1 mod p";
    EXPECT_LT(BN_cmp(qinv.get(), p.get()), 0);
}

TEST_F(KeyStoreTest, PublicKeyFileIs278BytesOfFixedLayoutAndTheBodyIsItsSubjectPublicKeyInfo) {
    const std::string generated_body = generate_key_pair_files();

    const std::string text = read_file(public_key_file());
    EXPECT_EQ(text.size(), 278u);
    const std::vector<std::string> lines = crlf_lines(text);
    ASSERT_THAT(lines, SizeIs(6));
    EXPECT_EQ(lines[0], "-----BEGIN PUBLIC KEY-----");
    EXPECT_THAT((std::vector<std::size_t>{lines[1].size(), lines[2].size(), lines[3].size(), lines[4].size()}),
                ElementsAre(64, 64, 64, 24));
    EXPECT_EQ(lines[5], "-----END PUBLIC KEY-----");

    const std::string body = lines[1] + lines[2] + lines[3] + lines[4];
    EXPECT_EQ(generated_body, body) << "the generator's body is not the file's";
    ASSERT_EQ(body.size(), 216u);
    EXPECT_EQ(body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);

    // The body decodes to the SubjectPublicKeyInfo of the private key's public half:
    // SEQUENCE { SEQUENCE { rsaEncryption, NULL }, BIT STRING (0 unused) { RSAPublicKey } }.
    const std::vector<unsigned char> der = base64_decode(body);
    ASSERT_EQ(der.size(), 162u);
    const std::vector<unsigned char> expected_prefix = {0x30, 0x81, 0x9f, 0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48,
                                                        0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00, 0x03, 0x81,
                                                        0x8d, 0x00, 0x30, 0x81, 0x89, 0x02, 0x81, 0x81, 0x00};
    EXPECT_TRUE(std::equal(expected_prefix.begin(), expected_prefix.end(), der.begin()));
    const std::vector<unsigned char> exponent_suffix = {0x02, 0x03, 0x01, 0x00, 0x01};
    EXPECT_TRUE(std::equal(exponent_suffix.begin(), exponent_suffix.end(), der.end() - 5));

    testing_support::Pkey private_key = parse_private_key_pem(read_file(private_key_file()));
    ASSERT_TRUE(private_key);
    unsigned char* openssl_der = nullptr;
    const int openssl_size = i2d_PUBKEY(private_key.get(), &openssl_der);
    EXPECT_EQ(std::vector<unsigned char>(openssl_der, openssl_der + std::max(openssl_size, 0)), der);
    OPENSSL_free(openssl_der);
}

TEST_F(KeyStoreTest, PrivateKeyFileIsUnencryptedPkcs8InCrLfLinesOf64) {
    generate_key_pair_files();

    const std::string text = read_file(private_key_file());
    const std::vector<std::string> lines = crlf_lines(text);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "-----BEGIN PRIVATE KEY-----");
    EXPECT_EQ(lines.back(), "-----END PRIVATE KEY-----");
    for (std::size_t i = 1; i + 2 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 64u) << "line " << i;
    EXPECT_GE(lines[lines.size() - 2].size(), 1u);
    EXPECT_LE(lines[lines.size() - 2].size(), 64u);

    const std::vector<unsigned char> der = pem_der(text);
    const unsigned char* cursor = der.data();
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(der.size())), &PKCS8_PRIV_KEY_INFO_free);
    ASSERT_TRUE(info) << "not a PrivateKeyInfo";
    EXPECT_EQ(cursor, der.data() + der.size()) << "bytes after the PrivateKeyInfo";
    const ASN1_OBJECT* algorithm = nullptr;
    const unsigned char* rsa_der = nullptr;
    int rsa_size = 0;
    const X509_ALGOR* algorithm_identifier = nullptr;
    ASSERT_EQ(PKCS8_pkey_get0(&algorithm, &rsa_der, &rsa_size, &algorithm_identifier, info.get()), 1);
    EXPECT_EQ(OBJ_obj2nid(algorithm), NID_rsaEncryption);
    int parameter_type = 0;
    X509_ALGOR_get0(nullptr, &parameter_type, nullptr, algorithm_identifier);
    EXPECT_EQ(parameter_type, V_ASN1_NULL);
    EXPECT_EQ(PKCS8_pkey_get0_attrs(info.get()), nullptr) << "no attributes";
    // PrivateKeyInfo version 0, then the RSAPrivateKey: version 0 and a 1024-bit modulus
    // whose top bit needs a leading zero byte.
    EXPECT_TRUE(der.size() > 7 && der[4] == 0x02 && der[5] == 0x01 && der[6] == 0x00);
    ASSERT_GT(rsa_size, 11);
    EXPECT_EQ(std::vector<unsigned char>(rsa_der + 4, rsa_der + 11),
              (std::vector<unsigned char>{0x02, 0x01, 0x00, 0x02, 0x81, 0x81, 0x00}));
}

// The public key is never writable by group or others, whatever the umask lets through.
TEST_F(KeyStoreTest, PrivateKeyEndsWithMode0600AndPublicKeyWith0644LessTheUmask) {
    for (mode_t mask : {mode_t{0}, mode_t{002}, mode_t{020}, mode_t{022}, mode_t{0277}}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        std::filesystem::create_directories(key_directory());
        write_file(private_key_file(), "an earlier key, readable by all");
        ::chmod(private_key_file().c_str(), 0644);
        {
            ScopedUmask umask(mask);
            generate_key_pair_files();
        }
        EXPECT_EQ(permission_bits(private_key_file()), 0600u);
        EXPECT_EQ(permission_bits(public_key_file()), 0644u & ~mask);
        std::filesystem::remove_all(key_directory());
    }
}

TEST_F(KeyStoreTest, GeneratingAgainReplacesBothFilesAndLeavesNothingElse) {
    generate_key_pair_files();
    const std::string first_private = read_file(private_key_file());
    const std::string first_public = read_file(public_key_file());

    generate_key_pair_files();

    EXPECT_NE(read_file(private_key_file()), first_private);
    EXPECT_NE(read_file(public_key_file()), first_public);
    testing_support::Pkey private_key = parse_private_key_pem(read_file(private_key_file()));
    testing_support::Pkey public_key = parse_public_key_pem(read_file(public_key_file()));
    ASSERT_TRUE(private_key && public_key);
    EXPECT_EQ(EVP_PKEY_eq(public_key.get(), private_key.get()), 1) << "the files hold one pair";
    EXPECT_EQ(file_names_in(key_directory()), (std::set<std::string>{"user_private.pem", "user_public.pem"}));
}

TEST_F(KeyStoreTest, MissingDirectoriesAreCreatedOwnerOnlyAndAnExistingOneKeepsItsMode) {
    const std::filesystem::path nested_home = home_ / "not" / "yet";
    ASSERT_EQ(::setenv("HOME", nested_home.c_str(), 1), 0);
    {
        ScopedUmask umask(0);
        generate_key_pair_files();
    }
    for (const auto& directory : {home_ / "not", nested_home, nested_home / ".zav"}) {
        EXPECT_EQ(permission_bits(directory), 0700u) << directory;
    }

    ASSERT_EQ(::setenv("HOME", home_.c_str(), 1), 0);
    ASSERT_EQ(::mkdir(key_directory().c_str(), 0755), 0);
    ::chmod(key_directory().c_str(), 0755);
    generate_key_pair_files();
    EXPECT_EQ(permission_bits(key_directory()), 0755u);
    EXPECT_TRUE(std::filesystem::exists(public_key_file()));
}

// An absolute HOME is taken as it is; an unset, empty or relative one would put the keys
// wherever the program was started, so the password database names the home instead.
TEST_F(KeyStoreTest, KeyDirectoryIsBelowAnAbsoluteHomeOrElseThePasswordDatabasesHome) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr) << "this machine has no password entry for the test's user";
    ASSERT_EQ(entry->pw_dir[0], '/') << "this machine's password entry has a relative home";
    const std::string from_password_database = std::filesystem::path(entry->pw_dir) / ".zav";
    const struct {
        const char* home;  // nullptr: unset
        std::string key_directory;
    } cases[] = {
        {"/", "/.zav"},
        {"/home/ada", "/home/ada/.zav"},
        {"/home/ada/", "/home/ada/.zav"},
        {"/ spaced ", "/ spaced /.zav"},
        {nullptr, from_password_database},
        {"", from_password_database},
        {"relative/dir", from_password_database},
        {".", from_password_database},
        {" /home/ada", from_password_database},
        {"~/", from_password_database},
    };
    for (const auto& [home, expected] : cases) {
        ASSERT_EQ(home == nullptr ? ::unsetenv("HOME") : ::setenv("HOME", home, 1), 0);
        EXPECT_EQ(key_directory_path(), expected)
            << "HOME=" << (home == nullptr ? "(unset)" : '"' + std::string(home) + '"');
    }
}

}  // namespace
}  // namespace zav
