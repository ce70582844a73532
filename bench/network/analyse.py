#!/usr/bin/env python3
"""Sums up network study runs: one plot per scenario, a Markdown table and the goals.

  analyse.py --out DIR [--check drop] [--no-plots] [--docs DOCS_DIR] RUN_DIR...

Each RUN_DIR holds what study.sh left there: scenario.json, the host's rate log (rate.csv), the
headset's frame log (frames.csv), the relay's stats and drops, and for some scenarios the TCP
flow's and the kernel queue's logs. All times are engine-clock microseconds.

--check drop exits 1 when, after a bottleneck rate drop, the engine's bit rate was not below
the new rate within a second, and 3 when the run cannot tell: the host, starved of CPU, did not
keep its frame rate before the drop. Standard library only, but for the plots (matplotlib).
"""

import argparse
import csv
import json
import math
import os
import shutil
import statistics
import sys

WARM_UP_S = 5.0          # left out of the steady-state figures
BELOW_WITHIN_S = 1.0     # rate-drop goal: below the new capacity this soon
CLEAN_AFTER_S = 2.0      # rate-drop goal: no frame lost to congestion after this
USE_RANGE = (80.0, 95.0)  # steady goal: per cent of the bottleneck used
P99_ABOVE_MS = 50.0      # p99 latency above the path's own delay: the plots' line, with a flow
STEADY_P99_ABOVE_MS = 15.0  # steady goal: the same on a path of our own
ABOVE_AFTER_S = 5.0      # reopening goal: back above ABOVE_SHARE of the new rate this soon
ABOVE_SHARE = 0.75
DROP_LOST_BELOW = 10     # rate-drop goal: fewer frames lost than this
SHARE_OF_PATH = 0.35     # against a bulk flow: at least this share of the bottleneck
SETTLED_BAND = 0.10      # converged: within 10 % of the phase's final rate from then on,
SETTLED_FOR_S = 2.0      # for at least this long
STARVE_FRACTION = 0.25   # a flow starves below a quarter of its fair share
KEPT_UP = 0.85           # a run is judged only if the host sent this share of its frames
DOCS_BEGIN = "<!-- results: begin -->"
DOCS_END = "<!-- results: end -->"


def read_csv(path):
    if not os.path.exists(path):
        return []
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def settings_of(text):
    out = {}
    for item in text.split(","):
        if "=" in item:
            k, v = item.split("=", 1)
            out[k] = v
    return out


def percentile(values, q):
    if not values:
        return float("nan")
    s = sorted(values)
    return s[min(len(s) - 1, max(0, math.ceil(q * len(s)) - 1))]


def fmt(v, digits=1):
    return "–" if v is None or (isinstance(v, float) and math.isnan(v)) else f"{v:.{digits}f}"


