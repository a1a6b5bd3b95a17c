// The PNG writer: libpng's simplified interface into a temporary file,
// then a rename.
#include "sim/host/png_writer.h"

#include <png.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

// Calls for the same path don't share a temporary file: the process id keeps processes apart and
// the serial keeps calls and threads within one process apart.
bool png_write_image(const std::string &path, const PanelImage &image, std::string *error) {
    static std::atomic<unsigned> serial{0};
    // Row stride 0 below tells libpng the rows are packed, so the buffer must hold exactly width *
    // height * 3 bytes: 128 x 64 needs 24576.
    if (image.width <= 0 || image.height <= 0 || image.rgb.size() != (size_t)image.width * image.height * 3) {
        *error = "no image to write";
        return false;
    }
    std::string tmp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = (png_uint_32)image.width;
    png.height = (png_uint_32)image.height;
    png.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&png, tmp.c_str(), 0, image.rgb.data(), 0, nullptr)) {
        *error = std::string("cannot write ") + path + ": " + png.message;
        png_image_free(&png);
        unlink(tmp.c_str());
        return false;
    }
    // The error text is built before unlink, which may overwrite errno.
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        *error = std::string("cannot write ") + path + ": " + strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}
