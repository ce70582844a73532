#!/usr/bin/python3
"""Presses a button of a running application through the accessibility bus, as a user would
with a screen reader: press_button.py APPLICATION LABEL [TIMEOUT]. Waits up to TIMEOUT seconds
(default 10) for a showing button of that label; exits 1 when none comes."""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def buttons(node, depth=0):
    if node is None or depth > 30:
        return
    try:
        if node.get_role() == Atspi.Role.PUSH_BUTTON:
            yield node
        for i in range(node.get_child_count()):
            yield from buttons(node.get_child_at_index(i), depth + 1)
    except gi.repository.GLib.Error:
        return  # the window went away meanwhile


def find(application, label):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_name() != application:
            continue
        for button in buttons(app):
            if button.get_name() == label and button.get_state_set().contains(
                    Atspi.StateType.SHOWING):
                return button
    return None


def main():
    application, label = sys.argv[1], sys.argv[2]
    timeout = float(sys.argv[3]) if len(sys.argv) > 3 else 10
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        button = find(application, label)
        if button is not None:
            button.do_action(0)
            return 0
        time.sleep(0.2)
    print(f"no button \"{label}\" in {application} within {timeout:g} s", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
