#!/usr/bin/python3
"""What a screen reader finds of one program through AT-SPI, printed as JSON.

    accessibility_tree.py PID                  the program's tree
    accessibility_tree.py PID focus ROLE NAME  gives that object the keyboard focus
    accessibility_tree.py PID press ROLE NAME  runs its "press" action

The tree is {"applications": [{"name", "pid"}, ...], "tree": NODE or null}: every
application on the desktop, and the one of process PID with all it holds (the web page's
objects come from WebKit's web process, plugged into the window). A NODE is {"role",
"name", "states", "children"}, and "text" too where an object without children has
text: a label's or a notice's words, an entry's contents.

Each run asks the applications afresh: nothing is cached from one reading to the next.
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Milliseconds an application gets to answer one call (AT-SPI's default is 800): a web
# process on two busy cores may take longer, and a press cannot be tried again safely.
CALL_TIMEOUT_MS = 10000
STARTUP_TIMEOUT_MS = 15000

def role_of(node):
    """The role's name; a push button's as libatspi named it before 2.56, which calls it
    "button" (Debian 12 has 2.46, Debian 13 2.56)."""
    if node.get_role() == Atspi.Role.PUSH_BUTTON:
        return "push button"
    return node.get_role_name()


def describe(node):
    children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
    found = {
        "role": role_of(node),
        "name": node.get_name(),
        "states": sorted(state.value_nick for state in node.get_state_set().get_states()),
        "children": [describe(child) for child in children if child],
    }
    if not children and "Text" in node.get_interfaces():
        found["text"] = Atspi.Text.get_text(node, 0, -1)
    return found


def applications():
    desktop = Atspi.get_desktop(0)
    return [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]


def find(node, role, name):
    if role_of(node) == role and node.get_name() == name:
        return node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        found = child and find(child, role, name)
        if found:
            return found
    return None


def run_on(application, command, role, name):
    target = find(application, role, name)
    if target is None:
        sys.exit(f"no {role} named {name!r}")
    if command == "focus":
        return Atspi.Component.grab_focus(target)
    count = Atspi.Action.get_n_actions(target)
    actions = [Atspi.Action.get_action_name(target, i) for i in range(count)]
    if "press" not in actions:
        sys.exit(f"the {role} {name!r} has no press action, only {actions}")
    return Atspi.Action.do_action(target, actions.index("press"))


def main(arguments):
    if len(arguments) == 1:
        pid, command = int(arguments[0]), None
    elif len(arguments) == 4 and arguments[1] in ("focus", "press"):
        pid, command, role, name = int(arguments[0]), *arguments[1:]
    else:
        sys.exit(__doc__)
    Atspi.set_timeout(CALL_TIMEOUT_MS, STARTUP_TIMEOUT_MS)
    apps = applications()
    own = next((app for app in apps if app.get_process_id() == pid), None)
    if command is None:
        result = {
            "applications": [{"name": app.get_name(), "pid": app.get_process_id()} for app in apps],
            "tree": own and describe(own),
        }
    elif own is None:
        sys.exit(f"no application of process {pid}")
    else:
        result = {"done": run_on(own, command, role, name)}
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1:])
