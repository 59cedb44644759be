#!/usr/bin/python3
"""Draws the compiled-in images. Run with Debian's Python and Pillow: /usr/bin/python3 generate_images.py

Every image is one entry of IMAGES: its path below this folder and the function that draws it.
Shapes are drawn K times larger and scaled down, so small sizes stay smooth; the letters of the
file-type labels come from a pixel font of our own and are set at the final size, so they stay
sharp at 24 pixels.

The application icon is an icon library: a bound album whose cover holds a grid of four small
icons.
"""

from pathlib import Path

from PIL import Image, ImageDraw

HERE = Path(__file__).resolve().parent
SCALE = 16  # drawing units per output pixel at 16 px; everything is laid out on a 16-unit grid
K = 8       # supersampling of the toolbar and file-type drawings

BLUE = (52, 104, 186, 255)
DARK_BLUE = (30, 58, 110, 255)
LIGHT_BLUE = (150, 190, 240, 255)
WHITE = (255, 255, 255, 255)
PAPER = (252, 252, 250, 255)
GREY = (120, 120, 120, 255)
DARK = (50, 50, 55, 255)
RED = (210, 40, 35, 255)
YELLOW = (250, 200, 40, 255)
ORANGE = (235, 140, 20, 255)
GREEN = (40, 160, 90, 255)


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


# --- drawing on a supersampled sheet, in output pixels ------------------------------------------

class Sheet:
    """A transparent square drawn in output-pixel coordinates at K times the size."""

    def __init__(self, size):
        self.size = size
        self.image = Image.new("RGBA", (size * K, size * K), (0, 0, 0, 0))
        self.draw = ImageDraw.Draw(self.image)

    @staticmethod
    def box(x0, y0, x1, y1):
        return [x0 * K, y0 * K, x1 * K, y1 * K]

    @staticmethod
    def points(points):
        return [(x * K, y * K) for x, y in points]

    def rect(self, x0, y0, x1, y1, fill, outline=None, width=1, radius=0):
        self.draw.rounded_rectangle(self.box(x0, y0, x1, y1), radius=radius * K, fill=fill,
                                    outline=outline, width=round(width * K))

    def ellipse(self, x0, y0, x1, y1, fill, outline=None, width=1):
        self.draw.ellipse(self.box(x0, y0, x1, y1), fill=fill, outline=outline, width=round(width * K))

    def polygon(self, points, fill, outline=None, width=1):
        self.draw.polygon(self.points(points), fill=fill)
        if outline:
            self.line(points + points[:1], outline, width)

    def line(self, points, fill, width=1):
        self.draw.line(self.points(points), fill=fill, width=round(width * K), joint="curve")

    def arc(self, x0, y0, x1, y1, start, end, fill, width=1):
        self.draw.arc(self.box(x0, y0, x1, y1), start, end, fill=fill, width=round(width * K))

    def result(self):
        return self.image.resize((self.size, self.size), Image.LANCZOS)


# --- a pixel font for labels: 5 rows, 1 marks a set pixel ---------------------------------------

FONT = {
    "A": ["010", "101", "111", "101", "101"],
    "B": ["110", "101", "110", "101", "110"],
    "C": ["011", "100", "100", "100", "011"],
    "F": ["111", "100", "110", "100", "100"],
    "G": ["011", "100", "101", "101", "011"],
    "I": ["111", "010", "010", "010", "111"],
    "J": ["001", "001", "001", "101", "010"],
    "K": ["101", "101", "110", "101", "101"],
    "L": ["100", "100", "100", "100", "111"],
    "M": ["10001", "11011", "10101", "10001", "10001"],
    "N": ["1001", "1101", "1011", "1001", "1001"],
    "O": ["010", "101", "101", "101", "010"],
    "P": ["110", "101", "110", "100", "100"],
    "S": ["011", "100", "010", "001", "110"],
    "T": ["111", "010", "010", "010", "010"],
    "W": ["10001", "10001", "10101", "11011", "10001"],
    "X": ["101", "101", "010", "101", "101"],
    "Z": ["111", "001", "010", "100", "111"],
    "a": ["000", "011", "101", "101", "011"],
    "b": ["100", "110", "101", "101", "110"],
    "2": ["110", "001", "010", "100", "111"],
}


