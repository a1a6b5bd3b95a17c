// Two-Level Segregated Fit allocator for the port's outer heap.
//
// One instance manages one or more pools of raw memory; the control record
// lives inside the memory given to tlsf_create_with_pool, so the allocator
// needs nothing but the bytes it manages. Free blocks sit in segregated lists
// indexed by two levels: the first by the power of two of the block size, the
// second by a linear subdivision of that power (32 classes). Two bitmaps say
// which lists are non-empty, so malloc finds a fitting list with two
// find-first-set operations and free coalesces with both physical neighbours
// at once: both are O(1), independent of how many blocks exist.
//
// Main invariant: every byte of every pool belongs to exactly one block; no two
// physically adjacent blocks are both free; each free block is in exactly the
// list that its size maps to, and the bitmaps mirror which lists are non-empty.
//
// Every pointer handed out is 8-byte aligned and every block size a multiple
// of 8. Not thread-safe: the caller serialises.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct tlsf_control *tlsf_t; // an allocator instance
typedef struct tlsf_pool *pool_t;    // one pool of an instance

// Build an instance inside [mem, mem + bytes) and make the rest of that
// memory its first pool. max_pool_size is the largest pool that will ever be
// added; it sizes the first-level index (and is widened to the first pool if
// that is larger). Returns null when the memory cannot hold the control
// record plus one minimal block.
tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_pool_size);

// The pool created by tlsf_create_with_pool.
pool_t tlsf_get_pool(tlsf_t tlsf);

// Add [mem, mem + bytes) as a further pool. Memory beyond what the index can
// map is left unused. Returns null (and changes nothing) when the memory is
// too small for a pool.
pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes);

// Allocate at least size bytes (a zero size gets the smallest block).
// Returns null when no free block is large enough.
void *tlsf_malloc(tlsf_t tlsf, size_t size);

// Give a block back; null is ignored.
void tlsf_free(tlsf_t tlsf, void *ptr);

// Resize a block, keeping its contents up to the smaller size. Null ptr acts
// as tlsf_malloc; size 0 frees ptr and returns null. Grows in place when the
// following block is free and large enough, otherwise moves. On failure
// returns null and leaves the original block untouched.
void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t size);

// The usable size of an allocated block (at least what was requested).
size_t tlsf_block_size(void *ptr);

// Largest request guaranteed to be satisfied by a free block of `size` bytes
// (as reported by tlsf_walk_pool or tlsf_block_size). Smaller than `size`
// for large blocks because a request searches the lists from the next class
// boundary up, so that any block found fits without a list scan.
size_t tlsf_fit_size(tlsf_t tlsf, size_t size);

// Call walker for every block of the pool in address order. A null walker
// does nothing.
typedef void (*tlsf_walker)(void *ptr, size_t size, int used, void *user);
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user);

// Whether p points into the memory of the pool / of any pool of the instance.
bool tlsf_pool_contains(pool_t pool, const void *p);
bool tlsf_pool_contains(tlsf_t tlsf, const void *p);

// Check every structural invariant; 0 when sound, otherwise a negative code
// naming the first broken rule (see tlsf.cpp).
int tlsf_check(tlsf_t tlsf);

// Bytes taken by the control record for a given max_pool_size (before the
// first pool starts).
size_t tlsf_control_size(size_t max_pool_size);

// The fewest bytes of 8-byte aligned memory that tlsf_create_with_pool (given
// this max_pool_size) needs so that the fresh instance serves the n requests,
// made in this order with nothing freed between them.  Counts the control
// record, the pool's own records, one header per block and the rounding of
// each request up to its size class.  0 when they can never be served.
size_t tlsf_create_size_for(const size_t *requests, size_t n, size_t max_pool_size);
