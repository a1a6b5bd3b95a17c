// The settings file (settings.toml on the drive), as the firmware reads it.
#pragma once

#include <cstdint>

enum settings_err_t {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,       // no root drive or no file
    SETTINGS_ERR_UNICODE = 2,
    SETTINGS_ERR_LENGTH = 3,
    SETTINGS_ERR_NOT_FOUND = 4,
    SETTINGS_ERR_BAD_VALUE = 5,
};

settings_err_t settings_get_int(const char *key, int32_t *value);
