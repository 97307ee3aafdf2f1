// PNG dumps of surfaces, read back with libpng.

#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>
#include <vector>

#include "platform/window/png_writer.h"
#include "tests/platform/window/gdi_test_util.h"

namespace {

TEST(PngWriter, WrittenSurfaceReadsBackPixelForPixel)
{
    const auto pSurface = Surface::Create(7, 5);
    ASSERT_NE(pSurface, nullptr);
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 7; ++x) {
            // Each surface pixel is 4 bytes in blue, green, red order, and the fourth byte is not
            // written. The values stay below 256, with red at most 200 + 6 + 4 = 210.
            uint8_t* p = pSurface->Row(y) + 4 * x;
            p[0] = static_cast<uint8_t>(10 * x);      // B
            p[1] = static_cast<uint8_t>(40 * y);      // G
            p[2] = static_cast<uint8_t>(200 + x + y); // R
        }
    }
    const std::string path = testing::TempDir() + "/surface_readback.png";
    ASSERT_TRUE(WritePng(*pSurface, path));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
    EXPECT_EQ(image.width, 7u);
    EXPECT_EQ(image.height, 5u);
    // Asking for PNG_FORMAT_RGB makes libpng return 3 bytes per pixel, whatever format the file
    // was stored in.
    image.format = PNG_FORMAT_RGB;
    // With row stride 0, libpng packs the rows, so pixel (x, y) starts at (y * 7 + x) * 3.
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0) << image.message;
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 7; ++x) {
            // The bytes come in red, green, blue order here, the reverse of the surface's memory,
            // so a swapped channel would fail.
            const uint8_t* p = rgb.data() + (y * 7 + x) * 3;
            ASSERT_EQ(RGB(p[0], p[1], p[2]), pSurface->GetPixel(x, y)) << x << "," << y;
        }
    }
    std::filesystem::remove(path);
}

TEST(PngWriter, FailuresLeaveNoFile)
{
    const auto pSurface = Surface::Create(2, 2);
    // A parent directory that does not exist makes the write fail.
    EXPECT_FALSE(WritePng(*pSurface, testing::TempDir() + "/no/such/directory/x.png"));
    // A surface with zero width has no pixels to write, and the write must fail without leaving
    // even an empty file.
    const auto pEmpty = Surface::Create(0, 3);
    const std::string path = testing::TempDir() + "/empty_surface.png";
    EXPECT_FALSE(WritePng(*pEmpty, path));
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
