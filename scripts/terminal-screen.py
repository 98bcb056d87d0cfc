#!/usr/bin/env python3
"""The screen a terminal shows after the bytes a program sent it.

    scripts/terminal-screen.py COLUMNS < captured-output

Prints the screen's lines, trailing blanks removed. Understands what Wine's
console sends a terminal (carriage return, line feed, erase to the end of the
line, cursor moves and visibility) and the rest of the common ECMA-48 cursor
and erase sequences; characters of East Asian scripts take two columns. Lines
that Wine itself wrote ("wine: ...") are left out. Exits with status 2 when
the text wrapped at the right margin, since a line drawn in place must never
do that, and with status 3 on a sequence it does not know.
"""
import re
import sys
import unicodedata


def main() -> int:
    columns = int(sys.argv[1])
    data = sys.stdin.buffer.read().decode("utf-8", errors="replace")
    # Wine's own notes go to the terminal past its console, whole lines at a time.
    data = re.sub(r"(?m)^wine: [^\n]*\n", "", data)
    screen = [[]]
    row = col = 0
    wrapped = False
    sequence = re.compile(r"\x1b\[([?0-9;]*)([A-Za-z@])|\x1b\][^\x07]*\x07")

    def put(ch: str) -> None:
        nonlocal row, col, wrapped
        width = 2 if unicodedata.east_asian_width(ch) in "WF" else 1
        if col + width > columns:
            wrapped = True
            row, col = row + 1, 0
        while len(screen) <= row:
            screen.append([])
        line = screen[row]
        while len(line) < col + width:
            line.append(" ")
        line[col] = ch
        if width == 2:
            line[col + 1] = ""
        col += width

    i = 0
    while i < len(data):
        ch = data[i]
        if ch == "\x1b":
            match = sequence.match(data, i)
            if not match:
                print(f"unknown escape at {i}: {data[i:i + 12]!r}", file=sys.stderr)
                return 3
            i = match.end()
            if match.group(2) is None:
                continue  # a window title
            params, final = match.group(1), match.group(2)
            if params.startswith("?") or final in "hlm":
                continue  # modes and colours
            numbers = [int(n) if n else 0 for n in params.split(";")] if params else []
            n = numbers[0] if numbers and numbers[0] > 0 else 1
            while len(screen) <= row:
                screen.append([])
            if final == "K":
                mode = numbers[0] if numbers else 0
                line = screen[row]
                if mode == 0:
                    del line[col:]
                elif mode == 1:
                    line[: col + 1] = [" "] * min(len(line), col + 1)
                else:
                    line.clear()
            elif final == "C":
                col = min(col + n, columns - 1)
            elif final == "D":
                col = max(col - n, 0)
            elif final == "A":
                row = max(row - n, 0)
            elif final == "B":
                row += n
            elif final == "G":
                col = n - 1
            elif final in "Hf":
                row = (numbers[0] if numbers and numbers[0] else 1) - 1
                col = (numbers[1] if len(numbers) > 1 and numbers[1] else 1) - 1
            elif final == "J":
                screen = [[]]
                row = col = 0
            else:
                print(f"unknown sequence {match.group(0)!r}", file=sys.stderr)
                return 3
            continue
        i += 1
        if ch == "\r":
            col = 0
        elif ch == "\n":
            row += 1
            while len(screen) <= row:
                screen.append([])
        elif ch == "\b":
            col = max(col - 1, 0)
        elif ch >= " ":
            put(ch)
    for line in screen:
        print("".join(line).rstrip())
    return 2 if wrapped else 0


if __name__ == "__main__":
    sys.exit(main())
