#!/usr/bin/python3
"""Makes the loader's test pictures with encoders other than ours: Pillow, ImageMagick
and gifsicle. Run once; the pictures are committed. Needs python3-pil, imagemagick
and gifsicle (Debian packages).

Every picture is 320 x 200 and uses all 256 colours, so that each encoder writes a
256-entry colour table."""

import os
import random
import struct
import subprocess
import sys
import tempfile

from PIL import Image

WIDTH, HEIGHT = 320, 200
HERE = os.path.dirname(os.path.abspath(__file__))


def palette(seed):
    rng = random.Random(seed)
    colours = []
    for i in range(256):
        colours += [rng.randrange(256), rng.randrange(256), (i * 7) % 256]
    # The scaling to 6 bits must see both ends of the range.
    colours[0:3] = [0, 3, 4]
    colours[3:6] = [252, 255, 128]
    return colours


def picture(pixels, seed):
    image = Image.new("P", (WIDTH, HEIGHT))
    image.putpalette(palette(seed))
    image.putdata(pixels)
    return image


def noise(seed, noisy_rows):
    """Random pixels (every code length, the table filled again and again) over a
    band of every colour."""
    rng = random.Random(seed)
    pixels = [rng.randrange(256) for _ in range(WIDTH * noisy_rows)]
    pixels += [(x * 256) // WIDTH for _ in range(HEIGHT - noisy_rows) for x in range(WIDTH)]
    return pixels


def gradients():
    """Rows of one colour (long runs: codes equal to the next free code) above a
    horizontal ramp of the other colours."""
    pixels = []
    for y in range(HEIGHT):
        for x in range(WIDTH):
            pixels.append(y if y < 100 else 100 + (x * 156) // WIDTH)
    return pixels


def stripes():
    """Diagonal stripes: strings that repeat with a shift from row to row."""
    return [((x + 2 * y) // 3) % 256 for y in range(HEIGHT) for x in range(WIDTH)]


def save_pil(image, name):
    image.save(os.path.join(HERE, name), optimize=False, interlace=False)


def magick(image, name, *options):
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "in.ppm")
        image.convert("RGB").save(source)
        subprocess.run(["convert", source, *options, os.path.join(HERE, name)], check=True)


def gifsicle(image, name, *options):
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "in.gif")
        image.save(source, optimize=False, interlace=False)
        # --careful and -O1 make gifsicle compress the pixels itself.
        subprocess.run(["gifsicle", "--careful", "-O1", "--no-interlace", *options, source, "-o", os.path.join(HERE, name)],
                       check=True)


def blocks(data, at):
    """The offset just past the data sub-blocks that start at `at`."""
    while data[at] != 0:
        at += 1 + data[at]
    return at + 1


def with_local_table(source, name, seed):
    """The same LZW data under a decoy global table, with the real colours moved to a
    local table of the image."""
    data = open(os.path.join(HERE, source), "rb").read()
    assert data[10] & 0x80 and data[10] & 7 == 7, "a 256-entry global table"
    table = data[13:13 + 768]
    at = 13 + 768
    while data[at] == 0x21:
        at = blocks(data, at + 2)
    assert data[at] == 0x2C
    descriptor = bytearray(data[at:at + 10])
    assert not descriptor[9] & 0x80
    descriptor[9] |= 0x87
    decoy = bytes(palette(seed))
    out = data[:13] + decoy + data[13 + 768:at] + bytes(descriptor) + table + data[at + 10:]
    open(os.path.join(HERE, name), "wb").write(out)


def with_minimum_code_size(source, name, value):
    data = bytearray(open(os.path.join(HERE, source), "rb").read())
    at = 13 + 768
    while data[at] == 0x21:
        at = blocks(data, at + 2)
    at += 10
    assert data[at] == 8
    data[at] = value
    open(os.path.join(HERE, name), "wb").write(bytes(data))


def main():
    comment = " ".join(f"comment word {n} of a long comment that needs several sub-blocks;" for n in range(20))
    save_pil(picture(noise(1, HEIGHT), 11), "noise_pil.gif")
    magick(picture(noise(2, 120), 12), "noise_magick.gif")
    gifsicle(picture(noise(3, 120), 13), "noise_gifsicle.gif")
    save_pil(picture(gradients(), 14), "gradients_pil.gif")
    magick(picture(gradients(), 15), "gradients_magick.gif")
    gifsicle(picture(stripes(), 16), "stripes_gifsicle.gif")
    gifsicle(picture(gradients(), 17), "control_extension_gifsicle.gif", "--delay", "25", "--transparent", "7")
    gifsicle(picture(stripes(), 18), "comment_gifsicle.gif", "--comment", comment)
    with_local_table("stripes_gifsicle.gif", "local_table.gif", 19)
    with_minimum_code_size("gradients_pil.gif", "minimum_code_size_7.gif", 7)
    return 0


if __name__ == "__main__":
    sys.exit(main())
