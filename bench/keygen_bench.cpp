// RSA-1024 key generation: ours next to OpenSSL's EVP_PKEY_keygen, in one process.
//
// Each repetition makes one key; the repetitions of both contenders run interleaved in
// random order, so that both see the same background load. Key generation has a long
// tail, so compare the medians; the ratio of the medians is printed at the end.
//
//   zav_keygen_bench                                   # 400 keys each
//   zav_keygen_bench --benchmark_repetitions=1000      # more keys each
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "keys/key_store.h"
#include "keys/rsa_key.h"

namespace {

constexpr int DEFAULT_REPETITIONS = 400;
constexpr const char* OURS = "zav_generate_rsa_key";
constexpr const char* OPENSSL = "openssl_EVP_PKEY_keygen";

void zav_generate_rsa_key(benchmark::State& state) {
    for (auto _ : state) {
        zav::RsaKey key = zav::generate_rsa_key();
        benchmark::DoNotOptimize(key.modulus.get());
    }
}

void openssl_EVP_PKEY_keygen(benchmark::State& state) {
    for (auto _ : state) {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        EVP_PKEY* key = nullptr;
        if (context == nullptr || EVP_PKEY_keygen_init(context) != 1 ||
            EVP_PKEY_CTX_set_rsa_keygen_bits(context, zav::RSA_MODULUS_BITS) != 1 ||
            EVP_PKEY_keygen(context, &key) != 1) {
            state.SkipWithError("OpenSSL's key generation failed");
        }
        benchmark::DoNotOptimize(key);
        EVP_PKEY_free(key);
        EVP_PKEY_CTX_free(context);
    }
}

double minimum(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
double maximum(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

// The console report, followed by the ratio of the two medians.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto ours = medians_.find(OURS);
        const auto theirs = medians_.find(OPENSSL);
        if (ours == medians_.end() || theirs == medians_.end()) return;
        std::printf("ratio of medians, ours / OpenSSL: wall clock %.3f, CPU %.3f\n",
                    ours->second.first / theirs->second.first, ours->second.second / theirs->second.second);
    }

private:
    std::map<std::string, std::pair<double, double>> medians_;
};

void register_contender(const char* name, void (*function)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, function)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", minimum)
        ->ComputeStatistics("max", maximum);
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults of this benchmark, placed before the command line's own flags so that
    // those still win.
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string repetitions = "--benchmark_repetitions=" + std::to_string(DEFAULT_REPETITIONS);
    arguments.insert(arguments.begin() + 1, {interleave.data(), repetitions.data()});
    int count = static_cast<int>(arguments.size());

    register_contender(OURS, zav_generate_rsa_key);
    register_contender(OPENSSL, openssl_EVP_PKEY_keygen);
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