class Run:
    def __init__(self, path):
        self.path = path
        with open(os.path.join(path, "scenario.json")) as f:
            self.sc = json.load(f)
        self.name = self.sc["name"]
        self.t0 = self.sc["t0_us"]
        self.secs = float(self.sc["seconds"])
        down = settings_of(self.sc["down"])
        self.delay_ms = float(down.get("delay", 0))
        self.jitter_ms = float(down.get("jitter", 0))
        # The bottleneck's rate and the cross flow over time: (from s, kbit/s), in order.
        tbf = float(self.sc.get("tbf_kbps", 0))
        self.cap_steps = [(0.0, tbf if tbf else float(down.get("rate", 0)))]
        self.cross_steps = [(0.0, float(down.get("cross", 0)))]
        self.changes = []
        if self.sc["changes"] != "-":
            for item in self.sc["changes"].split(";"):
                at, settings = item.split(":", 1)
                at = float(at)
                s = settings_of(settings)
                if "rate" in s:
                    self.changes.append((at, float(s["rate"])))
                    self.cap_steps.append((at, float(s["rate"])))
                if "cross" in s:
                    self.cross_steps.append((at, float(s["cross"])))
        self.tcp = None
        if self.sc.get("tcp"):
            a, b = self.sc["tcp"].split("-")
            self.tcp = (float(a), float(b))
        self.load()

    def t(self, us):
        return (int(us) - self.t0) / 1e6

    def cap_at(self, t):
        return step_at(self.cap_steps, t)

    def load(self):
        p = self.path
        self.rate = [(self.t(r["time_us"]), int(r["kbps"]), int(r["fps"]), int(r["parity"]))
                     for r in read_csv(os.path.join(p, "rate.csv")) if r["stream"] == "0"]
        self.frames = read_csv(os.path.join(p, "frames.csv"))
        self.stats = [r for r in read_csv(os.path.join(p, "relay_stats.csv")) if r["dir"] == "down"]
        self.drops = [(self.t(r["time_us"]), r["reason"]) for r in
                      read_csv(os.path.join(p, "relay_drops.csv"))
                      if r["dir"] == "down" and r["flow"] == "relayed"]
        self.tcp_log = read_csv(os.path.join(p, "tcp.csv"))
        # The kernel path's bench counts the engine's datagrams where they arrive instead.
        self.engine_log = read_csv(os.path.join(p, "engine.csv"))
        self.qdisc = read_csv(os.path.join(p, "qdisc.csv"))
        with open(os.path.join(p, "summary.json")) as f:
            self.summary = json.load(f)
        self.relay_report = open(os.path.join(p, "relay.log")).read()

        # The engine's and the competitor's rates through the bottleneck, per stats interval.
        self.delivered = []  # (t, engine kbit/s, competitor kbit/s, queue wait max ms)
        prev = None
        for r in self.stats:
            t = self.t(r["time_us"])
            if prev is not None and t > prev:
                ms = (t - prev) * 1000
                self.delivered.append((t, int(r["out_bytes"]) * 8 / ms,
                                       int(r["cross_out_bytes"]) * 8 / ms,
                                       int(r["qdelay_max_us"]) / 1000,
                                       int(r["drop_queue"]), int(r["drop_random"]) +
                                       int(r["drop_burst"])))
            prev = t
        if self.sc.get("tbf_kbps"):
            self.kernel_delivered()

    def kernel_delivered(self):
        """With the kernel's bottleneck the relay sees no queue: its log tells what passed."""
        tcp = {}
        for r in self.tcp_log:
            tcp[round(self.t(r["time_us"]), 1)] = int(r["bytes"])
        engine = {}
        for r in self.engine_log:
            engine[round(self.t(r["time_us"]), 1)] = int(r["bytes"])
        rows = []
        prev = None
        for r in self.qdisc:
            t = self.t(r["time_us"])
            sent, drops, backlog = int(r["sent_bytes"]), int(r["drops"]), int(r["backlog_bytes"])
            if prev is not None and t > prev[0]:
                ms = (t - prev[0]) * 1000
                # TCP payload plus its 52 bytes of headers per 1448 is what of it passed.
                tcp_kbps = sum(v for k, v in tcp.items() if prev[0] < k <= t) * 8 / ms
                total = (sent - prev[1]) * 8 / ms
                wait_ms = backlog * 8 / self.sc["tbf_kbps"]
                if engine:
                    # IP bytes as they arrived, plus the 14 bytes of Ethernet header tbf counts.
                    ours = sum(v for k, v in engine.items() if prev[0] < k <= t) * 8 / ms
                    ours *= 1237 / 1223
                    rows.append((t, ours, max(0.0, total - ours), wait_ms, drops - prev[2], 0))
                else:
                    rows.append((t, max(0.0, total - tcp_kbps * 1500 / 1448), tcp_kbps,
                                 wait_ms, drops - prev[2], 0))
            prev = (t, sent, drops)
        self.delivered = rows

    def competitor_steps(self):
        if self.tcp:
            return [(0.0, 0.0), (self.tcp[0], self.cap_at(self.tcp[0]) / 2), (self.tcp[1], 0.0)]
        return self.cross_steps


def step_at(steps, t):
    v = steps[0][1]
    for at, value in steps:
        if t >= at:
            v = value
    return v


