#!/usr/bin/env python3
"""Both players hold keys at once in a terminal that reports releases (the
kitty keyboard protocol, played by kitty_terminal.py): each held key
repeats on its own, the terminal's own repeats change nothing, a release or
a lost focus stops the repeat; keys redefined in the options take the
names a PC keyboard's would (Caps Lock, Shift, the keypad with Num Lock,
Enter, Tab, Backspace, the functional keys); the protocol's flags are
pushed after the alternate screen is entered and popped before it is left
on every way out (the menu, an error's exit, SIGTERM, SIGHUP, a crash, an
abort, a stop); a terminal that does not take the event types gets no
repeats of its own, one without the protocol none of it.
  kitty_keys.py GAME"""

import os
import signal
import sys
import tempfile
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kitty_terminal import NUM_LOCK, POP, PUSH, Failure, Terminal  # noqa: E402

GAME = os.path.abspath(sys.argv[1])
PROBE = os.path.join(os.path.dirname(GAME), 'terminal_probe')
MENU = r'^ +Xit to Dos'
P1_UP, P1_DOWN = (ord('e'), 1), (ord('c'), 1)
P2_UP, P2_DOWN = (57407, 1 + NUM_LOCK), (57401, 1 + NUM_LOCK)  # keypad 8 and 2, Num Lock on
ENTER_SCREEN, LEAVE_SCREEN = b'\x1b[?1049h', b'\x1b[?1049l'
SET_AGAIN = b'\x1b[=15;1u'


def check(condition, message):
    if not condition:
        raise Failure(message)


def start(kitty=True, honoured=0xFF, program=GAME):
    return Terminal([program], tempfile.mkdtemp(prefix='brickduel-kitty-'), kitty, honoured)


def to_menu(t):
    t.wait_for('Q U O R V E X', what='the logo')
    t.tap(' ')
    t.wait_for('All Rights Reserved', what='the title screen')
    t.tap_until(' ', MENU)


def start_round(t):
    t.tap('p')
    t.wait_for('Min Rows', what='the round')
    for _ in range(200):
        if p1(t) and p2(t):
            return
        t.pump(0.05)
    raise Failure('no pieces:\n' + t.screen.text())


def p1(t):
    return t.screen.shown_lines(3, 38)


def p2(t):
    return t.screen.shown_lines(41, 76)


def shifted(lines, delta):
    return [n + delta for n in lines]


def settle(t, seconds=1.2):
    """Waits, then the pieces' lines: a repeat that did not stop shows."""
    t.pump(seconds)
    return p1(t), p2(t)


def check_given_back(t, status, expected, what):
    check(status == expected, '%s: ended with %s, expected %s' % (what, status, expected))
    push = t.log.rfind(PUSH)
    pop = t.log.rfind(POP)
    check(push > t.log.find(ENTER_SCREEN) >= 0, '%s: flags not pushed after entering the alternate screen' % what)
    check(pop > push, '%s: flags not popped' % what)
    check(t.log.find(LEAVE_SCREEN, pop) > pop, '%s: flags not popped before leaving the alternate screen' % what)


def check_modes_back(t, what):
    modes = t.modes()
    check(modes & termios.ICANON and modes & termios.ECHO, '%s: line mode not given back' % what)


