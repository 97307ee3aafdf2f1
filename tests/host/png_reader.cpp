#include "tests/host/png_reader.h"

#include <png.h>

#include <cstdio>
#include <memory>

bool ReadPng(const std::string& path, ScreenPicture& picture)
{
    picture = ScreenPicture{};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    picture.nWidth = static_cast<int32_t>(image.width);
    picture.nHeight = static_cast<int32_t>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        picture = ScreenPicture{};
        return false;
    }
    return true;
}
