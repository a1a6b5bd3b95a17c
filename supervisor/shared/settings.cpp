// The settings file.  Without a drive there is no settings.toml to read,
// so every key reports that the file could not be opened and the firmware
// keeps its defaults.
#include "supervisor/shared/settings.h"

settings_err_t settings_get_int(const char *key, int32_t *value) {
    (void)key;
    (void)value;
    return SETTINGS_ERR_OPEN;
}
