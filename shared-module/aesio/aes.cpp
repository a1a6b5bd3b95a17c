// aesio.AES over mbedtls_aes: ECB on one block, CBC chaining through the
// object's IV, and CTR where every call starts a fresh key-stream block
// (the unused key stream of a final partial block is dropped; the counter
// has already moved on to the next block).  A failing library call raises.
#include "shared-module/aesio/aes.h"

#include <cstring>

#include "py/runtime.h"

// Encrypts and decrypts a caller's buffer in place, with the mode stored at construction choosing
// the library call. Construction prepares the context and hands over to the rekey step, which
// stores the key and IV and builds the encryption schedule. Each encrypt or decrypt call first
// goes through use_schedule, which rebuilds the round keys from the stored key when the direction
// changes, then passes the library's result to check.
static void check(int ret) {
    if (ret != 0) {
        ov_raise_RuntimeError_varg("Crypto operation failed (%d)", ret);
    }
}

static void set_schedule(aesio_aes_obj_t *self, bool decrypts) {
    // The context is reused, so the old schedule is released before a new one is built. This needs
    // a context that has already been initialised.
    mbedtls_aes_free(&self->ctx);
    mbedtls_aes_init(&self->ctx);
    // The library takes the key size in bits: 16 bytes give 128, 32 give 256.
    unsigned bits = (unsigned)self->key_len * 8;
    check(decrypts ? mbedtls_aes_setkey_dec(&self->ctx, self->key, bits)
                   : mbedtls_aes_setkey_enc(&self->ctx, self->key, bits));
    self->ctx_decrypts = decrypts;
}

static void use_schedule(aesio_aes_obj_t *self, bool decrypts) {
    if (self->ctx_decrypts != decrypts) {
        set_schedule(self, decrypts);
    }
}

void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv) {
    // Clearing all 32 bytes first keeps the tail of a longer previous key from staying behind a
    // shorter one.
    memset(self->key, 0, sizeof self->key);
    memcpy(self->key, key, key_len);
    self->key_len = (uint8_t)key_len;
    if (iv != nullptr) {
        memcpy(self->iv, iv, AES_BLOCK_SIZE);
    } else {
        memset(self->iv, 0, AES_BLOCK_SIZE);
    }
    // The rebuild is unconditional: round keys already in ctx belong to the previous key, whatever
    // their direction.
    set_schedule(self, false);
}

void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv,
                                    uint8_t mode) {
    mbedtls_aes_init(&self->ctx);
    self->mode = mode;
    common_hal_aesio_aes_rekey(self, key, key_len, iv);
}

static void ctr(aesio_aes_obj_t *self, uint8_t *buf, size_t len) {
    // CTR needs the encryption schedule in both directions, since decrypting XORs the same key
    // stream again.
    use_schedule(self, false);
    size_t off = 0;
    uint8_t stream[AES_BLOCK_SIZE];
    check(mbedtls_aes_crypt_ctr(&self->ctx, len, &off, self->iv, stream, buf, buf));
}

void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len) {
    switch (self->mode) {
        case AES_MODE_ECB:
            use_schedule(self, false);
            check(mbedtls_aes_crypt_ecb(&self->ctx, MBEDTLS_AES_ENCRYPT, buf, buf));
            break;
        case AES_MODE_CBC:
            use_schedule(self, false);
            check(mbedtls_aes_crypt_cbc(&self->ctx, MBEDTLS_AES_ENCRYPT, len, self->iv, buf, buf));
            break;
        default: ctr(self, buf, len); break;
    }
}

void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len) {
    switch (self->mode) {
        case AES_MODE_ECB:
            use_schedule(self, true);
            check(mbedtls_aes_crypt_ecb(&self->ctx, MBEDTLS_AES_DECRYPT, buf, buf));
            break;
        case AES_MODE_CBC:
            use_schedule(self, true);
            check(mbedtls_aes_crypt_cbc(&self->ctx, MBEDTLS_AES_DECRYPT, len, self->iv, buf, buf));
            break;
        default: ctr(self, buf, len); break;
    }
}