def phases(run):
    """Stretches of constant bottleneck rate: (from, to, kbit/s)."""
    bounds = [at for at, _ in run.cap_steps] + [run.secs]
    return [(bounds[i], bounds[i + 1], run.cap_steps[i][1]) for i in range(len(run.cap_steps))]


def converge_time(rate, start, end):
    """Seconds from start until the engine's rate stays within the band of where it ends."""
    inside = [(t, k) for t, k, _, _ in rate if start <= t <= end]
    if len(inside) < 10:
        return None
    tail = [k for t, k in inside if t >= end - 3]
    settled = statistics.median(tail) if tail else inside[-1][1]
    since = None
    for t, k in inside:
        if abs(k - settled) > SETTLED_BAND * settled:
            since = None
        elif since is None:
            since = t
    # Settling in the phase's last moments is not converging.
    return None if since is None or end - since < SETTLED_FOR_S else since - start


def classify_losses(run):
    """Each lost frame's likely cause, from the relay's drops around when it was sent."""
    known = sorted((int(r["frame"]), run.t(r["capture_us"])) for r in run.frames
                   if r["status"] != "lost")
    lost = [r for r in run.frames if r["status"] == "lost"]
    queue_drops = sorted(t for t, why in run.drops if why == "queue")
    link_drops = sorted(t for t, why in run.drops if why != "queue")
    kernel = []  # (t, new drops) from the kernel's queue
    if run.sc.get("tbf_kbps"):
        kernel = [(t, d) for t, _, _, _, d, _ in run.delivered if d > 0]
    out = []
    import bisect
    numbers = [n for n, _ in known]
    for r in lost:
        n = int(r["frame"])
        i = bisect.bisect_left(numbers, n)
        if not known:
            capture = run.t(r["time_us"])
        elif i == 0:
            capture = known[0][1] - (known[0][0] - n) / 60
        elif i == len(known):
            capture = known[-1][1] + (n - known[-1][0]) / 60
        else:
            (n0, t0), (n1, t1) = known[i - 1], known[i]
            capture = t0 + (t1 - t0) * (n - n0) / max(1, n1 - n0)
        send_end = capture + 1 / 60 + 0.002
        qwait = max([q for t, _, _, q, _, _ in run.delivered if capture - 0.1 <= t <= capture + 0.3]
                    or [0]) / 1000

        def any_in(times, a, b):
            j = bisect.bisect_left(times, a)
            return j < len(times) and times[j] <= b
        if any_in(queue_drops, capture - 0.001, send_end) or any(
                capture - 0.1 <= t <= capture + 0.2 for t, _ in kernel):
            cause = "congestion"
        elif any_in(link_drops, capture - 0.001, send_end + qwait + 0.002):
            cause = "link"
        else:
            cause = "other"
        saveable = (r["blocks_seen"] == r["block_count"] and r["short_by"] == "0"
                    and r["block_count"] not in ("", "0"))
        out.append({"frame": n, "capture": capture, "lost_at": run.t(r["time_us"]),
                    "cause": cause, "saveable": saveable, "short_by": r["short_by"]})
    return out


