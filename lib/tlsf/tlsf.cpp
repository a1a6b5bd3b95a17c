// Two-Level Segregated Fit: O(1) allocation and freeing with immediate
// coalescing, for the port's outer heap.
//
// Size classes: a block of size s (payload bytes, a multiple of 8) belongs to
// first level fl = floor(log2 s) - 7 and second level sl = the next five bits
// below the leading one, so each power of two is cut into 32 equal classes.
// Sizes below 256 all share fl 0, where the 32 classes are exactly 8 bytes
// wide. A request is rounded up to the next class boundary before the search,
// so the head of any non-empty list at or above that class fits it: no list is
// ever scanned. Freeing merges with free physical neighbours at once, so two
// free blocks are never adjacent.
//
// Layout: each block starts with an 8-byte header (previous physical block,
// size with two flag bits) followed by its payload; a free block keeps its
// list links in the first 8 payload bytes. The header is a full 8 bytes (not
// overlapped with the neighbour's payload) so that every payload stays 8-byte
// aligned on a 32-bit target. A pool starts with a small record and ends with
// a zero-size used sentinel block, so walking and merging need no bounds.
#include "lib/tlsf/tlsf.h"

#include <cstring>

namespace {

constexpr unsigned kAlignLog2 = 3;
constexpr size_t kAlign = size_t(1) << kAlignLog2;
constexpr unsigned kSlLog2 = 5;
constexpr unsigned kSlCount = 1u << kSlLog2;
constexpr unsigned kFlShift = kSlLog2 + kAlignLog2; // sizes below 1 << this share fl 0
constexpr size_t kSmallBlock = size_t(1) << kFlShift;
constexpr unsigned kFlCountMax = 24; // keeps the largest block below 2^31

constexpr size_t kFreeBit = 1;     // this block is free
constexpr size_t kPrevFreeBit = 2; // the physically previous block is free
constexpr size_t kFlagMask = kFreeBit | kPrevFreeBit;

// A block. The header (prev_phys, size) is always valid; the links are valid
// only while the block is free, and otherwise are the user's bytes.
// Invariants: size & ~kFlagMask is a multiple of 8 and at least kMinBlock
// (0 only for a pool's sentinel); kFreeBit of a block equals kPrevFreeBit of
// the block after it; next_phys(b)->prev_phys == b.
struct block {
    block *prev_phys; // physically previous block in the pool, null for the first
    size_t size;      // payload bytes | kFreeBit | kPrevFreeBit
    block *next_free; // next block in the same free list, null at the end
    block *prev_free; // previous block in the same free list, null at the head
};

constexpr size_t kHeader = offsetof(block, next_free); // bytes before the payload
constexpr size_t kMinBlock = sizeof(block) - kHeader;  // payload must hold the links
static_assert(kHeader == 8 && kMinBlock == 8, "header and links are two words each on 32 bits");
static_assert(kHeader % kAlign == 0, "payloads stay aligned");

} // namespace

// One pool: [this, end). The first block follows this record directly; the
// sentinel's header ends at `end`.
struct tlsf_pool {
    tlsf_pool *next; // next pool of the same instance, in the order they were added
    char *end;       // one past the sentinel header
};
static_assert(sizeof(tlsf_pool) % kAlign == 0, "the first block header stays aligned");

// The control record, followed in memory by sl_bitmap[fl_count] and then by
// the list heads [fl_count][kSlCount].
// Invariants: fl_bitmap bit i is set iff sl_bitmap[i] != 0; sl_bitmap[i] bit j
// is set iff list (i, j) is non-empty; no bit at or above fl_count is set.
struct tlsf_control {
    uint32_t fl_count;  // first-level lists in use (the index width)
    uint32_t fl_bitmap; // which first levels have a non-empty list
    size_t max_block;   // largest block size the index can hold
    tlsf_pool *pools;   // the pools, first created first
};
static_assert(sizeof(tlsf_control) % kAlign == 0, "the bitmaps and heads follow aligned");

