#!/usr/bin/env python3
"""Helpers of the network study, standard library only.

  flows.py tcp-sink --listen IP:PORT --log FILE --until MONO_US
      accepts one bulk TCP flow and logs what arrived every 100 ms (time_us,bytes)
  flows.py tcp-source --to IP:PORT --start MONO_US --stop MONO_US
      sends as fast as TCP lets it between two engine-clock times
  flows.py qdisc-log --dev DEV --log FILE --until MONO_US
      samples the device's root qdisc every 100 ms (time_us,backlog_bytes,drops,sent_bytes)
  flows.py counter-log --family F --table T --counter C --log FILE --until MONO_US
      samples a named nftables counter every 100 ms (time_us,bytes): what it counted since

Every time is CLOCK_MONOTONIC microseconds, the engine's clock, so the logs line up with the
host's, the headset's and the relay's.
"""

import argparse
import json
import socket
import subprocess
import sys
import time

STEP_US = 100_000


def now_us():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000


def sleep_until(t_us):
    wait = (t_us - now_us()) / 1e6
    if wait > 0:
        time.sleep(wait)


def address(text):
    host, _, port = text.rpartition(":")
    return host, int(port)


def tcp_sink(args):
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(address(args.listen))
    srv.listen(1)
    with open(args.log, "w") as log:
        log.write("time_us,bytes\n")
        log.flush()
        srv.settimeout(max(0.1, (args.until - now_us()) / 1e6))
        try:
            conn, _ = srv.accept()
        except socket.timeout:
            return 0
        conn.settimeout(0.05)
        got = 0
        next_log = now_us() + STEP_US
        while now_us() < args.until:
            try:
                data = conn.recv(1 << 20)
                if not data:
                    break
                got += len(data)
            except socket.timeout:
                pass
            t = now_us()
            if t >= next_log:
                log.write(f"{t},{got}\n")
                got = 0
                next_log += STEP_US
        log.write(f"{now_us()},{got}\n")
        conn.close()
    return 0


def tcp_source(args):
    sleep_until(args.start)
    # The sink may still be starting: a few tries, all within the allowed time.
    sock = None
    while sock is None and now_us() < args.stop:
        try:
            sock = socket.create_connection(address(args.to), timeout=1)
        except OSError:
            time.sleep(0.05)
    if sock is None:
        print("tcp-source: could not connect", file=sys.stderr)
        return 1
    chunk = b"\0" * 65536
    sent = 0
    sock.settimeout(0.2)
    while now_us() < args.stop:
        try:
            sent += sock.send(chunk)
        except socket.timeout:
            continue
        except OSError:
            break
    sock.close()
    print(f"tcp-source: sent {sent} bytes")
    return 0


def qdisc_log(args):
    with open(args.log, "w") as log:
        log.write("time_us,backlog_bytes,drops,sent_bytes\n")
        next_t = now_us()
        while now_us() < args.until:
            out = subprocess.run(["tc", "-s", "-j", "qdisc", "show", "dev", args.dev],
                                 capture_output=True, text=True, check=False).stdout
            t = now_us()
            try:
                root = next(q for q in json.loads(out) if q.get("root"))
                log.write(f"{t},{root.get('backlog', 0)},{root.get('drops', 0)},"
                          f"{root.get('bytes', 0)}\n")
                log.flush()
            except (ValueError, StopIteration):
                pass
            next_t += STEP_US
            sleep_until(next_t)
    return 0


def counter_log(args):
    with open(args.log, "w") as log:
        log.write("time_us,bytes\n")
        next_t = now_us()
        last = None
        while now_us() < args.until:
            out = subprocess.run(["nft", "-j", "list", "counter", args.family, args.table,
                                  args.counter], capture_output=True, text=True,
                                 check=False).stdout
            t = now_us()
            try:
                counter = next(item["counter"] for item in json.loads(out)["nftables"]
                               if "counter" in item)
                total = int(counter["bytes"])
                log.write(f"{t},{0 if last is None else total - last}\n")
                log.flush()
                last = total
            except (ValueError, KeyError, StopIteration):
                pass
            next_t += STEP_US
            sleep_until(next_t)
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", required=True)
    s = sub.add_parser("tcp-sink")
    s.add_argument("--listen", required=True)
    s.add_argument("--log", required=True)
    s.add_argument("--until", type=int, required=True)
    s = sub.add_parser("tcp-source")
    s.add_argument("--to", required=True)
    s.add_argument("--start", type=int, required=True)
    s.add_argument("--stop", type=int, required=True)
    s = sub.add_parser("qdisc-log")
    s.add_argument("--dev", required=True)
    s.add_argument("--log", required=True)
    s.add_argument("--until", type=int, required=True)
    s = sub.add_parser("counter-log")
    s.add_argument("--family", required=True)
    s.add_argument("--table", required=True)
    s.add_argument("--counter", required=True)
    s.add_argument("--log", required=True)
    s.add_argument("--until", type=int, required=True)
    args = p.parse_args()
    return {"tcp-sink": tcp_sink, "tcp-source": tcp_source, "qdisc-log": qdisc_log,
            "counter-log": counter_log}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
