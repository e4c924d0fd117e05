#!/usr/bin/env python3
"""Times OpenCV's multi-threaded GaussianBlur((0,0), sigma) in-process on a photo.

Only the call is timed (time.perf_counter), after one warm-up run; prints JSON with the median and all runs,
for the 3-channel picture OpenCV decodes and for the same picture with an alpha channel (our layout).
"""
import json
import statistics
import sys
import time

import cv2


def median_time(img, sigma, runs):
    cv2.GaussianBlur(img, (0, 0), sigma)  # warm-up: thread pool start, first-touch of buffers
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        cv2.GaussianBlur(img, (0, 0), sigma)
        times.append(time.perf_counter() - t0)
    return statistics.median(times), times


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: blur_opencv.py PHOTO [SIGMA] [RUNS]")
    photo = sys.argv[1]
    sigma = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    bgr = cv2.imread(photo, cv2.IMREAD_COLOR)
    if bgr is None:
        sys.exit(f"cannot read {photo}")
    bgra = cv2.cvtColor(bgr, cv2.COLOR_BGR2BGRA)
    out = {"opencv": cv2.__version__, "threads": cv2.getNumThreads(), "width": bgr.shape[1],
           "height": bgr.shape[0], "sigma": sigma}
    for name, img in (("bgr", bgr), ("bgra", bgra)):
        med, times = median_time(img, sigma, runs)
        out[name] = {"median_s": med, "runs_s": times}
    print(json.dumps(out))


if __name__ == "__main__":
    main()
