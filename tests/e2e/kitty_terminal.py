"""A terminal of the tests' own that speaks the kitty keyboard protocol, for
the end-to-end tests of held keys: it runs a program on a pseudo-terminal of
80x25, answers its queries as kitty would (the flags on its stack, then the
device attributes) or as a terminal without the protocol would, sends key
presses, repeats and releases as kitty reports them, and keeps every byte
the program wrote and the screen those bytes draw (cursor moves, erasing
and text; colours and modes are read past).
Imported by the tests, not run."""

import fcntl
import os
import re
import resource
import select
import struct
import subprocess
import termios
import time

COLUMNS, LINES = 80, 25
QUERY = b'\x1b[?u\x1b[c'
ATTRIBUTES = b'\x1b[?62;22c'
PUSH = b'\x1b[>15u\x1b[?1004h'
POP = b'\x1b[?1004l\x1b[<u'
NUM_LOCK = 128


class Failure(Exception):
    pass


class Screen:
    """The 80x25 grid of characters the program's output draws."""

    CSI = re.compile(rb'\x1b\[([<=>?]?)([0-9;:]*)[ -/]*([@-~])')
    OSC = re.compile(rb'\x1b\][^\x07\x1b]*(\x07|\x1b\\)')

    def __init__(self):
        self.cells = [[' '] * COLUMNS for _ in range(LINES)]
        self.line = self.column = 0
        self.pending = b''

    def feed(self, data):
        data = self.pending + data
        self.pending = b''
        i = 0
        while i < len(data):
            byte = data[i]
            if byte == 0x1B:
                end = self._escape(data, i)
                if end is None:
                    self.pending = data[i:]
                    return
                i = end
            elif byte < 0x20:
                self._control(byte)
                i += 1
            else:
                length = 1 if byte < 0x80 else 2 if byte < 0xE0 else 3 if byte < 0xF0 else 4
                if i + length > len(data):
                    self.pending = data[i:]
                    return
                self._put(data[i:i + length].decode('utf-8', 'replace'))
                i += length

    def _escape(self, data, i):
        if i + 1 >= len(data):
            return None
        kind = data[i + 1]
        if kind == ord('['):
            match = self.CSI.match(data, i)
            if match is None:
                return None if re.fullmatch(rb'\x1b\[[<=>?]?[0-9;:]*[ -/]*', data[i:]) else i + 2
            self._csi(match.group(1), match.group(2), match.group(3))
            return match.end()
        if kind == ord(']'):
            match = self.OSC.match(data, i)
            return match.end() if match else None
        if kind in b'()':
            return i + 3 if i + 2 < len(data) else None
        return i + 2

    def _numbers(self, params, default):
        values = [int(p.split(b':')[0]) if p.split(b':')[0] else default for p in params.split(b';')]
        return values or [default]

    def _csi(self, private, params, final):
        if private:
            return
        n = self._numbers(params, 1)
        if final == b'H' or final == b'f':
            self.line = min(max(n[0], 1), LINES) - 1
            self.column = min(max(n[1] if len(n) > 1 else 1, 1), COLUMNS) - 1
        elif final == b'C':
            self.column = min(self.column + n[0], COLUMNS - 1)
        elif final == b'D':
            self.column = max(self.column - n[0], 0)
        elif final == b'A':
            self.line = max(self.line - n[0], 0)
        elif final == b'B':
            self.line = min(self.line + n[0], LINES - 1)
        elif final == b'G':
            self.column = min(max(n[0], 1), COLUMNS) - 1
        elif final == b'd':
            self.line = min(max(n[0], 1), LINES) - 1
        elif final == b'J':
            mode = self._numbers(params, 0)[0]
            if mode == 2 or mode == 3:
                self.cells = [[' '] * COLUMNS for _ in range(LINES)]
            elif mode == 0:
                self.cells[self.line][self.column:] = [' '] * (COLUMNS - self.column)
                for line in range(self.line + 1, LINES):
                    self.cells[line] = [' '] * COLUMNS
        elif final == b'K':
            self.cells[self.line][self.column:] = [' '] * (COLUMNS - self.column)
        elif final == b'X':
            for c in range(self.column, min(self.column + n[0], COLUMNS)):
                self.cells[self.line][c] = ' '

    def _control(self, byte):
        if byte == 0x0D:
            self.column = 0
        elif byte == 0x0A:
            self.line = min(self.line + 1, LINES - 1)
        elif byte == 0x08:
            self.column = max(self.column - 1, 0)

    def _put(self, char):
        if self.column >= COLUMNS:
            self.column = 0
            self.line = min(self.line + 1, LINES - 1)
        self.cells[self.line][self.column] = char
        self.column += 1

    def text(self):
        return '\n'.join(''.join(row) for row in self.cells)

    def shown_lines(self, first_column, last_column):
        """The 1-based lines 13-22 on which columns first..last (1-based) show anything."""
        return [n for n in range(13, 23)
                if ''.join(self.cells[n - 1][first_column - 1:last_column]).strip()]


