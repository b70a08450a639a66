#!/usr/bin/env python3
"""Writes the sample door directory (sample/door) that the README's first command copies.

The record files are binary, so they are made here rather than by hand:
run `python3 scripts/make-sample.py` to make them again.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DOOR = os.path.join(HERE, "..", "sample", "door")

USERS = [
    ("ALICE MARTIN", "XX XX     "),
    ("BOB KOWALSKI", "X X       "),
    ("CAROL NGUYEN", "XXXXX     "),
    ("DAVE OKAFOR", "  X       "),
    ("ERIN SATO", "XXX X     "),
    ("FRANK DUBOIS", "X         "),
]

MENU = [
    ("Pets and Their People", "PETS.QST"),
    ("Weekend Travel", "TRAVEL.QST"),
    ("Favourite Board Games", "GAMES.QST"),
    ("Modems and Music", "MODEMS.QST"),
]

PETS = """3
1
3
Which pet shares your home?
A dog
A cat
Something with scales or feathers
2
4
How much time do you spend with your pet each day?
(Count walks, play and feeding.)
Less than an hour
One to two hours
Most of the day
My pet owns me, not the other way round
1
2
Would you adopt again?
Yes
No
"""

# Question 2 claims 3 choices but a text line is too long: the validator finds it.
TRAVEL = """2
1
3
Where do you go on a free weekend?
The coast
The mountains
Nowhere: the board is my weekend
1
3
Which of these would you rather pack for a long weekend away from your keyboard and modem?
A tent
A good book
A laptop with a null-modem cable
"""


def user_record(name, flags):
    rec = bytearray(257)
    rec[0:30] = name.encode("ascii").ljust(30, b" ")
    rec[30:46] = b"555-0100".ljust(16, b" ")
    rec[46] = 1  # a door-owned byte: security level
    rec[47:57] = flags.encode("ascii")
    rec[57:61] = struct.pack("<HH", 12, 3)  # door-owned call counters
    return bytes(rec)


def totals_record():
    rec = bytearray(5140)
    for k in range(10):
        struct.pack_into("<h", rec, 502 * k, 100 + k)  # counter 0: door's own
        for i in range(1, 6):
            struct.pack_into("<h", rec, 502 * k + 2 * i, (k + 1) * i)
        struct.pack_into("<h", rec, 5020 + 2 * k, 3 * (k + 1))
    rec[5040:5140] = b"DOOR-OWNED TRAILER ".ljust(100, b".")
    return bytes(rec)


def comment_record(kesmer, author, text):
    rec = bytearray(804)
    struct.pack_into("<h", rec, 0, kesmer)
    rec[2:32] = author.encode("ascii").ljust(30, b" ")
    body = text.encode("ascii")
    rec[32:32 + len(body)] = body
    return bytes(rec)


def crlf(text):
    return text.replace("\n", "\r\n").encode("ascii")


def main():
    os.makedirs(DOOR, exist_ok=True)
    files = {
        "DOOR.CFG": crlf("KESMER DOOR CONFIGURATION\nSYSOP=SAMPLE SYSOP\nNODES=4\nPATH=.\n"),
        "KESMER.MNU": crlf("".join(f"{title},{qst}\n" for title, qst in MENU)),
        "PETS.QST": crlf(PETS),
        "TRAVEL.QST": crlf(TRAVEL),
        "KESMER.USR": b"".join(user_record(n, f) for n, f in USERS),
        "KEsmer.ToT": totals_record(),
        "KESMER.CMT": b"".join([
            comment_record(1, "ALICE MARTIN", "Two cats and a very patient dog."),
            comment_record(2, "BOB KOWALSKI", "More trips to the lake, please."),
            comment_record(1, "CAROL NGUYEN", "My parrot answered question 3."),
            comment_record(3, "ERIN SATO", "Chess counts as a board game, right?"),
        ]),
    }
    for name, data in files.items():
        with open(os.path.join(DOOR, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