def hold_both():
    t = start()
    to_menu(t)
    start_round(t)
    first1, first2 = p1(t), p2(t)
    check(min(first1) > 13 and max(first1) < 22 and min(first2) > 13 and max(first2) < 22,
          'the pieces start at an edge: %s %s' % (first1, first2))
    # Player 1 holds Down, player 2 holds Up a moment later; the terminal
    # sends its own repeats for both, which change nothing.
    t.press(*P1_DOWN)
    t.pump(0.05)
    t.press(*P2_UP)
    for _ in range(75):
        t.pump(0.033)
        t.repeat(*P1_DOWN)
        t.repeat(*P2_UP)
    held1, held2 = p1(t), p2(t)
    check(max(held1) == 22 and min(held2) == 13,
          'both keys held 2.5 s: player 1 on %s (from %s), player 2 on %s (from %s)' % (held1, first1, held2, first2))
    t.release(*P1_DOWN)
    t.release(*P2_UP)
    # Let go, each key moves its piece once per press.
    t.tap(P1_UP)
    t.tap(P2_DOWN)
    after = settle(t)
    check(after == (shifted(held1, -1), shifted(held2, 1)),
          'one press each after the release: %s, expected %s' % (after, (shifted(held1, -1), shifted(held2, 1))))
    # A key held when the window loses the focus stops repeating.
    t.press(*P1_UP)
    t.write(b'\x1b[O')
    lost = settle(t)
    t.write(b'\x1b[I')
    t.release(*P1_UP)
    check(lost[0] == shifted(after[0], -1), 'a key held as the focus went: %s, expected %s' % (lost[0], shifted(after[0], -1)))
    t.signal(signal.SIGTERM)
    check_given_back(t, t.finish(), -signal.SIGTERM, 'SIGTERM in a round')
    check_modes_back(t, 'SIGTERM in a round')


def redefine_keys():
    """Options, K: sixteen keys as kitty reports them take the names a PC
    keyboard's would; in a round Caps Lock's E is player 1's Up, e is not."""
    t = start()
    to_menu(t)
    t.tap('o')
    t.wait_for('Options Menu', what='the options')
    t.tap('k')
    t.wait_for('Key Settings', what='the key settings')
    keys = [
        b'\x1b[101;65u', b'\x1b[97:65;2u', b'\x1b[57404;129u', b'\x1b[A',  # Caps E, Shift A, keypad 5, Up
        b'\x1b[57414;129u', b'\x1b[9u', b'\x1b[P', b'\x1b[127u',         # keypad Enter, Tab, F1, Backspace
        b'\x1b[57407;129u', b'\x1b[57401;129u', b'\x1b[101u', b'\x1b[57410;129u',  # keypad 8, 2, e, keypad /
        b'\x1b[32u', b'\x1b[3~', b'\x1b[5~', b'\x1b[57411;129u',         # Space, Del, PgUp, keypad *
    ]
    for press in keys:
        t.write(press)
        t.pump(0.03)
        t.write(release_of(press))
        t.pump(0.1)
    t.wait_for(r'^ +Reset Key Settings *$', 10, 'the key box closed after sixteen keys')
    t.tap('d')
    for action, one, two in [('Up', 'E', '8'), ('Down', 'A', '2'), ('Rotate', '5', 'e'), ('Lower', '↑', '/'),
                             ('Drop', '<┘', 'Spc'), ('Shopping 1', 'Tab', 'Del'), ('Shopping 2', 'F1', 'PgUp'),
                             ('Shopping 3', 'Bksp', r'\*')]:
        t.wait_for('║  %s +%s +%s +%s *║' % (action, one, action, two), 5, 'key settings: %s' % action)
    t.tap('z')
    t.wait_for(r'^ +Reset Key Settings *$', 5, 'the key box closed')
    t.tap('e')
    t.wait_for(MENU, 5, 'the main menu')
    start_round(t)
    before = p1(t)
    t.write(b'\x1b[101;65u\x1b[101;65:3u')  # Caps Lock e: E, player 1's Up
    t.pump(1)
    check(p1(t) == shifted(before, -1), 'Caps Lock e: player 1 on %s, expected %s' % (p1(t), shifted(before, -1)))
    t.tap('e')  # player 2's Rotate now, nothing of player 1's
    t.pump(1)
    check(p1(t) == shifted(before, -1), 'e moved player 1 to %s' % p1(t))
    t.signal(signal.SIGTERM)
    check_given_back(t, t.finish(), -signal.SIGTERM, 'SIGTERM after the key settings')


def release_of(press):
    """The release report of a press report."""
    body, final = press[2:-1], press[-1:]
    if b';' in body:
        return b'\x1b[' + body + b':3' + final
    return b'\x1b[' + (body or b'1') + b';1:3' + final


def leave_by_menu():
    t = start()
    to_menu(t)
    t.tap('x')
    t.wait_for('Thank you for Playing', what='the farewell')
    t.tap('z')
    check_given_back(t, t.finish(), 0, 'the menu')
    check_modes_back(t, 'the menu')