class Terminal:
    """One program on a pseudo-terminal, played as kitty (or not)."""

    def __init__(self, argv, cwd, kitty=True, honoured=0xFF):
        """honoured: the flags this terminal takes of those pushed."""
        self.kitty = kitty
        self.honoured = honoured
        self.stack = [0]
        self.log = b''
        self.screen = Screen()
        self.seen = 0  # how much of the log the query scan has read
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', LINES, COLUMNS, 0, 0))

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

        env = {'TERM': 'xterm-256color', 'LANG': 'C.UTF-8', 'PATH': os.environ.get('PATH', '/usr/bin'),
               'HOME': cwd, 'SDL_AUDIODRIVER': 'dummy'}
        self.process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, cwd=cwd, env=env,
                                        preexec_fn=take_terminal)
        os.close(slave)
        self.master = master

    # ---- Output ----
    def pump(self, seconds=0.0):
        """Takes in what the program wrote for the given time (at least once)."""
        end = time.monotonic() + seconds
        while True:
            left = max(end - time.monotonic(), 0)
            ready, _, _ = select.select([self.master], [], [], min(left, 0.02))
            if ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    data = b''
                if data:
                    self.log += data
                    self.screen.feed(data)
                    self._answer()
            if time.monotonic() >= end:
                return

    STACK = re.compile(rb'\x1b\[(?:\?u\x1b\[c|>(\d+)u|<(\d*)u|=(\d+);1u)')

    def _answer(self):
        """Keeps the flags stack as the program pushes, pops and sets it, and
        answers each query in order, as a terminal reads its input."""
        for match in self.STACK.finditer(self.log, max(self.seen - 16, 0)):
            if match.end() <= self.seen:
                continue
            push, pop, set_flags = match.groups()
            if push is not None and self.kitty:
                self.stack.append(int(push) & self.honoured)
            elif pop is not None and self.kitty:
                for _ in range(int(pop or 1)):
                    if len(self.stack) > 1:
                        self.stack.pop()
            elif set_flags is not None and self.kitty:
                self.stack[-1] = int(set_flags) & self.honoured
            elif push is None and pop is None and set_flags is None:
                self.write((b'\x1b[?%du' % self.stack[-1] if self.kitty else b'') + ATTRIBUTES)
        self.seen = len(self.log)

    def wait_for(self, pattern, seconds=20, what=None):
        end = time.monotonic() + seconds
        while not re.search(pattern, self.screen.text(), re.M):
            if time.monotonic() > end or self.process.poll() is not None:
                raise Failure('%s: not on the screen:\n%s' % (what or pattern, self.screen.text()))
            self.pump(0.05)

    def wait_for_output(self, data, after=0, seconds=20, what=None):
        end = time.monotonic() + seconds
        while self.log.find(data, after) < 0:
            if time.monotonic() > end:
                raise Failure('%s: %r never written' % (what or 'output', data))
            self.pump(0.05)
        return self.log.find(data, after)

    # ---- Input ----
    def write(self, data):
        os.write(self.master, data)

    @staticmethod
    def report(code, modifiers=1, event=1):
        """A key as kitty reports it."""
        if event == 1 and modifiers == 1:
            return b'\x1b[%du' % code
        return b'\x1b[%d;%d:%du' % (code, modifiers, event)

    def press(self, code, modifiers=1):
        self.write(self.report(code, modifiers, 1))

    def repeat(self, code, modifiers=1):
        self.write(self.report(code, modifiers, 2))

    def release(self, code, modifiers=1):
        self.write(self.report(code, modifiers, 3))

    def tap(self, key):
        """A key pressed and let go at once: a character, or (code, modifiers)."""
        code, modifiers = (ord(key), 1) if isinstance(key, str) else key
        self.press(code, modifiers)
        self.pump(0.03)
        self.release(code, modifiers)

    def tap_until(self, key, pattern, tries=5):
        for _ in range(tries):
            self.tap(key)
            try:
                self.wait_for(pattern, 3)
                return
            except Failure:
                pass
        raise Failure('%r never brought %s:\n%s' % (key, pattern, self.screen.text()))

    # ---- The end ----
    def signal(self, number):
        self.process.send_signal(number)

    def finish(self, seconds=20):
        """Waits for the program to end; its status (negative: the signal)."""
        end = time.monotonic() + seconds
        while self.process.poll() is None:
            if time.monotonic() > end:
                self.process.kill()
                raise Failure('the program did not end')
            self.pump(0.05)
        self.pump(0.1)
        self.final_modes = termios.tcgetattr(self.master)[3]
        os.close(self.master)
        return self.process.returncode

    def modes(self):
        """The pseudo-terminal's local modes now, or as the program left them."""
        if self.process.poll() is not None and hasattr(self, 'final_modes'):
            return self.final_modes
        return termios.tcgetattr(self.master)[3]