def analyse(run):
    m = {"name": run.name, "title": run.sc["title"], "goals": run.sc["goals"]}
    own = run.delay_ms + run.jitter_ms
    m["own_delay_ms"] = own
    start = run.rate[0][0] if run.rate else 0.0
    ph = phases(run)
    m["converge_s"] = [converge_time(run.rate, max(a, start) if i == 0 else a, b)
                       for i, (a, b, _) in enumerate(ph)]

    steady = [d for d in run.delivered if d[0] >= WARM_UP_S and d[0] <= run.secs - 0.5]
    uses = [min(1.5, d[1] / run.cap_at(d[0])) for d in steady if run.cap_at(d[0]) > 0]
    m["use_pct"] = 100 * statistics.mean(uses) if uses else float("nan")
    m["sent_mbps"] = statistics.mean(d[1] for d in steady) / 1000 if steady else float("nan")

    lat = [(run.t(r["time_us"]), (int(r["time_us"]) - int(r["capture_us"])) / 1000)
           for r in run.frames if r["status"] != "lost"]
    lat_ok = [v for t, v in lat if t >= WARM_UP_S]
    m["p50_ms"] = percentile(lat_ok, 0.50)
    m["p99_ms"] = percentile(lat_ok, 0.99)
    m["latency"] = lat

    m["complete"] = sum(1 for r in run.frames if r["status"] != "lost")
    m["rebuilt"] = sum(1 for r in run.frames if r["status"] == "rebuilt")
    m["losses"] = classify_losses(run)
    m["lost"] = len(m["losses"])
    by = {}
    for l in m["losses"]:
        by[l["cause"]] = by.get(l["cause"], 0) + 1
    m["lost_by"] = by
    m["lost_saveable"] = sum(1 for l in m["losses"] if l["saveable"])

    # Parity over time, each sample standing for the time to the next.
    par = [(t, p) for t, _, _, p in run.rate]
    spans = [(par[i + 1][0] - par[i][0], par[i][1]) for i in range(len(par) - 1)]
    total = sum(d for d, _ in spans)
    m["parity_mean"] = sum(d * p for d, p in spans) / total if total else float("nan")
    m["parity_high_pct"] = (100 * sum(d for d, p in spans if p > 10) / total
                            if total else float("nan"))

    m["queue_drops"] = sum(d[4] for d in run.delivered)
    m["link_drops"] = sum(d[5] for d in run.delivered)

    checks = []
    goals = run.sc["goals"]
    if goals == "steady":
        lo, hi = USE_RANGE
        checks.append(("use of the bottleneck in 80-95 %", lo <= m["use_pct"] <= hi,
                       f"{fmt(m['use_pct'])} %"))
        checks.append((f"p99 latency at most {own + STEADY_P99_ABOVE_MS:.0f} ms (path {own:.0f} ms "
                       f"+ 15)", m["p99_ms"] <= own + STEADY_P99_ABOVE_MS,
                       f"p99 {fmt(m['p99_ms'])} ms"))
    if goals == "drop":
        for i, (at, new) in enumerate(run.changes):
            before = run.cap_at(at - 0.001)
            if new > before:
                goal = ABOVE_SHARE * new
                up = next((t for t, k, _, _ in run.rate if t >= at and k > goal), None)
                checks.append((f"bit rate above {goal / 1000:.0f} Mbit/s within "
                               f"{ABOVE_AFTER_S:.0f} s of the reopening at {at:.0f} s",
                               up is not None and up - at <= ABOVE_AFTER_S,
                               f"after {fmt(up - at, 2)} s" if up is not None else "never"))
                continue
            if new == before:
                continue
            end = run.changes[i + 1][0] if i + 1 < len(run.changes) else run.secs
            below = next((t for t, k, _, _ in run.rate if t >= at and k < new), None)
            wire = next((t for t, k, _, p in run.rate if t >= at and k * (1 + p / 100) < new), None)
            took = None if below is None else below - at
            m.setdefault("drop_below_s", []).append(took)
            checks.append((f"bit rate below {new / 1000:.0f} Mbit/s within 1 s of the drop at "
                           f"{at:.0f} s", took is not None and took <= BELOW_WITHIN_S,
                           (f"after {fmt(took, 2)} s" if took is not None else "never")
                           + (f"; with parity after {fmt(wire - at, 2)} s" if wire else "")))
            # A starved host (a busy machine) sends less than the engine chose, and then a
            # drop may not congest the path at all: such a run says nothing either way.
            seen = sum(1 for r in run.frames if at - 2 <= run.t(r["time_us"]) < at)
            fps = statistics.median([f for t, _, f, _ in run.rate if at - 2 <= t < at] or [60])
            kept_up = seen >= KEPT_UP * 2 * fps
            m.setdefault("kept_up", []).append(kept_up)
            checks.append((f"the host kept its frame rate before the drop at {at:.0f} s",
                           kept_up, f"{seen / 2:.0f} of {fps} frames/s"))
            late = [l for l in m["losses"] if l["cause"] == "congestion"
                    and at + CLEAN_AFTER_S <= l["capture"] < end]
            checks.append((f"no frame lost to congestion from {at + CLEAN_AFTER_S:.0f} s to "
                           f"{end:.0f} s", not late, f"{len(late)} lost"))
            lost = [l for l in m["losses"] if at <= l["capture"] < end]
            checks.append((f"fewer than {DROP_LOST_BELOW} frames lost after the drop at "
                           f"{at:.0f} s", len(lost) < DROP_LOST_BELOW, f"{len(lost)} lost"))
    if goals == "parity":
        checks.append(("no frame lost that the parity could have saved", m["lost_saveable"] == 0,
                       f"{m['lost_saveable']} such; {by.get('link', 0)} lost to link loss "
                       f"beyond the parity, {by.get('congestion', 0)} to congestion"))
    if goals == "share":
        a, b = run.tcp if run.tcp else next(
            ((at, nxt) for (at, v), (nxt, _) in zip(run.cross_steps, run.cross_steps[1:]) if v > 0),
            (0, run.secs))
        window = [d for d in run.delivered if a + 2 <= d[0] <= b]
        cap = run.cap_at(a + 2)
        if window and cap:
            engine = statistics.mean(d[1] for d in window)
            other = statistics.mean(d[2] for d in window)
            other_demand = cap / 2 if run.tcp else step_at(run.cross_steps, a + 2)
            fair_engine, fair_other = cap / 2, min(other_demand, cap / 2)
            m["share"] = (engine, other)
            checks.append(("neither flow starves (each above a quarter of its fair share)",
                           engine >= STARVE_FRACTION * fair_engine
                           and other >= STARVE_FRACTION * fair_other,
                           f"engine {engine / 1000:.1f}, other {other / 1000:.1f} Mbit/s "
                           f"of {cap / 1000:.0f}"))
            if run.tcp:
                checks.append((f"the engine keeps {SHARE_OF_PATH * 100:.0f} % of the bottleneck "
                               "against bulk TCP", engine >= SHARE_OF_PATH * cap,
                               f"{engine / cap * 100:.0f} %"))
    m["checks"] = checks
    m["timing"] = next((line for line in run.relay_report.splitlines()
                        if line.startswith("timing:")), "")
    m["load"] = (run.sc.get("load_before"), run.sc.get("load_after"))
    return m


