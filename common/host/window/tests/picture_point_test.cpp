// The window's point as a point of the picture it shows, letterboxed at 4:3.
#include <gtest/gtest.h>

#include <string>

#include "common/host/window/window_display.h"

namespace host {
namespace {

// The picture letterboxed in the window: a window point to the picture pixel under it.
TEST(PicturePixelAt, GoesThroughTheLetterbox) {
    struct Case {
        int x, y, window_width, window_height, picture_width, picture_height;
        PicturePoint expected;
    };
    const Case cases[] = {
        // 960x720: 3 window pixels a column, 3.6 a row.
        {0, 0, 960, 720, 320, 200, {0, 0}},
        {2, 3, 960, 720, 320, 200, {0, 0}},
        {3, 4, 960, 720, 320, 200, {1, 1}},
        {959, 719, 960, 720, 320, 200, {319, 199}},
        {480, 360, 960, 720, 320, 200, {160, 100}},
        // 1280x1024 holds 1280x960 from row 32: the bars are outside the picture.
        {640, 31, 1280, 1024, 320, 200, {160, -1}},
        {640, 32, 1280, 1024, 320, 200, {160, 0}},
        {640, 992, 1280, 1024, 320, 200, {160, 200}},
        // 1600x900 holds 1200x900 from column 200.
        {199, 450, 1600, 900, 320, 200, {-1, 100}},
        {200, 450, 1600, 900, 320, 200, {0, 100}},
        {1400, 450, 1600, 900, 320, 200, {320, 100}},
        // Text mode's 720x400 in 960x720.
        {959, 0, 960, 720, 720, 400, {719, 0}},
        {4, 9, 960, 720, 720, 400, {3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " in " +
                     std::to_string(c.window_width) + "x" + std::to_string(c.window_height));
        EXPECT_EQ(PicturePixelAt(c.x, c.y, c.window_width, c.window_height, c.picture_width,
                                 c.picture_height),
                  c.expected);
    }
}

}  // namespace
}  // namespace host