def leave_by_signal(number, expected, what):
    t = start()
    to_menu(t)
    t.signal(number)
    check_given_back(t, t.finish(), expected, what)
    check_modes_back(t, what)


def leave_by_error_and_abort():
    """The test-only probe: an exit with a failure's code and message (the
    way every error leaves), and an abort (the crash handler)."""
    for key, expected, what in [('m', 3, 'an exit with a message'), ('a', -signal.SIGABRT, 'an abort')]:
        t = start(program=PROBE)
        t.wait_for('^terminal probe: Esc ends', what='the probe')
        t.tap(key)
        check_given_back(t, t.finish(), expected, what)
        check_modes_back(t, what)
        if key == 'm':
            check(t.log.find(b'probe: goodbye') > t.log.rfind(POP), 'the message is not after the restore')


def stop_and_continue(stop, what):
    """A stop and SIGCONT: the terminal comes back whole and keys work."""
    t = start()
    to_menu(t)
    t.signal(stop)
    t.pump(0.5)
    stopped_at = len(t.log)
    if stop == signal.SIGTSTP:
        check(t.log.rfind(POP) > t.log.rfind(PUSH), '%s: flags not popped at the stop' % what)
    t.screen.__init__()  # whatever the shell drew while stopped
    t.signal(signal.SIGCONT)
    t.wait_for(MENU, 10, what + ': the menu drawn again')
    again = PUSH if stop == signal.SIGTSTP else SET_AGAIN
    check(t.log.find(again, stopped_at) > t.log.find(ENTER_SCREEN, stopped_at) >= 0,
          '%s: flags not set again after the alternate screen' % what)
    check(not t.modes() & termios.ICANON, '%s: not in raw mode again' % what)
    t.tap('x')
    t.wait_for('Thank you for Playing', 10, what + ': a key after the stop')
    t.tap('z')
    check_given_back(t, t.finish(), 0, what)


def without_event_types():
    """A terminal that speaks the protocol but takes only the first flag
    (no releases): nothing repeats that it did not send."""
    t = start(honoured=1)
    to_menu(t)
    start_round(t)
    before = p1(t)
    t.press(*P1_DOWN)
    held = settle(t, 1.5)[0]
    check(held == shifted(before, 1), 'a press with no release to come: player 1 on %s, expected %s'
          % (held, shifted(before, 1)))
    t.signal(signal.SIGTERM)
    check_given_back(t, t.finish(), -signal.SIGTERM, 'SIGTERM without event types')


def without_the_protocol():
    """A terminal that answers only the device attributes: nothing pushed,
    keys read as before."""
    t = start(kitty=False)
    to_menu(t)
    t.write(b'x')
    t.wait_for('Thank you for Playing', what='a plain key')
    t.write(b'z')
    status = t.finish()
    check(status == 0, 'without the protocol: ended with %s' % status)
    check(PUSH[:6] not in t.log and b'\x1b[?1004h' not in t.log, 'flags pushed to a terminal without the protocol')
    check(b'\x1b[<u' not in t.log, 'flags popped from a terminal without the protocol')


def main():
    checks = [
        ('both players hold keys', hold_both),
        ('key settings', redefine_keys),
        ('the menu', leave_by_menu),
        ('SIGHUP', lambda: leave_by_signal(signal.SIGHUP, -signal.SIGHUP, 'SIGHUP')),
        ('a crash (SIGSEGV)', lambda: leave_by_signal(signal.SIGSEGV, -signal.SIGSEGV, 'SIGSEGV')),
        ('an error exit and an abort', leave_by_error_and_abort),
        ('SIGTSTP', lambda: stop_and_continue(signal.SIGTSTP, 'SIGTSTP')),
        ('SIGSTOP', lambda: stop_and_continue(signal.SIGSTOP, 'SIGSTOP')),
        ('no event types', without_event_types),
        ('no protocol', without_the_protocol),
    ]
    for name, run in checks:
        try:
            run()
        except Failure as failure:
            print('FAIL: %s: %s' % (name, failure), file=sys.stderr)
            return 1
        print('kitty_keys: %s: ok' % name)
    return 0


if __name__ == '__main__':
    sys.exit(main())
