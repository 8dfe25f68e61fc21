#!/bin/sh
# Student cards for the code reader, drawn by qrencode (Debian package qrencode), an
# encoder independent of the reader under test.
set -eu
cd "$(dirname "$0")"
# A card whose code is a picture name of the test roster, 6 pixels a module.
qrencode -o card-p2_4.png -s 6 -m 4 "p2_4"
# A code in Chinese: its bytes are UTF-8.
qrencode -o card-chinese.png -s 6 -m 4 "学生四"