def text_width(text, scale=1):
    return (sum(len(FONT[c][0]) for c in text) + len(text) - 1) * scale


def pixel_text(image, text, x, y, colour, scale=1):
    """Sets the text's pixels on a final-size image, left edge x, top row y."""
    draw = ImageDraw.Draw(image)
    for c in text:
        rows = FONT[c]
        for row, bits in enumerate(rows):
            for column, bit in enumerate(bits):
                if bit == "1":
                    left, top = x + column * scale, y + row * scale
                    draw.rectangle([left, top, left + scale - 1, top + scale - 1], fill=colour)
        x += (len(rows[0]) + 1) * scale


# --- shared shapes ---------------------------------------------------------------------------

def page(sheet, x0, y0, x1, y1, fold=5, fill=PAPER, outline=GREY):
    """A sheet of paper with its top-right corner folded over."""
    sheet.polygon([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)], fill, outline, 1)
    sheet.polygon([(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)], (220, 220, 220, 255), outline, 1)


def text_lines(sheet, x0, x1, y0, count, colour=(160, 170, 190, 255)):
    for i in range(count):
        sheet.line([(x0, y0 + 2.5 * i), (x1 - (i % 2) * 3, y0 + 2.5 * i)], colour, 1)


def landscape(sheet, x0, y0, x1, y1, sky, hill, sun):
    """A tiny picture: sky, a sun and two hills."""
    sheet.rect(x0, y0, x1, y1, sky)
    sheet.ellipse(x1 - 4.5, y0 + 1, x1 - 1, y0 + 4.5, sun)
    sheet.polygon([(x0, y1), (x0 + (x1 - x0) * 0.4, y0 + (y1 - y0) * 0.35), (x0 + (x1 - x0) * 0.75, y1)], hill)
    sheet.polygon([(x0 + (x1 - x0) * 0.45, y1), (x0 + (x1 - x0) * 0.75, y0 + (y1 - y0) * 0.55), (x1, y1)], hill)


def star(sheet, cx, cy, outer, inner, fill, points=5):
    import math
    corners = []
    for i in range(points * 2):
        radius = outer if i % 2 == 0 else inner
        angle = math.pi * i / points - math.pi / 2
        corners.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))
    sheet.polygon(corners, fill)


# --- toolbar images, 24 px -------------------------------------------------------------------

def new_image():
    sheet = Sheet(24)
    page(sheet, 5, 2, 20, 22)
    text_lines(sheet, 8, 17, 10, 4)
    star(sheet, 6, 6, 5.5, 2.2, YELLOW)
    return sheet.result()


def open_image():
    sheet = Sheet(24)
    back = (205, 150, 30, 255)
    sheet.polygon([(1.5, 5), (8, 5), (10, 7), (19.5, 7), (19.5, 20), (1.5, 20)], back, (150, 100, 20, 255), 1)
    sheet.rect(4, 9, 18, 19, PAPER)
    sheet.polygon([(5, 11), (23, 11), (19.5, 20), (1.5, 20)], YELLOW, (150, 100, 20, 255), 1)
    return sheet.result()


def save_image():
    sheet = Sheet(24)
    sheet.rect(2.5, 2.5, 21.5, 21.5, BLUE, DARK_BLUE, 1, radius=2)
    sheet.rect(7, 2.5, 17, 9.5, (215, 220, 228, 255), DARK_BLUE, 1)
    sheet.rect(13, 4, 15.5, 8, DARK_BLUE)
    sheet.rect(5.5, 12.5, 18.5, 21.5, PAPER, DARK_BLUE, 1)
    text_lines(sheet, 7.5, 16.5, 15.5, 2)
    return sheet.result()


def close_image():
    sheet = Sheet(24)
    page(sheet, 3, 1, 17, 20)
    text_lines(sheet, 6, 14, 8, 3)
    sheet.ellipse(11, 11, 23, 23, RED, (140, 20, 20, 255), 1)
    sheet.line([(14.2, 14.2), (19.8, 19.8)], WHITE, 2)
    sheet.line([(19.8, 14.2), (14.2, 19.8)], WHITE, 2)
    return sheet.result()


