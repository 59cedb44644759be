#!/usr/bin/python3
"""Draws the compiled-in images. Run with Debian's Python and Pillow: /usr/bin/python3 generate_images.py

The application icon is an icon library: a bound album whose cover holds a grid of four small
icons. It is drawn large and scaled down, so the small sizes stay smooth.
"""

from pathlib import Path

from PIL import Image, ImageDraw

HERE = Path(__file__).resolve().parent
SCALE = 16  # drawing units per output pixel at 16 px; everything is laid out on a 16-unit grid


def album(draw, u):
    """The album: a dark spine on the left and a blue cover with a lighter frame."""
    draw.rounded_rectangle([0.5 * u, 0.5 * u, 15.5 * u, 15.5 * u], radius=2 * u, fill=(30, 58, 110, 255))
    draw.rounded_rectangle([2.5 * u, 0.5 * u, 15.5 * u, 15.5 * u], radius=2 * u, fill=(52, 104, 186, 255))
    draw.rectangle([2.5 * u, 0.5 * u, 3.5 * u, 15.5 * u], fill=(52, 104, 186, 255))
    for y in (3, 8, 13):
        draw.ellipse([1.0 * u, (y - 0.5) * u, 2.0 * u, (y + 0.5) * u], fill=(200, 210, 230, 255))


def tile(draw, u, x, y):
    """One white icon tile of the grid; returns its inner box."""
    draw.rounded_rectangle([x * u, y * u, (x + 5.2) * u, (y + 5.2) * u], radius=1 * u, fill=(250, 250, 250, 255))
    return (x + 0.9) * u, (y + 0.9) * u, (x + 4.3) * u, (y + 4.3) * u


def icons(draw, u):
    """Four different little icons: a circle, a triangle, a square and a rounded square."""
    left, top, right, bottom = tile(draw, u, 4.2, 2.2)
    draw.ellipse([left, top, right, bottom], fill=(245, 180, 30, 255))
    left, top, right, bottom = tile(draw, u, 9.8, 2.2)
    draw.polygon([((left + right) / 2, top), (right, bottom), (left, bottom)], fill=(220, 60, 50, 255))
    left, top, right, bottom = tile(draw, u, 4.2, 8.6)
    draw.rectangle([left, top, right, bottom], fill=(40, 160, 90, 255))
    left, top, right, bottom = tile(draw, u, 9.8, 8.6)
    draw.rounded_rectangle([left, top, right, bottom], radius=1.2 * u, fill=(130, 80, 200, 255))


def app_icon(size):
    big = size * SCALE
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    u = big / 16
    album(draw, u)
    icons(draw, u)
    return image.resize((size, size), Image.LANCZOS)


def main():
    for size in (32, 64):
        app_icon(size).save(HERE / "images" / f"appicon{size}.png", optimize=True)


if __name__ == "__main__":
    main()
