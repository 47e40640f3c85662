"""The pixels of a screenshot that ImageMagick's import wrote as PPM, for the end-to-end scripts."""
import re


def load(path):
    """Width, height and a function (x, y) -> (r, g, b) with 8-bit channels."""
    data = open(path, "rb").read()
    # P6, width, height, maximum, then one whitespace byte before the pixels.
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    w, h, maximum = (int(v) for v in header.groups())
    pixels = data[header.end():]
    if maximum > 255:  # two bytes a channel: the high ones
        pixels = pixels[::2]

    def px(x, y):
        i = (y * w + x) * 3
        return pixels[i], pixels[i + 1], pixels[i + 2]

    return w, h, px