def cut_image():
    sheet = Sheet(24)
    steel = (150, 155, 165, 255)
    sheet.polygon([(8.2, 14), (15.5, 1.5), (16.5, 2.5), (10.5, 15)], steel, (90, 95, 105, 255), 0.7)
    sheet.polygon([(15.8, 14), (8.5, 1.5), (7.5, 2.5), (13.5, 15)], steel, (90, 95, 105, 255), 0.7)
    sheet.ellipse(12, 11, 13, 12, DARK)
    for cx in (7, 17):
        sheet.ellipse(cx - 4.5, 13.5, cx + 4.5, 22.5, None, RED, 2.4)
    return sheet.result()


def copy_image():
    sheet = Sheet(24)
    page(sheet, 2, 1, 15, 17, 4, PAPER, BLUE)
    text_lines(sheet, 4.5, 12, 7, 3)
    page(sheet, 9, 7, 22, 23, 4, PAPER, BLUE)
    text_lines(sheet, 11.5, 19.5, 13, 4)
    return sheet.result()


def paste_image():
    sheet = Sheet(24)
    sheet.rect(2.5, 3.5, 17.5, 22, (190, 130, 70, 255), (120, 75, 30, 255), 1, radius=1.5)
    sheet.rect(6.5, 1.5, 13.5, 6, (200, 205, 215, 255), (100, 100, 110, 255), 1, radius=1)
    page(sheet, 10, 8.5, 22, 23, 4, PAPER, BLUE)
    text_lines(sheet, 12.5, 19.5, 14, 3)
    return sheet.result()


def delete_image():
    sheet = Sheet(24)
    for a, b in (((5, 5), (19, 19)), ((19, 5), (5, 19))):
        sheet.line([a, b], (130, 15, 15, 255), 6)
        sheet.line([a, b], RED, 4)
    return sheet.result()


def undo_image():
    sheet = Sheet(24)
    sheet.arc(5, 5, 21, 21, 180, 80, BLUE, 3.2)
    sheet.polygon([(0.5, 11.5), (10.5, 11.5), (5.5, 18)], BLUE)
    return sheet.result()


def sort_image():
    image = Image.new("RGBA", (24, 24), (0, 0, 0, 0))
    pixel_text(image, "A", 2, 1, BLUE, 2)
    pixel_text(image, "Z", 2, 13, DARK, 2)
    sheet = Sheet(24)
    sheet.line([(16, 2), (16, 17)], GREEN, 2.6)
    sheet.polygon([(11.5, 15), (20.5, 15), (16, 22)], GREEN)
    image.alpha_composite(sheet.result())
    return image


def rename_image():
    sheet = Sheet(24)
    sheet.rect(0.5, 6.5, 23.5, 17.5, WHITE, GREY, 1)
    sheet.rect(2, 8, 14, 16, BLUE)
    image = sheet.result()
    pixel_text(image, "ab", 4, 9, WHITE)
    draw = ImageDraw.Draw(image)
    draw.line([(17, 5), (17, 18)], fill=DARK)
    draw.line([(15, 4), (16, 4)], fill=DARK)
    draw.line([(18, 4), (19, 4)], fill=DARK)
    draw.line([(15, 19), (16, 19)], fill=DARK)
    draw.line([(18, 19), (19, 19)], fill=DARK)
    return image


def info_image():
    sheet = Sheet(24)
    sheet.ellipse(1.5, 1.5, 22.5, 22.5, BLUE, DARK_BLUE, 1)
    sheet.ellipse(10.2, 4.8, 13.8, 8.4, WHITE)
    sheet.rect(10.3, 10, 13.7, 18.5, WHITE)
    sheet.rect(8.5, 10, 13.7, 11.5, WHITE)
    sheet.rect(8.5, 17.2, 15.5, 19, WHITE)
    return sheet.result()


