// First-fit allocator over one static 8 KiB arena.  The arena is a
// sequence of blocks, each an 8-byte header {size of the whole block, tag}
// followed by its payload; sizes are multiples of 8 and the blocks tile the
// arena exactly.  Adjacent free blocks are merged on free (with the next
// block) and during the search (with any run of free blocks), so a free
// request never needs a list of its own.
// Invariant: walking from the start by header sizes lands exactly on the
// arena end, and every header carries one of the two tags.
#include "sim/zephyr/libc_heap.h"

#include <stdint.h>
#include <string.h>

#include <mutex>

#include "sim/zephyr/printk.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr uint32_t kUsed = 0xA110C8EDu;
constexpr uint32_t kFree = 0xF2EEB10Cu;
constexpr size_t kHeader = 8;
constexpr size_t kMinBlock = 16;

struct Header {
    uint32_t size; // bytes of the whole block, header included
    uint32_t tag;  // kUsed or kFree
};
static_assert(sizeof(Header) == kHeader);

alignas(8) unsigned char g_arena[Z_LIBC_HEAP_SIZE];
bool g_ready;
std::mutex g_mutex;

Header *at(size_t off) { return reinterpret_cast<Header *>(g_arena + off); }

void set_header(size_t off, uint32_t size, uint32_t tag) {
    UNPOISON(g_arena + off, kHeader);
    *at(off) = Header{size, tag};
}

void mark_free(size_t off, uint32_t size) {
    set_header(off, size, kFree);
    POISON(g_arena + off + kHeader, size - kHeader);
}

void init_locked() {
    if (g_ready) return;
    mark_free(0, Z_LIBC_HEAP_SIZE);
    g_ready = true;
}

// Merges the free blocks that follow the free block at `off`.
void absorb_following(size_t off) {
    Header *h = at(off);
    while (off + h->size < Z_LIBC_HEAP_SIZE && at(off + h->size)->tag == kFree) h->size += at(off + h->size)->size;
    POISON(g_arena + off + kHeader, h->size - kHeader);
}

bool need_for(size_t size, uint32_t *need) {
    if (size > Z_LIBC_HEAP_SIZE) return false;
    size_t n = (size + 7) / 8 * 8 + kHeader;
    *need = (uint32_t)(n < kMinBlock ? kMinBlock : n);
    return true;
}

// Makes the used block at `off` exactly `need` bytes if the rest is worth a
// block of its own.
void split(size_t off, uint32_t need) {
    Header *h = at(off);
    if (h->size - need < kMinBlock) return;
    uint32_t rest = h->size - need;
    h->size = need;
    mark_free(off + need, rest);
    absorb_following(off + need);
}

void *alloc_locked(size_t size) {
    init_locked();
    uint32_t need;
    if (!need_for(size, &need)) return nullptr;
    for (size_t off = 0; off < Z_LIBC_HEAP_SIZE; off += at(off)->size) {
        Header *h = at(off);
        if (h->tag != kFree) continue;
        absorb_following(off);
        if (h->size < need) continue;
        h->tag = kUsed;
        split(off, need);
        UNPOISON(g_arena + off + kHeader, size);
        return g_arena + off + kHeader;
    }
    return nullptr;
}

// The block offset of a pointer this arena handed out, or -1.
long block_of(void *ptr, const char *what) {
    auto *p = static_cast<unsigned char *>(ptr);
    if (p < g_arena + kHeader || p >= g_arena + Z_LIBC_HEAP_SIZE || (p - g_arena) % 8 != 0 || !g_ready) {
        printk("%s(%p): not a block of the C library heap; ignored\n", what, ptr);
        return -1;
    }
    size_t off = (size_t)(p - g_arena) - kHeader;
    // Only a real block boundary may be trusted: walk to it.
    size_t cur = 0;
    while (cur < off) cur += at(cur)->size;
    if (cur != off || at(off)->tag != kUsed) {
        printk("%s(%p): not an allocated block (freed twice?); ignored\n", what, ptr);
        return -1;
    }
    return (long)off;
}

} // namespace

void *z_malloc(size_t size) {
    std::lock_guard<std::mutex> g(g_mutex);
    return alloc_locked(size);
}

void z_free(void *ptr) {
    if (!ptr) return;
    std::lock_guard<std::mutex> g(g_mutex);
    long off = block_of(ptr, "free");
    if (off < 0) return;
    mark_free((size_t)off, at((size_t)off)->size);
    absorb_following((size_t)off);
}

void *z_realloc(void *ptr, size_t size) {
    if (!ptr) return z_malloc(size);
    if (size == 0) {
        z_free(ptr);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(g_mutex);
    long l = block_of(ptr, "realloc");
    if (l < 0) return nullptr;
    size_t off = (size_t)l;
    uint32_t need;
    if (!need_for(size, &need)) return nullptr;
    Header *h = at(off);
    size_t old_payload = h->size - kHeader;
    // Grow in place over free neighbours when they suffice.
    uint32_t reach = h->size;
    while (off + reach < Z_LIBC_HEAP_SIZE && at(off + reach)->tag == kFree) reach += at(off + reach)->size;
    if (reach >= need) {
        h->size = reach;
        UNPOISON(g_arena + off + kHeader, size);
        split(off, need);
        return ptr;
    }
    void *fresh = alloc_locked(size);
    if (!fresh) return nullptr;
    UNPOISON(ptr, old_payload); // bytes past the old request were poisoned
    memcpy(fresh, ptr, old_payload < size ? old_payload : size);
    mark_free(off, h->size);
    absorb_following(off);
    return fresh;
}

size_t sim_libc_heap_free_bytes(void) {
    std::lock_guard<std::mutex> g(g_mutex);
    init_locked();
    size_t total = 0;
    for (size_t off = 0; off < Z_LIBC_HEAP_SIZE; off += at(off)->size)
        if (at(off)->tag == kFree) total += at(off)->size;
    return total;
}