def plot(run, m, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (ax1, ax2, ax3) = plt.subplots(3, 1, figsize=(11, 9), sharex=True,
                                        gridspec_kw={"height_ratios": [3, 1.6, 2.4]})
    end = run.secs + 0.5
    # Rates.
    cap_x, cap_y = [], []
    for i, (a, b, v) in enumerate(phases(run)):
        cap_x += [a, b]
        cap_y += [v / 1000] * 2
    ax1.plot(cap_x, cap_y, color="black", lw=2, label="bottleneck rate")
    if run.rate:
        ts = [t for t, *_ in run.rate]
        ax1.step(ts, [k / 1000 for _, k, _, _ in run.rate], where="post", color="tab:blue",
                 lw=1.6, label="engine's bit rate (link_rate)")
        ax1.step(ts, [k * (1 + p / 100) / 1000 for _, k, _, p in run.rate], where="post",
                 color="tab:blue", lw=1, ls="--", label="bit rate with parity")
    if run.delivered:
        ts = [d[0] for d in run.delivered]
        ax1.plot(ts, [d[1] / 1000 for d in run.delivered], color="tab:green", lw=0.9,
                 label="engine's datagrams through the bottleneck")
        if any(d[2] > 0 for d in run.delivered):
            ax1.plot(ts, [d[2] / 1000 for d in run.delivered], color="tab:orange", lw=0.9,
                     label="competing flow through the bottleneck")
    ax1.set_ylabel("Mbit/s")
    ax1.set_ylim(0, 1.3 * max(cap_y + [k / 1000 for _, k, _, _ in run.rate] + [1]))
    ax1.legend(loc="upper right", fontsize=8, ncol=2)
    ax1.grid(alpha=0.3)

    # Loss: the bottleneck's drops per interval, lost frames and the parity.
    if run.delivered:
        ts = [d[0] for d in run.delivered]
        ax2.bar(ts, [d[4] for d in run.delivered], width=0.09, color="tab:red",
                label="queue drops per 100 ms")
        ax2.bar(ts, [d[5] for d in run.delivered], bottom=[d[4] for d in run.delivered],
                width=0.09, color="tab:purple", label="link losses per 100 ms")
    ax2.set_ylabel("datagrams")
    colors = {"congestion": "tab:red", "link": "tab:purple", "other": "tab:gray"}
    top = max([d[4] + d[5] for d in run.delivered] + [1])
    for cause, color in colors.items():
        xs = [l["capture"] for l in m["losses"] if l["cause"] == cause]
        if xs:
            ax2.scatter(xs, [top * 1.12] * len(xs), marker="v", color=color, s=25,
                        label=f"frame lost ({cause})", zorder=3)
    ax2.set_ylim(0, top * 2)  # the legend sits above the markers
    axp = ax2.twinx()
    if run.rate:
        axp.step([t for t, *_ in run.rate], [p for *_, p in run.rate], where="post",
                 color="tab:cyan", lw=1.2, label="parity %")
    axp.set_ylabel("parity %")
    axp.set_ylim(0, 40)
    h1, l1 = ax2.get_legend_handles_labels()
    h2, l2 = axp.get_legend_handles_labels()
    ax2.legend(h1 + h2, l1 + l2, loc="upper left", fontsize=7, ncol=3)
    ax2.grid(alpha=0.3)

    # Latency.
    lat = m["latency"]
    if lat:
        ax3.scatter([t for t, _ in lat], [v for _, v in lat], s=2, color="tab:blue",
                    label="capture to complete, per frame")
    if run.delivered:
        ax3.plot([d[0] for d in run.delivered], [d[3] for d in run.delivered], color="tab:red",
                 lw=0.9, label="bottleneck queue wait (max per 100 ms)")
    own = m["own_delay_ms"]
    ax3.axhline(own, color="black", ls="--", lw=1, label=f"path's own delay ({own:.0f} ms)")
    ax3.axhline(own + P99_ABOVE_MS, color="black", ls=":", lw=1, label="own delay + 50 ms")
    ax3.set_ylabel("ms")
    ax3.set_xlabel("seconds since the relay started")
    vals = sorted(v for _, v in lat) or [own]
    ax3.set_ylim(0, max(own + P99_ABOVE_MS + 10, percentile(vals, 0.995) * 1.15))
    ax3.legend(loc="upper right", fontsize=8)
    ax3.grid(alpha=0.3)

    for ax in (ax1, ax2, ax3):
        for at, _ in run.cap_steps[1:] + run.cross_steps[1:]:
            ax.axvline(at, color="gray", lw=0.8, ls="-.")
        if run.tcp:
            for at in run.tcp:
                ax.axvline(at, color="gray", lw=0.8, ls="-.")
    ax1.set_xlim(0, end)
    fig.suptitle(f"{run.sc['title']}\nuse {fmt(m['use_pct'])} %, frames lost {m['lost']}, "
                 f"latency p50 {fmt(m['p50_ms'])} / p99 {fmt(m['p99_ms'])} ms, "
                 f"parity {fmt(m['parity_mean'])} % mean", fontsize=11)
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)