def computer_image():
    sheet = Sheet(24)
    sheet.rect(1.5, 2.5, 22.5, 16.5, (70, 72, 80, 255), DARK, 1, radius=1.5)
    sheet.rect(3.5, 4.5, 20.5, 14.5, LIGHT_BLUE)
    sheet.polygon([(3.5, 14.5), (9, 8), (13, 12), (16, 10), (20.5, 14.5)], GREEN)
    sheet.rect(10, 16.5, 14, 19.5, (110, 112, 120, 255))
    sheet.rect(5.5, 19.5, 18.5, 22, (110, 112, 120, 255), DARK, 1, radius=1)
    return sheet.result()


def backcolor_image():
    sheet = Sheet(24)
    wood = (225, 190, 135, 255)
    sheet.ellipse(1, 3, 23, 21, wood, (150, 110, 60, 255), 1)
    sheet.ellipse(13, 13, 18, 18, (0, 0, 0, 0))
    sheet.ellipse(13, 13, 18, 18, None, (150, 110, 60, 255), 1)
    for (cx, cy), colour in zip(((6, 9), (11, 6.5), (16.5, 7.5), (5.5, 15)), (RED, YELLOW, BLUE, GREEN)):
        sheet.ellipse(cx - 2.4, cy - 2.4, cx + 2.4, cy + 2.4, colour)
    return sheet.result()


# --- view-style images, 16 px, on the pixel grid ---------------------------------------------