namespace {

constexpr size_t kPoolOverhead = sizeof(tlsf_pool) + 2 * kHeader; // record, first header, sentinel

int fls32(uint32_t x) { return x ? 31 - __builtin_clz(x) : -1; }
int ffs32(uint32_t x) { return x ? __builtin_ctz(x) : -1; }

size_t align_up(size_t x) { return (x + kAlign - 1) & ~(kAlign - 1); }
size_t align_down(size_t x) { return x & ~(kAlign - 1); }
uintptr_t align_up_ptr(uintptr_t x) { return (x + kAlign - 1) & ~uintptr_t(kAlign - 1); }

uint32_t *sl_bitmap(tlsf_control *c) { return reinterpret_cast<uint32_t *>(c + 1); }
block **heads(tlsf_control *c) { return reinterpret_cast<block **>(sl_bitmap(c) + c->fl_count); }
block *&head(tlsf_control *c, int fl, int sl) { return heads(c)[fl * kSlCount + sl]; }

size_t bsize(const block *b) { return b->size & ~kFlagMask; }
bool is_free(const block *b) { return b->size & kFreeBit; }
bool is_prev_free(const block *b) { return b->size & kPrevFreeBit; }
void *payload(block *b) { return reinterpret_cast<char *>(b) + kHeader; }
block *from_payload(const void *p) {
    return reinterpret_cast<block *>(const_cast<char *>(static_cast<const char *>(p)) - kHeader);
}
block *next_phys(block *b) { return reinterpret_cast<block *>(static_cast<char *>(payload(b)) + bsize(b)); }
block *first_block(tlsf_pool *p) { return reinterpret_cast<block *>(p + 1); }

unsigned fl_count_for(size_t max_pool_size) {
    if (max_pool_size < kSmallBlock) return 1;
    unsigned n = unsigned(fls32(uint32_t(max_pool_size))) - (kFlShift - 2);
    return n > kFlCountMax ? kFlCountMax : n;
}

// Sizes in fl i (i >= 1) have their leading one at bit i + kFlShift - 1.
size_t max_block_for(unsigned fl_count) { return (size_t(1) << (fl_count + kFlShift - 1)) - kAlign; }

// The list a block of this size lives in.
void mapping_insert(size_t size, int *fl, int *sl) {
    if (size < kSmallBlock) {
        *fl = 0;
        *sl = int(size / kAlign);
    } else {
        int f = fls32(uint32_t(size));
        *sl = int((size >> (f - kSlLog2)) ^ kSlCount);
        *fl = f - int(kFlShift - 1);
    }
}

// The lowest list whose every block fits a request of this size.
void mapping_search(size_t size, int *fl, int *sl) {
    if (size >= kSmallBlock) size += (size_t(1) << (fls32(uint32_t(size)) - kSlLog2)) - 1;
    mapping_insert(size, fl, sl);
}

// The request as a block size: aligned, at least the minimum; 0 if it can never fit.
size_t adjust_request(const tlsf_control *c, size_t size) {
    if (size > c->max_block) return 0;
    size_t a = align_up(size);
    if (a < kMinBlock) a = kMinBlock;
    return a > c->max_block ? 0 : a;
}

void insert_free(tlsf_control *c, block *b) {
    int fl, sl;
    mapping_insert(bsize(b), &fl, &sl);
    block *&h = head(c, fl, sl);
    b->prev_free = nullptr;
    b->next_free = h;
    if (h) h->prev_free = b;
    h = b;
    sl_bitmap(c)[fl] |= 1u << sl;
    c->fl_bitmap |= 1u << fl;
}

void remove_free(tlsf_control *c, block *b) {
    int fl, sl;
    mapping_insert(bsize(b), &fl, &sl);
    block *prev = b->prev_free, *next = b->next_free;
    if (next) next->prev_free = prev;
    if (prev) {
        prev->next_free = next;
    } else {
        head(c, fl, sl) = next;
        if (!next) {
            sl_bitmap(c)[fl] &= ~(1u << sl);
            if (!sl_bitmap(c)[fl]) c->fl_bitmap &= ~(1u << fl);
        }
    }
}

// First block of the lowest non-empty list at or above (fl, sl), or null.
block *search_suitable(tlsf_control *c, int fl, int sl) {
    if (fl >= int(c->fl_count)) return nullptr;
    uint32_t sl_map = sl_bitmap(c)[fl] & (~0u << sl);
    if (!sl_map) {
        uint32_t fl_map = fl + 1 < 32 ? c->fl_bitmap & (~0u << (fl + 1)) : 0;
        if (!fl_map) return nullptr;
        fl = ffs32(fl_map);
        sl_map = sl_bitmap(c)[fl];
    }
    return head(c, fl, ffs32(sl_map));
}

void mark_free(block *b) {
    b->size |= kFreeBit;
    next_phys(b)->size |= kPrevFreeBit;
}

void mark_used(block *b) {
    b->size &= ~kFreeBit;
    next_phys(b)->size &= ~kPrevFreeBit;
}

// Cut b to `size` payload bytes; the rest becomes a new block right after it,
// returned with the free flag clear. The caller sets the flags.
block *split(block *b, size_t size) {
    block *rest = reinterpret_cast<block *>(static_cast<char *>(payload(b)) + size);
    rest->size = bsize(b) - size - kHeader; // flags: used, previous not yet marked
    b->size = size | (b->size & kFlagMask);
    rest->prev_phys = b;
    next_phys(rest)->prev_phys = rest;
    return rest;
}

bool can_split(const block *b, size_t size) { return bsize(b) >= size + kHeader + kMinBlock; }

// Append `next` (physically after b) to b; b keeps its flags.
void absorb(block *b, block *next) {
    b->size += bsize(next) + kHeader;
    next_phys(b)->prev_phys = b;
}

// b is marked free and in no list; merge it with free neighbours.
block *merge_neighbours(tlsf_control *c, block *b) {
    if (is_prev_free(b)) {
        block *prev = b->prev_phys;
        remove_free(c, prev);
        absorb(prev, b);
        b = prev;
    }
    block *next = next_phys(b);
    if (is_free(next)) {
        remove_free(c, next);
        absorb(b, next);
    }
    return b;
}

// Shrink a used block to `size`, giving the tail back to the free lists.
void trim_used(tlsf_control *c, block *b, size_t size) {
    if (!can_split(b, size)) return;
    block *rest = split(b, size);
    mark_free(rest);
    rest = merge_neighbours(c, rest); // b is used, so only the next side can merge
    insert_free(c, rest);
}

// Whether p is the payload of a block of this instance that is in use.
bool is_live_block(tlsf_control *c, const void *p) {
    if (reinterpret_cast<uintptr_t>(p) % kAlign != 0) return false;
    if (!tlsf_pool_contains(c, static_cast<const char *>(p) - kHeader)) return false;
    const block *b = from_payload(p);
    return !is_free(b) && bsize(b) != 0;
}

} // namespace

