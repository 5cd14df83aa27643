"""What the hostile-plug-in tests share: a listener on 127.0.0.1 that a
fixture may try to reach, and the tool played against it within a time."""

import os
import socket
import subprocess
import time


class Listener:
    """A listener on 127.0.0.1, on a port of its own, that never blocks."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.socket.setblocking(False)
        self.port = self.socket.getsockname()[1]

    def received(self):
        """The first 64 bytes of each connection made to it; then closed."""
        got = []
        while True:
            try:
                connection, _ = self.socket.accept()
            except BlockingIOError:
                break
            got.append(connection.recv(64))
            connection.close()
        self.socket.close()
        return got


def play(command, folder, environment, seconds):
    """Runs command in folder, standard input empty and its output kept:
    (the finished process, the seconds it took), or (None, seconds) when it
    did not end within them."""
    started = time.monotonic()
    try:
        done = subprocess.run(command, cwd=folder, env=dict(os.environ, **environment),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=seconds)
    except subprocess.TimeoutExpired:
        return None, seconds
    return done, time.monotonic() - started
