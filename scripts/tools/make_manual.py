#!/usr/bin/python3
"""Packs the operator's manual into one MHTML file with its pictures inside.
Usage: make_manual.py res/manual/help.html res/manual/ res/station/help.mht
Pictures referenced by <img src="x.png"> are taken from the given folder; missing
ones are left out of the page."""
import base64
import email.header
import email.utils
import os
import re
import sys

html_path, image_dir, out_path = sys.argv[1:4]
html = open(html_path, encoding="utf-8").read()
images = []
for name in dict.fromkeys(re.findall(r'<img src="([^"]+)"', html)):
    path = os.path.join(image_dir, name)
    if os.path.exists(path):
        images.append((name, open(path, "rb").read()))
    else:
        html = re.sub(r'<img src="%s"[^>]*>' % re.escape(name), "", html)

boundary = "----=_quorvel_manual_boundary"
parts = [
    "From: <Saved by Quorvel>",
    "Subject: " + email.header.Header("Quorvel 操作手册", "utf-8").encode(),
    "Date: " + email.utils.formatdate(0),
    "MIME-Version: 1.0",
    f'Content-Type: multipart/related; type="text/html"; boundary="{boundary}"',
    "",
    "This is a multi-part message in MIME format.",
    "",
    f"--{boundary}",
    'Content-Type: text/html; charset="utf-8"',
    "Content-Transfer-Encoding: base64",
    "Content-Location: file:///help.html",
    "",
]
encoded = base64.encodebytes(html.encode("utf-8")).decode("ascii")
parts.append(encoded)
for name, data in images:
    parts += [
        f"--{boundary}",
        "Content-Type: image/png",
        "Content-Transfer-Encoding: base64",
        f"Content-Location: {name}",
        "",
        base64.encodebytes(data).decode("ascii"),
    ]
parts.append(f"--{boundary}--")
parts.append("")
with open(out_path, "w", encoding="ascii", newline="\r\n") as f:
    f.write("\n".join(parts))
print(f"{out_path}: {len(images)} pictures")