def table(results):
    lines = ["| scenario | converge (s) | use of bottleneck | frames lost (congestion / link / other)"
             " | latency p50 / p99 (ms) | parity mean (time above 10 %) | goals |",
             "|---|---|---|---|---|---|---|"]
    for m in results:
        conv = " / ".join(fmt(c) for c in m["converge_s"])
        by = m["lost_by"]
        lost = (f"{m['lost']} of {m['lost'] + m['complete']} "
                f"({by.get('congestion', 0)} / {by.get('link', 0)} / {by.get('other', 0)})")
        goals = ", ".join("met" if ok else "**missed**" for _, ok, _ in m["checks"]) or "–"
        lines.append(f"| {m['name']}: {m['title']} | {conv} | {fmt(m['use_pct'])} % "
                     f"({fmt(m['sent_mbps'])} Mbit/s) | {lost} | {fmt(m['p50_ms'])} / "
                     f"{fmt(m['p99_ms'])} | {fmt(m['parity_mean'])} % ({fmt(m['parity_high_pct'], 0)} %)"
                     f" | {goals} |")
    return "\n".join(lines)


def goal_lines(results):
    out = []
    for m in results:
        for what, ok, detail in m["checks"]:
            out.append(f"- {m['name']}: {what}: {'met' if ok else 'MISSED'} ({detail})")
    return "\n".join(out)


