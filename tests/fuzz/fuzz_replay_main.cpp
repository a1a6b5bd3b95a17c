// The plain-program driver of every fuzz harness: feeds each file named on
// the command line (a folder: its files in name order), or standard input
// when none is named, to LLVMFuzzerTestOneInput.  Built with g++ in every
// variant, so the committed corpus of each target is replayed under
// AddressSanitizer and gcstress too.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

#ifndef TW_FUZZ_NAME
#define TW_FUZZ_NAME "fuzz_replay"
#endif

static void replay(const std::string &bytes) { LLVMFuzzerTestOneInput((const uint8_t *)bytes.data(), bytes.size()); }

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    size_t count = 0;
    if (argc < 2) {
        replay(std::string((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>()));
        ++count;
    }
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> files;
        if (fs::is_directory(argv[i])) {
            for (const auto &entry : fs::directory_iterator(argv[i])) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(argv[i]);
        }
        for (const fs::path &f : files) {
            std::ifstream in(f, std::ios::binary);
            if (!in) {
                std::cerr << TW_FUZZ_NAME ": cannot read " << f << "\n";
                return 2;
            }
            replay(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
            ++count;
        }
    }
    printf(TW_FUZZ_NAME ": %zu inputs, no fault\n", count);
    return 0;
}
