#!/usr/bin/env python3
"""Times external commands: the median wall time of RUNS calls after one warm-up, as JSON.

usage: time_command.py RUNS -- CMD ARGS... [--- CMD ARGS...]...
Each command (separated by '---') is timed on its own; output goes to /dev/null.
"""
import json
import statistics
import subprocess
import sys
import time


def median_time(cmd, runs):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)  # warm-up: caches
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        sys.exit("usage: time_command.py RUNS -- CMD ARGS... [--- CMD ARGS...]...")
    runs = int(sys.argv[1])
    commands, current = [], []
    for arg in sys.argv[3:]:
        if arg == "---":
            commands.append(current)
            current = []
        else:
            current.append(arg)
    commands.append(current)
    print(json.dumps([median_time(c, runs) for c in commands]))


if __name__ == "__main__":
    main()