def machine_lines(results):
    out = []
    for m in results:
        lb, la = m["load"]
        out.append(f"- {m['name']}: load {lb} before, {la} after; relay {m['timing']}")
    return "\n".join(out)


def write_docs(docs, out, results, plots):
    os.makedirs(os.path.join(docs, "network"), exist_ok=True)
    for name, png in plots:
        shutil.copy(png, os.path.join(docs, "network", f"{name}.png"))
    block = [DOCS_BEGIN, "", table(results), "", "Goals:", "", goal_lines(results), "",
             "Machine load (1-minute average) and the relay's timing:", "",
             machine_lines(results), ""]
    for name, _ in plots:
        m = next(r for r in results if r["name"] == name)
        block += [f"### {m['title']}", "", f"![{m['title']}](network/{name}.png)", ""]
    block.append(DOCS_END)
    path = os.path.join(docs, "network.md")
    text = open(path).read() if os.path.exists(path) else (
        "# Network study\n\n" + DOCS_BEGIN + "\n" + DOCS_END + "\n")
    a, b = text.index(DOCS_BEGIN), text.index(DOCS_END) + len(DOCS_END)
    with open(path, "w") as f:
        f.write(text[:a] + "\n".join(block) + text[b:])


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--out", required=True)
    p.add_argument("--check", choices=["drop"])
    p.add_argument("--no-plots", action="store_true")
    p.add_argument("--docs")
    p.add_argument("runs", nargs="+")
    args = p.parse_args()

    runs = [Run(r) for r in args.runs]
    results = [analyse(r) for r in runs]
    plots = []
    if not args.no_plots:
        try:
            import matplotlib  # noqa: F401
            os.makedirs(os.path.join(args.out, "plots"), exist_ok=True)
            for run, m in zip(runs, results):
                png = os.path.join(args.out, "plots", f"{run.name}.png")
                plot(run, m, png)
                plots.append((run.name, png))
        except ImportError:
            print("no matplotlib: plots left out (scripts/install-deps.sh network)",
                  file=sys.stderr)
    summary = "\n\n".join([table(results), "Goals:\n\n" + goal_lines(results),
                           "Machine load and relay timing:\n\n" + machine_lines(results)])
    with open(os.path.join(args.out, "summary.md"), "w") as f:
        f.write(summary + "\n")
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump([{k: v for k, v in m.items() if k not in ("latency", "losses")}
                   for m in results], f, indent=1, default=str)
    print(summary)
    for name, png in plots:
        print(f"plot: {png}")
    if args.docs:
        write_docs(args.docs, args.out, results, plots)
        print(f"updated {os.path.join(args.docs, 'network.md')}")
    if args.check == "drop":
        drops = [m for m in results if m["goals"] == "drop"]
        if not all(all(m.get("kept_up", [False])) for m in drops):
            print("rate-drop check not judged: the host could not keep its frame rate "
                  "(machine too busy)", file=sys.stderr)
            return 3
        checked = [ok for m in drops for what, ok, _ in m["checks"]
                   if what.startswith("bit rate below")]
        if not checked or not all(checked):
            print("rate-drop check FAILED", file=sys.stderr)
            return 1
        print("rate-drop check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
