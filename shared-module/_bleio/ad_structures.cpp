// Advertising-data structure walks: the split for the host and the prefix test.
#include "shared-module/_bleio/ad_structures.h"

#include <cstring>

int bleio_ad_split(const uint8_t *data, size_t len, bleio_ad_entry_t *out) {
    size_t count = 0;
    size_t data_bytes = 0;
    size_t i = 0;
    while (i < len) {
        size_t n = data[i];
        if (n == 0) {
            i++;
            continue;
        }
        if (n > len - i - 1 || count == BLEIO_AD_MAX_ENTRIES) {
            return -1;
        }
        data_bytes += n - 1;
        if (data_bytes > BLEIO_AD_MAX_DATA) {
            return -1;
        }
        out[count].type = data[i + 1];
        out[count].data_len = (uint8_t)(n - 1);
        out[count].data = data + i + 2;
        count++;
        i += n + 1;
    }
    return (int)count;
}

// Whether some structure of data begins with the prefix.
static bool prefix_hits(const uint8_t *data, size_t len, const uint8_t *prefix, size_t prefix_len) {
    size_t i = 0;
    while (i < len) {
        size_t n = data[i];
        if (n == 0) {
            break;
        }
        size_t present = n < len - i - 1 ? n : len - i - 1;
        if (present >= prefix_len && memcmp(data + i + 1, prefix, prefix_len) == 0) {
            return true;
        }
        i += n + 1;
    }
    return false;
}

bool bleio_scanentry_data_matches(const uint8_t *data, size_t len, const uint8_t *prefixes, size_t prefixes_length,
                                  bool any) {
    if (prefixes_length == 0) {
        return true;
    }
    if (len == 0) {
        return false;
    }
    size_t p = 0;
    while (p < prefixes_length) {
        size_t n = prefixes[p];
        if (n > prefixes_length - p - 1) {
            break;
        }
        bool hit = prefix_hits(data, len, prefixes + p + 1, n);
        if (any && hit) {
            return true;
        }
        if (!any && !hit) {
            return false;
        }
        p += n + 1;
    }
    return !any;
}
