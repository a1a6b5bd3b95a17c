// Buffer slices for the bus methods.
#include "shared-bindings/busio/buffer_slice.h"

#include "py/objarray.h"

// Turns Python-style slice bounds into a clamped start and length in elements, which buffer_slice
// then scales to bytes. With a length of 10, a start of -3 and an end of 50 become 7 and 10,
// leaving 3.
void normalize_buffer_bounds(int32_t *start, int32_t end, size_t *length) {
    int32_t len = (int32_t)*length;
    if (end < 0) {
        end += len;
        if (end < 0) {
            end = 0;
        }
    } else if (end > len) {
        end = len;
    }
    if (*start < 0) {
        *start += len;
        if (*start < 0) {
            *start = 0;
        }
    } else if (*start > len) {
        *start = len;
    }
    *length = end < *start ? 0 : (size_t)(end - *start);
}

buffer_slice_t buffer_slice(const ov_buffer_info_t *bufinfo, int32_t start, int32_t end) {
    size_t item = ov_binary_get_size('@', (char)bufinfo->typecode, nullptr);
    if (item == 0) {
        item = 1;
    }
    // The division rounds down: 10 bytes of 4-byte items count as 2 elements.
    size_t elements = bufinfo->len / item;
    normalize_buffer_bounds(&start, end, &elements);
    return buffer_slice_t{(uint8_t *)bufinfo->buf + (size_t)start * item, elements * item};
}
