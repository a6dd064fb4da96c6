// The frame-capture tool: the picture it reads back is the frame buffer as
// presented, vertices included, and its PNG files hold each colour's RGB.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame_capture.h"

namespace {

constexpr uint32_t background = 0x333333ff;
constexpr uint32_t white = 0xffffffff;
constexpr int size = 500;

std::size_t pixel(int column, int row) { return static_cast<std::size_t>(row) * size + column; }

void open_window() {
    capture_use_headless_sdl();
    ASSERT_EQ(RV_init(), RV_INIT_OK);
    ASSERT_EQ(RV_get_context()->sdl.width, size);
    ASSERT_EQ(RV_get_context()->sdl.height, size);
}

std::vector<uint32_t> presented() {
    std::vector<uint32_t> pixels(static_cast<std::size_t>(size) * size, 0);
    EXPECT_EQ(capture_presented(pixels.data()), 0);
    return pixels;
}

// The first demo frame (step 0) is the six visible corners on the background;
// the static box's lower corners lie on the bottom border and are not drawn.
TEST(Capture, FirstDemoFrameIsItsCornersOnTheBackground) {
    open_window();
    // Static: the library never frees a scene, and a leak checker should see
    // it still reachable.
    static RV_scene* scene = capture_demo_scene();
    ASSERT_NE(scene, nullptr);
    RV_tick(scene, 0.0);
    RV_render_debug(scene);

    std::vector<uint32_t> expected(static_cast<std::size_t>(size) * size, background);
    const int corners[][2] = {{100, 250}, {100, 150}, {200, 150}, {200, 250}, {60, 300}, {440, 300}};
    for (const auto& c : corners) expected[pixel(c[0], c[1])] = white;
    std::vector<uint32_t> picture = presented();
    for (std::size_t p = 0; p < picture.size(); p++) {
        ASSERT_EQ(picture[p], expected[p]) << "column " << p % size << ", row " << p / size;
    }
}

// Two 100 x 100 squares overlapping by 25: the picture read back is what the
// tick drew, with the eight vertices plotted over it in white.
TEST(Capture, PresentedPictureIsTheTicksMarkersUnderTheVertices) {
    open_window();
    static RV_scene* scene = RV_new_scene();
    static RV_shape* shapes[2];
    RV_shape* a = RV_new_shape();
    RV_shape* b = RV_new_shape();
    ASSERT_TRUE(scene != nullptr && a != nullptr && b != nullptr);
    shapes[0] = a;
    shapes[1] = b;
    scene->shapes = shapes;
    scene->shape_count = 2;
    a->scale = b->scale = {50, 50};
    b->position = {75, 0};

    RV_tick(scene, 0.0);
    const uint32_t* frame_buffer = RV_get_context()->sdl.frame_buffer;
    std::vector<uint32_t> drawn(frame_buffer, frame_buffer + static_cast<std::size_t>(size) * size);
    for (uint32_t marker : {0xffffffffu, 0xff5555ffu, 0x22ffffffu, 0xff22ffffu}) {
        ASSERT_NE(std::find(drawn.begin(), drawn.end(), marker), drawn.end()) << std::hex << marker;
    }
    RV_render_debug(scene);

    std::vector<uint32_t> expected = drawn;
    for (int column : {200, 300, 275, 375}) {
        for (int row : {200, 300}) expected[pixel(column, row)] = white;
    }
    std::vector<uint32_t> picture = presented();
    for (std::size_t p = 0; p < picture.size(); p++) {
        ASSERT_EQ(picture[p], expected[p]) << "column " << p % size << ", row " << p / size;
    }
}

TEST(Capture, PngHoldsEachColoursRgbInPlace) {
    struct colour {
        uint32_t value;
        png_byte rgb[3];
    };
    const colour colours[] = {
        {0x333333ff, {0x33, 0x33, 0x33}}, {0xffffffff, {0xff, 0xff, 0xff}}, {0xff5555ff, {0x55, 0x55, 0xff}},
        {0x22ffffff, {0xff, 0xff, 0x22}}, {0xff22ffff, {0xff, 0x22, 0xff}},
    };
    // Row 1 holds the colours in reverse, so that a swap of rows or columns shows.
    const int width = 5, height = 2;
    uint32_t pixels[height][width];
    for (int c = 0; c < width; c++) {
        pixels[0][c] = colours[c].value;
        pixels[1][c] = colours[width - 1 - c].value;
    }
    std::string path = ::testing::TempDir() + "ravolt-capture-test.png";
    ASSERT_EQ(capture_write_png(path.c_str(), &pixels[0][0], width, height), 0);

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
    EXPECT_EQ(image.width, static_cast<png_uint_32>(width));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(height));
    EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGB));  // 8-bit RGB, no alpha
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0) << image.message;
    for (int r = 0; r < height; r++) {
        for (int c = 0; c < width; c++) {
            const colour& want = colours[r == 0 ? c : width - 1 - c];
            SCOPED_TRACE(::testing::Message() << "row " << r << ", column " << c);
            const png_byte* got = &rgb[(static_cast<std::size_t>(r) * width + c) * 3];
            EXPECT_EQ(got[0], want.rgb[0]);
            EXPECT_EQ(got[1], want.rgb[1]);
            EXPECT_EQ(got[2], want.rgb[2]);
        }
    }
    std::remove(path.c_str());
}

TEST(Capture, PngIntoAMissingDirectoryFails) {
    uint32_t pixel_value = background;
    std::string path = ::testing::TempDir() + "no-such-directory/frame.png";
    EXPECT_EQ(capture_write_png(path.c_str(), &pixel_value, 1, 1), -1);
}

}  // namespace
