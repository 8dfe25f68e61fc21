#!/usr/bin/python3
"""Draws the station's two pictures: the placeholder portrait shown for students
without a photo (back.bmp) and the 14 x 14 hand mark of the selected strip cell
(shou.gif). Run once; the results are kept in res/station/."""
import sys
from PIL import Image, ImageDraw

out = sys.argv[1] if len(sys.argv) > 1 else "res/station"

# Placeholder portrait, 5:7 like an ID photo: a light background and a neutral
# head-and-shoulders silhouette.
w, h = 150, 210
img = Image.new("RGB", (w, h), (232, 236, 240))
d = ImageDraw.Draw(img)
sil = (176, 184, 194)
d.ellipse((w * 0.5 - 34, 38, w * 0.5 + 34, 124), fill=sil)           # head
d.rectangle((w * 0.5 - 14, 116, w * 0.5 + 14, 140), fill=sil)        # neck
d.pieslice((8, 132, w - 8, 132 + 2 * (h - 132) + 20), 180, 360, fill=sil)  # shoulders
d.rectangle((8, 170, w - 8, h), fill=sil)
d.rectangle((0, 0, w - 1, h - 1), outline=(200, 206, 214))
img.save(f"{out}/back.bmp", "BMP")

# Hand mark: a white glove pointing up-left, black outline, transparent around it.
rows = [
    "..............",
    "....##........",
    "...#WW#.......",
    "...#WW#.......",
    "...#WW###.....",
    "...#WW#WW##...",
    ".###WW#WW#W#..",
    "#WW#WWWWW#W##.",
    "#WWWWWWWWWWW#.",
    ".#WWWWWWWWWW#.",
    "..#WWWWWWWWW#.",
    "...#WWWWWWW#..",
    "....#WWWWW#...",
    ".....#####....",
]
hand = Image.new("P", (14, 14), 0)
hand.putpalette([255, 0, 255, 0, 0, 0, 255, 255, 255] + [0] * (256 * 3 - 9))
for y, row in enumerate(rows):
    for x, c in enumerate(row):
        hand.putpixel((x, y), {".": 0, "#": 1, "W": 2}[c])
hand.save(f"{out}/shou.gif", "GIF", transparency=0)
