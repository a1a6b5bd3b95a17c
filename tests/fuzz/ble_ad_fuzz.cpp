// Fuzz harness of the advertising-data walks: the split of a payload into
// the host's structures and the prefix test a scanner applies to reports.
// A finding is an entry that lies outside the payload, more entries or
// data bytes than allowed, a read past either buffer (the sanitizers), or
// a match that contradicts itself (all prefixes hit but not any of them).
//
// Input: byte 0 is the length of the prefix list that follows; the rest is
// the payload.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "shared-module/_bleio/ad_structures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    size_t prefix_len = data[0] < size - 1 ? data[0] : size - 1;
    // Copies of exact size, so a read past either end is caught.
    std::vector<uint8_t> prefixes(data + 1, data + 1 + prefix_len);
    std::vector<uint8_t> payload(data + 1 + prefix_len, data + size);

    bleio_ad_entry_t entries[BLEIO_AD_MAX_ENTRIES];
    int n = bleio_ad_split(payload.data(), payload.size(), entries);
    if (n > (int)BLEIO_AD_MAX_ENTRIES) {
        abort();
    }
    size_t total = 0;
    for (int i = 0; i < n; i++) {
        const uint8_t *begin = payload.data();
        const uint8_t *end = begin + payload.size();
        if (entries[i].data < begin + 2 || entries[i].data + entries[i].data_len > end ||
            entries[i].data[-1] != entries[i].type) {
            abort();
        }
        total += entries[i].data_len;
    }
    if (total > BLEIO_AD_MAX_DATA) {
        abort();
    }
    bool all = bleio_scanentry_data_matches(payload.data(), payload.size(), prefixes.data(), prefixes.size(), false);
    bool any = bleio_scanentry_data_matches(payload.data(), payload.size(), prefixes.data(), prefixes.size(), true);
    // With at least one whole prefix, every prefix hitting means one hits.
    bool whole_prefix = !prefixes.empty() && (size_t)prefixes[0] + 1 <= prefixes.size();
    if (whole_prefix && all && !any) {
        abort();
    }
    return 0;
}
