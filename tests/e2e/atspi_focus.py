"""Reports the AT-SPI tree as a screen reader sees it, for tests/e2e/screen_reader.test.mjs.

Listens for focus events on the accessibility bus; for each, prints one JSON line: the focused
object and its ancestors up to the application, each as [role, name]; and a moment later one
more, with what asking its parent for the line around it gave (as Orca does to find a label). Given --down, first prints
the tree below the application named by that argument (as far as it goes), as a JSON object
{"down": [[depth, role, name], ...]}. Prints "ready" once the listener stands. Runs until killed.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# How long after a focus event the line around the focused object is asked for.
LINE_DELAY_MS = 1500


def described(node):
    try:
        return [node.get_role_name(), node.get_name()]
    except GLib.Error:
        return ["dead", ""]


def ancestors(node):
    chain = []
    for _ in range(64):
        if node is None:
            break
        chain.append(described(node))
        if node.get_role() == Atspi.Role.APPLICATION:
            break
        try:
            node = node.get_parent()
        except GLib.Error:
            break
    return chain


def below(node, depth, out):
    out.append([depth] + described(node))
    if depth >= 12 or len(out) > 400:
        return
    try:
        count = node.get_child_count()
    except GLib.Error:
        return
    for index in range(count):
        child = node.get_child_at_index(index)
        if child is not None:
            below(child, depth + 1, out)


def line_around(node):
    """Asks for the line of text around a focused control in its parent, as Orca does to find an
    unlabelled control a label; answers "answered", "no text" or the error."""
    try:
        link = node.get_hyperlink()
        offset = Atspi.Hyperlink.get_start_index(link) if link is not None else 0
        parent = node.get_parent()
        if parent is None or parent.get_text_iface() is None:
            return "no text"
        Atspi.Text.get_text_at_offset(parent, offset, Atspi.TextBoundaryType.LINE_START)
        return "answered"
    except GLib.Error as error:
        return str(error)


def document_of(node):
    for _ in range(64):
        if node is None or node.get_role() == Atspi.Role.DOCUMENT_WEB:
            return node
        node = node.get_parent()
    return None


def find(node, wanted, depth=0):
    if node is None or depth > 40:
        return None
    if described(node) == wanted:
        return node
    for index in range(node.get_child_count()):
        found = find(node.get_child_at_index(index), wanted, depth + 1)
        if found is not None:
            return found
    return None


def ask_line(document, wanted):
    # Found afresh in the page as it stands now: the tree settles after the first focus.
    try:
        node = find(document, wanted)
        answer = line_around(node) if node is not None else "not found"
    except GLib.Error as error:
        answer = str(error)
    print(json.dumps({"line": [wanted, answer]}), flush=True)
    return GLib.SOURCE_REMOVE


def on_focus(event):
    if event.detail1 != 1:
        return
    print(json.dumps({"focus": ancestors(event.source)}), flush=True)
    try:
        document = document_of(event.source)
    except GLib.Error:
        document = None
    if document is not None:
        GLib.timeout_add(LINE_DELAY_MS, ask_line, document, described(event.source))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--down":
        desktop = Atspi.get_desktop(0)
        tree = []
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            if app is not None and app.get_name() == sys.argv[2]:
                below(app, 0, tree)
        print(json.dumps({"down": tree}), flush=True)
    listener = Atspi.EventListener.new(on_focus)
    listener.register("object:state-changed:focused")
    print("ready", flush=True)
    Atspi.event_main()


main()