size_t tlsf_control_size(size_t max_pool_size) {
    unsigned n = fl_count_for(max_pool_size);
    return align_up(sizeof(tlsf_control) + n * sizeof(uint32_t) + n * kSlCount * sizeof(block *));
}

// The smallest free block that a request of this block size is sure to be
// served from: the lower bound of the class mapping_search picks.
static size_t search_floor(size_t size) {
    int fl, sl;
    mapping_search(size, &fl, &sl);
    if (fl == 0) return size_t(sl) * kAlign;
    unsigned lead = unsigned(fl) + kFlShift - 1;
    return (size_t(1) << lead) | (size_t(sl) << (lead - kSlLog2));
}

size_t tlsf_create_size_for(const size_t *requests, size_t n, size_t max_pool_size) {
    constexpr size_t kLimit = size_t(1) << 31;
    // The first free block must hold every earlier block with its header and
    // still reach each request's class.
    size_t before = 0, first_free = kMinBlock;
    for (size_t i = 0; i < n; ++i) {
        size_t a = requests[i] > kLimit ? kLimit : align_up(requests[i]);
        if (a < kMinBlock) a = kMinBlock;
        size_t need = before + search_floor(a);
        if (a >= kLimit || need >= kLimit) return 0;
        if (need > first_free) first_free = need;
        before += a + kHeader;
    }
    // The control record grows with the pool it indexes: settle on a size
    // whose index is wide enough for itself.
    size_t bytes = first_free + kPoolOverhead + tlsf_control_size(max_pool_size);
    for (;;) {
        size_t widest = max_pool_size > bytes ? max_pool_size : bytes;
        if (first_free > max_block_for(fl_count_for(widest))) return 0;
        size_t settled = first_free + kPoolOverhead + tlsf_control_size(widest);
        if (settled <= bytes) return bytes;
        bytes = settled;
    }
}

tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_pool_size) {
    if (!mem) return nullptr;
    uintptr_t start = align_up_ptr(reinterpret_cast<uintptr_t>(mem));
    size_t lost = start - reinterpret_cast<uintptr_t>(mem);
    if (bytes < lost) return nullptr;
    bytes -= lost;
    size_t widest = max_pool_size > bytes ? max_pool_size : bytes;
    size_t ctl_size = tlsf_control_size(widest);
    if (bytes < ctl_size + kPoolOverhead + kMinBlock) return nullptr;

    tlsf_control *c = reinterpret_cast<tlsf_control *>(start);
    c->fl_count = fl_count_for(widest);
    c->fl_bitmap = 0;
    c->max_block = max_block_for(c->fl_count);
    c->pools = nullptr;
    memset(sl_bitmap(c), 0, c->fl_count * sizeof(uint32_t));
    memset(heads(c), 0, c->fl_count * kSlCount * sizeof(block *));
    if (!tlsf_add_pool(c, reinterpret_cast<char *>(start) + ctl_size, bytes - ctl_size)) return nullptr;
    return c;
}

