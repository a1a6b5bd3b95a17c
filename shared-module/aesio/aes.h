// aesio.AES: AES in ECB, CBC and CTR modes over Mbed TLS's block cipher.
//
// Invariant: `ctx` holds the key schedule of `key` for the direction
// `ctx_decrypts` says; an operation needing the other direction rebuilds it
// first.  `iv` is the CBC chaining block or the CTR counter block, carried
// from one call to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mbedtls/aes.h>

#include "py/obj.h"

enum : uint8_t {
    AES_MODE_ECB = 1,
    AES_MODE_CBC = 2,
    AES_MODE_CTR = 6,
};
constexpr size_t AES_BLOCK_SIZE = 16;

struct aesio_aes_obj_t {
    ov_obj_base_t base;      // type aesio_aes_type
    mbedtls_aes_context ctx; // round keys; rk points into ctx itself
    uint8_t key[32];         // the key, for rebuilding the schedule
    uint8_t key_len;         // 16, 24 or 32
    uint8_t mode;            // AES_MODE_*
    bool ctx_decrypts;       // ctx holds the decryption schedule
    uint8_t iv[AES_BLOCK_SIZE];
    ov_obj_t counter; // the constructor's counter argument, kept unused
};

// key_len is 16, 24 or 32; iv is 16 bytes or NULL (zero block).
void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv,
                                    uint8_t mode);
void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv);
// Transforms buf (len bytes, already checked against the mode) in place.
void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len);
void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len);