def squares(boxes):
    image = Image.new("RGBA", (16, 16), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    for x0, y0, x1, y1 in boxes:
        draw.rectangle([x0, y0, x1, y1], fill=BLUE, outline=DARK_BLUE)
        if x1 - x0 >= 4:
            draw.rectangle([x0 + 1, y0 + 1, x1 - 1, y0 + 1], fill=LIGHT_BLUE)
    return image


def grid_image(count):
    cell = 16 // count
    side = cell - 1 if count > 1 else 13
    start = 0 if count > 1 else 1
    return squares([(start + c * cell, start + r * cell, start + c * cell + side - 1, start + r * cell + side - 1)
                    for r in range(count) for c in range(count)])


def raw_image():
    boxes = []
    for top in (0, 8):
        x = 0
        for side in (3, 4, 6):
            boxes.append((x, top + 7 - side, x + side - 1, top + 6))
            x += side + 2
    return squares(boxes)


def special_image():
    image = squares([(0, 0, 10, 10)])
    sheet = Sheet(16)
    star(sheet, 11.5, 11.5, 5, 2.1, ORANGE)
    image.alpha_composite(sheet.result())
    return image


# --- file-type images, 24 px: a page with a picture and a coloured label ----------------------

def labelled_page(label, band, motif):
    sheet = Sheet(24)
    page(sheet, 3.5, 0.5, 20.5, 23.5)
    motif(sheet)
    sheet.rect(0.5, 13.5, 23.5, 21.5, band, None, 1, radius=1.5)
    image = sheet.result()
    pixel_text(image, label, 12 - text_width(label) // 2, 15, WHITE)
    return image


def photo(sheet):
    landscape(sheet, 6, 3.5, 18, 12, LIGHT_BLUE, GREEN, YELLOW)


def mono_photo(sheet):
    landscape(sheet, 6, 3.5, 18, 12, WHITE, DARK, DARK)
    sheet.rect(6, 3.5, 18, 12, None, DARK, 0.8)


def few_colours(sheet):
    for i, colour in enumerate((RED, YELLOW, GREEN, BLUE)):
        sheet.rect(6 + 3 * i, 4, 9 + 3 * i, 12, colour)


def window_tile(sheet):
    for (x, y), colour in zip(((6.5, 3), (12, 3), (6.5, 7.8), (12, 7.8)), (RED, GREEN, BLUE, YELLOW)):
        sheet.rect(x, y, x + 4.6, y + 4.3, colour)


def rounded_tile(sheet):
    sheet.rect(7, 2.5, 17, 12.5, (120, 120, 230, 255), None, 1, radius=3)
    sheet.ellipse(9.5, 5, 14.5, 10, WHITE)


def tile_grid(sheet):
    for x in (6, 12.5):
        for y in (2.5, 7.5):
            sheet.rect(x, y, x + 5, y + 4.2, BLUE, None, 1, radius=1)


FILE_TYPES = {
    # name: (label, band colour, picture)
    "ico": ("ICO", (40, 110, 200, 255), window_tile),
    "icns": ("ICNS", (90, 90, 100, 255), rounded_tile),
    "icl": ("ICL", (30, 58, 110, 255), tile_grid),
    "bmp": ("BMP", (30, 130, 170, 255), photo),
    "gif": ("GIF", (200, 90, 30, 255), few_colours),
    "jpg": ("JPG", (200, 40, 60, 255), photo),
    "j2k": ("J2K", (150, 40, 130, 255), photo),
    "png": ("PNG", (40, 150, 70, 255), photo),
    "tga": ("TGA", (110, 80, 170, 255), photo),
    "tiff": ("TIFF", (180, 130, 20, 255), photo),
    "wbmp": ("WBMP", (40, 40, 40, 255), mono_photo),
    "pbm": ("PBM", (100, 100, 100, 255), mono_photo),
    "xpm": ("XPM", (20, 140, 140, 255), few_colours),
}


def images_image():
    """Pictures of many kinds: three photographs fanned out."""
    sheet = Sheet(24)
    for x, y, sky in ((1, 1, (250, 220, 150, 255)), (5, 5, (200, 230, 200, 255)), (9, 9, LIGHT_BLUE)):
        sheet.rect(x, y, x + 14, y + 14, WHITE, GREY, 1)
        landscape(sheet, x + 1.5, y + 1.5, x + 12.5, y + 12.5, sky, GREEN, YELLOW)
    return sheet.result()


# --- export preview images ---------------------------------------------------------------------

def magnifier_image(plus):
    """A magnifying glass, 16 px, with a plus or a minus in its lens."""
    sheet = Sheet(16)
    sheet.line([(9.5, 9.5), (14.5, 14.5)], DARK, 3)
    sheet.ellipse(1, 1, 11.5, 11.5, (235, 245, 255, 255), DARK, 1.6)
    sheet.line([(3.8, 6.25), (8.7, 6.25)], DARK_BLUE, 1.6)
    if plus:
        sheet.line([(6.25, 3.8), (6.25, 8.7)], DARK_BLUE, 1.6)
    return sheet.result()


def checkerboard_image():
    """The texture behind transparent pixels: 25 x 16, squares of 4 px, grey first."""
    image = Image.new("RGBA", (25, 16), WHITE)
    for y in range(16):
        for x in range(25):
            if (x // 4 + y // 4) % 2 == 0:
                image.putpixel((x, y), (204, 204, 204, 255))
    return image


IMAGES = {
    "images/appicon32.png": lambda: app_icon(32),
    "images/appicon64.png": lambda: app_icon(64),
    "images/new24.png": new_image,
    "images/open24.png": open_image,
    "images/save24.png": save_image,
    "images/close24.png": close_image,
    "images/cut24.png": cut_image,
    "images/copy24.png": copy_image,
    "images/paste24.png": paste_image,
    "images/delete24.png": delete_image,
    "images/undo24.png": undo_image,
    "images/sort24.png": sort_image,
    "images/rename24.png": rename_image,
    "images/info24.png": info_image,
    "images/computer24.png": computer_image,
    "images/backcolor24.png": backcolor_image,
    "images/1616.png": lambda: grid_image(3),
    "images/3216.png": lambda: grid_image(2),
    "images/4816.png": lambda: grid_image(1),
    "images/all16.png": raw_image,
    "images/special16.png": special_image,
    "filetypes/images24.png": images_image,
    "images/zoomin.png": lambda: magnifier_image(True),
    "images/zoomout.png": lambda: magnifier_image(False),
    "images/trans.png": checkerboard_image,
}
IMAGES.update({f"filetypes/{name}24.png": (lambda spec=spec: labelled_page(*spec))
               for name, spec in FILE_TYPES.items()})


def main():
    for path, draw in IMAGES.items():
        target = HERE / path
        target.parent.mkdir(exist_ok=True)
        draw().save(target, optimize=True)


if __name__ == "__main__":
    main()