pool_t tlsf_get_pool(tlsf_t tlsf) { return tlsf ? tlsf->pools : nullptr; }

pool_t tlsf_add_pool(tlsf_t c, void *mem, size_t bytes) {
    if (!c || !mem) return nullptr;
    uintptr_t start = align_up_ptr(reinterpret_cast<uintptr_t>(mem));
    size_t lost = start - reinterpret_cast<uintptr_t>(mem);
    if (bytes < lost + kPoolOverhead + kMinBlock) return nullptr;
    size_t usable = align_down(bytes - lost);
    size_t size = usable - kPoolOverhead;
    if (size > c->max_block) size = c->max_block; // the index cannot map more
    char *begin = reinterpret_cast<char *>(start);
    char *end = begin + kPoolOverhead + size;
    // A pool over memory another pool already manages would corrupt both.
    for (tlsf_pool *p = c->pools; p; p = p->next) {
        char *pb = reinterpret_cast<char *>(p);
        if (begin < p->end && pb < end) return nullptr;
    }
    char *ctl_end = reinterpret_cast<char *>(heads(c) + c->fl_count * kSlCount);
    if (begin < ctl_end && reinterpret_cast<char *>(c) < end) return nullptr;

    tlsf_pool *pool = reinterpret_cast<tlsf_pool *>(begin);
    pool->next = nullptr;
    pool->end = end;
    block *b = first_block(pool);
    b->prev_phys = nullptr;
    b->size = size; // previous is "used": nothing before the pool to merge with
    block *sentinel = next_phys(b);
    sentinel->prev_phys = b;
    sentinel->size = 0;
    mark_free(b);
    insert_free(c, b);

    tlsf_pool **tail = &c->pools;
    while (*tail) tail = &(*tail)->next;
    *tail = pool;
    return pool;
}

void *tlsf_malloc(tlsf_t c, size_t size) {
    if (!c) return nullptr;
    size_t adj = adjust_request(c, size);
    if (!adj) return nullptr;
    int fl, sl;
    mapping_search(adj, &fl, &sl);
    block *b = search_suitable(c, fl, sl);
    if (!b) return nullptr;
    remove_free(c, b);
    if (can_split(b, adj)) {
        block *rest = split(b, adj);
        mark_free(rest); // its next was already marked "previous free" by b
        insert_free(c, rest);
    }
    mark_used(b);
    return payload(b);
}

void tlsf_free(tlsf_t c, void *ptr) {
    // A foreign, misaligned or already free pointer is ignored rather than
    // allowed to corrupt the lists.
    if (!c || !ptr || !is_live_block(c, ptr)) return;
    block *b = from_payload(ptr);
    mark_free(b);
    insert_free(c, merge_neighbours(c, b));
}

void *tlsf_realloc(tlsf_t c, void *ptr, size_t size) {
    if (!ptr) return tlsf_malloc(c, size);
    if (!c || !is_live_block(c, ptr)) return nullptr;
    if (size == 0) {
        tlsf_free(c, ptr);
        return nullptr;
    }
    size_t adj = adjust_request(c, size);
    if (!adj) return nullptr;
    block *b = from_payload(ptr);
    size_t cur = bsize(b);
    if (adj > cur) {
        block *next = next_phys(b);
        if (is_free(next) && cur + kHeader + bsize(next) >= adj) {
            remove_free(c, next);
            absorb(b, next);
            mark_used(b); // the new next still says "previous free"
        } else {
            void *moved = tlsf_malloc(c, size);
            if (!moved) return nullptr;
            memcpy(moved, ptr, cur);
            tlsf_free(c, ptr);
            return moved;
        }
    }
    trim_used(c, b, adj);
    return ptr;
}

size_t tlsf_block_size(void *ptr) { return ptr ? bsize(from_payload(ptr)) : 0; }

