#!/usr/bin/python3
"""Fills a station database with a demonstration roster: a few classes of students
with Chinese names, no photos. Usage: demo_roster.py STATION_DIR [CLASSES] [PER_CLASS]"""
import random
import sqlite3
import sys

station = sys.argv[1]
classes = int(sys.argv[2]) if len(sys.argv) > 2 else 3
per_class = int(sys.argv[3]) if len(sys.argv) > 3 else 40
surnames = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤"
given = "伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超秀兰霞平刚桂英华玉萍红娥玲芬建国晨曦子涵梓萱浩然一诺欣怡宇轩思远雨桐"
rng = random.Random(7)
db = sqlite3.connect(f"{station}/data/stuinfo.db")
rows = []
for c in range(1, classes + 1):
    for s in range(1, per_class + 1):
        name = rng.choice(surnames) + "".join(rng.choice(given) for _ in range(rng.choice([1, 2])))
        rows.append((str(c), str(s), name, f"{c:02d}{s:02d}", None))
db.executemany("INSERT INTO info (班级, 序号, 姓名, 图片命名, 采集状态) VALUES (?, ?, ?, ?, ?)", rows)
db.commit()
print(f"{len(rows)} students in {classes} classes")
