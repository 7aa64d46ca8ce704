# A stand-in display server that stays after SIGTERM, as Xvfb was once seen
# to: it takes a display number as Xvfb does (its lock file and socket),
# tells it on -displayfd, answers every X connection set-up with success,
# and only notes each SIGTERM (a line in $STUBBORN_XVFB_LOG) before going on.
import os
import signal
import socket
import sys

log = os.environ.get("STUBBORN_XVFB_LOG", "/dev/null")


def noted(signum, frame):
    with open(log, "a") as f:
        f.write("TERM\n")


signal.signal(signal.SIGTERM, noted)

args = sys.argv[1:]
displayfd = int(args[args.index("-displayfd") + 1])

os.makedirs("/tmp/.X11-unix", exist_ok=True)
number = None
# high numbers, taken the way Xvfb takes one: the lock file is made only if absent
for n in range(400, 1000):
    try:
        fd = os.open("/tmp/.X%d-lock" % n, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
    except FileExistsError:
        continue
    os.write(fd, b"%10d\n" % os.getpid())
    os.close(fd)
    number = n
    break
if number is None:
    sys.exit(1)

path = "/tmp/.X11-unix/X%d" % number
try:
    os.unlink(path)
except FileNotFoundError:
    pass
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
server.listen(8)
os.write(displayfd, b"%d\n" % number)
os.close(displayfd)

# deaf to SIGTERM, so it must not outlive a test killed halfway: it ends
# itself once its parent is gone
parent = os.getppid()
server.settimeout(0.2)
while True:
    if os.getppid() != parent:
        os.unlink(path)
        os.unlink("/tmp/.X%d-lock" % number)
        sys.exit(0)
    try:
        client, _ = server.accept()
    except socket.timeout:
        continue
    client.settimeout(None)
    try:
        client.recv(12)
        # the first byte of a set-up reply: success
        client.sendall(b"\x01" + b"\x00" * 7)
    except OSError:
        pass
    client.close()