size_t tlsf_fit_size(tlsf_t c, size_t size) {
    size = align_down(size);
    if (c && size > c->max_block) size = c->max_block;
    if (size < kMinBlock) return 0;
    if (size < kSmallBlock) return size; // classes are exact here
    // A request searches from the class above unless it sits on a class's
    // lower bound, so the lower bound of this block's class is the most that
    // is sure to reach it.
    size_t step = size_t(1) << (fls32(uint32_t(size)) - kSlLog2);
    return size & ~(step - 1);
}

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user) {
    if (!pool || !walker) return;
    for (block *b = first_block(pool); bsize(b) != 0; b = next_phys(b)) walker(payload(b), bsize(b), !is_free(b), user);
}

bool tlsf_pool_contains(pool_t pool, const void *p) {
    const char *q = static_cast<const char *>(p);
    return pool && q >= reinterpret_cast<const char *>(pool) && q < pool->end;
}

bool tlsf_pool_contains(tlsf_t tlsf, const void *p) {
    if (!tlsf) return false;
    for (tlsf_pool *pool = tlsf->pools; pool; pool = pool->next)
        if (tlsf_pool_contains(pool, p)) return true;
    return false;
}

// Failure codes of tlsf_check, in the order the rules are tested.
enum : int {
    kCheckNull = -1,         // no instance
    kCheckBitmap = -2,       // fl_bitmap disagrees with sl_bitmap, or bits past fl_count
    kCheckListBit = -3,      // an sl_bitmap bit disagrees with its list's emptiness
    kCheckPoolLayout = -4,   // a block is misaligned, undersized or runs past its pool
    kCheckPhysLink = -5,     // prev_phys or the previous-free flag disagrees with the neighbour
    kCheckAdjacentFree = -6, // two free blocks touch (coalescing missed)
    kCheckListEntry = -7,    // a listed block is used, in the wrong list, or badly linked
    kCheckFreeCount = -8,    // lists and pools disagree on the number of free blocks
};

int tlsf_check(tlsf_t c) {
    if (!c) return kCheckNull;
    for (unsigned fl = 0; fl < 32; ++fl) {
        bool bit = c->fl_bitmap & (1u << fl);
        if (fl >= c->fl_count) {
            if (bit) return kCheckBitmap;
            continue;
        }
        if (bit != (sl_bitmap(c)[fl] != 0)) return kCheckBitmap;
        for (unsigned sl = 0; sl < kSlCount; ++sl)
            if (bool(sl_bitmap(c)[fl] & (1u << sl)) != (head(c, fl, sl) != nullptr)) return kCheckListBit;
    }

    size_t free_in_pools = 0;
    for (tlsf_pool *pool = c->pools; pool; pool = pool->next) {
        block *prev = nullptr;
        block *b = first_block(pool);
        for (;;) {
            char *bc = reinterpret_cast<char *>(b);
            if (reinterpret_cast<uintptr_t>(bc) % kAlign != 0 || bc + kHeader > pool->end) return kCheckPoolLayout;
            if (b->prev_phys != prev) return kCheckPhysLink;
            if (is_prev_free(b) != (prev && is_free(prev))) return kCheckPhysLink;
            size_t s = bsize(b);
            if (s == 0) break; // the sentinel
            if (s % kAlign != 0 || s < kMinBlock || s > c->max_block || size_t(pool->end - bc) < kHeader + s + kHeader)
                return kCheckPoolLayout;
            if (is_free(b)) {
                if (prev && is_free(prev)) return kCheckAdjacentFree;
                ++free_in_pools;
            }
            prev = b;
            b = next_phys(b);
        }
        if (is_free(b) || reinterpret_cast<char *>(b) + kHeader != pool->end) return kCheckPoolLayout;
    }

    size_t free_in_lists = 0;
    for (unsigned fl = 0; fl < c->fl_count; ++fl) {
        for (unsigned sl = 0; sl < kSlCount; ++sl) {
            block *prev = nullptr;
            for (block *b = head(c, fl, sl); b; b = b->next_free) {
                // More entries than free blocks means a cycle or a foreign entry.
                if (++free_in_lists > free_in_pools) return kCheckFreeCount;
                if (!tlsf_pool_contains(c, b) || !is_free(b) || b->prev_free != prev) return kCheckListEntry;
                int f, s;
                mapping_insert(bsize(b), &f, &s);
                if (f != int(fl) || s != int(sl)) return kCheckListEntry;
                prev = b;
            }
        }
    }
    return free_in_lists == free_in_pools ? 0 : kCheckFreeCount;
}
